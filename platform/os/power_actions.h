// Powering the computer off, restarting it, suspending or hibernating it,
// as a traffic notification may ask once its countdown has run out.
//
// The request goes to systemd through `systemctl`, started with a fixed
// argument list and no shell.  Nothing is forced: programs that hold an
// inhibitor, or a user who is not allowed to, make the request fail, and
// the other programs of the session close the ordinary way.  The program's
// usage must be in the database before the machine goes down or sleeps,
// so the caller's SaveUsage runs first, and the request is made only when
// it returned.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Meterix::Platform {

// The values of the notification's shut-down option.
enum class TPowerAction { PowerOff = 0, Hibernate = 1, Sleep = 2, Restart = 3 };

// nullopt for a value that names no action.
std::optional<TPowerAction> PowerActionFromOption(int Value);

// The program and its arguments for an action: {"systemctl", "poweroff"} ...
std::vector<std::string> PowerActionCommand(TPowerAction Action);

// After an accepted power-off or restart the program should close (it
// saves its usage once more on the way out); after suspend or hibernate
// it goes on running when the machine wakes.
bool PowerActionEndsProgram(TPowerAction Action);

enum class TPowerActionResult {
  Cancelled,  // the countdown was cancelled: nothing ran, not even SaveUsage
  Accepted,   // systemctl accepted the request (exit code 0)
  Refused,    // systemctl is missing, failed, or did not answer in time
};

// Carries out Action once the countdown window has closed.  When
// CountdownCancelled nothing happens.  Otherwise SaveUsage runs first; an
// exception from it reaches the caller and the machine is left alone.
// Then systemctl runs to completion (waiting at most TimeoutMs).
TPowerActionResult RunPowerAction(TPowerAction Action, bool CountdownCancelled,
                                  const std::function<void()>& SaveUsage, int TimeoutMs = 30000);

}  // namespace Meterix::Platform
