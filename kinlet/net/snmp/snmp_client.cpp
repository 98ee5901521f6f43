/*
 * Sends SNMP requests over UDP and matches the answers to them, with the SNMPv3 user security
 * steps around both. Get, Walk and the credential probe go through Exchange, which finds the
 * agent's engine ID, derives keys and resends once after certain reports; below it Transmit
 * retries and AcceptReply decides whether a datagram is the answer. BeginGet sends and EndGet
 * collects later over a kept socket, without discovery or resend. The calls share FRequest,
 * FResponse and the buffers, so a client carries one request at a time and a response lasts only
 * until the next one.
 */
#include "kinlet/net/snmp/snmp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/socket/udp_socket.h"
#include "kinlet/net/snmp/snmp_oid.h"
#include "kinlet/net/socket/socket_platform.h"

namespace Kinlet {

using Crypto::SecureRelease;
using Crypto::SecureWipe;

namespace {

constexpr uint64_t Multiplier = 0x5851F42D4C957F2Dull;
constexpr size_t ReceiveSize = 65535;
// Gives each client its own number even when two threads construct clients in the same tick.
std::atomic<uint64_t> ClientCounter{0};

// The address octets of a numeric host, an IPv4-mapped IPv6 address
// reduced to its IPv4 part; empty when the text is no address.
std::string AddressOctets(const TEndpoint& Endpoint) {
  in6_addr V6{};
  in_addr V4{};
  const std::string& Host = Endpoint.Host;
  if (inet_pton(AF_INET, Host.c_str(), &V4) == 1) return std::string(reinterpret_cast<const char*>(&V4), 4);
  // A scope suffix such as "%eth0" is cut off first, because inet_pton does not accept it.
  const size_t Percent = Host.find('%');
  const std::string Bare = Percent == std::string::npos ? Host : Host.substr(0, Percent);
  if (inet_pton(AF_INET6, Bare.c_str(), &V6) != 1) return "";
  static const uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // A mapped address and its plain IPv4 form must give the same four octets, or SameSource would
  // turn away the target's own answer.
  if (std::memcmp(V6.s6_addr, MappedPrefix, 12) == 0)
    return std::string(reinterpret_cast<const char*>(V6.s6_addr + 12), 4);
  return std::string(reinterpret_cast<const char*>(V6.s6_addr), 16);
}

// 1500 ms becomes 1 s and 500000000 ns. After a signal nanosleep leaves the unslept rest in Left,
// so the loop sleeps only what is still due.
void Pause(int32_t Milliseconds) {
  timespec Left{Milliseconds / 1000, static_cast<long>(Milliseconds % 1000) * 1000000L};
  while (nanosleep(&Left, &Left) != 0 && errno == EINTR) {
  }
}

}  // namespace

TKinletSnmpClient::TKinletSnmpClient() : FReceiveBuffer(ReceiveSize) {
  // The tick, the counter and the address only make ids differ between
  // clients; the random bytes make them unknowable from outside.
  Crypto::TBytes Random = Crypto::RandomBytes(8);
  uint64_t Seed = 0;
  for (uint8_t B : Random) Seed = (Seed << 8) | B;
  SecureWipe(Random);
  Seed ^= KinletTickCount() ^ (ClientCounter.fetch_add(1) * Multiplier) ^
          (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) << 16);
  // The shifts and XORs in NextRequestId would keep a zero state at zero for good, so a zero seed
  // is replaced.
  FIdState = Seed ? Seed : Multiplier;
  UsmInitSaltCounter(FSaltCounter);
}

TKinletSnmpClient::~TKinletSnmpClient() {
  SecureRelease(FAuthMaster);
  SecureRelease(FPrivMaster);
  // DeriveKeys keeps copies of the passphrases to notice a change; they are as secret as the keys
  // and are wiped with them.
  SecureWipe(FAuthMasterPass.data(), FAuthMasterPass.size());
  SecureWipe(FPrivMasterPass.data(), FPrivMasterPass.size());
  WipeLocalisedKeys();
}

int32_t TKinletSnmpClient::NextRequestId() {
  uint64_t X = FIdState;
  X ^= X >> 12;
  X ^= X << 25;
  X ^= X >> 27;
  FIdState = X;
  // Shifting by 33 keeps the top 31 bits of the product, so an id lies between 0 and 2147483647
  // and is never negative.
  return static_cast<int32_t>((X * Multiplier) >> 33);
}

void TKinletSnmpClient::SetOutcome(TKinletSnmpOutcome Outcome, const std::string& Text) {
  FOutcome = Outcome;
  FOutcomeText = Text;
}

// A new host makes all that was learned from the old one stale: the address, the pending request,
// the engine ID and the localised keys. Naming the same host again returns early and so keeps the
// discovery and key work.
void TKinletSnmpClient::SetTarget(const std::string& AHost) {
  if (AHost == FHost) return;
  FHost = AHost;
  FResolved = false;
  FPending = false;
  ResetEngine();
}

