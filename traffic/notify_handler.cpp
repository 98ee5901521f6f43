/*
 * Adds up the bytes of successive seconds and decides when a window's totals raise the alert.
 * Check carries the flow: it adds to Received and Sent, takes the limits from ThresholdBytes and
 * WindowSeconds, asks Fires, lets RunActions do the chosen work and calls Restart. The actions
 * read the same totals through GetMessageText, so they must run before Restart clears them. A
 * program or sound passes through CheckNotifyFile and Accept before RunFile uses it, and a refusal
 * travels back to Check as an exception_ptr.
 */
#include "traffic/notify_handler.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/storage/meterix_db.h"
#include "transfer/email_sender.h"
#include "core/system/os_util.h"
#include "platform/os/process_spawn.h"
#include "platform/os/trusted_path.h"

namespace Meterix {

namespace {

bool IsSoundFile(const std::string& FileName) {
  static const char* const Extensions[] = {".mp3", ".wav", ".flac", ".m4a", ".aac",  ".wma",
                                           ".ogg", ".aiff", ".ape", ".alac", ".dts", ".midi"};
  // Looking for the last dot or slash together keeps a dot in a directory name from counting:
  // "/a.mp3/run" ends its search at the slash and is no sound.
  const size_t Dot = FileName.find_last_of("./");
  if (Dot == std::string::npos || FileName[Dot] != '.') return false;
  std::string Ext = FileName.substr(Dot);
  std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) {
    return static_cast<char>(C >= 'A' && C <= 'Z' ? C + 32 : C);
  });
  for (const char* E : Extensions)
    if (Ext == E) return true;
  return false;
}

// Whole seconds from A to B, not fooled by the double's rounding.
int64_t SecondsBetween(TDateTime A, TDateTime B) {
  // The dates count days, so the difference is scaled to milliseconds and rounded before the cut
  // to seconds: 59999.9999 ms becomes 60000 and gives 60, where plain truncation would give 59.
  const double Ms = std::round((B - A) * MSecsPerDay);
  return static_cast<int64_t>(Ms) / 1000;
}

}  // namespace

// The defaults look up their service when called, not here, so making the handler opens neither
// the database nor the mail sender.
TNotifyHandler::TNotifyHandler()
    : IsAdmin([] { return OSUtilities().IsAdmin(); }),
      HourStatus([] { return Database().GetHourStatus(); }),
      StartProgram([](const std::string& Program, const std::vector<std::string>& Args) {
        return Platform::SpawnProgramDetached(Program, Args);
      }),
      PlaySound([](const std::string& FileName) { return OSUtilities().PlaySoundFile(FileName); }),
      Send([](const TEmailSettings& Account, std::unique_ptr<TEmailMessage> Message, TEmailSender::TReport Report) {
        EmailSender().SendAsync(Account, std::move(Message), std::move(Report));
      }) {}

uint64_t TNotifyHandler::ThresholdBytes() {
  const TSettings& S = Settings();
  const int32_t Value = S.NotifySizeValue;
  const uint8_t Unit = S.NotifySizeUnit;
  if (Value <= 0 || Unit > 2) return 0;
  const uint64_t Kilo = Formatter().KiloBase();
  uint64_t Bytes = static_cast<uint64_t>(Value);
  // The loop runs Unit + 1 times, so unit 0 is already one kilo: value 5 with unit 1 and base 1024
  // gives 5 * 1024 * 1024 = 5242880.
  for (int I = 0; I <= Unit; ++I) Bytes *= Kilo;  // at most 2^31 * 1024^3: no overflow
  return Bytes;
}

uint64_t TNotifyHandler::WindowSeconds() {
  const TSettings& S = Settings();
  const int32_t Value = S.NotifyTimeValue;
  static const uint64_t Factors[] = {1, 60, 3600};
  const uint8_t Unit = S.NotifyTimeUnit;
  if (Value <= 0 || Unit > 2) return 0;
  return static_cast<uint64_t>(Value) * Factors[Unit];
}

