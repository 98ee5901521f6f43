// DES (FIPS 46-3) block routine and key schedule.  Permutations run as
// loops over fixed position tables (no address depends on data), and each
// combined S-box and P-box lookup reads all 64 entries of its table and
// keeps the matching one through a mask.
#pragma once

#include <cstdint>

namespace Kinlet::Crypto {

// Sixteen round subkeys, each as two words of four six-bit groups.
struct TDesSubkeys {
  uint32_t Words[32];
};

void DesKeySchedule(const uint8_t* Key, TDesSubkeys& Encryption, TDesSubkeys& Decryption);
// One 8-byte block in place.
void DesCryptBlock(uint8_t* Block, const TDesSubkeys& Subkeys);

}  // namespace Kinlet::Crypto
