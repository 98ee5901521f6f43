// The blocking SNMP manager: GET, GETNEXT and GETBULK in v1, v2c or v3 to
// one agent over UDP, answered on the caller's thread.  On top: a walk of
// several columns at once with GETBULK that shrinks when the agent chokes,
// v3 engine discovery and re-discovery, a key cache, and a credential probe
// that finds which algorithms an agent accepts for a user.
//
// Who may answer: a datagram counts only when it comes from the target's
// own address and port (an IPv4-mapped source is the IPv4 address).  Any
// other sender is dropped and the wait goes on to the attempt's deadline,
// so a host on the path cannot answer for the agent by being first.  A
// stale reply from the agent itself still ends the attempt.
//
// Request and message ids start from 8 random bytes mixed with the tick,
// a process-wide counter and the object's address, so they cannot be
// guessed from outside.
//
// Keys: one mebibyte of hashing per passphrase and algorithm, localisation
// once per engine; nothing is recomputed per request.  Every key is wiped
// when it is replaced or the client goes.
//
// Exchange errors are an outcome and a text, never an exception; only a
// caller's wrong settings and a name that does not resolve raise.  One
// client belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kinlet/net/socket/endpoint.h"
#include "kinlet/net/snmp/snmp_get_list.h"
#include "kinlet/net/snmp/snmp_message.h"
#include "kinlet/net/snmp/snmp_usm.h"

namespace Kinlet {

class TKinletUdpSocket;

struct TKinletSnmpProbeResult {
  bool Found = false;
  bool Cancelled = false;
  TKinletSnmpAuthType Auth = TKinletSnmpAuthType::satNone;
  TKinletSnmpPrivType Priv = TKinletSnmpPrivType::sptNone;
  int32_t Tries = 0;
};

using TKinletSnmpProbeEvent =
    std::function<void(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv, int32_t Attempt, bool& Cancel)>;
using TKinletSnmpWalkHandler = std::function<bool(int32_t RootIndex, const TKinletSnmpVarBind& VarBind)>;

class TKinletSnmpClient {
 public:
  TKinletSnmpClient();
  ~TKinletSnmpClient();
  TKinletSnmpClient(const TKinletSnmpClient&) = delete;
  TKinletSnmpClient& operator=(const TKinletSnmpClient&) = delete;

  const std::string& Host() const { return FHost; }
  uint16_t Port = 161;
  TKinletSnmpVersion Version = TKinletSnmpVersion::snmpV2c;
  std::string Community = "public";
  std::string UserName;
  TKinletSnmpAuthType AuthType = TKinletSnmpAuthType::satNone;
  std::string AuthPass;
  TKinletSnmpPrivType PrivType = TKinletSnmpPrivType::sptNone;
  std::string PrivPass;
  std::string ContextName;
  TSnmpBytes ContextEngineID;
  int32_t Timeout = 2000;
  int32_t Attempts = 2;
  int32_t MaxRepetitions() const { return FMaxRepetitions; }
  int32_t NonRepeaters = 0;
  int32_t ProbePause = 100;
  std::string ProbeOid = "1.3.6.1.2.1.1.3.0";
  uint8_t ProbeLevel = 0;
  TKinletSnmpProbeEvent OnProbe;

  void SetTarget(const std::string& AHost);
  void ResetEngine();
  void SetMaxRepetitions(int32_t N);

  bool Get(const TKinletSnmpTextArray& Oids);
  // A GET of a list encoded once.  Its answer is decoded raw: Results()
  // stays empty, Response().RawVarBinds holds the varbinds and
  // List.Answers(Response()) tells whether they are the ones asked for.
  // The list must live until the answer is taken.
  bool Get(const TKinletSnmpGetList& List);
  // A GET in two halves for a caller that must not wait, such as one that
  // asks once a second from a loop it wakes for anyway: BeginGet sends the
  // request and returns at once; EndGet takes the answer if it has come,
  // and never waits.  BeginGet answers false when the request cannot go
  // out without an exchange first (a v3 agent not discovered yet) or the
  // send failed.  The request's socket stays open for the next one,
  // connected to the target: an agent's port that refuses datagrams is
  // told by the next EndGet as a transport error, not by the time-out.
  // Other calls in between forget the request.
  enum class TPending : uint8_t { pdWaiting, pdAnswered, pdFailed };
  bool BeginGet(const TKinletSnmpTextArray& Oids);
  bool BeginGet(const TKinletSnmpGetList& List);
  TPending EndGet();
  const TKinletSnmpVarBindArray& Results() const { return FResponse.VarBinds; }
  const TKinletSnmpMessage& Response() const { return FResponse; }
  int32_t ErrorStatus() const { return FResponse.ErrorStatus; }
  int32_t Walk(const TKinletSnmpTextArray& Roots, const TKinletSnmpWalkHandler& Handler);
  bool ProbeCredentials(TKinletSnmpProbeResult& Result);

