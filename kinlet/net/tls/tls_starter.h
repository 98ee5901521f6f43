// The one place where the mail client asks for TLS on a stream it already
// holds: implicit TLS right after connecting, STARTTLS after the server's
// 220.  The starter takes the inner stream over, runs the handshake
// against ServerName within TimeoutMs and hands back the secure stream; on
// failure it raises and the inner stream is gone with it.
//
// The handshake finishes before the starter returns, so a server whose
// certificate does not pass (chain, name, dates, or the pinned leaf of the
// policy) is refused before the client writes a command, a credential or a
// message on the new stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kinlet/net/socket/stream_transport.h"
#include "kinlet/net/tls/tls_policy.h"

namespace Kinlet {

// Policy null: the process's current policy.
using TKinletTlsStarter = std::function<std::unique_ptr<TKinletStreamTransport>(
    std::unique_ptr<TKinletStreamTransport> Inner, const std::string& ServerName, int32_t TimeoutMs,
    std::shared_ptr<const TKinletTlsPolicy> Policy)>;

// The library's own starter: a TLS transport stacked on Inner.
std::unique_ptr<TKinletStreamTransport> StartTls(std::unique_ptr<TKinletStreamTransport> Inner,
                                                 const std::string& ServerName, int32_t TimeoutMs,
                                                 std::shared_ptr<const TKinletTlsPolicy> Policy);

}  // namespace Kinlet
