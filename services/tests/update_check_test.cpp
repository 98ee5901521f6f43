// The update check against a real feed: nginx on loopback over https with
// the test PKI's authority (the published version in files of their own,
// a 404, a move, an answer over the cap), and a plain-http listener that
// must never see a request.  Results are judged from what the checker
// shows through its hooks and from nginx's own log.
#include "services/online_update.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "core/settings/language.h"
#include "core/system/gui_dispatcher.h"
#include "core/system/version.h"
#include "kinlet/net/tls/tls_policy.h"
#include "services/tests/update_feed_nginx.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/wait_for.h"

namespace Meterix {
namespace {

// Days are compared as whole serial numbers, the unit LastCheck holds, so a test can set it back
// with plain subtraction.
int32_t TodaySerial() { return static_cast<int32_t>(Today()); }

// What the checker showed, in order.
struct TShown {
  // Refusals, results and updates share this one list, each with its own prefix, so one comparison
  // covers both which hook ran and in what order.
  std::vector<std::string> Items;
  // Counted apart from Items because OnChecked can fire for a check that shows nothing, and can
  // stay quiet for one that does.
  int Checked = 0;
  // The lambdas keep a pointer to this object, so it must neither move nor go away while the
  // checker can still call a hook.
  void Hook(TOnlineUpdate& U) {
    U.OnInformation = [this](const std::string& T) { Items.push_back("information: " + T); };
    U.OnError = [this](const std::string& T) { Items.push_back("error: " + T); };
    U.OnShowUpdateDialog = [this](TOnlineUpdate&, const std::string& L, const std::string& R) {
      Items.push_back("update: " + L + " -> " + R);
    };
    U.OnChecked = [this](TOnlineUpdate&) { ++Checked; };
  }
};

TEST(UpdateCheckVersions, PublishedTextsAgainstTheRunningVersion) {
  struct TCase {
    const char* Local;
    std::string Body;
    bool Readable;
    TOnlineResult Result;  // when readable
  };
  // Blanks and line breaks are trimmed at the ends. A blank inside the text is kept, but a control
  // character or line break there makes it unreadable. The two runs of nines stand on either side
  // of the length limit: 32 characters are read, 33 are not.
  const std::vector<TCase> Cases = {
      {"7.1.2", "7.1.2\n", true, orSameVersion},
      {"7.1.2", "\r\n\t 7.1.2 \r\n", true, orSameVersion},
      {"7.1.2b", "7.1.2B", true, orSameVersion},
      {"7.1.2", "7.1.10", true, orNewVersion},
      // A lower published version is an update as well.
      {"7.1.2", "7.1.1", true, orNewVersion},
      {"7.1.2", "7.1.2.0", true, orNewVersion},
      {"7.1.2", "7.1 2", true, orNewVersion},
      {"7.1.2", std::string(32, '9'), true, orNewVersion},
      {"7.1.2", std::string(33, '9'), false, orSameVersion},
      {"7.1.2", "", false, orSameVersion},
      {"7.1.2", " \r\n", false, orSameVersion},
      {"7.1.2", "7.1\x01.2", false, orSameVersion},
      {"7.1.2", "7.1\x7f.2", false, orSameVersion},
      {"7.1.2", "7.1\n7.2", false, orSameVersion},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Body);
    // Filled beforehand so that the unreadable cases prove the output is cleared and not merely
    // left alone.
    std::string Remote = "left over";
    ASSERT_EQ(ReadRemoteVersion(C.Body, Remote), C.Readable);
    if (!C.Readable) {
      EXPECT_EQ(Remote, "");
      // The Result of an unreadable case is a filler, so it must not reach the comparison.
      continue;
    }
    EXPECT_LE(Remote.size(), MaxRemoteVersionLength);
    EXPECT_EQ(CompareVersions(C.Local, Remote), C.Result);
  }
}

// The keys are the English texts themselves. A language without a table, or a key that is in none,
// therefore comes back as the key, which is still readable English.
TEST(UpdateCheckTexts, TheTableOfTheLanguageNameWithEnglishAsFallback) {
  TOnlineUpdate U("", "");
  EXPECT_EQ(U.LanguageName, "English");
  struct TCase {
    const char* Language;
    const char* Key;
    const char* Text;
  };
  const TCase Cases[] = {
      {"German", "Update Found", "Update gefunden"},
      {"German", "New version of %s is available!", "Eine neue Version von %s ist verfügbar!"},
      {"German", "Download Now", "Jetzt herunterladen"},
      {"German", "Unable to read local version information",
       "Lokale Versionsinformationen konnten nicht gelesen werden"},
      {"English", "Update Found", "Update Found"},
      {"Klingon", "Update Found", "Update Found"},
      {"German", "A key no table has", "A key no table has"},
  };
  for (const TCase& C : Cases) {
    U.LanguageName = C.Language;
    EXPECT_EQ(U.GetText(C.Key), C.Text) << C.Language << " " << C.Key;
  }
  // Every language has every key of the check, and none leaves it English.
  const char* Keys[] = {"Update Found", "New version of %s is available!", "New version", "Your version",
                        "Download Now",
                        "No new version is available at this time. You are using the latest version.",
                        "Unable to read remote version information", "Unable to read local version information",
                        "The update service is not configured", "The update address must use https"};
  for (const std::string& Name : Language().LanguageNames()) {
    // English returns each key unchanged, which is just what the check below counts as a missing
    // translation.
    if (Name == "English") continue;
    U.LanguageName = Name;
    for (const char* Key : Keys) EXPECT_NE(U.GetText(Key), Key) << Name;
  }
}

TEST(UpdateCheckTexts, TheDownloadPageIsOpenedOnlyWhenItIsAnHttpsAddress) {
  const std::pair<const char*, bool> Cases[] = {
      {"https://example.org/download", true}, {"HTTPS://example.org/", true},
      {"http://example.org/download", false}, {"https://", false},
      {"", false},                            {"file:///etc/passwd", false},
      {"example.org/download", false},        {" https://example.org/", false},
  };
  for (const auto& [Url, Opens] : Cases) {
    TOnlineUpdate U("", Url);
    EXPECT_EQ(U.CanOpenDownloadUrl(), Opens) << Url;
  }
}

class UpdateCheck : public ::testing::Test {
 protected:
  // The policy is installed for the whole process, so the current one is kept first and a copy
  // with the test authority takes its place. Old is set before the assertion, because TearDown
  // runs even when SetUp fails there.
  void SetUp() override {
    SetGuiDispatcher(&Dispatcher);
    Old = Kinlet::TKinletTlsPolicy::Current();
    auto P = std::make_shared<Kinlet::TKinletTlsPolicy>(*Old);
    P->ExtraCaFile = Testing::TestPkiFile("root.pem");
    Kinlet::TKinletTlsPolicy::Install(P);
    ASSERT_TRUE(Feed.Start());
  }
  // Puts the shared policy back for later tests and takes the dispatcher out of use before the
  // member it points to is destroyed.
  void TearDown() override {
    Kinlet::TKinletTlsPolicy::Install(Old);
    SetGuiDispatcher(nullptr);
  }

