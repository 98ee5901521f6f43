/*
 * Tests the traffic alert by feeding it received and sent bytes one second at a time and checking
 * in which seconds it fires and what each action then does. The fixture replaces the clock, the
 * hour status, the admin check and the program start with fakes that the tests set or read back.
 * The usual path is to choose options, pass seconds to Check, and look at the message count, the
 * recorded starts or the window's counters. The e-mail tests go further and let the real sender
 * run on its own thread, whose report waits in a manual dispatcher until the test drains it.
 * Settings, language, clock and dispatcher are shared by the whole process, so tests set what they
 * rely on and put back what could disturb a later one.
 */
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
#include "platform/os/tests/fake_program.h"
#include "kinlet/crypto/crypto_hashing.h"
#include "tests/support/run_as_user.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"

namespace Meterix {
namespace {

// Time stands still here unless a test moves Clock, so windows of hours run in an instant and a
// firing can be pinned to an exact second.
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
    // The hooks read the fixture's fields at each call, so a test changes the kind of hour by
    // assigning Status, with no need to install a new hook.
    H.HourStatus = [this] { return Status; };
    H.IsAdmin = [] { return false; };
    H.StartProgram = [this](const std::string& Program, const std::vector<std::string>& Args) {
      Programs.push_back(Program);
      Started.push_back(Args);
      return true;
    };
    H.OnShowMessage = [this](TNotifyHandler&) { ++Messages; };
    // Comes after the fake clock and the options are in place, so that the first window starts at
    // 9:00:00 of the fake day and not at the real time.
    H.Restart();
  }
  void TearDown() override {
    // The clock hook holds a pointer to this fixture and must be gone before the fixture is
    // destroyed.
    SetClockForTests(nullptr);
    Platform::SetUserLocaleName("");
    Settings().NotificationEnabled = false;
  }
  // One second passes and the loop feeds its bytes.
  void Second(uint32_t In, uint32_t Out) {
    // TDateTime counts in days, so one second is 1/86400. The clock moves before Check, which
    // makes the tenth call after a restart the one that sees a window of 10 s as complete.
    Clock += 1.0 / SecsPerDay;
    H.Check(In, Out);
  }
  // Condition: 0 sent, 1 received, 2 either, 3 both. Comparison: 0 more than, 1 less than. Size
  // unit: 0 KB, 1 MB, 2 GB. Time unit: 0 seconds, 1 minutes, 2 hours. The running window is left
  // as it is, so a test that needs a fresh one calls H.Restart() afterwards.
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
  std::vector<std::string> Programs;
  // One entry for each start. The program itself is the first element of the list, ahead of its
  // arguments.
  std::vector<std::vector<std::string>> Started;
};

// "More than" fires as soon as the volume passes the threshold: 3 MB a second gives 12 MB in
// second 4, over the 10 MB, and the restarted window fires again in second 8. "Less than" can only
// be decided when the window ends, so 50 bytes a second against 1 KB in 10 s fires in seconds 10
// and 20.
TEST_F(NotifyHandler, AlertFiresOncePerWindowAtTheRightSecond) {
  constexpr uint32_t MB = 1048576;
  // The large sizes are chosen to expose 32-bit arithmetic. 5 GB cut to 32 bits would be 1 GB,
  // which the first second's 4000000000 bytes already pass, while the true threshold falls in
  // second 2. 2000 GB is 2147483648000 bytes, passed in second 537, but is an exact multiple of
  // 2^32 and would be cut to 0, a threshold that never fires.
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
    // Drops the bytes and the window start left by the previous case, so that S counts seconds
    // from the start of this case's window.
    H.Restart();
    std::vector<int> Fired;
    for (int S = 1; S <= C.Seconds; ++S) {
      // Messages runs on through all cases, so a firing shows as a change and not as a fixed
      // number.
      const int Before = Messages;
      Second(C.In, C.Out);
      if (Messages != Before) Fired.push_back(S);
    }
    EXPECT_EQ(Fired, C.Fires) << C.Name;
  }
}

