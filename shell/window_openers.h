// The main form's table of window openers.  The windows live in windows/,
// a floor above the shell, so the main form cannot name them: windows/'s
// RegisterWindows(), called from app/main.cpp before the main form is made,
// hands the table one maker per action, and the form's action stays hidden
// until its maker is here.
//
// Each action has at most one window.  ShowSingleForm raises the open one or
// makes a new one; the table frees a window when it closes, so the next
// open starts afresh.  A window that hides itself counts as closed.  GUI
// thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace Meterix {

// The main form's actions that open a window of their own.
enum class TMainAction { SpeedTest, UsageReport, Quota, Settings, ConnectionMonitor, Netstat, About };
constexpr TMainAction AllMainActions[] = {TMainAction::SpeedTest, TMainAction::UsageReport,
                                          TMainAction::Quota,     TMainAction::Settings,
                                          TMainAction::ConnectionMonitor, TMainAction::Netstat,
                                          TMainAction::About};

// Makes the action's window, top-level and not shown yet.
using TWindowMaker = std::function<std::unique_ptr<QWidget>()>;

// Gives the action its maker, replacing an earlier one; an empty maker takes
// the action's opener away.  An open window stays until it closes.
void RegisterWindowOpener(TMainAction Action, TWindowMaker Maker);
bool HasWindowOpener(TMainAction Action);
// Shows the action's window, raised and active: the open one, or a new one.
// Null when the action has no opener.
QWidget* ShowSingleForm(TMainAction Action);
// The action's open window, or null.
QWidget* SingleForm(TMainAction Action);
// The first-run window, built a floor above like the others: made with the
// call it makes whenever the user picks another language (the main form
// translates itself then).  However it is closed, the main form goes on
// with the first run once it is gone.  Without a maker (the shell's own
// tests) the first run goes on at once.  NotificationArea tells whether
// the program's icon will have a place, or its graph windows stand in.
using TWelcomeMaker =
    std::function<std::unique_ptr<QWidget>(std::function<void()> OnLanguageChange, bool NotificationArea)>;
void RegisterWelcomeWindow(TWelcomeMaker Maker);
const TWelcomeMaker& WelcomeWindowMaker();

// Closes and frees every open window (the main form's end: the windows save
// their state while the database is open).
void CloseSingleForms();

}  // namespace Meterix