  std::string Https(const std::string& Path) const { return Feed.Https(Path); }
  std::string Logged() const { return Feed.Logged(); }
  // Runs the queued completion of the one check started.
  bool Complete() {
    // False here means that no completion was queued in time. The callers assert on it, since
    // their later expectations would say nothing.
    if (!Dispatcher.WaitForCall(30000)) return false;
    Dispatcher.Drain();
    // The count spans all checkers. Without this wait a finishing thread could still be counted
    // when the next case expects zero straight after its call.
    return Testing::WaitFor([] { return TOnlineUpdate::RunningChecks() == 0; });
  }

  Testing::TUpdateFeedNginx Feed;
  TManualDispatcher Dispatcher;
  std::shared_ptr<const Kinlet::TKinletTlsPolicy> Old;
};

// Calls Run directly on the test's own thread, so the result fields can be read as soon as it
// returns, with no dispatcher or checker involved.
TEST_F(UpdateCheck, TheThreadReadsTheFeedOverHttps) {
  struct TCase {
    const char* Path;
    int32_t Result;
    const char* Remote;
  };
  const TCase Cases[] = {
      {"/same/version.txt", orSameVersion, VersionText},
      {"/new/version.txt", orNewVersion, "99.0"},
      {"/old/version.txt", orNewVersion, "0.1"},
      {"/missing/version.txt", orRemoteUnreadable, ""},
      {"/moved/version.txt", orRemoteUnreadable, ""},
      {"/big/version.txt", orRemoteUnreadable, ""},
      {"/garbage/version.txt", orRemoteUnreadable, ""},
      {"/empty/version.txt", orRemoteUnreadable, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Path);
    TOnlineThread T;
    T.Url = Https(C.Path);
    T.Run();
    EXPECT_EQ(T.Result, C.Result) << T.Failure;
    // Holds for the unreadable feeds too: the local version is filled in whatever the server
    // answers.
    EXPECT_EQ(T.LocalVersion, VersionText);
    EXPECT_EQ(T.RemoteVersion, C.Remote);
  }
  // The request names the running version; a move is not followed.
  // nginx logs a request after its answer has gone out.
  auto Lines = [this] {
    const std::string L = Logged();
    return long(std::count(L.begin(), L.end(), '\n'));
  };
  // Waits for one line per case, eight in all, before the log is read for the checks below.
  EXPECT_TRUE(Testing::WaitFor([&] { return Lines() >= long(std::size(Cases)); }));
  const std::string Log = Logged();
  EXPECT_NE(Log.find("GET /new/version.txt?ver=" + std::string(VersionText) + "&random="), std::string::npos) << Log;
  EXPECT_NE(Log.find("GET /missing/version.txt?ver="), std::string::npos) << Log;
  EXPECT_NE(Log.find("/moved/version.txt?ver=" + std::string(VersionText)), std::string::npos) << Log;
  // An exact count catches what the searches above cannot: a followed move would add a ninth line,
  // for /new/ without the query.
  EXPECT_EQ(std::count(Log.begin(), Log.end(), '\n'), long(std::size(Cases))) << Log;
}

TEST_F(UpdateCheck, WithoutTheAuthorityTheFeedIsNotTrusted) {
  // Takes the test authority away again while nginx keeps running with the same certificate, so
  // trust is the one thing that differs from the other tests.
  Kinlet::TKinletTlsPolicy::Install(Old);
  TOnlineThread T;
  T.Url = Https("/new/version.txt");
  T.Run();
  EXPECT_EQ(T.Result, orRemoteUnreadable);
  EXPECT_NE(T.Failure.find("not issued by a trusted authority"), std::string::npos) << T.Failure;
  // The certificate is refused during the handshake, before any request is sent, so the access log
  // has nothing to record.
  EXPECT_EQ(Logged(), "");
}

// Silent holds back the "latest version" message and the errors, but not an update.
// AutoCheckEnabled has no effect on what is shown; it decides whether OnChecked fires.
TEST_F(UpdateCheck, ACompletedCheckShowsItsResultAndMovesTheDay) {
  struct TCase {
    const char* Path;
    bool Silent;
    bool Auto;
    std::vector<std::string> Shown;
  };
  const std::string Latest = "information: No new version is available at this time. You are using the latest version.";
  const std::string Unreadable = "error: Unable to read remote version information";
  const std::string Update = "update: " + std::string(VersionText) + " -> 99.0";
  const std::vector<TCase> Cases = {
      {"/same/version.txt", false, false, {Latest}},
      {"/same/version.txt", true, true, {}},
      {"/new/version.txt", false, false, {Update}},
      {"/new/version.txt", true, true, {Update}},
      {"/old/version.txt", true, true, {"update: " + std::string(VersionText) + " -> 0.1"}},
      {"/missing/version.txt", false, true, {Unreadable}},
      // A failed automatic check stays silent, yet counts as done.
      {"/missing/version.txt", true, true, {}},
      {"/big/version.txt", false, false, {Unreadable}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Path) + (C.Silent ? " silent" : "") + (C.Auto ? " auto" : ""));
    TOnlineUpdate U(Https(C.Path), "https://example.org/download");
    TShown Shown;
    Shown.Hook(U);
    U.AutoCheckEnabled = C.Auto;
    // Far enough back that a check which failed to move the day would be noticed.
    U.LastCheck = TodaySerial() - 30;
    U.Check(C.Silent);
    ASSERT_TRUE(Complete());
    EXPECT_EQ(Shown.Items, C.Shown);
    EXPECT_EQ(U.LastCheck, TodaySerial());
    EXPECT_EQ(Shown.Checked, C.Auto ? 1 : 0);
  }
}