// Drops what is tied to an engine ID but keeps the master keys, which depend only on passphrase
// and algorithm. A new engine therefore costs no new passphrase derivation. The prepared engines
// go too, since they were made from the keys released here.
void TKinletSnmpClient::WipeLocalisedKeys() {
  FEngines.Reset();
  FEnginesMade = false;
  SecureRelease(FKeys.AuthKey);
  SecureRelease(FKeys.PrivKey);
  FAuthKeyEngine.clear();
  FPrivKeyEngine.clear();
  FKeysEngine.clear();
}

void TKinletSnmpClient::ResetEngine() {
  FEngineID.clear();
  FEngineBoots = FEngineTime = 0;
  FTimeMark = 0;
  WipeLocalisedKeys();
  // A size lowered for one agent says nothing about the next, so bulk requests start again from
  // the configured number.
  FCurrentMaxRepetitions = FMaxRepetitions;
  FBulkDisabled = false;
  FAgentAnswered = false;
}

void TKinletSnmpClient::SetMaxRepetitions(int32_t N) {
  // Setting the same number again keeps a size that GetNextOrBulk has lowered; only a different
  // number starts over.
  if (N == FMaxRepetitions) return;
  FMaxRepetitions = N;
  FCurrentMaxRepetitions = N;
  FBulkDisabled = false;
}

// Looks the host up once and keeps the address until SetTarget names another. Port is copied on
// each call, so a changed port takes effect without a new lookup.
const TEndpoint& TKinletSnmpClient::ResolvedTarget() {
  if (FHost.empty()) throw EKinletException("SNMP target host is not set");
  if (!FResolved) {
    TEndpointArray Endpoints;
    if (SysResolve(FHost, Port, true, Endpoints) != TKinletSocketResult::srOk || Endpoints.empty())
      throw EKinletResolveError("cannot resolve SNMP target \"" + FHost + "\"");
    FEndpoint = Endpoints.front();
    FTargetOctets = AddressOctets(FEndpoint);
    FResolved = true;
  }
  FEndpoint.Port = Port;
  return FEndpoint;
}

// Compares octets, not text, because one address can be written in several ways. The test for
// empty keeps two addresses that did not parse from counting as equal.
bool TKinletSnmpClient::SameSource(const TEndpoint& Sender) const {
  if (Sender.Port != FEndpoint.Port) return false;
  return !FTargetOctets.empty() && AddressOctets(Sender) == FTargetOctets;
}

// Sends one datagram and waits for one from the target. The socket lives only for this call, so a
// late answer to an earlier attempt does not reach the next one. An interruption goes on to the
// caller, while other library errors become soTransportError.
TKinletSnmpClient::TReceive TKinletSnmpClient::SendAndReceive(const TSnmpBytes& Datagram, size_t& Received) {
  Received = 0;
  try {
    TKinletUdpSocket Socket;
    Socket.SendTo(FEndpoint, Datagram.data(), Datagram.size());
    // One deadline covers every wait: with a time-out of 1000 ms and a stray datagram after 400
    // ms, the next wait lasts at most 600 ms. Restarting the time-out would let strays hold the
    // caller without end.
    const uint64_t Deadline = KinletTickCount() + static_cast<uint64_t>(Timeout);
    while (true) {
      const uint64_t Now = KinletTickCount();
      if (Now >= Deadline) return TReceive::rcTimeout;
      if (!Socket.WaitReadable(static_cast<int32_t>(Deadline - Now))) continue;
      TEndpoint Sender;
      const size_t Count = Socket.ReceiveFrom(Sender, FReceiveBuffer.data(), FReceiveBuffer.size());
      // Anyone on the path can send to our port; only the target answers.
      if (!SameSource(Sender)) continue;
      Received = Count;
      return TReceive::rcDatagram;
    }
  } catch (const EKinletInterrupted&) {
    throw;
  } catch (const EKinletException& E) {
    SetOutcome(TKinletSnmpOutcome::soTransportError, E.what());
    return TReceive::rcTransportError;
  }
}

