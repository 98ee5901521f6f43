/*
 * Counts each send against the hourly limit and then delivers it, on the caller's thread or on a
 * detached one. Both ways use the same shared block: TakeSlot admits or refuses, then Deliver
 * picks the SMTP or the service sender and turns exceptions into text. Asynchronous sends are also
 * counted in InFlight, which Shutdown waits on. Lock guards that count, the Closing flag and the
 * sender name, and is not held while a message is being delivered.
 */
#include "transfer/email_sender.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "core/formats/date_time.h"
#include "core/system/gui_dispatcher.h"
#include "transfer/http_email_sender.h"
#include "transfer/smtp_email_sender.h"

namespace Meterix {

// What the sender and each of its send threads share; a thread holds it
// until its last statement, so it outlives the sender when it must.
struct TEmailSenderShared {
  // -1 matches no present clock hour, so the first counted attempt starts a new window.
  std::atomic<int64_t> WindowHour{-1};  // the clock hour counted, as hours since 1899-12-30
  std::atomic<int32_t> WindowCount{0};
  std::atomic<int32_t> MaxPerHour{0};
  std::atomic<int32_t> SmtpTimeout{10000};
  mutable std::mutex Lock;  // guards what follows
  std::condition_variable Idle;
  std::string SenderName;
  int32_t InFlight = 0;
  // Once set, it is not cleared again: after Shutdown, SendAsync drops its message without a
  // report.
  bool Closing = false;

  // Counts one attempt; false (and the text) when over the limit.  A
  // refused attempt counts too, as it always did.
  bool TakeSlot(std::string& Error) {
    const int32_t Limit = MaxPerHour.load();
    // Without a limit the window is left untouched, so these sends do not count if a limit is set
    // later in the same hour.
    if (Limit == 0) return true;
    // Now() counts days, with the time as the fraction: 2.5 days gives hour 60.
    const auto Hour = int64_t(std::floor(Now() * 24.0));
    if (WindowHour.exchange(Hour) != Hour) WindowCount.store(0);
    // fetch_add returns the count before this attempt. With a limit of 12, the twelfth attempt
    // reads 11 and passes; the thirteenth reads 12 and is refused.
    if (WindowCount.fetch_add(1) + 1 > Limit) {
      Error = "Too many emails sent per hour (" + std::to_string(Limit) + " max)";
      return false;
    }
    return true;
  }

  bool Deliver(const TEmailSettings& Settings, TEmailMessage& Message, std::string& Error,
               TEmailFailure& Failure) {
    Error.clear();
    // This kind stands for a failed service send and for an exception caught below; success or the
    // SMTP sender's own kind replaces it.
    Failure = TEmailFailure::efOther;
    {
      std::lock_guard<std::mutex> G(Lock);
      // The name is written into the caller's message, so sending the same message again keeps it
      // even if the default has changed since.
      if (Message.SenderName.empty()) Message.SenderName = SenderName;
    }
    try {
      if (Settings.BuiltInService) {
        const bool Sent = THttpEmailSender().Send(Settings, Message, Error);
        if (Sent) Failure = TEmailFailure::efNone;
        return Sent;
      }
      TSmtpEmailSender Smtp;
      Smtp.Timeout = SmtpTimeout.load();
      const bool Sent = Smtp.Send(Settings, Message, Error);
      Failure = Smtp.Failure;
      return Sent;
    } catch (const std::exception& E) {
      Error = E.what();
    } catch (...) {
      Error = "E-mail sending failed";
    }
    return false;
  }
};

TEmailSender::TEmailSender() : FShared(std::make_shared<TEmailSenderShared>()) {}

TEmailSender::~TEmailSender() { Shutdown(); }

void TEmailSender::SetSenderName(const std::string& Name) {
  std::lock_guard<std::mutex> G(FShared->Lock);
  FShared->SenderName = Name;
}

std::string TEmailSender::SenderName() const {
  std::lock_guard<std::mutex> G(FShared->Lock);
  return FShared->SenderName;
}

// A negative limit is stored as 0, which means no limit.
void TEmailSender::SetMaxPerHour(int32_t Limit) { FShared->MaxPerHour = Limit < 0 ? 0 : Limit; }
int32_t TEmailSender::MaxPerHour() const { return FShared->MaxPerHour; }
void TEmailSender::SetSmtpTimeout(int32_t Milliseconds) { FShared->SmtpTimeout = Milliseconds; }

bool TEmailSender::Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& Error) {
  TEmailFailure Failure;
  return Send(Settings, Message, Error, Failure);
}

