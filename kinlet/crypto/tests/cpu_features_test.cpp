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
  // Highest leaf the fake reports through leaf 0. Queries above it answer with zero registers, so
  // setting it to 6 hides Leaf7 without touching its contents.
  uint32_t MaxLeaf = 7;
  TCpuidRegisters Leaf1, Leaf7;
  // Bits 0, 1 and 2 of XCR0 stand for the x87, SSE and AVX register state. The value 0x7 says the
  // system saves all three, which AVX2 code needs.
  uint64_t Xcr0 = 0x7;
  // Counts reads through ReadXcr0, so a test can prove that detection left the register alone. On
  // a real processor XGETBV faults when OSXSAVE is off.
  int Xcr0Reads = 0;

  // Both callbacks capture this object, not a copy: they see later changes to the fields and must
  // not outlive it. The temporary in DetectCpuFeatures(FullCpu().Source()) is fine because it
  // lives until the end of the full expression.
  TCpuidSource Source() {
    TCpuidSource S;
    // The subleaf is ignored. Leaves other than 0, 1 and 7 answer with zeros even when MaxLeaf
    // admits them.
    S.Cpuid = [this](uint32_t Leaf, uint32_t) {
      if (Leaf == 0) return TCpuidRegisters{MaxLeaf, 0, 0, 0};
      if (Leaf > MaxLeaf) return TCpuidRegisters{};
      return Leaf == 1 ? Leaf1 : Leaf == 7 ? Leaf7 : TCpuidRegisters{};
    };
    S.ReadXcr0 = [this] {
      ++Xcr0Reads;
      return Xcr0;
    };
    return S;
  }
};

constexpr uint32_t Bit(int N) { return 1u << N; }

// Everything the routines can use: SSE2 .. SHA, AVX2, BMI2, VAES, VPCLMULQDQ, ADX.
TFakeCpu FullCpu() {
  // The result is returned by value, so each test clears bits or lowers MaxLeaf on its own
  // processor. Leaf 1 also carries OSXSAVE (ECX bit 27) and AVX (ECX bit 28), without which the
  // AVX2 bit in leaf 7 would not be enough.
  TFakeCpu Cpu;
  Cpu.Leaf1.Edx = Bit(26);
  Cpu.Leaf1.Ecx = Bit(9) | Bit(19) | Bit(25) | Bit(1) | Bit(27) | Bit(28);
  Cpu.Leaf7.Ebx = Bit(29) | Bit(5) | Bit(8) | Bit(19);
  Cpu.Leaf7.Ecx = Bit(9) | Bit(10);
  return Cpu;
}

TEST(CpuFeatures, DetectsEveryFlagFromItsBit) {
  TFakeCpu Cpu = FullCpu();
  const TCpuFeatures F = DetectCpuFeatures(Cpu.Source());
  EXPECT_TRUE(F.SSE2 && F.SSSE3 && F.SSE41 && F.AESNI && F.PCLMULQDQ && F.SHA && F.AVX2 && F.VAES &&
              F.VPCLMULQDQ && F.BMI2 && F.ADX);
  // The reserved bytes must be zero because other tests compare whole TCpuFeatures objects with
  // memcmp.
  for (uint8_t R : F.Reserved) EXPECT_EQ(R, 0);

  // Each flag alone: clearing its bit clears it and nothing else.
  TFakeCpu NoSse41 = FullCpu();
  // Bit 19 of leaf 1 ECX is SSE4.1. The same bit number in leaf 7 EBX means ADX and stays set
  // here.
  NoSse41.Leaf1.Ecx &= ~Bit(19);
  const TCpuFeatures G = DetectCpuFeatures(NoSse41.Source());
  EXPECT_FALSE(G.SSE41);
  EXPECT_TRUE(G.SSSE3 && G.SHA && G.AVX2);
}

TEST(CpuFeatures, HighestLeafZeroLeavesEverythingClear) {
  TFakeCpu Cpu = FullCpu();
  Cpu.MaxLeaf = 0;
  const TCpuFeatures F = DetectCpuFeatures(Cpu.Source());
  const TCpuFeatures Clear;
  EXPECT_EQ(std::memcmp(&F, &Clear, sizeof F), 0);
}

