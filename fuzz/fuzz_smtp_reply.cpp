// Fuzz target: the SMTP reply parser fed in random splits.  The first byte
// seeds the cuts; the rest is what a server sent.  Findings: replies or an
// error that depend on where the bytes were cut, a reply outside 100..599,
// more lines than the limit, or bytes buffered beyond the bound.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/smtp/smtp_reply.h"

using namespace Kinlet;

namespace {

struct TOutcome {
  std::vector<int32_t> Codes;
  std::vector<std::vector<std::string>> Lines;
  std::string Error;
};

TOutcome Parse(const uint8_t* Data, size_t Size, unsigned Seed, bool Whole) {
  TKinletSmtpReplyParser P;
  std::mt19937 Rng(Seed);
  TOutcome Out;
  size_t Pos = 0;
  try {
    while (Pos < Size) {
      const size_t Take = Whole ? std::min<size_t>(Size - Pos, 16384) : std::min<size_t>(Size - Pos, 1 + Rng() % 700);
      P.Append(Data + Pos, Take);
      Pos += Take;
      if (P.Buffered() > TKinletSmtpReplyParser::MaxBuffered) std::abort();
      std::unique_ptr<TKinletSmtpReply> R;
      while (P.TryTakeReply(R)) {
        if (R->Code < 100 || R->Code > 599) std::abort();
        if (R->Lines.empty() || R->Lines.size() > TKinletSmtpReplyParser::MaxLines) std::abort();
        for (const std::string& L : R->Lines)
          if (L.size() > TKinletSmtpReplyParser::MaxLine || L.find('\n') != std::string::npos) std::abort();
        Out.Codes.push_back(R->Code);
        Out.Lines.push_back(R->Lines);
      }
    }
  } catch (const EKinletException& E) {
    Out.Error = E.what();
  }
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const TOutcome Split = Parse(Data + 1, Size - 1, Data[0], false);
  const TOutcome Whole = Parse(Data + 1, Size - 1, Data[0], true);
  // A limit may trip on the buffer bound at a different read, but what was
  // read before the error, and whether there was one, may not depend on it.
  if (Split.Error.empty() != Whole.Error.empty()) {
    const std::string& E = Split.Error.empty() ? Whole.Error : Split.Error;
    if (E != "SMTP reply exceeds its size limit" && E != "SMTP reply line is too long") std::abort();
    return 0;
  }
  if (Split.Error.empty() && (Split.Codes != Whole.Codes || Split.Lines != Whole.Lines)) std::abort();
  if (!Split.Error.empty() && Split.Error == Whole.Error) {
    const size_t N = std::min(Split.Codes.size(), Whole.Codes.size());
    for (size_t I = 0; I < N; ++I)
      if (Split.Codes[I] != Whole.Codes[I] || Split.Lines[I] != Whole.Lines[I]) std::abort();
  }
  return 0;
}
