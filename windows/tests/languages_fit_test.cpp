// The welcome, About and connection monitor windows in each of the 26
// languages: every label, button, group title, placeholder and column
// caption drawn whole at the window's size.  Pictures of each window in
// German and in the language that takes the most room stay under the
// build's test-artifacts for a person to judge.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/vellum_string_tree.h"
#include "shell/window_openers.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/text_fit.h"
#include "windows/about_window.h"
#include "windows/net_stat_window.h"
#include "windows/welcome_window.h"

namespace Meterix {
namespace {

// The room the window's texts take: the sum of their widths, to find the
// language that asks the most of the layout.
int TextRoom(const QWidget& Window) {
  int Room = 0;
  for (const QWidget* W : Window.findChildren<QWidget*>()) {
    const QFontMetrics F(W->font());
    if (const auto* L = qobject_cast<const QLabel*>(W)) Room += F.horizontalAdvance(L->text());
    if (const auto* B = qobject_cast<const QAbstractButton*>(W)) Room += F.horizontalAdvance(B->text());
    if (const auto* G = qobject_cast<const QGroupBox*>(W)) Room += F.horizontalAdvance(G->title());
  }
  return Room;
}

// The same with the connection monitor's column captions.
int TextRoom(TfmNetStat& Window) {
  int Room = TextRoom(static_cast<const QWidget&>(Window));
  auto& Columns = Window.List().Header().Columns();
  const QFontMetrics F(Window.List().font());
  for (int C = 0; C < ncColumnCount; ++C) Room += F.horizontalAdvance(QString::fromStdString(Columns[C].Text()));
  return Room;
}

// Column captions cut by their column's width.
std::string ClippedCaptions(TfmNetStat& W) {
  std::string Out;
  auto& Columns = W.List().Header().Columns();
  const QFontMetrics F(W.List().font());
  for (int C = 0; C < ncColumnCount; ++C) {
    const auto& Column = Columns[C];
    const int Wanted = F.horizontalAdvance(QString::fromStdString(Column.Text())) + 2 * Column.Margin();
    if (Column.Visible() && Wanted > Column.Width())
      Out += "column '" + Column.Text() + "' wants " + std::to_string(Wanted) + ", has " +
             std::to_string(Column.Width()) + "\n";
  }
  return Out;
}

class LanguagesFit : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    static TQtGuiDispatcher Dispatcher;
    SetGuiDispatcher(&Dispatcher);
    QDir().mkpath(METERIX_ARTIFACT_DIR);
    // Application mode: the connection monitor shows its rate columns too.
    Settings().TrackMode = 1;
    // Four lines of statistics in the About window.
    Database();
    FreeDatabase();
    Testing::Sqlite3(
        DataFolder.File(TMeterixDB::FileBaseName),
        "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'Wired', 1);"
        "INSERT INTO USER (ID, NAME) VALUES (1, 'ann');"
        "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
        " (1, 1, 1, '2031-03-07', 10, 3000000000, 40000000), (2, 1, 1, '2031-03-09', 11, 2000000000, 60000000);"
        "INSERT INTO PROCESS (ID, FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES"
        " (1, '/usr/bin/curl', 'curl', 'curl', 0), (2, '/usr/bin/wget', 'wget', 'wget', 0);"
        "INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT) VALUES"
        " ('2031-03-09 14:30:05', 12, 1, 1, 150000000, 30000000);"
        "INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES ('2031-03-09', 5, 12, 30, 40);"
        "INSERT INTO DOWNTIME (DAY, STARTED, DURATION) VALUES ('2031-03-09', '07:15:00', 30);");
  }
  void TearDown() override {
    Language().SetLanguage("English");
    Settings().TrackMode = 0;
    FreeDatabase();
  }
};

TEST_F(LanguagesFit, TheWelcomeAboutAndNetstatWindowsShowEveryTextWhole) {
  struct TWindow {
    const char* Name;
    std::function<std::unique_ptr<QWidget>()> Make;
  };
  const TWindow Windows[] = {
      {"welcome", [] { return std::make_unique<TfmWelcome>(); }},
      // Without a notification area its last line is longer.
      {"welcome_no_tray", [] { return std::make_unique<TfmWelcome>(std::function<void()>(), false); }},
      {"about",
       [] {
         auto Box = std::make_unique<TfmAbout>();
         Box->FillStatistics();
         return Box;
       }},
      {"netstat", [] { return std::make_unique<TfmNetStat>(); }},
  };
  // The window made and shown in a language.  The welcome window picks the
  // session's language as it shows: it is given the one wanted again.
  auto Show = [](const TWindow& Window, const std::string& Name) {
    Language().SetLanguage(Name);
    std::unique_ptr<QWidget> W = Window.Make();
    W->setAttribute(Qt::WA_DeleteOnClose, false);
    W->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    Language().SetLanguage(Name);
    if (auto* Welcome = qobject_cast<TfmWelcome*>(W.get()))
      Welcome->Languages().setCurrentText(QString::fromStdString(Name));
    QApplication::processEvents();
    return W;
  };
  for (const TWindow& Window : Windows) {
    SCOPED_TRACE(Window.Name);
    std::map<int, std::string> ByRoom;
    for (const std::string& Name : Language().LanguageNames()) {
      SCOPED_TRACE(Name);
      std::unique_ptr<QWidget> W = Show(Window, Name);
      EXPECT_EQ(Testing::ClippedTexts(*W), "");
      auto* NetStat = qobject_cast<TfmNetStat*>(W.get());
      if (NetStat) {
        EXPECT_EQ(ClippedCaptions(*NetStat), "");
      }
      ByRoom[NetStat ? TextRoom(*NetStat) : TextRoom(*W)] = Name;
      if (Name == "German") {
        W->grab().save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/" + Window.Name + "_German.png"));
      }
    }
    // The language whose texts take the most room, drawn again for the picture.
    const std::string Longest = ByRoom.rbegin()->second;
    Show(Window, Longest)->grab().save(
        QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/" + Window.Name + "_longest_" + Longest + ".png"));
  }
}

}  // namespace
}  // namespace Meterix
