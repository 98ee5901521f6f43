// Fuzz target: a counter answer.  Findings: a value accepted whose text,
// trimmed of XML blanks, is not the value's own decimal form (leading
// zeros aside), or a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/upnp_soap.h"

using namespace Meterix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  uint64_t Value = 0;
  if (ParseCounterValue(Text, Value)) {
    std::string_view T = Text;
    while (!T.empty() && (T.front() == ' ' || T.front() == '\t' || T.front() == '\r' || T.front() == '\n'))
      T.remove_prefix(1);
    while (!T.empty() && (T.back() == ' ' || T.back() == '\t' || T.back() == '\r' || T.back() == '\n'))
      T.remove_suffix(1);
    while (T.size() > 1 && T.front() == '0') T.remove_prefix(1);
    if (T != std::to_string(Value)) abort();
  }
  (void)ReadCounterAnswer(Text, "TotalBytesReceived", Value);
  (void)IsInvalidActionFault(Text);
  return 0;
}