// Comparison 0 (more than) can fire in mid-window, as totals only grow. Comparison 1 (less than)
// waits for the window's end, since until then more bytes may still come. Both are strict: a total
// equal to T fires neither. Unknown option values never fire.
bool TNotifyHandler::Fires(uint64_t T, bool WindowEnded) const {
  const uint8_t Condition = Settings().NotifyCondition;
  switch (static_cast<uint8_t>(Settings().NotifyComparison)) {
    case 0:
      switch (Condition) {
        case 0: return Sent > T;
        case 1: return Received > T;
        case 2: return Received > T || Sent > T;
        case 3: return Received > T && Sent > T;
      }
      return false;
    case 1:
      if (!WindowEnded) return false;
      switch (Condition) {
        case 0: return Sent < T;
        case 1: return Received < T;
        case 2: return Received < T || Sent < T;
        case 3: return Received < T && Sent < T;
      }
      return false;
  }
  return false;
}

void TNotifyHandler::Check(uint32_t SecondReceived, uint32_t SecondSent) {
  const TSettings& S = Settings();
  if (!S.NotificationEnabled) return;
  const uint8_t Hours = S.NotifyHours;
  // Option 2 counts in every hour; otherwise seconds of the other hour status are not added.
  // WindowStart stays as it is, so the window's time runs on meanwhile.
  if (Hours != 2 && static_cast<uint8_t>(HourStatus()) != Hours) return;
  Received += SecondReceived;
  Sent += SecondSent;
  // Without a threshold or a window the alert would fire every second.
  const uint64_t T = ThresholdBytes(), W = WindowSeconds();
  if (T == 0 || W == 0) return;
  const int64_t Elapsed = SecondsBetween(WindowStart, Now());
  // Elapsed is negative after the clock was set back; testing that first keeps the cast from
  // turning it into a huge number that would end the window.
  const bool WindowEnded = Elapsed >= 0 && static_cast<uint64_t>(Elapsed) >= W;
  const bool Fired = Fires(T, WindowEnded);
  std::exception_ptr Refusal;
  // The refusal is held until Restart has run. Thrown at once, it would leave the old totals in
  // place and the alert could fire again the next second.
  if (Fired) Refusal = RunActions();
  if (Fired || WindowEnded) Restart();
  if (Refusal) std::rethrow_exception(Refusal);
}

uint32_t TNotifyHandler::QuietSecondsAllowed() {
  const TSettings& S = Settings();
  const uint64_t T = ThresholdBytes(), W = WindowSeconds();
  if (!S.NotificationEnabled || T == 0 || W == 0) return UINT32_MAX;
  const TDateTime Time = Now();
  uint64_t Allowed = UINT32_MAX;
  const uint8_t Hours = S.NotifyHours;
  if (Hours != 2) {
    const TTimeParts P = DecodeTime(Time);
    const uint64_t IntoHour = uint64_t(P.Minute) * 60 + P.Second;
    // One second is held back so that a Check falls on the new hour: 1800 seconds into the hour
    // allow 1799, and 3599 allow none.
    Allowed = IntoHour + 1 >= 3600 ? 0 : 3600 - IntoHour - 1;
    // In hours that don't count, Check returns before it looks at the window, so only the change
    // of hour matters.
    if (static_cast<uint8_t>(HourStatus()) != Hours) return uint32_t(Allowed);
  }
  const int64_t Elapsed = SecondsBetween(WindowStart, Time);
  if (Elapsed < 0 || uint64_t(Elapsed) + 1 >= W) return 0;
  // With a 60-second window and 10 elapsed, 49 seconds may be skipped; the Check after them sees
  // 60 and ends the window.
  return uint32_t(std::min<uint64_t>(Allowed, W - uint64_t(Elapsed) - 1));
}

std::exception_ptr TNotifyHandler::RunActions() {
  const uint8_t Actions = Settings().NotifyActions;
  // Each action on its own: one that fails must not keep the others away.
  const auto Try = [](auto&& Action) {
    try {
      Action();
    } catch (...) {
    }
  };
  if ((Actions & naShowGraphs) && OnShowGraphs) Try([&] { OnShowGraphs(*this); });
  if ((Actions & naShowMessage) && OnShowMessage) Try([&] { OnShowMessage(*this); });
  std::exception_ptr Refusal;
  if (Actions & naRunFile) {
    try {
      RunFile();
    } catch (const ERefusedFile&) {
      Refusal = std::current_exception();
    } catch (...) {
    }
  }
  if ((Actions & naShutdown) && OnShutdown) Try([&] { OnShutdown(*this); });
  if ((Actions & naSendEmail) && !Settings().SmtpAddr.Get().empty()) Try([&] { SendEmail(); });
  if ((Actions & naBeep) && OnBeep) Try([&] { OnBeep(); });
  return Refusal;
}