// Both comparisons are strict. Exactly 1024 bytes is not less than 1 KB at the window's end, and
// not more than 1 KB either until one further byte makes it 1025.
TEST_F(NotifyHandler, AVolumeEqualToTheThresholdNeitherExceedsNorFallsBelow) {
  Options(0, 1, 1, 0, 10, 0);  // sent less than 1 KB in 10 s
  Second(0, 1024);
  // Second 1 was the call above. These nine bring the window to its full 10 s, where it is judged
  // and restarted even though nothing fires.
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
  // Twenty such seconds outlast the 10 s window. They must neither add their 100000 bytes nor end
  // the window, otherwise the counter or WindowStart would have moved.
  for (int S = 0; S < 20; ++S) Second(100000, 0);
  Status = hsIgnoreHour;
  Second(100000, 0);
  EXPECT_EQ(H.Received, 0u);
  EXPECT_EQ(H.WindowStart, Start);
  EXPECT_EQ(Messages, 0);
  // The window is long over: the next matching second ends it, and fires.
  Status = hsOnPeakHour;
  // Only these 10 bytes count, which is below 1 KB. Had any of the skipped seconds been added, the
  // volume would be over the threshold and no message would come.
  Second(10, 0);
  EXPECT_EQ(Messages, 1);
  EXPECT_EQ(H.WindowStart, Clock);

  Settings().NotificationEnabled = false;
  // The window has just restarted with a count of 0, so a total still at 0 shows that Check
  // ignores the bytes while notification is off.
  Second(10, 0);
  EXPECT_EQ(H.Received, 0u);
}

// Quiet seconds add nothing, so a rest may skip every Check but the one at
// the window's end and, with an hours option, the one at the next hour.
TEST_F(NotifyHandler, QuietSecondsMayGoUncheckedUpToTheWindowsEndAndTheNextHour) {
  Options(1, 1, 1, 0, 10, 0);  // received less than 1 KB in 10 s
  H.Restart();
  // The result is how many checks may be left out, not how long the wait is: with 10 s to go, nine
  // may be skipped and the tenth has to be made.
  EXPECT_EQ(H.QuietSecondsAllowed(), 9u) << "the 10th second ends the window";
  for (int S = 0; S < 3; ++S) Second(0, 0);
  EXPECT_EQ(H.QuietSecondsAllowed(), 6u);
  for (int S = 0; S < 6; ++S) Second(0, 0);
  EXPECT_EQ(H.QuietSecondsAllowed(), 0u);
  Second(0, 0);
  EXPECT_EQ(Messages, 1) << "the window ended with nothing received";
  EXPECT_EQ(H.QuietSecondsAllowed(), 9u);

  Options(1, 1, 1, 0, 2, 1);  // in 2 minutes
  Settings().NotifyHours = 0;  // on-peak only
  // The next hour begins in 30 s, well before the 2 minute window ends, so the hour is the nearer
  // limit and 29 checks may be skipped.
  Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 59, 30));
  H.Restart();
  EXPECT_EQ(H.QuietSecondsAllowed(), 29u) << "the hour may change what counts";
  Status = hsOffPeakHour;
  EXPECT_EQ(H.QuietSecondsAllowed(), 29u);
  // The window would end at 10:01:30, but the status is off-peak and such seconds do not end it.
  // Only the next hour, 3600 s away, can change anything.
  Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(10, 0, 0));
  EXPECT_EQ(H.QuietSecondsAllowed(), 3599u);
  Settings().NotificationEnabled = false;
  // With notification off no check is ever due, which the largest value expresses.
  EXPECT_EQ(H.QuietSecondsAllowed(), UINT32_MAX);
}

// The log shows the order by itself. The first action throws and the five after it must still run;
// the exception must not come out of Check either, since nothing here would catch it.
TEST_F(NotifyHandler, ActionsRunInTheirOrderAndAFailingOneStopsNone) {
  std::vector<std::string> Log;
  H.OnShowGraphs = [&](TNotifyHandler&) {
    Log.push_back("graphs");
    throw std::runtime_error("no window");
  };
  H.OnShowMessage = [&](TNotifyHandler&) { Log.push_back("message"); };
  H.OnShutdown = [&](TNotifyHandler&) { Log.push_back("shutdown"); };
  H.OnBeep = [&] { Log.push_back("beep"); };
  H.StartProgram = [&](const std::string&, const std::vector<std::string>&) {
    Log.push_back("run");
    return true;
  };
  // The message is taken over and dropped, so no mail leaves this test.
  H.Send = [&](const TEmailSettings&, std::unique_ptr<TEmailMessage>, TEmailSender::TReport) {
    Log.push_back("email");
  };
  Settings().NotifyExecFile = "/bin/true";
  Settings().SmtpAddr = "me@example.org";
  // Six bits, one for each of the six actions logged here.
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
  // Sent is the first figure, with the upward triangle, and received the second. With 1024 to the
  // kilo, 1536 bytes are 1.5 KB and 10485760 bytes are 10 MB.
  H.Sent = 1536;
  H.Received = 10485760;
  EXPECT_EQ(H.GetMessageText(), "\u25B2 1.5 KB\t\u25BC 10 MB");
  Settings().NotifyMessage = "Slow down";
  EXPECT_EQ(H.GetMessageText(), "Slow down\r\n\r\n\u25B2 1.5 KB\t\u25BC 10 MB");
}

