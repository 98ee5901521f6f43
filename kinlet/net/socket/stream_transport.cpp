#include "kinlet/net/socket/stream_transport.h"

#include <stdexcept>
#include <string>

namespace Kinlet {

std::vector<uint8_t> TKinletStreamTransport::PeerCertificate(int32_t Index) {
  throw std::out_of_range("peer certificate index " + std::to_string(Index) + " is out of range");
}

}  // namespace Kinlet
