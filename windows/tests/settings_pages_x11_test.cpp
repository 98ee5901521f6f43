// The settings dialog's pages in every language (German first), on a real
// X server under openbox with a tint2 panel: the first four inside the
// window itself at its size, the Notifications and Reports pages each in a
// dialog of the window's page area.  The tab captions of a window started
// in German, as the stored language sets it, read back by OCR.  Every caption must show its whole text: the
// text's width in the control's font fits the room the control's style
// gives it, and every control lies inside the page.  The screen grabbed
// from the server must show the page as it drew itself, so what is
// measured is what a user sees.
//
// ctest runs this program under xvfb-run on a 1024 x 768 screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "services/auto_report.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/vellum_string_tree.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "traffic/adapter_list.h"
#include "traffic/notify_handler.h"
#include "windows/settings_advanced_page.h"
#include "windows/settings_colours_page.h"
#include "windows/settings_dialog.h"
#include "windows/settings_graph_page.h"
#include "windows/settings_main_page.h"
#include "windows/settings_notifications_page.h"
#include "windows/settings_reports_page.h"

namespace Meterix::Testing {
namespace {

constexpr int PageWidth = 850;
constexpr int PageHeight = 660;

class SettingsPagesX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    const std::string Missing = MissingProgram({"/usr/bin/openbox", "/usr/bin/tint2"});
    ASSERT_EQ(Missing, "") << "scripts/install-deps installs openbox and tint2";
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    ASSERT_FALSE(Database().IsFallback());
    Settings().Load();
    ASSERT_TRUE(UseSharedOpenbox(true, std::chrono::seconds(20)));
    WriteFile(DataFolder.File("tint2rc"), Tint2Config("bottom center horizontal", false));
    Panel = StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
  }
  // German first: the language the proof is read in.
  static std::vector<std::string> Languages() {
    std::vector<std::string> All;
    Language().GetLanguageList(All);
    EXPECT_EQ(All.size(), 26u);
    std::stable_partition(All.begin(), All.end(), [](const std::string& N) { return N == "German"; });
    return All;
  }
  void TearDown() override {
    Window.reset();
    Dialog.reset();
    Panel.reset();
    FreeAdapterList();
    AutoReports().Items.clear();
    Language().SetLanguage("English");
    FreeDatabase();
    unsetenv("XDG_CONFIG_HOME");
  }