// The option is one string. It is split into words with quotes respected, %NAME% is replaced from
// the environment, and a first word with a sound file's extension is played where any other would
// be started.
TEST_F(NotifyHandler, RunFileSplitsExpandsAndPlaysSoundsInstead) {
  const std::string D = DataFolder.Path();
  for (const std::string& F : {D + "/tools", D + "/my tools"}) ASSERT_EQ(mkdir(F.c_str(), 0755), 0);
  for (const char* F : {"/tools/notepad", "/my tools/run", "/tools/prog", "/tools/alert.wav.sh", "/tools/Alert.WAV",
                        "/tools/tune.Flac"}) {
    Testing::WriteFile(D + F, "#!/bin/sh\n");
    // The sound files are made executable too, so it is the name that decides between playing and
    // starting.
    ASSERT_EQ(chmod((D + F).c_str(), 0755), 0);
  }
  std::vector<std::string> Played;
  H.PlaySound = [&](const std::string& File) {
    Played.push_back(File);
    return true;
  };
  Testing::TScopedEnv Var("METERIX_NOTIFY_TEST", D + "/tools");
  // Quotes may begin inside a word, so c"d e" becomes the single argument "cd e". Extensions match
  // in any letter case, and only the last one counts, which makes alert.wav.sh a program. A blank
  // option, or one that is just an empty pair of quotes, does nothing.
  const struct {
    std::string File;
    std::vector<std::string> Args;  // empty: nothing started
    std::string Sound;              // played instead
  } Cases[] = {
      {"%METERIX_NOTIFY_TEST%/notepad report.txt", {D + "/tools/notepad", "report.txt"}, ""},
      {"\"" + D + "/my tools/run\" 'a b' c\"d e\"", {D + "/my tools/run", "a b", "cd e"}, ""},
      {"  " + D + "/tools/prog   x  ", {D + "/tools/prog", "x"}, ""},
      {D + "/tools/Alert.WAV", {}, D + "/tools/Alert.WAV"},
      {D + "/tools/tune.Flac", {}, D + "/tools/tune.Flac"},
      {D + "/tools/alert.wav.sh", {D + "/tools/alert.wav.sh"}, ""},
      {"   ", {}, ""},
      {"\"\"", {}, ""},
  };
  for (const auto& C : Cases) {
    Started.clear();
    Played.clear();
    Settings().NotifyExecFile = C.File;
    H.RunFile();
    if (C.Args.empty())
      EXPECT_TRUE(Started.empty()) << C.File;
    else
      EXPECT_EQ(Started, std::vector<std::vector<std::string>>{C.Args}) << C.File;
    EXPECT_EQ(Played, C.Sound.empty() ? std::vector<std::string>{} : std::vector<std::string>{C.Sound}) << C.File;
  }
}

