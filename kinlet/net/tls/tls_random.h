// The one place the TLS units draw random bytes: hello randoms, session
// ids, key shares, explicit CBC IVs, RSA padding.  It is the system source
// unless a test or a fuzzer installs a deterministic one, which makes a
// whole handshake reproducible.
#pragma once

#include <cstdint>

#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

using TKinletTlsRandomSource = TBytes (*)(int32_t Count);

TBytes TlsRandomBytes(int32_t Count);
// Installs Source (nullptr restores the system source); returns the old one.
TKinletTlsRandomSource SetTlsRandomSource(TKinletTlsRandomSource Source);

}  // namespace Kinlet
