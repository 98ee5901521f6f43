// Which accelerated routine, if any, an engine should use.  An engine asks
// once per object (when a hash is initialised) and keeps the answer; no
// answer means the portable code.  Every routine computes exactly what the
// portable code computes and reports success; a refusal would send the
// caller to the portable code as well.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kinlet/crypto/cpu_features.h"

namespace Kinlet::Crypto {

// State: five (SHA-1) or eight (SHA-256) chaining words in machine order.
using TSha32CompressRoutine = bool (*)(uint32_t* State, const uint8_t* Data, size_t BlockCount);
// State: eight 64-bit chaining words; 128-byte blocks.
using TSha64CompressRoutine = bool (*)(uint64_t* State, const uint8_t* Data, size_t BlockCount);

// AES: the 16 bytes at Block in place, round keys in FIPS 197 byte order.
using TAesBlockRoutine = bool (*)(uint8_t* Block, const uint8_t* Schedule, int Rounds);
// GHASH: X := X * H in GF(2^128), GCM's byte and bit order.
using TGhashMultiplyRoutine = bool (*)(uint8_t* X, const uint8_t* H);

// AES counter keystream for whole groups of eight blocks (see aes_gcm_bulk.h).
using TAesCtrBulkRoutine = bool (*)(uint8_t* Data, size_t BlockCount, const uint8_t* Schedule, int Rounds,
                                    uint8_t* Counter, bool PreIncrement, bool Inc32);
// GHASH over whole groups of four blocks, and the powers of H it needs.
using TGhashPowersRoutine = bool (*)(const uint8_t* H, uint8_t* Powers);
using TGhashBlocksRoutine = bool (*)(uint8_t* X, const uint8_t* Powers, const uint8_t* Data, size_t BlockCount);
struct TGhashBulk {
  TGhashPowersRoutine Powers = nullptr;
  TGhashBlocksRoutine Blocks = nullptr;
};

// ChaCha20: one block into Words from State; bulk XORs whole groups of
// blocks into Data and advances State[12] past them.
using TChaCha20BlockRoutine = bool (*)(uint32_t* Words, const uint32_t* State);
using TChaCha20BulkRoutine = bool (*)(uint8_t* Data, uint32_t* State, size_t BlockCount);
struct TChaCha20Bulk {
  TChaCha20BulkRoutine Routine = nullptr;
  size_t Width = 0;
};

// Poly1305 over four interleaved streams (see poly1305_avx2.h).
struct TPoly1305State;
struct TPoly1305PowerTable;
using TPoly1305BlocksRoutine = bool (*)(TPoly1305State& State, const TPoly1305PowerTable& Table,
                                        const uint8_t* Data, size_t ByteCount);
struct TPoly1305Acceleration {
  int Level = 0;  // 2: four streams (AVX2), stride 64; 1: two streams (SSE2), stride 32; 0: portable
  size_t Stride = 0;
  TPoly1305BlocksRoutine Routine = nullptr;
};

// The backend's own copy of the process flags.
const TCpuFeatures& BackendFeatures();

TSha32CompressRoutine SelectSha1Compression(const TCpuFeatures& Features);
TSha32CompressRoutine SelectSha256Compression(const TCpuFeatures& Features);
TSha64CompressRoutine SelectSha512Compression(const TCpuFeatures& Features);

TAesBlockRoutine SelectAesEncryption(const TCpuFeatures& Features);
TAesBlockRoutine SelectAesDecryption(const TCpuFeatures& Features);
TGhashMultiplyRoutine SelectGhashMultiplication(const TCpuFeatures& Features);

TAesCtrBulkRoutine SelectAesCtrBulk(const TCpuFeatures& Features);
TGhashBulk SelectGhashBulk(const TCpuFeatures& Features);
TChaCha20BlockRoutine SelectChaCha20Block(const TCpuFeatures& Features);
TPoly1305Acceleration SelectPoly1305(const TCpuFeatures& Features);
TChaCha20Bulk SelectChaCha20Bulk(const TCpuFeatures& Features);

inline TAesCtrBulkRoutine SelectAesCtrBulk() { return SelectAesCtrBulk(BackendFeatures()); }
inline TGhashBulk SelectGhashBulk() { return SelectGhashBulk(BackendFeatures()); }
inline TPoly1305Acceleration SelectPoly1305() { return SelectPoly1305(BackendFeatures()); }
inline TChaCha20BlockRoutine SelectChaCha20Block() { return SelectChaCha20Block(BackendFeatures()); }
inline TChaCha20Bulk SelectChaCha20Bulk() { return SelectChaCha20Bulk(BackendFeatures()); }
inline TAesBlockRoutine SelectAesEncryption() { return SelectAesEncryption(BackendFeatures()); }
inline TAesBlockRoutine SelectAesDecryption() { return SelectAesDecryption(BackendFeatures()); }
inline TGhashMultiplyRoutine SelectGhashMultiplication() { return SelectGhashMultiplication(BackendFeatures()); }
inline TSha32CompressRoutine SelectSha1Compression() { return SelectSha1Compression(BackendFeatures()); }
inline TSha32CompressRoutine SelectSha256Compression() { return SelectSha256Compression(BackendFeatures()); }
inline TSha64CompressRoutine SelectSha512Compression() { return SelectSha512Compression(BackendFeatures()); }

}  // namespace Kinlet::Crypto
