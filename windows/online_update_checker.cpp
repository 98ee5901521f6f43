/*
 * Ties the update service to the settings and the dialogs: callbacks set in the constructor show
 * its results and store the day of the last check, and ApplySettings feeds the stored options back
 * in.
 */
#include "windows/online_update_checker.h"

#include "core/settings/settings.h"
#include "platform/ui/dialogs.h"
#include "services/online_update.h"
#include "shell/update_dialog.h"

namespace Meterix {

TOnlineUpdateChecker::TOnlineUpdateChecker()
    : FUpdate(std::make_unique<TOnlineUpdate>(Settings().Hidden().UpdateVersionUrl.Get(),
                                              Settings().Hidden().UpdateDownloadUrl.Get())) {
  FUpdate->OnChecked = [](TOnlineUpdate& U) {
    Settings().UpdateLastAutoCheck = U.LastCheck;
    Settings().Save();
  };
  FUpdate->OnInformation = [](const std::string& Text) { Platform::ShowInformation(Text); };
  FUpdate->OnError = [](const std::string& Text) { Platform::ShowError(Text); };
  FUpdate->OnShowUpdateDialog = [](TOnlineUpdate& U, const std::string& Local, const std::string& Remote) {
    // U is captured by reference, so the text callback must not be used after the service is gone.
    // An address that cannot be opened is passed on as an empty text.
    ShowUpdateDialog([&U](const std::string& Key) { return U.GetText(Key); }, Local, Remote,
                     U.CanOpenDownloadUrl() ? U.DownloadUrl : "");
  };
}

TOnlineUpdateChecker::~TOnlineUpdateChecker() = default;

void TOnlineUpdateChecker::ApplySettings() {
  const TSettings& S = Settings();
  // The addresses are hidden options, read again with the others.
  FUpdate->VersionUrl = S.Hidden().UpdateVersionUrl.Get();
  FUpdate->DownloadUrl = S.Hidden().UpdateDownloadUrl.Get();
  FUpdate->AutoCheckEnabled = S.EnableUpdateAutoCheck;
  FUpdate->LastCheck = S.UpdateLastAutoCheck;
  // Comes last, so that the check runs with the addresses, switch and day just copied in.
  FUpdate->AutoCheck();
}

void TOnlineUpdateChecker::Check() { FUpdate->Check(false); }

void TOnlineUpdateChecker::SetLanguageName(const std::string& Name) { FUpdate->LanguageName = Name; }

}  // namespace Meterix