bool TEmailSender::Send(const TEmailSettings& Settings, TEmailMessage& Message, std::string& Error,
                        TEmailFailure& Failure) {
  Error.clear();
  if (!FShared->TakeSlot(Error)) {
    Failure = TEmailFailure::efLimit;
    return false;
  }
  return FShared->Deliver(Settings, Message, Error, Failure);
}

void TEmailSender::SendAsync(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message,
                             TReport Report) {
  std::shared_ptr<TEmailSenderShared> Shared = FShared;
  std::string Refused;
  // The slot is taken on the calling thread, so the order of calls decides which sends fit under
  // the limit. A refused send still starts a thread, which only delivers the refusal text to
  // Report.
  const bool Allowed = Shared->TakeSlot(Refused);
  {
    std::lock_guard<std::mutex> G(Shared->Lock);
    if (Shared->Closing) return;  // the program is ending: nothing is sent any more
    // Counted before the thread exists and under the same lock as the Closing check, so Shutdown
    // either sees this send in its count or stops it from starting.
    ++Shared->InFlight;
  }
  // The message is held by a shared pointer so that the queued report can hold it too; it is freed
  // when the last of them lets go.
  auto Work = [Shared, Settings, Allowed, Refused, Message = std::shared_ptr<TEmailMessage>(std::move(Message)),
               Report = std::move(Report)]() mutable {
    std::string Error = Refused;
    bool Ok = false;
    TEmailFailure Failure;
    if (Allowed) Ok = Message ? Shared->Deliver(Settings, *Message, Error, Failure) : (Error = "No message", false);
    {
      std::lock_guard<std::mutex> G(Shared->Lock);
      // Closing is tested and the report queued under one lock, so no report is queued once
      // Shutdown has set the flag.
      if (!Shared->Closing && Report) {
        // The report, and with it the message, goes to the GUI thread; a
        // program without one (ending) drops it here.
        TryQueueOnGui([Report, Ok, Error, Message] { Report(Ok, Error); });
      }
      --Shared->InFlight;
      Shared->Idle.notify_all();
    }
  };
  try {
    std::thread(std::move(Work)).detach();
  } catch (const std::exception&) {
    std::lock_guard<std::mutex> G(Shared->Lock);
    --Shared->InFlight;
    Shared->Idle.notify_all();
  }
}

bool TEmailSender::Shutdown(int32_t WaitMs) {
  std::unique_lock<std::mutex> G(FShared->Lock);
  FShared->Closing = true;
  // The wait releases the lock, which the send threads need to lower the count. With nothing in
  // flight it returns at once, and a negative WaitMs is treated as 0.
  return FShared->Idle.wait_for(G, std::chrono::milliseconds(WaitMs < 0 ? 0 : WaitMs),
                                [&] { return FShared->InFlight == 0; });
}

int32_t TEmailSender::SendsInFlight() const {
  std::lock_guard<std::mutex> G(FShared->Lock);
  return FShared->InFlight;
}

// The weak pointer does not keep the block alive; it expires once the sender and the last send
// thread have released theirs.
std::weak_ptr<const void> TEmailSender::SharedBlock() const { return std::shared_ptr<const void>(FShared); }

TEmailSender& EmailSender() {
  // The initializer runs once, even when several threads make the first call together, so the name
  // and the limit are set before anyone gets the reference.
  static TEmailSender* Instance = [] {
    static TEmailSender Sender;
    Sender.SetSenderName("Meterix");
    Sender.SetMaxPerHour(12);
    return &Sender;
  }();
  return *Instance;
}

}  // namespace Meterix
