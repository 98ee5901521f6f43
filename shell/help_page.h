// Help from the tray menu and the settings window: the online manual at
// the hidden option HelpUrl, opened in the browser.  There is no built-in
// address; while the option is empty the user is told so, and an address
// that is not https is not opened.
#pragma once

#include <string>

namespace Meterix {

// True when the browser was asked to open the page; otherwise the reason
// is shown in an information box.
bool OpenHelpPage();

}  // namespace Meterix