TEST(CpuFeatures, LeafSevenIsReadOnlyWhenReported) {
  TFakeCpu Cpu = FullCpu();
  // Leaf7 still has its bits set, but a highest leaf of 6 puts it out of reach. Flags taken from
  // leaf 1 must survive while those from leaf 7 stay clear.
  Cpu.MaxLeaf = 6;
  const TCpuFeatures F = DetectCpuFeatures(Cpu.Source());
  EXPECT_TRUE(F.SSE2 && F.AESNI);
  EXPECT_FALSE(F.SHA || F.AVX2 || F.BMI2);
}

TEST(CpuFeatures, AvxStateNotSavedByTheSystemDisablesAvx2Routines) {
  // AVX needs both the SSE and the AVX state bit: 0x1 has neither, 0x3 lacks AVX and 0x5 lacks
  // SSE.
  for (uint64_t Xcr0 : {0x1ULL, 0x3ULL, 0x5ULL}) {
    TFakeCpu Cpu = FullCpu();
    Cpu.Xcr0 = Xcr0;
    const TCpuFeatures F = DetectCpuFeatures(Cpu.Source());
    EXPECT_FALSE(F.AVX2 || F.VAES || F.VPCLMULQDQ) << "XCR0 " << Xcr0;
    // BMI2 works on general registers and SHA on XMM registers, so neither depends on the saved
    // AVX state.
    EXPECT_TRUE(F.BMI2 && F.SHA && F.SSE2);
    // A null result means that no accelerated routine applies. The SHA-512 routine needs AVX2, so
    // it goes away together with that flag.
    EXPECT_EQ(SelectSha512Compression(F), nullptr);
  }
  // Without OSXSAVE the register is never read.
  TFakeCpu Cpu = FullCpu();
  Cpu.Leaf1.Ecx &= ~Bit(27);
  EXPECT_FALSE(DetectCpuFeatures(Cpu.Source()).AVX2);
  EXPECT_EQ(Cpu.Xcr0Reads, 0);
}

TEST(CpuFeatures, ShaWithoutSse41UsesThePortableCode) {
  TFakeCpu Cpu = FullCpu();
  // The SHA-1 and SHA-256 routines need SSE4.1 besides the SHA extensions. The SHA-512 routine
  // does not, so it must still be selected. The last check uses a full processor to show that the
  // cleared bit alone caused the null results.
  Cpu.Leaf1.Ecx &= ~Bit(19);
  const TCpuFeatures F = DetectCpuFeatures(Cpu.Source());
  EXPECT_EQ(SelectSha1Compression(F), nullptr);
  EXPECT_EQ(SelectSha256Compression(F), nullptr);
  EXPECT_NE(SelectSha512Compression(F), nullptr);
  EXPECT_NE(SelectSha256Compression(DetectCpuFeatures(FullCpu().Source())), nullptr);
}

TEST(CpuFeatures, SettingIsParsed) {
  EXPECT_EQ(ParseCryptoFeatureSetting("none"), TCryptoFeatureSetting::None);
  EXPECT_EQ(ParseCryptoFeatureSetting("detected"), TCryptoFeatureSetting::Detected);
  // Null is what getenv returns for an unset variable, so detection is the default.
  // FeatureSettingUnderTest makes the same choice.
  EXPECT_EQ(ParseCryptoFeatureSetting(nullptr), TCryptoFeatureSetting::Detected);
}

TEST(CpuFeatures, ProcessSettingFollowsTheEnvironment) {
  const TCpuFeatures& F = CpuFeatures();
  if (PortableRun()) {
    EXPECT_EQ(CryptoFeatureSetting(), TCryptoFeatureSetting::None);
    const TCpuFeatures Clear;
    EXPECT_EQ(std::memcmp(&F, &Clear, sizeof F), 0);
  } else {
    EXPECT_EQ(CryptoFeatureSetting(), TCryptoFeatureSetting::Detected);
    // "detected" never enables what the kernel does not report.
    EXPECT_EQ(F.SHA != 0, HostHasCpuFlags({"sha_ni"}));
    EXPECT_EQ(F.AVX2 != 0, HostHasCpuFlags({"avx2"}));
    EXPECT_EQ(F.BMI2 != 0, HostHasCpuFlags({"bmi2"}));
    EXPECT_EQ(F.AESNI != 0, HostHasCpuFlags({"aes"}));
  }
  // The backend must work from the same flags as the process setting, or its selections could
  // differ from what the checks above established.
  EXPECT_EQ(std::memcmp(&BackendFeatures(), &F, sizeof F), 0);
}

