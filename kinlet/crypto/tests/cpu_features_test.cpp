// Feature detection on made-up processors, the routine selection of the
// setting under test, and the accelerated routines against the portable
// compression on the same data.
#include <gtest/gtest.h>

#include <cstring>

#include "kinlet/crypto/aes_core.h"
#include "kinlet/crypto/chacha20_core.h"
#include "kinlet/crypto/cipher_chacha20_poly1305.h"
#include "kinlet/crypto/cipher_rijndael.h"
#include "kinlet/crypto/cpu_features.h"
#include "kinlet/crypto/ghash.h"
#include "kinlet/crypto/aes_gcm_bulk.h"
#include "kinlet/crypto/poly1305_avx2.h"
#include "kinlet/crypto/poly1305_core.h"
#include "kinlet/crypto/crypto_backend.h"
#include "kinlet/crypto/hash_compress.h"
#include "kinlet/crypto/md_hash.h"
#include "kinlet/crypto/sha512_hash.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;

// A processor described by its CPUID leaves and XCR0.
struct TFakeCpu {
  uint32_t MaxLeaf = 7;
  TCpuidRegisters Leaf1, Leaf7;
  uint64_t Xcr0 = 0x7;
  int Xcr0Reads = 0;

  TCpuidSource Source() {
    TCpuidSource s;
    s.Cpuid = [this](uint32_t leaf, uint32_t) {
      if (leaf == 0) return TCpuidRegisters{MaxLeaf, 0, 0, 0};
      if (leaf > MaxLeaf) return TCpuidRegisters{};
      return leaf == 1 ? Leaf1 : leaf == 7 ? Leaf7 : TCpuidRegisters{};
    };
    s.ReadXcr0 = [this] {
      ++Xcr0Reads;
      return Xcr0;
    };
    return s;
  }
};

constexpr uint32_t Bit(int n) { return 1u << n; }

// Everything the routines can use: SSE2 .. SHA, AVX2, BMI2, VAES, VPCLMULQDQ, ADX.
TFakeCpu FullCpu() {
  TFakeCpu cpu;
  cpu.Leaf1.Edx = Bit(26);
  cpu.Leaf1.Ecx = Bit(9) | Bit(19) | Bit(25) | Bit(1) | Bit(27) | Bit(28);
  cpu.Leaf7.Ebx = Bit(29) | Bit(5) | Bit(8) | Bit(19);
  cpu.Leaf7.Ecx = Bit(9) | Bit(10);
  return cpu;
}

TEST(CpuFeatures, DetectsEveryFlagFromItsBit) {
  TFakeCpu cpu = FullCpu();
  const TCpuFeatures f = DetectCpuFeatures(cpu.Source());
  EXPECT_TRUE(f.SSE2 && f.SSSE3 && f.SSE41 && f.AESNI && f.PCLMULQDQ && f.SHA && f.AVX2 && f.VAES &&
              f.VPCLMULQDQ && f.BMI2 && f.ADX);
  for (uint8_t r : f.Reserved) EXPECT_EQ(r, 0);

  // Each flag alone: clearing its bit clears it and nothing else.
  TFakeCpu noSse41 = FullCpu();
  noSse41.Leaf1.Ecx &= ~Bit(19);
  const TCpuFeatures g = DetectCpuFeatures(noSse41.Source());
  EXPECT_FALSE(g.SSE41);
  EXPECT_TRUE(g.SSSE3 && g.SHA && g.AVX2);
}

TEST(CpuFeatures, HighestLeafZeroLeavesEverythingClear) {
  TFakeCpu cpu = FullCpu();
  cpu.MaxLeaf = 0;
  const TCpuFeatures f = DetectCpuFeatures(cpu.Source());
  const TCpuFeatures clear;
  EXPECT_EQ(std::memcmp(&f, &clear, sizeof f), 0);
}

TEST(CpuFeatures, LeafSevenIsReadOnlyWhenReported) {
  TFakeCpu cpu = FullCpu();
  cpu.MaxLeaf = 6;
  const TCpuFeatures f = DetectCpuFeatures(cpu.Source());
  EXPECT_TRUE(f.SSE2 && f.AESNI);
  EXPECT_FALSE(f.SHA || f.AVX2 || f.BMI2);
}

