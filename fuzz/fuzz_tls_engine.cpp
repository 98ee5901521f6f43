// Fuzz target: the TLS engine after StartHandshake, with randomness from a
// fixed sequence so every run is reproducible.  The first byte seeds how
// the rest is cut into Feed calls of 1 to 64 bytes, or one whole call.
// Feed must never raise; once it reports frFailed the engine must stay
// failed, hold no keys and still hand out its queued alert.
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "kinlet/net/tls_client.h"
#include "kinlet/net/tls_random.h"

using namespace Kinlet;

namespace {

TBytes Fixed(int32_t Count) {
  static uint32_t State = 1;
  TBytes Out(static_cast<size_t>(Count));
  for (auto& B : Out) {
    State = State * 1103515245u + 12345u;
    B = static_cast<uint8_t>(State >> 24);
  }
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  SetTlsRandomSource(&Fixed);
  uint32_t Cut = Data[0];
  const TBytes Input(Data + 1, Data + Size);
  TKinletTlsClient Client("fuzz.example");
  Client.StartHandshake();
  TBytes Sink(1 << 16);
  size_t At = 0;
  while (At < Input.size()) {
    size_t Piece = Input.size() - At;
    if (Cut != 0) {
      Cut = Cut * 1103515245u + 12345u;
      Piece = std::min<size_t>(Piece, 1 + (Cut >> 16) % 64);
    }
    const TKinletTlsFeedResult Result = Client.Feed(Input, static_cast<int32_t>(At), static_cast<int32_t>(Piece));
    At += Piece;
    while (Client.PendingOutput() > 0) Client.TakeOutput(Sink, 0, static_cast<int32_t>(Sink.size()));
    if (Result == TKinletTlsFeedResult::frFailed) {
      if (Client.State() != TKinletTlsState::tsFailed || !Client.ClientHandshakeSecret().empty() ||
          Client.ReadProtection() != nullptr || Client.ErrorMessage().empty())
        std::abort();
      if (Client.Feed(Input, 0, 0) != TKinletTlsFeedResult::frFailed) std::abort();
      break;
    }
  }
  return 0;
}
