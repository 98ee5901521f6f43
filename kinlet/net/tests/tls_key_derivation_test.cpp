// The TLS key derivation against OpenSSL's own KDFs (EVP_KDF "TLS13-KDF"
// and "TLS1-PRF") on random secrets, labels and seeds of odd lengths, and
// the transcript's framing checks and HelloRetryRequest collapse.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_framing.h"
#include "kinlet/net/tls/tls_key_derivation.h"
#include "kinlet/net/tls/tls_transcript.h"

using namespace Kinlet;
using Kinlet::Crypto::TKinletCryptoHashAlgorithm;

namespace {

// Hashes not listed here fall through to "SHA512", so a new enumerator needs its own case, or the
// OpenSSL side would be computed with the wrong digest.
const char* DigestName(TKinletCryptoHashAlgorithm Hash) {
  switch (Hash) {
    case TKinletCryptoHashAlgorithm::haSHA256: return "SHA256";
    case TKinletCryptoHashAlgorithm::haSHA384: return "SHA384";
    case TKinletCryptoHashAlgorithm::haSHA1: return "SHA1";
    case TKinletCryptoHashAlgorithm::haMD5: return "MD5";
    default: return "SHA512";
  }
}

// Fetches the named KDF and derives Length bytes. Params must end with OSSL_PARAM_construct_end,
// and the buffers it points to must live until the derive call returns. Failures use EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
TBytes RunKdf(const char* Name, OSSL_PARAM* Params, size_t Length) {
  EVP_KDF* Kdf = EVP_KDF_fetch(nullptr, Name, nullptr);
  EXPECT_NE(Kdf, nullptr) << Name;
  EVP_KDF_CTX* Context = EVP_KDF_CTX_new(Kdf);
  TBytes Out(Length);
  const int Ok = EVP_KDF_derive(Context, Out.data(), Out.size(), Params);
  EVP_KDF_CTX_free(Context);
  EVP_KDF_free(Kdf);
  EXPECT_EQ(Ok, 1) << Name;
  return Out;
}

// HKDF-Expand-Label by OpenSSL's TLS 1.3 KDF in expand-only mode.
TBytes OpenSslExpandLabel(TKinletCryptoHashAlgorithm Hash, TBytes Secret, const std::string& Label, TBytes Context,
                          size_t Length) {
  // These are local copies because the OSSL_PARAM constructors take non-const pointers. A size of
  // 0 for a UTF-8 string makes OpenSSL measure it with strlen. The prefix goes in separately, so
  // Label must not carry "tls13 " itself.
  std::string Digest = DigestName(Hash), Mode = "EXPAND_ONLY", Prefix = "tls13 ";
  TBytes LabelBytes(Label.begin(), Label.end());
  // OpenSSL refuses a null pointer even with size 0.
  static uint8_t Nothing = 0;
  uint8_t* ContextData = Context.empty() ? &Nothing : Context.data();
  uint8_t* LabelData = LabelBytes.empty() ? &Nothing : LabelBytes.data();
  OSSL_PARAM Params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, Digest.data(), 0),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, Mode.data(), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, Secret.data(), Secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PREFIX, Prefix.data(), Prefix.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_LABEL, LabelData, LabelBytes.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_DATA, ContextData, Context.size()),
      OSSL_PARAM_construct_end()};
  return RunKdf("TLS13-KDF", Params, Length);
}

// The TLS 1.0-1.2 PRF; "MD5-SHA1" is the TLS 1.0/1.1 one.
TBytes OpenSslTlsPrf(const char* Digest, TBytes Secret, const std::string& Label, TBytes Seed, size_t Length) {
  std::string DigestText = Digest;
  // OpenSSL's TLS1-PRF has no label parameter. The TLS PRF runs over label followed by seed, so
  // the two are joined here into one seed.
  TBytes FullSeed(Label.begin(), Label.end());
  FullSeed.insert(FullSeed.end(), Seed.begin(), Seed.end());
  OSSL_PARAM Params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, DigestText.data(), 0),
                         OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, Secret.data(), Secret.size()),
                         OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, FullSeed.data(), FullSeed.size()),
                         OSSL_PARAM_construct_end()};
  return RunKdf("TLS1-PRF", Params, Length);
}