// Decodes the datagram into FResponse and returns true only when it belongs to Request. A mere
// mismatch of version or ids leaves the outcome as it was, while a broken reply sets it. For
// SNMPv3 true can also mean a report, so callers must look at PduType before they use the
// varbinds.
bool TKinletSnmpClient::AcceptReply(const TKinletSnmpMessage& Request, size_t Count, TKinletSnmpAuthType Auth,
                                    TKinletSnmpPrivType Priv) {
  FAuthenticated = false;
  FResponse.DecodeRaw = Request.PreparedVarBinds != nullptr;
  if (Request.Version != TKinletSnmpVersion::snmpV3) {
    if (FResponse.Decode(FReceiveBuffer.data(), Count) != TKinletSnmpParseError::peNone) {
      SetOutcome(TKinletSnmpOutcome::soMalformed, "malformed reply: " + FResponse.ParseErrorText);
      return false;
    }
    if (FResponse.Version != Request.Version) return false;
    if (FResponse.PduType != TKinletSnmpPduType::pduResponse || FResponse.RequestId != Request.RequestId) return false;
    // GetNextOrBulk reads this flag to tell an agent that fails on a large request from one that
    // never answered at all.
    FAgentAnswered = true;
    return true;
  }
  // One decode learns version and msgID before any key is used; the
  // security check then works on what it read.
  if (FResponse.Decode(FReceiveBuffer.data(), Count) != TKinletSnmpParseError::peNone) {
    SetOutcome(TKinletSnmpOutcome::soMalformed, "malformed reply: " + FResponse.ParseErrorText);
    return false;
  }
  if (FResponse.Version != TKinletSnmpVersion::snmpV3 || FResponse.MsgID != Request.MsgID) return false;
  TKinletSnmpUsmKeys Scratch;
  const TKinletSnmpUsmKeys& Keys = KeysFor(Auth, Priv, Scratch);
  bool Authenticated = false;
  const TKinletUsmVerdict Verdict =
      UsmSecureCheck(FResponse, FReceiveBuffer.data(), static_cast<int64_t>(Count), Keys, Authenticated,
                     EnginesFor(Keys));
  // Scratch may hold copies of the keys, so they are wiped before any branch below can return.
  SecureWipe(Scratch.AuthKey);
  SecureWipe(Scratch.PrivKey);
  switch (Verdict) {
    case TKinletUsmVerdict::uvAccepted:
      break;
    case TKinletUsmVerdict::uvWrongDigest:
      SetOutcome(TKinletSnmpOutcome::soWrongDigest, "reply failed authentication");
      return false;
    case TKinletUsmVerdict::uvLevelMismatch:
      return false;
    default:
      SetOutcome(TKinletSnmpOutcome::soDecryptionError, "reply did not decrypt into a usable scopedPDU");
      return false;
  }
  // A report is read as text: its OID names what went wrong.
  if (FResponse.DecodeRaw && FResponse.PduType == TKinletSnmpPduType::pduReport) FResponse.MaterializeVarBinds();
  const bool IsReport = FResponse.PduType == TKinletSnmpPduType::pduReport;
  // A report passes without a comparison of request ids; the MsgID check above has already tied it
  // to this request.
  if (!IsReport && !(FResponse.PduType == TKinletSnmpPduType::pduResponse && FResponse.RequestId == Request.RequestId))
    return false;
  FAuthenticated = Authenticated;
  // Only an authenticated message may move the stored engine clock. After a report about the time
  // window, these values are what lets Exchange's second send succeed.
  if (Authenticated && !FResponse.EngineID.empty()) {
    FEngineBoots = FResponse.EngineBoots;
    FEngineTime = FResponse.EngineTime;
    FTimeMark = KinletTickCount();
  }
  if (!IsReport) FAgentAnswered = true;
  return true;
}

// Sends up to Attempts times, each with the full Timeout, so 3 attempts at 2000 ms can take about
// 6 seconds. The outcome starts as soTimeout and AcceptReply may replace it; a later silent
// attempt does not set it back, so a wrong digest stays visible after the last retry. A transport
// error ends the loop at once.
bool TKinletSnmpClient::Transmit(TKinletSnmpMessage& Request, TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv) {
  if (Timeout < 1) throw EKinletException("SNMP timeout must be positive; 0 does not mean \"wait forever\" here");
  ResolvedTarget();
  SetOutcome(TKinletSnmpOutcome::soTimeout, "no response");
  FReportOid.clear();
  FResponse.Clear();
  for (int32_t Attempt = 0; Attempt < Attempts; ++Attempt) {
    const TSnmpBytes& Datagram = Encode(Request, Auth, Priv);
    size_t Count = 0;
    const TReceive Got = SendAndReceive(Datagram, Count);
    if (Got == TReceive::rcTransportError) return false;
    if (Got == TReceive::rcTimeout) continue;
    if (AcceptReply(Request, Count, Auth, Priv)) {
      SetOutcome(TKinletSnmpOutcome::soOk, "");
      return true;
    }
    // A rejected reply must not stay readable as if it were the result.
    FResponse.Clear();
  }
  return false;
}

// Picks the keys for a level without changing FKeys. The result refers to the static empty set, to
// FKeys or to Scratch, so Scratch must live as long as the result is used, and the caller wipes it
// afterwards.
const TKinletSnmpUsmKeys& TKinletSnmpClient::KeysFor(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv,
                                                     TKinletSnmpUsmKeys& Scratch) {
  static const TKinletSnmpUsmKeys NoKeys;
  if (Auth == TKinletSnmpAuthType::satNone && Priv == TKinletSnmpPrivType::sptNone) return NoKeys;
  if (FKeys.AuthType == Auth && FKeys.PrivType == Priv) return FKeys;
  Scratch.AuthType = Auth;
  Scratch.PrivType = Priv;
  if (Auth != TKinletSnmpAuthType::satNone) {
    Scratch.AuthKey = FKeys.AuthKey;
    Scratch.PrivKey = FKeys.PrivKey;
  }
  return Scratch;
}

const TKinletSnmpUsmEngines* TKinletSnmpClient::EnginesFor(const TKinletSnmpUsmKeys& Keys) const {
  // The prepared engines fit FKeys alone, so the object's address is compared, not its content;
  // other key sets get null.
  return &Keys == &FKeys && FEnginesMade ? &FEngines : nullptr;
}

