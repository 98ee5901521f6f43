// The update check: the program's own version beside the one the maker
// publishes in a small text file, fetched over https on a thread of its
// own; a different text shows the update dialog.  Checks start from the
// main window (the user's, or automatically once more than seven days have
// passed since the last one) and complete on the GUI thread.
//
// What is shown goes through hooks, so that this Qt-free service names no
// window: the information and error boxes and the update dialog are set
// by whoever owns the checker.  Without them nothing is shown.
//
// Only https is asked: a version address of any other scheme fails at once
// without a request.  An address that is not set makes a manual check say
// so and an automatic one do nothing.
//
// Lifetime: a check in flight may outlive its checker.  Its thread frees
// itself, and a completion that arrives after the checker is gone (or
// while it is being destroyed) runs nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "services/update_version.h"

namespace Meterix {

// The largest version file read; a longer answer is a failure.
inline constexpr int64_t MaxVersionFileSize = 1024;

// One check: reads both versions and compares them.  Run() is the body
// that TOnlineUpdate::Check runs on a thread of its own (tests call it on
// theirs).
class TOnlineThread {
 public:
  std::string Url;
  bool Silent = false;
  std::string LocalVersion;
  std::string RemoteVersion;
  int32_t Result = orOtherFailure;
  // Why the remote version could not be read ("HTTP 404", the transport's
  // own message), for logs.
  std::string Failure;

  // Fills the fields above.
  void Run();

  // The local version: the program's own (empty when unreadable).
  static std::string GetLocalVersion();
  // Url with the local version and a tick count added as the query.
  std::string RemoteUrl() const;
};

class TOnlineUpdate {
 public:
  TOnlineUpdate(const std::string& VersionUrl, const std::string& DownloadUrl);
  ~TOnlineUpdate();
  TOnlineUpdate(const TOnlineUpdate&) = delete;
  TOnlineUpdate& operator=(const TOnlineUpdate&) = delete;

  std::string LanguageName = "English";
  bool AutoCheckEnabled = false;
  int32_t LastCheck = 0;  // whole day serial of the last completed check
  std::string VersionUrl;
  std::string DownloadUrl;
  // Run after a completed check while AutoCheckEnabled is on.
  std::function<void(TOnlineUpdate&)> OnChecked;

  // What the check shows (GUI thread).
  std::function<void(const std::string& Text)> OnInformation;
  std::function<void(const std::string& Text)> OnError;
  std::function<void(TOnlineUpdate&, const std::string& LocalVersion, const std::string& RemoteVersion)>
      OnShowUpdateDialog;

  // A check when automatic checking is on and more than seven whole days
  // have passed since LastCheck (or LastCheck lies after today).
  void AutoCheck();
  // Starts a check; returns at once.
  void Check(bool Silent);
  // Key in the table of LanguageName; Key itself when either is missing.
  std::string GetText(const std::string& Key) const;
  void ShowUpdateDialog(const std::string& LocalVersion, const std::string& RemoteVersion);
  // The completion, on the GUI thread.
  void CheckDone(const TOnlineThread& Thread);

  // The download page may be opened only when it is an https address.
  bool CanOpenDownloadUrl() const;

  // Checks whose thread has not ended yet, in the whole process.
  static int RunningChecks();

 private:
  struct TToken;
  std::shared_ptr<TToken> FToken;
};

}  // namespace Meterix
