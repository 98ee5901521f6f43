// Help from the tray menu and the settings window: the online manual at
// the hidden option HelpUrl, opened in the browser, and an address that is
// not https is not opened.  There is no built-in address; while the option
// is empty the installed manual page is shown by the desktop's help
// browser, and only where none can show it is the user told so.
#pragma once

#include <string>

namespace Meterix {

// The installed manual page, section 1.
inline constexpr const char* ManualPageName = "meterix";

// True when the browser was asked to open the page; otherwise the reason
// is shown in an information box.
bool OpenHelpPage();

}  // namespace Meterix
