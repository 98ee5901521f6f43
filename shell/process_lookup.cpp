#include "shell/process_lookup.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/system/os_util.h"
#include "platform/os/uri_encoding.h"

namespace Meterix {

namespace {

const QString FileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString FileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

}  // namespace

TProcessLookup::TProcessLookup() : FBus(QDBusConnection::sessionBus()) {}

TProcessLookup::TProcessLookup(const QDBusConnection& Bus) : FBus(Bus) {}

std::string TProcessLookup::SearchPage(const std::string& Address, const std::string& Name) {
  std::string Base = Address;
  while (!Base.empty() && (Base.back() == ' ' || Base.back() == '/')) Base.pop_back();
  while (!Base.empty() && Base.front() == ' ') Base.erase(0, 1);
  // The message says where the address is set: no window but the hidden
  // settings offers it.
  if (Base.empty())
    throw EProcessLookupError(Language().Translate(
        "No web search address is set: enter one as \"Web search address\" in the Hidden Settings (Ctrl+O in the "
        "Settings window)."));
  // Only a web address: the setting is handed to xdg-open, which would
  // just as well open a local file or start another program's scheme.
  if (!StartsWith(Base, "https://") && !StartsWith(Base, "http://"))
    throw EProcessLookupError(Language().Translate("The web search address must start with http:// or https://."));
  return Base + "/search?q=" + Platform::PercentEncode(Name);
}

void TProcessLookup::SearchWeb(const std::string& Name) {
  OSUtilities().OpenDocument(SearchPage(Settings().Hidden().WebSearchUrl.Get(), Name));
}

bool TProcessLookup::OpenFolderOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return OSUtilities().OpenDocument(Slash == 0 ? "/" : Path.substr(0, Slash));
}

bool TProcessLookup::OpenFileLocation(const std::string& Path) {
  const std::string Uri = Platform::FileUri(Path);
  if (Uri.empty()) return false;
  if (!FBus.isConnected()) return OpenFolderOf(Path);
  QDBusMessage Show =
      QDBusMessage::createMethodCall(FileManagerService, FileManagerPath, FileManagerService, QStringLiteral("ShowItems"));
  Show << QStringList{QString::fromStdString(Uri)} << QString();
  // Not waited for: the bus may first have to start a file manager.  Its
  // answer comes through the event loop; an error (no file manager owns
  // or can be started under the name, or it refused) opens the folder
  // instead.  Asking the bus beforehand whether one exists would block
  // the window on a busy machine and still not tell whether it works.
  auto* Watcher = new QDBusPendingCallWatcher(FBus.asyncCall(Show), nullptr);
  QObject::connect(Watcher, &QDBusPendingCallWatcher::finished, [Path](QDBusPendingCallWatcher* W) {
    if (W->isError()) OpenFolderOf(Path);
    W->deleteLater();
  });
  return true;
}

TProcessLookup& ProcessLookup() {
  static TProcessLookup Instance;
  return Instance;
}

}  // namespace Meterix