TEST(CpuFeatures, AvxStateNotSavedByTheSystemDisablesAvx2Routines) {
  for (uint64_t xcr0 : {0x1ULL, 0x3ULL, 0x5ULL}) {
    TFakeCpu cpu = FullCpu();
    cpu.Xcr0 = xcr0;
    const TCpuFeatures f = DetectCpuFeatures(cpu.Source());
    EXPECT_FALSE(f.AVX2 || f.VAES || f.VPCLMULQDQ) << "XCR0 " << xcr0;
    EXPECT_TRUE(f.BMI2 && f.SHA && f.SSE2);
    EXPECT_EQ(SelectSha512Compression(f), nullptr);
  }
  // Without OSXSAVE the register is never read.
  TFakeCpu cpu = FullCpu();
  cpu.Leaf1.Ecx &= ~Bit(27);
  EXPECT_FALSE(DetectCpuFeatures(cpu.Source()).AVX2);
  EXPECT_EQ(cpu.Xcr0Reads, 0);
}

TEST(CpuFeatures, ShaWithoutSse41UsesThePortableCode) {
  TFakeCpu cpu = FullCpu();
  cpu.Leaf1.Ecx &= ~Bit(19);
  const TCpuFeatures f = DetectCpuFeatures(cpu.Source());
  EXPECT_EQ(SelectSha1Compression(f), nullptr);
  EXPECT_EQ(SelectSha256Compression(f), nullptr);
  EXPECT_NE(SelectSha512Compression(f), nullptr);
  EXPECT_NE(SelectSha256Compression(DetectCpuFeatures(FullCpu().Source())), nullptr);
}

TEST(CpuFeatures, SettingIsParsed) {
  EXPECT_EQ(ParseCryptoFeatureSetting("none"), TCryptoFeatureSetting::None);
  EXPECT_EQ(ParseCryptoFeatureSetting("detected"), TCryptoFeatureSetting::Detected);
  EXPECT_EQ(ParseCryptoFeatureSetting(nullptr), TCryptoFeatureSetting::Detected);
}

TEST(CpuFeatures, ProcessSettingFollowsTheEnvironment) {
  const TCpuFeatures& f = CpuFeatures();
  if (PortableRun()) {
    EXPECT_EQ(CryptoFeatureSetting(), TCryptoFeatureSetting::None);
    const TCpuFeatures clear;
    EXPECT_EQ(std::memcmp(&f, &clear, sizeof f), 0);
  } else {
    EXPECT_EQ(CryptoFeatureSetting(), TCryptoFeatureSetting::Detected);
    // "detected" never enables what the kernel does not report.
    EXPECT_EQ(f.SHA != 0, HostHasCpuFlags({"sha_ni"}));
    EXPECT_EQ(f.AVX2 != 0, HostHasCpuFlags({"avx2"}));
    EXPECT_EQ(f.BMI2 != 0, HostHasCpuFlags({"bmi2"}));
    EXPECT_EQ(f.AESNI != 0, HostHasCpuFlags({"aes"}));
  }
  EXPECT_EQ(std::memcmp(&BackendFeatures(), &f, sizeof f), 0);
}

// In the accelerated run every routine the processor can run must be
// selected, by the backend and by a new engine object alike.
void ExpectSelected(bool Selected, bool EngineUses, const std::vector<std::string>& Flags) {
  if (PortableRun()) {
    EXPECT_FALSE(Selected);
    EXPECT_FALSE(EngineUses);
    return;
  }
  if (!HostHasCpuFlags(Flags)) {
    std::string names;
    for (const auto& f : Flags) names += f + " ";
    GTEST_SKIP() << "processor lacks one of: " << names << "- the portable code runs";
  }
  EXPECT_TRUE(Selected);
  EXPECT_TRUE(EngineUses);
}

TEST(CpuFeatures, Sha1RoutineSelection) {
  THash_SHA1 engine;
  ExpectSelected(SelectSha1Compression() != nullptr, engine.AcceleratedRoutine() != nullptr,
                 {"sha_ni", "ssse3", "sse4_1"});
}

