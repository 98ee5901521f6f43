/*
 * Keeps the one registered maker in a function-local static, constructed on first use, and calls
 * it on request.
 */
#include "shell/update_checker.h"

namespace Meterix {

namespace {

TUpdateCheckerMaker& Maker() {
  static TUpdateCheckerMaker M;
  return M;
}

}  // namespace

void RegisterUpdateChecker(TUpdateCheckerMaker M) { Maker() = std::move(M); }

std::unique_ptr<TUpdateChecker> MakeUpdateChecker() { return Maker() ? Maker()() : nullptr; }

}  // namespace Meterix
