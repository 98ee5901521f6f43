// RSA signature verification, RSASSA-PKCS1-v1_5 and RSASSA-PSS of RFC 8017.
// PKCS #1 v1.5 is checked by building the one valid encoding and comparing
// it whole, so no parser of the padding can be fooled.  Every failed check
// answers False; the expected and the computed values are compared in
// constant time.
#include <algorithm>

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/crypto_hashing.h"
#include "kinlet/crypto/hex_text.h"
#include "kinlet/crypto/pbkdf2.h"
#include "kinlet/crypto/public_key.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

// Yields the fixed bytes that EmsaPkcs1v15Verify places between the zero separator and the digest.
// A value outside the enumerators falls past the switch and throws.
TBytes DigestInfoPrefix(TKinletCryptoHashAlgorithm Hash) {
  switch (Hash) {
    case TKinletCryptoHashAlgorithm::haMD5: return HexToBytes("3020300C06082A864886F70D020505000410");
    case TKinletCryptoHashAlgorithm::haSHA1: return HexToBytes("3021300906052B0E03021A05000414");
    case TKinletCryptoHashAlgorithm::haSHA224: return HexToBytes("302D300D06096086480165030402040500041C");
    case TKinletCryptoHashAlgorithm::haSHA256: return HexToBytes("3031300D060960864801650304020105000420");
    case TKinletCryptoHashAlgorithm::haSHA384: return HexToBytes("3041300D060960864801650304020205000430");
    case TKinletCryptoHashAlgorithm::haSHA512: return HexToBytes("3051300D060960864801650304020305000440");
  }
  throw EKinletCryptoError::Create("Unsupported hash algorithm");
}

// Hashes Seed followed by a four-byte big-endian counter, starting at 0, and joins the digests
// until the mask is full. For MaskLength 223 with SHA-256, six blocks give 192 bytes and the
// seventh gives its first 31. A length of 0 returns an empty mask without hashing.
TBytes Mgf1(TKinletCryptoHashAlgorithm Hash, const TBytes& Seed, int32_t MaskLength) {
  if (MaskLength < 0) throw EKinletCryptoError::Create("Mask length must not be negative");
  TBytes Mask, Input, Block;
  TWipeGuard Wipe(Input, Block);
  // Reserving the full length keeps the inserts below from reallocating, which would leave copies
  // of a partial mask in freed memory.
  Mask.reserve(static_cast<size_t>(MaskLength));
  Input = Seed;
  Input.resize(Seed.size() + 4);
  for (uint32_t Counter = 0; Mask.size() < static_cast<size_t>(MaskLength); ++Counter) {
    for (int I = 0; I < 4; ++I) Input[Seed.size() + static_cast<size_t>(I)] = static_cast<uint8_t>(Counter >> (24 - 8 * I));
    // The guard wipes just the buffer Block holds at scope end, so each earlier digest has to be
    // cleared before the assignment replaces it.
    WipeBytes(Block);
    Block = HashBytes(Hash, Input);
    const size_t Take = std::min(Block.size(), static_cast<size_t>(MaskLength) - Mask.size());
    Mask.insert(Mask.end(), Block.begin(), Block.begin() + static_cast<std::ptrdiff_t>(Take));
  }
  return Mask;
}

bool EmsaPkcs1v15Verify(TKinletCryptoHashAlgorithm Hash, const TBytes& Digest, const TBytes& EncodedMessage) {
  if (Digest.size() != static_cast<size_t>(HashDigestSize(Hash))) return false;
  TBytes Prefix = DigestInfoPrefix(Hash), Expected;
  TWipeGuard Wipe(Prefix, Expected);
  // Signed arithmetic lets a message that is too short give a negative count instead of wrapping.
  // A 256-byte message with SHA-256 leaves 256 - 19 - 32 - 3 = 202 padding bytes.
  const int64_t Padding = static_cast<int64_t>(EncodedMessage.size()) - static_cast<int64_t>(Prefix.size()) -
                          static_cast<int64_t>(Digest.size()) - 3;
  if (Padding < 8) return false;
  Expected.reserve(EncodedMessage.size());
  Expected.push_back(0x00);
  Expected.push_back(0x01);
  Expected.insert(Expected.end(), static_cast<size_t>(Padding), 0xFF);
  Expected.push_back(0x00);
  Expected.insert(Expected.end(), Prefix.begin(), Prefix.end());
  Expected.insert(Expected.end(), Digest.begin(), Digest.end());
  return ConstantTimeEquals(Expected, EncodedMessage);
}

