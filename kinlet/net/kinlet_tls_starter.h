// The one place where the mail client asks for TLS on a stream it already
// holds: implicit TLS right after connecting, STARTTLS after the server's
// 220.  The starter takes the inner stream over, runs the handshake
// against ServerName within TimeoutMs and hands back the secure stream; on
// failure it raises and the inner stream is gone with it.
//
// The TLS transport is not part of this library yet, so the default
// starter refuses with a plain text.  Every path that needs TLS therefore
// fails before a credential or a message is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kinlet/net/kinlet_stream_transport.h"

namespace Kinlet {

using TKinletTlsStarter = std::function<std::unique_ptr<TKinletStreamTransport>(
    std::unique_ptr<TKinletStreamTransport> Inner, const std::string& ServerName, int32_t TimeoutMs)>;

// The library's own starter.
std::unique_ptr<TKinletStreamTransport> StartTls(std::unique_ptr<TKinletStreamTransport> Inner,
                                                 const std::string& ServerName, int32_t TimeoutMs);

}  // namespace Kinlet