// Keeps the low byte of each generator output. The tests seed Rng with constants, and mt19937's
// sequence is fixed by the standard, so a failing round comes back with the same bytes.
TBytes Random(std::mt19937& Rng, size_t Count) {
  TBytes Out(Count);
  for (auto& B : Out) B = static_cast<uint8_t>(Rng());
  return Out;
}

// Gives 0 to 19 lowercase letters. Empty labels therefore occur, while the ASCII check and the
// 249-character limit tested in ArgumentChecks are never hit.
std::string RandomLabel(std::mt19937& Rng) {
  std::string Label;
  const size_t Length = Rng() % 20;
  for (size_t I = 0; I < Length; ++I) Label += static_cast<char>('a' + Rng() % 26);
  return Label;
}

// Turns an EKinletTlsError into its text and alert so that table rows can compare both. An empty
// text with alert 0 means nothing was thrown; an exception of another type passes through and
// fails the test.
std::pair<std::string, int> Raised(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EKinletTlsError& E) {
    return {E.what(), E.Alert};
  }
  return {"", 0};
}

}  // namespace

TEST(TlsKeyDerivation, ExpandLabelAndDeriveSecretMatchOpenSsl) {
  std::mt19937 Rng(1301);
  for (const auto Hash : {TKinletCryptoHashAlgorithm::haSHA256, TKinletCryptoHashAlgorithm::haSHA384}) {
    const size_t L = static_cast<size_t>(HashLength(Hash));
    for (int Round = 0; Round < 40; ++Round) {
      // Secrets run from 1 to 97 bytes. Those above 64 exceed the SHA-256 block, so HMAC has to
      // hash the key first.
      const TBytes Secret = Random(Rng, 1 + Rng() % 97);
      const std::string Label = RandomLabel(Rng);
      const TBytes Context = Random(Rng, Rng() % 80);
      // 1 to 300 bytes of output take up to ten SHA-256 blocks or seven SHA-384 blocks, usually
      // with the last one cut short.
      const auto Length = static_cast<int32_t>(1 + Rng() % 300);
      ASSERT_EQ(HkdfExpandLabel(Hash, Secret, Label, Context, Length),
                OpenSslExpandLabel(Hash, Secret, Label, Context, static_cast<size_t>(Length)))
          << "round " << Round << " label '" << Label << "'";
      // DeriveSecret accepts only a secret and a transcript hash of exactly the hash's size, hence
      // L bytes for both. The hash then serves as the context of an expansion to L bytes.
      const TBytes Prk = Random(Rng, L), Th = Random(Rng, L);
      ASSERT_EQ(DeriveSecret(Hash, Prk, "c hs traffic", Th), OpenSslExpandLabel(Hash, Prk, "c hs traffic", Th, L));
    }
  }
}

TEST(TlsKeyDerivation, FinishedIsTheHmacUnderTheFinishedKey) {
  std::mt19937 Rng(20);
  for (const auto Hash : {TKinletCryptoHashAlgorithm::haSHA256, TKinletCryptoHashAlgorithm::haSHA384}) {
    const size_t L = static_cast<size_t>(HashLength(Hash));
    const TBytes Secret = Random(Rng, L), Th = Random(Rng, L);
    // The finished key comes from OpenSSL's KDF, so the expected value owes nothing to the code
    // under test.
    const TBytes FinishedKey = OpenSslExpandLabel(Hash, Secret, "finished", {}, L);
    unsigned Size = 0;
    // HMAC writes as many bytes as the digest has, so the buffer starts at OpenSSL's maximum and
    // is cut to the reported Size before the comparison.
    TBytes Expected(EVP_MAX_MD_SIZE);
    HMAC(EVP_get_digestbyname(DigestName(Hash)), FinishedKey.data(), static_cast<int>(FinishedKey.size()), Th.data(),
         Th.size(), Expected.data(), &Size);
    Expected.resize(Size);
    EXPECT_EQ(ComputeFinished13(Hash, Secret, Th), Expected);
  }
}

