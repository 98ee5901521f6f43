#include "traffic/notify_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/system/gui_dispatcher.h"
#include "core/settings/language.h"
#include "core/system/os_util.h"
#include "core/settings/settings.h"
#include "platform/os/locale_info.h"
#include "platform/os/process_spawn.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

class NotifyHandler : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Platform::SetUserLocaleName("en_US.UTF-8");
    Language().SetLanguage("English");
    Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 0, 0));
    SetClockForTests([this] { return Clock; });
    TSettings& S = Settings();
    S.Hidden().VolumeMult = 0;  // kilo is 1024
    S.NotificationEnabled = true;
    S.NotifyHours = 2;
    S.NotifyActions = naShowMessage;
    S.NotifyExecFile = "";
    S.NotifyMessage = "";
    S.SmtpAddr = "";
    H.HourStatus = [this] { return Status; };
    H.IsAdmin = [] { return false; };
    H.StartProgram = [this](const std::vector<std::string>& Args) {
      Started.push_back(Args);
      return true;
    };
    H.OnShowMessage = [this](TNotifyHandler&) { ++Messages; };
    H.Restart();
  }
  void TearDown() override {
    SetClockForTests(nullptr);
    Platform::SetUserLocaleName("");
    Settings().NotificationEnabled = false;
  }
  // One second passes and the loop feeds its bytes.
  void Second(uint32_t In, uint32_t Out) {
    Clock += 1.0 / SecsPerDay;
    H.Check(In, Out);
  }
  static void Options(uint8_t Condition, uint8_t Comparison, int32_t Size, uint8_t SizeUnit, int32_t Time,
                      uint8_t TimeUnit) {
    TSettings& S = Settings();
    S.NotifyCondition = Condition;
    S.NotifyComparison = Comparison;
    S.NotifySizeValue = Size;
    S.NotifySizeUnit = SizeUnit;
    S.NotifyTimeValue = Time;
    S.NotifyTimeUnit = TimeUnit;
  }

  TNotifyHandler H;
  TDateTime Clock = 0;
  THourStatus Status = hsOnPeakHour;
  int Messages = 0;
  std::vector<std::vector<std::string>> Started;
};

TEST_F(NotifyHandler, AlertFiresOncePerWindowAtTheRightSecond) {
  constexpr uint32_t MB = 1048576;
  const struct {
    const char* Name;
    uint8_t Condition, Comparison;
    int32_t Size;
    uint8_t SizeUnit;
    int32_t Time;
    uint8_t TimeUnit;
    uint32_t In, Out;  // every second
    int Seconds;
    std::vector<int> Fires;
  } Cases[] = {
      {"received more than 10 MB in 1 min", 1, 0, 10, 1, 1, 1, 3 * MB, 0, 8, {4, 8}},
      {"sent more than: received does not count", 0, 0, 10, 1, 1, 1, 3 * MB, 0, 8, {}},
      {"either more than", 2, 0, 1, 0, 10, 0, 0, 600, 5, {2, 4}},
      {"both more than needs both", 3, 0, 1, 0, 10, 0, 2000, 600, 5, {2, 4}},
      {"both more than: one is not enough", 3, 0, 1, 0, 10, 0, 2000, 0, 5, {}},
      {"sent less than 1 KB in 10 s", 0, 1, 1, 0, 10, 0, 0, 50, 25, {10, 20}},
      {"received less than: traffic above the threshold", 1, 1, 1, 0, 10, 0, 200, 0, 25, {}},
      {"either less than", 2, 1, 1, 0, 10, 0, 5000, 10, 10, {10}},
      {"both less than needs both", 3, 1, 1, 0, 10, 0, 5000, 10, 10, {}},
      {"threshold of 5 GB needs 64 bits", 2, 0, 5, 2, 1, 2, 4000000000u, 0, 3, {2}},
      {"2000 GB wraps to 0 in 32 bits", 1, 0, 2000, 2, 1, 2, 4000000000u, 0, 537, {537}},
      {"window in hours", 1, 1, 1, 0, 1, 2, 0, 0, 3601, {3600}},
      {"no threshold never fires", 1, 1, 0, 0, 10, 0, 0, 0, 25, {}},
      {"negative threshold never fires", 1, 1, -5, 0, 10, 0, 0, 0, 25, {}},
      {"no window never fires", 1, 0, 1, 0, 0, 0, 5000, 0, 5, {}},
      {"unknown size unit never fires", 1, 0, 1, 3, 10, 0, 5000, 0, 5, {}},
      {"unknown comparison never fires", 1, 2, 1, 0, 10, 0, 5000, 0, 25, {}},
  };
  for (const auto& C : Cases) {
    Options(C.Condition, C.Comparison, C.Size, C.SizeUnit, C.Time, C.TimeUnit);
    H.Restart();
    std::vector<int> Fired;
    for (int S = 1; S <= C.Seconds; ++S) {
      const int Before = Messages;
      Second(C.In, C.Out);
      if (Messages != Before) Fired.push_back(S);
    }
    EXPECT_EQ(Fired, C.Fires) << C.Name;
  }
}

