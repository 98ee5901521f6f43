// Processor features the accelerated routines need, read once at start.
//
// KINLET_CRYPTO_FEATURES, read once with the flags, chooses the setting:
// "none" clears every flag so that the portable code runs throughout;
// "detected" (the default, also for an unset or unknown value) keeps what
// the processor and the operating system offer.  No setting can enable a
// feature the processor lacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Kinlet::Crypto {

struct TCpuFeatures {
  uint8_t SSE2 = 0;
  uint8_t SSSE3 = 0;
  uint8_t SSE41 = 0;
  uint8_t AESNI = 0;
  uint8_t PCLMULQDQ = 0;
  uint8_t SHA = 0;
  uint8_t AVX2 = 0;
  uint8_t VAES = 0;
  uint8_t VPCLMULQDQ = 0;
  uint8_t BMI2 = 0;
  uint8_t ADX = 0;
  uint8_t Reserved[6] = {};
};
static_assert(sizeof(TCpuFeatures) == 17);

struct TCpuidRegisters {
  uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};

// Where detection reads the processor from; tests hand in a made-up one.
struct TCpuidSource {
  std::function<TCpuidRegisters(uint32_t Leaf, uint32_t SubLeaf)> Cpuid;
  std::function<uint64_t()> ReadXcr0;  // asked only when OSXSAVE is reported
};

TCpuFeatures DetectCpuFeatures(const TCpuidSource& Source);
// The running processor through <cpuid.h> and XGETBV.
TCpuidSource HostCpuidSource();

enum class TCryptoFeatureSetting { Detected, None };
TCryptoFeatureSetting ParseCryptoFeatureSetting(const char* Value);

// The flags of this process: detected once, then the setting applied.
const TCpuFeatures& CpuFeatures();
TCryptoFeatureSetting CryptoFeatureSetting();

}  // namespace Kinlet::Crypto
