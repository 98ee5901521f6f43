// Fuzz target: the checks of echo replies and the decoders of route and
// neighbour answers.  The first byte picks the reader, the rest is the
// packet or netlink payload.  A reply that passes must have exactly the
// size of our request; anything but an answer is a finding.
#include <cstdint>
#include <cstdlib>

#include "platform/net/icmp_echo.h"
#include "platform/net/neighbours.h"

using namespace Meterix::Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const TByteSpan Bytes(Data + 1, Size - 1);
  const TEchoExpectation Expect{0, 0x2A2A, 0x0102};
  switch (Data[0] % 4) {
    case 0:
      if (IsEchoReply(Bytes, Expect) && Bytes.size() != 8 + EchoPayload.size()) std::abort();
      break;
    case 1: {
      int TTL = -1;
      if (IsRawIPv4EchoReply(Bytes, {10, 77, 0, 2}, Expect, TTL) && (TTL < 0 || TTL > 255)) std::abort();
      break;
    }
    case 2:
      if (auto R = DecodeRouteAnswer(Bytes); R && R->HasGateway && R->GatewayFamily == 0) std::abort();
      break;
    case 3:
      if (auto N = DecodeNeighbourMessage(Bytes); N && N->Index == 0) std::abort();
      break;
  }
  return 0;
}