// In the accelerated run every routine the processor can run must be
// selected, by the backend and by a new engine object alike.
void ExpectSelected(bool Selected, bool EngineUses, const std::vector<std::string>& Flags) {
  // With the setting "none" both answers must be false whatever the processor offers, so this
  // comes before the look at the host's flags.
  if (PortableRun()) {
    EXPECT_FALSE(Selected);
    EXPECT_FALSE(EngineUses);
    return;
  }
  // GTEST_SKIP returns from this helper only, not from the test that called it. Callers therefore
  // make ExpectSelected their last statement.
  if (!HostHasCpuFlags(Flags)) {
    std::string Names;
    for (const auto& F : Flags) Names += F + " ";
    GTEST_SKIP() << "processor lacks one of: " << Names << "- the portable code runs";
  }
  EXPECT_TRUE(Selected);
  EXPECT_TRUE(EngineUses);
}

TEST(CpuFeatures, Sha1RoutineSelection) {
  THash_SHA1 Engine;
  ExpectSelected(SelectSha1Compression() != nullptr, Engine.AcceleratedRoutine() != nullptr,
                 {"sha_ni", "ssse3", "sse4_1"});
}

TEST(CpuFeatures, Sha256RoutineSelection) {
  THash_SHA2_256 Engine;
  THash_SHA2_224 Engine224;
  // SHA-224 and SHA-256 share one compression function, so both engines must pick up the routine.
  ExpectSelected(SelectSha256Compression() != nullptr,
                 Engine.AcceleratedRoutine() != nullptr && Engine224.AcceleratedRoutine() != nullptr,
                 {"sha_ni", "ssse3", "sse4_1"});
}

TEST(CpuFeatures, Sha512RoutineSelection) {
  THash_SHA2_512 Engine;
  THash_SHA2_384 Engine384;
  ExpectSelected(SelectSha512Compression() != nullptr,
                 Engine.AcceleratedRoutine() != nullptr && Engine384.AcceleratedRoutine() != nullptr,
                 {"avx2", "bmi2"});
}

// The routine that the host's full flag set selects, called directly and
// compared with the portable compression on random multi-block data.
template <typename Word, typename Routine, typename Portable>
void CompareWithPortable(Routine Accelerated, Portable PortableCompress, size_t StateWords, size_t BlockSize) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 Rng(7);
  for (size_t Blocks : {1u, 2u, 3u, 17u}) {
    const TBytes Data = RandomTestBytes(Rng, Blocks * BlockSize);
    std::vector<Word> A(StateWords), B(StateWords);
    // Rng() yields 32 bits. For 64-bit words the multiplication spreads them into the upper half
    // too; for 32-bit words the assignment keeps the low half of the product. Both states start
    // equal, since the routines update them in place.
    for (size_t I = 0; I < StateWords; ++I) A[I] = B[I] = static_cast<Word>(Rng()) * 0x9E3779B97F4A7C15ULL;
    ASSERT_TRUE(Accelerated(A.data(), Data.data(), Blocks));
    PortableCompress(B.data(), Data.data(), Blocks);
    EXPECT_EQ(A, B) << Blocks << " blocks";
  }
}

TEST(CpuFeatures, AcceleratedRoutinesEqualPortableCompression) {
  // Detection runs on the host directly instead of going through CpuFeatures(), so the comparison
  // also takes place when the process setting is "none".
  const TCpuFeatures Host = DetectCpuFeatures(HostCpuidSource());
  int Compared = 0;
  if (auto R = SelectSha1Compression(Host)) {
    // The last two arguments are the number of state words and the block size in bytes: 5 and 64
    // for SHA-1, 8 and 64 for SHA-256, 8 and 128 for SHA-512.
    CompareWithPortable<uint32_t>(R, &Sha1CompressPortable, 5, 64);
    ++Compared;
  }
  if (auto R = SelectSha256Compression(Host)) {
    CompareWithPortable<uint32_t>(R, &Sha256CompressPortable, 8, 64);
    ++Compared;
  }
  if (auto R = SelectSha512Compression(Host)) {
    CompareWithPortable<uint64_t>(R, &Sha512CompressPortable, 8, 128);
    ++Compared;
  }
  // Without this a processor with no routine would report a pass although nothing was compared.
  if (Compared == 0) GTEST_SKIP() << "processor has none of the accelerated hash routines";
}

