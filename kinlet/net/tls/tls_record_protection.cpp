/*
 * Protects and opens TLS records for one direction of a connection. Protect checks the sequence
 * state, content type and size, picks the CBC, TLS 1.3 or TLS 1.2 AEAD form from suite and
 * version, and advances the sequence after success; Unprotect follows the same path in reverse.
 * The sequence number feeds the nonce, the additional data or the MAC, depending on the form, so
 * records must pass through once each and in the order they travel. TLS 1.0 also chains FIV from
 * record to record. Failures are exceptions that carry the alert.
 */
#include "kinlet/net/tls/tls_record_protection.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/tls/tls_cbc_record_check.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_framing.h"
#include "kinlet/net/tls/tls_random.h"

namespace Kinlet {

namespace {

using Crypto::TKinletCryptoCipherAlgorithm;
using Crypto::TKinletCryptoCipherMode;

constexpr size_t TagSize = 16;
// Both limits apply to the received fragment as a whole, so tag, MAC, padding and any explicit IV
// or nonce count towards them; the plaintext has its own check after opening.
constexpr size_t MaxTls13Fragment = 16640;
constexpr size_t MaxLegacyFragment = 18432;

[[noreturn]] void Fail(const char* Text, uint8_t Alert) { throw EKinletTlsError(Text, Alert); }

// 21, 22 and 23 are alert, handshake and application data; change_cipher_spec, 20, is refused.
bool IsProtectableType(uint8_t ContentType) { return ContentType >= 21 && ContentType <= 23; }

}  // namespace

TKinletTlsRecordProtection::TKinletTlsRecordProtection(TKinletTlsVersion Version,
                                                       const TKinletTlsCipherSuiteInfo& Info, const TBytes& Key,
                                                       const TBytes& IV, const TBytes& MacKey)
    : FVersion(Version), FInfo(Info) {
  // The sizes are checked before any secret is copied. A mismatch is the caller's mistake and not
  // the peer's, hence internal_error.
  if (Version != Info.Version) Fail("TLS cipher version mismatch", TlsAlert::InternalError);
  if (static_cast<int32_t>(Key.size()) != Info.KeyLength)
    Fail("TLS traffic key has the wrong size", TlsAlert::InternalError);
  if (static_cast<int32_t>(IV.size()) != Info.FixedIvLength)
    Fail("TLS traffic IV has the wrong size", TlsAlert::InternalError);
  if (Info.IsCbc && static_cast<int32_t>(MacKey.size()) != Info.MacLength)
    Fail("TLS traffic MAC key has the wrong size", TlsAlert::InternalError);
  if (!Info.IsCbc && !MacKey.empty()) Fail("TLS AEAD traffic has an unexpected MAC key", TlsAlert::InternalError);
  FIV = CopyTlsBytes(IV);
  FMacKey = CopyTlsBytes(MacKey);
  FCipher = std::make_unique<Crypto::TKinletCryptoCipher>(
      Info.Cipher, Info.IsCbc ? TKinletCryptoCipherMode::cmCBC : TKinletCryptoCipherMode::cmAEAD, Key);
  // This needs the created cipher, so it comes after the secrets are copied. A destructor does not
  // run when its constructor throws, so they are wiped by hand here.
  if (Info.IsCbc && (FCipher->BlockSize() < 1 || FCipher->BlockSize() != Info.BlockSize)) {
    FCipher.reset();
    WipeTlsBytes(FIV);
    WipeTlsBytes(FMacKey);
    Fail("TLS CBC block size mismatch", TlsAlert::InternalError);
  }
  if (Info.IsCbc) FMac = std::make_unique<Crypto::TKinletCryptoHmac>(Info.MacHash, FMacKey);
}

TKinletTlsRecordProtection::~TKinletTlsRecordProtection() {
  FCipher.reset();
  FMac.reset();
  WipeTlsBytes(FIV);
  WipeTlsBytes(FMacKey);
}

void TKinletTlsRecordProtection::SequenceGuard() const {
  if (FSequenceExhausted) Fail("TLS record sequence exhausted", TlsAlert::InternalError);
}

// The counter does not wrap, since that would repeat nonces under the same key. The record
// numbered UINT64_MAX still goes through; it sets the flag, and SequenceGuard refuses the next
// one.
void TKinletTlsRecordProtection::Advance() {
  if (FSequence == UINT64_MAX)
    FSequenceExhausted = true;
  else
    ++FSequence;
}

TBytes TKinletTlsRecordProtection::SequenceBytes() const {
  TBytes Result(8);
  Crypto::PutUInt64BE(FSequence, Result.data(), 0);
  return Result;
}

// XORs the big-endian sequence into the last eight bytes of the static IV. With a 12-byte IV,
// sequence 258 XORs byte 10 with 1 and byte 11 with 2. Both sides count records, so the nonce need
// not be sent.
TBytes TKinletTlsRecordProtection::RecordNonce() const {
  if (FIV.size() < 8) Fail("TLS traffic IV is too short", TlsAlert::InternalError);
  TBytes Nonce = CopyTlsBytes(FIV);
  const size_t At = Nonce.size() - 8;
  for (size_t I = 0; I < 8; ++I) Nonce[At + I] ^= static_cast<uint8_t>(FSequence >> (56 - 8 * I));
  return Nonce;
}

// TLS 1.3 records keep the TLS 1.2 code on the wire; the handshake settles the real version.
uint16_t TKinletTlsRecordProtection::RecordVersionCode() const {
  return FVersion == TKinletTlsVersion::tvTls13 ? 0x0303 : VersionCode(FVersion);
}

// Puts the five-byte header before up to three parts; unused parts are passed empty. The length
// field has two bytes, so 300 is written as 1, 44, and anything above 65535 would be cut off
// without the check.
TBytes TKinletTlsRecordProtection::AssembleRecord(uint8_t ContentType, const TBytes& A, const TBytes& B,
                                                  const TBytes& C) const {
  const size_t Length = A.size() + B.size() + C.size();
  if (Length > 65535) Fail("TLS record fragment is too large", TlsAlert::RecordOverflow);
  TBytes Record(5 + Length);
  Record[0] = ContentType;
  const uint16_t Version = RecordVersionCode();
  Record[1] = static_cast<uint8_t>(Version >> 8);
  Record[2] = static_cast<uint8_t>(Version);
  Record[3] = static_cast<uint8_t>(Length >> 8);
  Record[4] = static_cast<uint8_t>(Length);
  size_t At = 5;
  for (const TBytes* Part : {&A, &B, &C}) {
    // An empty array's data() may be null, which memcpy does not allow even for zero bytes.
    if (!Part->empty()) std::memcpy(Record.data() + At, Part->data(), Part->size());
    At += Part->size();
  }
  return Record;
}

// The MAC covers 13 bytes before the content: sequence in 0 to 7, type in 8, version in 9 and 10,
// length in 11 and 12. The length is that of the plaintext alone, without MAC or padding.
TBytes TKinletTlsRecordProtection::MacInput(uint8_t ContentType, uint16_t Version, const TBytes& Content) const {
  if (Content.size() > 65535) Fail("TLS MAC input is too large", TlsAlert::RecordOverflow);
  TBytes Input(13 + Content.size());
  Crypto::PutUInt64BE(FSequence, Input.data(), 0);
  Input[8] = ContentType;
  Input[9] = static_cast<uint8_t>(Version >> 8);
  Input[10] = static_cast<uint8_t>(Version);
  Input[11] = static_cast<uint8_t>(Content.size() >> 8);
  Input[12] = static_cast<uint8_t>(Content.size());
  if (!Content.empty()) std::memcpy(Input.data() + 13, Content.data(), Content.size());
  return Input;
}

TBytes TKinletTlsRecordProtection::Protect(uint8_t ContentType, const TBytes& Plaintext) {
  SequenceGuard();
  if (!IsProtectableType(ContentType)) Fail("Invalid protected TLS content type", TlsAlert::InternalError);
  if (Plaintext.size() > static_cast<size_t>(TlsMaxPlaintext))
    Fail("TLS plaintext record is too large", TlsAlert::RecordOverflow);
  TBytes Record;
  if (FInfo.IsCbc)
    Record = ProtectCbc(ContentType, Plaintext);
  else if (FVersion == TKinletTlsVersion::tvTls13)
    Record = ProtectAead13(ContentType, Plaintext);
  else if (IsLegacyTlsVersion(FVersion))
    Record = ProtectAead12(ContentType, Plaintext);
  else
    Fail("TLS record protection has no version", TlsAlert::InternalError);
  // The three forms read FSequence while building the record, so it moves only once the record is
  // complete.
  Advance();
  return Record;
}

TBytes TKinletTlsRecordProtection::ProtectCbc(uint8_t ContentType, const TBytes& Plaintext) {
  if (!IsLegacyTlsVersion(FVersion)) Fail("TLS CBC has an invalid version", TlsAlert::InternalError);
  TBytes Input = MacInput(ContentType, VersionCode(FVersion), Plaintext);
  TBytes Mac, Data, Cipher, ExplicitIv;
  Crypto::TWipeGuard Wipe(Input, Mac, Data, ExplicitIv);
  FMac->Update(Input);
  Mac = FMac->Finish();
  if (static_cast<int32_t>(Mac.size()) != FInfo.MacLength)
    Fail("TLS HMAC returned an invalid size", TlsAlert::InternalError);
  const size_t B = static_cast<size_t>(FInfo.BlockSize);
  // The padding length byte is always present, so it is subtracted too. With 16-byte blocks, 5
  // plaintext bytes and a 20-byte MAC make 25, so Padding is 16 - 9 - 1 = 6 and Data is 32 bytes.
  // A sum that already fills its blocks gets 15, one whole extra block.
  const size_t Padding = B - ((Plaintext.size() + Mac.size()) % B) - 1;
  // Filling the array with the padding value writes the padding and its length byte together;
  // plaintext and MAC then overwrite the front.
  Data = TBytes(Plaintext.size() + Mac.size() + Padding + 1, static_cast<uint8_t>(Padding));
  if (!Plaintext.empty()) std::memcpy(Data.data(), Plaintext.data(), Plaintext.size());
  std::memcpy(Data.data() + Plaintext.size(), Mac.data(), Mac.size());
  // TLS 1.0 sends no IV: the last ciphertext block becomes the IV of the next record. The old IV
  // is wiped before the swap, so Next does not release it readable.
  if (FVersion == TKinletTlsVersion::tvTls10) {
    Cipher = FCipher->Encrypt(Data, FIV);
    TBytes Next(Cipher.end() - static_cast<std::ptrdiff_t>(B), Cipher.end());
    WipeTlsBytes(FIV);
    FIV.swap(Next);
    return AssembleRecord(ContentType, Cipher, TBytes(), TBytes());
  }
  // From TLS 1.1 on, each record has a fresh IV sent in front of the ciphertext, and FIV plays no
  // part.
  ExplicitIv = TlsRandomBytes(static_cast<int32_t>(B));
  Cipher = FCipher->Encrypt(Data, ExplicitIv);
  return AssembleRecord(ContentType, ExplicitIv, Cipher, TBytes());
}

// The real content type becomes the last encrypted byte, and the outer type is 23 for every
// record.
TBytes TKinletTlsRecordProtection::ProtectAead13(uint8_t ContentType, const TBytes& Plaintext) {
  TBytes Inner(Plaintext.size() + 1);
  TBytes Nonce = RecordNonce();
  TBytes Ciphertext, Tag;
  Crypto::TWipeGuard Wipe(Inner, Nonce);
  if (!Plaintext.empty()) std::memcpy(Inner.data(), Plaintext.data(), Plaintext.size());
  Inner.back() = ContentType;
  // The additional data is the record header, so the final length, tag included, must be known
  // before sealing. Five plaintext bytes give 6 inner bytes and a length of 22. AssembleRecord
  // must write the same length or the peer's tag check fails, which is why both output sizes are
  // checked.
  const size_t Length = Inner.size() + TagSize;
  const TBytes Additional = {23, 0x03, 0x03, static_cast<uint8_t>(Length >> 8), static_cast<uint8_t>(Length)};
  FCipher->Seal(Inner, Nonce, Additional, Ciphertext, Tag);
  if (Tag.size() != TagSize) Fail("TLS AEAD returned an invalid tag size", TlsAlert::InternalError);
  if (Ciphertext.size() != Inner.size()) Fail("TLS AEAD returned an invalid ciphertext size", TlsAlert::InternalError);
  return AssembleRecord(23, Ciphertext, Tag, TBytes());
}

TBytes TKinletTlsRecordProtection::ProtectAead12(uint8_t ContentType, const TBytes& Plaintext) {
  const bool Gcm = FInfo.Cipher != TKinletCryptoCipherAlgorithm::caChaCha20Poly1305;
  TBytes Seq = SequenceBytes();
  // GCM joins the fixed IV and the sequence and sends those eight sequence bytes in the record;
  // ChaCha20-Poly1305 sends nothing and derives its nonce by XOR.
  TBytes Nonce = Gcm ? ConcatTlsBytes(FIV, Seq) : RecordNonce();
  TBytes Ciphertext, Tag;
  Crypto::TWipeGuard Wipe(Nonce);
  TBytes Additional = Seq;
  Additional.reserve(13);
  // The length here is that of the plaintext, not of the fragment, which also counts the tag and,
  // for GCM, the explicit nonce.
  Additional.insert(Additional.end(), {ContentType, 0x03, 0x03, static_cast<uint8_t>(Plaintext.size() >> 8),
                                       static_cast<uint8_t>(Plaintext.size())});
  FCipher->Seal(Plaintext, Nonce, Additional, Ciphertext, Tag);
  if (Tag.size() != TagSize) Fail("TLS AEAD returned an invalid tag size", TlsAlert::InternalError);
  if (Ciphertext.size() != Plaintext.size())
    Fail("TLS AEAD returned an invalid ciphertext size", TlsAlert::InternalError);
  return Gcm ? AssembleRecord(ContentType, Seq, Ciphertext, Tag) : AssembleRecord(ContentType, Ciphertext, Tag, TBytes());
}

// Bytes that fail authentication must not reach the caller, so whatever Open left in Plaintext is
// wiped before the throw. Other exceptions pass through unchanged.
void TKinletTlsRecordProtection::OpenOrFail(const TBytes& Ciphertext, const TBytes& Nonce,
                                            const TBytes& AdditionalData, const TBytes& Tag, TBytes& Plaintext) {
  bool Opened = false;
  try {
    Opened = FCipher->Open(Ciphertext, Nonce, AdditionalData, Tag, Plaintext);
  } catch (const Crypto::EKinletCryptoAuthenticationError&) {
    Opened = false;
  }
  if (!Opened) {
    WipeTlsBytes(Plaintext);
    Fail("TLS record authentication failed", TlsAlert::BadRecordMac);
  }
}

void TKinletTlsRecordProtection::Unprotect(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment,
                                           uint8_t& InnerType, TBytes& Plaintext) {
  // Clearing the outputs first means a refused record leaves nothing from the previous one.
  // Plaintext is wiped before Fragment is read, so the two must be different arrays.
  InnerType = 0;
  WipeTlsBytes(Plaintext);
  SequenceGuard();
  if (RecordVersion != RecordVersionCode())
    Fail("Invalid protected TLS record version", TlsAlert::ProtocolVersion);
  if (FInfo.IsCbc)
    UnprotectCbc(ContentType, RecordVersion, Fragment, InnerType, Plaintext);
  else if (FVersion == TKinletTlsVersion::tvTls13)
    UnprotectAead13(ContentType, RecordVersion, Fragment, InnerType, Plaintext);
  else if (IsLegacyTlsVersion(FVersion))
    UnprotectAead12(ContentType, RecordVersion, Fragment, InnerType, Plaintext);
  else
    Fail("TLS record protection has no version", TlsAlert::InternalError);
  Advance();
}

void TKinletTlsRecordProtection::UnprotectCbc(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment,
                                              uint8_t& InnerType, TBytes& Plaintext) {
  if (!IsProtectableType(ContentType)) Fail("Invalid protected TLS content type", TlsAlert::UnexpectedMessage);
  if (Fragment.size() > MaxLegacyFragment) Fail("TLS CBC record overflow", TlsAlert::RecordOverflow);
  const size_t B = static_cast<size_t>(FInfo.BlockSize);
  TBytes Decrypted, Iv, Body;
  Crypto::TWipeGuard Wipe(Decrypted, Body);
  if (FVersion == TKinletTlsVersion::tvTls10) {
    if (Fragment.size() < B || Fragment.size() % B != 0) Fail("Malformed TLS CBC record", TlsAlert::BadRecordMac);
    Decrypted = FCipher->Decrypt(Fragment, FIV);
    // The next IV is the last block as received, not as decrypted. It moves on before the MAC
    // check, so a record refused later leaves FIV advanced but FSequence not, and the object
    // cannot retry it.
    TBytes Next(Fragment.end() - static_cast<std::ptrdiff_t>(B), Fragment.end());
    WipeTlsBytes(FIV);
    FIV.swap(Next);
  } else {
    // The explicit IV takes the first block, and at least one block of ciphertext must follow.
    if (Fragment.size() < 2 * B || Fragment.size() % B != 0)
      Fail("Malformed TLS CBC record", TlsAlert::BadRecordMac);
    Iv.assign(Fragment.begin(), Fragment.begin() + static_cast<std::ptrdiff_t>(B));
    Body.assign(Fragment.begin() + static_cast<std::ptrdiff_t>(B), Fragment.end());
    Decrypted = FCipher->Decrypt(Body, Iv);
  }
  size_t ContentLength = 0;
  // The check recomputes with the current FSequence, so it must come before Advance. A false
  // result gives one error that does not say which part failed.
  if (!CheckCbcRecordConstantTime(FInfo.MacHash, FInfo.MacLength, FMacKey, FSequence, ContentType, RecordVersion,
                                  Decrypted, ContentLength))
    Fail("TLS record authentication failed", TlsAlert::BadRecordMac);
  if (ContentLength > static_cast<size_t>(TlsMaxPlaintext))
    Fail("TLS CBC plaintext overflow", TlsAlert::RecordOverflow);
  Plaintext.assign(Decrypted.begin(), Decrypted.begin() + static_cast<std::ptrdiff_t>(ContentLength));
  InnerType = ContentType;
}

void TKinletTlsRecordProtection::UnprotectAead13(uint8_t ContentType, uint16_t RecordVersion,
                                                 const TBytes& Fragment, uint8_t& InnerType, TBytes& Plaintext) {
  // Must come before Split, which steps back 16 bytes from the end and would pass the start of a
  // shorter fragment.
  if (Fragment.size() < TagSize) Fail("Truncated protected TLS record", TlsAlert::BadRecordMac);
  if (ContentType != 23) Fail("Invalid TLS 1.3 outer content type", TlsAlert::UnexpectedMessage);
  if (Fragment.size() > MaxTls13Fragment) Fail("TLS 1.3 record overflow", TlsAlert::RecordOverflow);
  const auto Split = Fragment.end() - static_cast<std::ptrdiff_t>(TagSize);
  const TBytes Ciphertext(Fragment.begin(), Split);
  const TBytes Tag(Split, Fragment.end());
  const TBytes Additional = {ContentType, static_cast<uint8_t>(RecordVersion >> 8),
                             static_cast<uint8_t>(RecordVersion), static_cast<uint8_t>(Fragment.size() >> 8),
                             static_cast<uint8_t>(Fragment.size())};
  TBytes Nonce = RecordNonce();
  Crypto::TWipeGuard Wipe(Nonce);
  OpenOrFail(Ciphertext, Nonce, Additional, Tag, Plaintext);
  // Skips the zero padding from the end; the first nonzero byte found is the type. For 104, 105,
  // 23, 0, 0, End drops from 5 to 3, the type is 23 and the content is the first 2 bytes. Zeros
  // inside the content survive because the type byte stops the scan.
  size_t End = Plaintext.size();
  while (End > 0 && Plaintext[End - 1] == 0) --End;
  if (End == 0) {
    WipeTlsBytes(Plaintext);
    Fail("TLS 1.3 inner plaintext has no content type", TlsAlert::UnexpectedMessage);
  }
  const uint8_t Type = Plaintext[End - 1];
  if (!IsProtectableType(Type)) {
    WipeTlsBytes(Plaintext);
    Fail("Invalid TLS 1.3 inner content type", TlsAlert::UnexpectedMessage);
  }
  if (End - 1 > static_cast<size_t>(TlsMaxPlaintext)) {
    WipeTlsBytes(Plaintext);
    Fail("TLS 1.3 plaintext overflow", TlsAlert::RecordOverflow);
  }
  // Shrinking keeps the block; the type byte and padding are wiped first.
  Crypto::SecureWipe(Plaintext.data() + End - 1, Plaintext.size() - (End - 1));
  Plaintext.resize(End - 1);
  InnerType = Type;
}

void TKinletTlsRecordProtection::UnprotectAead12(uint8_t ContentType, uint16_t RecordVersion,
                                                 const TBytes& Fragment, uint8_t& InnerType, TBytes& Plaintext) {
  if (Fragment.size() < TagSize) Fail("Truncated protected TLS record", TlsAlert::BadRecordMac);
  if (!IsProtectableType(ContentType)) Fail("Invalid protected TLS content type", TlsAlert::UnexpectedMessage);
  if (Fragment.size() > MaxLegacyFragment) Fail("TLS 1.2 record overflow", TlsAlert::RecordOverflow);
  const bool Gcm = FInfo.Cipher != TKinletCryptoCipherAlgorithm::caChaCha20Poly1305;
  size_t Start = 0;
  TBytes Nonce;
  Crypto::TWipeGuard Wipe(Nonce);
  // The peer's eight explicit bytes complete the GCM nonce and need not equal the sequence number,
  // which still counts through the additional data. The minimum of 24 is those eight bytes plus
  // the tag, so an empty ciphertext is accepted.
  if (Gcm) {
    if (Fragment.size() < 24) Fail("Truncated TLS 1.2 GCM record", TlsAlert::BadRecordMac);
    const TBytes Explicit(Fragment.begin(), Fragment.begin() + 8);
    Nonce = ConcatTlsBytes(FIV, Explicit);
    Start = 8;
  } else {
    Nonce = RecordNonce();
  }
  const auto Split = Fragment.end() - static_cast<std::ptrdiff_t>(TagSize);
  const TBytes Ciphertext(Fragment.begin() + static_cast<std::ptrdiff_t>(Start), Split);
  const TBytes Tag(Split, Fragment.end());
  // The length leaves out explicit nonce and tag, so it equals the plaintext length the sender
  // authenticated.
  TBytes Additional = SequenceBytes();
  Additional.reserve(13);
  Additional.insert(Additional.end(),
                    {ContentType, static_cast<uint8_t>(RecordVersion >> 8), static_cast<uint8_t>(RecordVersion),
                     static_cast<uint8_t>(Ciphertext.size() >> 8), static_cast<uint8_t>(Ciphertext.size())});
  OpenOrFail(Ciphertext, Nonce, Additional, Tag, Plaintext);
  if (Plaintext.size() > static_cast<size_t>(TlsMaxPlaintext)) {
    WipeTlsBytes(Plaintext);
    Fail("TLS 1.2 plaintext overflow", TlsAlert::RecordOverflow);
  }
  InnerType = ContentType;
}

}  // namespace Kinlet
