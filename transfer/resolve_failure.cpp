/*
 * Picks a fixed English sentence by the kind of lookup failure and returns it with the host name,
 * leaving %s in place so the caller can translate before filling it in.
 */
#include "transfer/resolve_failure.h"

#include "kinlet/net/socket/errors.h"

namespace Meterix {

using namespace Kinlet;

TResolveFailureText ResolveFailureTextOf(const std::exception& Failure) {
  // The pointer form of the cast gives null for other exception types instead of throwing.
  const auto* E = dynamic_cast<const EKinletResolveError*>(&Failure);
  if (!E) return {};
  const char* Pattern = nullptr;
  switch (E->Failure) {
    case TKinletResolveFailure::rfNoSuchName: Pattern = "The name %s does not exist."; break;
    case TKinletResolveFailure::rfNoAddress: Pattern = "The name %s exists but has no address."; break;
    case TKinletResolveFailure::rfTryAgain:
      Pattern = "The name server could not answer for %s now. Try again later.";
      break;
    case TKinletResolveFailure::rfServerFailed: Pattern = "The name server failed to look up %s."; break;
    case TKinletResolveFailure::rfNoMemory: Pattern = "There was not enough memory to look up %s."; break;
    case TKinletResolveFailure::rfSystem: Pattern = "The system could not look up %s."; break;
    case TKinletResolveFailure::rfBadRequest: Pattern = "The name %s cannot be looked up in this form."; break;
    case TKinletResolveFailure::rfNoUsableAddress: Pattern = "None of the addresses of %s can be used here."; break;
    // Leaves Pattern null, so this kind ends in the same empty result as an unrelated exception.
    case TKinletResolveFailure::rfOther: break;
  }
  if (!Pattern) return {};
  // Pattern is a string literal and Host a string of its own, so the result may outlive the
  // exception.
  return {Pattern, E->Host};
}

}  // namespace Meterix