TEST(CpuFeatures, AesRoutineSelection) {
  TCipher_Rijndael Aes;
  Aes.SetKey(TBytes(16, 1));
  ExpectSelected(SelectAesEncryption() != nullptr && SelectAesDecryption() != nullptr,
                 Aes.AcceleratedEncryption() != nullptr && Aes.AcceleratedDecryption() != nullptr, {"aes", "sse2"});
}

TEST(CpuFeatures, GhashRoutineSelection) {
  TCipher_Rijndael Aes;
  Aes.SetKey(TBytes(16, 1));
  ExpectSelected(SelectGhashMultiplication() != nullptr, Aes.AcceleratedGhash() != nullptr,
                 {"pclmulqdq", "ssse3", "sse4_1"});
}

TEST(CpuFeatures, ChaCha20Avx2BulkSelection) {
  TCipher_Chacha20Poly1305 Chacha;
  Chacha.SetKey(TBytes(32, 1));
  // Width 8 is the AVX2 routine; the SSE2 one has width 4. On a host with AVX2 a fallback to width
  // 4 therefore fails the test.
  ExpectSelected(SelectChaCha20Bulk().Width == 8 && SelectChaCha20Block() != nullptr,
                 Chacha.AcceleratedBulk().Width == 8 && Chacha.AcceleratedBlock() != nullptr, {"avx2"});
}

TEST(CpuFeatures, Poly1305Avx2Selection) {
  TCipher_Chacha20Poly1305 Chacha;
  Chacha.SetKey(TBytes(32, 1));
  // Level 2 is the AVX2 routine, level 1 the SSE2 one and level 0 none. A host without AVX2 is
  // skipped by the helper, so level 1 never counts as a failure here.
  ExpectSelected(SelectPoly1305().Level == 2, Chacha.AcceleratedPoly1305().Routine != nullptr, {"avx2"});
}

TEST(CpuFeatures, AesBulkRoutineSelection) {
  TCipher_Rijndael Aes;
  Aes.SetKey(TBytes(16, 1));
  ExpectSelected(SelectAesCtrBulk() != nullptr && SelectGhashBulk().Blocks != nullptr,
                 Aes.AcceleratedCtrBulk() != nullptr && Aes.AcceleratedGhashBulk().Blocks != nullptr,
                 {"aes", "pclmulqdq", "ssse3", "sse4_1"});  // the bulk keystream needs AES-NI and SSE4.1
}