TEST(TlsKeyDerivation, LegacyPrfsMatchOpenSsl) {
  std::mt19937 Rng(1200);
  struct TCase {
    TKinletTlsVersion Version;
    TKinletCryptoHashAlgorithm Hash;
    const char* OpenSslDigest;
  };
  // The TLS 1.1 and 1.0 rows pass a SHA-2 hash yet expect the MD5-SHA1 result: below TLS 1.2 the
  // Hash argument must have no effect.
  const TCase Cases[] = {
      {TKinletTlsVersion::tvTls12, TKinletCryptoHashAlgorithm::haSHA256, "SHA256"},
      {TKinletTlsVersion::tvTls12, TKinletCryptoHashAlgorithm::haSHA384, "SHA384"},
      {TKinletTlsVersion::tvTls11, TKinletCryptoHashAlgorithm::haSHA256, "MD5-SHA1"},
      {TKinletTlsVersion::tvTls10, TKinletCryptoHashAlgorithm::haSHA384, "MD5-SHA1"},
  };
  for (const TCase& Case : Cases) {
    // Odd secret lengths make the TLS 1.0 halves share their middle byte.
    for (const size_t SecretSize : {size_t{1}, size_t{47}, size_t{48}, size_t{129}}) {
      // A 47-byte secret splits into two 24-byte halves that overlap in one byte, and a 1-byte
      // secret serves whole as both. With 129 bytes each half has 65, above the 64-byte block of
      // MD5 and SHA-1, and the undivided secret exceeds SHA-384's 128-byte block.
      const TBytes Secret = Random(Rng, SecretSize), Seed = Random(Rng, 1 + Rng() % 70);
      const std::string Label = "key expansion";
      // None of these lengths is a multiple of 16, 20, 32 or 48, so each one ends inside a hash
      // block and checks the truncation.
      for (const size_t Length : {size_t{1}, size_t{12}, size_t{104}, size_t{257}}) {
        ASSERT_EQ(LegacyPrf(Case.Version, Case.Hash, Secret, Label, Seed, static_cast<int32_t>(Length)),
                  OpenSslTlsPrf(Case.OpenSslDigest, Secret, Label, Seed, Length))
            << Case.OpenSslDigest << " secret " << SecretSize << " length " << Length;
      }
    }
  }
  // Zero output is valid and gives an empty result; only a negative size is refused.
  EXPECT_TRUE(TlsPHash(TKinletCryptoHashAlgorithm::haSHA256, {1}, "x", {2}, 0).empty());
}

