// The traffic alert: the user asks to be told when the traffic within a
// window of time is more than, or less than, an amount.  The one-second
// loop feeds Check with the second's bytes; when the alert fires, the
// chosen actions run: graphs, message, program or sound, shut-down, e-mail,
// beep.  The actions that need windows are the main form's hooks.
//
// Everything here runs on the GUI thread; the e-mail's report comes back
// there too.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "platform/os/trusted_path.h"
#include "transfer/email_sender.h"
#include "core/storage/hour_status.h"

namespace Meterix {

// Bits of the NotifyActions option.
enum : uint8_t {
  naShowMessage = 0x01,
  naRunFile = 0x02,
  naShutdown = 0x04,
  naShowGraphs = 0x08,
  naSendEmail = 0x10,
  naBeep = 0x20,
};

// The alert's program or sound file was not used; the text says which and
// why, for the user.
class ERefusedFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the alert would do with the file option File, checked by the trust
// rule: the sound it plays or the program it starts.  Named is the name as
// the user wrote it (the file, or the command line's first word); empty
// when File names nothing to run.  The settings refuse what the alert
// would refuse, so both ask here.
struct TNotifyFile {
  std::string Named;
  bool Sound = false;
  std::vector<std::string> Words;  // the command line, for a program
  Platform::TTrustedPath Path;
};
TNotifyFile CheckNotifyFile(const std::string& File);
// The user's text for a file the rule refused.
std::string NotifyFileRefusal(const TNotifyFile& File);

class TNotifyHandler {
 public:
  TDateTime WindowStart = 0;
  uint64_t Received = 0, Sent = 0;  // within the current window

  // Hooks of the main form; each optional.
  std::function<void(TNotifyHandler& Sender)> OnShowGraphs;
  std::function<void(TNotifyHandler& Sender)> OnShowMessage;
  std::function<void(TNotifyHandler& Sender)> OnShutdown;
  std::function<void(TNotifyHandler& Sender, const std::string& Error)> OnEmailError;
  // The desktop's information beep.
  std::function<void()> OnBeep;

  // What the handler asks of the machine; tests replace them.
  std::function<bool()> IsAdmin;
  std::function<THourStatus()> HourStatus;
  // Starts the file Program with Args (Args[0] as the user wrote it).
  std::function<bool(const std::string& Program, const std::vector<std::string>& Args)> StartProgram;
  std::function<bool(const std::string& FileName)> PlaySound;
  std::function<void(const TEmailSettings&, std::unique_ptr<TEmailMessage>, TEmailSender::TReport)> Send;

  TNotifyHandler();

  // One second of traffic; GUI thread, while counting.  Raises
  // ERefusedFile after a firing whose program or sound was refused (see
  // RunFile), once every other action has run and the window restarted.
  void Check(uint32_t SecondReceived, uint32_t SecondSent);
  // A new window from now.
  void Restart();
  // How many of the seconds to come may go by without Check while nothing
  // is sent or received: a quiet second adds nothing, so only the end of
  // the window (and, with an hours option, the next hour, which may change
  // whether the alert counts at all) needs its own Check.  UINT32_MAX while
  // the alert is off.
  uint32_t QuietSecondsAllowed();
  std::string GetMessageText() const;
  // Plays the option's sound file, or starts its program (never while the
  // program runs with administrator rights).  The option comes from the
  // shared database, so a file that another user could have put in place
  // or changed is neither played nor started (platform/os/trusted_path.h);
  // the refusal raises ERefusedFile the first time, and again only when
  // it differs from the last one told or after a file was accepted.
  void RunFile();
  void SendEmail();

  // The threshold in bytes and the window in seconds from the options; 0
  // when the options give none (the alert is then never raised).
  static uint64_t ThresholdBytes();
  static uint64_t WindowSeconds();

 private:
  bool Fires(uint64_t Threshold, bool WindowEnded) const;
  // The refusal to report, if any.
  std::exception_ptr RunActions();
  bool Accept(const TNotifyFile& File);

  std::string FToldRefusal;
};

// The program's handler, made on first use.
TNotifyHandler& NotifyHandler();

// Splits a command line into words: blanks separate words, double or
// single quotes group them (the quotes are dropped).
std::vector<std::string> SplitCommandLine(const std::string& Text);

}  // namespace Meterix
