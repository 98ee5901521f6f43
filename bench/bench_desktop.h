// A desktop of the benchmark's own for the real program: Xvfb on a free
// display, a window manager (openbox) and a panel (tint2) with a tray, all
// children stopped by their pids; and the program's taskbar widget on it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_processes.h"

namespace Meterix::Bench {

// Xvfb on a display of its own, far above the numbers people and tools
// take by default (":0" is where a stray client of someone else's would
// knock); the display's name, empty when it did not come up.
inline std::string StartXvfb(TChildren& Children, const std::string& Log) {
  for (int N = 400 + getpid() % 200, Tries = 0; Tries < 200; ++Tries, N = 400 + (N - 400 + 1) % 200) {
    const std::string Number = std::to_string(N);
    if (access(("/tmp/.X" + Number + "-lock").c_str(), F_OK) == 0 ||
        access(("/tmp/.X11-unix/X" + Number).c_str(), F_OK) == 0)
      continue;
    const pid_t Pid = Children.Start({"/usr/bin/Xvfb", ":" + Number, "-nolisten", "tcp", "-screen", "0", "1280x800x24"},
                                     Log);
    if (Pid <= 0) return "";
    if (WaitUntil([&] { return access(("/tmp/.X11-unix/X" + Number).c_str(), F_OK) == 0; }, 30)) return ":" + Number;
    Children.Stop(Pid);
  }
  return "";
}

// openbox and a tint2 panel with a tray and a clock along the bottom, on
// the display in DISPLAY; tint2's configuration is written into Folder,
// their messages go to Logs/openbox.log and Logs/tint2.log.
inline void StartWindowManagerAndPanel(TChildren& Children, const std::filesystem::path& Folder,
                                       const std::string& Logs) {
  Children.Start({"/usr/bin/openbox", "--sm-disable"}, Logs + "/openbox.log");
  {
    std::ofstream Rc(Folder / "tint2rc");
    Rc << "panel_items = TSC\npanel_position = bottom center horizontal\npanel_size = 100% 30\n"
          "panel_layer = top\npanel_dock = 0\nstrut_policy = follow_size\nwm_menu = 0\n"
          "panel_background_id = 0\nsystray_padding = 0 4 2\nsystray_icon_size = 22\ntime1_format = %H:%M\n"
          "taskbar_mode = single_desktop\n";
  }
  Children.Start({"/usr/bin/tint2", "-c", (Folder / "tint2rc").string()}, Logs + "/tint2.log");
}

// The visible dock windows of a process (the taskbar widget), their ids
// each followed by a space.
inline std::string DockWindowsOf(pid_t Pid) {
  std::string Ids, Found;
  RunCaptured({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(Pid)}, &Ids);
  std::istringstream S(Ids);
  for (std::string Id; S >> Id;) {
    std::string Type;
    RunCaptured({"/usr/bin/xprop", "-id", Id, "_NET_WM_WINDOW_TYPE"}, &Type);
    if (Type.find("_NET_WM_WINDOW_TYPE_DOCK") != std::string::npos) Found += Id + " ";
  }
  return Found;
}

}  // namespace Meterix::Bench
