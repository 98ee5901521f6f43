// The one Base64 codec of the communications library (RFC 4648, standard
// alphabet, with padding): Basic authorisation writes it, mail
// authentication reads and writes it.
#pragma once

#include <cstddef>
#include <string>

namespace Kinlet {

std::string Base64Encode(const void* Data, size_t Size);
inline std::string Base64Encode(const std::string& Data) { return Base64Encode(Data.data(), Data.size()); }

// 0..63 for a character of the standard alphabet, -1 for any other.
int Base64Sextet(char C);

// Strict: the length is a multiple of four, padding only at the end, no
// other character, and the bits the padding leaves over are zero.  False
// (Output emptied) on anything else.
bool Base64Decode(const std::string& Text, std::string& Output);

}  // namespace Kinlet