TEST_F(NotifyHandler, AVolumeEqualToTheThresholdNeitherExceedsNorFallsBelow) {
  Options(0, 1, 1, 0, 10, 0);  // sent less than 1 KB in 10 s
  Second(0, 1024);
  for (int S = 2; S <= 10; ++S) Second(0, 0);
  EXPECT_EQ(Messages, 0);
  EXPECT_EQ(H.Sent, 0u) << "the window restarted at its end";
  EXPECT_EQ(H.WindowStart, Clock);
  Options(0, 0, 1, 0, 10, 0);  // more than
  Second(0, 1024);
  EXPECT_EQ(Messages, 0);
  Second(0, 1);
  EXPECT_EQ(Messages, 1);
}

TEST_F(NotifyHandler, SecondsOutsideTheChosenHoursNeitherCountNorEndTheWindow) {
  Settings().NotifyHours = 0;  // on-peak only
  Options(1, 1, 1, 0, 10, 0);  // received less than 1 KB in 10 s
  const TDateTime Start = H.WindowStart;
  Status = hsOffPeakHour;
  for (int S = 0; S < 20; ++S) Second(100000, 0);
  Status = hsIgnoreHour;
  Second(100000, 0);
  EXPECT_EQ(H.Received, 0u);
  EXPECT_EQ(H.WindowStart, Start);
  EXPECT_EQ(Messages, 0);
  // The window is long over: the next matching second ends it, and fires.
  Status = hsOnPeakHour;
  Second(10, 0);
  EXPECT_EQ(Messages, 1);
  EXPECT_EQ(H.WindowStart, Clock);

  Settings().NotificationEnabled = false;
  Second(10, 0);
  EXPECT_EQ(H.Received, 0u);
}

TEST_F(NotifyHandler, ActionsRunInTheirOrderAndAFailingOneStopsNone) {
  std::vector<std::string> Log;
  H.OnShowGraphs = [&](TNotifyHandler&) {
    Log.push_back("graphs");
    throw std::runtime_error("no window");
  };
  H.OnShowMessage = [&](TNotifyHandler&) { Log.push_back("message"); };
  H.OnShutdown = [&](TNotifyHandler&) { Log.push_back("shutdown"); };
  H.OnBeep = [&] { Log.push_back("beep"); };
  H.StartProgram = [&](const std::vector<std::string>&) {
    Log.push_back("run");
    return true;
  };
  H.Send = [&](const TEmailSettings&, std::unique_ptr<TEmailMessage>, TEmailSender::TReport) {
    Log.push_back("email");
  };
  Settings().NotifyExecFile = "/bin/true";
  Settings().SmtpAddr = "me@example.org";
  Settings().NotifyActions = 0x3F;
  Options(1, 0, 1, 0, 10, 0);
  Second(2000, 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"graphs", "message", "run", "shutdown", "email", "beep"}));
  EXPECT_EQ(H.Received, 0u) << "restarted after firing";

  // Without a recipient or a program those two actions are skipped.
  Log.clear();
  Settings().NotifyExecFile = "";
  Settings().SmtpAddr = "";
  Second(2000, 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"graphs", "message", "shutdown", "beep"}));
}

