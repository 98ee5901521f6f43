/*
 * Maps processor flags to routine pointers, one selector for each algorithm. Each selector tests
 * the flags its routine needs and returns null or an empty record when they are missing or the
 * build is not for x86-64, which callers take as the portable path. The selectors depend only on
 * the flags passed in, so a made-up set can be tried without changing BackendFeatures.
 */
#include "kinlet/crypto/crypto_backend.h"

#include "kinlet/crypto/aes_core.h"
#include "kinlet/crypto/aes_gcm_bulk.h"
#include "kinlet/crypto/chacha20_core.h"
#include "kinlet/crypto/ghash.h"
#include "kinlet/crypto/hash_compress.h"
#include "kinlet/crypto/poly1305_avx2.h"

namespace Kinlet::Crypto {

const TCpuFeatures& BackendFeatures() {
  // Copied on the first call and constant afterwards.
  static const TCpuFeatures Copy = CpuFeatures();
  return Copy;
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
  // Both flags are required; AVX2 alone leaves SHA-512 portable.
  if (F.AVX2 && F.BMI2) return &Sha512CompressAvx2;
#else
  (void)F;
#endif
  return nullptr;
}

TAesBlockRoutine SelectAesEncryption(const TCpuFeatures& F) {
#if defined(__x86_64__)
  if (F.AESNI && F.SSE2) return &AesEncryptBlockNi;
#else
  (void)F;
#endif
  return nullptr;
}

TAesBlockRoutine SelectAesDecryption(const TCpuFeatures& F) {
#if defined(__x86_64__)
  if (F.AESNI && F.SSE2) return &AesDecryptBlockNi;
#else
  (void)F;
#endif
  return nullptr;
}

// The routine byte-reverses with PSHUFB, so it needs SSSE3 beside
// PCLMULQDQ; every processor with the one has the other.
TGhashMultiplyRoutine SelectGhashMultiplication(const TCpuFeatures& F) {
#if defined(__x86_64__)
  if (F.PCLMULQDQ && F.SSSE3 && F.SSE41) return &GhashMultiplyClmul;
#else
  (void)F;
#endif
  return nullptr;
}

TAesCtrBulkRoutine SelectAesCtrBulk(const TCpuFeatures& F) {
#if defined(__x86_64__)
  // This asks for SSE4.1 where the single-block selectors ask for SSE2. With AESNI and SSE2 alone,
  // blocks are accelerated but TCipher_Rijndael::BulkBlockCount returns 0.
  if (F.AESNI && F.SSE41) return &AesCtrBulkNi;
#else
  (void)F;
#endif
  return nullptr;
}

TGhashBulk SelectGhashBulk(const TCpuFeatures& F) {
#if defined(__x86_64__)
  // The two routines are handed out as a pair, because the block routine reads the powers the
  // other one writes.
  if (F.PCLMULQDQ && F.SSSE3 && F.SSE41) return {&GhashPowersClmul, &GhashBlocksClmul};
#else
  (void)F;
#endif
  return {};
}

TChaCha20BlockRoutine SelectChaCha20Block(const TCpuFeatures& F) {
#if defined(__x86_64__)
  // Either flag is enough for the same SSE2 routine, as AVX2 processors also have SSE2.
  if (F.AVX2 || F.SSE2) return &ChaCha20BlockSse2;
#else
  (void)F;
#endif
  return nullptr;
}

TPoly1305Acceleration SelectPoly1305(const TCpuFeatures& F) {
#if defined(__x86_64__)
  // The wider routine is tested first, since a processor with AVX2 reports SSE2 as well and would
  // otherwise get the narrower one.
  if (F.AVX2) return {2, 64, &Poly1305BlocksAvx2};
  if (F.SSE2) return {1, 32, &Poly1305BlocksSse2};
#else
  (void)F;
#endif
  return {};
}

TChaCha20Bulk SelectChaCha20Bulk(const TCpuFeatures& F) {
#if defined(__x86_64__)
  // The second value is the group width in blocks: 8 blocks are 512 bytes of keystream, 4 are 256.
  if (F.AVX2) return {&ChaCha20BulkAvx2, 8};
  if (F.SSE2) return {&ChaCha20BulkSse2, 4};
#else
  (void)F;
#endif
  return {};
}

}  // namespace Kinlet::Crypto
