/*
 * Turns peer announcements, requests and answers into bytes and back, at fixed offsets with the
 * low byte first. With a key, each encoder ends its message in an HMAC tag over a label and the
 * fields, and for requests and answers over both sides' nonces as well. The decoders go in a set
 * order: size first, so that the fixed offsets lie inside the data, then the tag, then the values.
 * The first check that fails is returned as the refusal, and decoded values are handed over only
 * when everything passed.
 */
#include "services/peer_wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "kinlet/crypto/kinlet_crypto_hmac.h"
#include "kinlet/crypto/pbkdf2.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Meterix {

namespace {

namespace KC = Kinlet::Crypto;

// The salt and the iteration count enter the derived key, so peers sharing a secret but differing
// in either would refuse each other's tags.
constexpr char KeySalt[] = "Meterix peer sync 1";
constexpr uint32_t KeyIterations = 100000;
// Each kind of message starts its tag input with its own label, so a tag made for one kind does
// not verify as another.
constexpr uint8_t AnnounceLabel[] = {'M', 'X', 'P', '2', 'A'};
constexpr uint8_t RequestLabel[] = {'M', 'X', 'P', '1', 'Q'};
constexpr uint8_t AnswerLabel[] = {'M', 'X', 'P', '1', 'R'};
// 16 bytes of instance id, 8 of latest day and 1 of name length come first; 25 + 255 name bytes
// fill the 280 exactly.
constexpr size_t NameOffset = 25;

// Shifting gives the same bytes whatever the host's byte order: 258 becomes 02 01 00 00.
void PutU32(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}
void PutU64(uint8_t* P, uint64_t V) {
  for (int I = 0; I < 8; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}
uint32_t GetU32(const uint8_t* P) {
  uint32_t V = 0;
  for (int I = 3; I >= 0; --I) V = (V << 8) | P[I];
  return V;
}
uint64_t GetU64(const uint8_t* P) {
  uint64_t V = 0;
  for (int I = 7; I >= 0; --I) V = (V << 8) | P[I];
  return V;
}
// The double travels as its bit pattern; memcpy takes the bits without breaking the aliasing
// rules.
void PutDouble(uint8_t* P, double D) {
  uint64_t V;
  std::memcpy(&V, &D, 8);
  PutU64(P, V);
}
double GetDouble(const uint8_t* P) {
  const uint64_t V = GetU64(P);
  double D;
  std::memcpy(&D, &V, 8);
  return D;
}

// Reads PeerTagSize bytes at Got, so the caller must have checked the length first. The
// constant-time comparison keeps the time taken from telling how much of a wrong tag was right.
bool TagMatches(const TPeerBytes& Expected, const uint8_t* Got) {
  return KC::ConstantTimeEquals(Expected, TPeerBytes(Got, Got + PeerTagSize));
}

// The length of the longest prefix of S within Max bytes that does not end
// inside a UTF-8 sequence.
size_t CutAtCharacter(const std::string& S, size_t Max) {
  if (S.size() <= Max) return S.size();
  // S[N] is the first byte left out. If it continues a character, the cut moves back to that
  // character's lead byte: with Max 255 and a two-byte character at 254 and 255, N becomes 254 and
  // the whole character goes.
  size_t N = Max;
  while (N > 0 && (static_cast<uint8_t>(S[N]) & 0xC0) == 0x80) --N;
  return N;
}

}  // namespace

const char* PeerRefusalText(TPeerRefusal Reason) {
  switch (Reason) {
    case TPeerRefusal::prNone: return "accepted messages";
    case TPeerRefusal::prOwn: return "own announcements";
    case TPeerRefusal::prOutsideSubnets: return "messages from outside the local subnets";
    case TPeerRefusal::prSourcePort: return "datagrams from another port than the peer port";
    case TPeerRefusal::prLength: return "messages of a wrong length";
    case TPeerRefusal::prTag: return "messages with a tag that does not verify";
    case TPeerRefusal::prMaxDay: return "announcements with an impossible latest day";
    case TPeerRefusal::prName: return "announcements with an unusable computer name";
    case TPeerRefusal::prOwnName: return "announcements under this computer's own name";
    case TPeerRefusal::prFromDay: return "requests with an impossible first day";
    case TPeerRefusal::prRecordCount: return "answers with too many records";
    case TPeerRefusal::prRecord: return "answers with a record out of range";
    case TPeerRefusal::prStale: return "announcements sent again or older than one already heard";
    // Listed without a default label, so a compiler can warn when a new reason has no phrase.
    case TPeerRefusal::prCount_: break;
  }
  return "messages";
}

const char* PeerRefusalName(TPeerRefusal Reason) {
  static constexpr const char* Names[] = {"none",     "own",      "outside_subnets", "source_port",
                                          "length",   "tag",      "max_day",         "name",
                                          "own_name", "from_day", "record_count",    "record",
                                          "stale"};
  // Stops the build when a reason is added without a word. It compares only the number, so the
  // words must be kept in the enum's order by hand.
  static_assert(sizeof Names / sizeof *Names == size_t(TPeerRefusal::prCount_));
  return Names[size_t(Reason)];
}

TPeerKey TPeerKey::Derive(const std::string& Secret) {
  TPeerKey K;
  // FKey stays empty here, which is what Keyed() reads as the bare form.
  if (Secret.empty()) return K;
  TPeerBytes Password(Secret.begin(), Secret.end());
  // The - 1 leaves the literal's closing zero byte out of the salt.
  K.FKey = KC::Pbkdf2HmacSha256(Password, TPeerBytes(KeySalt, KeySalt + sizeof KeySalt - 1), KeyIterations, 32);
  // Wipes only the working copy; Secret itself remains the caller's to clear.
  KC::SecureWipe(Password);
  return K;
}

TPeerKey::~TPeerKey() { KC::SecureWipe(FKey); }

// The parts run together without separators or lengths. That stays unambiguous because the callers
// put only fixed-size parts, the label and the nonces, before the last one.
TPeerBytes TPeerKey::Tag(std::initializer_list<std::pair<const uint8_t*, size_t>> Parts) const {
  KC::TKinletCryptoHmac Mac(KC::TKinletCryptoHashAlgorithm::haSHA256, FKey);
  for (const auto& [Data, Size] : Parts) Mac.Update(Data, static_cast<int64_t>(Size));
  return Mac.Finish();
}

// With Today 45000 this admits 0 to 45002. The finite test keeps out NaN and the infinities.
bool ValidPeerDay(double Day, double Today) { return std::isfinite(Day) && Day >= 0 && Day <= Today + 2; }

bool ValidPeerUsageDay(double Day, double Today) { return ValidPeerDay(Day, Today) && Day >= PeerFirstUsageDay; }

bool ValidPeerName(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > PeerNameMax) return false;
  size_t I = 0;
  while (I < Size) {
    const uint8_t B = Data[I];
    uint32_t C;
    size_t Len;
    if (B < 0x80) {
      C = B, Len = 1;
    } else if ((B & 0xE0) == 0xC0) {
      C = B & 0x1F, Len = 2;
    } else if ((B & 0xF0) == 0xE0) {
      C = B & 0x0F, Len = 3;
    } else if ((B & 0xF8) == 0xF0) {
      C = B & 0x07, Len = 4;
    } else {
      // A continuation byte where a character should start ends here, as do 0xF8 and above.
      return false;
    }
    // Must come before the continuation bytes are read, or a name cut short would be read past its
    // end.
    if (I + Len > Size) return false;
    for (size_t J = 1; J < Len; ++J) {
      if ((Data[I + J] & 0xC0) != 0x80) return false;
      C = (C << 6) | (Data[I + J] & 0x3F);
    }
    // Indexed by Len: the smallest code point that needs that many bytes. C0 80 decodes to 0 with
    // Len 2, below 0x80, and is refused, so no character has a second spelling.
    static constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (C < Least[Len] || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return false;
    if (C < 0x20 || (C >= 0x7F && C <= 0x9F)) return false;
    I += Len;
  }
  return true;
}

TPeerBytes EncodePeerAnnouncement(const TPeerAnnouncement& A, const TPeerKey& Key) {
  // The zero fill matters: the decoder refuses an announcement with anything but zeros after the
  // name.
  TPeerBytes D(PeerAnnouncementSize, 0);
  std::memcpy(D.data(), A.InstanceId.data(), PeerNonceSize);
  PutDouble(D.data() + 16, A.MaxDay);
  const size_t N = CutAtCharacter(A.Name, PeerNameMax);
  D[24] = static_cast<uint8_t>(N);
  std::memcpy(D.data() + NameOffset, A.Name.data(), N);
  if (Key.Keyed()) {
    D.resize(PeerAnnouncementSize + PeerSentSize);
    PutU64(D.data() + PeerAnnouncementSize, A.Sent);
    // Taken over all 288 bytes before the tag is appended, which brings the message to 320.
    const TPeerBytes T = Key.Tag({{AnnounceLabel, sizeof AnnounceLabel}, {D.data(), D.size()}});
    D.insert(D.end(), T.begin(), T.end());
  }
  return D;
}

TPeerRefusal DecodePeerAnnouncement(const uint8_t* Data, size_t Size, const TPeerKey& Key, const TPeerLimits& Limits,
                                    TPeerAnnouncement& Out) {
  // A keyed peer refuses the bare 280 bytes and a bare peer the keyed 320, so the two forms never
  // mix.
  if (Size != (Key.Keyed() ? PeerKeyedAnnouncementSize : PeerAnnouncementSize)) return TPeerRefusal::prLength;
  if (Key.Keyed() &&
      !TagMatches(Key.Tag({{AnnounceLabel, sizeof AnnounceLabel}, {Data, PeerAnnouncementSize + PeerSentSize}}),
                  Data + PeerAnnouncementSize + PeerSentSize))
    return TPeerRefusal::prTag;
  TPeerAnnouncement A;
  if (Key.Keyed()) A.Sent = GetU64(Data + PeerAnnouncementSize);
  std::memcpy(A.InstanceId.data(), Data, PeerNonceSize);
  // Must precede the name check: this instance's own broadcast also carries OwnName and would
  // otherwise be reported as another computer using it.
  if (A.InstanceId == Limits.OwnInstance) return TPeerRefusal::prOwn;
  A.MaxDay = GetDouble(Data + 16);
  // 0: a computer without usage yet.
  if (A.MaxDay != 0 && !ValidPeerUsageDay(A.MaxDay, Limits.Today)) return TPeerRefusal::prMaxDay;
  // One byte holds at most 255, so the name cannot reach past byte 280. A length of 0 is refused
  // by ValidPeerName.
  const size_t N = Data[24];
  if (!ValidPeerName(Data + NameOffset, N)) return TPeerRefusal::prName;
  // With a 4-byte name, bytes 29 to 279 must be zero.
  for (size_t I = NameOffset + N; I < PeerAnnouncementSize; ++I)
    if (Data[I] != 0) return TPeerRefusal::prName;
  A.Name.assign(reinterpret_cast<const char*>(Data + NameOffset), N);
  if (A.Name == Limits.OwnName) return TPeerRefusal::prOwnName;
  // Out is untouched on every refusal. Sent is passed on without being judged; prStale is not
  // decided here.
  Out = std::move(A);
  return TPeerRefusal::prNone;
}

TPeerBytes EncodePeerRequest(double FromDay, const TPeerKey& Key, const TPeerNonce& ServerNonce,
                             const TPeerNonce& ClientNonce) {
  TPeerBytes D(PeerRequestSizeFor(Key));
  PutDouble(D.data(), FromDay);
  if (!Key.Keyed()) return D;
  std::memcpy(D.data() + PeerRequestSize, ClientNonce.data(), PeerNonceSize);
  // The server's nonce is tagged but not sent: the server puts in the one it issued, so a request
  // recorded under another nonce fails.
  const TPeerBytes T = Key.Tag({{RequestLabel, sizeof RequestLabel},
                                {ServerNonce.data(), PeerNonceSize},
                                {ClientNonce.data(), PeerNonceSize},
                                {D.data(), PeerRequestSize}});
  std::memcpy(D.data() + PeerRequestSize + PeerNonceSize, T.data(), PeerTagSize);
  return D;
}

TPeerRefusal DecodePeerRequest(const uint8_t* Data, size_t Size, const TPeerKey& Key, const TPeerNonce& ServerNonce,
                               double Today, double& FromDay, TPeerNonce& ClientNonce) {
  if (Size != PeerRequestSizeFor(Key)) return TPeerRefusal::prLength;
  if (Key.Keyed()) {
    // Written before the tag is checked, so ClientNonce counts only when prNone is returned. The
    // bare form leaves it alone.
    std::memcpy(ClientNonce.data(), Data + PeerRequestSize, PeerNonceSize);
    if (!TagMatches(Key.Tag({{RequestLabel, sizeof RequestLabel},
                             {ServerNonce.data(), PeerNonceSize},
                             {ClientNonce.data(), PeerNonceSize},
                             {Data, PeerRequestSize}}),
                    Data + PeerRequestSize + PeerNonceSize))
      return TPeerRefusal::prTag;
  }
  const double Day = GetDouble(Data);
  // The looser day check is meant here: a request may start at day 0, before any usage day.
  if (!ValidPeerDay(Day, Today)) return TPeerRefusal::prFromDay;
  FromDay = Day;
  return TPeerRefusal::prNone;
}

uint32_t PeerAnswerCount(const uint8_t* Head) { return GetU32(Head); }

size_t PeerAnswerSize(uint32_t Count, const TPeerKey& Key) {
  // Two keyed records take 4 + 56 + 32 = 92 bytes.
  return 4 + size_t(Count) * PeerRecordSize + (Key.Keyed() ? PeerTagSize : 0);
}

TPeerBytes EncodePeerAnswer(const std::vector<TPeerUsageRecord>& Records, const TPeerKey& Key,
                            const TPeerNonce& ServerNonce, const TPeerNonce& ClientNonce) {
  // Keeps the sender within what CheckPeerAnswer accepts, and the cast to 32 bits exact.
  if (Records.size() > PeerMaxRecords) throw std::length_error("too many usage records for one answer");
  const uint32_t Count = static_cast<uint32_t>(Records.size());
  TPeerBytes D(PeerAnswerSize(Count, Key));
  PutU32(D.data(), Count);
  uint8_t* P = D.data() + 4;
  for (const TPeerUsageRecord& R : Records) {
    PutDouble(P, R.Day);
    // Day at 0, hour at 8, bytes in at 12 and bytes out at 20 make the 28 bytes; PeerAnswerRecord
    // reads the same offsets.
    PutU32(P + 8, static_cast<uint32_t>(R.Hour));
    PutU64(P + 12, static_cast<uint64_t>(R.DataIn));
    PutU64(P + 20, static_cast<uint64_t>(R.DataOut));
    P += PeerRecordSize;
  }
  if (Key.Keyed()) {
    const size_t Body = D.size() - PeerTagSize;
    const TPeerBytes T = Key.Tag({{AnswerLabel, sizeof AnswerLabel},
                                  {ServerNonce.data(), PeerNonceSize},
                                  {ClientNonce.data(), PeerNonceSize},
                                  {D.data(), Body}});
    std::memcpy(D.data() + Body, T.data(), PeerTagSize);
  }
  return D;
}

// Does no bounds check: Index must be below the answer's count.
TPeerUsageRecord PeerAnswerRecord(const uint8_t* Data, uint32_t Index) {
  const uint8_t* P = Data + 4 + size_t(Index) * PeerRecordSize;
  TPeerUsageRecord R;
  R.Day = GetDouble(P);
  // The cast back to signed lets FFFFFFFF come out as -1, which the range check then refuses.
  R.Hour = static_cast<int32_t>(GetU32(P + 8));
  R.DataIn = static_cast<int64_t>(GetU64(P + 12));
  R.DataOut = static_cast<int64_t>(GetU64(P + 20));
  return R;
}

TPeerRefusal CheckPeerAnswer(const uint8_t* Data, size_t Size, const TPeerKey& Key, const TPeerNonce& ServerNonce,
                             const TPeerNonce& ClientNonce, double FromDay, double Today) {
  if (Size < 4) return TPeerRefusal::prLength;
  const uint32_t Count = GetU32(Data);
  // Bounds the count before it is used for the size and for the reservation below.
  if (Count > PeerMaxRecords) return TPeerRefusal::prRecordCount;
  if (Size != PeerAnswerSize(Count, Key)) return TPeerRefusal::prLength;
  const size_t Body = Size - (Key.Keyed() ? PeerTagSize : 0);
  if (Key.Keyed() && !TagMatches(Key.Tag({{AnswerLabel, sizeof AnswerLabel},
                                          {ServerNonce.data(), PeerNonceSize},
                                          {ClientNonce.data(), PeerNonceSize},
                                          {Data, Body}}),
                                 Data + Body))
    return TPeerRefusal::prTag;
  // Each hour as one number, sorted, so an hour given twice lies next to
  // itself: 8 bytes a record, where a tree of them took six times that.
  std::vector<uint64_t> Hours;
  Hours.reserve(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    const TPeerUsageRecord R = PeerAnswerRecord(Data, I);
    // Whole days are needed for the hour number below, where a fraction would be cut off by the
    // cast.
    if (!ValidPeerUsageDay(R.Day, Today) || R.Day != std::floor(R.Day) || R.Day < FromDay)
      return TPeerRefusal::prRecord;
    if (R.Hour < 0 || R.Hour > 23) return TPeerRefusal::prRecord;
    if (R.DataIn < 0 || R.DataIn > PeerMaxHourBytes || R.DataOut < 0 || R.DataOut > PeerMaxHourBytes)
      return TPeerRefusal::prRecord;
    // Day 45000, hour 5 gives 1080005. The number is unique only because hours were held to 0-23:
    // hour 24 would equal hour 0 of the next day.
    Hours.push_back(uint64_t(R.Day) * 24 + uint64_t(R.Hour));
  }
  std::sort(Hours.begin(), Hours.end());
  if (std::adjacent_find(Hours.begin(), Hours.end()) != Hours.end()) return TPeerRefusal::prRecord;
  return TPeerRefusal::prNone;
}

TPeerRefusal DecodePeerAnswer(const uint8_t* Data, size_t Size, const TPeerKey& Key, const TPeerNonce& ServerNonce,
                              const TPeerNonce& ClientNonce, double FromDay, double Today,
                              std::vector<TPeerUsageRecord>& Out) {
  const TPeerRefusal R = CheckPeerAnswer(Data, Size, Key, ServerNonce, ClientNonce, FromDay, Today);
  if (R != TPeerRefusal::prNone) return R;
  const uint32_t Count = GetU32(Data);
  // Filled aside and moved at the end, so Out keeps its old contents if an allocation throws.
  std::vector<TPeerUsageRecord> Records;
  Records.reserve(Count);
  for (uint32_t I = 0; I < Count; ++I) Records.push_back(PeerAnswerRecord(Data, I));
  Out = std::move(Records);
  return TPeerRefusal::prNone;
}

}  // namespace Meterix