void TNotifyHandler::Restart() {
  WindowStart = Now();
  Received = 0;
  Sent = 0;
}

std::string TNotifyHandler::GetMessageText() const {
  const TFormatter& F = Formatter();
  const std::string Volumes = F.FormatBytes(Sent, "\u25B2") + "\t" + F.FormatBytes(Received, "\u25BC");
  const std::string Message = Settings().NotifyMessage;
  return Message.empty() ? Volumes : Message + "\r\n\r\n" + Volumes;
}

// The refusal text itself is the key for telling it once, so another file, reason or translation
// counts as new. It is stored before the throw; otherwise the same refusal would be raised at each
// firing.
bool TNotifyHandler::Accept(const TNotifyFile& File) {
  if (File.Path.Trusted) {
    FToldRefusal.clear();
    return true;
  }
  const std::string Text = NotifyFileRefusal(File);
  if (Text == FToldRefusal) return false;
  FToldRefusal = Text;
  throw ERefusedFile(Text);
}

void TNotifyHandler::RunFile() {
  const std::string File = Settings().NotifyExecFile;
  // This comes before the file is classified, so with administrator rights sounds are skipped too.
  if (File.empty() || IsAdmin()) return;
  const TNotifyFile Checked = CheckNotifyFile(File);
  if (Checked.Named.empty() || !Accept(Checked)) return;
  // What was checked is what gets used: the path with its links resolved.
  if (Checked.Sound) PlaySound(Checked.Path.Path);
  else StartProgram(Checked.Path.Path, Checked.Words);
}

TNotifyFile CheckNotifyFile(const std::string& File) {
  TNotifyFile Result;
  if (File.empty()) return Result;
  // A sound option is one path as a whole: blanks in it need no quotes, and no environment
  // variables are expanded.
  if (IsSoundFile(File)) {
    Result.Named = File;
    Result.Sound = true;
    Result.Path = Platform::TrustedFile(File);
    return Result;
  }
  Result.Words = SplitCommandLine(OSUtilities().ExpandEnvironment(File));
  // An option of just two quotes yields one empty word, which names nothing to run.
  if (Result.Words.empty() || Result.Words[0].empty()) return Result;
  Result.Named = Result.Words[0];
  Result.Path = Platform::TrustedProgram(Result.Named);
  return Result;
}

std::string NotifyFileRefusal(const TNotifyFile& File) {
  return FormatText(Language().Translate("The notification's program or sound %s is not used: %s"),
                    {File.Named, File.Path.Reason});
}

void TNotifyHandler::SendEmail() {
  auto Message = std::make_unique<TEmailMessage>();
  Message->Body = GetMessageText();
  // Built by appending: GCC 12 at -O3 warns falsely on "literal" + string.
  std::string Subject = "[";
  Subject += OSUtilities().GetComputerName();
  Subject += "] Meterix ";
  Subject += Language().Translate("Notification");
  Message->Subject = std::move(Subject);
  Message->Recipients = Settings().SmtpAddr;
  // The body was built above, so a later Restart can't change it. The report may come after this
  // method returned and uses this, so the handler must outlive the sending.
  Send(Settings().GetEmailSettings(), std::move(Message), [this](bool Success, const std::string& Error) {
    if (!Success && OnEmailError) OnEmailError(*this, Error);
  });
}

TNotifyHandler& NotifyHandler() {
  static TNotifyHandler Instance;
  return Instance;
}

// Quotes may open inside a word and join what they touch: a"b c"d is the one word ab cd. There is
// no escape character, and an unclosed quote runs to the end of the text.
std::vector<std::string> SplitCommandLine(const std::string& Text) {
  std::vector<std::string> Words;
  std::string Word;
  bool InWord = false;
  char Quote = 0;
  for (const char C : Text) {
    if (Quote) {
      if (C == Quote)
        Quote = 0;
      else
        Word += C;
    } else if (C == '"' || C == '\'') {
      Quote = C;
      // InWord is kept apart from Word being empty, so that "" still yields an empty argument.
      InWord = true;
    } else if (C == ' ' || C == '\t' || C == '\r' || C == '\n') {
      if (InWord) Words.push_back(std::move(Word));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      Word.clear();
      InWord = false;
    } else {
      Word += C;
      InWord = true;
    }
  }
  if (InWord) Words.push_back(std::move(Word));
  return Words;
}

}  // namespace Meterix
