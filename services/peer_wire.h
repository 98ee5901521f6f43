// What peers on the LAN say to each other about their hourly usage: the
// announcement datagram, the TCP request and the answer, each in a bare form
// (what every peer speaks) and a keyed form (a shared key authenticates
// every message, so strangers on the same network can neither read the
// usage nor announce under a made-up name; a keyed announcement also
// carries the time it was sent, so a recorded one sent again can be told
// from a fresh one).  The bare form is the one every peer speaks, byte for
// byte.
//
// The decoders take bytes from anyone on the network.  Every double they
// hand on is finite, whole where a day is meant, and within the day range
// the caller gives, because these values are bound as dates and a NaN or
// 1e300 there reaches an undefined float-to-integer cast.  An answer is
// taken whole or not at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/peer_store.h"

namespace Meterix {

using TPeerBytes = std::vector<uint8_t>;
using TPeerNonce = std::array<uint8_t, 16>;

constexpr uint16_t PeerSyncPort = 8703;
constexpr size_t PeerAnnouncementSize = 280;
constexpr size_t PeerTagSize = 32;
constexpr size_t PeerSentSize = 8;
constexpr size_t PeerKeyedAnnouncementSize = PeerAnnouncementSize + PeerSentSize + PeerTagSize;
constexpr size_t PeerNonceSize = 16;
constexpr size_t PeerRequestSize = 8;
constexpr size_t PeerKeyedRequestSize = PeerRequestSize + PeerNonceSize + PeerTagSize;
constexpr size_t PeerRecordSize = 28;
constexpr size_t PeerNameMax = 255;
// Ten years of hours at 366 days a year.
constexpr uint32_t PeerMaxRecords = 87840;
// Ten years of hours of this many bytes still sum below 2^63, so a report's
// SUM over the stored copies cannot overflow.
constexpr int64_t PeerMaxHourBytes = int64_t(1) << 46;
// A shared key shorter than this is refused when it is set.
constexpr size_t PeerMinKeyLength = 12;

// Why something a peer sent was not used.  The engine counts these.
enum class TPeerRefusal {
  prNone,
  prOwn,             // this instance's own broadcast coming back
  prOutsideSubnets,  // sender not inside a subnet of this computer's adapters
  prSourcePort,      // datagram not from the peer port
  prLength,          // wrong size for the form spoken here
  prTag,             // keyed form with a tag that does not verify
  prMaxDay,
  prName,
  prOwnName,  // another computer announcing under this computer's name
  prFromDay,
  prRecordCount,  // more records than one answer may hold
  prRecord,       // a record out of range, or one hour twice
  prStale,        // a keyed announcement heard before, or older than one heard
  prCount_
};
// The reason as a phrase for the once-a-minute diagnostic ("datagrams from
// outside the local subnets").
const char* PeerRefusalText(TPeerRefusal Reason);
// The reason as one word, for machine-read output ("outside_subnets").
const char* PeerRefusalName(TPeerRefusal Reason);

// The key both sides derive from the shared secret; empty means the bare
// form.
class TPeerKey {
 public:
  TPeerKey() = default;
  // PBKDF2-HMAC-SHA256 of the secret; slow on purpose, so derived once per
  // switch-on.  An empty secret gives the empty (bare) key.
  static TPeerKey Derive(const std::string& Secret);
  bool Keyed() const { return !FKey.empty(); }
  // HMAC-SHA256 under this key of the concatenated parts.
  TPeerBytes Tag(std::initializer_list<std::pair<const uint8_t*, size_t>> Parts) const;
  ~TPeerKey();
  TPeerKey(const TPeerKey&) = default;
  TPeerKey& operator=(const TPeerKey&) = default;

