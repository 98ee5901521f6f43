// The aiosmtpd mail server of smtp_peer.py, started on a free loopback port
// through the peer launcher, with what it saved and logged at hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/peer_process.h"

namespace Meterix::Testing {

struct TSmtpPeerOptions {
  std::string User;
  std::string Password;
  // Space-separated AUTH mechanisms to offer; empty offers all five.
  std::string Mechanisms;
  // Mechanisms that answer 535 whatever the credentials.
  std::string Broken;
  std::vector<std::string> Reject;
  // Messages to any of these are refused with 554 once their data came.
  std::vector<std::string> RefuseData;
  bool Pipelining = false;
  bool RequireAuth = false;
  // A leaf of the test PKI ("rsa2048", "p256", ...): the server speaks TLS
  // with it, by STARTTLS (required, no AUTH before it) or from the start.
  std::string TlsLeaf;
  bool ImplicitTls = false;
  // An old server instead (old_tls_smtp_peer.py): STARTTLS with TLS 1.0
  // and 1.1 only, TlsLeaf's certificate, AUTH PLAIN and LOGIN for User;
  // the other options do not apply to it.
  bool OldTls = false;
  // MAIL FROM answered with 553, every message's end with 554.
  bool RefuseMail = false;
  bool RefuseAllData = false;
};

struct TSavedMail {
  std::string Content;  // as received after DATA, dots removed
  std::string From;
  std::vector<std::string> To;
  std::string AuthLogin;
  bool Tls = false;  // the message came over an encrypted connection
};

class TSmtpPeer {
 public:
  TSmtpPeer() = default;
  ~TSmtpPeer();
  TSmtpPeer(const TSmtpPeer&) = delete;
  TSmtpPeer& operator=(const TSmtpPeer&) = delete;

  bool Start(const TSmtpPeerOptions& Options);
  uint16_t Port() const { return FPort; }
  // The messages saved so far, in order.
  std::vector<TSavedMail> Saved() const;
  // The server's log lines that start with Prefix ("AUTH", "RCPT", ...).
  std::vector<std::string> LogLines(const std::string& Prefix) const;
  TPeerProcess& Process() { return FProcess; }

 private:
  TPeerProcess FProcess;
  std::string FSpool;
  uint16_t FPort = 0;
};

}  // namespace Meterix::Testing