TEST(CpuFeatures, Sha256RoutineSelection) {
  THash_SHA2_256 engine;
  THash_SHA2_224 engine224;
  ExpectSelected(SelectSha256Compression() != nullptr,
                 engine.AcceleratedRoutine() != nullptr && engine224.AcceleratedRoutine() != nullptr,
                 {"sha_ni", "ssse3", "sse4_1"});
}

TEST(CpuFeatures, Sha512RoutineSelection) {
  THash_SHA2_512 engine;
  THash_SHA2_384 engine384;
  ExpectSelected(SelectSha512Compression() != nullptr,
                 engine.AcceleratedRoutine() != nullptr && engine384.AcceleratedRoutine() != nullptr,
                 {"avx2", "bmi2"});
}

// The routine that the host's full flag set selects, called directly and
// compared with the portable compression on random multi-block data.
template <typename Word, typename Routine, typename Portable>
void CompareWithPortable(Routine Accelerated, Portable PortableCompress, size_t StateWords, size_t BlockSize) {
  std::mt19937 rng(7);
  for (size_t blocks : {1u, 2u, 3u, 17u}) {
    const TBytes data = RandomTestBytes(rng, blocks * BlockSize);
    std::vector<Word> a(StateWords), b(StateWords);
    for (size_t i = 0; i < StateWords; ++i) a[i] = b[i] = static_cast<Word>(rng()) * 0x9E3779B97F4A7C15ULL;
    ASSERT_TRUE(Accelerated(a.data(), data.data(), blocks));
    PortableCompress(b.data(), data.data(), blocks);
    EXPECT_EQ(a, b) << blocks << " blocks";
  }
}

