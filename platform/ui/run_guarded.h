// The guard every call from the event loop runs under: an exception must
// never cross the event loop, so it is handed to the application's error
// handler (the product's error box, once the main form installs it) and the
// program goes on.
#pragma once

#include <functional>
#include <string>

namespace Meterix::Platform {

using TErrorHandler = std::function<void(const std::string& Message)>;

// The handler that shows errors caught by RunGuarded; by default they are
// written to standard error.
void SetApplicationErrorHandler(TErrorHandler Handler);
// Runs Call, turning any exception into a call of the error handler.
void RunGuarded(const std::function<void()>& Call);

}  // namespace Meterix::Platform