// The result refers to FDatagram and is overwritten by the next call.
const TSnmpBytes& TKinletSnmpClient::Encode(TKinletSnmpMessage& Request, TKinletSnmpAuthType Auth,
                                            TKinletSnmpPrivType Priv) {
  if (Request.Version != TKinletSnmpVersion::snmpV3) {
    Request.EncodeInto(FDatagram);
    return FDatagram;
  }
  TKinletSnmpUsmKeys Scratch;
  const TKinletSnmpUsmKeys& Keys = KeysFor(Auth, Priv, Scratch);
  FDatagram = UsmSecureEncode(Request, Keys, FSaltCounter, true, EnginesFor(Keys));
  SecureWipe(Scratch.AuthKey);
  SecureWipe(Scratch.PrivKey);
  return FDatagram;
}

int32_t TKinletSnmpClient::CurrentEngineTime() const {
  if (FTimeMark == 0) return FEngineTime;
  // The agent's clock is carried forward by local ticks: a time of 500 noted at tick 12000 reads
  // as 503 at tick 15700, since 3700 / 1000 is cut to 3.
  return FEngineTime + static_cast<int32_t>((KinletTickCount() - FTimeMark) / 1000);
}

// Asks with an unauthenticated request that names neither engine nor user, and takes engine ID,
// boots and time from the accepted answer. Keys localised for an earlier engine are dropped, while
// the master keys stay.
bool TKinletSnmpClient::Discover() {
  TKinletSnmpMessage Probe;
  Probe.Version = TKinletSnmpVersion::snmpV3;
  Probe.MsgID = NextRequestId();
  Probe.RequestId = NextRequestId();
  Probe.PduType = TKinletSnmpPduType::pduGetRequest;
  if (!Transmit(Probe, TKinletSnmpAuthType::satNone, TKinletSnmpPrivType::sptNone)) return false;
  if (FResponse.EngineID.empty()) {
    SetOutcome(TKinletSnmpOutcome::soMalformed, "agent answered discovery without an engine ID");
    return false;
  }
  FEngineID = FResponse.EngineID;
  FEngineBoots = FResponse.EngineBoots;
  FEngineTime = FResponse.EngineTime;
  FTimeMark = KinletTickCount();
  WipeLocalisedKeys();
  return true;
}

// Brings FKeys and FEngines up to date with as little work as possible. Passphrases become master
// keys, redone when the passphrase or authentication type changes; master keys become keys for
// FEngineID, redone when the engine or level changes. Repeating a request with the same settings
// derives nothing. Discovery has to come first, because localising needs the engine ID.
void TKinletSnmpClient::DeriveKeys(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv) {
  if (Auth == TKinletSnmpAuthType::satNone) {
    if (Priv != TKinletSnmpPrivType::sptNone)
      throw EKinletException("SNMPv3 privacy requires authentication; USM does not define privNoAuth");
    return;
  }
  if (FEngineID.empty()) throw EKinletException("SNMPv3 keys cannot be derived before engine discovery");
  if (FAuthMaster.empty() || FAuthMasterPass != AuthPass || FAuthMasterType != Auth) {
    // The new key is complete before the old one is released, so a derivation that throws leaves
    // the cache as it was.
    TSnmpBytes Master = UsmPasswordToKeyFor(Auth, AuthPass);
    ++FMasterKeyDerivations;
    SecureRelease(FAuthMaster);
    FAuthMaster = std::move(Master);
    SecureWipe(FAuthMasterPass.data(), FAuthMasterPass.size());
    FAuthMasterPass = AuthPass;
    FAuthMasterType = Auth;
    WipeLocalisedKeys();
  }
  if (Priv != TKinletSnmpPrivType::sptNone) {
    // FPrivMasterType holds the authentication type, since that is what the privacy passphrase is
    // derived with. Changing only the cipher therefore reuses the master key.
    if (FPrivMaster.empty() || FPrivMasterPass != PrivPass || FPrivMasterType != Auth) {
      TSnmpBytes Master;
      // Equal passphrases under the same Auth give the same master key. FAuthMaster was refreshed
      // above, so copying it saves a second derivation.
      if (PrivPass == AuthPass) {
        Master = FAuthMaster;
      } else {
        Master = UsmPasswordToKeyFor(Auth, PrivPass);
        ++FMasterKeyDerivations;
      }
      SecureRelease(FPrivMaster);
      FPrivMaster = std::move(Master);
      SecureWipe(FPrivMasterPass.data(), FPrivMasterPass.size());
      FPrivMasterPass = PrivPass;
      FPrivMasterType = Auth;
      WipeLocalisedKeys();
    }
  }
  if (FKeys.AuthKey.empty() || FKeys.AuthType != Auth || FAuthKeyEngine != FEngineID) {
    SecureRelease(FKeys.AuthKey);
    FEnginesMade = false;
    FKeys.AuthKey = UsmLocalizeKey(Auth, FAuthMaster, FEngineID);
    FKeys.AuthType = Auth;
    FAuthKeyEngine = FEngineID;
    // Clearing the privacy key here forces the branch below to build it again for the new
    // authentication type or engine.
    SecureRelease(FKeys.PrivKey);
    FPrivKeyEngine.clear();
  }
  if (Priv == TKinletSnmpPrivType::sptNone) {
    // Engines made with another privacy setting do not fit a level without privacy, so they are
    // marked for rebuilding.
    if (FKeys.PrivType != Priv || !FKeys.PrivKey.empty()) FEnginesMade = false;
    SecureRelease(FKeys.PrivKey);
    FKeys.PrivType = Priv;
    FPrivKeyEngine.clear();
  } else if (FKeys.PrivKey.empty() || FKeys.PrivType != Priv || FPrivKeyEngine != FEngineID) {
    FEnginesMade = false;
    SecureRelease(FKeys.PrivKey);
    FKeys.PrivKey = UsmPrivKey(Auth, Priv, FPrivMaster, FEngineID);
    FKeys.PrivType = Priv;
    FPrivKeyEngine = FEngineID;
  }
  FKeysEngine = FEngineID;
  // Each key change above clears FEnginesMade, so the engines are built once per key set and not
  // once per request.
  if (!FEnginesMade) {
    UsmMakeEngines(FKeys, FEngines);
    FEnginesMade = true;
    ++FEngineSetups;
  }
}

