/*
 * Turns secrets into further secrets, key bytes and Finished values, with labels keeping the uses
 * apart. For TLS 1.3, DeriveSecret and ComputeFinished13 check their input sizes against the hash
 * and then go through HkdfExpandLabel. For older versions, LegacyPrf picks either one TlsPHash run
 * or Tls10Prf, which combines two. No state survives a call, and wiping the returned bytes is left
 * to the caller.
 */
#include "kinlet/net/tls/tls_key_derivation.h"

#include <cstring>

#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_writer.h"

namespace Kinlet {

namespace {

[[noreturn]] void Refuse(const char* Text) { throw EKinletTlsError(Text, TlsAlert::InternalError); }

}  // namespace

int32_t HashLength(TKinletCryptoHashAlgorithm HashAlg) {
  Crypto::TKinletCryptoHash Hash(HashAlg);
  return Hash.HashSize();
}

TBytes LabelBytes(const std::string& Text) {
  TBytes Result(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    // Where char is signed, a byte of 0x80 or more would be negative and slip past the test below
    // without this cast.
    const auto Byte = static_cast<uint8_t>(Text[I]);
    if (Byte >= 0x80) Refuse("TLS label is not ASCII");
    Result[I] = Byte;
  }
  return Result;
}

TBytes HkdfExpandLabel(TKinletCryptoHashAlgorithm HashAlg, const TBytes& Secret, const std::string& Label,
                       const TBytes& Context, int32_t Length) {
  if (Length < 0 || Length >= 65536) Refuse("TLS 1.3 HKDF output size is out of range");
  // HKDF numbers its output blocks with one byte, so 255 blocks is the limit: 255 * 32 = 8160
  // bytes for SHA-256.
  if (Length > 255 * HashLength(HashAlg)) Refuse("TLS 1.3 HKDF output is too long");
  if (Context.size() >= 256) Refuse("TLS 1.3 HKDF context is too long");
  const TBytes FullLabel = LabelBytes("tls13 " + Label);
  // The six characters of the prefix count too, which leaves 249 for the caller's label.
  if (FullLabel.size() >= 256) Refuse("TLS 1.3 HKDF label is too long");
  TKinletTlsWriter Writer;
  // The requested length is part of the HKDF input, so asking for fewer bytes gives a different
  // result, not a prefix of the longer one.
  Writer.WriteUInt16(static_cast<uint16_t>(Length));
  Writer.WriteVector8(FullLabel);
  Writer.WriteVector8(Context);
  TBytes Info = Writer.ToBytes();
  TBytes Result = Crypto::HkdfExpand(HashAlg, Secret, Info, Length);
  WipeTlsBytes(Info);
  return Result;
}

TBytes DeriveSecret(TKinletCryptoHashAlgorithm HashAlg, const TBytes& Secret, const std::string& Label,
                    const TBytes& TranscriptHash) {
  const int32_t L = HashLength(HashAlg);
  if (static_cast<int32_t>(Secret.size()) != L) Refuse("TLS 1.3 secret has the wrong size");
  if (static_cast<int32_t>(TranscriptHash.size()) != L) Refuse("TLS 1.3 transcript hash has the wrong size");
  return HkdfExpandLabel(HashAlg, Secret, Label, TranscriptHash, L);
}

TBytes ComputeFinished13(TKinletCryptoHashAlgorithm HashAlg, const TBytes& TrafficSecret,
                         const TBytes& TranscriptHash) {
  const int32_t L = HashLength(HashAlg);
  if (static_cast<int32_t>(TrafficSecret.size()) != L) Refuse("TLS 1.3 traffic secret has the wrong size");
  if (static_cast<int32_t>(TranscriptHash.size()) != L) Refuse("TLS 1.3 transcript hash has the wrong size");
  // The Finished key is bound to the traffic secret alone, hence the empty context; the transcript
  // enters only in the HMAC.
  TBytes FinishedKey = HkdfExpandLabel(HashAlg, TrafficSecret, "finished", TBytes(), L);
  TBytes Result = Crypto::HmacBytes(HashAlg, FinishedKey, TranscriptHash);
  WipeTlsBytes(FinishedKey);
  return Result;
}

// Chains HMACs: A starts as the MAC of label plus seed, each output block is the MAC of A followed
// by label plus seed, and the next A is the MAC of the current A. For 48 bytes with SHA-256, the
// first block gives 32 and the second its first 16. A length of zero returns an empty result.
TBytes TlsPHash(TKinletCryptoHashAlgorithm HashAlg, const TBytes& Secret, const std::string& Label,
                const TBytes& Seed, int32_t Length) {
  if (Length < 0) Refuse("Negative TLS PRF output size");
  TBytes LabelPart = LabelBytes(Label);
  TBytes S = ConcatTlsBytes(LabelPart, Seed);
  // Keyed once: every block takes two MACs under the one secret.
  Crypto::TKinletCryptoHmac Hmac(HashAlg, Secret);
  Hmac.Update(S);
  TBytes A = Hmac.Finish();
  // One allocation of the final size: the output is key material.
  TBytes Result(static_cast<size_t>(Length));
  size_t Produced = 0;
  while (Produced < Result.size()) {
    Hmac.Update(A);
    Hmac.Update(S);
    TBytes Block = Hmac.Finish();
    const size_t Take = std::min(Block.size(), Result.size() - Produced);
    std::memcpy(Result.data() + Produced, Block.data(), Take);
    Produced += Take;
    Hmac.Update(A);
    TBytes Next = Hmac.Finish();
    WipeTlsBytes(A);
    // After the swap, Next holds the old buffer, already wiped.
    A.swap(Next);
    WipeTlsBytes(Block);
  }
  WipeTlsBytes(A);
  WipeTlsBytes(S);
  return Result;
}

TBytes Tls10Prf(const TBytes& Secret, const std::string& Label, const TBytes& Seed, int32_t Length) {
  if (Length < 0) Refuse("Negative TLS PRF output size");
  // Rounding up makes the halves share the middle byte of an odd-sized secret: with 5 bytes, Half
  // is 3, S1 takes bytes 0 to 2 and S2 bytes 2 to 4.
  const size_t Half = (Secret.size() + 1) / 2;
  TBytes S1(Secret.begin(), Secret.begin() + static_cast<std::ptrdiff_t>(Half));
  TBytes S2(Secret.end() - static_cast<std::ptrdiff_t>(Half), Secret.end());
  TBytes Md5 = TlsPHash(TKinletCryptoHashAlgorithm::haMD5, S1, Label, Seed, Length);
  TBytes Sha1 = TlsPHash(TKinletCryptoHashAlgorithm::haSHA1, S2, Label, Seed, Length);
  // Both outputs have Length bytes, so one index serves both. The result is built in Md5, which is
  // why that buffer is not wiped.
  for (size_t I = 0; I < Md5.size(); ++I) Md5[I] ^= Sha1[I];
  WipeTlsBytes(S1);
  WipeTlsBytes(S2);
  WipeTlsBytes(Sha1);
  return Md5;
}

TBytes LegacyPrf(TKinletTlsVersion Version, TKinletCryptoHashAlgorithm HashAlg, const TBytes& Secret,
                 const std::string& Label, const TBytes& Seed, int32_t Length) {
  // HashAlg matters only for TLS 1.2, as the older PRF has its two hashes fixed.
  switch (Version) {
    case TKinletTlsVersion::tvTls10:
    case TKinletTlsVersion::tvTls11: return Tls10Prf(Secret, Label, Seed, Length);
    case TKinletTlsVersion::tvTls12: return TlsPHash(HashAlg, Secret, Label, Seed, Length);
    default: Refuse("Invalid legacy TLS PRF version");
  }
}

// Must be given the same Version and HashAlg as LegacyPrf, so that the transcript hash and the PRF
// fed with it agree. Versions other than 1.0 to 1.2 are refused.
TBytes LegacyTranscriptHash(TKinletTlsVersion Version, TKinletCryptoHashAlgorithm HashAlg,
                            const TKinletTlsTranscript& Transcript) {
  switch (Version) {
    case TKinletTlsVersion::tvTls10:
    case TKinletTlsVersion::tvTls11: return Transcript.HashMd5Sha1();
    case TKinletTlsVersion::tvTls12: return Transcript.Hash(HashAlg);
    default: Refuse("Invalid legacy transcript version");
  }
}

}  // namespace Kinlet
