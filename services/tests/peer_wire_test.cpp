// The peer messages as they cross the network: every field a stranger can
// set is tried with the values that would do harm, in the bare and in the
// keyed form.
#include "services/peer_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace Meterix {
namespace {

// Days are counted from 30 December 1899 as day 0, which makes 46000 9 December 2025. It is well
// above the floor of 36526, 1 January 2000, so cases near today never touch that lower bound.
constexpr double Today = 46000;
// NaN compares false with every bound, so a range check that only looks for too small or too large
// would let it pass. That is why it is tried in each field that holds a day.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Derived once and kept for the whole run, because the derivation is slow by design. The reference
// stays valid, so the case tables may hold pointers to it.
const TPeerKey& SharedKey() {
  static const TPeerKey K = TPeerKey::Derive("a shared key of the office");
  return K;
}
// A second valid key, for messages whose tag is properly made but not with the key the receiver
// holds.
const TPeerKey& OtherKey() {
  static const TPeerKey K = TPeerKey::Derive("the neighbours' own key");
  return K;
}

// The receiver's side of the checks. The name "desk" and the id of 0xAA bytes are what the cases
// for this computer's own name and own broadcast send back to it.
TPeerLimits Limits() {
  TPeerLimits L;
  L.Today = Today;
  L.OwnName = "desk";
  L.OwnInstance.fill(0xAA);
  return L;
}

// A valid announcement whose name and id both differ from those in Limits(), so that a case is
// refused only for what it changes.
TPeerAnnouncement Laptop() {
  TPeerAnnouncement A;
  A.InstanceId.fill(0x11);
  A.MaxDay = Today;
  A.Name = "laptop";
  return A;
}

// Overwrites eight bytes in place, in the machine's own byte order. The buffer must already reach
// At + 8, as nothing is grown here.
void PutDouble(TPeerBytes& D, size_t At, double V) { std::memcpy(D.data() + At, &V, 8); }

// Change runs once the bytes have been encoded, so only what it does to the bytes reaches the
// decoder; a change to the announcement alone would not be sent.
struct TAnnouncementCase {
  const char* What;
  std::function<void(TPeerAnnouncement&, TPeerBytes&)> Change;  // before, after encoding
  TPeerRefusal Expected;
};

// Patches the encoded bytes rather than the struct, so values the encoder might not produce still
// reach the decoder. The offsets used: id at 0, MaxDay at 16, name length at 24, name from 25 up
// to the end at 280.
TEST(PeerSyncWire, AnnouncementsAreCheckedBeforeUse) {
  auto Raw = [](std::function<void(TPeerBytes&)> F) { return [F](TPeerAnnouncement&, TPeerBytes& D) { F(D); }; };
  auto Day = [](double V) { return [V](TPeerAnnouncement&, TPeerBytes& D) { PutDouble(D, 16, V); }; };
  // The whole name field is cleared first, since bytes left behind the new name are themselves a
  // reason to refuse: "desk" over "laptop" would leave "op". N may have at most 255 bytes, the
  // most that the length byte and the field hold.
  auto Name = [](std::string N) {
    return [N](TPeerAnnouncement&, TPeerBytes& D) {
      std::fill(D.begin() + 24, D.begin() + 280, 0);
      D[24] = static_cast<uint8_t>(N.size());
      std::memcpy(D.data() + 25, N.data(), N.size());
    };
  };
  // Limits are tried on both sides: 36525 is refused and 36526 taken, today + 2 is taken and today
  // + 3 refused. Day 0 is the one value below the floor that passes, as it stands for no usage.
  const std::vector<TAnnouncementCase> Cases = {
      {"as sent", [](TPeerAnnouncement&, TPeerBytes&) {}, TPeerRefusal::prNone},
      {"day 0: a peer without usage", Day(0), TPeerRefusal::prNone},
      {"today + 2", Day(Today + 2), TPeerRefusal::prNone},
      {"255-byte name", Name(std::string(255, 'n')), TPeerRefusal::prNone},
      {"name in UTF-8", Name("b\xC3\xBCro-\xE2\x82\xAC"), TPeerRefusal::prNone},
      {"279 bytes", Raw([](TPeerBytes& D) { D.pop_back(); }), TPeerRefusal::prLength},
      {"281 bytes", Raw([](TPeerBytes& D) { D.push_back(0); }), TPeerRefusal::prLength},
      {"own broadcast", [](TPeerAnnouncement&, TPeerBytes& D) { std::memset(D.data(), 0xAA, 16); },
       TPeerRefusal::prOwn},
      {"MaxDay NaN", Day(NaN), TPeerRefusal::prMaxDay},
      {"MaxDay +inf", Day(Inf), TPeerRefusal::prMaxDay},
      {"MaxDay -inf", Day(-Inf), TPeerRefusal::prMaxDay},
      {"MaxDay 1e300", Day(1e300), TPeerRefusal::prMaxDay},
      {"MaxDay -5", Day(-5), TPeerRefusal::prMaxDay},
      {"MaxDay today + 3", Day(Today + 3), TPeerRefusal::prMaxDay},
      {"MaxDay today + 400", Day(Today + 400), TPeerRefusal::prMaxDay},
      {"MaxDay 1: 31 December 1899", Day(1), TPeerRefusal::prMaxDay},
      {"MaxDay 31 December 1999", Day(36525), TPeerRefusal::prMaxDay},
      {"MaxDay 1 January 2000", Day(36526), TPeerRefusal::prNone},
      {"empty name", Name(""), TPeerRefusal::prName},
      {"control character", Name("lap\x01top"), TPeerRefusal::prName},
      {"line break", Name("lap\ntop"), TPeerRefusal::prName},
      {"DEL", Name("lap\x7Ftop"), TPeerRefusal::prName},
      {"C1 control", Name("lap\xC2\x85top"), TPeerRefusal::prName},
      {"not UTF-8", Name("lap\xFFtop"), TPeerRefusal::prName},
      {"overlong zero", Name("lap\xC0\x80top"), TPeerRefusal::prName},
      {"surrogate", Name("\xED\xA0\x80"), TPeerRefusal::prName},
      {"cut sequence", Name("lap\xE2\x82"), TPeerRefusal::prName},
      {"bytes after the name", Raw([](TPeerBytes& D) { D[279] = 'x'; }), TPeerRefusal::prName},
      {"this computer's name", Name("desk"), TPeerRefusal::prOwnName},
  };
  for (const bool Keyed : {false, true}) {
    // The two branches differ in value category, so the result is a temporary copy; binding it to
    // a const reference keeps it alive for the whole loop body.
    const TPeerKey& Key = Keyed ? SharedKey() : TPeerKey();
    for (const TAnnouncementCase& C : Cases) {
      TPeerAnnouncement A = Laptop();
      // Encoded bare even for the keyed round. The keyed form is put together by hand below, after
      // the change, because a tag made before it would fail and hide the check under test.
      TPeerBytes D = EncodePeerAnnouncement(A, TPeerKey());
      C.Change(A, D);
      // The keyed form tags what was changed and the time it was sent, so
      // each check stands behind a tag that verifies.
      if (Keyed && D.size() == PeerAnnouncementSize) {
        // Eight bytes of 0x07 stand for the time, which is why a keyed decode must give
        // 0x0707070707070707 further down.
        D.resize(PeerAnnouncementSize + PeerSentSize, 0x07);
        // The label goes in as five bytes, without its closing zero, followed by the 288 bytes so
        // far. The 32-byte tag then brings the message to 320.
        const TPeerBytes T = SharedKey().Tag({{reinterpret_cast<const uint8_t*>("MXP2A"), 5}, {D.data(), D.size()}});
        D.insert(D.end(), T.begin(), T.end());
      } else if (Keyed) {
        // The cases of 279 and 281 bytes grow by 40 to 319 and 321, still one off the keyed size.
        // The length decides, so the filler need not hold a real tag.
        D.resize(D.size() + PeerSentSize + PeerTagSize);
      }
      TPeerAnnouncement Out;
      EXPECT_EQ(DecodePeerAnnouncement(D.data(), D.size(), Key, Limits(), Out), C.Expected)
          << C.What << (Keyed ? " (keyed)" : " (bare)");
      // The length byte sits at offset 24 in both forms. The bare form has no time to read, so
      // Sent must come out as 0 there.
      if (C.Expected == TPeerRefusal::prNone) {
        EXPECT_EQ(Out.Name.size(), static_cast<size_t>(D[24])) << C.What;
        EXPECT_EQ(Out.InstanceId, A.InstanceId) << C.What;
        EXPECT_EQ(Out.Sent, Keyed ? 0x0707070707070707u : 0u) << C.What;
      }
    }
  }
}

TEST(PeerSyncWire, EachFormRefusesTheOther) {
  TPeerAnnouncement Sent = Laptop();
  // Eight different bytes, so that any mistake in their order shows.
  Sent.Sent = 0x0123456789ABCDEF;
  const TPeerBytes Bare = EncodePeerAnnouncement(Sent, TPeerKey());
  const TPeerBytes Keyed = EncodePeerAnnouncement(Sent, SharedKey());
  // These sizes are asserted, not just expected, since the comparisons and patches below index up
  // to byte 288 and would run past a shorter buffer.
  ASSERT_EQ(Bare.size(), 280u);
  ASSERT_EQ(Keyed.size(), 320u);
  EXPECT_EQ(Bare, EncodePeerAnnouncement(Laptop(), TPeerKey())) << "the bare form carries no time";
  EXPECT_TRUE(std::equal(Bare.begin(), Bare.end(), Keyed.begin())) << "the keyed form begins with the bare one";
  EXPECT_EQ(TPeerBytes(Keyed.begin() + 280, Keyed.begin() + 288),
            (TPeerBytes{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}))
      << "then the time it was sent, little-endian";
  struct TCase {
    const char* What;
    TPeerBytes Data;
    const TPeerKey* Key;
    TPeerRefusal Expected;
  };
  TPeerBytes Forged = Keyed;
  Forged.back() ^= 1;
  TPeerBytes Renamed = Keyed;
  // Byte 25 is the first letter of the name. "Laptop" is as valid a name as "laptop", so nothing
  // but the tag can refuse it.
  Renamed[25] = 'L';
  TPeerBytes Redated = Keyed;
  // Byte 280 is the lowest byte of the time; flipping its last bit turns 0xEF into 0xEE.
  Redated[280] ^= 1;
  const TPeerBytes Before(Keyed.begin(), Keyed.begin() + 280);
  // 280 bytes and a 32-byte tag correctly made with the shared key under the label MXP1A, 312 in
  // all. The length is judged before the tag, so the refusal is prLength.
  TPeerBytes Untimed = Before;
  const TPeerBytes OldTag = SharedKey().Tag({{reinterpret_cast<const uint8_t*>("MXP1A"), 5}, {Before.data(), 280}});
  Untimed.insert(Untimed.end(), OldTag.begin(), OldTag.end());
  TPeerBytes Short = Keyed, Long = Keyed;
  Short.pop_back();
  Long.push_back(0);
  // A default key means the bare form. It needs a name because the table stores its address.
  const TPeerKey None;
  const std::vector<TCase> Cases = {
      {"bare to a keyed peer", Bare, &SharedKey(), TPeerRefusal::prLength},
      {"keyed to a bare peer", Keyed, &None, TPeerRefusal::prLength},
      {"319 bytes", Short, &SharedKey(), TPeerRefusal::prLength},
      {"321 bytes", Long, &SharedKey(), TPeerRefusal::prLength},
      {"the keyed form without a time", Untimed, &SharedKey(), TPeerRefusal::prLength},
      {"made-up tag", Forged, &SharedKey(), TPeerRefusal::prTag},
      {"name changed under the tag", Renamed, &SharedKey(), TPeerRefusal::prTag},
      {"time changed under the tag", Redated, &SharedKey(), TPeerRefusal::prTag},
      {"another key", Keyed, &OtherKey(), TPeerRefusal::prTag},
      {"same key", Keyed, &SharedKey(), TPeerRefusal::prNone},
  };
  for (const TCase& C : Cases) {
    TPeerAnnouncement Out;
    EXPECT_EQ(DecodePeerAnnouncement(C.Data.data(), C.Data.size(), *C.Key, Limits(), Out), C.Expected) << C.What;
  }
  // The loop only looks at the verdicts, so the good message is decoded once more to see that the
  // time comes through unchanged.
  TPeerAnnouncement Out;
  ASSERT_EQ(DecodePeerAnnouncement(Keyed.data(), Keyed.size(), SharedKey(), Limits(), Out), TPeerRefusal::prNone);
  EXPECT_EQ(Out.Sent, Sent.Sent);
}

// The name field holds 255 bytes, an odd number, so a plain cut would split the 128th two-byte
// character and the receiver would refuse the name as broken UTF-8. The cut must fall at 254
// bytes, 127 whole characters.
TEST(PeerSyncWire, ALongNameIsCutWhereACharacterEnds) {
  TPeerAnnouncement A = Laptop();
  A.Name.clear();
  for (int I = 0; I < 150; ++I) A.Name += "\xC3\xA9";  // 300 bytes of two-byte characters
  const TPeerBytes D = EncodePeerAnnouncement(A, TPeerKey());
  TPeerAnnouncement Out;
  ASSERT_EQ(DecodePeerAnnouncement(D.data(), D.size(), TPeerKey(), Limits(), Out), TPeerRefusal::prNone);
  EXPECT_EQ(Out.Name, A.Name.substr(0, 254));
}

// Each request is encoded for the challenge in SignedFor but always decoded against Ns. A case
// naming OtherNs thus plays a request recorded in one exchange and sent in another, and must fail
// by its tag.
TEST(PeerSyncWire, RequestsCarryAPossibleDayAndAnswerTheChallenge) {
  TPeerNonce Ns, Nc, OtherNs;
  Ns.fill(1);
  Nc.fill(2);
  OtherNs.fill(3);
  struct TCase {
    const char* What;
    double FromDay;
    const TPeerKey* Key;
    const TPeerNonce* SignedFor;  // the challenge the client answered
    // Bytes taken off the end after encoding.
    size_t Cut;
    TPeerRefusal Expected;
  };
  const TPeerKey None;
  // Day 0 asks for everything. The keyed NaN carries a tag that verifies, so it shows that a peer
  // with the right key still has its day checked.
  const std::vector<TCase> Cases = {
      {"never fetched", 0, &None, &Ns, 0, TPeerRefusal::prNone},
      {"today + 2", Today + 2, &None, &Ns, 0, TPeerRefusal::prNone},
      {"NaN", NaN, &None, &Ns, 0, TPeerRefusal::prFromDay},
      {"inf", Inf, &None, &Ns, 0, TPeerRefusal::prFromDay},
      {"1e300", 1e300, &None, &Ns, 0, TPeerRefusal::prFromDay},
      {"-5", -5, &None, &Ns, 0, TPeerRefusal::prFromDay},
      {"today + 3", Today + 3, &None, &Ns, 0, TPeerRefusal::prFromDay},
      {"cut", 10, &None, &Ns, 1, TPeerRefusal::prLength},
      {"keyed", 45000, &SharedKey(), &Ns, 0, TPeerRefusal::prNone},
      {"keyed, NaN", NaN, &SharedKey(), &Ns, 0, TPeerRefusal::prFromDay},
      {"replayed to a new challenge", 45000, &SharedKey(), &OtherNs, 0, TPeerRefusal::prTag},
      {"keyed, cut", 45000, &SharedKey(), &Ns, 1, TPeerRefusal::prLength},
  };
  for (const TCase& C : Cases) {
    TPeerBytes D = EncodePeerRequest(C.FromDay, *C.Key, *C.SignedFor, Nc);
    D.resize(D.size() - C.Cut);
    // No case sends -1, so finding it afterwards proves that a refusal left the output alone.
    double FromDay = -1;
    TPeerNonce GotNc{};
    EXPECT_EQ(DecodePeerRequest(D.data(), D.size(), *C.Key, Ns, Today, FromDay, GotNc), C.Expected) << C.What;
    if (C.Expected == TPeerRefusal::prNone) {
      EXPECT_EQ(FromDay, C.FromDay) << C.What;
      if (C.Key->Keyed()) {
        EXPECT_EQ(GotNc, Nc) << C.What;
      }
    } else {
      EXPECT_EQ(FromDay, -1) << C.What << ": a refused request hands on no day";
    }
  }
  // Another key's request fails the tag.
  const TPeerBytes D = EncodePeerRequest(45000, OtherKey(), Ns, Nc);
  double FromDay;
  TPeerNonce GotNc;
  EXPECT_EQ(DecodePeerRequest(D.data(), D.size(), SharedKey(), Ns, Today, FromDay, GotNc), TPeerRefusal::prTag);
}

// The integer division gives 24 records to a day and no hour twice. With Count 30 the last one, I
// = 29, falls on FromDay + 1 at hour 5 with 29000 and 290 bytes.
std::vector<TPeerUsageRecord> Hours(double FromDay, uint32_t Count) {
  std::vector<TPeerUsageRecord> R;
  for (uint32_t I = 0; I < Count; ++I)
    R.push_back({FromDay + I / 24, static_cast<int32_t>(I % 24), int64_t(I) * 1000, int64_t(I) * 10});
  return R;
}

// The 30 hours fill day 45999 and hours 0 to 5 of day 46000. The encoder passes bad values on and
// tags them, so in the keyed round too the refusal comes from the record check and not from the
// tag.
TEST(PeerSyncWire, AnswersAreTakenWholeOrNotAtAll) {
  constexpr double FromDay = Today - 1;
  TPeerNonce Ns, Nc, OtherNc;
  Ns.fill(4);
  Nc.fill(5);
  OtherNc.fill(6);
  using TChange = std::function<void(std::vector<TPeerUsageRecord>&)>;
  struct TCase {
    const char* What;
    TChange Change;
    TPeerRefusal Expected;
  };
  // Spoils the last record only, so 29 good ones come before it. A decoder that handed on records
  // while still checking would be caught with some already in the output.
  auto Last = [](std::function<void(TPeerUsageRecord&)> F) {
    return [F](std::vector<TPeerUsageRecord>& R) { F(R.back()); };
  };
  // Each bad value breaks one rule alone: today + 0.5 lies within the allowed days but is not a
  // whole one. In the repeated hour both copies are valid and stand 29 records apart, so comparing
  // neighbours would not find it.
  const std::vector<TCase> Cases = {
      {"as sent", [](std::vector<TPeerUsageRecord>&) {}, TPeerRefusal::prNone},
      {"nothing", [](std::vector<TPeerUsageRecord>& R) { R.clear(); }, TPeerRefusal::prNone},
      {"largest hour", Last([](TPeerUsageRecord& R) { R.DataIn = R.DataOut = PeerMaxHourBytes; }),
       TPeerRefusal::prNone},
      {"today + 2", Last([](TPeerUsageRecord& R) { R.Day = Today + 2; }), TPeerRefusal::prNone},
      {"fractional day", Last([](TPeerUsageRecord& R) { R.Day = Today + 0.5; }), TPeerRefusal::prRecord},
      {"NaN day", Last([](TPeerUsageRecord& R) { R.Day = NaN; }), TPeerRefusal::prRecord},
      {"infinite day", Last([](TPeerUsageRecord& R) { R.Day = Inf; }), TPeerRefusal::prRecord},
      {"before FromDay", Last([](TPeerUsageRecord& R) { R.Day = FromDay - 1; }), TPeerRefusal::prRecord},
      {"after today + 2", Last([](TPeerUsageRecord& R) { R.Day = Today + 3; }), TPeerRefusal::prRecord},
      {"hour 24", Last([](TPeerUsageRecord& R) { R.Hour = 24; }), TPeerRefusal::prRecord},
      {"hour -1", Last([](TPeerUsageRecord& R) { R.Hour = -1; }), TPeerRefusal::prRecord},
      {"negative count", Last([](TPeerUsageRecord& R) { R.DataIn = -1; }), TPeerRefusal::prRecord},
      {"2^46 + 1 sent", Last([](TPeerUsageRecord& R) { R.DataOut = PeerMaxHourBytes + 1; }),
       TPeerRefusal::prRecord},
      {"2^47 received", Last([](TPeerUsageRecord& R) { R.DataIn = PeerMaxHourBytes * 2; }), TPeerRefusal::prRecord},
      {"an hour twice", [](std::vector<TPeerUsageRecord>& R) { R.push_back(R.front()); }, TPeerRefusal::prRecord},
  };
  const TPeerKey None;
  for (const TPeerKey* Key : {&None, &SharedKey()}) {
    for (const TCase& C : Cases) {
      std::vector<TPeerUsageRecord> Sent = Hours(FromDay, 30);
      C.Change(Sent);
      const TPeerBytes D = EncodePeerAnswer(Sent, *Key, Ns, Nc);
      // One made-up record lies in the output beforehand. A refusal must leave it there, and an
      // accepted answer must replace it, even with an empty list.
      std::vector<TPeerUsageRecord> Got = {{1, 1, 1, 1}};
      const TPeerRefusal R = DecodePeerAnswer(D.data(), D.size(), *Key, Ns, Nc, FromDay, Today, Got);
      EXPECT_EQ(R, C.Expected) << C.What << (Key->Keyed() ? " (keyed)" : " (bare)");
      if (R == TPeerRefusal::prNone)
        EXPECT_EQ(Got, Sent) << C.What;
      else
        EXPECT_EQ(Got.size(), 1u) << C.What << ": nothing of a refused answer is handed on";
    }
  }
}

TEST(PeerSyncWire, NoHourBeforeTheYear2000IsTaken) {
  // Asked from day 0, as a computer never fetched is: the days a record
  // may name still start in 2000, when nothing of this was counted yet.
  TPeerNonce Ns, Nc;
  Ns.fill(4);
  Nc.fill(5);
  struct TCase {
    const char* What;
    double Day;
    TPeerRefusal Expected;
  };
  // Unlike an announcement's MaxDay, a record gets no exception for day 0: a record always names a
  // real day.
  const std::vector<TCase> Cases = {
      {"day 0: 30 December 1899", 0, TPeerRefusal::prRecord},
      {"day 1", 1, TPeerRefusal::prRecord},
      {"31 December 1999", 36525, TPeerRefusal::prRecord},
      {"1 January 2000", 36526, TPeerRefusal::prNone},
      {"today", Today, TPeerRefusal::prNone},
  };
  const TPeerKey None;
  for (const TPeerKey* Key : {&None, &SharedKey()}) {
    for (const TCase& C : Cases) {
      // The second record is valid in every case, so the verdict hangs on the first. It uses hour
      // 4 against hour 3, or the case "today" would be refused as an hour sent twice.
      const TPeerBytes D = EncodePeerAnswer({{C.Day, 3, 1, 1}, {Today, 4, 1, 1}}, *Key, Ns, Nc);
      std::vector<TPeerUsageRecord> Got;
      EXPECT_EQ(DecodePeerAnswer(D.data(), D.size(), *Key, Ns, Nc, 0, Today, Got), C.Expected)
          << C.What << (Key->Keyed() ? " (keyed)" : " (bare)");
    }
  }
}

TEST(PeerSyncWire, TheAnswerLimitAndTheTagStandBeforeAnyRecord) {
  TPeerNonce Ns, Nc, OtherNc;
  Ns.fill(7);
  Nc.fill(8);
  OtherNc.fill(9);
  const TPeerKey None;
  struct TCase {
    const char* What;
    TPeerBytes Data;
    const TPeerKey* Key;
    TPeerRefusal Expected;
  };
  // As many records as one answer may hold: 87840 / 24 = 3660 days, from 42340 to 45999, all after
  // the year 2000 floor.
  const TPeerBytes Full = EncodePeerAnswer(Hours(Today - PeerMaxRecords / 24, PeerMaxRecords), None, Ns, Nc);
  TPeerBytes TooMany = Full;
  // The count is little-endian at the start of the answer. 87840 is 0x15720 and 87841 is 0x15721,
  // so changing the lowest byte is enough.
  TooMany[0] = static_cast<uint8_t>((PeerMaxRecords + 1) & 0xFF);  // 87841: one record more announced
  // Room for the extra record keeps the length in step with the count, which leaves the limit
  // itself as the reason to refuse.
  TooMany.resize(Full.size() + PeerRecordSize);
  const TPeerBytes Keyed = EncodePeerAnswer(Hours(Today, 5), SharedKey(), Ns, Nc);
  TPeerBytes WrongTag = Keyed;
  // One flipped bit in the last byte of the tag; the records stay as they were sent.
  WrongTag.back() ^= 0x80;
  TPeerBytes Cut = Keyed;
  Cut.pop_back();
  const std::vector<TCase> Cases = {
      {"87840 records", Full, &None, TPeerRefusal::prNone},
      {"87841 records", TooMany, &None, TPeerRefusal::prRecordCount},
      {"keyed", Keyed, &SharedKey(), TPeerRefusal::prNone},
      {"wrong tag", WrongTag, &SharedKey(), TPeerRefusal::prTag},
      {"another key", Keyed, &OtherKey(), TPeerRefusal::prTag},
      {"cut answer", Cut, &SharedKey(), TPeerRefusal::prLength},
      {"bare answer to a keyed client", EncodePeerAnswer(Hours(Today, 5), None, Ns, Nc), &SharedKey(),
       TPeerRefusal::prLength},
      {"three bytes", TPeerBytes(3, 0), &None, TPeerRefusal::prLength},
  };
  for (const TCase& C : Cases) {
    std::vector<TPeerUsageRecord> Got;
    EXPECT_EQ(DecodePeerAnswer(C.Data.data(), C.Data.size(), *C.Key, Ns, Nc, 0, Today, Got), C.Expected) << C.What;
  }
  // The count is read as it stands, neither checked nor capped, so whoever calls this must compare
  // it with PeerMaxRecords before relying on it.
  EXPECT_EQ(PeerAnswerCount(TooMany.data()), PeerMaxRecords + 1);
  // The answer to another client's challenge does not verify here.
  std::vector<TPeerUsageRecord> Got;
  // The same bytes passed above with Nc. Both nonces go into the tag, so an answer is good only
  // for the exchange it was made for.
  EXPECT_EQ(DecodePeerAnswer(Keyed.data(), Keyed.size(), SharedKey(), Ns, OtherNc, 0, Today, Got),
            TPeerRefusal::prTag);
  // The sender keeps to the same limit: one record too many throws instead of producing an answer
  // that the other side would refuse.
  EXPECT_THROW(EncodePeerAnswer(Hours(0, PeerMaxRecords + 1), None, Ns, Nc), std::length_error);
}

}  // namespace
}  // namespace Meterix
