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
__attribute__((target("xsave"))) uint64_t HostXcr0() { return __builtin_ia32_xgetbv(0); }
#endif

struct TProcessFeatures {
  TCryptoFeatureSetting Setting;
  TCpuFeatures Flags;
};

TProcessFeatures LoadProcessFeatures() {
  TProcessFeatures result{ParseCryptoFeatureSetting(std::getenv("KINLET_CRYPTO_FEATURES")), {}};
  if (result.Setting == TCryptoFeatureSetting::Detected) result.Flags = DetectCpuFeatures(HostCpuidSource());
  return result;
}

const TProcessFeatures& ProcessFeatures() {
  static const TProcessFeatures features = LoadProcessFeatures();
  return features;
}

// Taken before main() so that every engine of the process sees the same flags.
[[maybe_unused]] const TProcessFeatures& EarlyLoad = ProcessFeatures();

}  // namespace

TCpuFeatures DetectCpuFeatures(const TCpuidSource& Source) {
  TCpuFeatures f;
  const TCpuidRegisters leaf0 = Source.Cpuid(0, 0);
  if (leaf0.Eax == 0) return f;
  const TCpuidRegisters leaf1 = Source.Cpuid(1, 0);
  f.SSE2 = Bit(leaf1.Edx, 26);
  f.SSSE3 = Bit(leaf1.Ecx, 9);
  f.SSE41 = Bit(leaf1.Ecx, 19);
  f.AESNI = Bit(leaf1.Ecx, 25);
  f.PCLMULQDQ = Bit(leaf1.Ecx, 1);
  bool avxUsable = false;
  if (Bit(leaf1.Ecx, 27) && Bit(leaf1.Ecx, 28)) {
    const uint64_t xcr0 = Source.ReadXcr0();
    avxUsable = (xcr0 & 0x6) == 0x6;
  }
  if (leaf0.Eax >= 7) {
    const TCpuidRegisters leaf7 = Source.Cpuid(7, 0);
    f.SHA = Bit(leaf7.Ebx, 29);
    f.AVX2 = avxUsable && Bit(leaf7.Ebx, 5);
    f.VAES = avxUsable && Bit(leaf7.Ecx, 9);
    f.VPCLMULQDQ = avxUsable && Bit(leaf7.Ecx, 10);
    f.BMI2 = Bit(leaf7.Ebx, 8);
    f.ADX = Bit(leaf7.Ebx, 19);
  }
  return f;
}

TCpuidSource HostCpuidSource() {
  TCpuidSource source;
#if defined(__x86_64__) || defined(__i386__)
  source.Cpuid = [](uint32_t Leaf, uint32_t SubLeaf) {
    TCpuidRegisters r;
    __cpuid_count(Leaf, SubLeaf, r.Eax, r.Ebx, r.Ecx, r.Edx);
    return r;
  };
  source.ReadXcr0 = [] { return HostXcr0(); };
#else
  source.Cpuid = [](uint32_t, uint32_t) { return TCpuidRegisters{}; };
  source.ReadXcr0 = [] { return uint64_t{0}; };
#endif
  return source;
}

TCryptoFeatureSetting ParseCryptoFeatureSetting(const char* Value) {
  if (Value != nullptr && std::strcmp(Value, "none") == 0) return TCryptoFeatureSetting::None;
  return TCryptoFeatureSetting::Detected;
}

const TCpuFeatures& CpuFeatures() { return ProcessFeatures().Flags; }

TCryptoFeatureSetting CryptoFeatureSetting() { return ProcessFeatures().Setting; }

}  // namespace Kinlet::Crypto
