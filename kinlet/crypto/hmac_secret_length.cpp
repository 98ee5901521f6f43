/*
 * Computes an HMAC while the number of compressions and the memory touched stay the same for every
 * secret length within the public bounds. HmacSecretLength picks the table entry for the hash,
 * builds the padded key block and hands both to InnerDigest. That function drives the raw
 * compression routines itself, because it must see the chaining state after each block, which a
 * hash object would keep to itself. The outer hash covers only a pad and a digest, both of public
 * length, so it goes through the ordinary TKinletCryptoHash.
 */
#include "kinlet/crypto/hmac_secret_length.h"

#include <cstring>

#include "kinlet/crypto/crypto_backend.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/crypto_hashing.h"
#include "kinlet/crypto/hash_compress.h"
#include "kinlet/crypto/kinlet_crypto_hash.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

namespace {

constexpr uint32_t Sha1Initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
// SHA-224 runs the SHA-256 compression and differs only in these start values and in its shorter
// output; SHA-384 relates to SHA-512 in the same way.
constexpr uint32_t Sha224Initial[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                       0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint32_t Sha256Initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t Sha384Initial[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                       0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                       0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
constexpr uint64_t Sha512Initial[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                       0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                       0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// The portable code takes over when no routine was selected or when the selected one returns
// false. It starts from the same State, so a routine must leave State unchanged when it returns
// false.
void CompressSha1(uint32_t* State, const uint8_t* Data, size_t Count) {
  const TSha32CompressRoutine Routine = SelectSha1Compression();
  if (Routine != nullptr && Routine(State, Data, Count)) return;
  Sha1CompressPortable(State, Data, Count);
}
void CompressSha256(uint32_t* State, const uint8_t* Data, size_t Count) {
  const TSha32CompressRoutine Routine = SelectSha256Compression();
  if (Routine != nullptr && Routine(State, Data, Count)) return;
  Sha256CompressPortable(State, Data, Count);
}
void CompressSha512(uint64_t* State, const uint8_t* Data, size_t Count) {
  const TSha64CompressRoutine Routine = SelectSha512Compression();
  if (Routine != nullptr && Routine(State, Data, Count)) return;
  Sha512CompressPortable(State, Data, Count);
}

// What InnerDigest needs to know about a hash. TWord is the chaining word, 32 bits for 64-byte
// blocks and 64 bits for 128-byte blocks.
template <typename TWord>
struct TShape {
  size_t Block;        // 64 or 128
  unsigned BlockBits;  // log2(Block)
  size_t LengthBytes;  // 8 or 16
  // Not derivable from DigestBytes: SHA-224 carries 8 words but gives out only 28 bytes, or 7
  // words.
  size_t StateWords;
  size_t DigestBytes;
  const TWord* Initial;
  void (*Compress)(TWord* State, const uint8_t* Data, size_t Count);
};

// The inner hash over Pad || Header || Data[0 .. SecretLength).
template <typename TWord>
void InnerDigest(const TShape<TWord>& Shape, const uint8_t* Pad, const TBytes& Header, const uint8_t* Data,
                 size_t SecretLength, size_t MinLength, size_t MaxLength, uint8_t* Digest) {
  const size_t B = Shape.Block;
  const size_t H = Header.size();
  TWord State[8] = {};
  TWord Captured[8] = {};
  uint8_t Work[128];
  // Sha1Initial has only five words, so copying the full State size would read past it.
  std::memcpy(State, Shape.Initial, Shape.StateWords * sizeof(TWord));
  Shape.Compress(State, Pad, 1);

  // Header + data as one virtual message M; the public part first.
  auto MessageByte = [&](size_t Position) -> uint8_t {
    // Position is public, so this branch reveals nothing. Positions past MaxLength read as 0 and
    // never touch Data.
    if (Position < H) return Header[Position];
    return Position - H < MaxLength ? Data[Position - H] : 0;
  };
  // Blocks that hold message bytes whatever the secret length is. With H = 13, MinLength = 100 and
  // B = 64 this is 113 / 64 = 1, so block 0 is hashed directly and the masked loop starts at block
  // 1.
  const size_t PublicBlocks = (H + MinLength) / B;
  size_t Block = 0;
  while (Block < PublicBlocks) {
    const size_t Start = Block * B;
    if (Start >= H) {
      // Whole blocks straight from the caller's data.
      Shape.Compress(State, Data + (Start - H), PublicBlocks - Block);
      Block = PublicBlocks;
      break;
    }
    // A block that begins inside the header is assembled bytewise, since header and data are
    // separate arrays.
    for (size_t I = 0; I < B; ++I) Work[I] = MessageByte(Start + I);
    Shape.Compress(State, Work, 1);
    ++Block;
  }

  // The variable tail: every block up to the last one the longest message
  // could end in, each built with masks, the final one's state kept.
  const uint64_t Total = H + SecretLength;
  // The last block must hold the 0x80 byte and the length field after the message. With 64-byte
  // blocks a Total of 55 gives 63 >> 6 = 0, while 56 gives 64 >> 6 = 1, one block more. It is a
  // shift because a division's time may vary with its operands, and Total is secret.
  const uint64_t FinalBlock = (Total + Shape.LengthBytes) >> Shape.BlockBits;
  // The pad block hashed first counts too: a Total of 55 gives (64 + 55) * 8 = 952 bits.
  const uint64_t BitLength = (static_cast<uint64_t>(B) + Total) * 8;
  // The FinalBlock formula applied to the longest message. Only public values enter, so a plain
  // division will do.
  const size_t LastBlock = (H + MaxLength + Shape.LengthBytes) / B;
  for (; Block <= LastBlock; ++Block) {
    const uint64_t IsFinal = ConstantTimeEqualMask(Block, FinalBlock);
    for (size_t I = 0; I < B; ++I) {
      uint64_t Position = Block * B + I;
      // Opaque to the optimiser: left alone, it counts the position as an
      // offset from Total, and then every load and bounds test above
      // follows the secret length.
      asm("" : "+r"(Position));
      uint8_t Byte = static_cast<uint8_t>(MessageByte(Position) & ConstantTimeLessMask(Position, Total));
      Byte |= static_cast<uint8_t>(0x80 & ConstantTimeEqualMask(Position, Total));
      const size_t FromEnd = B - 1 - I;  // byte of the length field, counted from its low end
      // The length is ORed in only in the final block, where FinalBlock has left these bytes zero.
      // The bound on FromEnd keeps the shift below 64; in a 16-byte length field the upper eight
      // bytes stay zero.
      if (FromEnd < 8) Byte |= static_cast<uint8_t>((BitLength >> (8 * FromEnd)) & IsFinal);
      Work[I] = Byte;
    }
    Shape.Compress(State, Work, 1);
    // Captured starts at zero and the mask is zero for every other block, so the OR keeps exactly
    // one state. Compression goes on past that block so that the work stays constant.
    for (size_t W = 0; W < Shape.StateWords; ++W) Captured[W] |= State[W] & static_cast<TWord>(IsFinal);
  }
  // Writes the words high byte first and stops at DigestBytes, which truncates SHA-224 and
  // SHA-384. For 32-bit words, byte 5 is word 1 shifted right by 16.
  for (size_t I = 0; I < Shape.DigestBytes; ++I) {
    const TWord Word = Captured[I / sizeof(TWord)];
    Digest[I] = static_cast<uint8_t>(Word >> (8 * (sizeof(TWord) - 1 - I % sizeof(TWord))));
  }
  SecureWipe(State, sizeof State);
  SecureWipe(Captured, sizeof Captured);
  SecureWipe(Work, sizeof Work);
}

}  // namespace

TBytes HmacSecretLength(TKinletCryptoHashAlgorithm Kind, const TBytes& Key, const TBytes& Header,
                        const uint8_t* Data, size_t SecretLength, size_t MinLength, size_t MaxLength) {
  if (MinLength > MaxLength) throw EKinletCryptoError::Create("HMAC length bounds are reversed");
  static const TShape<uint32_t> Sha1 = {64, 6, 8, 5, 20, Sha1Initial, &CompressSha1};
  static const TShape<uint32_t> Sha224 = {64, 6, 8, 8, 28, Sha224Initial, &CompressSha256};
  static const TShape<uint32_t> Sha256 = {64, 6, 8, 8, 32, Sha256Initial, &CompressSha256};
  static const TShape<uint64_t> Sha384 = {128, 7, 16, 8, 48, Sha384Initial, &CompressSha512};
  static const TShape<uint64_t> Sha512 = {128, 7, 16, 8, 64, Sha512Initial, &CompressSha512};
  // The switch sets exactly one of these two or throws, so a null Narrow below means that Wide is
  // set.
  const TShape<uint32_t>* Narrow = nullptr;
  const TShape<uint64_t>* Wide = nullptr;
  switch (Kind) {
    case TKinletCryptoHashAlgorithm::haSHA1: Narrow = &Sha1; break;
    case TKinletCryptoHashAlgorithm::haSHA224: Narrow = &Sha224; break;
    case TKinletCryptoHashAlgorithm::haSHA256: Narrow = &Sha256; break;
    case TKinletCryptoHashAlgorithm::haSHA384: Wide = &Sha384; break;
    case TKinletCryptoHashAlgorithm::haSHA512: Wide = &Sha512; break;
    default: throw EKinletCryptoError::Create("Unsupported hash for a secret-length HMAC");
  }
  const size_t B = Narrow != nullptr ? Narrow->Block : Wide->Block;
  const size_t DigestBytes = Narrow != nullptr ? Narrow->DigestBytes : Wide->DigestBytes;

  uint8_t Pad[128] = {};
  // Either branch gives at most B bytes, so the copy fits Pad and the rest of the block stays
  // zero, as HMAC requires for short keys.
  TBytes Reduced = Key.size() > B ? HashBytes(Kind, Key) : Key;
  TWipeGuard WipeReduced(Reduced);
  std::memcpy(Pad, Reduced.data(), Reduced.size());
  for (size_t I = 0; I < B; ++I) Pad[I] ^= 0x36;
  // Sized for SHA-512, the longest digest here.
  uint8_t Inner[64];
  if (Narrow != nullptr)
    InnerDigest(*Narrow, Pad, Header, Data, SecretLength, MinLength, MaxLength, Inner);
  else
    InnerDigest(*Wide, Pad, Header, Data, SecretLength, MinLength, MaxLength, Inner);
  // Turns the inner pad into the outer one without the key: XOR with 0x36 cancels the first mask
  // and 0x5C applies the second.
  for (size_t I = 0; I < B; ++I) Pad[I] ^= 0x36 ^ 0x5C;
  TKinletCryptoHash Outer(Kind);
  Outer.Update(Pad, static_cast<int64_t>(B));
  Outer.Update(Inner, static_cast<int64_t>(DigestBytes));
  TBytes Result = Outer.Finish();
  SecureWipe(Pad, sizeof Pad);
  SecureWipe(Inner, sizeof Inner);
  return Result;
}

}  // namespace Kinlet::Crypto
