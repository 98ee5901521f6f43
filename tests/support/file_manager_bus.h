// A session bus of the test's own (dbus-daemon with a configuration of our
// own, so no file manager of this machine can be activated on it) and a
// stand-in file manager on it that writes down every ShowItems call, one
// line per item: scheme, TAB, the URI's path decoded by Python's own
// parser, TAB, the startup id, TAB, the URI as received.
// Free of Qt: the test connects to Address() with its own toolkit.
#pragma once

#include <string>

#include "tests/support/peer_process.h"

namespace Meterix::Testing {

class TFileManagerBus {
 public:
  // Starts the bus with its configuration in Folder.  With Activatable the
  // bus starts the stand-in itself on the first call to its name, as
  // desktops start their file manager; it then writes to Record.  False
  // (with a test failure that shows the bus's log) when it cannot start.
  bool StartBus(const std::string& Folder, bool Activatable = false, const std::string& Record = {});
  // Starts the stand-in on the bus and waits until it owns its name.  With
  // Refuse every call is answered with an error.
  bool StartFileManager(const std::string& Record, bool Refuse = false);
  void Stop();

  // The bus's address, for DBUS_SESSION_BUS_ADDRESS or a connection.
  const std::string& Address() const { return FAddress; }
  std::string BusLog() const { return FBus.Log(); }
  std::string FileManagerLog() const { return FFileManager.Log(); }

  static std::string StandIn();

 private:
  TPeerProcess FBus, FFileManager;
  std::string FAddress;
};

}  // namespace Meterix::Testing