 private:
  TPeerBytes FKey;
};

struct TPeerAnnouncement {
  TPeerNonce InstanceId{};
  double MaxDay = 0;
  std::string Name;
  // The keyed form only: when it was sent, in milliseconds since 1970 by
  // the sender's clock, each later than the one before.
  uint64_t Sent = 0;
};

// What the receiving side checks announcements and requests against.
struct TPeerLimits {
  double Today = 0;  // a whole day serial
  std::string OwnName;
  TPeerNonce OwnInstance{};
};

// 280 bytes; keyed, 320: the 280, the time it was sent, and the key's tag
// over both.  A name longer than 255 bytes is cut at a character boundary,
// so the announcement stays valid UTF-8.
TPeerBytes EncodePeerAnnouncement(const TPeerAnnouncement& A, const TPeerKey& Key);
TPeerRefusal DecodePeerAnnouncement(const uint8_t* Data, size_t Size, const TPeerKey& Key, const TPeerLimits& Limits,
                                    TPeerAnnouncement& Out);

// The client's request: FromDay, and in the keyed form the client's nonce
// and a tag over the server's challenge, the nonce and FromDay.
TPeerBytes EncodePeerRequest(double FromDay, const TPeerKey& Key, const TPeerNonce& ServerNonce,
                             const TPeerNonce& ClientNonce);
// The request's size in the form spoken here.
inline size_t PeerRequestSizeFor(const TPeerKey& Key) {
  return Key.Keyed() ? PeerKeyedRequestSize : PeerRequestSize;
}
TPeerRefusal DecodePeerRequest(const uint8_t* Data, size_t Size, const TPeerKey& Key, const TPeerNonce& ServerNonce,
                               double Today, double& FromDay, TPeerNonce& ClientNonce);


// Count, records and, keyed, the tag over both nonces, count and records.
// Raises std::length_error past PeerMaxRecords.
TPeerBytes EncodePeerAnswer(const std::vector<TPeerUsageRecord>& Records, const TPeerKey& Key,
                            const TPeerNonce& ServerNonce, const TPeerNonce& ClientNonce);
// The record count an answer's first four bytes announce.
uint32_t PeerAnswerCount(const uint8_t* Head);
// The whole answer's size for Count records in the form spoken here.
size_t PeerAnswerSize(uint32_t Count, const TPeerKey& Key);
// Data is the whole answer.  Checks the tag first, then every record:
// whole DAY with FromDay <= DAY <= Today + 2 and not before
// PeerFirstUsageDay, HOUR 0-23, counts 0 to 2^46,
// no (DAY, HOUR) twice.  Takes a quarter of the answer's size beside it,
// so an answer can be checked and then stored straight from the bytes
// received (PeerAnswerRecord).
TPeerRefusal CheckPeerAnswer(const uint8_t* Data, size_t Size, const TPeerKey& Key, const TPeerNonce& ServerNonce,
                             const TPeerNonce& ClientNonce, double FromDay, double Today);
// Record Index of an answer CheckPeerAnswer passed.
TPeerUsageRecord PeerAnswerRecord(const uint8_t* Data, uint32_t Index);
// CheckPeerAnswer, then the records into Out, which is filled only when
// everything passed.
TPeerRefusal DecodePeerAnswer(const uint8_t* Data, size_t Size, const TPeerKey& Key, const TPeerNonce& ServerNonce,
                              const TPeerNonce& ClientNonce, double FromDay, double Today,
                              std::vector<TPeerUsageRecord>& Out);

// 1-255 bytes of valid UTF-8 without control characters.
bool ValidPeerName(const uint8_t* Data, size_t Size);
// A day a peer may name: finite and 0 <= Day <= Today + 2.
bool ValidPeerDay(double Day, double Today);
// The first day usage can have been counted on: 1 January 2000 as a day
// serial.  An hour before it, or a latest day before it other than 0 (no
// usage), is as absurd as one far in the future.
constexpr double PeerFirstUsageDay = 36526;
// A day an hour or a latest day may lie on: ValidPeerDay and not before
// PeerFirstUsageDay.
bool ValidPeerUsageDay(double Day, double Today);

}  // namespace Meterix
