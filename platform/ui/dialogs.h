// The program's message boxes and its one call for the open and save file
// dialogs.  Every box is captioned with the product name (a warning before
// an act that cannot be undone with its window's caption), shows its text
// as plain text (error texts may quote what a server or a file said, and a
// quote too long for the screen loses its middle) and is modal to the
// active window.  Call on the GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/os/system_color.h"

namespace Meterix::Platform {

inline constexpr const char* MessageCaption = "Meterix";

// The texts of the standard buttons (OK, Cancel, Yes, No) pass through
// Translate before they are shown; the program sets its translator when it
// starts.  Without one the English texts are shown.
void SetDialogTranslator(std::function<std::string(const std::string&)> Translate);

void ShowError(const std::string& Text);
void ShowInformation(const std::string& Text);
// True only when OK, or Yes, was chosen; closing the box counts as No.
bool AskOkCancel(const std::string& Text);
bool AskYesNo(const std::string& Text);
// Before an act that cannot be undone (records or usage data deleted): a
// warning, captioned as the window that asks.  True only for OK, or Yes.
bool AskWarningOkCancel(const std::string& Caption, const std::string& Text);
bool AskWarningYesNo(const std::string& Caption, const std::string& Text);

// Asks for one line of text in a modal box over the active window, titled
// Caption, with Prompt above the edit and Value in it.  Value receives the
// text only when OK is chosen; the answer says whether it was.
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);
// Shows a save dialog (confirming before it overwrites) when Save is set,
// else an open dialog for an existing file.  Filter is a list of
// description and pattern pairs separated by "|" ("Text files|*.txt|All
// files|*"), several patterns in one pair separated by ";".  DefaultExt is
// added to a typed name without one; a leading "." is optional.  FileName
// is the preselected name and receives the chosen path; it is left
// unchanged, and the answer is false, when the dialog is cancelled.
bool ExecuteFileDialog(std::string& FileName, const std::string& Filter, const std::string& DefaultExt, bool Save);

// Shows the colour dialog starting at Color (red in the low byte, system
// colours resolved).  True, with Color set to the chosen opaque colour,
// when it was confirmed; Color is left unchanged when it was cancelled.
bool ExecuteColorDialog(TColor& Color);

}  // namespace Meterix::Platform