// Needs FEngineID and runs before each send in Exchange, giving it a fresh MsgID and the current
// engine time. RequestId is left alone, so a resend after a report keeps the same one.
void TKinletSnmpClient::PrepareV3Header(TKinletSnmpMessage& Message) {
  Message.Version = TKinletSnmpVersion::snmpV3;
  Message.MsgID = NextRequestId();
  Message.MsgSecurityModel = 3;
  Message.EngineID = FEngineID;
  Message.EngineBoots = FEngineBoots;
  Message.EngineTime = CurrentEngineTime();
  Message.UserName = UserName;
  Message.ContextName = ContextName;
  Message.ContextEngineID = ContextEngineID.empty() ? FEngineID : ContextEngineID;
}

void TKinletSnmpClient::SetErrorStatusOutcome() {
  // Callers set soOk first; a zero status leaves that standing.
  if (FResponse.ErrorStatus != 0)
    SetOutcome(TKinletSnmpOutcome::soErrorStatus, "agent returned " + SnmpErrorStatusName(FResponse.ErrorStatus));
}

// Carries one request through to its answer. True means that the agent answered, even with an
// error status, so callers must check ErrorStatus as well.
bool TKinletSnmpClient::Exchange(TKinletSnmpPduType PduType, TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv) {
  // The request left by BeginGet is given up, because FRequest and FResponse are about to be
  // reused.
  FPending = false;
  FRequest.Version = Version;
  FRequest.PduType = PduType;
  FRequest.RequestId = NextRequestId();
  const bool Bulk = PduType == TKinletSnmpPduType::pduGetBulkRequest;
  // A bulk PDU carries its non-repeaters and max-repetitions in the two places where other PDUs
  // hold error status and error index.
  FRequest.ErrorStatus = Bulk ? NonRepeaters : 0;
  FRequest.ErrorIndex = Bulk ? FCurrentMaxRepetitions : 0;
  if (Version != TKinletSnmpVersion::snmpV3) {
    FRequest.Community = Community;
    if (!Transmit(FRequest, TKinletSnmpAuthType::satNone, TKinletSnmpPrivType::sptNone)) return false;
    SetErrorStatusOutcome();
    return true;
  }
  if (Auth == TKinletSnmpAuthType::satNone && Priv != TKinletSnmpPrivType::sptNone)
    throw EKinletException("SNMPv3 privacy requires authentication; USM does not define privNoAuth");
  if (FEngineID.empty() && !Discover()) return false;
  // Two sends at most: the second follows a report that could be acted on, and a report on the
  // second ends the exchange, so an agent that keeps reporting cannot keep it going.
  for (int Send = 0; Send < 2; ++Send) {
    DeriveKeys(Auth, Priv);
    PrepareV3Header(FRequest);
    if (!Transmit(FRequest, Auth, Priv)) return false;
    if (FResponse.PduType != TKinletSnmpPduType::pduReport) {
      SetErrorStatusOutcome();
      return true;
    }
    const TKinletSnmpOutcome Reported = NoteReport();
    if (Send == 1) return false;
    if (Reported == TKinletSnmpOutcome::soUnknownEngineId) {
      ResetEngine();
      if (!Discover()) return false;
      continue;
    }
    // AcceptReply has already taken boots and time from the authenticated report, so a new header
    // is enough. An unauthenticated one changed nothing, and a resend would carry the same clock.
    if (Reported == TKinletSnmpOutcome::soNotInTimeWindow && FAuthenticated) continue;
    return false;
  }
  return false;
}

TKinletSnmpOutcome TKinletSnmpClient::NoteReport() {
  FReportOid = FResponse.VarBinds.empty() ? std::string() : FResponse.VarBinds[0].Oid;
  const TKinletSnmpOutcome Reported = UsmReportOutcome(FReportOid);
  SetOutcome(Reported, "agent reported " + SnmpOutcomeText(Reported) + " (" + FReportOid + ")");
  return Reported;
}

bool TKinletSnmpClient::BeginGet(const TKinletSnmpTextArray& Oids) {
  FPending = false;
  FRequest.Clear();
  for (const auto& Oid : Oids) FRequest.AddVarBind(Oid, SnmpTag::Null);
  return SendPending();
}

// Only the address of the encoded list is stored, so List must stay alive and unchanged until this
// call has encoded the datagram.
bool TKinletSnmpClient::BeginGet(const TKinletSnmpGetList& List) {
  FPending = false;
  FRequest.Clear();
  FRequest.PreparedVarBinds = &List.Encoded();
  return SendPending();
}