TEST_F(UpdateCheck, AnAddressThatIsNotHttpsOrNotSetMakesNoRequest) {
  struct TCase {
    std::string Url;
    bool Silent;
    std::vector<std::string> Shown;
  };
  const std::string Plain = Feed.Http("/new/version.txt");
  const std::vector<TCase> Cases = {
      {Plain, false, {"error: The update address must use https"}},
      {"HTTP" + Plain.substr(4), false,
       {"error: The update address must use https"}},
      {"ftp://127.0.0.1/new/version.txt", false, {"error: The update address must use https"}},
      {Plain, true, {}},
      {"", false, {"error: The update service is not configured"}},
      {"", true, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Url + (C.Silent ? " silent" : ""));
    TOnlineUpdate U(C.Url, "");
    TShown Shown;
    Shown.Hook(U);
    U.AutoCheckEnabled = true;
    U.LastCheck = TodaySerial() - 30;
    U.Check(C.Silent);
    // Refused before any thread starts.
    EXPECT_EQ(TOnlineUpdate::RunningChecks(), 0);
    EXPECT_EQ(Shown.Items, C.Shown);
    // Unlike a request that failed, a refused address does not count as a check, so the day stays
    // where it was.
    EXPECT_EQ(U.LastCheck, TodaySerial() - 30);
    EXPECT_EQ(Shown.Checked, 0);
  }
  EXPECT_EQ(Dispatcher.Pending(), 0u);
  EXPECT_EQ(Logged(), "");
}

