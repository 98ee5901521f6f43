/*
 * Runs an update check on a detached thread and brings its outcome back to the GUI thread. Check
 * hands the worker its own TOnlineThread and a shared token, never the checker itself; the worker
 * fetches and compares, then queues a completion. That completion reaches CheckDone only if the
 * token still names an owner, and CheckDone records the day and calls the hooks.
 */
#include "services/online_update.h"

#include <exception>
#include <mutex>
#include <thread>

#include "core/formats/date_time.h"
#include "core/settings/language.h"
#include "core/system/gui_dispatcher.h"
#include "core/system/tick_count.h"
#include "core/system/version.h"
#include "transfer/url_client.h"

namespace Meterix {

namespace {

// Shared by all checkers in the process, and atomic because workers lower it on their own threads.
std::atomic<int> Running{0};

bool StartsWithHttps(const std::string& Url) {
  if (Url.size() < 8) return false;
  std::string Scheme = Url.substr(0, 8);
  for (char& C : Scheme)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return Scheme == "https://";
}

std::string QueryValue(const std::string& Text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  // The unsigned type keeps bytes above 127 from becoming negative indexes into Hex. A space
  // becomes %20, and a two-byte UTF-8 letter becomes two such groups.
  for (unsigned char C : Text) {
    if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
        C == '_' || C == '~') {
      Out += char(C);
    } else {
      Out += '%';
      Out += Hex[C >> 4];
      Out += Hex[C & 15];
    }
  }
  return Out;
}

int32_t TodaySerial() { return static_cast<int32_t>(Today()); }

}  // namespace

// The checker's side of its checks: a completion runs only while Owner is
// set, and Owner is cleared under the lock that a worker holds while it
// queues, so no completion is queued to a dispatcher the program has
// already taken down.
struct TOnlineUpdate::TToken {
  std::mutex Lock;
  TOnlineUpdate* Owner = nullptr;
};

std::string TOnlineThread::GetLocalVersion() { return VersionText ? VersionText : ""; }

std::string TOnlineThread::RemoteUrl() const {
  // The question mark is added unconditionally, so Url must not carry a query of its own.
  return Url + "?ver=" + QueryValue(GetLocalVersion()) + "&random=" + std::to_string(GetTickCount64());
}

void TOnlineThread::Run() {
  Result = orOtherFailure;
  try {
    LocalVersion = GetLocalVersion();
    RemoteVersion.clear();
    TUrlClient Client;
    Client.MaxBodySize = MaxVersionFileSize;
    // The version file is where the maker puts it: a move is no answer.
    Client.AllowRedirects = false;
    std::string Body;
    if (!Client.Get(RemoteUrl(), Body)) {
      Failure = Client.StatusCode != 0 && Client.LastError().empty() ? "HTTP " + std::to_string(Client.StatusCode)
                                                                      : Client.LastError();
    } else if (Client.StatusCode < 200 || Client.StatusCode > 299) {
      Failure = "HTTP " + std::to_string(Client.StatusCode);
    } else if (!ReadRemoteVersion(Body, RemoteVersion)) {
      Failure = "not a version";
    }
    // The local version is tested first: when both are missing, the local one is reported.
    if (LocalVersion.empty()) {
      Result = orLocalUnreadable;
    } else if (RemoteVersion.empty()) {
      Result = orRemoteUnreadable;
    } else {
      Result = CompareVersions(LocalVersion, RemoteVersion);
    }
  } catch (const std::exception& E) {
    Failure = E.what();
    Result = orOtherFailure;
  }
}

TOnlineUpdate::TOnlineUpdate(const std::string& VersionUrl, const std::string& DownloadUrl)
    : VersionUrl(VersionUrl), DownloadUrl(DownloadUrl), FToken(std::make_shared<TToken>()) {
  FToken->Owner = this;
}

TOnlineUpdate::~TOnlineUpdate() {
  std::lock_guard<std::mutex> L(FToken->Lock);
  FToken->Owner = nullptr;
}

