/*
 * Turns CPUID and XCR0 bits into feature flags and keeps one result for the whole process.
 * LoadProcessFeatures reads the environment setting first and detects only if that allows it;
 * CpuFeatures and CryptoFeatureSetting then return parts of the same cached record.
 */
#include "kinlet/crypto/cpu_features.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Kinlet::Crypto {

namespace {

bool Bit(uint32_t Value, int N) { return ((Value >> N) & 1u) != 0; }

#if defined(__x86_64__) || defined(__i386__)
// The target attribute allows the XGETBV builtin in this one function without building the whole
// file for XSAVE.
__attribute__((target("xsave"))) uint64_t HostXcr0() { return __builtin_ia32_xgetbv(0); }
#endif

struct TProcessFeatures {
  TCryptoFeatureSetting Setting;
  TCpuFeatures Flags;
};

TProcessFeatures LoadProcessFeatures() {
  TProcessFeatures Result{ParseCryptoFeatureSetting(std::getenv("KINLET_CRYPTO_FEATURES")), {}};
  // With the setting None the flags keep their zero defaults and the processor is not queried.
  if (Result.Setting == TCryptoFeatureSetting::Detected) Result.Flags = DetectCpuFeatures(HostCpuidSource());
  return Result;
}

const TProcessFeatures& ProcessFeatures() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const TProcessFeatures Features = LoadProcessFeatures();
  return Features;
}

// Taken before main() so that every engine of the process sees the same flags.
[[maybe_unused]] const TProcessFeatures& EarlyLoad = ProcessFeatures();

}  // namespace

TCpuFeatures DetectCpuFeatures(const TCpuidSource& Source) {
  TCpuFeatures F;
  const TCpuidRegisters Leaf0 = Source.Cpuid(0, 0);
  // Leaf 0 reports the highest basic leaf, so zero means that leaf 1 cannot be asked for.
  if (Leaf0.Eax == 0) return F;
  const TCpuidRegisters Leaf1 = Source.Cpuid(1, 0);
  F.SSE2 = Bit(Leaf1.Edx, 26);
  F.SSSE3 = Bit(Leaf1.Ecx, 9);
  F.SSE41 = Bit(Leaf1.Ecx, 19);
  F.AESNI = Bit(Leaf1.Ecx, 25);
  F.PCLMULQDQ = Bit(Leaf1.Ecx, 1);
  bool AvxUsable = false;
  // Bit 27 is OSXSAVE and bit 28 AVX. XGETBV faults unless the system has enabled it, so XCR0 is
  // read only after this test.
  if (Bit(Leaf1.Ecx, 27) && Bit(Leaf1.Ecx, 28)) {
    const uint64_t Xcr0 = Source.ReadXcr0();
    // Bits 1 and 2 say that the system saves XMM and YMM registers. A value of 7 passes; 3 lacks
    // the YMM bit and fails.
    AvxUsable = (Xcr0 & 0x6) == 0x6;
  }
  // On a processor with a lower maximum, leaf 7 would not return valid feature bits, so its flags
  // stay zero.
  if (Leaf0.Eax >= 7) {
    const TCpuidRegisters Leaf7 = Source.Cpuid(7, 0);
    F.SHA = Bit(Leaf7.Ebx, 29);
    F.AVX2 = AvxUsable && Bit(Leaf7.Ebx, 5);
    F.VAES = AvxUsable && Bit(Leaf7.Ecx, 9);
    F.VPCLMULQDQ = AvxUsable && Bit(Leaf7.Ecx, 10);
    F.BMI2 = Bit(Leaf7.Ebx, 8);
    F.ADX = Bit(Leaf7.Ebx, 19);
  }
  return F;
}

TCpuidSource HostCpuidSource() {
  TCpuidSource Source;
#if defined(__x86_64__) || defined(__i386__)
  Source.Cpuid = [](uint32_t Leaf, uint32_t SubLeaf) {
    TCpuidRegisters R;
    __cpuid_count(Leaf, SubLeaf, R.Eax, R.Ebx, R.Ecx, R.Edx);
    return R;
  };
  Source.ReadXcr0 = [] { return HostXcr0(); };
#else
  source.Cpuid = [](uint32_t, uint32_t) { return TCpuidRegisters{}; };
  source.ReadXcr0 = [] { return uint64_t{0}; };
#endif
  return Source;
}

TCryptoFeatureSetting ParseCryptoFeatureSetting(const char* Value) {
  // The comparison is exact, so "None" with a capital still means Detected.
  if (Value != nullptr && std::strcmp(Value, "none") == 0) return TCryptoFeatureSetting::None;
  return TCryptoFeatureSetting::Detected;
}

const TCpuFeatures& CpuFeatures() { return ProcessFeatures().Flags; }

TCryptoFeatureSetting CryptoFeatureSetting() { return ProcessFeatures().Setting; }

}  // namespace Kinlet::Crypto