TEST_F(UpdateCheck, AnAutomaticCheckIsDueAfterSevenWholeDays) {
  struct TCase {
    bool Enabled;
    int32_t DaysBack;
    bool Due;
  };
  // The limit lies between 7 and 8: a check seven days ago is not yet due, one eight days ago is.
  // A DaysBack of -1 puts the last check on tomorrow's date.
  const TCase Cases[] = {
      {true, 8, true}, {true, 7, false}, {true, 0, false}, {true, 400, true},
      // A last check dated after today does not hold checks off.
      {true, -1, true}, {false, 8, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.DaysBack) + (C.Enabled ? "" : " disabled"));
    TOnlineUpdate U(Https("/same/version.txt"), "");
    TShown Shown;
    Shown.Hook(U);
    U.AutoCheckEnabled = C.Enabled;
    U.LastCheck = TodaySerial() - C.DaysBack;
    U.AutoCheck();
    if (!C.Due) {
      EXPECT_EQ(TOnlineUpdate::RunningChecks(), 0);
      EXPECT_EQ(Dispatcher.Pending(), 0u);
      EXPECT_EQ(U.LastCheck, TodaySerial() - C.DaysBack);
      continue;
    }
    ASSERT_TRUE(Complete());
    EXPECT_EQ(U.LastCheck, TodaySerial());
    EXPECT_EQ(Shown.Checked, 1);
    // The feed publishes the running version, which a check started by hand would report; the
    // automatic one runs silently.
    EXPECT_TRUE(Shown.Items.empty());
  }
}

TEST_F(UpdateCheck, ACheckOutlivingItsCheckerCompletesIntoNothing) {
  // Declared outside both blocks, so the hooks' target outlives the checkers and can be examined
  // at the end.
  TShown Shown;
  // The completion is queued already when the checker goes.
  {
    auto U = std::make_unique<TOnlineUpdate>(Https("/new/version.txt"), "");
    Shown.Hook(*U);
    U->Check(false);
    ASSERT_TRUE(Dispatcher.WaitForCall(30000));
  }
  // The queued call still runs, hence the 1, but it finds its checker gone and shows nothing,
  // although the feed offers an update.
  EXPECT_EQ(Dispatcher.Drain(), 1);
  // The checker goes while its request waits for the server.
  uint16_t Port = 0;
  // A bare socket that takes the connection but never answers the TLS handshake, which holds the
  // check in the middle of its request.
  const int Listener = Testing::ListeningLoopbackSocket(Port);
  ASSERT_GE(Listener, 0);
  {
    auto U = std::make_unique<TOnlineUpdate>("https://127.0.0.1:" + std::to_string(Port) + "/v.txt", "");
    Shown.Hook(*U);
    U->Check(false);
    // Returns once the check has connected, so the checker is destroyed with its request under way
    // and not before it began.
    const int Peer = accept(Listener, nullptr, nullptr);
    ASSERT_GE(Peer, 0);
    // Must come before the close: ending the connection first could let the check fail and queue
    // its completion while the checker still exists.
    U.reset();
    close(Peer);
  }
  close(Listener);
  EXPECT_TRUE(Testing::WaitFor([] { return TOnlineUpdate::RunningChecks() == 0; }));
  // Zero, unlike the first part: a check that ends after its checker is gone queues no completion
  // at all.
  EXPECT_EQ(Dispatcher.Drain(), 0);
  EXPECT_TRUE(Shown.Items.empty());
}

}  // namespace
}  // namespace Meterix
