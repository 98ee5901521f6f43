// The program's one way to send e-mail (notifications, automatic reports,
// the settings dialog's test message).  TEmailSender applies the hourly
// limit, fills in the sender name and hands the message to the SMTP sender
// or to the mail service's HTTPS sender; Send is synchronous, SendAsync runs
// it on a short-lived thread and reports on the GUI thread through the GUI
// dispatcher.  Failures never raise: a false result and a text.
//
// The hourly window is the clock hour with its date (a count left from
// yesterday's 9 o'clock does not carry into today's); MaxPerHour 0 means no
// limit.  The window and its count are atomics: sends from several threads
// at once never lock each other.
//
// Lifetime: everything a send in flight touches (the limit, the names, the
// list of sends running) lives in a block shared with each send thread, and
// the sender owns the message until its report has run.  Shutdown (and the
// destructor) stops reports from being queued, then waits a few seconds at
// most for the sends in flight; one that is still stuck in its server's
// time-outs finishes later on its own block, touching nothing freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/settings/email_settings.h"
#include "transfer/email_failure.h"
#include "transfer/email_message.h"

namespace Meterix {

// The senders' own failures (bad port, the service refused or unset).
class ESendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCustomEmailSender {
 public:
  virtual ~TCustomEmailSender() = default;
  virtual bool Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& Error) = 0;
};

struct TEmailSenderShared;

class TEmailSender {
 public:
  using TReport = std::function<void(bool Success, const std::string& Error)>;

  TEmailSender();
  ~TEmailSender();
  TEmailSender(const TEmailSender&) = delete;
  TEmailSender& operator=(const TEmailSender&) = delete;

  // The default display name of the sender (the program sets "Meterix").
  void SetSenderName(const std::string& Name);
  std::string SenderName() const;
  // Sends per clock hour; 0 = no limit (the program sets 12).
  void SetMaxPerHour(int32_t Limit);
  int32_t MaxPerHour() const;
  // Per read, write and connect of the SMTP exchange, milliseconds.
  void SetSmtpTimeout(int32_t Milliseconds);

  bool Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& Error);
  // The same, with the failure's kind beside its text (efNone on success).
  bool Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& Error, TEmailFailure& Failure);
  // Takes the message; the limit is counted now, in call order, and the
  // rest runs on its own thread.  Report runs on the GUI thread.
  void SendAsync(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message, TReport Report);

  // No more reports are queued; waits up to WaitMs for the sends in flight.
  // True when none is left running.
  bool Shutdown(int32_t WaitMs = 3000);
  int32_t SendsInFlight() const;
  // For tests: the block send threads share, to see when the last one has
  // let go of it.
  std::weak_ptr<const void> SharedBlock() const;

 private:
  std::shared_ptr<TEmailSenderShared> FShared;
};

// The program's sender: created on first use with "Meterix" and 12 an hour.
TEmailSender& EmailSender();

}  // namespace Meterix