// Sends without waiting for the answer. For SNMPv3 with no engine ID known it returns false and
// leaves the outcome untouched; a waiting call such as Get has to discover the engine first.
bool TKinletSnmpClient::SendPending() {
  if (Timeout < 1) throw EKinletException("SNMP timeout must be positive; 0 does not mean \"wait forever\" here");
  const bool V3 = Version == TKinletSnmpVersion::snmpV3;
  if (V3 && AuthType == TKinletSnmpAuthType::satNone && PrivType != TKinletSnmpPrivType::sptNone)
    throw EKinletException("SNMPv3 privacy requires authentication; USM does not define privNoAuth");
  // Discovery and a re-sent request after a report take exchanges of their
  // own: they are for the waiting calls.
  if (V3 && FEngineID.empty()) return false;
  ResolvedTarget();
  FRequest.Version = Version;
  FRequest.PduType = TKinletSnmpPduType::pduGetRequest;
  FRequest.RequestId = NextRequestId();
  FRequest.ErrorStatus = 0;
  FRequest.ErrorIndex = 0;
  TKinletSnmpAuthType Auth = TKinletSnmpAuthType::satNone;
  TKinletSnmpPrivType Priv = TKinletSnmpPrivType::sptNone;
  if (V3) {
    Auth = AuthType;
    Priv = PrivType;
    DeriveKeys(Auth, Priv);
    PrepareV3Header(FRequest);
  } else {
    FRequest.Community = Community;
  }
  const TSnmpBytes& Datagram = Encode(FRequest, Auth, Priv);
  FReportOid.clear();
  FResponse.Clear();
  try {
    // Connected to the target: no route looked up per request, and the
    // system keeps other senders' datagrams out before we read them.
    if (FPendingSocket && FPendingPeer != FEndpoint) FPendingSocket.reset();
    if (!FPendingSocket) {
      auto Socket = std::make_unique<TKinletUdpSocket>();
      Socket->Connect(FEndpoint);
      FPendingSocket = std::move(Socket);
      FPendingPeer = FEndpoint;
    }
    FPendingSocket->Send(Datagram.data(), Datagram.size());
  } catch (const EKinletInterrupted&) {
    throw;
  } catch (const EKinletException& E) {
    // With the socket dropped, the next BeginGet connects a fresh one.
    FPendingSocket.reset();
    SetOutcome(TKinletSnmpOutcome::soTransportError, E.what());
    return false;
  }
  // The outcome reads as a time-out until an answer arrives, so a caller who stops polling finds
  // the right one in place.
  SetOutcome(TKinletSnmpOutcome::soTimeout, "no response");
  FPending = true;
  return true;
}

// Works through the datagrams that have arrived and returns pdWaiting when none is the answer,
// leaving the request pending. It measures no time-out, so the caller decides when to give up.
// AuthType and PrivType are read again here and must still be what they were at BeginGet.
TKinletSnmpClient::TPending TKinletSnmpClient::EndGet() {
  if (!FPending || !FPendingSocket) return TPending::pdFailed;
  const bool V3 = FRequest.Version == TKinletSnmpVersion::snmpV3;
  try {
    // Datagrams of earlier requests may still sit in the socket: only the
    // answer to this one counts.
    TEndpoint Sender;
    size_t Count = 0;
    while (FPendingSocket->ReceiveWaiting(Sender, FReceiveBuffer.data(), FReceiveBuffer.size(), Count)) {
      if (!SameSource(Sender)) continue;
      if (!AcceptReply(FRequest, Count, V3 ? AuthType : TKinletSnmpAuthType::satNone,
                       V3 ? PrivType : TKinletSnmpPrivType::sptNone)) {
        FResponse.Clear();
        continue;
      }
      FPending = false;
      // A report ends the request here; unlike Exchange, nothing is sent again.
      if (FResponse.PduType == TKinletSnmpPduType::pduReport) {
        NoteReport();
        return TPending::pdFailed;
      }
      SetOutcome(TKinletSnmpOutcome::soOk, "");
      SetErrorStatusOutcome();
      return TPending::pdAnswered;
    }
  } catch (const EKinletInterrupted&) {
    throw;
  } catch (const EKinletException& E) {
    FPending = false;
    FPendingSocket.reset();
    SetOutcome(TKinletSnmpOutcome::soTransportError, E.what());
    return TPending::pdFailed;
  }
  return TPending::pdWaiting;
}

bool TKinletSnmpClient::Get(const TKinletSnmpTextArray& Oids) {
  FRequest.Clear();
  for (const auto& Oid : Oids) FRequest.AddVarBind(Oid, SnmpTag::Null);
  return Exchange(TKinletSnmpPduType::pduGetRequest, AuthType, PrivType);
}

bool TKinletSnmpClient::Get(const TKinletSnmpGetList& List) {
  FRequest.Clear();
  FRequest.PreparedVarBinds = &List.Encoded();
  return Exchange(TKinletSnmpPduType::pduGetRequest, AuthType, PrivType);
}

