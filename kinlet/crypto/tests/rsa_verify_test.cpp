// RSA signature verification: the NIST and RSA Laboratories vectors (every
// failing reason must answer False), the key shapes that must be refused,
// encoded messages crafted with a private key, and OpenSSL's
// EVP_PKEY_verify as the oracle on keys of 1024 to 4096 bits.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/bn_oracle.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using K = TKinletCryptoHashAlgorithm;
using S = TKinletCryptoRsaScheme;

// Pads an odd number of digits at the front, where it does not change the value: 10001 becomes 01
// 00 01.
TBytes EvenHex(std::string Text) {
  if (Text.size() % 2 != 0) Text.insert(0, "0");
  return FromHex(Text);
}

// ------------------------------------------------------------ NIST files

// The values in force at each "Result" line of a NIST signature file.
std::vector<std::map<std::string, std::string>> NistResults(const std::string& RelativePath) {
  std::ifstream In(VectorPath(RelativePath));
  if (!In) throw std::runtime_error("cannot open " + RelativePath);
  std::vector<std::map<std::string, std::string>> Out;
  // The map is kept from one record to the next, so a modulus given once for a group still applies
  // to the records after it until another line replaces it.
  std::map<std::string, std::string> Values;
  for (std::string Line; std::getline(In, Line);) {
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ')) Line.pop_back();
    const auto Eq = Line.find('=');
    // Bracketed headers are skipped before the split because they may contain an equals sign as
    // well.
    if (Line.empty() || Line[0] == '#' || Line[0] == '[' || Eq == std::string::npos) continue;
    std::string Key = Line.substr(0, Eq), Value = Line.substr(Eq + 1);
    // For a key made only of spaces the search returns npos, and npos + 1 wraps to 0, so the whole
    // key is erased rather than read out of range.
    Key.erase(Key.find_last_not_of(' ') + 1);
    Value.erase(0, Value.find_first_not_of(' '));
    Values[Key] = Value;
    // The result line closes a record, so a copy of the map is stored here; lines read later then
    // cannot alter it.
    if (Key == "Result") Out.push_back(Values);
  }
  return Out;
}

void CheckNistFile(const std::string& File, S Scheme, int ExpectedRecords) {
  const auto Records = NistResults(File);
  ASSERT_EQ(static_cast<int>(Records.size()), ExpectedRecords) << File;
  std::map<std::string, int> SeenReasons;
  for (const auto& V : Records) {
    const K Hash = HashFromName(V.at("SHAAlg"));
    // The digest comes from OpenSSL, so a mismatch below points at the signature check and not at
    // our own hash.
    const TBytes Digest = OpenSslHash(Hash, FromHex(V.at("Msg")));
    // For PSS the length is taken from the salt bytes in the file; PKCS #1 v1.5 has no salt, so 0
    // is passed.
    const int32_t Salt = Scheme == S::rsPss ? static_cast<int32_t>(FromHex(V.at("SaltVal")).size()) : 0;
    const bool Got = RsaVerifySignature(Hash, Scheme, Digest, FromHex(V.at("S")), FromHex(V.at("n")),
                                        EvenHex(V.at("e")), Salt);
    const std::string& Result = V.at("Result");
    // Only the exact text P counts as a pass. A failing record carries its reason in the same
    // field, which is also the key for the tally below.
    EXPECT_EQ(Got, Result == "P") << File << ": " << Result << " for S = " << V.at("S");
    ++SeenReasons[Result];
  }
  // Every reason the file has was met at least once: the pass and the five kinds of failure.
  EXPECT_EQ(SeenReasons.size(), 6u) << File;
}

TEST(RsaVerify, NistPkcs1v15) { CheckNistFile("asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp", S::rsPkcs1v15, 450); }
TEST(RsaVerify, NistPss) { CheckNistFile("asymmetric/RSA/FIPS_186-2/SigVerPSS_186-3.rsp", S::rsPss, 450); }

