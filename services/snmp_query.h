// What router monitoring needs of the SNMP client: the credentials record
// the router configuration stores, and the query that lists a router's
// interfaces, reads one interface's counters by its description, reads the
// system group for a connection test and finds the v3 algorithms left on
// "Auto".
//
// The query absorbs the client's errors: its operations answer true or
// false and never raise for network trouble (an interrupted call excepted),
// so a router that stops answering only freezes its counters; why is kept
// in FailureText.
//
// Counters: the interface is found by a walk of ifDescr and ifOperStatus
// (the description equal byte for byte, an interface that is up before one
// that is down, then the lowest index: an agent keeps a deleted interface
// listed, down, beside the one re-created under its name).  Each later
// poll is one GET of the description, the status, sysUpTime and the
// 32-bit columns and, beyond v1, the 64-bit ones of ifXTable, then the
// interface's speed.  v1 never asks ifXTable: an agent answers such a GET
// with noSuchName for the whole request.  A new index, a switch between the
// 32- and the 64-bit columns, or a new target is counted as a discontinuity
// of the reading.  sysUpTime going back (other than by its wrap) is one
// only when the counters started over too: an agent restarted on a router
// that kept running serves the kernel's counters, which went on, and what
// they moved meanwhile is traffic.  So it is counted unless the octet
// counters are at least the last reading's, at the same index, and moved
// no more than the interface's speed allows since then (an agent that does
// not tell the speed gets no benefit of the doubt).  The packet counts of
// the last reading then stand until the agent's catch up with them.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kinlet/net/snmp/snmp_client.h"
#include "traffic/remote_device.h"

namespace Meterix {

// The stored algorithm indexes; 6 and 7 are "Auto".
inline constexpr uint8_t AuthTypeAuto = 6;
inline constexpr uint8_t PrivTypeAuto = 7;

struct TCommInfo {
  std::string Target;
  int32_t Version = 1;  // 1 SNMPv1, 2 SNMPv2c, 3 SNMPv3
  std::string UserName;
  std::string AuthPass;
  std::string PrivPass;
  std::string Community = "public";
  uint8_t AuthPriv = 0;  // 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv
  uint8_t AuthType = AuthTypeAuto;
  uint8_t PrivType = PrivTypeAuto;

  bool IsValid() const;
  bool NeedsProbe() const;
  bool operator==(const TCommInfo&) const = default;
};

// The stored index of a client algorithm; false for none.
bool AuthTypeIndex(Kinlet::TKinletSnmpAuthType Type, uint8_t& Index);
bool PrivTypeIndex(Kinlet::TKinletSnmpPrivType Type, uint8_t& Index);
// The client's algorithm of a stored index; none for Auto and beyond.
Kinlet::TKinletSnmpAuthType AuthTypeOf(uint8_t Index);
Kinlet::TKinletSnmpPrivType PrivTypeOf(uint8_t Index);

// An ifDescr as text: itself when it is UTF-8, otherwise every byte as the
// code point of its value (U+0000 to U+00FF).
std::string IfDescrText(const std::string& Bytes);

struct TIfDescr {
  std::string IfIndex;  // the OID tail, "7"
  std::string Descr;    // the octets as the agent sent them
};

// The query was asked to work with algorithms still on "Auto".
class ESnmpAlgorithmsNotProbed : public std::logic_error {
 public:
  ESnmpAlgorithmsNotProbed()
      : std::logic_error("SNMPv3 algorithms are still set to Auto; ProbeAlgorithms must resolve them first") {}
};

class TSnmpQuery {
 public:
  TSnmpQuery();

  Kinlet::TKinletSnmpClient& Client() { return FClient; }
  const Kinlet::TKinletSnmpClient& Client() const { return FClient; }
  const TCommInfo& CommInfo() const { return FCommInfo; }
  // A new target forgets the interface found and is a discontinuity.
  void SetCommInfo(const TCommInfo& Info);
  // Pushes the credentials into the client; refuses "Auto" unless Probing.
  void Apply(bool Probing);