// Asks for the successors of Oids, in bulk where possible, and shrinks the bulk size until the
// agent copes. Status 1 or 5 takes 10 off: 25, 15, 5, then -5, which is set to 5 and turns bulk
// off. A failed exchange halves: 20, 10, 5, then 2, with the same end. The lowered size stays for
// later calls.
bool TKinletSnmpClient::GetNextOrBulk(const TKinletSnmpTextArray& Oids) {
  while (true) {
    const bool Bulk = Version != TKinletSnmpVersion::snmpV1 && !FBulkDisabled && FCurrentMaxRepetitions >= 5;
    FRequest.Clear();
    for (const auto& Oid : Oids) FRequest.AddVarBind(Oid, SnmpTag::Null);
    bool Answered;
    if (Bulk) {
      NonRepeaters = 0;
      Answered = Exchange(TKinletSnmpPduType::pduGetBulkRequest, AuthType, PrivType);
    } else {
      Answered = Exchange(TKinletSnmpPduType::pduGetNextRequest, AuthType, PrivType);
    }
    if (Answered && FResponse.ErrorStatus == 0) return true;
    if (!Bulk) return false;
    if (Answered) {
      if (FResponse.ErrorStatus != 1 && FResponse.ErrorStatus != 5) return false;
      FCurrentMaxRepetitions -= 10;
    } else {
      // An agent that has never answered is not failing because of the size, so smaller requests
      // would only add more time-outs.
      if (!FAgentAnswered) return false;
      FCurrentMaxRepetitions /= 2;
    }
    if (FCurrentMaxRepetitions < 5) {
      FCurrentMaxRepetitions = 5;
      FBulkDisabled = true;
    }
  }
}

// Walks several subtrees at once and returns how many varbinds the handler got, or -1 on failure,
// even if some were delivered before. Cursors holds the last OID seen for each root and is what
// the next request asks from. The handler must not start another request on this client, because
// the varbinds it is given live in FResponse.
int32_t TKinletSnmpClient::Walk(const TKinletSnmpTextArray& Roots, const TKinletSnmpWalkHandler& Handler) {
  if (Roots.empty()) throw EKinletException("a walk needs at least one root");
  if (!Handler) throw EKinletException("a walk needs a varbind handler");
  const int32_t SavedNonRepeaters = NonRepeaters;
  // GetNextOrBulk sets NonRepeaters to 0; the destructor puts the caller's value back on each way
  // out, exceptions included.
  struct TRestore {
    TKinletSnmpClient& Client;
    int32_t NonRepeaters;
    ~TRestore() { Client.NonRepeaters = NonRepeaters; }
  } Restore{*this, SavedNonRepeaters};
  TKinletSnmpTextArray Cursors = Roots;
  // The roots still being walked, in request order: a finished root is not
  // asked about again, or an agent that answers only the first varbinds
  // would answer for it forever.
  std::vector<size_t> Active(Roots.size());
  for (size_t I = 0; I < Active.size(); ++I) Active[I] = I;
  int32_t Count = 0;
  bool Stop = false;
  while (!Active.empty() && !Stop) {
    TKinletSnmpTextArray Asked;
    for (const size_t Root : Active) Asked.push_back(Cursors[Root]);
    if (!GetNextOrBulk(Asked)) return -1;
    const TKinletSnmpVarBindArray& Answer = FResponse.VarBinds;
    std::vector<bool> Finished(Active.size(), false);
    bool Progress = false;
    for (size_t I = 0; I < Answer.size() && !Stop; ++I) {
      // Varbinds come back in rows, one column per active root: with two roots, answers 0, 2 and 4
      // belong to the first and 1, 3 and 5 to the second.
      const size_t Slot = I % Active.size();
      if (Finished[Slot]) continue;
      const size_t Root = Active[Slot];
      const TKinletSnmpVarBind& VarBind = Answer[I];
      Progress = true;
      // A root is finished when the answer leaves its subtree or does not lie beyond the cursor.
      // Without the second test, an agent that repeats an OID would keep the walk going forever.
      if (VarBind.Tag == SnmpTag::EndOfMibView || !OidIsPrefix(Roots[Root], VarBind.Oid) ||
          OidCompare(VarBind.Oid, Cursors[Root]) <= 0) {
        Finished[Slot] = true;
        continue;
      }
      Cursors[Root] = VarBind.Oid;
      ++Count;
      // The handler gets the index into Roots, not the slot, since slots shift as roots finish.
      if (!Handler(static_cast<int32_t>(Root), VarBind)) Stop = true;
    }
    // Every answer moves the walk on or ends it: one that moved nothing
    // would be asked again and again.
    if (!Progress) {
      SetOutcome(TKinletSnmpOutcome::soMalformed, "agent answered a walk without varbinds");
      return -1;
    }
    std::vector<size_t> Still;
    for (size_t Slot = 0; Slot < Active.size(); ++Slot)
      if (!Finished[Slot]) Still.push_back(Active[Slot]);
    Active.swap(Still);
  }
  if (FOutcome == TKinletSnmpOutcome::soErrorStatus) SetOutcome(TKinletSnmpOutcome::soOk, "");
  return Count;
}