TEST(RsaVerify, NistMalformedEncodings) {
  // Each signature carries an encoding with the hash moved or the zero
  // after the padding removed; the file gives the encoded message too.
  const auto Records = NistResults("asymmetric/RSA/SigVer15EMTest.txt");
  ASSERT_EQ(Records.size(), 150u);
  for (const auto& V : Records) {
    const K Hash = HashFromName(V.at("SHAAlg"));
    const TBytes Digest = OpenSslHash(Hash, FromHex(V.at("Msg")));
    const TBytes N = FromHex(V.at("n")), E = EvenHex(V.at("e")), Sig = FromHex(V.at("S"));
    EXPECT_FALSE(RsaVerifySignature(Hash, S::rsPkcs1v15, Digest, Sig, N, E, 0)) << V.at("S");
    // A record holds one of two encodings under different names, so the name that is present
    // decides which one to read.
    const std::string EmKey = V.count("EM with hash moved") != 0 ? "EM with hash moved" : "EM with trailer wrong";
    const TBytes Em = FromHex(V.at(EmKey));
    // The file's encoded message goes straight to the padding check, without the modular
    // exponentiation, so the encoding rule is tested by itself as well as through the signature.
    EXPECT_FALSE(EmsaPkcs1v15Verify(Hash, Digest, Em));
  }
}

// ------------------------------------------------ RSA Laboratories files

// "# Label:" lines followed by hexadecimal byte lines, in file order.
std::vector<std::pair<std::string, TBytes>> LabelledBlocks(const std::string& RelativePath) {
  std::ifstream In(VectorPath(RelativePath));
  if (!In) throw std::runtime_error("cannot open " + RelativePath);
  std::vector<std::pair<std::string, TBytes>> Out;
  // True while the lines being read belong to the last block in the output. Hexadecimal lines
  // outside an open block are ignored.
  bool Open = false;
  for (std::string Line; std::getline(In, Line);) {
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ')) Line.pop_back();
    if (Line.rfind("# ", 0) == 0) {
      // A comment line without a closing colon is ordinary prose and also ends the block before
      // it.
      Open = Line.back() == ':';
      // Drops the two leading characters and the colon: for "# Modulus:", ten characters long,
      // seven are taken from position 2.
      if (Open) Out.emplace_back(Line.substr(2, Line.size() - 3), TBytes());
      continue;
    }
    // An empty line closes the open block, and the expression below comes out false on each path
    // that reaches it.
    if (!Open || Line.empty()) {
      Open = Open && !Line.empty();
      continue;
    }
    // Keeping just the hexadecimal digits removes the spaces between byte pairs, which FromHex
    // would otherwise receive.
    std::string Digits;
    for (char C : Line)
      if (std::isxdigit(static_cast<unsigned char>(C))) Digits += C;
    const TBytes More = FromHex(Digits);
    // A value may span many lines, so each line's bytes are appended to the block its label
    // started.
    Out.back().second.insert(Out.back().second.end(), More.begin(), More.end());
  }
  return Out;
}

