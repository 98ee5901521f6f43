// The main form's update check.  The checker is a service, on a floor
// beside the shell, so the main form cannot name it: windows/'s
// RegisterWindows() hands a maker here, the form makes its checker from it
// when it is created, and its "Check for Updates" action stays hidden while
// there is none.  GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Meterix {

class TUpdateChecker {
 public:
  virtual ~TUpdateChecker() = default;
  // The main form's ApplySettings: the options are copied in (automatic
  // checking, the last check's day, the addresses), then the automatic
  // check runs when it is due.
  virtual void ApplySettings() = 0;
  // The user's check (acCheckUpdates).
  virtual void Check() = 0;
  // The interface's language, whenever the main form translates itself.
  virtual void SetLanguageName(const std::string& Name) = 0;
};

using TUpdateCheckerMaker = std::function<std::unique_ptr<TUpdateChecker>()>;

// Replaces an earlier maker; an empty one takes it away.
void RegisterUpdateChecker(TUpdateCheckerMaker Maker);
// Null while no maker is registered.
std::unique_ptr<TUpdateChecker> MakeUpdateChecker();

}  // namespace Meterix