TEST(CpuFeatures, AcceleratedBulkRoutinesEqualPortable) {
  const TCpuFeatures Host = DetectCpuFeatures(HostCpuidSource());
  std::mt19937 Rng(12);
  int Compared = 0;
  // Clearing AVX2 makes a host that has it run the lower level as well. On a host without it both
  // selections are the same and are simply compared twice.
  TCpuFeatures SseOnly = Host;
  SseOnly.AVX2 = 0;
  for (const TPoly1305Acceleration Poly : {SelectPoly1305(Host), SelectPoly1305(SseOnly)}) {
    if (Poly.Routine == nullptr) continue;
    for (size_t Length : {64u, 128u, 640u, 4096u, 96u}) {
      // The routine takes whole strides only. A length of 96 fits a stride of 32 but would be
      // skipped for one of 64.
      if (Length % Poly.Stride != 0) continue;
      const TBytes Key = RandomTestBytes(Rng, 32), Data = RandomTestBytes(Rng, Length);
      TPoly1305State A, B;
      Poly1305Init(A, Key.data());
      // Start from a non-zero accumulator, as after the additional data.
      const TBytes Lead = RandomTestBytes(Rng, 16);
      Poly1305Blocks(A, Lead.data(), 16);
      // B is copied after the leading block, so both computations start from the same key and
      // accumulator. The power table is built from that state and must exist before the
      // accelerated call.
      B = A;
      TPoly1305PowerTable Table;
      Poly1305BuildPowerTable(A, Table);
      ASSERT_TRUE(Poly.Routine(A, Table, Data.data(), Data.size()));
      Poly1305Blocks(B, Data.data(), Data.size());
      uint8_t TagA[16], TagB[16];
      // Finished tags are compared instead of states, so a different internal form of the same
      // accumulator does not count as a mismatch.
      Poly1305Finish(A, TagA);
      Poly1305Finish(B, TagB);
      ASSERT_EQ(std::memcmp(TagA, TagB, 16), 0) << "level " << Poly.Level << " length " << Length;
    }
    ++Compared;
  }
  if (auto Ctr = SelectAesCtrBulk(Host)) {
    // Room for the 15 round keys of 16 bytes that AES-256 uses, the longest schedule.
    uint8_t Schedule[240];
    const TBytes Key = RandomTestBytes(Rng, 32);
    const int Rounds = AesExpandKey(Key.data(), Key.size(), Schedule);
    for (bool Inc32 : {false, true})
      for (bool Pre : {false, true}) {
        // The last byte wraps on the sixth step, 0xFA to 0x00. With a 128-bit counter the carry
        // runs through the 0xFF bytes and turns byte 3 from 0x12 into 0x13. With Inc32 it stops at
        // byte 12, and bytes 0 to 11 stay as they are. After 16 steps the last byte is 0x0A either
        // way.
        TBytes Counter(16, 0xFF);
        Counter[3] = 0x12;
        Counter[15] = 0xFA;  // wraps inside the group
        TBytes ExpectedCounter = Counter, A = RandomTestBytes(Rng, 16 * 16), B = A;
        ASSERT_TRUE(Ctr(A.data(), 16, Schedule, Rounds, Counter.data(), Pre, Inc32));
        for (int K = 0; K < 16; ++K) {
          // Big-endian increment: the loop moves to the next higher byte only while the current
          // one wraps to zero. Inc32 confines it to bytes 12 to 15.
          auto Step = [&] {
            if (Inc32) {
              for (int I = 15; I >= 12 && ++ExpectedCounter[static_cast<size_t>(I)] == 0; --I) {
              }
            } else {
              for (int I = 15; I >= 0 && ++ExpectedCounter[static_cast<size_t>(I)] == 0; --I) {
              }
            }
          };
          // Pre steps the counter before a block is encrypted, otherwise after it. Both ways take
          // 16 steps, but the keystreams are shifted by one block.
          if (Pre) Step();
          TBytes Ks = ExpectedCounter;
          AesEncryptBlockPortable(Ks.data(), Schedule, Rounds);
          for (int I = 0; I < 16; ++I) B[16 * K + I] ^= Ks[static_cast<size_t>(I)];
          if (!Pre) Step();
        }
        ASSERT_EQ(A, B) << "inc32 " << Inc32 << " pre " << Pre;
        ASSERT_EQ(Counter, ExpectedCounter);  // the block-by-block loop ends on the same counter
      }
    ++Compared;
  }
  if (const TGhashBulk Ghash = SelectGhashBulk(Host); Ghash.Blocks != nullptr) {
    const TBytes H = RandomTestBytes(Rng, 16), Data = RandomTestBytes(Rng, 16 * 12);
    uint8_t Powers[64];
    ASSERT_TRUE(Ghash.Powers(H.data(), Powers));
    TBytes A = RandomTestBytes(Rng, 16), B = A;
    ASSERT_TRUE(Ghash.Blocks(A.data(), Powers, Data.data(), 12));
    // The reference folds in one block at a time: XOR it into the accumulator, then multiply by H.
    // The bulk routine gets all 12 blocks in one call and must reach the same value.
    for (int K = 0; K < 12; ++K) {
      for (int I = 0; I < 16; ++I) B[static_cast<size_t>(I)] ^= Data[static_cast<size_t>(16 * K + I)];
      GhashMultiplyPortable(B.data(), H.data());
    }
    ASSERT_EQ(A, B);
    ++Compared;
  }
  if (Compared == 0) GTEST_SKIP() << "processor has none of the bulk routines";
}

TEST(CpuFeatures, ChaCha20WithoutAvxStateUsesTheSse2Routines) {
  TFakeCpu Cpu = FullCpu();
  // SSE state is saved but AVX state is not, so selection must fall back to width 4 and level 1
  // and not to nothing.
  Cpu.Xcr0 = 0x3;
  const TCpuFeatures F = DetectCpuFeatures(Cpu.Source());
  EXPECT_EQ(SelectChaCha20Bulk(F).Width, 4u);
  EXPECT_EQ(SelectPoly1305(F).Level, 1);
  EXPECT_EQ(SelectPoly1305(TCpuFeatures{}).Level, 0);
  EXPECT_NE(SelectChaCha20Block(F), nullptr);
  const TCpuFeatures None;
  EXPECT_EQ(SelectChaCha20Bulk(None).Routine, nullptr);
  EXPECT_EQ(SelectChaCha20Block(None), nullptr);
  EXPECT_EQ(SelectAesEncryption(None), nullptr);
  EXPECT_EQ(SelectGhashMultiplication(None), nullptr);
}