  // The page alone in a dialog of the page area's size, shown and drawn.
  void Host(QWidget* Page, const char* Title) {
    Dialog = std::make_unique<QDialog>();
    Dialog->setWindowTitle(QString::fromLatin1(Title));
    auto* Layout = new QVBoxLayout(Dialog.get());
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Page);
    Dialog->setFixedSize(PageWidth, PageHeight);
    Dialog->show();
    ASSERT_TRUE(WaitUntil([&] { return Dialog->windowHandle() && Dialog->windowHandle()->isExposed(); }));
    ASSERT_TRUE(WaitUntil([&] { return Dialog->isActiveWindow(); }));
    SyncWithX();
  }

  // Widths each control gives its text, by its own style.
  static int TextRoom(QCheckBox* Box) {
    QStyleOptionButton O;
    O.initFrom(Box);
    O.text = Box->text();
    return Box->style()->subElementRect(QStyle::SE_CheckBoxContents, &O, Box).width();
  }
  static int TextRoom(QRadioButton* Radio) {
    QStyleOptionButton O;
    O.initFrom(Radio);
    O.text = Radio->text();
    return Radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &O, Radio).width();
  }
  static int TextRoom(QPushButton* Button) {
    QStyleOptionButton O;
    O.initFrom(Button);
    O.text = Button->text();
    return Button->style()->subElementRect(QStyle::SE_PushButtonContents, &O, Button).width();
  }
  static int TextRoom(QComboBox* Combo) {
    QStyleOptionComboBox O;
    O.initFrom(Combo);
    return Combo->style()->subControlRect(QStyle::CC_ComboBox, &O, QStyle::SC_ComboBoxEditField, Combo).width();
  }
  static int TextRoom(QGroupBox* Group) {
    QStyleOptionGroupBox O;
    O.initFrom(Group);
    O.text = Group->title();
    O.subControls = QStyle::SC_GroupBoxLabel;
    O.textAlignment = Group->alignment();
    const QRect Label = Group->style()->subControlRect(QStyle::CC_GroupBox, &O, QStyle::SC_GroupBoxLabel, Group);
    return std::min(Label.width(), Group->width() - Label.left());
  }
  static int Advance(const QWidget* W, const QString& Text) { return W->fontMetrics().horizontalAdvance(Text); }
  // Where the text's ink ends, from the pen's start.
  static int InkEnd(const QWidget* W, const QString& Text) {
    const QRect Ink = W->fontMetrics().boundingRect(Text);
    return std::max(0, Ink.left()) + Ink.width();
  }

  // Every caption of the page shows all of itself and every control lies
  // inside the page.
  // Lists whose items are the user's own (installed font families) may be
  // of any length and are left out.
  void ExpectNothingCut(QWidget* Page, const std::vector<const QComboBox*>& UsersOwn = {}) {
    const QRect Area(QPoint(0, 0), Page->size());
    for (QWidget* W : Page->findChildren<QWidget*>()) {
      if (!W->isVisible() || W->parentWidget() == nullptr) continue;
      const QRect R(W->mapTo(Page, QPoint(0, 0)), W->size());
      EXPECT_TRUE(Area.contains(R)) << W->objectName().toStdString() << " lies outside the page";
    }
    for (QLabel* L : Page->findChildren<QLabel*>())
      EXPECT_LE(Advance(L, L->text()), L->contentsRect().width()) << L->text().toStdString();
    for (QCheckBox* B : Page->findChildren<QCheckBox*>())
      EXPECT_LE(Advance(B, B->text()), TextRoom(B)) << B->text().toStdString();
    for (QRadioButton* B : Page->findChildren<QRadioButton*>())
      EXPECT_LE(Advance(B, B->text()), TextRoom(B)) << B->text().toStdString();
    for (QPushButton* B : Page->findChildren<QPushButton*>())
      EXPECT_LE(Advance(B, B->text()), TextRoom(B)) << B->text().toStdString();
    // A group's title is drawn into the room the style gives it, clipped
    // there: its ink, from the pen's start, must end inside that room.
    // Its advance may run past the ink by a blank (the right half of a
    // full-width bracket), which shows nothing.
    for (QGroupBox* G : Page->findChildren<QGroupBox*>())
      EXPECT_LE(InkEnd(G, G->title()), TextRoom(G)) << G->title().toStdString();
    for (QComboBox* C : Page->findChildren<QComboBox*>())
      if (std::find(UsersOwn.begin(), UsersOwn.end(), C) == UsersOwn.end()) {
        for (int I = 0; I < C->count(); ++I)
          EXPECT_LE(Advance(C, C->itemText(I)), TextRoom(C)) << C->itemText(I).toStdString();
      }
    for (QLineEdit* E : Page->findChildren<QLineEdit*>())
      EXPECT_LE(Advance(E, E->placeholderText()), E->width()) << E->placeholderText().toStdString();
  }

  // The screen shows the page as the page drew itself: nothing of it is
  // off the screen or under the panel.  The grab is kept for a person.
  void ExpectScreenShowsPage(QWidget* Page, const std::string& Name) {
    SyncWithX();
    const QPoint Origin = Page->mapToGlobal(QPoint(0, 0));
    const QImage Screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QImage Shot = Screen.copy(QRect(Origin, Page->size())).convertToFormat(QImage::Format_RGB32);
    std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
    EXPECT_TRUE(
        Shot.save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/settings_pages_x11_" + Name + ".png")));
    // Drawn by its window, so that the backgrounds its parents paint
    // under it (a tab's pane) are there as on the screen.
    QWidget* Top = Page->window();
    const QImage Own = Top->grab(QRect(Page->mapTo(Top, QPoint(0, 0)), Page->size()))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(Shot.size(), Own.size());
    int64_t Different = 0;
    for (int Y = 0; Y < Own.height(); ++Y)
      for (int X = 0; X < Own.width(); ++X)
        if (Shot.pixel(X, Y) != Own.pixel(X, Y)) ++Different;
    // The focus frame and the text cursor may differ between the grabs.
    EXPECT_LT(Different, int64_t(Own.width()) * Own.height() / 100) << Name;
  }

  // The settings window itself, at its own size, shown and drawn; an
  // adapter in its list.
  TfmSettings& OpenWindow() {
    if (!Adapters) {
      Adapters = true;
      SetAdapterList(std::make_unique<TAdapterListEx>());
      AdapterList().Add(std::make_unique<TAdapterItemEx>("eth7", "Kabelgebundene Verbindung 1", akAdapter)).SetActive(true);
    }
    Window = std::make_unique<TfmSettings>();
    Window->show();
    EXPECT_TRUE(WaitUntil([&] { return Window->windowHandle() && Window->windowHandle()->isExposed(); }));
    EXPECT_TRUE(WaitUntil([&] { return Window->isActiveWindow(); }));
    SyncWithX();
    return *Window;
  }

  // Every tab shows its whole caption: the bar holds every tab at the
  // width its text asks for (else it elides or scrolls), and each tab ends
  // inside the bar.
  static void ExpectWholeTabs(const QTabWidget& Tabs) {
    const QTabBar& Bar = *Tabs.tabBar();
    EXPECT_LE(Bar.sizeHint().width(), Bar.width());
    for (int I = 0; I < Bar.count(); ++I) {
      EXPECT_LE(Advance(&Bar, Bar.tabText(I)), Bar.tabRect(I).width()) << Bar.tabText(I).toStdString();
      EXPECT_LE(Bar.tabRect(I).right(), Bar.width() - 1) << Bar.tabText(I).toStdString();
    }
  }

  std::unique_ptr<TDesktopProgram> Panel;
  std::unique_ptr<QDialog> Dialog;
  std::unique_ptr<TfmSettings> Window;
  bool Adapters = false;
};