TEST(TlsKeyDerivation, ArgumentChecks) {
  const auto H = TKinletCryptoHashAlgorithm::haSHA256;
  // SHA-256 secrets and hashes have 32 bytes, so S31 is one short.
  const TBytes S32(32, 1), S31(31, 1);
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    const char* Error;
  };
  // Limits are tested from both sides. HKDF's one-byte block counter allows 255 * 32 = 8160 bytes
  // with SHA-256. The context length is a single byte, so 255 passes and 256 fails. The label
  // shares its length byte with the 6-byte "tls13 " prefix: 249 + 6 = 255. 65536 also exceeds
  // SHA-512's 255 * 64 = 16320, so its message shows that the 16-bit range is checked before the
  // hash's own limit.
  const TCase Cases[] = {
      {"8160 bytes", [&] { HkdfExpandLabel(H, S32, "key", {}, 8160); }, ""},
      {"8161 bytes", [&] { HkdfExpandLabel(H, S32, "key", {}, 8161); }, "TLS 1.3 HKDF output is too long"},
      {"negative", [&] { HkdfExpandLabel(H, S32, "key", {}, -1); }, "TLS 1.3 HKDF output size is out of range"},
      {"65536", [&] { HkdfExpandLabel(TKinletCryptoHashAlgorithm::haSHA512, S32, "k", {}, 65536); },
       "TLS 1.3 HKDF output size is out of range"},
      {"context 255", [&] { HkdfExpandLabel(H, S32, "key", TBytes(255), 16); }, ""},
      {"context 256", [&] { HkdfExpandLabel(H, S32, "key", TBytes(256), 16); }, "TLS 1.3 HKDF context is too long"},
      {"label 249", [&] { HkdfExpandLabel(H, S32, std::string(249, 'a'), {}, 16); }, ""},
      {"label 250", [&] { HkdfExpandLabel(H, S32, std::string(250, 'a'), {}, 16); }, "TLS 1.3 HKDF label is too long"},
      {"label not ASCII", [&] { HkdfExpandLabel(H, S32, "k\xC3\xA9y", {}, 16); }, "TLS label is not ASCII"},
      {"secret size", [&] { DeriveSecret(H, S31, "derived", S32); }, "TLS 1.3 secret has the wrong size"},
      {"hash size", [&] { DeriveSecret(H, S32, "derived", S31); }, "TLS 1.3 transcript hash has the wrong size"},
      {"finished secret", [&] { ComputeFinished13(H, S31, S32); }, "TLS 1.3 traffic secret has the wrong size"},
      {"finished hash", [&] { ComputeFinished13(H, S32, S31); }, "TLS 1.3 transcript hash has the wrong size"},
      {"PRF negative", [&] { TlsPHash(H, S32, "x", {}, -1); }, "Negative TLS PRF output size"},
      {"PRF 1.0 negative", [&] { Tls10Prf(S32, "x", {}, -1); }, "Negative TLS PRF output size"},
      {"PRF of 1.3", [&] { LegacyPrf(TKinletTlsVersion::tvTls13, H, S32, "x", {}, 4); },
       "Invalid legacy TLS PRF version"},
      {"PRF of none", [&] { LegacyPrf(TKinletTlsVersion::tvNone, H, S32, "x", {}, 4); },
       "Invalid legacy TLS PRF version"},
      {"transcript of 1.3", [&] {
         TKinletTlsTranscript T;
         LegacyTranscriptHash(TKinletTlsVersion::tvTls13, H, T);
       }, "Invalid legacy transcript version"},
  };
  for (const TCase& Case : Cases) {
    const auto [Text, Alert] = Raised(Case.Action);
    EXPECT_EQ(Text, Case.Error) << Case.Name;
    // Alert 80 is internal_error: these are mistakes of the calling code, not of the peer. Rows
    // that succeed have no alert to compare.
    if (!Text.empty()) {
      EXPECT_EQ(Alert, 80) << Case.Name;
    }
  }
}

TEST(TlsKeyDerivation, ExpandLabelInfoLayout) {
  // With the info bytes written out, plain HKDF-Expand must agree.
  const TBytes Secret(32, 0x42);
  // The layout is a two-byte output length (0x0010 = 16), the label length 9, the nine characters
  // of "tls13 key" and a zero context length, 13 bytes in all.
  const TBytes Info = {0x00, 0x10, 0x09, 0x74, 0x6C, 0x73, 0x31, 0x33, 0x20, 0x6B, 0x65, 0x79, 0x00};
  EXPECT_EQ(HkdfExpandLabel(TKinletCryptoHashAlgorithm::haSHA256, Secret, "key", {}, 16),
            Crypto::HkdfExpand(TKinletCryptoHashAlgorithm::haSHA256, Secret, Info, 16));
}

