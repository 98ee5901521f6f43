// Compression functions of the hash engines: the portable ones (RFC 1321,
// FIPS 180-4) and the accelerated ones, which are compiled for their
// instruction sets function by function and must only be called when the
// backend selected them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kinlet::Crypto {

void Md5CompressPortable(uint32_t* State, const uint8_t* Data, size_t BlockCount);
void Sha1CompressPortable(uint32_t* State, const uint8_t* Data, size_t BlockCount);
void Sha256CompressPortable(uint32_t* State, const uint8_t* Data, size_t BlockCount);
void Sha512CompressPortable(uint64_t* State, const uint8_t* Data, size_t BlockCount);

#if defined(__x86_64__)
bool Sha1CompressShaNi(uint32_t* State, const uint8_t* Data, size_t BlockCount);
bool Sha256CompressShaNi(uint32_t* State, const uint8_t* Data, size_t BlockCount);
bool Sha512CompressAvx2(uint64_t* State, const uint8_t* Data, size_t BlockCount);
#endif

}  // namespace Kinlet::Crypto