// Zombie children of this process, as ps sees them.
std::string ZombieChildren() {
  std::string Out;
  // The empty titles after "pid=" and "stat=" suppress the header line, so each line of output is
  // a process, with a Z in its state if it is a zombie.
  Testing::RunProgram({"ps", "-o", "pid=,stat=", "--ppid", std::to_string(getpid())}, &Out);
  std::string Zombies;
  size_t Start = 0;
  while (Start < Out.size()) {
    const size_t End = Out.find('\n', Start);
    const std::string Line = Out.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    if (Line.find('Z') != std::string::npos) Zombies += Line + "\n";
    // A last line without a newline has to end the loop here: npos + 1 wraps to 0 and the scan
    // would start over for ever.
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  return Zombies;
}

TEST_F(NotifyHandler, TheProgramRunsWithoutAShellAndIsReaped) {
  const std::string Script = DataFolder.File("run me.sh");
  // The text is written under another name and then moved, so the marker appears only when
  // complete and the polling below cannot read half of it.
  Testing::WriteFile(Script, "#!/bin/sh\nprintf '%s' \"$2\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
  ASSERT_EQ(chmod(Script.c_str(), 0755), 0);
  const std::string Marker = DataFolder.File("marker");
  const std::string Injected = DataFolder.File("injected");
  int Starts = 0;
  // SetUp replaced the start hook of H, so the real one is copied from a newly made handler and
  // wrapped to count the calls.
  const auto RealStart = TNotifyHandler().StartProgram;
  H.StartProgram = [&](const std::string& Program, const std::vector<std::string>& Args) {
    ++Starts;
    return RealStart(Program, Args);
  };
  // The last argument is bait: a shell would cut it at the semicolon and create the file Injected,
  // while a direct start hands it over as plain text.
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
  // The program runs on its own after Check returns, so its marker is awaited, for at most 200
  // times 50 ms, or 10 s.
  for (int I = 0; I < 200 && access(Marker.c_str(), F_OK) != 0; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(access(Marker.c_str(), F_OK), 0) << "the program did not run";
  EXPECT_EQ(Testing::ReadFile(Marker), "x; touch " + Injected);
  EXPECT_NE(access(Injected.c_str(), F_OK), 0) << "a shell read the command line";
  std::string Zombies = ZombieChildren();
  // The child may end a little before it is reaped, so a zombie seen at first is given up to 5 s
  // to disappear.
  for (int I = 0; I < 100 && !Zombies.empty(); ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Zombies = ZombieChildren();
  }
  EXPECT_EQ(Zombies, "");
}

// The program and the sound come from the shared database: one that
// another user could have put in place or changed is neither started nor
// played, and the refusal is told once, through Check, after the other
// actions and the window's restart.
TEST_F(NotifyHandler, AProgramOrSoundOthersCouldChangeIsRefusedAndToldOnce) {
  // Sound players that record whether they were asked to play.
  const std::string Players = DataFolder.File("players");
  ASSERT_EQ(mkdir(Players.c_str(), 0755), 0);
  for (const char* Player : {"paplay", "aplay"}) Testing::WriteFakeProgram(Players, Player);
  const char* OldPath = getenv("PATH");
  // The fake players come first on the path and hide installed ones, while the rest of the path
  // stays usable for the commands that scripts need.
  Testing::TScopedEnv Path("PATH", Players + ":" + (OldPath ? OldPath : "/usr/bin:/bin"));
  const std::string Open = DataFolder.File("open"), Safe = DataFolder.File("safe");
  const auto Played = [&](std::chrono::milliseconds Wait) {
    return Testing::RecordedArgs(Players, "paplay", Wait) == std::vector<std::string>{Safe + "/alert.wav"};
  };

  for (const std::string& F : {Open, Safe}) {
    ASSERT_EQ(mkdir(F.c_str(), 0755), 0);
    Testing::WriteFile(F + "/alert.sh", "#!/bin/sh\n");
    Testing::WriteFile(F + "/alert.wav", "RIFF");
    ASSERT_EQ(chmod((F + "/alert.sh").c_str(), 0755), 0);
  }
  ASSERT_EQ(chmod(Open.c_str(), 0777), 0);  // anyone may swap its files
  Settings().NotifyActions = naRunFile | naShowMessage;
  Options(1, 0, 1, 0, 10, 0);
  // Fires the alert once, as 5000 bytes pass the 1 KB threshold in a single second. Returns the
  // text Check throws, or an empty string if it throws nothing, and verifies each time that the
  // message was shown and the window restarted.
  const auto Fire = [&]() -> std::string {
    const int Before = Messages;
    std::string Report;
    try {
      Second(5000, 0);
    } catch (const std::exception& E) {
      Report = E.what();
    }
    EXPECT_EQ(Messages, Before + 1) << "the other actions run all the same";
    EXPECT_EQ(H.Received, 0u) << "the window restarted all the same";
    return Report;
  };

  const std::string Refused = "the folder " + Open + " is writable by other users";
  Settings().NotifyExecFile = "\"" + Open + "/alert.sh\" now";
  EXPECT_EQ(Fire(), "The notification's program or sound " + Open + "/alert.sh is not used: " + Refused);
  EXPECT_EQ(Fire(), "") << "told once";
  EXPECT_TRUE(Started.empty());

  // Another file in the same folder is a new refusal and is told, although the one before it was
  // already reported.
  Settings().NotifyExecFile = Open + "/alert.wav";
  EXPECT_EQ(Fire(), "The notification's program or sound " + Open + "/alert.wav is not used: " + Refused);
  // Proving that nothing was played takes a wait: the player would run as a separate process and
  // might record its call late.
  EXPECT_FALSE(Testing::RecordedArgs(Players, "paplay", std::chrono::milliseconds(500)).has_value());
  EXPECT_EQ(Fire(), "");

  Settings().NotifyExecFile = Safe + "/alert.wav";
  EXPECT_EQ(Fire(), "");
  EXPECT_TRUE(Played(std::chrono::seconds(20)));
  Settings().NotifyExecFile = "\"" + Safe + "/alert.sh\" now";
  EXPECT_EQ(Fire(), "");
  EXPECT_EQ(Started, (std::vector<std::vector<std::string>>{{Safe + "/alert.sh", "now"}}));
  EXPECT_EQ(Programs, std::vector<std::string>{Safe + "/alert.sh"});

  // Put right, the same option is used again; gone wrong again, told again.
  Started.clear();
  Settings().NotifyExecFile = "\"" + Open + "/alert.sh\" now";
  ASSERT_EQ(chmod(Open.c_str(), 0755), 0);
  EXPECT_EQ(Fire(), "");
  EXPECT_EQ(Started.size(), 1u);
  if (!Testing::CanRunAsOtherUser()) return;  // only root may give a file away
  // The folder is in order by now, so the refusal must come from the file's owner alone, and the
  // text names the file and not the folder.
  ASSERT_EQ(chown((Open + "/alert.sh").c_str(), Testing::NobodyUid, Testing::NobodyGid), 0);
  EXPECT_EQ(Fire(), "The notification's program or sound " + Open + "/alert.sh is not used: " + Open +
                        "/alert.sh is owned by another user");
  EXPECT_EQ(Started.size(), 1u);
}

TEST_F(NotifyHandler, TheEmailTakesTheSendersFailurePath) {
  // Calls meant for the GUI thread are held here until Drain runs them, which lets the test choose
  // the moment a report arrives.
  TManualDispatcher Gui;
  SetGuiDispatcher(&Gui);
  std::unique_ptr<TEmailMessage> Sent;
  const auto RealSend = H.Send;
  H.Send = [&](const TEmailSettings& Account, std::unique_ptr<TEmailMessage> M, TEmailSender::TReport Report) {
    // A copy is kept because the message itself moves on to the real sender in the next line.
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
  EXPECT_EQ(Errors, std::vector<std::string>{}) << "the report comes from the send thread";
  ASSERT_TRUE(Gui.WaitForCall(10000));
  EXPECT_EQ(Gui.Drain(), 1);
  // No server is set: the real sender's own failure comes back.
  EXPECT_EQ(Errors, std::vector<std::string>{"SMTP host name is empty"});

  Language().SetLanguage("German");
  // The subject is translated when the alert fires, so the new language applies without a restart
  // or a new handler.
  Second(2048, 0);
  EXPECT_EQ(Sent->Subject, "[" + Host + "] Meterix Benachrichtigung");
  Language().SetLanguage("English");
  // The second report too: left on its way, it would reach the next test's
  // dispatcher and call into this test's handler after it is gone.
  ASSERT_TRUE(Gui.WaitForCall(10000));
  EXPECT_EQ(Gui.Drain(), 1);
  EXPECT_EQ(Errors.size(), 2u);
  // Gui is a local object, so the global pointer to it has to be cleared before the test returns.
  SetGuiDispatcher(nullptr);
}

// Failed attempts use up the limit as well. The first two fail for want of a host, the third is
// refused by the limit of 2, and once the clock is an hour further the fourth gets as far as the
// host check again.
TEST_F(NotifyHandler, TheSenderKeepsToItsHourlyLimit) {
  TManualDispatcher Gui;
  SetGuiDispatcher(&Gui);
  TEmailSender Sender;
  Sender.SetMaxPerHour(2);
  std::vector<std::string> Reports;
  // One at a time, each report awaited: the sends run on threads of their
  // own, and the order of the reports is what this test reads.
  const auto Send = [&] {
    Sender.SendAsync({}, std::make_unique<TEmailMessage>(), [&](bool Ok, const std::string& E) {
      Reports.push_back((Ok ? "ok " : "failed ") + E);
    });
    // A failed ASSERT returns from this lambda only; the test itself goes on to the next send.
    ASSERT_TRUE(Gui.WaitForCall(10000));
    EXPECT_EQ(Gui.Drain(), 1);
  };
  for (int I = 0; I < 3; ++I) Send();
  Clock += 1.0 / 24;
  Send();
  EXPECT_EQ(Reports, (std::vector<std::string>{"failed SMTP host name is empty", "failed SMTP host name is empty",
                                               "failed Too many emails sent per hour (2 max)",
                                               "failed SMTP host name is empty"}));
  // The limit of 2 was set on the local sender; the shared one keeps its own 12.
  EXPECT_EQ(EmailSender().MaxPerHour(), 12);
  EXPECT_EQ(EmailSender().SenderName(), "Meterix");
  SetGuiDispatcher(nullptr);
}

// The notification's e-mail action through the real front end, as the
// program wires it: to aiosmtpd with STARTTLS required and AUTH, the
// server's self-signed leaf trusted by the pin in the settings.  Nothing
// arrives when the handler's call to the sender is taken out.
TEST_F(NotifyHandler, TheEmailActionDeliversThroughTheRealFrontEnd) {
  Testing::TSmtpPeer Peer;
  Testing::TSmtpPeerOptions O;
  O.User = "meter@example.org";
  O.Password = "notify-pa\xC3\x9F";
  O.TlsLeaf = "rsa2048";
  ASSERT_TRUE(Peer.Start(O));
  const std::string Der = Testing::ReadFile(Testing::TestPkiFile("rsa2048.der"));
  ASSERT_FALSE(Der.empty());
  std::string Pin;
  // The pin is the SHA-256 of the certificate's DER bytes as 64 lower-case hex digits, high half
  // of each byte first, so a byte 0x9F adds "9f".
  for (uint8_t B : Kinlet::Crypto::HashBytes(Kinlet::Crypto::TKinletCryptoHashAlgorithm::haSHA256,
                                             std::vector<uint8_t>(Der.begin(), Der.end())))
    Pin += "0123456789abcdef"[B >> 4], Pin += "0123456789abcdef"[B & 15];
  TManualDispatcher Gui;
  SetGuiDispatcher(&Gui);
  TSettings& S = Settings();
  S.SmtpAuto = false;
  S.SmtpHost = "127.0.0.1:" + std::to_string(Peer.Port());
  S.SmtpConn = scStartTLS;
  S.SmtpUser = O.User;
  S.SmtpPass = O.Password;
  S.Hidden().SmtpCertPin = Pin;
  S.SmtpAddr = "ann@example.org; bob@example.org";
  S.NotifyMessage = "Limit";
  S.NotifyActions = naSendEmail;
  std::vector<std::string> Errors;
  H.OnEmailError = [&](TNotifyHandler&, const std::string& E) { Errors.push_back(E); };
  Options(1, 0, 1, 0, 10, 0);
  Second(2048, 1024);
  ASSERT_TRUE(Gui.WaitForCall(20000)) << "no report from the sender";
  Gui.Drain();
  // The streamed text is evaluated only when the check fails, that is when Errors has an element,
  // so front() is not called on an empty list.
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  const auto Saved = Peer.Saved();
  // Has to be an ASSERT, as the lines below index the first message. One message is expected for
  // both recipients, not one each.
  ASSERT_EQ(Saved.size(), 1u);
  EXPECT_TRUE(Saved[0].Tls);
  EXPECT_EQ(Saved[0].AuthLogin, O.User);
  EXPECT_EQ(Saved[0].From, O.User);
  EXPECT_EQ(Saved[0].To, (std::vector<std::string>{"ann@example.org", "bob@example.org"}));
  EXPECT_NE(Saved[0].Content.find("Subject: [" + OSUtilities().GetComputerName() + "] Meterix Notification"),
            std::string::npos)
      << Saved[0].Content;
  EXPECT_NE(Saved[0].Content.find("From: \"Meterix\" <meter@example.org>"), std::string::npos) << Saved[0].Content;
  // These settings outlast the test, and the failure path test counts on an empty host to get its
  // error.
  S.SmtpPass = "";
  S.Hidden().SmtpCertPin = "";
  S.SmtpHost = "";
  SetGuiDispatcher(nullptr);
}

// Quotes of one kind protect the other kind and any blanks inside. An empty pair adds nothing
// within a word, so f""g is "fg", but standing alone it makes an empty word, whereas blanks alone
// make no word at all.
TEST(SplitCommandLine, QuotesGroupWords) {
  EXPECT_EQ(SplitCommandLine("a \"b c\" 'd \"e' f\"\"g \"\""),
            (std::vector<std::string>{"a", "b c", "d \"e", "fg", ""}));
  EXPECT_TRUE(SplitCommandLine(" \t ").empty());
}

}  // namespace
}  // namespace Meterix