TEST(TlsTranscript, FramingChecksAndHashes) {
  struct TCase {
    TBytes Message;
    const char* Error;
  };
  // Bytes 1 to 3 of a message hold its body length, which must equal the bytes that follow: with
  // four body bytes, 5 and 3 are refused and 4 is accepted. A bare header with length 0 is a
  // complete message.
  const TCase Cases[] = {
      {{1, 0, 0, 5, 1, 2, 3, 4}, "Invalid TLS handshake message length"},
      {{1, 0, 0}, "Truncated TLS handshake header"},
      {{1, 0, 0, 3, 1, 2, 3, 4}, "Invalid TLS handshake message length"},
      {{1, 0, 0, 4, 1, 2, 3, 4}, ""},
      {{20, 0, 0, 0}, ""},
  };
  // One transcript serves all rows, so a refused message that left bytes behind would show in the
  // length and hashes below.
  TKinletTlsTranscript Transcript;
  EXPECT_EQ(Transcript.Hash(TKinletCryptoHashAlgorithm::haSHA256),
            Crypto::HashBytes(TKinletCryptoHashAlgorithm::haSHA256, {}));
  TBytes Accepted;
  for (const TCase& Case : Cases) {
    const auto [Text, Alert] = Raised([&] { Transcript.AddMessage(Case.Message); });
    EXPECT_EQ(Text, Case.Error);
    if (Text.empty()) {
      Accepted.insert(Accepted.end(), Case.Message.begin(), Case.Message.end());
    } else {
      // Alert 50 is decode_error, since bad framing is the peer's doing.
      EXPECT_EQ(Alert, 50);
    }
  }
  EXPECT_EQ(Transcript.Length(), static_cast<int32_t>(Accepted.size()));
  EXPECT_EQ(Transcript.Hash(TKinletCryptoHashAlgorithm::haSHA384),
            Crypto::HashBytes(TKinletCryptoHashAlgorithm::haSHA384, Accepted));
  // The older digest is MD5 followed by SHA-1, 16 + 20 = 36 bytes. The haSHA256 passed for TLS 1.0
  // below must not change it.
  TBytes Md5Sha1 = Crypto::HashBytes(TKinletCryptoHashAlgorithm::haMD5, Accepted);
  const TBytes Sha1 = Crypto::HashBytes(TKinletCryptoHashAlgorithm::haSHA1, Accepted);
  Md5Sha1.insert(Md5Sha1.end(), Sha1.begin(), Sha1.end());
  EXPECT_EQ(Transcript.HashMd5Sha1(), Md5Sha1);
  EXPECT_EQ(LegacyTranscriptHash(TKinletTlsVersion::tvTls10, TKinletCryptoHashAlgorithm::haSHA256, Transcript),
            Md5Sha1);

  for (const auto Hash : {TKinletCryptoHashAlgorithm::haSHA256, TKinletCryptoHashAlgorithm::haSHA384}) {
    TKinletTlsTranscript Collapsed;
    // Index 3 is the first row that is accepted; a row inserted above it would shift this choice.
    Collapsed.AddMessage(Cases[3].Message);
    const TBytes Before = Collapsed.Hash(Hash);
    Collapsed.ReplaceWithMessageHash(Hash);
    // Sized once and filled: growing the four-byte header makes GCC 12 at
    // -O3 warn about a copy out of its bounds that cannot happen.
    TBytes Synthetic(4 + Before.size());
    // The collapsed transcript is one message of type 254 (message_hash) whose body is the old
    // hash. For SHA-256 the header is 254, 0, 0, 32 and the total 36 bytes; for SHA-384 it is 52.
    // The two upper length bytes stay zero.
    Synthetic[0] = 254;
    Synthetic[3] = static_cast<uint8_t>(Before.size());
    std::copy(Before.begin(), Before.end(), Synthetic.begin() + 4);
    EXPECT_EQ(Collapsed.Hash(Hash), Crypto::HashBytes(Hash, Synthetic));
    EXPECT_EQ(Collapsed.Length(), static_cast<int32_t>(4 + HashLength(Hash)));
  }
}

TEST(TlsTranscript, GrowsFrom1024AndRefusesPast32MiB) {
  TKinletTlsTranscript Transcript;
  Transcript.AddMessage(BuildHandshakeMessage(11, TBytes(10)));
  EXPECT_EQ(Transcript.Capacity(), 1024);
  // The transcript now holds 14 + 3004 = 3018 bytes, more than 2048, so the capacity ends at 4096.
  Transcript.AddMessage(BuildHandshakeMessage(11, TBytes(3000)));
  EXPECT_EQ(Transcript.Capacity(), 4096);
  // 0xFFFFFF is the largest body a 24-bit length can state. With its header each message has
  // 16,777,219 bytes: the first fits, the second would bring the total to 33,557,456, just past 32
  // MiB (33,554,432).
  const TBytes Big = BuildHandshakeMessage(11, TBytes(0xFFFFFF));
  Transcript.AddMessage(Big);
  const auto [Text, Alert] = Raised([&] { Transcript.AddMessage(Big); });
  EXPECT_EQ(Text, "TLS handshake transcript is too large");
  EXPECT_EQ(Alert, 50);
  // Clear must give up the buffer as well as the contents, so the capacity returns to 0.
  Transcript.Clear();
  EXPECT_EQ(Transcript.Length(), 0);
  EXPECT_EQ(Transcript.Capacity(), 0);
}