void CheckLabsFile(const std::string& File, S Scheme, int ExpectedSignatures) {
  // These hold the latest value seen under each label. A signature block triggers the check with
  // whatever is current, so one modulus can serve many messages, and the file has to list key,
  // message and salt before the signature.
  TBytes N, E, Message, Salt;
  int Checked = 0;
  for (const auto& [Label, Bytes] : LabelledBlocks(File)) {
    if (Label == "Modulus") N = Bytes;
    else if (Label == "Public exponent") E = Bytes;
    else if (Label == "Message to be signed") Message = Bytes;
    else if (Label == "Salt") Salt = Bytes;
    else if (Label == "Signature") {
      const TBytes Digest = OpenSslHash(K::haSHA1, Message);
      const auto SaltLength = static_cast<int32_t>(Salt.size());
      // The size shown is whole bytes times eight, so a 1025-bit modulus, stored in 129 bytes,
      // appears as 1032.
      SCOPED_TRACE(File + " signature " + std::to_string(Checked) + ", " + std::to_string(8 * N.size()) + "-bit key");
      EXPECT_TRUE(RsaVerifySignature(K::haSHA1, Scheme, Digest, Bytes, N, E, SaltLength));
      // A copy with one bit flipped in its middle byte keeps its length, so a refusal cannot come
      // from the length check.
      TBytes Flipped = Bytes;
      Flipped[Flipped.size() / 2] ^= 0x10;
      EXPECT_FALSE(RsaVerifySignature(K::haSHA1, Scheme, Digest, Flipped, N, E, SaltLength));
      TBytes OtherDigest = Digest;
      OtherDigest[0] ^= 1;
      EXPECT_FALSE(RsaVerifySignature(K::haSHA1, Scheme, OtherDigest, Bytes, N, E, SaltLength));
      // Claiming one salt byte more than was signed moves the place where the 01 separator is
      // expected. The check applies to PSS alone, since the salt length plays no part in PKCS #1
      // v1.5.
      if (Scheme == S::rsPss) {
        EXPECT_FALSE(RsaVerifySignature(K::haSHA1, Scheme, Digest, Bytes, N, E, SaltLength + 1));
      }
      ++Checked;
    }
  }
  EXPECT_EQ(Checked, ExpectedSignatures);
}

TEST(RsaVerify, LabsPkcs1v15) { CheckLabsFile("asymmetric/RSA/pkcs1v15sign-vectors.txt", S::rsPkcs1v15, 300); }
// Moduli of 1025 to 1031 bits put the encoding's top bits at every offset.
TEST(RsaVerify, LabsPss) { CheckLabsFile("asymmetric/RSA/pkcs-1v2-1d2-vec/pss-vect.txt", S::rsPss, 60); }

// ------------------------------------------------------ OpenSSL oracle

