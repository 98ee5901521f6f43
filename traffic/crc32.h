// The standard CRC-32 (reflected polynomial 0xEDB88320, initial and final
// complement), chainable: Crc32(Crc32(0, A), B) is the checksum of A then B.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Meterix {

uint32_t Crc32(uint32_t Crc, const void* Data, size_t Size);

}  // namespace Meterix