TEST_F(SettingsPagesX11, TheFirstFourPagesFitTheWindowInEveryLanguage) {
  // The longest texts the pages can show: the fixed scale's and opacity's
  // fields and the peer key's on.
  Settings().FixedScale = true;
  Settings().EnableOpacity = true;
  Settings().EnablePeerSync = true;
  for (const std::string& Name : Languages()) {
    SCOPED_TRACE(Name);
    Language().SetLanguage(Name);
    TfmSettings& W = OpenWindow();
    ASSERT_EQ(W.size(), QSize(TfmSettings::FormWidth, TfmSettings::FormHeight));
    ExpectWholeTabs(*W.pcMain);
    const QWidget* Pages[] = {W.tsMain, W.tsAdvanced, W.tsGraph, W.tsGraphColours};
    const char* Names[] = {"main", "advanced", "graph", "colours"};
    for (int I = 0; I < 4; ++I) {
      SCOPED_TRACE(Names[I]);
      W.pcMain->setCurrentIndex(I);
      ASSERT_EQ(W.pcMain->currentWidget(), Pages[I]);
      SyncWithX();
      ExpectNothingCut(W.pcMain->currentWidget(), {W.tsGraph->cmbFontName});
      ExpectScreenShowsPage(W.pcMain->currentWidget(), std::string(Names[I]) + "_" + Name);
    }
    Window.reset();
  }
}

// The words tesseract reads in German in a picture.
std::vector<std::string> GermanWords(const QImage& Picture, const std::string& Png) {
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  EXPECT_TRUE(Picture.save(QString::fromStdString(Png)));
  std::string Text;
  // One thread: tesseract's own threads spin for minutes on a busy machine.
  RunProgram({"/usr/bin/env", "OMP_THREAD_LIMIT=1", "/usr/bin/tesseract", Png, "stdout", "-l", "deu"}, &Text);
  std::vector<std::string> Words;
  std::istringstream In(Text);
  for (std::string W; In >> W;) Words.push_back(W);
  return Words;
}