struct TPkeyFree {
  void operator()(EVP_PKEY* P) const { EVP_PKEY_free(P); }
};
struct TPkeyCtxFree {
  void operator()(EVP_PKEY_CTX* P) const { EVP_PKEY_CTX_free(P); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, TPkeyCtxFree>;

// A generated key together with its numbers as big-endian bytes, so that the same key can be given
// to our functions and used through OpenSSL. Copying is ruled out by the owning pointer.
struct TRsaKey {
  TPkey Key;
  TBytes N, E, D;

  explicit TRsaKey(unsigned Bits) : Key(EVP_RSA_gen(Bits)) {
    if (!Key) throw std::runtime_error("EVP_RSA_gen failed");
    N = Param(OSSL_PKEY_PARAM_RSA_N);
    E = Param(OSSL_PKEY_PARAM_RSA_E);
    D = Param(OSSL_PKEY_PARAM_RSA_D);
  }
  TBytes Param(const char* Name) const {
    // A null pointer asks OpenSSL to allocate the number. The wrapper below takes ownership before
    // the conversion, so it is freed even if that throws.
    BIGNUM* V = nullptr;
    if (EVP_PKEY_get_bn_param(Key.get(), Name, &V) != 1) throw std::runtime_error(Name);
    TBn Owned(V);
    // The width is the minimal byte count, so the arrays have no leading zeros and the first byte
    // of N is not zero. The noise signatures further down depend on that when they divide by it.
    return BnToBytes(V, static_cast<size_t>(BN_num_bytes(V)));
  }
  // The raw private operation on an encoded message of our making.
  TBytes SignEncoded(const TBytes& Em) const { return BnModExp(Em, D, N); }

  // Prepares signing and verifying in the same way, so both sides of a round trip agree on digest,
  // padding and salt.
  TPkeyCtx Context(S Scheme, K Hash, int SaltLength, bool Sign) const {
    TPkeyCtx Ctx(EVP_PKEY_CTX_new(Key.get(), nullptr));
    // The operation has to be initialised before the digest and padding can be set; the chained
    // conditions keep that order and stop at the first failure.
    if ((Sign ? EVP_PKEY_sign_init(Ctx.get()) : EVP_PKEY_verify_init(Ctx.get())) != 1 ||
        EVP_PKEY_CTX_set_signature_md(Ctx.get(), OpenSslDigest(Hash)) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(Ctx.get(), Scheme == S::rsPss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING) != 1)
      throw std::runtime_error("context");
    // OpenSSL accepts a salt length only under PSS padding, so this follows the padding call and
    // is skipped for the other scheme.
    if (Scheme == S::rsPss && EVP_PKEY_CTX_set_rsa_pss_saltlen(Ctx.get(), SaltLength) != 1)
      throw std::runtime_error("salt length");
    return Ctx;
  }
  TBytes Sign(S Scheme, K Hash, const TBytes& Digest, int SaltLength) const {
    TPkeyCtx Ctx = Context(Scheme, Hash, SaltLength, true);
    // On input this is the capacity of the buffer, on return the number of bytes written. A
    // signature is as long as the modulus.
    size_t Length = N.size();
    TBytes Out(Length);
    if (EVP_PKEY_sign(Ctx.get(), Out.data(), &Length, Digest.data(), Digest.size()) != 1)
      throw std::runtime_error("EVP_PKEY_sign failed: " + std::string(HashKindName(Hash)) + " salt " +
                               std::to_string(SaltLength) + " scheme " + std::to_string(int(Scheme)));
    Out.resize(Length);
    return Out;
  }
  bool Verify(S Scheme, K Hash, const TBytes& Digest, const TBytes& Sig, int SaltLength) const {
    TPkeyCtx Ctx = Context(Scheme, Hash, SaltLength, false);
    const int R = EVP_PKEY_verify(Ctx.get(), Sig.data(), Sig.size(), Digest.data(), Digest.size());
    // A refused signature leaves entries in the thread's error queue; clearing them keeps expected
    // failures from showing up in later OpenSSL calls.
    ERR_clear_error();
    return R == 1;
  }
};

// Generating a key is slow, so tests that need nothing special share one, created on first use and
// kept until the program ends.
const TRsaKey& Key1024() {
  static const TRsaKey Key(1024);
  return Key;
}

TEST(RsaVerify, MatchesOpenSslOnGeneratedKeys) {
  std::mt19937 Rng(8017);
  // 1031 and 2047 are not multiples of eight, so the PSS encoding starts at different bit offsets
  // within its first byte.
  for (unsigned Bits : {1024u, 1031u, 1536u, 2047u, 2048u, 3072u, 4096u}) {
    const TRsaKey Key(Bits);
    for (K Hash : AllHashKinds) {
      const int HLen = HashDigestSize(Hash);
      // PSS encodes into one bit less than the modulus, rounded up to bytes: 1024 bits give 128
      // bytes, 1031 give 129 and 2047 give 256.
      const int EmLen = static_cast<int>((Bits - 1 + 7) / 8);
      // The same salt choice in the two notations: OpenSSL has a named constant for "as long as
      // the digest", ours uses -1.
      struct TSalt {
        int OpenSsl, Ours;
      };
      // Besides digest and salt, the encoding needs one byte for the 01 separator and one for the
      // BC trailer. With 128 bytes and a 32-byte digest that leaves 94 for the salt.
      const int Max = EmLen - HLen - 2;
      const TSalt Salts[] = {{0, 0}, {HLen, HLen}, {RSA_PSS_SALTLEN_DIGEST, -1}, {Max, Max}};
      const TBytes Digest = RandomTestBytes(Rng, static_cast<size_t>(HLen));
      SCOPED_TRACE(std::to_string(Bits) + "-bit key, " + HashKindName(Hash));
      const TBytes Pkcs = Key.Sign(S::rsPkcs1v15, Hash, Digest, 0);
      EXPECT_TRUE(RsaVerifySignature(Hash, S::rsPkcs1v15, Digest, Pkcs, Key.N, Key.E, 0));
      EXPECT_FALSE(RsaVerifySignature(Hash, S::rsPss, Digest, Pkcs, Key.N, Key.E, -1));
      for (const auto& Salt : Salts) {
        // For a 1024-bit key and a 64-byte digest the maximum is 128 - 64 - 2 = 62, so a salt of
        // digest length is skipped while 0 and 62 are still tried.
        if ((Salt.Ours == -1 ? HLen : Salt.Ours) > Max) continue;  // no room beside a 512-bit digest
        const TBytes Pss = Key.Sign(S::rsPss, Hash, Digest, Salt.OpenSsl);
        EXPECT_TRUE(RsaVerifySignature(Hash, S::rsPss, Digest, Pss, Key.N, Key.E, Salt.Ours)) << "salt " << Salt.Ours;
        EXPECT_FALSE(RsaVerifySignature(Hash, S::rsPkcs1v15, Digest, Pss, Key.N, Key.E, 0));
        // Random signatures below the modulus: both refuse them.
        TBytes Noise = RandomTestBytes(Rng, Key.N.size());
        // A first byte below that of the modulus makes the whole number smaller. Otherwise many of
        // these would be refused for range alone and would not reach the padding rules.
        Noise[0] = static_cast<uint8_t>(Noise[0] % Key.N[0]);
        EXPECT_EQ(RsaVerifySignature(Hash, S::rsPss, Digest, Noise, Key.N, Key.E, Salt.Ours),
                  Key.Verify(S::rsPss, Hash, Digest, Noise, Salt.OpenSsl));
      }
    }
  }
}

// Encoded messages built by hand and signed with the private key: the
// padding rules are ours alone to enforce.
TEST(RsaVerify, CraftedEncodingsAgreeWithOpenSsl) {
  const TRsaKey& Key = Key1024();
  const K Hash = K::haSHA256;
  const TBytes Digest = OpenSslHash(Hash, Bytes("crafted"));
  const TBytes Prefix = DigestInfoPrefix(Hash);
  const size_t Len = Key.N.size();
  // Builds zeros, 01, a run of FF, 00, the DigestInfo prefix and the digest. The callers choose
  // the count of FF bytes so that the total comes to the modulus length.
  const auto Pkcs = [&](size_t FfCount, const TBytes& Info, size_t Lead) {
    TBytes Em(Lead, 0);
    Em.push_back(1);
    Em.insert(Em.end(), FfCount, 0xFF);
    Em.push_back(0);
    Em.insert(Em.end(), Info.begin(), Info.end());
    Em.insert(Em.end(), Digest.begin(), Digest.end());
    return Em;
  };
  // The three bytes are the leading 00, the 01 and the 00 after the padding. With 128 bytes, a
  // 19-byte prefix and a 32-byte digest, 74 FF bytes remain.
  const size_t Full = Len - 3 - Prefix.size() - Digest.size();
  TBytes NoNull = Prefix;  // the AlgorithmIdentifier without its NULL parameters
  // In the SHA-256 prefix the two NULL bytes stand at positions 15 and 16. Both enclosing
  // sequences shrink by them, so their length bytes at 1 and 3 must drop by 2 for the structure to
  // stay well formed.
  NoNull.erase(NoNull.begin() + 15, NoNull.begin() + 17);
  NoNull[1] = static_cast<uint8_t>(NoNull[1] - 2);
  NoNull[3] = static_cast<uint8_t>(NoNull[3] - 2);
  struct TCase {
    const char* Name;
    TBytes Em;
    bool Valid;
  };
  TBytes Short = Pkcs(7, Prefix, 1);
  // Seven FF bytes make a block of 61 bytes, so 67 zeros bring it to 128. The scheme demands at
  // least eight FF bytes.
  Short.insert(Short.begin(), Len - Short.size(), 0);  // seven FF bytes, padded at the front with zeros
  // Two more FF bytes make up for the two removed, so the missing NULL is the one departure from
  // the valid form.
  TBytes NoNullEm = Pkcs(Full + 2, NoNull, 1);
  TBytes Garbage = Pkcs(Full - 4, Prefix, 1);
  Garbage.insert(Garbage.end(), {1, 2, 3, 4});  // trailing bytes after the digest
  // The zero placed at index 10 follows eight FF bytes, enough for the minimum, so that case must
  // fail on what comes after the zero and not on short padding.
  const TCase Cases[] = {
      {"well formed", Pkcs(Full, Prefix, 1), true},
      {"seven FF bytes", Short, false},
      {"DigestInfo without NULL", NoNullEm, false},
      {"bytes after the digest", Garbage, false},
      {"block type 2", [&] { TBytes E = Pkcs(Full, Prefix, 1); E[1] = 2; return E; }(), false},
      {"a zero inside the padding", [&] { TBytes E = Pkcs(Full, Prefix, 1); E[10] = 0; return E; }(), false},
  };
  for (const auto& C : Cases) {
    // A wrong total would be refused for its length and hide the rule under test. At full length
    // the leading zero byte also keeps the number below the modulus, as the private operation
    // needs.
    ASSERT_EQ(C.Em.size(), Len) << C.Name;
    const TBytes Sig = Key.SignEncoded(C.Em);
    EXPECT_EQ(RsaVerifySignature(Hash, S::rsPkcs1v15, Digest, Sig, Key.N, Key.E, 0), C.Valid) << C.Name;
    // OpenSSL has to give the same answer, which also confirms that each crafted case is what its
    // name says.
    EXPECT_EQ(Key.Verify(S::rsPkcs1v15, Hash, Digest, Sig, 0), C.Valid) << C.Name << " (OpenSSL)";
  }
}

TEST(RsaVerify, KeyShapesAndSchemes) {
  const TRsaKey& Key = Key1024();
  const K Hash = K::haSHA256;
  const TBytes Digest = OpenSslHash(Hash, Bytes("shapes"));
  const TBytes Sig = Key.Sign(S::rsPkcs1v15, Hash, Digest, 0);
  const TBytes PssSig = Key.Sign(S::rsPss, Hash, Digest, RSA_PSS_SALTLEN_DIGEST);
  TBytes EvenN = Key.N;
  // An RSA modulus is a product of odd primes, so clearing the lowest bit changes it and leaves
  // its length alone.
  EvenN.back() &= 0xFE;
  TBytes Padded = Key.N;
  Padded.insert(Padded.begin(), {0, 0});
  struct TCase {
    const char* Name;
    TKinletCryptoRsaScheme Scheme;
    TBytes Signature, Modulus, Exponent;
    bool Expected;
  };
  // Leading zeros are tolerated in the modulus and exponent but not in the signature: its length
  // is compared with the modulus after stripping, so 130 bytes against 128 are refused. A
  // signature must also be numerically below the modulus, so equality fails.
  const TCase Cases[] = {
      {"as signed", S::rsPkcs1v15, Sig, Key.N, Key.E, true},
      {"modulus with leading zeros", S::rsPkcs1v15, Sig, Padded, Key.E, true},
      {"exponent with leading zeros", S::rsPkcs1v15, Sig, Key.N, [&] { TBytes E = Key.E; E.insert(E.begin(), 0); return E; }(), true},
      {"even modulus", S::rsPkcs1v15, Sig, EvenN, Key.E, false},
      {"even exponent", S::rsPkcs1v15, Sig, Key.N, {0x01, 0x00, 0x00}, false},
      {"exponent 1", S::rsPkcs1v15, Sig, Key.N, {0x01}, false},
      {"empty exponent", S::rsPkcs1v15, Sig, Key.N, {}, false},
      {"zero modulus", S::rsPkcs1v15, Sig, {0, 0}, Key.E, false},
      {"signature one byte short", S::rsPkcs1v15, TBytes(Sig.begin() + 1, Sig.end()), Key.N, Key.E, false},
      {"signature as long as the padded modulus", S::rsPkcs1v15, [&] { TBytes P = Sig; P.insert(P.begin(), {0, 0}); return P; }(), Padded, Key.E, false},
      {"signature equal to the modulus", S::rsPkcs1v15, Key.N, Key.N, Key.E, false},
      {"scheme value 2", static_cast<S>(2), Sig, Key.N, Key.E, false},
      {"PSS with salt -1", S::rsPss, PssSig, Key.N, Key.E, true},
  };
  // The salt length of -1 goes to all cases: it matters to the PSS row, and the valid PKCS #1 v1.5
  // rows show that it is ignored there.
  for (const auto& C : Cases)
    EXPECT_EQ(RsaVerifySignature(Hash, C.Scheme, Digest, C.Signature, C.Modulus, C.Exponent, -1), C.Expected)
        << C.Name;
  // An unknown hash raises an error, unlike an unknown scheme, which simply makes the verification
  // answer false.
  EXPECT_THROW(RsaVerifySignature(static_cast<K>(6), S::rsPkcs1v15, Digest, Sig, Key.N, Key.E, 0), EKinletCryptoError);
}

TEST(RsaVerify, PssEncodingRules) {
  const K Hash = K::haSHA1;
  const TBytes Digest = OpenSslHash(Hash, Bytes("pss"));
  // A valid encoding for a 1028-bit modulus (emBits 1027, four top bits clear).
  const int32_t ModulusBits = 1028;
  const size_t EmLen = 129, HLen = 20;
  const TBytes Salt = Bytes("0123456789");
  // PSS hashes eight zero bytes, the message digest and the salt together; the result H is both
  // stored in the encoding and used as the seed of the mask.
  TBytes MPrime(8, 0);
  MPrime.insert(MPrime.end(), Digest.begin(), Digest.end());
  MPrime.insert(MPrime.end(), Salt.begin(), Salt.end());
  const TBytes H = OpenSslHash(Hash, MPrime);
  // The zero padding takes 129 - 20 - 1 - 10 - 1 = 97 bytes. With the separator and the ten salt
  // bytes the data block is 108 long.
  TBytes Db(EmLen - HLen - 1 - Salt.size() - 1, 0);
  Db.push_back(1);
  Db.insert(Db.end(), Salt.begin(), Salt.end());
  const TBytes Mask = Mgf1(Hash, H, static_cast<int32_t>(Db.size()));
  // XOR undoes itself, so a verifier that derives the same mask from H recovers the padding and
  // the salt.
  for (size_t I = 0; I < Db.size(); ++I) Db[I] ^= Mask[I];
  // This must come after the masking, which would set these bits again. 129 bytes are 1032 bits, 5
  // more than the 1027 in use, so the low three bits of the first byte stay.
  Db[0] &= 0x07;
  TBytes Em = Db;
  Em.insert(Em.end(), H.begin(), H.end());
  Em.push_back(0xBC);
  ASSERT_EQ(Em.size(), EmLen);
  EXPECT_TRUE(EmsaPssVerify(Hash, Digest, Em, ModulusBits, 10));
  struct TCase {
    const char* Name;
    std::function<bool()> Run;
  };
  // The cases that change the encoding work on a copy, so their order does not matter. A salt of
  // -1 asks for 20 bytes where ten were used, and 200 exceeds the 129 - 20 - 2 = 107 that fit.
  const TCase Failing[] = {
      {"wrong salt length", [&] { return EmsaPssVerify(Hash, Digest, Em, ModulusBits, 11); }},
      {"salt -1 means 20", [&] { return EmsaPssVerify(Hash, Digest, Em, ModulusBits, -1); }},
      {"salt -2", [&] { return EmsaPssVerify(Hash, Digest, Em, ModulusBits, -2); }},
      {"a top bit set", [&] { TBytes E = Em; E[0] |= 0x08; return EmsaPssVerify(Hash, Digest, E, ModulusBits, 10); }},
      {"trailer not BC", [&] { TBytes E = Em; E.back() = 0xBD; return EmsaPssVerify(Hash, Digest, E, ModulusBits, 10); }},
      {"non-zero byte in front", [&] { TBytes E = Em; E.insert(E.begin(), 1); return EmsaPssVerify(Hash, Digest, E, ModulusBits, 10); }},
      {"short digest", [&] { return EmsaPssVerify(Hash, TBytes(19, 0), Em, ModulusBits, 10); }},
      {"modulus of one bit", [&] { return EmsaPssVerify(Hash, Digest, Em, 1, 10); }},
      {"salt too long for the modulus", [&] { return EmsaPssVerify(Hash, Digest, Em, ModulusBits, 200); }},
      {"encoding too short", [&] { return EmsaPssVerify(Hash, Digest, TBytes(Em.begin() + 1, Em.end()), ModulusBits, 10); }},
  };
  for (const auto& C : Failing) EXPECT_FALSE(C.Run()) << C.Name;
  // Extra bytes in front are accepted when they are zero, in contrast to the case above that puts
  // a 1 there.
  TBytes Leading = Em;
  Leading.insert(Leading.begin(), {0, 0});
  EXPECT_TRUE(EmsaPssVerify(Hash, Digest, Leading, ModulusBits, 10)) << "zero bytes in front are allowed";
  // With 1032 bits the encoding is still 129 bytes long, so the length cannot reveal the mismatch;
  // the number of top bits expected to be clear has to.
  EXPECT_FALSE(EmsaPssVerify(Hash, Digest, Em, ModulusBits + 4, 10)) << "emBits must match the modulus";
}

TEST(RsaVerify, SupportingFunctions) {
  EXPECT_TRUE(Mgf1(K::haSHA1, Bytes("seed"), 0).empty());
  // MGF1 by its definition, with OpenSSL's hash.
  const TBytes Seed = Bytes("seed");
  TBytes Expected;
  // Three SHA-256 blocks give 96 bytes, cut to 70 below, so the last block is used for 6 bytes
  // only.
  for (uint8_t Counter = 0; Counter < 3; ++Counter) {
    TBytes In = Seed;
    // The counter is four bytes, big-endian, appended to the seed; for values this small just the
    // last byte changes.
    In.insert(In.end(), {0, 0, 0, Counter});
    const TBytes Block = OpenSslHash(K::haSHA256, In);
    Expected.insert(Expected.end(), Block.begin(), Block.end());
  }
  Expected.resize(70);
  EXPECT_EQ(ToHex(Mgf1(K::haSHA256, Seed, 70)), ToHex(Expected));
  EXPECT_THROW(Mgf1(K::haSHA1, Seed, -1), EKinletCryptoError);
  EXPECT_THROW(DigestInfoPrefix(static_cast<K>(6)), EKinletCryptoError);
  EXPECT_THROW(HashDigestSize(static_cast<K>(200)), EKinletCryptoError);
  // Only zeros in front are removed, the one at the end is part of the value. An input of nothing
  // but zeros becomes empty.
  EXPECT_EQ(ToHex(StripLeadingZeros({0, 0, 1, 0})), "0100");
  EXPECT_TRUE(StripLeadingZeros({0, 0}).empty());
  // The order is numeric: FF is 255 and 01 00 is 256, although a plain byte-by-byte comparison
  // would put them the other way round.
  EXPECT_TRUE(BigEndianLess({0xFF}, {1, 0}));
  EXPECT_TRUE(BigEndianLess({1, 2}, {1, 3}));
  EXPECT_FALSE(BigEndianLess({1, 3}, {1, 3}));
  EXPECT_EQ(BitLength({}), 0);
  // Counts from the highest set bit: 01 00 is 256, which needs nine bits, and empty input counts
  // as zero.
  EXPECT_EQ(BitLength({0x01, 0x00}), 9);
  EXPECT_EQ(BitLength({0x80}), 8);
}

}  // namespace
}  // namespace Kinlet::Crypto
