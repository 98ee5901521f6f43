// The transfer layer's session: time-outs, the proxy to use, what TLS
// trusts, and the connections kept open between requests, one per scheme,
// host, port and proxy.  Requests (THttpTransferRequest) borrow a kept
// connection or open a new one through the session and hand it back when
// their answer was read to the end on a connection the server keeps open.
//
// Certificates are always checked: a TLS connection is judged by the
// session's policy (the process's one when none is set); there is no switch
// that turns the check off.
//
// A session serves one thread at a time, like the requests made from it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "kinlet/net/socket/socket_cancel.h"
#include "kinlet/net/socket/stream_transport.h"
#include "kinlet/net/tls/tls_policy.h"
#include "transfer/http_proxy_settings.h"

namespace Kinlet {

struct THttpConnectionKey {
  bool Secure = false;
  std::string Host;
  uint16_t Port = 0;
  bool operator<(const THttpConnectionKey& O) const {
    return std::tie(Secure, Host, Port) < std::tie(O.Secure, O.Host, O.Port);
  }
};

class THttpTransferSession {
 public:
  THttpTransferSession();
  ~THttpTransferSession();
  THttpTransferSession(const THttpTransferSession&) = delete;
  THttpTransferSession& operator=(const THttpTransferSession&) = delete;

  // Milliseconds; 0 = none.  The connect time-out bounds the name lookup
  // too, and then the connection itself; Cancel cuts either.
  int32_t ConnectTimeout = 60000;
  int32_t SendTimeout = 30000;
  int32_t ReceiveTimeout = 30000;
  // Direct unless set; THttpProxySettings::FromEnvironment for the usual one.
  THttpProxySettings Proxy;
  std::shared_ptr<const TKinletTlsPolicy> TlsPolicy;

  // A kept connection for Key whose peer has not spoken or closed since, or
  // a new one: through the proxy when one applies (CONNECT for https), then
  // TLS to the origin for https.  Raises on failure.  Reused tells which.
  std::unique_ptr<TKinletStreamTransport> Open(const THttpConnectionKey& Key, bool& Reused);
  // The connection stays open for the next request to the same key.
  void Keep(const THttpConnectionKey& Key, std::unique_ptr<TKinletStreamTransport> Connection);
  // Whether requests to Key are written to a proxy in absolute form.
  bool ThroughHttpProxy(const THttpConnectionKey& Key) const;
  int32_t KeptConnections() const { return int32_t(FKept.size()); }

  // From any thread: shuts down every connection of this session, so a
  // request blocked on one returns at once with an error, and refuses new
  // ones until ResetCancel.  Kept connections are dropped at their next use.
  void Cancel();
  void ResetCancel();
  // Closes the connections kept for later requests.
  void DropKept() { FKept.clear(); }
  bool Cancelled() const { return FCancel->Cancelled(); }

 private:
  std::unique_ptr<TKinletStreamTransport> Connect(const THttpConnectionKey& Key);
  std::map<THttpConnectionKey, std::unique_ptr<TKinletStreamTransport>> FKept;
  std::shared_ptr<TKinletCancelGroup> FCancel;
};

}  // namespace Kinlet
