#include "shell/help_page.h"

#include <QUrl>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/system/os_util.h"
#include "platform/os/desktop_actions.h"
#include "platform/ui/dialogs.h"

namespace Meterix {

bool OpenHelpPage() {
  const std::string Url = Settings().Hidden().HelpUrl.Get();
  if (Url.empty()) {
    // The package installs the manual page in every language; the desktop's
    // help browser shows it in the user's.
    if (Platform::OpenManualPage(ManualPageName, "1")) return true;
    Platform::ShowInformation(Language().Translate(
        "No help address is set, and no program to show the manual was found. Type \"man meterix\" in a terminal to "
        "read it."));
    return false;
  }
  // The browser is handed only an address it will fetch over TLS: the
  // option is typed into the hidden settings, and a plain or local address
  // there must not be opened behind the user's back.
  const QUrl Parsed(QString::fromStdString(Url), QUrl::StrictMode);
  if (!Parsed.isValid() || Parsed.scheme().compare("https", Qt::CaseInsensitive) != 0 || Parsed.host().isEmpty()) {
    Platform::ShowInformation(Language().Translate("The help address must use https"));
    return false;
  }
  return OSUtilities().OpenDocument(Url);
}

}  // namespace Meterix
