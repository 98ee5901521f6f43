/*
 * Hashes a byte stream in 128-byte blocks and pads the tail into a digest of 64 or 48 bytes.
 * HashCore buffers bytes that do not fill a block and passes whole ones to CompressBlocks, which
 * updates the state. HashFinalInto pads, compresses the last block or two and leaves the state
 * byte-swapped, so the object needs Initialize before it hashes a new message.
 */
#include "kinlet/crypto/sha512_hash.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/hash_compress.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

namespace {

constexpr uint64_t Sha512Initial[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                       0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                       0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
// SHA-384 shares the compression but starts from other words, so its digest is not simply a
// shortened SHA-512 digest.
constexpr uint64_t Sha384Initial[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                       0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                       0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};

}  // namespace

const THashAlgorithmClassInfo THash_SHA2_512::Class = {"SHA512", &THash_SHA2_512::HashSize,
                                                       &THash_SHA2_512::Create};
const THashAlgorithmClassInfo THash_SHA2_384::Class = {"SHA384", &THash_SHA2_384::HashSize,
                                                       &THash_SHA2_384::Create};

THash_SHA2_512::~THash_SHA2_512() {
  SecureWipe(FBuffer, sizeof FBuffer);
  SecureWipe(FState, sizeof FState);
  SecureWipe(&FCounter, sizeof FCounter);
}

void THash_SHA2_512::Initialize() { InitializeWith(Sha512Initial); }

void THash_SHA2_512::InitializeWith(const uint64_t (&InitialValues)[8]) {
  std::memset(FBuffer, 0, sizeof FBuffer);
  FCounter = 0;
  std::memcpy(FState, InitialValues, sizeof FState);
  FRoutine = SelectSha512Compression();
}

void THash_SHA2_512::AssignState(const THashAlgorithm& Source) {
  const auto& S = SameClass<THash_SHA2_512>(Source);
  std::memcpy(FBuffer, S.FBuffer, sizeof FBuffer);
  std::memcpy(FState, S.FState, sizeof FState);
  FCounter = S.FCounter;
  FRoutine = S.FRoutine;
  FStarted = S.FStarted;
}

void THash_SHA2_512::CompressBlocks(const uint8_t* Blocks, size_t Count) {
  // A null routine, or one that returns false, sends the same blocks to the portable code.
  if (FRoutine != nullptr && FRoutine(FState, Blocks, Count)) return;
  Sha512CompressPortable(FState, Blocks, Count);
}

void THash_SHA2_512::HashCore(const uint8_t* Data, int64_t Count) {
  if (Data == nullptr || Count <= 0) return;
  auto Remaining = static_cast<size_t>(Count);
  // The fill level is taken before the counter moves. With 100 bytes buffered and 300 arriving, 28
  // complete the block, 256 are compressed straight from Data and 16 are kept.
  const size_t P = FCounter % 128;
  FCounter += Remaining;
  if (P > 0) {
    if (Remaining < 128 - P) {
      std::memcpy(FBuffer + P, Data, Remaining);
      return;
    }
    std::memcpy(FBuffer + P, Data, 128 - P);
    CompressBlocks(FBuffer, 1);
    Data += 128 - P;
    Remaining -= 128 - P;
  }
  if (Remaining >= 128) {
    CompressBlocks(Data, Remaining / 128);
    Data += Remaining / 128 * 128;
    Remaining %= 128;
  }
  if (Remaining > 0) std::memcpy(FBuffer, Data, Remaining);
}

TBytes THash_SHA2_512::HashFinal() {
  TBytes Digest(static_cast<size_t>(GetHashSize()));
  HashFinalInto(Digest.data());
  return Digest;
}

void THash_SHA2_512::HashFinalInto(uint8_t* Out) {
  const size_t P = FCounter % 128;
  FBuffer[P] = 0x80;
  std::memset(FBuffer + P + 1, 0, 127 - P);
  // The length field starts at byte 112, so the 0x80 marker fits in front of it up to P = 111. At
  // P = 112 a second block is needed.
  if (P > 111) {
    CompressBlocks(FBuffer, 1);
    std::memset(FBuffer, 0, 128);
  }
  PutUInt64BE(0, FBuffer, 112);
  PutUInt64BE(FCounter * 8, FBuffer, 120);
  CompressBlocks(FBuffer, 1);
  SwapEndian64(FState, FState, 8);
  std::memcpy(Out, FState, static_cast<size_t>(GetHashSize()));
}

// The constructor bypasses the base Initialize through TNoInit and calls this one.
void THash_SHA2_384::Initialize() { InitializeWith(Sha384Initial); }

}  // namespace Kinlet::Crypto