TEST_F(NotifyHandler, MessageTextPutsTheUsersTextBeforeTheVolumes) {
  H.Sent = 1536;
  H.Received = 10485760;
  EXPECT_EQ(H.GetMessageText(), "\u25B2 1.5 KB\t\u25BC 10 MB");
  Settings().NotifyMessage = "Slow down";
  EXPECT_EQ(H.GetMessageText(), "Slow down\r\n\r\n\u25B2 1.5 KB\t\u25BC 10 MB");
}

TEST_F(NotifyHandler, RunFileSplitsExpandsAndPlaysSoundsInstead) {
  setenv("METERIX_NOTIFY_TEST", "/opt/tools", 1);
  const struct {
    const char* File;
    std::vector<std::string> Args;  // empty: nothing started
  } Cases[] = {
      {"%METERIX_NOTIFY_TEST%/notepad report.txt", {"/opt/tools/notepad", "report.txt"}},
      {"\"/opt/my tools/run\" 'a b' c\"d e\"", {"/opt/my tools/run", "a b", "cd e"}},
      {"  /bin/prog   x  ", {"/bin/prog", "x"}},
      {"/no/such/Alert.WAV", {}},  // handed to the sound player instead
      {"/no/such/tune.Flac", {}},
      {"/no/such/alert.wav.sh", {"/no/such/alert.wav.sh"}},
      {"   ", {}},
      {"\"\"", {}},
  };
  for (const auto& C : Cases) {
    Started.clear();
    Settings().NotifyExecFile = C.File;
    H.RunFile();
    if (C.Args.empty())
      EXPECT_TRUE(Started.empty()) << C.File;
    else
      EXPECT_EQ(Started, std::vector<std::vector<std::string>>{C.Args}) << C.File;
  }
  unsetenv("METERIX_NOTIFY_TEST");
}

