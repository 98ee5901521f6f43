/*
 * Reads one interface's traffic counters from an SNMP agent, finding the interface by its
 * description. GetCounters walks the interface table for an index, keeps it, and then asks for the
 * values in a single GET; BeginCounters and TakeCounters split that GET in two for a caller that
 * cannot wait. Both ways end in TakeAnswer, which checks the answer and raises the discontinuity
 * count when the counters cannot be compared with the last ones. SetCommInfo comes first. Client
 * errors are mostly kept as a kind and a text, and no lock guards the state, so callers must take
 * turns.
 */
#include "services/snmp_query.h"

#include <algorithm>
#include <cstring>

#include "core/formats/json_xml_common.h"
#include "core/system/tick_count.h"
#include "kinlet/net/snmp/snmp_oid.h"
#include "kinlet/net/socket/errors.h"

namespace Meterix {

using namespace Kinlet;

namespace {

// The position is the number a configuration stores as its algorithm, here and in PrivTypes, so
// moving an entry would change what stored configurations mean. The bounds 6 and 7 used further
// down are the lengths of the two tables.
const TKinletSnmpAuthType AuthTypes[] = {TKinletSnmpAuthType::satMd5,    TKinletSnmpAuthType::satSha1,
                                         TKinletSnmpAuthType::satSha256, TKinletSnmpAuthType::satSha384,
                                         TKinletSnmpAuthType::satSha512, TKinletSnmpAuthType::satSha224};
const TKinletSnmpPrivType PrivTypes[] = {TKinletSnmpPrivType::sptDes,         TKinletSnmpPrivType::spt3Des,
                                         TKinletSnmpPrivType::sptAes128,      TKinletSnmpPrivType::sptAes192Cisco,
                                         TKinletSnmpPrivType::sptAes256Cisco, TKinletSnmpPrivType::sptAes192,
                                         TKinletSnmpPrivType::sptAes256};

const char* const IfDescrColumn = "1.3.6.1.2.1.2.2.1.2";
const char* const IfOperStatusColumn = "1.3.6.1.2.1.2.2.1.8";
const char* const SysUpTime = "1.3.6.1.2.1.1.3.0";
// In the order of the GET after ifDescr.N, ifOperStatus.N and sysUpTime.0:
// received and sent octets, received and sent unicast packets.
const char* const Columns32[] = {"1.3.6.1.2.1.2.2.1.10", "1.3.6.1.2.1.2.2.1.16", "1.3.6.1.2.1.2.2.1.11",
                                 "1.3.6.1.2.1.2.2.1.17"};
// The same order as Columns32, so that TakeAnswer can switch between the two sets by changing only
// the first position.
const char* const Columns64[] = {"1.3.6.1.2.1.31.1.1.1.6", "1.3.6.1.2.1.31.1.1.1.10", "1.3.6.1.2.1.31.1.1.1.7",
                                 "1.3.6.1.2.1.31.1.1.1.11"};
// The interface's speed, asked last: ifSpeed (bits per second, at most
// 2^32 - 1) and, beyond v1, ifHighSpeed (millions of bits per second).  An
// agent may not know them; a reading does not need them.
const char* const IfSpeedColumn = "1.3.6.1.2.1.2.2.1.5";
const char* const IfHighSpeedColumn = "1.3.6.1.2.1.31.1.1.1.15";
// What a restarted agent's counters may have moved beyond the link's speed
// over the time since the last reading: the agent served that reading from
// counters it had kept for a few seconds already.
constexpr uint64_t RestartSlackMs = 15000;

bool IsCounterTag(uint8_t Tag) {
  // Integer is accepted because ifOperStatus goes through this check as well.
  return Tag == SnmpTag::Counter32 || Tag == SnmpTag::Counter64 || Tag == SnmpTag::Gauge32 ||
         Tag == SnmpTag::Integer;
}

std::string Bytes(const TKinletSnmpVarBind& V) { return std::string(V.Value.begin(), V.Value.end()); }

// Interface indexes compare as numbers.
bool IndexBelow(const std::string& A, const std::string& B) {
  // A shorter decimal number is the smaller one, so "9" comes before "10", which a plain string
  // comparison would turn round.
  return A.size() != B.size() ? A.size() < B.size() : A < B;
}

}  // namespace

bool TCommInfo::IsValid() const {
  switch (Version) {
    case 1:
    case 2:
      return !Community.empty();
    case 3:
      if (UserName.empty()) return false;
      if (AuthPriv == 0) return true;
      if (AuthPriv == 1) return !AuthPass.empty();
      if (AuthPriv == 2) return !AuthPass.empty() && !PrivPass.empty();
      return false;
    default:
      return false;
  }
}

bool TCommInfo::NeedsProbe() const {
  if (Version != 3) return false;
  // An "Auto" algorithm matters only at a level that uses it: at level 1 an automatic privacy type
  // needs no probe.
  return ((AuthPriv == 1 || AuthPriv == 2) && AuthType == AuthTypeAuto) || (AuthPriv == 2 && PrivType == PrivTypeAuto);
}

bool AuthTypeIndex(TKinletSnmpAuthType Type, uint8_t& Index) {
  for (uint8_t I = 0; I < 6; ++I)
    if (AuthTypes[I] == Type) {
      Index = I;
      return true;
    }
  return false;
}

bool PrivTypeIndex(TKinletSnmpPrivType Type, uint8_t& Index) {
  for (uint8_t I = 0; I < 7; ++I)
    if (PrivTypes[I] == Type) {
      Index = I;
      return true;
    }
  return false;
}

// An index beyond the table, from a damaged or newer configuration for instance, gives "none"
// instead of reading past the end.
TKinletSnmpAuthType AuthTypeOf(uint8_t Index) { return Index < 6 ? AuthTypes[Index] : TKinletSnmpAuthType::satNone; }
TKinletSnmpPrivType PrivTypeOf(uint8_t Index) { return Index < 7 ? PrivTypes[Index] : TKinletSnmpPrivType::sptNone; }

std::string IfDescrText(const std::string& Bytes) {
  // One invalid byte is enough to have the whole description converted byte by byte, including
  // sequences in it that would be valid alone.
  if (ValidUtf8Prefix(Bytes) == Bytes.size()) return Bytes;
  std::string Text;
  for (const char C : Bytes) {
    const auto B = static_cast<unsigned char>(C);
    if (B < 0x80) {
      Text.push_back(C);
    } else {
      // Two UTF-8 bytes for a code point from 0x80 to 0xFF: 0xE9 becomes 0xC0 | 3 = 0xC3, then
      // 0x80 | 0x29 = 0xA9.
      Text.push_back(char(0xC0 | (B >> 6)));
      Text.push_back(char(0x80 | (B & 0x3F)));
    }
  }
  return Text;
}

TSnmpQuery::TSnmpQuery() { FClient.SetMaxRepetitions(50); }

void TSnmpQuery::SetCommInfo(const TCommInfo& Info) {
  FApplied = false;
  // Only another target drops the cached index. A poll may therefore set the same info each time
  // without causing a new walk, and changed credentials keep the index too. The up-time is
  // forgotten because that of another device says nothing about a restart.
  if (Info.Target != FCommInfo.Target) {
    FCacheValid = false;
    FCachedIndex.clear();
    FHasUpTime = false;
    ++FDiscontinuities;
  }
  FCommInfo = Info;
}

void TSnmpQuery::Apply(bool Probing) {
  const TCommInfo& C = FCommInfo;
  FApplied = false;
  // Raised outside Absorbed, so it reaches the caller as an exception and is not noted as a
  // failure. FApplied is already false, so a later BeginCounters does not run on half-applied
  // settings.
  if (C.NeedsProbe() && !Probing) throw ESnmpAlgorithmsNotProbed();
  FClient.SetTarget(C.Target);
  FClient.Timeout = 1000;
  FClient.Attempts = 1;
  FClient.Version = C.Version == 2   ? TKinletSnmpVersion::snmpV2c
                    : C.Version == 3 ? TKinletSnmpVersion::snmpV3
                                     : TKinletSnmpVersion::snmpV1;
  if (C.Version == 3) {
    FClient.AuthType = AuthTypeOf(C.AuthType);
    FClient.PrivType = PrivTypeOf(C.PrivType);
    FClient.UserName = C.UserName;
    // The types were set from the tables above; the level now takes away what it does not use, so
    // stale passphrases or algorithms do not stay in the client.
    if (C.AuthPriv == 0) {
      FClient.AuthType = TKinletSnmpAuthType::satNone;
      FClient.PrivType = TKinletSnmpPrivType::sptNone;
      FClient.AuthPass.clear();
      FClient.PrivPass.clear();
    } else if (C.AuthPriv == 1) {
      FClient.PrivType = TKinletSnmpPrivType::sptNone;
      FClient.AuthPass = C.AuthPass;
      FClient.PrivPass.clear();
    } else {
      FClient.AuthPass = C.AuthPass;
      FClient.PrivPass = C.PrivPass;
    }
  } else {
    FClient.Community = C.Community;
  }
  // Settings applied for a probe do not count as applied: the algorithms it finds still have to be
  // brought into the client.
  FApplied = !Probing;
}

// Runs Call and turns the client's exceptions into a failure kind and text with the result false.
// Code that may raise them belongs inside, as the public methods do it.
template <typename F>
bool TSnmpQuery::Absorbed(F Call) {
  try {
    return Call();
  } catch (const EKinletInterrupted&) {
    // Named before the general handler and passed on, so that an interruption is not recorded as a
    // failure of the router.
    throw;
  } catch (const EKinletResolveError& E) {
    Fail(TFailure::fkUnresolved, E.what());
    return false;
  } catch (const EKinletException& E) {
    Fail(FClient.Host().empty() ? TFailure::fkNoTarget : TFailure::fkOther, E.what());
    return false;
  }
}

void TSnmpQuery::NoteFailure() {
  FFailure = TFailure::fkClient;
  FFailureText = FClient.OutcomeText();
  // The exchange itself may have gone well while the agent reported an error; then the name of the
  // error status is the only text there is.
  if (FFailureText.empty() && FClient.ErrorStatus() != 0) FFailureText = SnmpErrorStatusName(FClient.ErrorStatus());
}

void TSnmpQuery::Fail(TFailure Kind, const std::string& Text) {
  FFailure = Kind;
  FFailureText = Text;
}

bool TSnmpQuery::GetInterfaces(std::vector<std::string>& Lines) {
  Lines.clear();
  Apply(false);
  Interfaces.clear();
  OperStatus.clear();
  return Absorbed([&] {
    const int32_t Count =
        FClient.Walk({IfDescrColumn, IfOperStatusColumn}, [&](int32_t Root, const TKinletSnmpVarBind& V) {
          if (IsSnmpExceptionValue(V)) return true;
          std::string Tail;
          if (!OidTail(Root == 0 ? IfDescrColumn : IfOperStatusColumn, V.Oid, Tail)) return true;
          if (Root == 0) Interfaces.push_back({Tail, Bytes(V)});
          else OperStatus[Tail] = VarBindAsInt64(V, 0);
          return true;
        });
    if (Count < 0) {
      NoteFailure();
      return false;
    }
    // Names and states come as separate columns, so they are joined by row index only after the
    // walk. A row without a state is treated as not up and left out.
    for (const TIfDescr& I : Interfaces) {
      auto It = OperStatus.find(I.IfIndex);
      if (It != OperStatus.end() && It->second == 1) Lines.push_back(IfDescrText(I.Descr));
    }
    return !Lines.empty();
  });
}

bool TSnmpQuery::FindInterface(const std::string& IfName, std::string& Index) {
  std::map<std::string, std::string> Names;
  std::map<std::string, int64_t> Status;
  const int32_t Count =
      FClient.Walk({IfDescrColumn, IfOperStatusColumn}, [&](int32_t Root, const TKinletSnmpVarBind& V) {
        if (IsSnmpExceptionValue(V)) return true;
        std::string Tail;
        if (!OidTail(Root == 0 ? IfDescrColumn : IfOperStatusColumn, V.Oid, Tail)) return true;
        if (Root == 0) Names[Tail] = Bytes(V);
        else Status[Tail] = VarBindAsInt64(V, 0);
        return true;
      });
  // Noted before the result is checked, so a failed walk also puts off the next one that
  // GetCounters makes for an interface that is not up.
  FLastWalk = GetTickCount64();
  if (Count < 0) {
    NoteFailure();
    return false;
  }
  Index.clear();
  bool IndexUp = false;
  for (const auto& [Tail, Descr] : Names) {
    // Compared as converted text, the form in which GetInterfaces offers the names. A tail with a
    // dot in it is not a plain interface index.
    if (IfDescrText(Descr) != IfName || Tail.find('.') != std::string::npos) continue;
    const auto It = Status.find(Tail);
    const bool Up = It != Status.end() && It->second == 1;
    // Up beats not up, then the lowest index wins. With "10" up, "2" down and "9" up, the map
    // gives them in that order: "10" is taken, "2" is passed over, and "9" replaces "10".
    if (Index.empty() || (Up && !IndexUp) || (Up == IndexUp && IndexBelow(Tail, Index))) {
      Index = Tail;
      IndexUp = Up;
    }
  }
  if (Index.empty()) Fail(TFailure::fkNoInterface, "no interface named \"" + IfName + "\"");
  return !Index.empty();
}

const TKinletSnmpGetList& TSnmpQuery::CounterOids() {
  // Made again only when the index or the version changes: the tick asks
  // for the same OIDs every second, encoded once.
  const bool Wide = FCommInfo.Version == 2 || FCommInfo.Version == 3;
  if (FOidsIndex == FCachedIndex && FOidsWide == Wide && !FOids.Empty()) return FOids;
  const std::string& N = FCachedIndex;
  // TakeAnswer reads by position: 0 to 2 are these three, 3 to 6 the 32-bit columns, and 7 to 10
  // the 64-bit ones when Wide. The speeds follow at 11 and 12, or ifSpeed alone at 7. A column put
  // in between shifts those after it, there as well.
  TKinletSnmpTextArray Oids = {std::string(IfDescrColumn) + "." + N, std::string(IfOperStatusColumn) + "." + N,
                               SysUpTime};
  for (const char* C : Columns32) Oids.push_back(std::string(C) + "." + N);
  if (Wide)
    for (const char* C : Columns64) Oids.push_back(std::string(C) + "." + N);
  Oids.push_back(std::string(IfSpeedColumn) + "." + N);
  if (Wide) Oids.push_back(std::string(IfHighSpeedColumn) + "." + N);
  FOids = TKinletSnmpGetList(Oids);
  FOidsIndex = FCachedIndex;
  FOidsWide = Wide;
  return FOids;
}

TSnmpQuery::TRead TSnmpQuery::ReadCounters(const std::string& IfName, TDeviceReading& Reading) {
  const TKinletSnmpGetList& Oids = CounterOids();
  if (!FClient.Get(Oids)) {
    NoteFailure();
    return TRead::rdNoAnswer;
  }
  return TakeAnswer(IfName, Oids, Reading);
}

bool TSnmpQuery::Names(const std::string& IfName, const uint8_t* Descr, size_t Size) {
  // The same octets every second: the text is made only when they change.
  if (IfName == FNamedIfName && Size == FNamedDescr.size() && std::memcmp(Descr, FNamedDescr.data(), Size) == 0)
    return true;
  const std::string Octets(reinterpret_cast<const char*>(Descr), Size);
  if (IfDescrText(Octets) != IfName) return false;
  // Stored only on a match, which is what lets the comparison above answer true without converting
  // the octets again.
  FNamedIfName = IfName;
  FNamedDescr = Octets;
  return true;
}

TSnmpQuery::TRead TSnmpQuery::TakeAnswer(const std::string& IfName, const TKinletSnmpGetList& Oids,
                                         TDeviceReading& Reading) {
  const bool Wide = FCommInfo.Version == 2 || FCommInfo.Version == 3;
  const TKinletSnmpMessage& Answer = FClient.Response();
  const auto& V = Answer.RawVarBinds;
  if (FClient.ErrorStatus() != 0 || V.size() != Oids.Size()) {
    NoteFailure();
    // A wrong number of values without an error status can leave the client with nothing to say;
    // the failure then becomes a mismatch with its own text.
    if (FFailureText.empty()) Fail(TFailure::fkMismatch, "the answer does not fit the request");
    return TRead::rdMismatch;
  }
  if (!Oids.Answers(Answer)) {
    Fail(TFailure::fkMismatch, "the answer does not fit the request");
    return TRead::rdMismatch;
  }
  // Only the first seven values are required. The 64-bit columns and the speeds may be missing,
  // and are judged one by one below.
  for (size_t I = 0; I < 7; ++I) {
    const bool Fits = !IsSnmpExceptionTag(V[I].Tag) &&
                      (I == 0 ? V[I].Tag == SnmpTag::OctetString
                       : I == 2 ? V[I].Tag == SnmpTag::TimeTicks
                                : IsCounterTag(V[I].Tag));
    if (!Fits) {
      Fail(TFailure::fkMismatch, "the answer does not fit the request");
      return TRead::rdMismatch;
    }
  }
  // An index may belong to another interface after the agent has renumbered its table. The
  // description comes in the same answer as the counters, so a changed owner is noticed before any
  // counter is used.
  if (!Names(IfName, Answer.RawValue(V[0]), V[0].ValueSize)) {
    Fail(TFailure::fkMismatch, "the interface's index names another interface");
    return TRead::rdMismatch;
  }
  auto Number = [&](size_t I) { return SnmpValueAsUInt64(V[I].Tag, Answer.RawValue(V[I]), V[I].ValueSize, 0); };
  FOperStatus = SnmpValueAsInt64(V[1].Tag, Answer.RawValue(V[1]), V[1].ValueSize, 0);
  // A 32-bit count of hundredths of a second, which wraps after about 497 days. From 4294967000 to
  // 500 is taken as a wrap, since the two lie on either side of the middle; from 500000 to 300 is
  // a restart.
  const uint32_t UpTime = uint32_t(Number(2));
  // sysUpTime going back is a restarted agent, unless it wrapped.
  const bool Restarted = FHasUpTime && UpTime < FUpTime && !(FUpTime > 0x7FFFFFFFu && UpTime < 0x7FFFFFFFu);
  FHasUpTime = true;
  FUpTime = UpTime;
  const size_t Speeds = Wide ? 11 : 7;
  bool Have64 = Wide;
  // One column that is not Counter64 sends all four back to 32 bits, so a reading does not mix
  // widths. For version 1 the loop has no rounds and Have64 stays false.
  for (size_t I = 7; I < Speeds; ++I) Have64 = Have64 && V[I].Tag == SnmpTag::Counter64;
  const uint8_t Width = Have64 ? 64 : 32;
  const bool WidthChanged = FWidth != 0 && FWidth != Width;
  // A 64-bit total and its 32-bit counterpart can differ by multiples of 2^32, so a difference
  // taken across the change would be false traffic.
  if (WidthChanged) ++FDiscontinuities;
  FWidth = Width;
  const size_t First = Have64 ? 7 : 3;
  auto Value = [&](size_t I) {
    // The accepted tags allow values wider than 32 bits; in a 32-bit reading they are cut to the
    // width that is reported.
    const uint64_t X = Number(First + I);
    return Have64 ? X : uint64_t(uint32_t(X));
  };
  Reading.InOctets = Value(0);
  Reading.OutOctets = Value(1);
  Reading.InPackets = Value(2);
  Reading.OutPackets = Value(3);
  // The link's speed in bits per second, 0 when the agent does not say.
  uint64_t Speed = 0;
  auto Gauge = [&](size_t I) { return I < V.size() && V[I].Tag == SnmpTag::Gauge32 ? Number(I) : 0; };
  // ifHighSpeed is asked first because ifSpeed cannot go beyond 2^32 - 1: a value of 1000 gives
  // 1,000,000,000 bits per second. When it is missing or 0, as a slow link may round to, ifSpeed
  // decides.
  if (Wide) Speed = Gauge(Speeds + 1) * 1000000;
  if (Speed == 0) Speed = Gauge(Speeds);
  const uint64_t Now = GetTickCount64();
  // Only the agent restarted when the interface's counters carry on from
  // the last reading by no more than the link could have carried since;
  // anything else started the counters over and is a new baseline.
  if (Restarted && !WidthChanged) {
    if (GoesOnFrom(Reading, Speed, Now)) {
      // Until the agent's packet counts are back where they were, the last
      // ones stand: the packets only tell the adapter that the counters
      // did not start over, which is settled.
      FPacketFloorUntil = Now + RestartSlackMs * 4;
      // FLast is still the previous reading here. If a floor was already in force it holds the
      // raised counts, so a second restart keeps the same floor.
      FPacketFloorIn = FLast.InPackets;
      FPacketFloorOut = FLast.OutPackets;
    } else {
      ++FDiscontinuities;
      FPacketFloorUntil = 0;
    }
  }
  if (FPacketFloorUntil != 0) {
    // The floor ends after 60 s at the latest (4 * 15000 ms), with a change of width or index, or
    // once both directions have caught up; one alone is not enough.
    if (Now >= FPacketFloorUntil || WidthChanged || FLastIndex != FCachedIndex ||
        (Reading.InPackets >= FPacketFloorIn && Reading.OutPackets >= FPacketFloorOut)) {
      FPacketFloorUntil = 0;
    } else {
      // With 5000 packets last and 0 now, 5000 is reported again. The octets are not raised, as
      // GoesOnFrom has already found them not below the last ones.
      Reading.InPackets = std::max(Reading.InPackets, FPacketFloorIn);
      Reading.OutPackets = std::max(Reading.OutPackets, FPacketFloorOut);
    }
  }
  // Kept after the floor is applied, so the next comparison starts from what was reported. Width,
  // Discontinuities and Valid are set only afterwards, so FLast must not be read for them.
  FLast = Reading;
  FLastIndex = FCachedIndex;
  FLastTick = Now;
  Reading.Width = Width;
  Reading.Discontinuities = FDiscontinuities;
  Reading.Valid = true;
  return TRead::rdOk;
}

bool TSnmpQuery::GoesOnFrom(const TDeviceReading& Reading, uint64_t Speed, uint64_t Now) const {
  // Without an earlier reading of the same index there is nothing to go on from, and without a
  // speed there is no upper limit to test against; both count as started over.
  if (FLastTick == 0 || FLastIndex != FCachedIndex || Speed == 0) return false;
  // Only the octets: a restarted agent may serve its packet columns late
  // (snmpd answers 0 unicast packets received at first).
  if (Reading.InOctets < FLast.InOctets || Reading.OutOctets < FLast.OutOctets) return false;
  // Bytes the link carries in (Now - FLastTick + slack) ms at Speed bits
  // per second; each direction has the whole speed.
  const unsigned __int128 Limit = (unsigned __int128)(Now - FLastTick + RestartSlackMs) * Speed / 8000;
  // At 100,000,000 bits per second and 1000 ms since the last reading, Limit is 16000 *
  // 100,000,000 / 8000 = 200,000,000 bytes. The product is made in 128 bits because a very high
  // speed times the milliseconds can exceed 64.
  return Reading.InOctets - FLast.InOctets <= Limit && Reading.OutOctets - FLast.OutOctets <= Limit;
}

bool TSnmpQuery::GetCounters(const std::string& IfName, TDeviceReading& Reading) {
  Reading = TDeviceReading();
  Fail(TFailure::fkNone, "");
  Apply(false);
  return Absorbed([&] {
    if (FCacheValid && IfName == FWantedName) {
      const TRead R = ReadCounters(IfName, Reading);
      // Silence says nothing about the index, so the cache stays and the next call tries the cheap
      // GET again instead of a walk.
      if (R == TRead::rdNoAnswer) return false;
      // An interface that is not up may have a namesake that is: look
      // again now and then, never every second.
      if (R == TRead::rdOk && (FOperStatus == 1 || GetTickCount64() - FLastWalk < uint64_t(RewalkMs))) return true;
      // After a mismatch the index is doubtful, and the same call goes on to a fresh walk below. A
      // good reading of an interface that is not up gets here only when RewalkMs has passed.
      FCacheValid = false;
      if (R == TRead::rdOk) {
        std::string Index;
        // A walk that fails or finds no better index does not spoil the reading already taken, so
        // the failure it may have noted is cleared again.
        if (!FindInterface(IfName, Index) || Index == FCachedIndex) {
          // Still the best there is: this reading stands.
          FCacheValid = true;
          Fail(TFailure::fkNone, "");
          return true;
        }
        return ReadAt(IfName, Index, Reading);
      }
    }
    FWantedName = IfName;
    std::string Index;
    if (!FindInterface(IfName, Index)) return false;
    return ReadAt(IfName, Index, Reading);
  });
}

// The condition for asking without a walk: an index that has given a reading, and an interface
// that was up in the last one.
bool TSnmpQuery::Steady() const { return FCacheValid && FOperStatus == 1; }

bool TSnmpQuery::BeginCounters() {
  Fail(TFailure::fkNone, "");
  if (!Steady()) return false;
  // GetCounters applies the settings on each call; here it is done only after a change, as this
  // runs for each GET the tick sends.
  if (!FApplied) Apply(false);
  return Absorbed([&] {
    if (FClient.BeginGet(CounterOids())) return true;
    NoteFailure();
    return false;
  });
}

TSnmpQuery::TTaken TSnmpQuery::TakeCounters(TDeviceReading& Reading) {
  Reading = TDeviceReading();
  // Stays at failed unless a branch below says otherwise, so an exception that Absorbed takes in
  // also ends as failed; its own result is not needed.
  TTaken Taken = TTaken::tkFailed;
  Absorbed([&] {
    switch (FClient.EndGet()) {
      case TKinletSnmpClient::TPending::pdWaiting:
        Taken = TTaken::tkWaiting;
        return true;
      case TKinletSnmpClient::TPending::pdFailed:
        NoteFailure();
        return false;
      case TKinletSnmpClient::TPending::pdAnswered:
        break;
    }
    // The list must be the one BeginCounters sent, so neither SetCommInfo nor a new index may come
    // between the two calls.
    if (TakeAnswer(FWantedName, CounterOids(), Reading) != TRead::rdOk) {
      Reading = TDeviceReading();
      return false;
    }
    Taken = TTaken::tkReading;
    return true;
  });
  return Taken;
}

bool TSnmpQuery::ReadAt(const std::string& IfName, const std::string& Index, TDeviceReading& Reading) {
  if (Index != FCachedIndex) {
    // An empty index means the first reading, or a new target that SetCommInfo has already
    // counted, so it is not counted twice.
    if (!FCachedIndex.empty()) ++FDiscontinuities;
    FCachedIndex = Index;
  }
  Reading = TDeviceReading();
  // The index counts as valid only once it has given a whole reading; otherwise the next
  // GetCounters walks again.
  FCacheValid = ReadCounters(IfName, Reading) == TRead::rdOk;
  if (!FCacheValid) Reading = TDeviceReading();
  return FCacheValid;
}

bool TSnmpQuery::GetSystemInfo(std::vector<std::string>& Lines) {
  Lines.clear();
  Apply(false);
  return Absorbed([&] {
    if (!FClient.Get({"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.1.6.0"}) ||
        FClient.ErrorStatus() != 0) {
      NoteFailure();
      return false;
    }
    // Values that are empty or not strings are left out, so a line's position does not tell which
    // of the four it is.
    for (const TKinletSnmpVarBind& V : FClient.Results())
      if (V.Tag == SnmpTag::OctetString && !V.Value.empty()) Lines.push_back(IfDescrText(Bytes(V)));
    return true;
  });
}

bool TSnmpQuery::ProbeAlgorithms() {
  if (!FCommInfo.NeedsProbe()) return true;
  Apply(true);
  FClient.ProbeLevel = FCommInfo.AuthPriv;
  FClient.ResetEngine();
  return Absorbed([&] {
    TKinletSnmpProbeResult Result;
    if (!FClient.ProbeCredentials(Result) || !Result.Found) {
      NoteFailure();
      return false;
    }
    uint8_t Auth = FCommInfo.AuthType, Priv = FCommInfo.PrivType;
    // Both results are translated before FCommInfo is touched, so an algorithm missing from the
    // tables leaves the configuration as it was. A "none" keeps the configured number.
    if (Result.Auth != TKinletSnmpAuthType::satNone && !AuthTypeIndex(Result.Auth, Auth)) return false;
    if (Result.Priv != TKinletSnmpPrivType::sptNone && !PrivTypeIndex(Result.Priv, Priv)) return false;
    // The level is taken from the pair that worked and may differ from the configured one. The
    // client receives these values with the next Apply.
    FCommInfo.AuthPriv = UsmSecurityLevel(Result.Auth, Result.Priv);
    FCommInfo.AuthType = Auth;
    FCommInfo.PrivType = Priv;
    return true;
  });
}

}  // namespace Meterix