  // The descriptions (as text) of the interfaces that are up, walk order.
  bool GetInterfaces(std::vector<std::string>& Lines);
  // The counters of the interface whose description is IfName (as text).
  bool GetCounters(const std::string& IfName, TDeviceReading& Reading);
  bool GetSystemInfo(std::vector<std::string>& Lines);
  // The counters without waiting, once GetCounters has found an interface
  // that is up: BeginCounters sends the GET, TakeCounters takes its answer
  // when it has come.  Anything but a reading (no request could go out, an
  // answer that does not fit, a report) is for GetCounters to sort out.
  bool Steady() const;
  bool BeginCounters();
  enum class TTaken : uint8_t { tkWaiting, tkReading, tkFailed };
  TTaken TakeCounters(TDeviceReading& Reading);
  bool ProbeAlgorithms();

  std::vector<TIfDescr> Interfaces;
  std::map<std::string, int64_t> OperStatus;
  const std::string& CachedIndex() const { return FCachedIndex; }
  // Why the last operation answered false: the kind (for the text the
  // user reads; fkClient: the client's Outcome) and the detail.
  enum class TFailure : uint8_t { fkNone, fkClient, fkNoTarget, fkUnresolved, fkNoInterface, fkMismatch, fkOther };
  TFailure Failure() const { return FFailure; }
  const std::string& FailureText() const { return FFailureText; }
  // How long an interface that is not up is read before the walk looks
  // for one that is.
  int64_t RewalkMs = 30000;

 private:
  enum class TRead : uint8_t { rdOk, rdNoAnswer, rdMismatch };
  template <typename F>
  bool Absorbed(F Call);
  TRead ReadCounters(const std::string& IfName, TDeviceReading& Reading);
  const Kinlet::TKinletSnmpGetList& CounterOids();
  // Checks the client's answer to the GET of Oids and makes it a reading.
  TRead TakeAnswer(const std::string& IfName, const Kinlet::TKinletSnmpGetList& Oids, TDeviceReading& Reading);
  // A restarted agent's Reading carries on from the last one: see above.
  bool GoesOnFrom(const TDeviceReading& Reading, uint64_t Speed, uint64_t Now) const;
  // The description's octets name IfName.
  bool Names(const std::string& IfName, const uint8_t* Descr, size_t Size);
  bool FindInterface(const std::string& IfName, std::string& Index);
  // Reads the counters at Index, which becomes the cached one.
  bool ReadAt(const std::string& IfName, const std::string& Index, TDeviceReading& Reading);
  void NoteFailure();
  void Fail(TFailure Kind, const std::string& Text);

  Kinlet::TKinletSnmpClient FClient;
  TCommInfo FCommInfo;
  std::string FWantedName;
  std::string FCachedIndex;
  bool FCacheValid = false;
  Kinlet::TKinletSnmpGetList FOids;  // CounterOids' list, for FOidsIndex and FOidsWide
  std::string FOidsIndex;
  bool FOidsWide = false;
  // The last description found to name FNamedIfName, as the agent sent it.
  std::string FNamedIfName;
  std::string FNamedDescr;
  // Apply has put FCommInfo into the client (the tick's GETs skip it).
  bool FApplied = false;
  uint32_t FDiscontinuities = 0;
  bool FHasUpTime = false;
  uint32_t FUpTime = 0;
  uint8_t FWidth = 0;  // of the last reading; 0 none yet
  TDeviceReading FLast;    // the last reading's counters
  std::string FLastIndex;  // and its interface
  uint64_t FLastTick = 0;  // 0 none yet
  // After a restart that carried on, the packet counts the readings keep
  // until the agent's own reach them again, or that tick passes (0: none).
  uint64_t FPacketFloorIn = 0, FPacketFloorOut = 0, FPacketFloorUntil = 0;
  int64_t FOperStatus = 0;
  uint64_t FLastWalk = 0;
  TFailure FFailure = TFailure::fkNone;
  std::string FFailureText;
};

}  // namespace Meterix
