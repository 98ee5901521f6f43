// The program's own line to the X server, for the few window-manager
// conversations Qt has no API for: dock type and struts, the motif hints of
// a locked window, _NET_WM_STATE atoms Qt does not manage, and notices when
// the desktop's work area or another dock's strut changes.
//
// It is a connection of its own, not Qt's: selecting root-window events on
// Qt's connection would change the event masks Qt relies on (each client
// has its own mask on a window, so ours never disturbs Qt's).  Requests
// here name Qt's windows by their X ids; the server does not care which
// client asks.
//
// Everything runs on the GUI thread.  Events arrive through a socket
// notifier; replies read in between may leave events queued inside xcb,
// so every call that waits for a reply also schedules a drain.
#pragma once

#include <QPointer>
#include <QSize>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct xcb_connection_t xcb_connection_t;
class QSocketNotifier;

namespace Meterix::Platform {

class TX11Desktop {
 public:
  // Null unless the program runs on Qt's xcb platform and the display
  // answers.  Created on first use, after the QApplication exists.
  static TX11Desktop* Instance();

  TX11Desktop(const TX11Desktop&) = delete;
  TX11Desktop& operator=(const TX11Desktop&) = delete;
  ~TX11Desktop();

  uint32_t Root() const { return FRoot; }
  QSize RootSize() const;
  uint32_t Atom(const char* Name);

  // The 32-bit values of a property; empty when the window lacks it.
  std::vector<uint32_t> Property32(uint32_t Window, uint32_t Property);
  void SetProperty32(uint32_t Window, uint32_t Property, uint32_t Type, const std::vector<uint32_t>& Values);
  void DeleteProperty(uint32_t Window, uint32_t Property);

  // Adds or removes two _NET_WM_STATE atoms the way a mapped window must:
  // a client message to the root window that the window manager acts on.
  void SendState(uint32_t Window, bool Add, uint32_t First, uint32_t Second = 0);

  // Top-level windows and, one level down, the clients inside the frames a
  // window manager made: every window that may carry a strut.
  std::vector<uint32_t> ClientCandidates();
  bool Viewable(uint32_t Window);
  // The window's rectangle in root coordinates; empty when it is gone.
  std::vector<int> RootRect(uint32_t Window);

  // Called on every PropertyNotify of Property on Window; Watch selects
  // property changes on Window through this connection only.
  int Watch(uint32_t Window, uint32_t Property, std::function<void()> Notice);
  void Unwatch(int Id);

  void Flush();

 private:
  TX11Desktop(xcb_connection_t* Connection, uint32_t Root, QSize RootSize);
  void Drain();
  void ScheduleDrain();

  xcb_connection_t* FConnection;
  uint32_t FRoot;
  QSize FRootSize;
  std::map<std::string, uint32_t> FAtoms;
  struct TWatch {
    uint32_t Window, Property;
    std::function<void()> Notice;
  };
  std::map<int, TWatch> FWatches;
  int FNextId = 1;
  QPointer<QSocketNotifier> FNotifier;  // a child of the application, so it dies before it
  bool FDrainQueued = false;
};

}  // namespace Meterix::Platform