TEST_F(SettingsPagesX11, AWindowStartedInGermanShowsItsPagesInGerman) {
  const std::string Missing = MissingProgram({"/usr/bin/tesseract"});
  ASSERT_EQ(Missing, "") << "scripts/install-deps installs tesseract-ocr";
  std::string Languages;
  RunProgram({"/usr/bin/tesseract", "--list-langs"}, &Languages);
  ASSERT_NE(Languages.find("\ndeu"), std::string::npos) << "scripts/install-deps installs tesseract-ocr-deu:\n"
                                                          << Languages;
  // The language as a start finds it: stored in CONFIG, read by the load.
  Sqlite3(DataFolder.File("Meterix.db3"), "INSERT OR REPLACE INTO CONFIG VALUES ('CurrLang', 'German')");
  Settings().Load();
  ASSERT_EQ(Language().CurrentLanguage(), "German");
  TfmSettings& W = OpenWindow();
  const QTabBar& Bar = *W.pcMain->tabBar();
  const QImage Screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QImage Tabs = Screen.copy(QRect(Bar.mapToGlobal(QPoint(0, 0)), Bar.size()));
  const std::vector<std::string> Read = GermanWords(
      Tabs.scaled(Tabs.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation),
      std::string(METERIX_ARTIFACT_DIR) + "/settings_pages_x11_tabs_German.png");
  std::string All;
  for (const std::string& Word : Read) All += Word + " ";
  auto Has = [&Read](const char* Word) { return std::find(Read.begin(), Read.end(), Word) != Read.end(); };
  for (const char* German : {"Grundeinstellungen", "Erweitert", "Diagramm", "Diagrammfarben", "Benachrichtigungen",
                             "Berichte"})
    EXPECT_TRUE(Has(German)) << German << " not read; read: " << All;
  for (const char* English : {"Main", "Advanced", "Graph", "Colours", "Notifications", "Reports"})
    EXPECT_FALSE(Has(English)) << English << " left in English; read: " << All;
}

TEST_F(SettingsPagesX11, TheNotificationsPageFitsInEveryLanguage) {
  // The longest texts the page can show: every action on, an address in
  // the e-mail caption.
  Settings().NotificationEnabled = true;
  Settings().NotifyActions = 63;
  Settings().NotifyCondition = 3;
  Settings().SmtpAddr = "benachrichtigung@beispiel.de";
  for (const std::string& Name : Languages()) {
    SCOPED_TRACE(Name);
    Language().SetLanguage(Name);
    auto* Page = new TSettingsNotificationsPage;
    Page->IsAdmin = [] { return false; };
    Page->Fill(Settings());
    Host(Page, "Notifications");
    if (Name == "German") {
      EXPECT_EQ(Page->cbNotifyEmail->text().toStdString(), "E-Mail senden \u2192 benachrichtigung@beispiel.de");
      EXPECT_EQ(Page->gbCondition->title().toStdString(), "Bedingung für die Benachrichtigung");
    }
    ExpectNothingCut(Page);
    ExpectScreenShowsPage(Page, "notifications_" + Name);
  }
}

TEST_F(SettingsPagesX11, TheReportsPageFitsInEveryLanguage) {
  for (auto [Output, Period] : {std::pair{aoEmail, apMonthly}, std::pair{aoFile, apWeekly}}) {
    auto J = std::make_shared<TAutoReport>();
    J->Name = TAutoReportGuid::New();
    J->Output = Output;
    J->Period = Period;
    J->Target = Output == aoEmail ? "bericht@beispiel.de" : "/home/benutzer/Berichte/nutzung-%yyyy%-%mm%.csv";
    AutoReports().Items.push_back(J);
  }
  AutoReports().Save();
  for (const std::string& Name : Languages()) {
    SCOPED_TRACE(Name);
    Language().SetLanguage(Name);
    auto* Page = new TSettingsReportsPage;
    Page->Fill();
    Host(Page, "Reports");
    ExpectNothingCut(Page);
    // Each column's caption and the program's texts in its rows within the
    // column.
    TVellumStringTree& Tree = *Page->stAutoReports;
    auto& Columns = Tree.Header().Columns();
    ASSERT_EQ(Columns.Count(), 5);
    for (int C = 0; C < 5; ++C) {
      const QString Caption = QString::fromStdString(Columns[C].Text());
      EXPECT_LE(Advance(&Tree, Caption) + 2 * Columns[C].Margin(), Columns[C].Width()) << Caption.toStdString();
      // A target is the user's own text of any length, in what is left.
      if (C == TSettingsReportsPage::colTarget) continue;
      for (auto N = Tree.GetFirst(); N; N = Tree.GetNext(N)) {
        const QString Cell = QString::fromStdString(Tree.GetText(N, C));
        EXPECT_LE(Advance(&Tree, Cell) + 2 * Tree.TextMargin(), Columns[C].Width()) << Cell.toStdString();
      }
    }
    if (Name == "German") {
      EXPECT_EQ(Columns[TSettingsReportsPage::colDue].Text(), "Fällig");
    }
    ExpectScreenShowsPage(Page, "reports_" + Name);
  }
}

}  // namespace
}  // namespace Meterix::Testing
