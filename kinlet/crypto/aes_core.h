// AES (FIPS 197) block routines.  The portable ones use no lookup table:
// SubBytes computes the S-box as the affine map of x^254 in GF(2^8), with
// multiplications of eight fixed masked steps, so no address and no branch
// depends on the key or the data.  The AES-NI ones are compiled for their
// instruction set and must only be called when the backend selected them.
//
// Schedules are round keys in FIPS 197 byte order, 16 bytes per round.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kinlet::Crypto {

// Fills Schedule (up to 240 bytes) and returns the round count (10, 12, 14).
int AesExpandKey(const uint8_t* Key, size_t KeyLength, uint8_t* Schedule);
void AesEncryptBlockPortable(uint8_t* Block, const uint8_t* Schedule, int Rounds);
void AesDecryptBlockPortable(uint8_t* Block, const uint8_t* Schedule, int Rounds);
// The equivalent inverse cipher's schedule: last round key first, the
// middle ones through InvMixColumns, the first one last.
void AesBuildDecryptionSchedule(const uint8_t* Schedule, int Rounds, uint8_t* DecryptionSchedule);

#if defined(__x86_64__)
bool AesEncryptBlockNi(uint8_t* Block, const uint8_t* Schedule, int Rounds);
bool AesDecryptBlockNi(uint8_t* Block, const uint8_t* DecryptionSchedule, int Rounds);
#endif

}  // namespace Kinlet::Crypto
