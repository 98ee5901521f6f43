// Fuzz target: the EHLO capability list.  The input's lines become the
// reply's lines; Load, Has and Advertises must agree with each other: a
// mechanism is advertised only by an AUTH line, every kept line is trimmed
// and not empty, and the lookups do not depend on letter case.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kinlet/net/smtp/smtp_auth.h"
#include "kinlet/net/smtp/smtp_capabilities.h"

using namespace Kinlet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  TKinletSmtpReply Reply;
  Reply.Code = 250;
  size_t Start = 0;
  for (;;) {
    const size_t End = Text.find('\n', Start);
    Reply.Lines.push_back(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  TKinletSmtpCapabilities C;
  C.Load(Reply);
  if (C.Lines().size() + 1 > Reply.Lines.size() + 1) std::abort();
  for (const std::string& L : C.Lines()) {
    if (L.empty()) std::abort();
    if (static_cast<unsigned char>(L.front()) <= 32 || static_cast<unsigned char>(L.back()) <= 32) std::abort();
  }
  std::string Upper = Text;
  for (char& Ch : Upper)
    if (Ch >= 'a' && Ch <= 'z') Ch = char(Ch - 32);
  TKinletSmtpReply UpperReply = Reply;
  for (std::string& L : UpperReply.Lines)
    for (char& Ch : L)
      if (Ch >= 'a' && Ch <= 'z') Ch = char(Ch - 32);
  TKinletSmtpCapabilities U;
  U.Load(UpperReply);
  for (uint8_t V = 0; V <= 7; ++V) {
    const auto M = TKinletSmtpAuthMechanism(V);
    const bool Advertised = C.Advertises(M);
    if (Advertised && !C.Has("auth")) std::abort();
    if (Advertised != U.Advertises(M)) std::abort();
    if (Advertised && ChooseMechanism(AllSmtpAuthMechanisms, M, C) != M) std::abort();
    if (!Advertised && ChooseMechanism(AllSmtpAuthMechanisms, M, C) != TKinletSmtpAuthMechanism::samNone) std::abort();
  }
  for (const char* K : {"STARTTLS", "PIPELINING", "AUTH", "SIZE", "8BITMIME"})
    if (C.Has(K) != U.Has(K)) std::abort();
  return 0;
}
