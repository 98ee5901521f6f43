// ChaCha20 (RFC 8439) block function: the portable one, a one-block SSE2
// routine, and bulk routines that compute 4 (SSE2) or 8 (AVX2) blocks side
// by side.  The SIMD routines must only be called when the backend
// selected them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kinlet::Crypto {

// Words := block function of State (20 rounds, then the state added).
void ChaCha20BlockPortable(uint32_t* Words, const uint32_t* State);

#if defined(__x86_64__)
bool ChaCha20BlockSse2(uint32_t* Words, const uint32_t* State);
// XORs BlockCount keystream blocks into Data from counter State[12] on;
// BlockCount is a multiple of 4 (8); State[12] ends past the last block.
bool ChaCha20BulkSse2(uint8_t* Data, uint32_t* State, size_t BlockCount);
bool ChaCha20BulkAvx2(uint8_t* Data, uint32_t* State, size_t BlockCount);
#endif

}  // namespace Kinlet::Crypto
