/*
 * Implements MD5, SHA-1, SHA-256 and SHA-224 on one shared base that buffers input, counts bytes
 * and pads the end. HashCore passes full blocks to the class's compression, and HashFinal pads,
 * compresses the rest and reads the digest out of FState. Finishing uses up the state, so
 * Initialize or AssignState must run before the next message.
 */
#include "kinlet/crypto/md_hash.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/hash_compress.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

namespace {

constexpr uint32_t Sha256Initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t Sha224Initial[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                       0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

}  // namespace

const THashAlgorithmClassInfo THash_MD5::Class = {"MD5", &THash_MD5::HashSize, &THash_MD5::Create};
const THashAlgorithmClassInfo THash_SHA1::Class = {"SHA1", &THash_SHA1::HashSize, &THash_SHA1::Create};
const THashAlgorithmClassInfo THash_SHA2_256::Class = {"SHA256", &THash_SHA2_256::HashSize,
                                                       &THash_SHA2_256::Create};
const THashAlgorithmClassInfo THash_SHA2_224::Class = {"SHA224", &THash_SHA2_224::HashSize,
                                                       &THash_SHA2_224::Create};

THash_MDBase::~THash_MDBase() {
  SecureWipe(FBuffer, sizeof FBuffer);
  SecureWipe(FState, sizeof FState);
  SecureWipe(&FCounter, sizeof FCounter);
}

void THash_MDBase::Initialize() {
  std::memset(FBuffer, 0, sizeof FBuffer);
  FCounter = 0;
  // MD5 and SHA-1 share the first four start values; the fifth word serves SHA-1 alone.
  static constexpr uint32_t Initial[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0, 0, 0, 0};
  std::memcpy(FState, Initial, sizeof FState);
}

void THash_MDBase::AssignState(const THashAlgorithm& Source) {
  const auto& S = SameClass<THash_MDBase>(Source);
  std::memcpy(FBuffer, S.FBuffer, sizeof FBuffer);
  std::memcpy(FState, S.FState, sizeof FState);
  FCounter = S.FCounter;
  FStarted = S.FStarted;
}

// Keeps fewer than 64 bytes in FBuffer between calls, with FCounter % 64 telling how many. After
// 70 bytes P is 6, so a further 100 bytes first fill the buffer with 58 and then leave 42 in it.
void THash_MDBase::HashCore(const uint8_t* Data, int64_t Count) {
  if (Data == nullptr || Count <= 0) return;
  auto Remaining = static_cast<size_t>(Count);
  // Must be taken before FCounter grows, since it is the fill level left by the previous call.
  const size_t P = FCounter % 64;
  FCounter += Remaining;
  if (P > 0) {
    if (Remaining < 64 - P) {
      std::memcpy(FBuffer + P, Data, Remaining);
      return;
    }
    std::memcpy(FBuffer + P, Data, 64 - P);
    CompressBlock(FBuffer);
    Data += 64 - P;
    Remaining -= 64 - P;
  }
  if (Remaining >= 64) {
    // Whole blocks are compressed straight from the caller's memory and are not copied into the
    // buffer.
    CompressBlocks(Data, Remaining / 64);
    Data += Remaining / 64 * 64;
    Remaining %= 64;
  }
  if (Remaining > 0) std::memcpy(FBuffer, Data, Remaining);
}

// One block at a time by default; the classes below override it to give a whole run to one routine
// call.
void THash_MDBase::CompressBlocks(const uint8_t* Blocks, size_t Count) {
  for (size_t I = 0; I < Count; ++I) CompressBlock(Blocks + 64 * I);
}

void THash_MDBase::PadAndFinish() { PadAndFinishWith(false); }

void THash_MDBase::PadAndFinishWith(bool BigEndianLength) {
  const size_t P = FCounter % 64;
  // P is at most 63, so the marker byte always fits.
  FBuffer[P] = 0x80;
  // The length needs bytes 56 to 63. With P = 55 the marker just fits before it; with P = 56 it
  // does not, so this block is closed with zeros and the length goes into an extra one.
  if (P > 55) {
    std::memset(FBuffer + P + 1, 0, 63 - P);
    CompressBlock(FBuffer);
    std::memset(FBuffer, 0, 64);
  } else {
    std::memset(FBuffer + P + 1, 0, 63 - P);
  }
  // The length is in bits and counts only message bytes, not the padding.
  const uint64_t Bits = FCounter * 8;
  if (BigEndianLength)
    PutUInt64BE(Bits, FBuffer, 56);
  else
    PutUInt64LE(Bits, FBuffer, 56);
  CompressBlock(FBuffer);
}

// Takes the leading GetHashSize() bytes of the state, which drops the eighth word for SHA-224.
// PadAndFinish must already have put the words into digest byte order.
TBytes THash_MDBase::HashFinal() {
  PadAndFinish();
  const auto* Bytes = reinterpret_cast<const uint8_t*>(FState);
  return TBytes(Bytes, Bytes + GetHashSize());
}

void THash_MDBase::HashFinalInto(uint8_t* Out) {
  PadAndFinish();
  std::memcpy(Out, FState, static_cast<size_t>(GetHashSize()));
}

void THash_MD5::CompressBlock(const uint8_t* Block) { Md5CompressPortable(FState, Block, 1); }

void THash_MD5::CompressBlocks(const uint8_t* Blocks, size_t Count) { Md5CompressPortable(FState, Blocks, Count); }

// The SHA family stores its length and digest words big-endian, unlike MD5. After the swap FState
// no longer holds chaining values, so hashing cannot continue from it.
void THash_SHA::PadAndFinish() {
  PadAndFinishWith(true);
  // The digest is then read straight from the chaining words.
  SwapEndian32(FState, FState, static_cast<size_t>(StateWords()));
}

void THash_SHA1::Initialize() {
  FRoutine = SelectSha1Compression();
  THash_SHA::Initialize();
}

void THash_SHA1::AssignState(const THashAlgorithm& Source) {
  THash_MDBase::AssignState(Source);
  // The base call must come first: it passes Source through SameClass, on which this unchecked
  // cast relies. Copying the routine lets the copy compress without its own Initialize.
  FRoutine = static_cast<const THash_SHA1&>(Source).FRoutine;
}

// A null routine or a false return leads to the portable code, which expects FState as it was
// before the attempt.
void THash_SHA1::CompressBlocks(const uint8_t* Blocks, size_t Count) {
  if (FRoutine != nullptr && FRoutine(FState, Blocks, Count)) return;
  Sha1CompressPortable(FState, Blocks, Count);
}

void THash_SHA2_256::Initialize() { InitializeWith(Sha256Initial); }

// Shared by SHA-256 and SHA-224, which differ in start values and digest size but use the same
// compression.
void THash_SHA2_256::InitializeWith(const uint32_t (&InitialValues)[8]) {
  std::memset(FBuffer, 0, sizeof FBuffer);
  FCounter = 0;
  std::memcpy(FState, InitialValues, sizeof FState);
  FRoutine = SelectSha256Compression();
}

void THash_SHA2_256::AssignState(const THashAlgorithm& Source) {
  THash_MDBase::AssignState(Source);
  FRoutine = static_cast<const THash_SHA2_256&>(Source).FRoutine;
}

void THash_SHA2_256::CompressBlocks(const uint8_t* Blocks, size_t Count) {
  if (FRoutine != nullptr && FRoutine(FState, Blocks, Count)) return;
  Sha256CompressPortable(FState, Blocks, Count);
}

void THash_SHA2_224::Initialize() { InitializeWith(Sha224Initial); }

}  // namespace Kinlet::Crypto
