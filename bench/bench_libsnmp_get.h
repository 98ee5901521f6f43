// libsnmp's side of the SNMP benchmarks: one SNMPv3 authPriv session as
// the user "bench" of TBenchSnmpd's configuration, and snmp_synch_response
// GETs of the given names on it, one per iteration.  Include it after the
// project's headers and libsnmp's own: libsnmp defines macros of common
// names.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Meterix::Bench {

// Times synchronous SNMPv3 GETs through libsnmp on a single authenticated and encrypted session.
// The caller chooses the algorithms as pairs of OID pointer and length; the struct only borrows
// those arrays, so they must outlive the call. LibsnmpAuthPrivGet derives both keys, opens the
// session and parses the names before the timed loop, leaving only building the request, the round
// trip and freeing the answer to be measured.
struct TLibsnmpProtocols {
  const oid* Auth;
  size_t AuthLength;
  const oid* Priv;
  size_t PrivLength;
};

inline void LibsnmpAuthPrivGet(benchmark::State& State, uint16_t Port, const TLibsnmpProtocols& Protocols,
                               const std::vector<std::string>& Texts) {
  netsnmp_session Session;
  snmp_sess_init(&Session);
  std::string Peer = "udp:127.0.0.1:" + std::to_string(Port);
  std::string User = "bench", AuthPass = "authpass123", PrivPass = "privpass123";
  Session.peername = const_cast<char*>(Peer.c_str());
  Session.version = SNMP_VERSION_3;
  Session.securityName = User.data();
  Session.securityNameLen = User.size();
  Session.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
  Session.securityAuthProto = const_cast<oid*>(Protocols.Auth);
  Session.securityAuthProtoLen = Protocols.AuthLength;
  // The length goes in as the capacity of the key buffer and comes back from generate_Ku as the
  // key's real size, so it must be set first.
  Session.securityAuthKeyLen = sizeof Session.securityAuthKey;
  generate_Ku(Session.securityAuthProto, Session.securityAuthProtoLen, reinterpret_cast<u_char*>(AuthPass.data()),
              AuthPass.size(), Session.securityAuthKey, &Session.securityAuthKeyLen);
  Session.securityPrivProto = const_cast<oid*>(Protocols.Priv);
  Session.securityPrivProtoLen = Protocols.PrivLength;
  Session.securityPrivKeyLen = sizeof Session.securityPrivKey;
  // The privacy key is also derived with the authentication protocol's hash, as SNMPv3's user
  // security model requires; only the passphrase differs.
  generate_Ku(Session.securityAuthProto, Session.securityAuthProtoLen, reinterpret_cast<u_char*>(PrivPass.data()),
              PrivPass.size(), Session.securityPrivKey, &Session.securityPrivKeyLen);
  netsnmp_session* Open = snmp_open(&Session);
  if (!Open) {
    State.SkipWithError("snmp_open failed");
    return;
  }
  std::vector<std::vector<oid>> Names;
  for (const auto& T : Texts) {
    oid Name[MAX_OID_LEN];
    // Also in and out: capacity before read_objid, number of sub-identifiers after it.
    size_t Length = MAX_OID_LEN;
    read_objid(("." + T).c_str(), Name, &Length);
    Names.emplace_back(Name, Name + Length);
  }
  auto Once = [&] {
    // The library takes over the request when it is sent, so each GET needs a new one; the
    // response is the caller's to free.
    netsnmp_pdu* Pdu = snmp_pdu_create(SNMP_MSG_GET);
    for (auto& N : Names) snmp_add_null_var(Pdu, N.data(), N.size());
    netsnmp_pdu* Response = nullptr;
    const int Status = snmp_synch_response(Open, Pdu, &Response);
    const bool Ok = Status == STAT_SUCCESS && Response && Response->errstat == SNMP_ERR_NOERROR;
    if (Response) snmp_free_pdu(Response);
    return Ok;
  };
  // An untimed first GET shows that the session answers.
  if (!Once()) State.SkipWithError("libsnmp GET failed");
  for (auto _ : State)
    if (!Once()) State.SkipWithError("libsnmp GET failed");
  snmp_close(Open);
}

}  // namespace Meterix::Bench