// Undoes the PSS masking, checks the padding, then hashes eight zero bytes, the digest and the
// recovered salt and compares the result with the embedded hash H. The salt length has to match
// exactly: a longer salt puts a nonzero byte among the zeros, a shorter one leaves no 01 where it
// is expected.
bool EmsaPssVerify(TKinletCryptoHashAlgorithm Hash, const TBytes& Digest, const TBytes& EncodedMessage,
                   int32_t ModulusBits, int32_t SaltLength) {
  const int64_t HLen = HashDigestSize(Hash);
  if (static_cast<int64_t>(Digest.size()) != HLen) return false;
  if (SaltLength == -1) SaltLength = static_cast<int32_t>(HLen);
  if (SaltLength < 0) return false;
  // The encoding is one bit shorter than the modulus. With 2048 bits it fills 256 bytes; with 2049
  // bits it still needs 256, while the message has 257, so one leading byte is skipped and must be
  // zero.
  const int64_t EmBits = int64_t(ModulusBits) - 1;
  const int64_t EmLen = (EmBits + 7) / 8;
  if (EmBits < 1 || EmLen < 1 || static_cast<int64_t>(EncodedMessage.size()) < EmLen) return false;
  const size_t Skip = EncodedMessage.size() - static_cast<size_t>(EmLen);
  for (size_t I = 0; I < Skip; ++I)
    if (EncodedMessage[I] != 0) return false;
  const uint8_t* Em = EncodedMessage.data() + Skip;
  if (Em[EmLen - 1] != 0xBC) return false;
  const int64_t DbLen = EmLen - HLen - 1;
  // Db has to hold the 01 separator and the whole salt. This also keeps PsLen from going negative
  // and the indexes below in range.
  if (DbLen < 1 || DbLen - SaltLength - 1 < 0) return false;
  const int TopBits = static_cast<int>(8 * EmLen - EmBits);
  // Covers the bits of the first byte that lie above EmBits: 2047 bits in 256 bytes leave one,
  // mask 80, and 2048 bits leave none, mask 00.
  const uint8_t TopMask = static_cast<uint8_t>(0xFF << (8 - TopBits));
  if ((Em[0] & TopMask) != 0) return false;

  TBytes H(Em + DbLen, Em + DbLen + HLen), Db, MPrime, HPrime, Salt, Mask;
  // Declared after the arrays, so it runs before they are destroyed. It points at the vector
  // objects, so buffers assigned later are wiped too.
  TWipeGuard Wipe(H, Db, MPrime, HPrime, Salt, Mask);
  Mask = Mgf1(Hash, H, static_cast<int32_t>(DbLen));
  Db.assign(Em, Em + DbLen);
  for (int64_t I = 0; I < DbLen; ++I) Db[static_cast<size_t>(I)] ^= Mask[static_cast<size_t>(I)];
  // The mask also covered the unused top bits, so unmasking may have set them; they are cleared
  // before the zero check.
  Db[0] &= static_cast<uint8_t>(~TopMask);
  // With DbLen 223 and a 32-byte salt this is 190: bytes 0 to 189 are zero, byte 190 is 01 and the
  // salt fills 191 to 222.
  const int64_t PsLen = DbLen - SaltLength - 1;
  for (int64_t I = 0; I < PsLen; ++I)
    if (Db[static_cast<size_t>(I)] != 0) return false;
  if (Db[static_cast<size_t>(PsLen)] != 0x01) return false;
  Salt.assign(Db.end() - SaltLength, Db.end());
  MPrime.assign(8, 0);
  MPrime.insert(MPrime.end(), Digest.begin(), Digest.end());
  MPrime.insert(MPrime.end(), Salt.begin(), Salt.end());
  HPrime = HashBytes(Hash, MPrime);
  return ConstantTimeEquals(HPrime, H);
}

bool RsaVerifySignature(TKinletCryptoHashAlgorithm Hash, TKinletCryptoRsaScheme Scheme, const TBytes& Digest,
                        const TBytes& Signature, const TBytes& Modulus, const TBytes& Exponent,
                        int32_t SaltLength) {
  // An unknown hash is the caller's mistake, whatever the peer sent.
  (void)HashDigestSize(Hash);
  TBytes N = StripLeadingZeros(Modulus), E = StripLeadingZeros(Exponent), Message;
  TWipeGuard Wipe(N, E, Message);
  // The signature must have the modulus's length without leading zeros, its own leading zeros
  // included. The emptiness checks also make the back() and E[0] reads below valid.
  if (N.empty() || E.empty() || Signature.size() != N.size()) return false;
  if ((N.back() & 1) == 0 || (E.back() & 1) == 0 || (E.size() == 1 && E[0] < 3)) return false;
  // A signature and the same value plus N give the same power, so only the reduced form is
  // accepted.
  if (!BigEndianLess(Signature, N)) return false;
  // The result keeps its leading zeros to the length of N, which both encoding checks rely on.
  Message = PublicModPow(Signature, E, N);
  switch (Scheme) {
    case TKinletCryptoRsaScheme::rsPkcs1v15: return EmsaPkcs1v15Verify(Hash, Digest, Message);
    case TKinletCryptoRsaScheme::rsPss: return EmsaPssVerify(Hash, Digest, Message, BitLength(N), SaltLength);
  }
  return false;
}

}  // namespace Kinlet::Crypto
