// Fuzz target: the HTTP response parser fed in random splits.  The first
// three bytes choose the request method (HEAD or GET), the body limit and
// the seed of the cuts; the rest is the response.  Findings: a feed that
// consumes more than it was given, body slices beyond the limit, an error
// state that is left again, or an outcome that depends on the cuts.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "kinlet/net/http/http_response_parser.h"

using namespace Kinlet;

namespace {

struct TOutcome {
  TKinletHttpFeedResult Final = TKinletHttpFeedResult::hfNeedMore;
  std::string Body;
  std::string Error;
  int Status = 0;
};

TOutcome Parse(const uint8_t* Data, size_t Size, bool Head, int64_t Limit, unsigned Seed, bool Whole) {
  TKinletHttpResponseParser P;
  P.Reset(Head ? "HEAD" : "GET");
  P.MaxBodySize = Limit;
  std::mt19937 Rng(Seed);
  std::string Pending;
  size_t Offset = 0, Next = 0;
  TOutcome Out;
  for (;;) {
    size_t Consumed = 0;
    const size_t Given = Pending.size() - Offset;
    const TKinletHttpFeedResult R =
        P.Feed(reinterpret_cast<const uint8_t*>(Pending.data()) + Offset, Given, Consumed);
    if (Consumed > Given) std::abort();
    if (R == TKinletHttpFeedResult::hfBody) {
      if (P.BodyLength() <= 0 || P.BodyLength() > int32_t(Given)) std::abort();
      Out.Body.append(reinterpret_cast<const char*>(P.BodyData()), size_t(P.BodyLength()));
      if (Limit > 0 && int64_t(Out.Body.size()) > Limit) std::abort();
    }
    Offset += Consumed;
    if (R == TKinletHttpFeedResult::hfHeaders || R == TKinletHttpFeedResult::hfBody) continue;
    if (R == TKinletHttpFeedResult::hfNeedMore && Next < Size) {
      const size_t Segment = Whole ? Size : 1 + Rng() % 64;
      const size_t Take = std::min(Segment, Size - Next);
      Pending.erase(0, Offset);
      Offset = 0;
      Pending.append(reinterpret_cast<const char*>(Data) + Next, Take);
      Next += Take;
      continue;
    }
    Out.Final = R == TKinletHttpFeedResult::hfNeedMore ? P.FinishAtClose() : R;
    break;
  }
  if (Out.Final == TKinletHttpFeedResult::hfError) {
    if (P.State() != TKinletHttpParseState::psError || P.KeepAlive() || P.ErrorText().empty()) std::abort();
    size_t Consumed = 0;
    if (P.Feed(reinterpret_cast<const uint8_t*>("HTTP/1.1 200 OK\r\n\r\n"), 19, Consumed) !=
            TKinletHttpFeedResult::hfError ||
        P.State() != TKinletHttpParseState::psError)
      std::abort();
  }
  Out.Error = P.ErrorText();
  Out.Status = P.StatusCode();
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const bool Head = Data[0] & 1;
  const int64_t Limit = Data[1] == 0 ? 0 : int64_t(Data[1]) * 8;
  const unsigned Seed = Data[2];
  const TOutcome Split = Parse(Data + 3, Size - 3, Head, Limit, Seed, false);
  const TOutcome Whole = Parse(Data + 3, Size - 3, Head, Limit, Seed, true);
  // Where the bytes were cut must not change what was read.
  if (Split.Final != Whole.Final || Split.Error != Whole.Error || Split.Status != Whole.Status) std::abort();
  if (Split.Final == TKinletHttpFeedResult::hfComplete && Split.Body != Whole.Body) std::abort();
  return 0;
}
