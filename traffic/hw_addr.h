// Hardware (MAC) address values.  The database keeps the twelve-digit form
// without separators; windows show the form with "-".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Meterix {

struct THWAddr {
  // Bytes[0] is the first byte of the usual text form.
  std::array<uint8_t, 6> Bytes{};
};

inline constexpr THWAddr NoHWAddr{};
inline constexpr THWAddr BroadcastHWAddr{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

// Two upper-case hexadecimal digits per byte, Separator between bytes;
// '\0' means no separator.
std::string HWAddrToStr(const THWAddr& Addr, char Separator = '\0');
// "-", "." and ":" are dropped; exactly twelve characters must remain, else
// the result is NoHWAddr.  A pair that is not hexadecimal gives a zero byte.
THWAddr StrToHWAddr(std::string_view Text);

bool SameHWAddr(const THWAddr& A, const THWAddr& B);
bool IsZeroHWAddr(const THWAddr& Addr);
// The six bytes as a 48-bit number, first byte most significant.
uint64_t HWAddrToInt(const THWAddr& Addr);

}  // namespace Meterix
