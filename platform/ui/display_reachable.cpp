/*
 * Probes for a display by really connecting to it and closing the connection again.
 * DisplayReachable first works out which display kinds the toolkit would use, then tries X before
 * Wayland and stops at the first that answers. An argument outranks the environment variable of
 * the same purpose. Displays that fail are collected in Shown.
 */
#include "platform/ui/display_reachable.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace Meterix::Platform {

namespace {

std::string Env(const char* Name) {
  const char* V = std::getenv(Name);
  return V ? V : "";
}

// The value after an option of the toolkit's, in either of the forms it
// takes ("-platform x", "--platform x"); the last one counts.
std::string ArgumentValue(const std::vector<std::string>& Arguments, const std::string& Name) {
  // An option that comes last has no value and is ignored, hence the bound I + 1.
  std::string Value;
  for (size_t I = 0; I + 1 < Arguments.size(); ++I)
    if (Arguments[I] == "-" + Name || Arguments[I] == "--" + Name) Value = Arguments[I + 1];
  return Value;
}

bool XServerAnswers(const std::string& Display) {
  xcb_connection_t* C = xcb_connect(Display.empty() ? nullptr : Display.c_str(), nullptr);
  const bool Up = C && xcb_connection_has_error(C) == 0;
  // xcb_connect returns an object even when connecting failed, so it is released in both cases.
  if (C) xcb_disconnect(C);
  return Up;
}

bool CompositorAnswers(const std::string& Name) {
  std::string Path = Name;
  if (Path.empty()) return false;
  // With XDG_RUNTIME_DIR=/run/user/1000, "wayland-0" becomes "/run/user/1000/wayland-0"; an
  // absolute path is used as it is.
  if (Path[0] != '/') {
    const std::string Runtime = Env("XDG_RUNTIME_DIR");
    if (Runtime.empty()) return false;
    Path = Runtime + "/" + Path;
  }
  sockaddr_un Address{};
  // A path that exactly fills sun_path is refused too, leaving room for the terminating zero.
  if (Path.size() >= sizeof Address.sun_path) return false;
  Address.sun_family = AF_UNIX;
  std::memcpy(Address.sun_path, Path.c_str(), Path.size());
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  const bool Up = connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0;
  close(Fd);
  return Up;
}

}  // namespace

bool DisplayReachable(const std::vector<std::string>& Arguments, std::string& Shown) {
  Shown.clear();
  std::string Platforms = ArgumentValue(Arguments, "platform");
  if (Platforms.empty()) Platforms = Env("QT_QPA_PLATFORM");
  bool TryX = Platforms.empty(), TryWayland = Platforms.empty();
  // "wayland;xcb", each name perhaps with ":options".
  size_t Start = 0;
  while (Start < Platforms.size()) {
    size_t End = Platforms.find(';', Start);
    if (End == std::string::npos) End = Platforms.size();
    std::string Name = Platforms.substr(Start, End - Start);
    Name = Name.substr(0, Name.find(':'));
    // One other name in the list settles the answer without a probe: "xcb;offscreen" returns true.
    // The prefix test also takes names such as "wayland-egl".
    if (Name == "xcb") TryX = true;
    else if (Name.rfind("wayland", 0) == 0) TryWayland = true;
    else if (!Name.empty()) return true;
    Start = End + 1;
  }
  std::string XDisplay = ArgumentValue(Arguments, "display");
  if (XDisplay.empty()) XDisplay = Env("DISPLAY");
  const std::string WaylandDisplay = Env("WAYLAND_DISPLAY");
  if (TryX && !XDisplay.empty()) {
    if (XServerAnswers(XDisplay)) return true;
    Shown = "DISPLAY=" + XDisplay;
  }
  if (TryWayland && !WaylandDisplay.empty()) {
    if (CompositorAnswers(WaylandDisplay)) return true;
    Shown += (Shown.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + WaylandDisplay;
  }
  return false;
}

}  // namespace Meterix::Platform
