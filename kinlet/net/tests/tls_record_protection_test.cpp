// Record protection in all five formats against OpenSSL's ciphers and HMAC
// used as an independent record builder and reader: our records open with
// OpenSSL, records OpenSSL seals open with ours, sequence by sequence.  The
// CBC check is driven through every padding length, with the MAC or one
// padding byte spoiled, and must give one and the same failure.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <functional>
#include <random>
#include <string>

#include "kinlet/net/tests/tls_test_bytes.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_random.h"
#include "kinlet/net/tls/tls_record_protection.h"

using namespace Kinlet;
using Meterix::Testing::Cat;
using Kinlet::Crypto::TKinletCryptoCipherAlgorithm;
using Kinlet::Crypto::TKinletCryptoHashAlgorithm;

namespace {

// The seed is fixed, so a run of the same tests in the same order draws the same bytes. All tests
// in the file share this generator, so running a subset or adding a draw changes the bytes that
// later tests see.
std::mt19937 Rng(4242);

TBytes Random(size_t Count) {
  TBytes Out(Count);
  for (auto& B : Out) B = static_cast<uint8_t>(Rng());
  return Out;
}

// A failed lookup is recorded as a test failure but does not stop the caller, which then goes on
// with whatever Info holds.
TKinletTlsCipherSuiteInfo Suite(uint16_t Code, TKinletTlsVersion Version) {
  TKinletTlsCipherSuiteInfo Info;
  EXPECT_TRUE(LookupCipherSuite(Code, Version, Info)) << std::hex << Code;
  return Info;
}

// AES is the default branch: IsCbc picks the mode, and a key of 16 bytes picks AES-128, anything
// else AES-256. A suite with a cipher other than these needs its own case.
const EVP_CIPHER* EvpCipher(const TKinletTlsCipherSuiteInfo& Info) {
  switch (Info.Cipher) {
    case TKinletCryptoCipherAlgorithm::caChaCha20Poly1305: return EVP_chacha20_poly1305();
    case TKinletCryptoCipherAlgorithm::ca3DES: return EVP_des_ede3_cbc();
    default:
      if (Info.IsCbc) return Info.KeyLength == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
      return Info.KeyLength == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
  }
}

// Anything that is not SHA-1 or SHA-256 is taken as SHA-384.
const EVP_MD* EvpMd(TKinletCryptoHashAlgorithm Hash) {
  switch (Hash) {
    case TKinletCryptoHashAlgorithm::haSHA1: return EVP_sha1();
    case TKinletCryptoHashAlgorithm::haSHA256: return EVP_sha256();
    default: return EVP_sha384();
  }
}

// OpenSSL AEAD: ciphertext || tag, or empty when the tag does not verify.
TBytes OracleSeal(const TKinletTlsCipherSuiteInfo& Info, const TBytes& Key, const TBytes& Nonce, const TBytes& Ad,
                  const TBytes& Plain) {
  // The order of the calls matters: the cipher is chosen first, then the nonce length, and only
  // then are key and nonce loaded, because the length must be known before the nonce is read.
  EVP_CIPHER_CTX* C = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(C, EvpCipher(Info), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(C, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(Nonce.size()), nullptr);
  EVP_EncryptInit_ex(C, nullptr, nullptr, Key.data(), Nonce.data());
  int N = 0;
  // With a null output pointer EVP takes the input as additional data: it is authenticated but
  // yields no bytes.
  EVP_EncryptUpdate(C, nullptr, &N, Ad.data(), static_cast<int>(Ad.size()));
  TBytes Out(Plain.size() + 16);
  EVP_EncryptUpdate(C, Out.data(), &N, Plain.data(), static_cast<int>(Plain.size()));
  // GCM and ChaCha20-Poly1305 encrypt byte for byte, so the final call writes nothing and only
  // completes the tag. The tag then goes right behind the ciphertext, at Plain.size().
  EVP_EncryptFinal_ex(C, Out.data() + N, &N);
  EVP_CIPHER_CTX_ctrl(C, EVP_CTRL_AEAD_GET_TAG, 16, Out.data() + Plain.size());
  EVP_CIPHER_CTX_free(C);
  return Out;
}

// Returns whether the tag verified. Plain is filled in either case, so its bytes mean something
// only when the result is true. Sealed must hold at least the 16 tag bytes, as the ciphertext
// length is found by subtracting them.
bool OracleOpen(const TKinletTlsCipherSuiteInfo& Info, const TBytes& Key, const TBytes& Nonce, const TBytes& Ad,
                const TBytes& Sealed, TBytes& Plain) {
  EVP_CIPHER_CTX* C = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(C, EvpCipher(Info), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(C, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(Nonce.size()), nullptr);
  EVP_DecryptInit_ex(C, nullptr, nullptr, Key.data(), Nonce.data());
  int N = 0;
  EVP_DecryptUpdate(C, nullptr, &N, Ad.data(), static_cast<int>(Ad.size()));
  const size_t Length = Sealed.size() - 16;
  // The 16 spare bytes keep the output pointer non-null for an empty plaintext; a null one would
  // make EVP treat the call as additional data. They are cut off again below.
  Plain.assign(Length + 16, 0);
  EVP_DecryptUpdate(C, Plain.data(), &N, Sealed.data(), static_cast<int>(Length));
  // A copy, because the ctrl call takes a non-const pointer. The tag has to be set before the
  // final call, which is where it is compared.
  TBytes Tag(Sealed.end() - 16, Sealed.end());
  EVP_CIPHER_CTX_ctrl(C, EVP_CTRL_AEAD_SET_TAG, 16, Tag.data());
  const bool Ok = EVP_DecryptFinal_ex(C, Plain.data() + N, &N) == 1;
  EVP_CIPHER_CTX_free(C);
  Plain.resize(Length);
  return Ok;
}

// Plain CBC in either direction, keeping no state between calls: a caller that chains records has
// to carry the last ciphertext block itself.
TBytes OracleCbc(const TKinletTlsCipherSuiteInfo& Info, const TBytes& Key, const TBytes& Iv, const TBytes& Data,
                 bool Encrypt) {
  EVP_CIPHER_CTX* C = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(C, EvpCipher(Info), nullptr, Key.data(), Iv.data(), Encrypt ? 1 : 0);
  // TLS padding is already part of Data and is itself under test, so OpenSSL must neither add nor
  // strip its own. Data therefore has to be a whole number of blocks.
  EVP_CIPHER_CTX_set_padding(C, 0);
  TBytes Out(Data.size() + 32);
  int N = 0, M = 0;
  EVP_CipherUpdate(C, Out.data(), &N, Data.data(), static_cast<int>(Data.size()));
  EVP_CipherFinal_ex(C, Out.data() + N, &M);
  EVP_CIPHER_CTX_free(C);
  Out.resize(static_cast<size_t>(N + M));
  return Out;
}

// The buffer has room for the largest digest and is cut to the real size, e.g. 20 bytes for SHA-1
// and 48 for SHA-384.
TBytes OracleHmac(TKinletCryptoHashAlgorithm Hash, const TBytes& Key, const TBytes& Data) {
  TBytes Out(EVP_MAX_MD_SIZE);
  unsigned Size = 0;
  HMAC(EvpMd(Hash), Key.data(), static_cast<int>(Key.size()), Data.data(), Data.size(), Out.data(), &Size);
  Out.resize(Size);
  return Out;
}

// The record number as eight bytes, most significant first, as it enters the MAC and the
// additional data: Seq(5) is seven zero bytes and then 5.
TBytes Seq(uint64_t Sequence) {
  TBytes Out(8);
  for (int I = 0; I < 8; ++I) Out[static_cast<size_t>(I)] = static_cast<uint8_t>(Sequence >> (56 - 8 * I));
  return Out;
}

// XORs the sequence into the last eight bytes of the IV. With a 12-byte IV the first four bytes
// never change; sequence 0 gives the IV itself and sequence 5 touches only the last byte. The IV
// must have at least eight bytes.
TBytes XorNonce(const TBytes& Iv, uint64_t Sequence) {
  TBytes Nonce = Iv;
  const TBytes S = Seq(Sequence);
  for (size_t I = 0; I < 8; ++I) Nonce[Nonce.size() - 8 + I] ^= S[I];
  return Nonce;
}

// Type, version and length, the two numbers with the high byte first: Header(23, 0x0303, 117) is
// 17 03 03 00 75. It also builds the part of the additional data and MAC input that follows the
// sequence; there Length is the plaintext's, not the fragment's.
TBytes Header(uint8_t Type, uint16_t Version, size_t Length) {
  return {Type, static_cast<uint8_t>(Version >> 8), static_cast<uint8_t>(Version), static_cast<uint8_t>(Length >> 8),
          static_cast<uint8_t>(Length)};
}

std::pair<std::string, int> Raised(const std::function<void()>& Action) {
  // Turns the outcome of an action into a value that can be compared: the error's text and alert
  // number, or an empty text and 0 when nothing is thrown. An exception of another type is not
  // caught here and fails the test.
  try {
    Action();
  } catch (const EKinletTlsError& E) {
    return {E.what(), E.Alert};
  }
  return {"", 0};
}

// One direction's keys for a suite and version, with the oracle's view of
// the records: Seal builds a record the way a peer would, Open reads ours.
struct TKeys {
  TKinletTlsCipherSuiteInfo Info;
  // MacKey stays empty for AEAD suites, whose record protection refuses a MAC key.
  TBytes Key, Iv, MacKey;
  TBytes ChainIv;  // TLS 1.0 CBC: the peer's own chaining IV

  // The suite is looked up first because its lengths decide how many random bytes each key gets.
  // ChainIv starts at the fixed IV, which is what the first TLS 1.0 CBC record is chained to.
  TKeys(uint16_t Code, TKinletTlsVersion Version) : Info(Suite(Code, Version)) {
    Key = Random(static_cast<size_t>(Info.KeyLength));
    Iv = Random(static_cast<size_t>(Info.FixedIvLength));
    if (Info.IsCbc) MacKey = Random(static_cast<size_t>(Info.MacLength));
    ChainIv = Iv;
  }
  // Each call gives a new object with these same keys and its own sequence, starting at 0. It does
  // not share ChainIv, so for TLS 1.0 CBC both sides must see the same records in the same order.
  TKinletTlsRecordProtection Make() const { return TKinletTlsRecordProtection(Info.Version, Info, Key, Iv, MacKey); }
  // TLS 1.3 records carry the TLS 1.2 version number on the wire; the other versions carry their
  // own.
  uint16_t WireVersion() const { return Info.Version == TKinletTlsVersion::tvTls13 ? 0x0303 : VersionCode(Info.Version); }

  // A record as a peer builds it; CBC takes the padding length to use.
  TBytes Seal(uint8_t Type, const TBytes& Plain, uint64_t Sequence, size_t Padding = 0, bool SpoilMac = false,
              bool SpoilPadding = false) {
    // In TLS 1.3 the real type travels inside, behind the plaintext and before any zero padding,
    // while the outer type is 23 whatever Type says. The header itself is the additional data, so
    // its length must already count the 16-byte tag: 100 bytes of plaintext give 100 + 1 + 16 =
    // 117.
    if (Info.Version == TKinletTlsVersion::tvTls13) {
      const TBytes Inner = Cat({Plain, {Type}, TBytes(Padding, 0)});
      const TBytes Ad = Header(23, 0x0303, Inner.size() + 16);
      return Cat({Ad, OracleSeal(Info, Key, XorNonce(Iv, Sequence), Ad, Inner)});
    }
    if (!Info.IsCbc) {
      // Unlike in TLS 1.3, the length authenticated here is that of the plaintext, without the
      // explicit nonce and the tag.
      const TBytes Ad = Cat({Seq(Sequence), Header(Type, WireVersion(), Plain.size())});
      const bool Gcm = Info.Cipher != TKinletCryptoCipherAlgorithm::caChaCha20Poly1305;
      // A random explicit nonce rather than the sequence number: the reader has to take it from
      // the record and would fail if it assumed our own writer's choice.
      const TBytes Explicit = Gcm ? Random(8) : TBytes();
      const TBytes Nonce = Gcm ? Cat({Iv, Explicit}) : XorNonce(Iv, Sequence);
      const TBytes Body = Cat({Explicit, OracleSeal(Info, Key, Nonce, Ad, Plain)});
      return Cat({Header(Type, WireVersion(), Body.size()), Body});
    }
    // The MAC is taken over the plaintext before padding is added, and both are then encrypted.
    // The padding is thus outside the MAC and needs its own check by the reader.
    TBytes Mac = OracleHmac(Info.MacHash, MacKey, Cat({Seq(Sequence), Header(Type, WireVersion(), Plain.size()), Plain}));
    if (SpoilMac) Mac[Mac.size() / 2] ^= 1;
    // The length byte and the padding bytes all hold the same value, so a Padding of 12 makes 13
    // bytes of 12. Padding may be 255 at most, and the caller picks it so that plaintext, MAC and
    // padding fill whole blocks.
    TBytes Pad(Padding + 1, static_cast<uint8_t>(Padding));
    // Spoils the padding byte farthest from the end. The length byte, which comes last, stays
    // right, so only a reader that compares the padding bytes notices.
    if (SpoilPadding && Padding > 0) Pad[0] ^= 0x40;
    const TBytes Data = Cat({Plain, Mac, Pad});
    TBytes Body;
    // TLS 1.0 sends no IV: the last ciphertext block of one record is the IV of the next. Each
    // Seal therefore moves ChainIv on, and records must be sealed in the order in which they are
    // read.
    if (Info.Version == TKinletTlsVersion::tvTls10) {
      Body = OracleCbc(Info, Key, ChainIv, Data, true);
      ChainIv.assign(Body.end() - Info.BlockSize, Body.end());
    } else {
      // From TLS 1.1 on, each record brings its own IV as its first block, so records do not
      // depend on one another's ciphertext.
      const TBytes Explicit = Random(static_cast<size_t>(Info.BlockSize));
      Body = Cat({Explicit, OracleCbc(Info, Key, Explicit, Data, true)});
    }
    return Cat({Header(Type, WireVersion(), Body.size()), Body});
  }

  // Reads one of our records: the content type and the plaintext, after
  // checking every byte of the layout.
  std::pair<uint8_t, TBytes> Open(const TBytes& Record, uint64_t Sequence) {
    // For TLS 1.0 CBC, Open moves the same ChainIv that Seal does, so one TKeys can serve either
    // as the reader or as the sender of a stream, not as both.
    EXPECT_GE(Record.size(), 5u);
    const size_t Length = (static_cast<size_t>(Record[3]) << 8) | Record[4];
    EXPECT_EQ(Length, Record.size() - 5);
    EXPECT_EQ(((Record[1] << 8) | Record[2]), WireVersion());
    const TBytes Fragment(Record.begin() + 5, Record.end());
    TBytes Plain;
    if (Info.Version == TKinletTlsVersion::tvTls13) {
      EXPECT_EQ(Record[0], 23);
      // The additional data is the header as it stands in the record, so a wrong length or version
      // there would also fail the tag.
      EXPECT_TRUE(OracleOpen(Info, Key, XorNonce(Iv, Sequence), TBytes(Record.begin(), Record.begin() + 5), Fragment,
                             Plain));
      // Our writer adds no inner padding, so the last byte must be the content type. With padding
      // it would come out as 0 and the caller's type check would fail.
      const uint8_t Type = Plain.back();
      Plain.pop_back();
      return {Type, Plain};
    }
    if (!Info.IsCbc) {
      const bool Gcm = Info.Cipher != TKinletCryptoCipherAlgorithm::caChaCha20Poly1305;
      const size_t Skip = Gcm ? 8 : 0;
      if (Gcm) {
        // Our writer uses the sequence number as explicit nonce, which cannot repeat under one key
        // as long as the sequence does not. The nonce below is built from Sequence on the strength
        // of this check.
        EXPECT_EQ(TBytes(Fragment.begin(), Fragment.begin() + 8), Seq(Sequence));
      }
      const TBytes Nonce = Gcm ? Cat({Iv, Seq(Sequence)}) : XorNonce(Iv, Sequence);
      const TBytes Sealed(Fragment.begin() + static_cast<std::ptrdiff_t>(Skip), Fragment.end());
      // The 16 tag bytes come off because the authenticated length is that of the plaintext.
      const TBytes Ad = Cat({Seq(Sequence), Header(Record[0], WireVersion(), Sealed.size() - 16)});
      EXPECT_TRUE(OracleOpen(Info, Key, Nonce, Ad, Sealed, Plain));
      return {Record[0], Plain};
    }
    const size_t B = static_cast<size_t>(Info.BlockSize);
    TBytes Data;
    if (Info.Version == TKinletTlsVersion::tvTls10) {
      Data = OracleCbc(Info, Key, ChainIv, Fragment, false);
      // The next IV is the last block of the ciphertext, so it is taken from Fragment and not from
      // the decrypted Data.
      ChainIv.assign(Fragment.end() - static_cast<std::ptrdiff_t>(B), Fragment.end());
    } else {
      Data = OracleCbc(Info, Key, TBytes(Fragment.begin(), Fragment.begin() + static_cast<std::ptrdiff_t>(B)),
                       TBytes(Fragment.begin() + static_cast<std::ptrdiff_t>(B), Fragment.end()), false);
    }
    const size_t Pad = Data.back();
    // The sender pads to the next block boundary only.
    EXPECT_LT(Pad, B);
    // The loop runs to Pad inclusive because the length byte itself is checked along with the Pad
    // bytes before it.
    for (size_t I = 0; I <= Pad; ++I) EXPECT_EQ(Data[Data.size() - 1 - I], Pad);
    // For 15 bytes of content with a 20-byte MAC, Data is 48 bytes and Pad 12: 48 - 12 - 1 - 20 =
    // 15.
    const size_t ContentLength = Data.size() - Pad - 1 - static_cast<size_t>(Info.MacLength);
    Plain.assign(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(ContentLength));
    const TBytes Mac(Data.begin() + static_cast<std::ptrdiff_t>(ContentLength), Data.end() - static_cast<std::ptrdiff_t>(Pad + 1));
    EXPECT_EQ(Mac, OracleHmac(Info.MacHash, MacKey, Cat({Seq(Sequence), Header(Record[0], WireVersion(), Plain.size()), Plain})));
    return {Record[0], Plain};
  }
};

struct TFormat {
  uint16_t Code;
  TKinletTlsVersion Version;
};

// Between them the entries reach every branch of Seal and Open: TLS 1.3, TLS 1.2 GCM and ChaCha20,
// CBC with an IV in each record, and chained TLS 1.0 CBC. 0x000A and 0x0016 are the 3DES suites,
// with blocks of 8 bytes instead of 16.
const TFormat Formats[] = {
    {0x1301, TKinletTlsVersion::tvTls13}, {0x1302, TKinletTlsVersion::tvTls13}, {0x1303, TKinletTlsVersion::tvTls13},
    {0xC02F, TKinletTlsVersion::tvTls12}, {0xC030, TKinletTlsVersion::tvTls12}, {0xCCA8, TKinletTlsVersion::tvTls12},
    {0xC027, TKinletTlsVersion::tvTls12}, {0xC028, TKinletTlsVersion::tvTls12}, {0xC013, TKinletTlsVersion::tvTls12},
    {0xC013, TKinletTlsVersion::tvTls11}, {0x0035, TKinletTlsVersion::tvTls10}, {0x000A, TKinletTlsVersion::tvTls10},
    {0x0016, TKinletTlsVersion::tvTls11},
};

// Parses a record into its header fields and fragment for Unprotect.
void Feed(TKinletTlsRecordProtection& P, const TBytes& Record, uint8_t& Type, TBytes& Plain) {
  // The length field in bytes 3 and 4 is not looked at: the fragment is whatever follows the
  // header. A test can thus hand over a fragment of any size.
  P.Unprotect(Record[0], static_cast<uint16_t>((Record[1] << 8) | Record[2]), TBytes(Record.begin() + 5, Record.end()),
              Type, Plain);
}

}  // namespace

// One writer and one TKeys serve all 18 records of a format, so a sequence or chaining IV that
// goes astray in one record shows in the next.
TEST(TlsRecordProtection, OurRecordsOpenWithOpenSsl) {
  for (const TFormat& Format : Formats) {
    TKeys Keys(Format.Code, Format.Version);
    TKinletTlsRecordProtection Writer = Keys.Make();
    uint64_t Sequence = 0;
    // From the empty record to 16384 bytes, the largest plaintext a record may carry.
    for (const size_t Size : {size_t{0}, size_t{1}, size_t{15}, size_t{100}, size_t{1000}, size_t{16384}}) {
      for (const uint8_t Type : {uint8_t{23}, uint8_t{22}, uint8_t{21}}) {
        const TBytes Plain = Random(Size);
        const TBytes Record = Writer.Protect(Type, Plain);
        SCOPED_TRACE(testing::Message() << std::hex << Format.Code << " version " << int(Format.Version) << std::dec
                                        << " size " << Size);
        const auto [GotType, GotPlain] = Keys.Open(Record, Sequence++);
        EXPECT_EQ(GotType, Type);
        EXPECT_EQ(GotPlain, Plain);
      }
    }
    EXPECT_EQ(Writer.Sequence(), Sequence);
  }
}

TEST(TlsRecordProtection, OpenSslRecordsOpenWithOurs) {
  for (const TFormat& Format : Formats) {
    TKeys Keys(Format.Code, Format.Version);
    TKinletTlsRecordProtection Reader = Keys.Make();
    uint64_t Sequence = 0;
    for (const size_t Size : {size_t{0}, size_t{1}, size_t{33}, size_t{16384}}) {
      // Inner padding for TLS 1.3, CBC padding beyond the minimum otherwise.
      for (const size_t Padding : {size_t{0}, size_t{1}, size_t{200}}) {
        size_t Pad = Padding;
        if (Keys.Info.IsCbc) {
          const size_t B = static_cast<size_t>(Keys.Info.BlockSize);
          const size_t Used = Size + static_cast<size_t>(Keys.Info.MacLength) + 1;
          // The smallest padding that fills the last block, plus as many whole blocks as fit in
          // Padding. For 33 bytes with a 20-byte MAC and 16-byte blocks, Used is 54 and the
          // minimum 10; a Padding of 200 adds 192, giving 202, and 54 + 202 = 256 is 16 blocks.
          // Padding 0 and 1 both give the minimum.
          Pad = (B - Used % B) % B + (Padding / B) * B;
          if (Pad > 255) Pad -= B;
        } else if (Keys.Info.Version != TKinletTlsVersion::tvTls13) {
          // AEAD records before TLS 1.3 have no padding at all.
          Pad = 0;
        }
        if (Keys.Info.Version == TKinletTlsVersion::tvTls13 && Size + Pad > 16384 + 255) continue;
        const TBytes Plain = Random(Size);
        const TBytes Record = Keys.Seal(23, Plain, Sequence++, Pad);
        uint8_t Type = 0;
        TBytes Got;
        SCOPED_TRACE(testing::Message() << std::hex << Format.Code << std::dec << " size " << Size << " pad " << Pad);
        // An ASSERT, because a refused record does not advance the reader: every later record
        // would then fail merely for being out of step.
        ASSERT_EQ(Raised([&] { Feed(Reader, Record, Type, Got); }).first, "");
        EXPECT_EQ(Type, 23);
        EXPECT_EQ(Got, Plain);
      }
    }
  }
}

// Good records go through one long-lived reader in order, while each spoiled one gets a reader of
// its own. A spoiled copy uses the same plaintext, padding length and sequence as its good record,
// so the spoiled byte is the only cause of failure.
TEST(TlsRecordProtection, CbcPaddingOfEveryLengthAndOneFailureForEverySpoil) {
  for (const TFormat& Format : {TFormat{0xC013, TKinletTlsVersion::tvTls12}, TFormat{0xC028, TKinletTlsVersion::tvTls12},
                                TFormat{0x002F, TKinletTlsVersion::tvTls10}, TFormat{0x000A, TKinletTlsVersion::tvTls11}}) {
    TKeys Keys(Format.Code, Format.Version);
    TKinletTlsRecordProtection Reader = Keys.Make();
    const size_t B = static_cast<size_t>(Keys.Info.BlockSize);
    uint64_t Sequence = 0;
    // A step of 3 shares no factor with the block size, so each size below two blocks leaves a
    // different remainder and needs a different minimum padding.
    for (size_t Size = 0; Size < 2 * B; Size += 3) {
      const size_t Used = Size + static_cast<size_t>(Keys.Info.MacLength) + 1;
      // Each padding length that fills whole blocks and fits in a byte: for an empty plaintext
      // with a 20-byte MAC and 16-byte blocks these are 11, 27 and so on up to 251.
      for (size_t Pad = (B - Used % B) % B; Pad <= 255; Pad += B) {
        const TBytes Plain = Random(Size);
        for (int Spoil = 0; Spoil < 3; ++Spoil) {
          // A spoiled padding needs a padding byte other than the last.
          if (Spoil == 2 && Pad == 0) continue;
          SCOPED_TRACE(testing::Message() << std::hex << Format.Code << std::dec << " size " << Size << " pad " << Pad
                                          << " spoil " << Spoil);
          uint8_t Type = 0;
          TBytes Got;
          if (Spoil == 0) {
            const TBytes Record = Keys.Seal(22, Plain, Sequence, Pad);
            ASSERT_EQ(Raised([&] { Feed(Reader, Record, Type, Got); }).first, "");
            EXPECT_EQ(Got, Plain);
            continue;
          }
          // Spoiled records go to a fresh reader at the same sequence (and,
          // for TLS 1.0, at the first IV), so the good stream goes on.
          TKeys Peer = Keys;
          // Peer is a copy, so resetting its chaining IV and sealing with it leaves the chain of
          // the good stream in Keys alone.
          Peer.ChainIv = Keys.Iv;
          TKinletTlsRecordProtection Fresh = Keys.Make();
          // The MAC covers the sequence number. Left at 0, the fresh reader would refuse the
          // record for that alone and the spoiled byte would go untested.
          Fresh.SetSequence(Sequence);
          const TBytes Record = Peer.Seal(22, Plain, Sequence, Pad, Spoil == 1, Spoil == 2);
          // A bad MAC and a bad padding must give the same text and the same alert, so that a
          // sender cannot tell from the answer which of the two was wrong.
          EXPECT_EQ(Raised([&] { Feed(Fresh, Record, Type, Got); }),
                    (std::pair<std::string, int>{"TLS record authentication failed", 20}));
          EXPECT_TRUE(Got.empty());
        }
        // Moves once per good record, after the spoiled copies have used the same number, and so
        // keeps step with Reader.
        ++Sequence;
      }
    }
  }
}

TEST(TlsRecordProtection, RecordSizesAndLayouts) {
  struct TCase {
    uint16_t Code;
    TKinletTlsVersion Version;
    size_t PlainSize;
    // Without the five header bytes. 100 bytes of plaintext give 117 in TLS 1.3 (type byte and
    // tag), 124 with TLS 1.2 GCM (8-byte nonce and tag) and 116 with ChaCha20, which sends no
    // nonce. With 3DES, 3 + 20 + 1 = 24 fills three blocks exactly, so the padding length is 0.
    size_t FragmentSize;
  };
  // 0 bytes + 20 MAC + 12 bytes of 0x0B = 32; TLS 1.1/1.2 add the IV block.
  const TCase Cases[] = {
      {0x002F, TKinletTlsVersion::tvTls12, 0, 48}, {0x002F, TKinletTlsVersion::tvTls10, 0, 32},
      {0x002F, TKinletTlsVersion::tvTls10, 15, 48}, {0x1301, TKinletTlsVersion::tvTls13, 100, 117},
      {0xC02F, TKinletTlsVersion::tvTls12, 100, 124}, {0xCCA8, TKinletTlsVersion::tvTls12, 100, 116},
      {0x000A, TKinletTlsVersion::tvTls10, 3, 24},
  };
  for (const TCase& Case : Cases) {
    TKeys Keys(Case.Code, Case.Version);
    TKinletTlsRecordProtection Writer = Keys.Make();
    const TBytes Record = Writer.Protect(23, Random(Case.PlainSize));
    EXPECT_EQ(Record.size(), Case.FragmentSize + 5) << std::hex << Case.Code;
    EXPECT_EQ(TBytes(Record.begin(), Record.begin() + 5), Header(23, Keys.WireVersion(), Case.FragmentSize));
  }
  // 15 bytes with a 20-byte MAC: padding value 12, 13 bytes of it.
  TKeys Cbc(0x002F, TKinletTlsVersion::tvTls10);
  TKinletTlsRecordProtection Writer = Cbc.Make();
  const TBytes Record = Writer.Protect(23, Random(15));
  // This is the writer's first record, so its IV is still the fixed one; a later record would need
  // the block before it.
  const TBytes Data = OracleCbc(Cbc.Info, Cbc.Key, Cbc.Iv, TBytes(Record.begin() + 5, Record.end()), false);
  EXPECT_EQ(TBytes(Data.end() - 13, Data.end()), TBytes(13, 12));

  // The GCM explicit nonce is the sequence number.
  TKeys Gcm(0xC02F, TKinletTlsVersion::tvTls12);
  TKinletTlsRecordProtection GcmWriter = Gcm.Make();
  GcmWriter.SetSequence(5);
  const TBytes GcmRecord = GcmWriter.Protect(23, Random(10));
  EXPECT_EQ(TBytes(GcmRecord.begin() + 5, GcmRecord.begin() + 13), Seq(5));
}

TEST(TlsRecordProtection, Tls13InnerTypeAndSizeLimits) {
  TKeys Keys(0x1301, TKinletTlsVersion::tvTls13);
  struct TCase {
    const char* Name;
    // Takes the sequence number because a record opens only at the number it was sealed for.
    std::function<TBytes(uint64_t)> Record;
    std::pair<std::string, int> Outcome;
    uint8_t Type;
    size_t PlainSize;
  };
  // Seals an inner plaintext just as given, so a case can leave out the type or go over a limit
  // and still have a valid tag. The refusal then comes from the checks made after decryption or on
  // the size, not from the tag.
  auto SealInner = [&](const TBytes& Inner, uint64_t Sequence) {
    const TBytes Ad = Header(23, 0x0303, Inner.size() + 16);
    return Cat({Ad, OracleSeal(Keys.Info, Keys.Key, XorNonce(Keys.Iv, Sequence), Ad, Inner)});
  };
  // The fragment limit is 16384 + 256 = 16640: 16384 bytes, the type, 239 zeros and the 16-byte
  // tag reach it exactly, and one more zero exceeds it. The 16385-byte plaintext makes a fragment
  // of only 16402, so it passes that limit and is stopped by the one on the plaintext.
  const TCase Cases[] = {
      {"all zero", [&](uint64_t S) { return SealInner(TBytes(40, 0), S); },
       {"TLS 1.3 inner plaintext has no content type", 10}, 0, 0},
      {"17 00 00", [&](uint64_t S) { return SealInner({1, 2, 23, 0, 0}, S); }, {"", 0}, 23, 2},
      {"type 24", [&](uint64_t S) { return SealInner({1, 24}, S); }, {"Invalid TLS 1.3 inner content type", 10}, 0, 0},
      {"exactly 16640", [&](uint64_t S) { return SealInner(Cat({TBytes(16384, 7), {23}, TBytes(239, 0)}), S); },
       {"", 0}, 23, 16384},
      {"16641", [&](uint64_t S) { return SealInner(Cat({TBytes(16384, 7), {23}, TBytes(240, 0)}), S); },
       {"TLS 1.3 record overflow", 22}, 0, 0},
      {"plaintext 16385", [&](uint64_t S) { return SealInner(Cat({TBytes(16385, 7), {23}}), S); },
       {"TLS 1.3 plaintext overflow", 22}, 0, 0},
      {"outer type 22", [&](uint64_t S) {
         // The header is additional data, so this change breaks the tag too. The expected text
         // shows that the outer type is checked before decryption; the version case below works
         // the same way.
         TBytes R = SealInner({1, 23}, S);
         R[0] = 22;
         return R;
       }, {"Invalid TLS 1.3 outer content type", 10}, 0, 0},
      {"short", [&](uint64_t) { return Cat({Header(23, 0x0303, 15), TBytes(15, 1)}); },
       {"Truncated protected TLS record", 20}, 0, 0},
      {"version 0x0301", [&](uint64_t S) {
         TBytes R = SealInner({1, 23}, S);
         R[2] = 1;
         return R;
       }, {"Invalid protected TLS record version", 70}, 0, 0},
      {"flipped byte", [&](uint64_t S) {
         TBytes R = SealInner({1, 2, 3, 23}, S);
         // Index 7 is the third byte of the ciphertext, after the five header bytes.
         R[7] ^= 0x80;
         return R;
       }, {"TLS record authentication failed", 20}, 0, 0},
  };
  for (const TCase& Case : Cases) {
    TKinletTlsRecordProtection Reader = Keys.Make();
    Reader.SetSequence(9);
    // Starts at a value no case expects, so the 0 expected after a refusal proves that Unprotect
    // resets the type itself.
    uint8_t Type = 0xFF;
    TBytes Plain;
    EXPECT_EQ(Raised([&] { Feed(Reader, Case.Record(9), Type, Plain); }), Case.Outcome) << Case.Name;
    EXPECT_EQ(Type, Case.Type) << Case.Name;
    EXPECT_EQ(Plain.size(), Case.PlainSize) << Case.Name;
    // Only a record that got through moves the sequence on.
    EXPECT_EQ(Reader.Sequence(), Case.Outcome.first.empty() ? 10u : 9u) << Case.Name;
  }
}

TEST(TlsRecordProtection, LegacyRecordChecks) {
  struct TCase {
    const char* Name;
    uint16_t Code;
    TKinletTlsVersion Version;
    std::function<TBytes(TKeys&)> Record;
    std::pair<std::string, int> Outcome;
  };
  // The sizes sit right at the limits. A GCM fragment needs 8 nonce and 16 tag bytes, so 23 is one
  // short. The upper limit is 16384 + 2048 = 18432; for CBC the next whole block, 18448, is used
  // so that the block check does not answer first. In the 48-byte case the IV leaves 32 bytes,
  // less than the 48-byte MAC, and this is reported just like a wrong MAC.
  const TCase Cases[] = {
      {"1.2 record with version 0x0301", 0xC02F, TKinletTlsVersion::tvTls12, [](TKeys& K) {
         TBytes R = K.Seal(23, {1, 2}, 0);
         R[2] = 1;
         return R;
       }, {"Invalid protected TLS record version", 70}},
      {"GCM under 24 bytes", 0xC02F, TKinletTlsVersion::tvTls12,
       [](TKeys&) { return Cat({Header(23, 0x0303, 23), TBytes(23, 0)}); }, {"Truncated TLS 1.2 GCM record", 20}},
      {"GCM flipped tag", 0xC02F, TKinletTlsVersion::tvTls12, [](TKeys& K) {
         TBytes R = K.Seal(23, {1, 2}, 0);
         R.back() ^= 1;
         return R;
       }, {"TLS record authentication failed", 20}},
      {"ChaCha flipped byte", 0xCCA8, TKinletTlsVersion::tvTls12, [](TKeys& K) {
         TBytes R = K.Seal(23, {1, 2, 3}, 0);
         // ChaCha20 records have no explicit nonce, so index 5 is already the first byte of
         // ciphertext.
         R[5] ^= 1;
         return R;
       }, {"TLS record authentication failed", 20}},
      {"AEAD content type 24", 0xC02F, TKinletTlsVersion::tvTls12, [](TKeys& K) {
         TBytes R = K.Seal(23, {1, 2}, 0);
         // The type is part of the additional data as well; the expected text shows that it is
         // checked before the tag.
         R[0] = 24;
         return R;
       }, {"Invalid protected TLS content type", 10}},
      {"AEAD over 18432", 0xC02F, TKinletTlsVersion::tvTls12,
       [](TKeys&) { return Cat({Header(23, 0x0303, 18433), TBytes(18433, 0)}); }, {"TLS 1.2 record overflow", 22}},
      {"CBC one block under 1.2", 0xC013, TKinletTlsVersion::tvTls12,
       [](TKeys&) { return Cat({Header(23, 0x0303, 16), TBytes(16, 0)}); }, {"Malformed TLS CBC record", 20}},
      {"CBC not whole blocks", 0xC013, TKinletTlsVersion::tvTls10,
       [](TKeys&) { return Cat({Header(23, 0x0301, 33), TBytes(33, 0)}); }, {"Malformed TLS CBC record", 20}},
      {"CBC empty under 1.0", 0x002F, TKinletTlsVersion::tvTls10,
       [](TKeys&) { return Header(23, 0x0301, 0); }, {"Malformed TLS CBC record", 20}},
      {"CBC too short for the MAC", 0xC028, TKinletTlsVersion::tvTls12,
       [](TKeys&) { return Cat({Header(23, 0x0303, 48), TBytes(48, 0)}); }, {"TLS record authentication failed", 20}},
      {"CBC over 18432", 0xC013, TKinletTlsVersion::tvTls12,
       [](TKeys&) { return Cat({Header(23, 0x0303, 18448), TBytes(18448, 0)}); }, {"TLS CBC record overflow", 22}},
      {"CBC content type 20", 0xC013, TKinletTlsVersion::tvTls12, [](TKeys& K) {
         TBytes R = K.Seal(23, {1}, 0);
         R[0] = 20;
         return R;
       }, {"Invalid protected TLS content type", 10}},
      {"CBC plaintext of 16385", 0xC013, TKinletTlsVersion::tvTls12,
       [](TKeys& K) { return K.Seal(23, TBytes(16385, 3), 0, 10); }, {"TLS CBC plaintext overflow", 22}},
      {"CBC padding above the length", 0xC013, TKinletTlsVersion::tvTls11, [](TKeys& K) {
         // A record whose every byte is 0xFF: the padding claims 255 bytes.
         const TBytes Iv = Random(16);
         // The 64 decrypted bytes end in 0xFF, which claims 256 bytes of padding with the length
         // byte. The reader must not reach back before the start of the data, and must answer as
         // it does for a wrong MAC.
         const TBytes Body = Cat({Iv, OracleCbc(K.Info, K.Key, Iv, TBytes(64, 0xFF), true)});
         return Cat({Header(23, 0x0302, Body.size()), Body});
       }, {"TLS record authentication failed", 20}},
  };
  for (const TCase& Case : Cases) {
    TKeys Keys(Case.Code, Case.Version);
    // A fresh reader at sequence 0, the number the cases above seal with.
    TKinletTlsRecordProtection Reader = Keys.Make();
    uint8_t Type = 0;
    TBytes Plain;
    EXPECT_EQ(Raised([&] { Feed(Reader, Case.Record(Keys), Type, Plain); }), Case.Outcome) << Case.Name;
    EXPECT_TRUE(Plain.empty()) << Case.Name;
  }
}

TEST(TlsRecordProtection, ConstructionAndProtectChecks) {
  const TKinletTlsCipherSuiteInfo Gcm13 = Suite(0x1301, TKinletTlsVersion::tvTls13);
  const TKinletTlsCipherSuiteInfo Cbc = Suite(0xC013, TKinletTlsVersion::tvTls12);
  TKinletTlsCipherSuiteInfo BadBlock = Cbc;
  // The suite still names AES, whose block is 16 bytes, so the suite's description now contradicts
  // its cipher.
  BadBlock.BlockSize = 8;
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    std::pair<std::string, int> Outcome;
  };
  // Each constructor case departs from a valid set of arguments in one point. The CBC cases pass
  // an empty IV, which is right from TLS 1.1 on because the IV travels in each record. The alert
  // is 80, internal error, where our own side is at fault, but 22 for an oversized plaintext.
  const TCase Cases[] = {
      {"version mismatch", [&] { TKinletTlsRecordProtection P(TKinletTlsVersion::tvTls12, Gcm13, TBytes(16), TBytes(12), {}); },
       {"TLS cipher version mismatch", 80}},
      {"key size", [&] { TKinletTlsRecordProtection P(TKinletTlsVersion::tvTls13, Gcm13, TBytes(15), TBytes(12), {}); },
       {"TLS traffic key has the wrong size", 80}},
      {"IV size", [&] { TKinletTlsRecordProtection P(TKinletTlsVersion::tvTls13, Gcm13, TBytes(16), TBytes(11), {}); },
       {"TLS traffic IV has the wrong size", 80}},
      {"MAC key for AEAD", [&] { TKinletTlsRecordProtection P(TKinletTlsVersion::tvTls13, Gcm13, TBytes(16), TBytes(12), TBytes(1)); },
       {"TLS AEAD traffic has an unexpected MAC key", 80}},
      {"MAC key size", [&] { TKinletTlsRecordProtection P(TKinletTlsVersion::tvTls12, Cbc, TBytes(16), {}, TBytes(19)); },
       {"TLS traffic MAC key has the wrong size", 80}},
      {"block size", [&] { TKinletTlsRecordProtection P(TKinletTlsVersion::tvTls12, BadBlock, TBytes(16), {}, TBytes(20)); },
       {"TLS CBC block size mismatch", 80}},
      {"protect type 20", [&] {
         TKinletTlsRecordProtection P(TKinletTlsVersion::tvTls13, Gcm13, TBytes(16), TBytes(12), {});
         P.Protect(20, {1});
       }, {"Invalid protected TLS content type", 80}},
      {"protect 16385", [&] {
         TKinletTlsRecordProtection P(TKinletTlsVersion::tvTls12, Cbc, TBytes(16), {}, TBytes(20));
         P.Protect(23, TBytes(16385));
       }, {"TLS plaintext record is too large", 22}},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(Raised(Case.Action), Case.Outcome) << Case.Name;
}

TEST(TlsRecordProtection, SequenceEndsAfterItsLastNumber) {
  TKeys Keys(0x1303, TKinletTlsVersion::tvTls13);
  TKinletTlsRecordProtection Writer = Keys.Make();
  // Leaves exactly two numbers to use, so the end is reached without sending 2^64 records.
  Writer.SetSequence(UINT64_MAX - 1);
  Keys.Open(Writer.Protect(23, {1}), UINT64_MAX - 1);
  EXPECT_FALSE(Writer.SequenceExhausted());
  const auto [Type, Plain] = Keys.Open(Writer.Protect(23, {2}), UINT64_MAX);
  EXPECT_EQ(Plain, TBytes{2});
  // The last number is still used, and only after it is the writer exhausted. Wrapping round to 0
  // would repeat a nonce under the same key, so the next Protect has to fail.
  EXPECT_TRUE(Writer.SequenceExhausted());
  EXPECT_EQ(Raised([&] { Writer.Protect(23, {3}); }), (std::pair<std::string, int>{"TLS record sequence exhausted", 80}));
}

TEST(TlsRecordProtection, ExplicitCbcIvComesFromTheTlsRandomSeam) {
  // Static, so that the lambda can count without a capture.
  static int Calls = 0;
  const TKinletTlsRandomSource Previous = SetTlsRandomSource([](int32_t Count) {
    ++Calls;
    return TBytes(static_cast<size_t>(Count), 0xAB);
  });
  // These keys come from the test's own generator and not from the replaced source, so Calls
  // counts only what Protect asks for.
  TKeys Keys(0xC013, TKinletTlsVersion::tvTls12);
  TKinletTlsRecordProtection Writer = Keys.Make();
  const TBytes Record = Writer.Protect(23, {1, 2, 3});
  // Put back before the checks, since the source is shared by the whole process and later tests
  // expect the real one.
  SetTlsRandomSource(Previous);
  EXPECT_EQ(Calls, 1);
  // The 16 bytes after the header are the record's IV block, sent in the clear, so they must be
  // exactly what the source returned.
  EXPECT_EQ(TBytes(Record.begin() + 5, Record.begin() + 21), TBytes(16, 0xAB));
}
