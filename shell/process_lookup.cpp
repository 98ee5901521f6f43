#include "shell/process_lookup.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QStringList>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/system/os_util.h"
#include "platform/os/uri_encoding.h"

namespace Meterix {

namespace {

const QString FileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString FileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
// Questions to the bus itself are answered at once by a live bus; a hung
// one must not freeze the window that asked.
constexpr int BusQueryTimeoutMs = 1000;

bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

}  // namespace

TProcessLookup::TProcessLookup() : FBus(QDBusConnection::sessionBus()) {}

TProcessLookup::TProcessLookup(const QDBusConnection& Bus) : FBus(Bus) {}

std::string TProcessLookup::SearchPage(const std::string& Address, const std::string& Name) {
  std::string Base = Address;
  while (!Base.empty() && (Base.back() == ' ' || Base.back() == '/')) Base.pop_back();
  while (!Base.empty() && Base.front() == ' ') Base.erase(0, 1);
  if (Base.empty()) throw EProcessLookupError(Language().Translate("No web search address is set."));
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

// A file manager that is running, or one the bus would start on the call.
bool TProcessLookup::FileManagerAvailable() {
  if (!FBus.isConnected()) return false;
  QDBusMessage Owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("NameHasOwner"));
  Owner << FileManagerService;
  const QDBusReply<bool> HasOwner = FBus.call(Owner, QDBus::Block, BusQueryTimeoutMs);
  if (HasOwner.isValid() && HasOwner.value()) return true;
  QDBusMessage Activatable = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("/org/freedesktop/DBus"),
                                                            QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("ListActivatableNames"));
  const QDBusReply<QStringList> Names = FBus.call(Activatable, QDBus::Block, BusQueryTimeoutMs);
  return Names.isValid() && Names.value().contains(FileManagerService);
}

bool TProcessLookup::OpenFileLocation(const std::string& Path) {
  const std::string Uri = Platform::FileUri(Path);
  if (Uri.empty()) return false;
  if (!FileManagerAvailable()) return OpenFolderOf(Path);
  QDBusMessage Show =
      QDBusMessage::createMethodCall(FileManagerService, FileManagerPath, FileManagerService, QStringLiteral("ShowItems"));
  Show << QStringList{QString::fromStdString(Uri)} << QString();
  // Not waited for: starting a file manager may take seconds.  A refusal
  // (the manager could not be started, or does not know the call) still
  // opens the folder.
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