TEST(CpuFeatures, AcceleratedRoutinesEqualPortableCompression) {
  const TCpuFeatures host = DetectCpuFeatures(HostCpuidSource());
  int compared = 0;
  if (auto r = SelectSha1Compression(host)) {
    CompareWithPortable<uint32_t>(r, &Sha1CompressPortable, 5, 64);
    ++compared;
  }
  if (auto r = SelectSha256Compression(host)) {
    CompareWithPortable<uint32_t>(r, &Sha256CompressPortable, 8, 64);
    ++compared;
  }
  if (auto r = SelectSha512Compression(host)) {
    CompareWithPortable<uint64_t>(r, &Sha512CompressPortable, 8, 128);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "processor has none of the accelerated hash routines";
}

TEST(CpuFeatures, AesRoutineSelection) {
  TCipher_Rijndael aes;
  aes.SetKey(TBytes(16, 1));
  ExpectSelected(SelectAesEncryption() != nullptr && SelectAesDecryption() != nullptr,
                 aes.AcceleratedEncryption() != nullptr && aes.AcceleratedDecryption() != nullptr, {"aes", "sse2"});
}

TEST(CpuFeatures, GhashRoutineSelection) {
  TCipher_Rijndael aes;
  aes.SetKey(TBytes(16, 1));
  ExpectSelected(SelectGhashMultiplication() != nullptr, aes.AcceleratedGhash() != nullptr,
                 {"pclmulqdq", "ssse3", "sse4_1"});
}

TEST(CpuFeatures, ChaCha20Avx2BulkSelection) {
  TCipher_Chacha20Poly1305 chacha;
  chacha.SetKey(TBytes(32, 1));
  ExpectSelected(SelectChaCha20Bulk().Width == 8 && SelectChaCha20Block() != nullptr,
                 chacha.AcceleratedBulk().Width == 8 && chacha.AcceleratedBlock() != nullptr, {"avx2"});
}

TEST(CpuFeatures, Poly1305Avx2Selection) {
  TCipher_Chacha20Poly1305 chacha;
  chacha.SetKey(TBytes(32, 1));
  ExpectSelected(SelectPoly1305().Level == 2, chacha.AcceleratedPoly1305().Routine != nullptr, {"avx2"});
}

TEST(CpuFeatures, AesBulkRoutineSelection) {
  TCipher_Rijndael aes;
  aes.SetKey(TBytes(16, 1));
  ExpectSelected(SelectAesCtrBulk() != nullptr && SelectGhashBulk().Blocks != nullptr,
                 aes.AcceleratedCtrBulk() != nullptr && aes.AcceleratedGhashBulk().Blocks != nullptr,
                 {"aes", "pclmulqdq", "ssse3", "sse4_1"});  // the bulk keystream needs AES-NI and SSE4.1
}

TEST(CpuFeatures, AcceleratedBulkRoutinesEqualPortable) {
  const TCpuFeatures host = DetectCpuFeatures(HostCpuidSource());
  std::mt19937 rng(12);
  int compared = 0;
  TCpuFeatures sseOnly = host;
  sseOnly.AVX2 = 0;
  for (const TPoly1305Acceleration poly : {SelectPoly1305(host), SelectPoly1305(sseOnly)}) {
    if (poly.Routine == nullptr) continue;
    for (size_t length : {64u, 128u, 640u, 4096u, 96u}) {
      if (length % poly.Stride != 0) continue;
      const TBytes key = RandomTestBytes(rng, 32), data = RandomTestBytes(rng, length);
      TPoly1305State a, b;
      Poly1305Init(a, key.data());
      // Start from a non-zero accumulator, as after the additional data.
      const TBytes lead = RandomTestBytes(rng, 16);
      Poly1305Blocks(a, lead.data(), 16);
      b = a;
      TPoly1305PowerTable table;
      Poly1305BuildPowerTable(a, table);
      ASSERT_TRUE(poly.Routine(a, table, data.data(), data.size()));
      Poly1305Blocks(b, data.data(), data.size());
      uint8_t tagA[16], tagB[16];
      Poly1305Finish(a, tagA);
      Poly1305Finish(b, tagB);
      ASSERT_EQ(std::memcmp(tagA, tagB, 16), 0) << "level " << poly.Level << " length " << length;
    }
    ++compared;
  }
  if (auto ctr = SelectAesCtrBulk(host)) {
    uint8_t schedule[240];
    const TBytes key = RandomTestBytes(rng, 32);
    const int rounds = AesExpandKey(key.data(), key.size(), schedule);
    for (bool inc32 : {false, true})
      for (bool pre : {false, true}) {
        TBytes counter(16, 0xFF);
        counter[3] = 0x12;
        counter[15] = 0xFA;  // wraps inside the group
        TBytes expectedCounter = counter, a = RandomTestBytes(rng, 16 * 16), b = a;
        ASSERT_TRUE(ctr(a.data(), 16, schedule, rounds, counter.data(), pre, inc32));
        for (int k = 0; k < 16; ++k) {
          auto step = [&] {
            if (inc32) {
              for (int i = 15; i >= 12 && ++expectedCounter[static_cast<size_t>(i)] == 0; --i) {
              }
            } else {
              for (int i = 15; i >= 0 && ++expectedCounter[static_cast<size_t>(i)] == 0; --i) {
              }
            }
          };
          if (pre) step();
          TBytes ks = expectedCounter;
          AesEncryptBlockPortable(ks.data(), schedule, rounds);
          for (int i = 0; i < 16; ++i) b[16 * k + i] ^= ks[static_cast<size_t>(i)];
          if (!pre) step();
        }
        ASSERT_EQ(a, b) << "inc32 " << inc32 << " pre " << pre;
        ASSERT_EQ(counter, expectedCounter);  // the block-by-block loop ends on the same counter
      }
    ++compared;
  }
  if (const TGhashBulk ghash = SelectGhashBulk(host); ghash.Blocks != nullptr) {
    const TBytes h = RandomTestBytes(rng, 16), data = RandomTestBytes(rng, 16 * 12);
    uint8_t powers[64];
    ASSERT_TRUE(ghash.Powers(h.data(), powers));
    TBytes a = RandomTestBytes(rng, 16), b = a;
    ASSERT_TRUE(ghash.Blocks(a.data(), powers, data.data(), 12));
    for (int k = 0; k < 12; ++k) {
      for (int i = 0; i < 16; ++i) b[static_cast<size_t>(i)] ^= data[static_cast<size_t>(16 * k + i)];
      GhashMultiplyPortable(b.data(), h.data());
    }
    ASSERT_EQ(a, b);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "processor has none of the bulk routines";
}

TEST(CpuFeatures, ChaCha20WithoutAvxStateUsesTheSse2Routines) {
  TFakeCpu cpu = FullCpu();
  cpu.Xcr0 = 0x3;
  const TCpuFeatures f = DetectCpuFeatures(cpu.Source());
  EXPECT_EQ(SelectChaCha20Bulk(f).Width, 4u);
  EXPECT_EQ(SelectPoly1305(f).Level, 1);
  EXPECT_EQ(SelectPoly1305(TCpuFeatures{}).Level, 0);
  EXPECT_NE(SelectChaCha20Block(f), nullptr);
  const TCpuFeatures none;
  EXPECT_EQ(SelectChaCha20Bulk(none).Routine, nullptr);
  EXPECT_EQ(SelectChaCha20Block(none), nullptr);
  EXPECT_EQ(SelectAesEncryption(none), nullptr);
  EXPECT_EQ(SelectGhashMultiplication(none), nullptr);
}

TEST(CpuFeatures, AcceleratedCipherRoutinesEqualPortable) {
  const TCpuFeatures host = DetectCpuFeatures(HostCpuidSource());
  std::mt19937 rng(9);
  int compared = 0;
  if (auto enc = SelectAesEncryption(host), dec = SelectAesDecryption(host); enc && dec) {
    for (size_t keyLength : {16u, 24u, 32u}) {
      const TBytes key = RandomTestBytes(rng, keyLength);
      uint8_t schedule[240], inverse[240];
      const int rounds = AesExpandKey(key.data(), key.size(), schedule);
      AesBuildDecryptionSchedule(schedule, rounds, inverse);
      for (int i = 0; i < 50; ++i) {
        TBytes a = RandomTestBytes(rng, 16), b = a;
        ASSERT_TRUE(enc(a.data(), schedule, rounds));
        AesEncryptBlockPortable(b.data(), schedule, rounds);
        ASSERT_EQ(a, b);
        ASSERT_TRUE(dec(a.data(), inverse, rounds));
        AesDecryptBlockPortable(b.data(), schedule, rounds);
        ASSERT_EQ(a, b);
      }
    }
    ++compared;
  }
  if (auto ghash = SelectGhashMultiplication(host)) {
    for (int i = 0; i < 200; ++i) {
      const TBytes h = RandomTestBytes(rng, 16);
      TBytes a = RandomTestBytes(rng, 16), b = a;
      ASSERT_TRUE(ghash(a.data(), h.data()));
      GhashMultiplyPortable(b.data(), h.data());
      ASSERT_EQ(a, b);
    }
    ++compared;
  }
  for (const TCpuFeatures& f : {host, [&] {
         TCpuFeatures sse = host;
         sse.AVX2 = 0;
         return sse;
       }()}) {
    const TChaCha20Bulk bulk = SelectChaCha20Bulk(f);
    if (bulk.Routine == nullptr) continue;
    uint32_t state[16];
    for (auto& w : state) w = static_cast<uint32_t>(rng());
    state[12] = 0xFFFFFFFD;  // each lane's counter wraps on its own
    const size_t blocks = 3 * bulk.Width;
    TBytes a = RandomTestBytes(rng, 64 * blocks), b = a;
    uint32_t s1[16], s2[16];
    std::memcpy(s1, state, sizeof state);
    std::memcpy(s2, state, sizeof state);
    ASSERT_TRUE(bulk.Routine(a.data(), s1, blocks));
    for (size_t k = 0; k < blocks; ++k) {
      uint32_t ks[16];
      ChaCha20BlockPortable(ks, s2);
      for (int i = 0; i < 64; ++i) b[64 * k + i] ^= reinterpret_cast<const uint8_t*>(ks)[i];
      ++s2[12];
    }
    ASSERT_EQ(a, b) << "width " << bulk.Width;
    ASSERT_EQ(s1[12], s2[12]);
    if (auto single = SelectChaCha20Block(f)) {
      uint32_t x[16], y[16];
      ASSERT_TRUE(single(x, state));
      ChaCha20BlockPortable(y, state);
      ASSERT_EQ(std::memcmp(x, y, sizeof x), 0);
    }
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "processor has none of the accelerated cipher routines";
}

}  // namespace
}  // namespace Kinlet::Crypto
