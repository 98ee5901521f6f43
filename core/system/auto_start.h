// Starting the program with the desktop session.
//
// The setting is not an option of the database: it is the presence of
// the user's autostart entry, $XDG_CONFIG_HOME/autostart/meterix.desktop
// (default ~/.config/autostart/...), which every XDG desktop runs at
// login.  Its Exec line starts the program's full path with the /auto
// switch (start in the background).  The entry is the user's own, so no
// elevation is needed; nothing is cached, so Enabled always tells what the
// file system says.
#pragma once

#include <string>

namespace Meterix {

class TAutoStart {
 public:
  // ProgramPath is the full path of the program to start; empty means the
  // running executable.
  explicit TAutoStart(std::string ProgramPath = {});

  bool Enabled() const { return IsRegistered(); }
  // Does nothing when Value is the current state; else Register(Value).
  void SetEnabled(bool Value);
  // True when the entry exists, whoever wrote it and whatever it holds.
  bool IsRegistered() const;
  // Writes the entry (replacing it whole) or removes it.  Raises
  // std::system_error when the file system refuses, and
  // std::invalid_argument for a program path that an entry cannot hold
  // (control characters, invalid UTF-8).
  void Register(bool Value);

  std::string ProgramPath() const;
  // Where the entry lives, after the environment of the moment; "" when
  // the user has no home folder (Register(true) then raises).
  static std::string EntryFileName();
  // The entry's text for a program path.
  static std::string EntryText(const std::string& ProgramPath);
  // One argument of an Exec line, quoted and escaped so that the desktop
  // hands exactly Argument to the program.
  static std::string QuoteExecArgument(const std::string& Argument);

 private:
  std::string FProgramPath;
};

// The process-wide object (for the running executable).
TAutoStart& AutoStart();

}  // namespace Meterix
