/*
 * Builds the text of a tint2 configuration and starts the panel on such a file. Writing the text
 * to ConfigFile is left to the caller, between the two calls.
 */
#include "tests/support/tint2_panel.h"

namespace Meterix::Testing {

std::string Tint2Config(const std::string& Position, bool WithTray) {
  // T is tint2's letter for the taskbar, S for the system tray and C for the clock.
  return std::string("panel_items = ") + (WithTray ? "TSC" : "TC") + "\n" +
         "panel_position = " + Position + "\n"
         "panel_size = 100% 30\n"
         "panel_layer = top\n"
         "panel_dock = 0\n"
         "strut_policy = follow_size\n"
         "wm_menu = 0\n"
         "panel_background_id = 0\n" +
         (WithTray ? "systray_padding = 0 4 2\n"
                     "systray_icon_size = 22\n"
                   : "") +
         "time1_format = %H:%M\n"
         "taskbar_mode = single_desktop\n";
}

std::unique_ptr<TDesktopProgram> StartTint2(const std::string& ConfigFile, const std::string& Log) {
  return std::make_unique<TDesktopProgram>(std::vector<std::string>{"/usr/bin/tint2", "-c", ConfigFile}, Log);
}

}  // namespace Meterix::Testing
