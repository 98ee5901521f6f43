// The two lookups every window listing applications offers on a row:
// search the web for the application's name, and show its file in the
// file manager.
//
// The file manager is asked over the session bus
// (org.freedesktop.FileManager1.ShowItems), which opens the folder with the
// file selected; when there is no bus, no file manager owns or can be
// started under that name, or the call fails, the folder itself is opened
// through xdg-open.
// The search goes to the service the user set in the hidden option
// WebSearchUrl, with the name percent-encoded as the query value: there is
// no built-in service, and an unset one is reported as such.  Neither
// waits for the program it hands over to; a program that cannot be
// started is not reported.
//
// GUI thread only (the bus call's answer arrives through the event loop).
#pragma once

#include <QDBusConnection>
#include <stdexcept>
#include <string>

namespace Meterix {

class EProcessLookupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TProcessLookup {
 public:
  // The session bus.
  TProcessLookup();
  // Another bus (a private one in tests).
  explicit TProcessLookup(const QDBusConnection& Bus);

  // Opens the browser at the search page for Name.  Raises
  // EProcessLookupError (translated text) when no usable search address is
  // set.
  void SearchWeb(const std::string& Name);
  // Shows the file at Path in the file manager.  True when the request
  // went out (to the bus, or to xdg-open without a bus); false for an
  // empty or relative path.
  bool OpenFileLocation(const std::string& Path);

  // The search page of Name at the service Address: Address (without a
  // trailing "/"), "/search?q=" and the encoded name.  Raises as
  // SearchWeb does for an address that is empty or not http(s).
  static std::string SearchPage(const std::string& Address, const std::string& Name);

 private:
  static bool OpenFolderOf(const std::string& Path);

  QDBusConnection FBus;
};

// The program's one lookup, created on first use.
TProcessLookup& ProcessLookup();

}  // namespace Meterix
