/*
 * Turns an option number into an action and the action into a systemctl command, which RunCaptured
 * runs after the caller's usage is saved.
 */
#include "platform/os/power_actions.h"

#include "platform/os/process_spawn.h"

namespace Meterix::Platform {

// A plain cast would let a number such as 7 through as an action without a name.
std::optional<TPowerAction> PowerActionFromOption(int Value) {
  switch (Value) {
    case 0: return TPowerAction::PowerOff;
    case 1: return TPowerAction::Hibernate;
    case 2: return TPowerAction::Sleep;
    case 3: return TPowerAction::Restart;
    default: return std::nullopt;
  }
}

std::vector<std::string> PowerActionCommand(TPowerAction Action) {
  switch (Action) {
    case TPowerAction::PowerOff: return {"systemctl", "poweroff"};
    case TPowerAction::Hibernate: return {"systemctl", "hibernate"};
    case TPowerAction::Sleep: return {"systemctl", "suspend"};
    case TPowerAction::Restart: return {"systemctl", "reboot"};
  }
  // Reached when Action holds a value outside the enumeration; RunPowerAction answers the empty
  // list with Refused.
  return {};
}

bool PowerActionEndsProgram(TPowerAction Action) {
  return Action == TPowerAction::PowerOff || Action == TPowerAction::Restart;
}

TPowerActionResult RunPowerAction(TPowerAction Action, bool CountdownCancelled,
                                  const std::function<void()>& SaveUsage, int TimeoutMs) {
  if (CountdownCancelled) return TPowerActionResult::Cancelled;
  if (SaveUsage) SaveUsage();
  const std::vector<std::string> Command = PowerActionCommand(Action);
  if (Command.empty()) return TPowerActionResult::Refused;
  // RunCaptured needs a place for the output, but its exit result alone decides.
  std::string Output;
  return RunCaptured(Command, Output, TimeoutMs) ? TPowerActionResult::Accepted : TPowerActionResult::Refused;
}

}  // namespace Meterix::Platform