  TKinletSnmpOutcome Outcome() const { return FOutcome; }
  const std::string& OutcomeText() const { return FOutcomeText; }
  const std::string& ReportOid() const { return FReportOid; }
  bool Authenticated() const { return FAuthenticated; }

  // The agent's engine as last learned (empty before discovery).
  const TSnmpBytes& EngineID() const { return FEngineID; }
  int32_t EngineBoots() const { return FEngineBoots; }
  int32_t CurrentMaxRepetitions() const { return FCurrentMaxRepetitions; }
  bool BulkDisabled() const { return FBulkDisabled; }
  // How often a passphrase was turned into a master key, for the cache's tests.
  int32_t MasterKeyDerivations() const { return FMasterKeyDerivations; }
  // How often the keyed HMAC and cipher were made from localised keys.
  int32_t EngineSetups() const { return FEngineSetups; }

  // The next request or message id: a positive 31-bit number.
  int32_t NextRequestId();

 private:
  enum class TReceive : uint8_t { rcDatagram, rcTimeout, rcTransportError };

  const TEndpoint& ResolvedTarget();
  TReceive SendAndReceive(const TSnmpBytes& Datagram, size_t& Received);
  bool SameSource(const TEndpoint& Sender) const;
  // The request in FRequest sent without waiting, once its varbinds are in.
  bool SendPending();
  // The keys for Auth and Priv: the client's own when they are made for
  // them, else copies in Scratch, which the caller wipes.
  const TKinletSnmpUsmKeys& KeysFor(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv, TKinletSnmpUsmKeys& Scratch);
  // The engines of Keys when they are the client's own, else none.
  const TKinletSnmpUsmEngines* EnginesFor(const TKinletSnmpUsmKeys& Keys) const;
  bool Transmit(TKinletSnmpMessage& Request, TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv);
  bool AcceptReply(const TKinletSnmpMessage& Request, size_t Count, TKinletSnmpAuthType Auth,
                   TKinletSnmpPrivType Priv);
  bool Discover();
  void DeriveKeys(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv);
  void WipeLocalisedKeys();
  void PrepareV3Header(TKinletSnmpMessage& Message);
  int32_t CurrentEngineTime() const;
  bool Exchange(TKinletSnmpPduType PduType, TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv);
  // The datagram of Request into FDatagram, whose buffer is kept.
  const TSnmpBytes& Encode(TKinletSnmpMessage& Request, TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv);
  // The outcome of the report PDU in FResponse, set as this client's.
  TKinletSnmpOutcome NoteReport();
  void SetErrorStatusOutcome();
  bool GetNextOrBulk(const TKinletSnmpTextArray& Oids);
  bool ProbeTick(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv, TKinletSnmpProbeResult& Result);
  bool ProbeGet(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv);
  void SetOutcome(TKinletSnmpOutcome Outcome, const std::string& Text);

  std::string FHost;
  bool FResolved = false;
  TEndpoint FEndpoint;
  // FEndpoint's address octets, for the check of every answer's sender.
  std::string FTargetOctets;
  int32_t FMaxRepetitions = 25;

  TSnmpBytes FEngineID;
  int32_t FEngineBoots = 0;
  int32_t FEngineTime = 0;
  uint64_t FTimeMark = 0;

  // Key cache: master keys with what they were made from; localised keys
  // with the algorithm and engine they belong to.
  TSnmpBytes FAuthMaster;
  std::string FAuthMasterPass;
  TKinletSnmpAuthType FAuthMasterType = TKinletSnmpAuthType::satNone;
  TSnmpBytes FPrivMaster;
  std::string FPrivMasterPass;
  TKinletSnmpAuthType FPrivMasterType = TKinletSnmpAuthType::satNone;
  TKinletSnmpUsmKeys FKeys;
  // Made from FKeys by DeriveKeys whenever they change; reset with them.
  TKinletSnmpUsmEngines FEngines;
  bool FEnginesMade = false;
  int32_t FEngineSetups = 0;
  TSnmpBytes FAuthKeyEngine;
  TSnmpBytes FPrivKeyEngine;
  TSnmpBytes FKeysEngine;
  int32_t FMasterKeyDerivations = 0;

  int32_t FCurrentMaxRepetitions = 25;
  bool FBulkDisabled = false;
  bool FAgentAnswered = false;

  TKinletSnmpOutcome FOutcome = TKinletSnmpOutcome::soOk;
  std::string FOutcomeText;
  std::string FReportOid;
  bool FAuthenticated = false;

  TKinletSnmpMessage FRequest;
  TKinletSnmpMessage FResponse;
  TSnmpBytes FReceiveBuffer;
  TSnmpBytes FDatagram;
  // The socket of BeginGet and whether its request still waits for an answer.
  std::unique_ptr<TKinletUdpSocket> FPendingSocket;
  TEndpoint FPendingPeer;  // what FPendingSocket is connected to
  bool FPending = false;
  uint64_t FSaltCounter = 0;
  uint64_t FIdState = 0;
};

}  // namespace Kinlet