TEST(CpuFeatures, AcceleratedCipherRoutinesEqualPortable) {
  const TCpuFeatures Host = DetectCpuFeatures(HostCpuidSource());
  std::mt19937 Rng(9);
  int Compared = 0;
  if (auto Enc = SelectAesEncryption(Host), Dec = SelectAesDecryption(Host); Enc && Dec) {
    for (size_t KeyLength : {16u, 24u, 32u}) {
      const TBytes Key = RandomTestBytes(Rng, KeyLength);
      uint8_t Schedule[240], Inverse[240];
      const int Rounds = AesExpandKey(Key.data(), Key.size(), Schedule);
      // The accelerated decryption takes its own inverse schedule, while the portable one works
      // from the encryption schedule. Each must be given the matching array.
      AesBuildDecryptionSchedule(Schedule, Rounds, Inverse);
      for (int I = 0; I < 50; ++I) {
        TBytes A = RandomTestBytes(Rng, 16), B = A;
        ASSERT_TRUE(Enc(A.data(), Schedule, Rounds));
        AesEncryptBlockPortable(B.data(), Schedule, Rounds);
        ASSERT_EQ(A, B);
        ASSERT_TRUE(Dec(A.data(), Inverse, Rounds));
        AesDecryptBlockPortable(B.data(), Schedule, Rounds);
        ASSERT_EQ(A, B);
      }
    }
    ++Compared;
  }
  if (auto Ghash = SelectGhashMultiplication(Host)) {
    for (int I = 0; I < 200; ++I) {
      const TBytes H = RandomTestBytes(Rng, 16);
      TBytes A = RandomTestBytes(Rng, 16), B = A;
      ASSERT_TRUE(Ghash(A.data(), H.data()));
      GhashMultiplyPortable(B.data(), H.data());
      ASSERT_EQ(A, B);
    }
    ++Compared;
  }
  // The lambda is called on the spot and yields a copy of Host without AVX2, so both bulk widths
  // run on a host that has AVX2.
  for (const TCpuFeatures& F : {Host, [&] {
         TCpuFeatures Sse = Host;
         Sse.AVX2 = 0;
         return Sse;
       }()}) {
    const TChaCha20Bulk Bulk = SelectChaCha20Bulk(F);
    if (Bulk.Routine == nullptr) continue;
    uint32_t State[16];
    for (auto& W : State) W = static_cast<uint32_t>(Rng());
    // Word 12 is the block counter. Starting at 0xFFFFFFFD, the fourth block already uses 0,
    // inside the first group for widths 4 and 8. A carry into word 13 would change the keystream
    // and show up in the data.
    State[12] = 0xFFFFFFFD;  // each lane's counter wraps on its own
    // Three full groups: 12 blocks at width 4, 24 at width 8. The counter must then end at 9 or
    // 21.
    const size_t Blocks = 3 * Bulk.Width;
    TBytes A = RandomTestBytes(Rng, 64 * Blocks), B = A;
    uint32_t S1[16], S2[16];
    std::memcpy(S1, State, sizeof State);
    std::memcpy(S2, State, sizeof State);
    ASSERT_TRUE(Bulk.Routine(A.data(), S1, Blocks));
    for (size_t K = 0; K < Blocks; ++K) {
      uint32_t Ks[16];
      ChaCha20BlockPortable(Ks, S2);
      for (int I = 0; I < 64; ++I) B[64 * K + I] ^= reinterpret_cast<const uint8_t*>(Ks)[I];
      ++S2[12];
    }
    ASSERT_EQ(A, B) << "width " << Bulk.Width;
    ASSERT_EQ(S1[12], S2[12]);
    if (auto Single = SelectChaCha20Block(F)) {
      uint32_t X[16], Y[16];
      // State is still unchanged here, because the bulk comparison worked on the copies S1 and S2.
      ASSERT_TRUE(Single(X, State));
      ChaCha20BlockPortable(Y, State);
      ASSERT_EQ(std::memcmp(X, Y, sizeof X), 0);
    }
    ++Compared;
  }
  if (Compared == 0) GTEST_SKIP() << "processor has none of the accelerated cipher routines";
}

}  // namespace
}  // namespace Kinlet::Crypto
