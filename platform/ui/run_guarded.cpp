/*
 * Catches whatever a call throws and passes its text to the installed handler, or to standard
 * error when none is set or the handler itself throws.
 */
#include "platform/ui/run_guarded.h"

#include <cstdio>
#include <exception>
#include <mutex>

namespace Meterix::Platform {

namespace {

std::mutex HandlerMutex;
TErrorHandler ErrorHandler;  // guarded by HandlerMutex

void ReportError(const std::string& Message) {
  TErrorHandler H;
  {
    // Copied under the lock but called after its release, so a handler may itself call
    // SetApplicationErrorHandler without deadlock.
    std::lock_guard<std::mutex> Guard(HandlerMutex);
    H = ErrorHandler;
  }
  if (H) {
    try {
      H(Message);
      return;
    } catch (...) {
      // The handler itself failed; fall through to standard error.
    }
  }
  std::fprintf(stderr, "Meterix: %s\n", Message.c_str());
}

}  // namespace

void SetApplicationErrorHandler(TErrorHandler Handler) {
  std::lock_guard<std::mutex> Guard(HandlerMutex);
  ErrorHandler = std::move(Handler);
}

void RunGuarded(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const std::exception& E) {
    ReportError(E.what());
  } catch (...) {
    ReportError("Unknown error");
  }
}

}  // namespace Meterix::Platform
