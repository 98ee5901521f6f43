// The main form's update checker: the service's TOnlineUpdate with what
// it shows (the message boxes and the update dialog) and where it keeps
// its day (UpdateLastAutoCheck, saved with the settings after every
// completed check while automatic checking is on).
#pragma once

#include <memory>

#include "shell/update_checker.h"

namespace Meterix {

class TOnlineUpdate;

class TOnlineUpdateChecker : public TUpdateChecker {
 public:
  TOnlineUpdateChecker();
  ~TOnlineUpdateChecker() override;

  void ApplySettings() override;
  void Check() override;
  void SetLanguageName(const std::string& Name) override;

  TOnlineUpdate& Update() const { return *FUpdate; }

 private:
  std::unique_ptr<TOnlineUpdate> FUpdate;
};

}  // namespace Meterix