// Comes before each probe and returns false when OnProbe cancels. A cancelled probe is not counted
// in Tries, and the pause starts with the second probe, so the first goes out at once.
bool TKinletSnmpClient::ProbeTick(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv,
                                  TKinletSnmpProbeResult& Result) {
  if (OnProbe) {
    bool Cancel = false;
    OnProbe(Auth, Priv, Result.Tries + 1, Cancel);
    if (Cancel) {
      Result.Cancelled = true;
      return false;
    }
  }
  Result.Tries += 1;
  if (Result.Tries > 1 && ProbePause > 0) Pause(ProbePause);
  return true;
}

bool TKinletSnmpClient::ProbeGet(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv) {
  FRequest.Clear();
  FRequest.AddVarBind(ProbeOid, SnmpTag::Null);
  if (!Exchange(TKinletSnmpPduType::pduGetRequest, Auth, Priv)) return false;
  // A good answer needs more than status 0: the varbind may hold an exception value in place of
  // data. That counts as soErrorStatus, which the probe can tell from refused credentials.
  if (FResponse.ErrorStatus == 0 && !FResponse.VarBinds.empty() && !IsSnmpExceptionValue(FResponse.VarBinds[0]))
    return true;
  SetOutcome(TKinletSnmpOutcome::soErrorStatus,
             "authenticated, but the agent returned " + SnmpErrorStatusName(FResponse.ErrorStatus));
  return false;
}

// Finds a working level by trying candidates: no authentication if ProbeLevel is 0, then
// authentication types, then ciphers with the type found. With nothing preset that is at most 1 +
// 6 + 7 = 14 probes. Candidates are passed to ProbeGet as arguments, so AuthType and PrivType
// change only on success.
bool TKinletSnmpClient::ProbeCredentials(TKinletSnmpProbeResult& Result) {
  using A = TKinletSnmpAuthType;
  using P = TKinletSnmpPrivType;
  Result = TKinletSnmpProbeResult();
  if (Version != TKinletSnmpVersion::snmpV3) throw EKinletException("the credential probe is SNMPv3 only");
  if (UserName.empty()) throw EKinletException("the credential probe needs a user name");
  if (ProbeOid.empty()) throw EKinletException("the credential probe needs an OID to ask for");
  const A SavedAuth = AuthType;
  const P SavedPriv = PrivType;
  auto Fail = [&] {
    AuthType = SavedAuth;
    PrivType = SavedPriv;
    return false;
  };
  auto Found = [&](A Auth, P Priv) {
    Result.Found = true;
    Result.Auth = Auth;
    Result.Priv = Priv;
    AuthType = Auth;
    PrivType = Priv;
    return true;
  };
  if (FEngineID.empty() && !Discover()) return Fail();
  if (ProbeLevel == 0) {
    if (!ProbeTick(A::satNone, P::sptNone, Result)) return Fail();
    if (ProbeGet(A::satNone, P::sptNone)) return Found(A::satNone, P::sptNone);
  }
  if (AuthPass.empty()) return Fail();
  std::vector<A> AuthCandidates;
  // A type the caller has already set narrows the search to that one.
  if (SavedAuth != A::satNone)
    AuthCandidates = {SavedAuth};
  else
    AuthCandidates = {A::satSha256, A::satSha512, A::satSha1, A::satMd5, A::satSha384, A::satSha224};
  bool HaveAuth = false;
  for (A Candidate : AuthCandidates) {
    if (!ProbeTick(Candidate, P::sptNone, Result)) return Fail();
    if (ProbeGet(Candidate, P::sptNone)) {
      Result.Auth = Candidate;
      // At ProbeLevel 2 an answer without privacy is not enough; it only settles the
      // authentication type.
      if (ProbeLevel != 2) return Found(Candidate, P::sptNone);
      HaveAuth = true;
      break;
    }
    // These outcomes do not depend on the authentication type, so trying the others would only
    // cost time.
    if (FOutcome == TKinletSnmpOutcome::soTimeout || FOutcome == TKinletSnmpOutcome::soTransportError ||
        FOutcome == TKinletSnmpOutcome::soUnknownUser)
      return Fail();
    if (FOutcome == TKinletSnmpOutcome::soWrongDigest) continue;
    // Any other outcome than a wrong digest takes this type as settled and moves on to the
    // ciphers. Result.Auth keeps it even if no cipher is found.
    Result.Auth = Candidate;
    HaveAuth = true;
    break;
  }
  if (!HaveAuth) return Fail();
  if (PrivPass.empty()) {
    // Only the text is replaced; FOutcome still tells how the last probe ended.
    FOutcomeText = "authentication is " + SnmpAuthName(Result.Auth) +
                   ", but no privacy passphrase was given to find the privacy algorithm with";
    return Fail();
  }
  std::vector<P> PrivCandidates;
  if (SavedPriv != P::sptNone)
    PrivCandidates = {SavedPriv};
  else
    PrivCandidates = {P::sptAes128, P::sptAes256Cisco, P::sptAes256, P::sptAes192Cisco,
                      P::sptAes192,  P::sptDes,         P::spt3Des};
  // Here each failure, a time-out included, leads to the next cipher.
  for (P Candidate : PrivCandidates) {
    if (!ProbeTick(Result.Auth, Candidate, Result)) return Fail();
    if (ProbeGet(Result.Auth, Candidate)) return Found(Result.Auth, Candidate);
  }
  return Fail();
}

}  // namespace Kinlet
