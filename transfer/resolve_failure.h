// A name lookup that failed, said for the user: one sentence per kind of
// resolver failure, with %s for the name, in English as the key of its
// translations.  The library's own message stays below it for the curious;
// callers translate the sentence and fill the name in.
#pragma once

#include <exception>
#include <string>

namespace Meterix {

struct TResolveFailureText {
  const char* Pattern = nullptr;  // nullptr: no sentence for this failure
  std::string Host;
};

// The sentence for a failed lookup caught as Failure; no pattern when it is
// no lookup failure, or one without a known cause (timed out, cancelled).
TResolveFailureText ResolveFailureTextOf(const std::exception& Failure);

}  // namespace Meterix