// Zombie children of this process, as ps sees them.
std::string ZombieChildren() {
  std::string Out;
  Testing::RunProgram({"ps", "-o", "pid=,stat=", "--ppid", std::to_string(getpid())}, &Out);
  std::string Zombies;
  size_t Start = 0;
  while (Start < Out.size()) {
    const size_t End = Out.find('\n', Start);
    const std::string Line = Out.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    if (Line.find('Z') != std::string::npos) Zombies += Line + "\n";
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  return Zombies;
}

TEST_F(NotifyHandler, TheProgramRunsWithoutAShellAndIsReaped) {
  const std::string Script = DataFolder.File("run me.sh");
  Testing::WriteFile(Script, "#!/bin/sh\nprintf '%s' \"$2\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
  ASSERT_EQ(chmod(Script.c_str(), 0755), 0);
  const std::string Marker = DataFolder.File("marker");
  const std::string Injected = DataFolder.File("injected");
  int Starts = 0;
  H.StartProgram = [&](const std::vector<std::string>& Args) {
    ++Starts;
    return Platform::SpawnDetached(Args);
  };
  Settings().NotifyExecFile = "\"" + Script + "\" \"" + Marker + "\" \"x; touch " + Injected + "\"";
  Settings().NotifyActions = naRunFile;
  Options(1, 0, 1, 0, 10, 0);

  // Elevated: nothing is started.
  H.IsAdmin = [] { return true; };
  Second(5000, 0);
  EXPECT_EQ(Starts, 0);

  H.IsAdmin = [] { return false; };
  Second(5000, 0);
  EXPECT_EQ(Starts, 1);
  for (int I = 0; I < 200 && access(Marker.c_str(), F_OK) != 0; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(access(Marker.c_str(), F_OK), 0) << "the program did not run";
  EXPECT_EQ(Testing::ReadFile(Marker), "x; touch " + Injected);
  EXPECT_NE(access(Injected.c_str(), F_OK), 0) << "a shell read the command line";
  std::string Zombies = ZombieChildren();
  for (int I = 0; I < 100 && !Zombies.empty(); ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Zombies = ZombieChildren();
  }
  EXPECT_EQ(Zombies, "");
}

TEST_F(NotifyHandler, TheEmailTakesTheSendersFailurePath) {
  TManualDispatcher Gui;
  SetGuiDispatcher(&Gui);
  std::unique_ptr<TEmailMessage> Sent;
  const auto RealSend = H.Send;
  H.Send = [&](const TEmailSettings& Account, std::unique_ptr<TEmailMessage> M, TEmailSender::TReport Report) {
    Sent = std::make_unique<TEmailMessage>(*M);
    RealSend(Account, std::move(M), std::move(Report));
  };
  std::vector<std::string> Errors;
  H.OnEmailError = [&](TNotifyHandler&, const std::string& E) { Errors.push_back(E); };
  Settings().SmtpAddr = "a@example.org; b@example.org";
  Settings().NotifyMessage = "Limit";
  Settings().NotifyActions = naSendEmail;
  Options(1, 0, 1, 0, 10, 0);
  Second(2048, 1024);
  ASSERT_NE(Sent, nullptr);
  const std::string Host = OSUtilities().GetComputerName();
  EXPECT_EQ(Sent->Subject, "[" + Host + "] Meterix Notification");
  EXPECT_EQ(Sent->Body, "Limit\r\n\r\n\u25B2 1.0 KB\t\u25BC 2.0 KB");
  EXPECT_EQ(Sent->Recipients, "a@example.org; b@example.org");
  EXPECT_TRUE(Errors.empty()) << "the report comes later, on the GUI thread";
  EXPECT_EQ(Gui.Drain(), 1);
  EXPECT_EQ(Errors, std::vector<std::string>{"E-mail sending is not available yet"});

  Language().SetLanguage("German");
  Second(2048, 0);
  EXPECT_EQ(Sent->Subject, "[" + Host + "] Meterix Benachrichtigung");
  Language().SetLanguage("English");
  Gui.Drain();
  SetGuiDispatcher(nullptr);
}

TEST_F(NotifyHandler, TheSenderKeepsToItsHourlyLimit) {
  TManualDispatcher Gui;
  SetGuiDispatcher(&Gui);
  TEmailSender Sender;
  Sender.MaxPerHour = 2;
  std::vector<std::string> Reports;
  const auto Send = [&] {
    Sender.SendAsync({}, std::make_unique<TEmailMessage>(), [&](bool Ok, const std::string& E) {
      Reports.push_back((Ok ? "ok " : "failed ") + E);
    });
  };
  for (int I = 0; I < 3; ++I) Send();
  Clock += 1.0 / 24;
  Send();
  EXPECT_EQ(Gui.Drain(), 4);
  EXPECT_EQ(Reports, (std::vector<std::string>{"failed E-mail sending is not available yet",
                                               "failed E-mail sending is not available yet",
                                               "failed Too many emails sent per hour (2 max)",
                                               "failed E-mail sending is not available yet"}));
  EXPECT_EQ(EmailSender().MaxPerHour, 12);
  EXPECT_EQ(EmailSender().SenderName, "Meterix");
  SetGuiDispatcher(nullptr);
}

TEST(SplitCommandLine, QuotesGroupWords) {
  EXPECT_EQ(SplitCommandLine("a \"b c\" 'd \"e' f\"\"g \"\""),
            (std::vector<std::string>{"a", "b c", "d \"e", "fg", ""}));
  EXPECT_TRUE(SplitCommandLine(" \t ").empty());
}

}  // namespace
}  // namespace Meterix
