#include "kinlet/crypto/crypto_backend.h"

#include "kinlet/crypto/hash_compress.h"

namespace Kinlet::Crypto {

const TCpuFeatures& BackendFeatures() {
  static const TCpuFeatures copy = CpuFeatures();
  return copy;
}

TSha32CompressRoutine SelectSha1Compression(const TCpuFeatures& F) {
#if defined(__x86_64__)
  if (F.SHA && F.SSSE3 && F.SSE41) return &Sha1CompressShaNi;
#else
  (void)F;
#endif
  return nullptr;
}

TSha32CompressRoutine SelectSha256Compression(const TCpuFeatures& F) {
#if defined(__x86_64__)
  if (F.SHA && F.SSSE3 && F.SSE41) return &Sha256CompressShaNi;
#else
  (void)F;
#endif
  return nullptr;
}

TSha64CompressRoutine SelectSha512Compression(const TCpuFeatures& F) {
#if defined(__x86_64__)
  if (F.AVX2 && F.BMI2) return &Sha512CompressAvx2;
#else
  (void)F;
#endif
  return nullptr;
}

}  // namespace Kinlet::Crypto
