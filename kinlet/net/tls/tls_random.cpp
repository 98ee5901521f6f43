/*
 * Serves random bytes from one process-wide atomic function pointer, or from the crypto library
 * while that pointer is null.
 */
#include "kinlet/net/tls/tls_random.h"

#include <atomic>

#include "kinlet/crypto/crypto.h"

namespace Kinlet {

namespace {
std::atomic<TKinletTlsRandomSource> Installed{nullptr};
}

TBytes TlsRandomBytes(int32_t Count) {
  // Loaded once, so a concurrent swap cannot put null between the test and the call.
  const TKinletTlsRandomSource Source = Installed.load(std::memory_order_acquire);
  return Source != nullptr ? Source(Count) : Crypto::RandomBytes(Count);
}

TKinletTlsRandomSource SetTlsRandomSource(TKinletTlsRandomSource Source) {
  return Installed.exchange(Source, std::memory_order_acq_rel);
}

}  // namespace Kinlet