int TOnlineUpdate::RunningChecks() { return Running.load(); }

bool TOnlineUpdate::CanOpenDownloadUrl() const { return StartsWithHttps(DownloadUrl) && DownloadUrl.size() > 8; }

void TOnlineUpdate::AutoCheck() {
  // With LastCheck at day 100, day 107 starts nothing and day 108 starts a check. LastCheck moves
  // only in CheckDone, so a second call made before the completion starts another check.
  if (!AutoCheckEnabled) return;
  const int32_t Today = TodaySerial();
  // A last check dated after today (a clock set back, a copied database)
  // would otherwise hold the next check off for as long.
  if (Today - LastCheck > 7 || LastCheck > Today) Check(true);
}

void TOnlineUpdate::Check(bool Silent) {
  if (VersionUrl.empty()) {
    if (!Silent && OnError) OnError(GetText("The update service is not configured"));
    return;
  }
  if (!StartsWithHttps(VersionUrl)) {
    if (!Silent && OnError) OnError(GetText("The update address must use https"));
    return;
  }
  auto Thread = std::make_shared<TOnlineThread>();
  Thread->Url = VersionUrl;
  Thread->Silent = Silent;
  // Raised before the thread exists, so a started check is never missed in the count; the handler
  // below takes it back when no thread could be made.
  ++Running;
  try {
    // The worker captures the token and not this, since the checker may be gone before the request
    // ends.
    std::thread([Thread, Token = FToken] {
      Thread->Run();
      {
        std::lock_guard<std::mutex> L(Token->Lock);
        if (Token->Owner) {
          // No GUI queue any more means the program is ending: dropped.
          TryQueueOnGui([Thread, Token] {
            TOnlineUpdate* Owner = nullptr;
            {
              std::lock_guard<std::mutex> L(Token->Lock);
              Owner = Token->Owner;
            }
            // Called with the lock released: a hook may destroy the checker, whose destructor
            // takes the same lock and would wait forever. Owner is used unlocked here, so the
            // checker must be destroyed on the GUI thread.
            if (Owner) Owner->CheckDone(*Thread);
          });
        }
      }
      // Lowered after the queueing, so at zero no worker will queue anything more, though a queued
      // completion may still be waiting.
      --Running;
    }).detach();
  } catch (const std::exception&) {
    --Running;
    throw;
  }
}

std::string TOnlineUpdate::GetText(const std::string& Key) const {
  const TLanguageTable Table = Language().Table(LanguageName);
  const auto It = Table.find(Key);
  return It == Table.end() ? Key : It->second;
}

void TOnlineUpdate::ShowUpdateDialog(const std::string& LocalVersion, const std::string& RemoteVersion) {
  if (OnShowUpdateDialog) OnShowUpdateDialog(*this, LocalVersion, RemoteVersion);
}

void TOnlineUpdate::CheckDone(const TOnlineThread& Thread) {
  // Failed checks move the date as well, so an automatic check that failed is not repeated for a
  // week. It is set before OnChecked, which thus sees the new day.
  LastCheck = TodaySerial();
  if (AutoCheckEnabled && OnChecked) OnChecked(*this);
  switch (Thread.Result) {
    case orSameVersion:
      if (!Thread.Silent && OnInformation)
        OnInformation(GetText("No new version is available at this time. You are using the latest version."));
      break;
    case orNewVersion:
      // Silent is not asked here: an automatic check shows the dialog as well.
      ShowUpdateDialog(Thread.LocalVersion, Thread.RemoteVersion);
      break;
    case orLocalUnreadable:
      if (!Thread.Silent && OnError) OnError(GetText("Unable to read local version information"));
      break;
    case orRemoteUnreadable:
      if (!Thread.Silent && OnError) OnError(GetText("Unable to read remote version information"));
      break;
    default:
      break;
  }
}

}  // namespace Meterix
