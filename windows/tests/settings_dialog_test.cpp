// The settings window over a real database in a private data folder: the
// lists against the options they stand for, every refusal, what OK, Apply
// and Cancel write, the counting mode's one click, the previews, the
// keyboard, Help and the hidden settings.
#include "windows/settings_dialog.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <QLabel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "core/settings/color_scheme.h"
#include "core/settings/secret_file.h"
#include "core/storage/meterix_db.h"
#include "core/system/hot_key_grabber.h"
#include "platform/os/tests/fake_program.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hot_key.h"
#include "services/peer_sync_key.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/histogram.h"
#include "shell/main_view_link.h"
#include "shell/modal_buttons.h"
#include "shell/vellum_string_tree.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/notify_handler.h"
#include "traffic/process_track.h"
#include "traffic/tests/fake_uplink.h"
#include "traffic/traffic_monitor.h"
#include "windows/hidden_settings_dialog.h"
#include "windows/hour_display.h"
#include "windows/settings_advanced_page.h"
#include "windows/settings_colour_button.h"
#include "windows/settings_colours_page.h"
#include "windows/settings_conversions.h"
#include "windows/settings_graph_page.h"
#include "windows/settings_main_page.h"
#include "windows/settings_notifications_page.h"
#include "windows/settings_reports_page.h"
#include "windows/tests/dialog_test_fixture.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;

// The conversions, each as a table both ways.
TEST(SettingsConversions, ListsAndOptionsRoundTrip) {
  // Indexed by list row, holding the stored option: row 1, Terabyte, is option 5, and row 2,
  // Gigabyte, is option 1. Both directions are checked, so a change to one function alone fails
  // here.
  const int VolumeOptions[] = {0, 5, 1, 2, 3, 4};  // Automatic, TB, GB, MB, KB, byte
  for (int Index = 0; Index < 6; ++Index) {
    EXPECT_EQ(VolumeUnitOption(Index), VolumeOptions[Index]) << Index;
    EXPECT_EQ(VolumeUnitIndex(VolumeOptions[Index]), Index) << Index;
  }
  // An option that no row stands for gives -1, which a combo box takes as no selection.
  EXPECT_EQ(VolumeUnitIndex(6), -1);
  // Option 10 sits in row 5, so the rows after it are one ahead of their option: row 6 is option 5
  // and row 10 is option 9.
  const int ClickOptions[] = {0, 1, 2, 3, 4, 10, 5, 6, 7, 8, 9};
  for (int Index = 0; Index < 11; ++Index) {
    EXPECT_EQ(TrayClickOption(Index), ClickOptions[Index]) << Index;
    EXPECT_EQ(TrayClickIndex(ClickOptions[Index]), Index) << Index;
  }
  EXPECT_EQ(TrayClickIndex(11), -1);
  for (int Index = 0; Index < 8; ++Index) {
    // No row yields 9, so an output that SpeedOptions leaves unwritten shows up as a mismatch.
    uint8_t Unit = 9, Format = 9;
    SpeedOptions(Index, Unit, Format);
    // The eight rows are two units of four formats each. Row 6 is unit 6 / 4 = 1 and format 6 % 4
    // = 2, and SpeedIndex goes back with 1 * 4 + 2.
    EXPECT_EQ(Unit, Index / 4) << Index;
    EXPECT_EQ(Format, Index % 4) << Index;
    EXPECT_EQ(SpeedIndex(Unit, Format), Index);
  }
  EXPECT_EQ(SpeedIndex(2, 0), -1);
  // Format 4 has to be refused by range: plain arithmetic would give 0 * 4 + 4 = 4, which is the
  // first row of the other unit.
  EXPECT_EQ(SpeedIndex(0, 4), -1);
}

TEST(SettingsConversions, LineStepMonthDaysAndMaxRate) {
  // Positions outside 1 to 10 are clamped to the nearer end, so -3 gives 1 and 12 gives 10.
  const std::pair<int, int> Steps[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {10, 10}, {12, 10}};
  for (auto [Position, Step] : Steps) EXPECT_EQ(LineStepOption(Position), Step) << Position;
  // 11, 12 and 13 take "th" although they end in 1, 2 and 3, while 21, 22 and 23 follow their last
  // digit. With the flag false the item is the bare number in every case.
  const std::pair<int, const char*> Days[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},  {11, "11th"},
                                              {12, "12th"}, {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"},
                                              {30, "30th"}, {31, "31st"}};
  for (auto [Day, Item] : Days) {
    EXPECT_EQ(MonthDayItem(Day, true), Item);
    EXPECT_EQ(MonthDayItem(Day, false), std::to_string(Day));
  }
  // Only digits are read, with no sign, blank or trailing letter, and the value must lie within 1
  // to 999999999. Anything else gives 0. 1000000000 would fit an int32_t, so its refusal is the
  // range rule and not an overflow. Leading zeros are allowed.
  const std::pair<const char*, int32_t> Rates[] = {{"", 0},         {"0", 0},          {"1", 1},
                                                   {"999999999", 999999999}, {"1000000000", 0}, {"12a", 0},
                                                   {" 5", 0},       {"-3", 0},         {"+3", 0},
                                                   {"0007", 7}};
  for (auto [Text, Value] : Rates) EXPECT_EQ(ReadMaxRate(Text), Value) << Text;
}

// Drives the real window through its controls and reads the results from the database file with
// Sqlite3, so a value that only reached the options in memory does not count as stored. The
// adapter list, the monitor, the colour picker, the collector platform and the main view link are
// all global, which is why TearDown puts back or frees each of them.
class SettingsDialog : public Testing::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Only the collecting instance reads the system's adapters at a save,
    // and the role is taken on a thread of its own: a save before it was
    // taken left the adapters out, and a later one brought them in without
    // their rows.
    ASSERT_TRUE(Until([] { return MultiSync().Active(); }));
    // The computer's adapters, as the monitor's save keeps them, with the
    // "Applications" one off.  They are a fixed list: the machine's own
    // come and go with whatever else runs on it (test networks,
    // containers), and one that came during a case was not among those the
    // dialog listed when it opened.
    SetAdapterList(std::make_unique<TAdapterListEx>());
    // Set before the first load and save, so the list takes its interfaces from Uplink from the
    // start. The function holds this fixture, so the list must be freed while the fixture still
    // lives.
    AdapterList().CreateIfList = [this] { return std::make_unique<Testing::TFakeUplinkList>(Uplink); };
    AdapterList().Load(Database());
    // Two saves are needed: the first brings the adapters into the list, only then can their
    // active flags be set, and the second writes those flags to the rows.
    TrafficMonitor().SaveNow();
    for (int I = 0; I < AdapterList().Count(); ++I) AdapterList()[I].SetActive(AdapterList()[I].Kind != akApplications);
    TrafficMonitor().SaveNow();
    // Stands in for the modal colour dialog. Returning false means that the user cancelled, so a
    // test that expects a pick must set NextColor before it clicks a colour button.
    TColourButton::PickColor = [this](Platform::TColor& Color) {
      if (!NextColor) return false;
      Color = *NextColor;
      return true;
    };
  }
  void TearDown() override {
    // The order matters. The window goes first, because its end calls ReleaseHotKeys through the
    // link and because it works on the adapter list. The picker and the collector platform are
    // replaced next, since their functions may refer to this fixture, and the monitor is freed
    // before the list it saves.
    Dialog.reset();
    MainViewLink() = {};
    TColourButton::PickColor = Platform::ExecuteColorDialog;
    // An empty platform means that no collector can run, which is the state the next test expects
    // to start from.
    TProcessCollector::RegisterPlatform({});
    FreeTrafficMonitor();
    FreeAdapterList();
    FreeMultiSync();
    DialogTest::TearDown();
  }
  TfmSettings& Open() {
    // The new window is built before the assignment destroys the old one, so for a moment both
    // exist. A test that needs the old one closed first calls Dialog.reset() itself. A reference
    // from an earlier Open() is dead after this.
    Dialog = std::make_unique<TfmSettings>();
    Dialog->show();
    return *Dialog;
  }
  std::string Stored(const std::string& Key) {
    // The output keeps the newline that ends a row, so callers compare with "1\n". A key without a
    // row gives no newline at all and so differs from a row whose value is empty.
    return Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = '" + Key + "'");
  }
  std::string ActiveRows() {
    // One line for each row, such as "eth0:1", in name order, so a single string comparison covers
    // every adapter at once.
    return Sqlite3(DataFolder.File("Meterix.db3"), "SELECT NAME || ':' || ACTIVE FROM ADAPTER ORDER BY NAME");
  }
  // The rows ActiveRows should read: every adapter of the list, active
  // when Active says so.
  static std::string RowsWhere(const std::function<bool(const TAdapterItem&)>& Active) {
    std::vector<std::string> Rows;
    for (int I = 0; I < AdapterList().Count(); ++I)
      Rows.push_back(AdapterList()[I].Name + ":" + (Active(AdapterList()[I]) ? "1" : "0"));
    // SQLite orders text byte by byte by default, as std::string does, so both sides list the
    // adapters in the same order whatever order the list holds them in.
    std::sort(Rows.begin(), Rows.end());
    std::string Text;
    for (const std::string& Row : Rows) Text += Row + "\n";
    return Text;
  }
  static bool IsApplications(const TAdapterItem& A) { return A.Kind == akApplications; }
  static bool IsComputers(const TAdapterItem& A) { return A.Kind != akApplications; }
  std::unique_ptr<TfmSettings> Dialog;
  // What the replaced colour picker returns. It stays set until changed, so later clicks in the
  // same test pick it again; empty stands for a cancelled dialog.
  std::optional<Platform::TColor> NextColor;
  Testing::TFakeUplink Uplink;
};

TEST_F(SettingsDialog, ShowsTheStoredOptionsThroughTheTables) {
  // The values are chosen so that the row differs from the option, which would expose a stored
  // number used directly as an index: volume option 5 is row 1, tray click 10 is row 5, and unit 1
  // with format 2 is row 1 * 4 + 2 = 6.
  TSettings& S = Settings();
  S.VolumeUnit = 5;
  S.TrayClick = 10;
  S.DisplayUnit = 1;
  S.DisplayFormat = 2;
  S.WeekStartsOn = 3;
  S.MonthStartsOn = 31;
  S.LineType = 5;
  S.DisplayOrder = 0;
  S.FixedScaleValue = 640;
  S.GraphLineStep = 7;
  TfmSettings& D = Open();
  EXPECT_EQ(D.tsMain->cmbVolumeUnit->currentText(), "Terabyte");
  EXPECT_EQ(D.tsMain->cmbTrayClick->currentText(), "Applications");
  EXPECT_EQ(D.tsMain->cmbDisplayFormat->currentIndex(), 6);
  EXPECT_EQ(D.tsMain->cmbDisplayFormat->currentText(), "Mbit/s");
  EXPECT_EQ(D.tsMain->cmbDisplayFormat->itemText(0), "Automatic (bytes)");
  EXPECT_EQ(D.tsMain->cmbDisplayFormat->itemText(4), "Automatic (bits)");
  EXPECT_EQ(D.tsAdvanced->cmbWeekStarts->currentText(), "Wednesday");
  EXPECT_EQ(D.tsAdvanced->cmbMonthStarts->currentText(), "31st");
  EXPECT_EQ(D.tsGraph->rgGraphType->checkedId(), 5);
  EXPECT_EQ(D.tsGraph->rgDisplayOrder->checkedId(), 0);
  EXPECT_EQ(D.tsGraph->leMaxRate->text(), "640");
  EXPECT_EQ(D.tsGraphColours->tbLineSize->value(), 7);
  EXPECT_EQ(D.tsGraph->cmbFontName->itemText(0), "default");
  // With one adapter switched off, a list that ignored the active flag would fail. The window is
  // closed and opened again because the change is made behind its back.
  AdapterList()[0].SetActive(false);
  Dialog.reset();
  TfmSettings& Again = Open();
  std::vector<std::string> Listed, Expected;
  for (int I = 0; I < Again.tsMain->lbMonIfs->count(); ++I) Listed.push_back(Again.tsMain->lbMonIfs->item(I)->text().toStdString());
  for (int I = 0; I < AdapterList().Count(); ++I)
    if (AdapterList()[I].Active() && AdapterList()[I].Kind != akApplications) Expected.push_back(AdapterList()[I].GetDisplayName());
  EXPECT_EQ(Listed, Expected) << "the active adapters, never Applications";
}

// Other tests name a page by its tab index, such as 3 for Graph Colours in the refusal tables, so
// moving a page means changing those numbers too.
TEST_F(SettingsDialog, ThePagesAreInTheirOrder) {
  TfmSettings& D = Open();
  const char* Captions[] = {"Main", "Advanced", "Graph", "Graph Colours", "Notifications", "Reports"};
  ASSERT_EQ(D.pcMain->count(), 6);
  for (int I = 0; I < 6; ++I) EXPECT_EQ(D.pcMain->tabText(I), Captions[I]);
  EXPECT_EQ(D.pcMain->widget(4), D.tsNotifications);
  EXPECT_EQ(D.pcMain->widget(5), D.tsReports);
  EXPECT_EQ(D.windowTitle(), "Settings");
  EXPECT_EQ(D.size(), QSize(TfmSettings::FormWidth, TfmSettings::FormHeight));
}

// All choices are made first, then stored by one Apply, and only then compared. A save that writes
// one control's value under another's key is caught this way, but the cases also have to be valid
// together.
TEST_F(SettingsDialog, ApplyStoresEachChoiceThroughTheTables) {
  TfmSettings& D = Open();
  struct TCase {
    const char* Key;
    std::function<void()> Choose;
    const char* Expected;
  };
  // Expected is the stored text, not the row. Volume row 2 is option 1; format row 4 splits into
  // unit 4 / 4 = 1 and format 4 % 4 = 0; week and month options count from 1, so row 6 gives 7 and
  // row 14 gives 15. A null Expected stands for the name of the scheme chosen, which depends on
  // the schemes present.
  const TCase Cases[] = {
      {"VolumeUnit", [&] { D.tsMain->cmbVolumeUnit->setCurrentIndex(2); }, "1"},
      {"TrayClick", [&] { D.tsMain->cmbTrayClick->setCurrentIndex(6); }, "5"},
      {"TrayHover", [&] { D.tsMain->cmbTrayHover->setCurrentIndex(4); }, "4"},
      {"DisplayUnit", [&] { D.tsMain->cmbDisplayFormat->setCurrentIndex(4); }, "1"},
      {"DisplayFormat", [&] { D.tsMain->cmbDisplayFormat->setCurrentIndex(4); }, "0"},
      {"WeekStartsOn", [&] { D.tsAdvanced->cmbWeekStarts->setCurrentIndex(6); }, "7"},
      {"MonthStartsOn", [&] { D.tsAdvanced->cmbMonthStarts->setCurrentIndex(14); }, "15"},
      {"EnablePeerSync", [&] { D.tsAdvanced->cbEnablePeerSync->setChecked(true); }, "1"},
      {"AlwaysOnTop", [&] { D.tsGraph->cbAlwaysOnTop->setChecked(false); }, "0"},
      {"GraphTitleBar", [&] { D.tsGraph->cbGraphTitleBar->setChecked(false); }, "0"},
      {"EnableOpacity", [&] { D.tsGraph->cbEnableOpacity->setChecked(true); }, "1"},
      {"GraphOpacity", [&] { D.tsGraph->seGraphOpacity->setValue(70); }, "70"},
      {"DisplayAnibars", [&] { D.tsGraph->cbDisplayAnibars->setChecked(true); }, "1"},
      {"LineType", [&] { D.tsGraph->rgGraphType->button(3)->click(); }, "3"},
      {"DisplayOrder", [&] { D.tsGraph->rgDisplayOrder->button(0)->click(); }, "0"},
      {"GraphIconKind", [&] { D.tsGraph->cmbGraphIconKind->setCurrentIndex(4); }, "4"},
      {"LeftToRight", [&] { D.tsGraph->cbLeftToRight->setChecked(true); }, "1"},
      {"LogScale", [&] { D.tsGraph->cbLogScale->setChecked(true); }, "1"},
      {"MinuteTicks", [&] { D.tsGraph->cbMinuteTicks->setChecked(true); }, "1"},
      {"FixedScaleValue",
       [&] {
         // The typed rate is checked only while the scale is fixed, so the box is ticked together
         // with it.
         D.tsGraph->cbFixedScale->setChecked(true);
         D.tsGraph->leMaxRate->setText("250");
       },
       "250"},
      {"FixedScaleUnit", [&] { D.tsGraph->cmbFixedRateUnit->setCurrentIndex(2); }, "2"},
      {"FontSize", [&] { D.tsGraph->seFontSize->setValue(11); }, "11"},
      {"ColorScheme", [&] { D.tsGraphColours->cmbColorScheme->setCurrentIndex(1); }, nullptr},
      {"EnableGradient", [&] { D.tsGraphColours->cbEnableGradient->setChecked(false); }, "0"},
      {"Transparent", [&] { D.tsGraphColours->cbTransparent->setChecked(false); }, "0"},
      {"GraphLineStep", [&] { D.tsGraphColours->tbLineSize->setValue(4); }, "4"},
      {"EnableUpdateAutoCheck", [&] { D.tsMain->cbAutoCheck->setChecked(true); }, "1"},
      // The Notifications page's part of the save.
      {"NotificationEnabled",
       [&] {
         // While notifications are on, a size or period of 0 refuses the whole Apply. The period
         // is set here and the size by the NotifySizeValue case, so those two cases rely on each
         // other.
         D.tsNotifications->cbEnableNotifications->setChecked(true);
         D.tsNotifications->seNotifyTimeValue->setValue(10);
       },
       "1"},
      {"NotifySizeValue", [&] { D.tsNotifications->seNotifyValue->setValue(5); }, "5"},
      {"NotifyHours", [&] { D.tsNotifications->cmbNotifyTraffic->setCurrentIndex(1); }, "0"},
      {"NotifyActions",
       [&] {
         // The four other actions are cleared first, whatever their defaults, so the stored sum
         // holds only e-mail and sound: 16 + 32 = 48.
         for (QCheckBox* Box : {D.tsNotifications->cbNotifyMessage, D.tsNotifications->cbNotifyExecFile,
                                D.tsNotifications->cbNotifyShutdown, D.tsNotifications->cbNotifyGraph})
           Box->setChecked(false);
         D.tsNotifications->cbNotifyEmail->setChecked(true);
         D.tsNotifications->cbNotifyPlaySound->setChecked(true);
       },
       "48"},
  };
  for (const TCase& C : Cases) C.Choose();
  ASSERT_TRUE(D.btApplyClick());
  for (const TCase& C : Cases) {
    const std::string Expected =
        C.Expected ? C.Expected : D.tsGraphColours->cmbColorScheme->currentText().toStdString();
    EXPECT_EQ(Stored(C.Key), Expected + "\n") << C.Key;
  }
  EXPECT_TRUE(D.isVisible()) << "Apply keeps the window";
  EXPECT_TRUE(Boxes.empty());
}

// The name and the colours go separate ways: the list falls back to its first scheme, but that
// scheme's colours are not loaded over the stored ones. OK then stores the name shown beside the
// untouched colours.
TEST_F(SettingsDialog, AnUnknownSchemeShowsTheFirstWithTheStoredColoursAndOkStoresItsName) {
  Settings().ColorScheme = "No such scheme";
  Settings().BackColor = 0x123456;
  TfmSettings& D = Open();
  EXPECT_EQ(D.tsGraphColours->cmbColorScheme->currentIndex(), 0);
  EXPECT_EQ(D.tsGraphColours->cbColorBack->Color(), 0x123456u);
  ASSERT_TRUE(D.btOKClick());
  EXPECT_EQ(Stored("ColorScheme"), ColorSchemes().Names().front() + "\n");
  // The database keeps a colour as decimal text, so 0x123456 is read back as 1193046.
  EXPECT_EQ(Stored("BackColor"), std::to_string(0x123456) + "\n");
}

TEST_F(SettingsDialog, AFontThatIsNotInstalledIsKept) {
  Settings().FontName = "No Such Font 123";
  TfmSettings& D = Open();
  // The font has no row, so nothing is selected. Apply has to take that as no choice made and
  // leave the stored name, not write an empty one over it.
  EXPECT_EQ(D.tsGraph->cmbFontName->currentIndex(), -1);
  ASSERT_TRUE(D.btApplyClick());
  EXPECT_EQ(Stored("FontName"), "No Such Font 123\n");
}

TEST_F(SettingsDialog, CancelWritesNothing) {
  // Writes the options out before the snapshot, so that Before holds their rows and a later
  // difference can come only from the window.
  Settings().Save();
  const std::string Before = Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG ORDER BY PARAM_NAME");
  const std::string Adapters = ActiveRows();
  TfmSettings& D = Open();
  D.tsMain->cmbVolumeUnit->setCurrentIndex(3);
  D.tsMain->cbAutoCheck->toggle();
  D.tsGraph->cbAlwaysOnTop->toggle();
  D.tsGraph->rgGraphType->button(1)->click();
  D.tsAdvanced->cmbWeekStarts->setCurrentIndex(4);
  NextColor = 0x00FF00;
  D.tsGraphColours->cbColorBack->click();
  EXPECT_EQ(D.tsGraphColours->Preview->BackColor, 0x00FF00u) << "the preview shows the pick";
  EXPECT_NE(Settings().BackColor.Get(), 0x00FF00u) << "the options do not";
  QPointer<TfmSettings> Window = &D;
  // With WA_DeleteOnClose the window deletes itself, so the unique_ptr has to give it up first or
  // it would be deleted twice. The QPointer turns null when that happens.
  Dialog.release();
  Window->setAttribute(Qt::WA_DeleteOnClose);
  Window->ModalControls()->btCancel->click();
  // Closing only posts the deletion. No event loop runs here to carry it out, so it is delivered
  // by hand before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Window.isNull()) << "closing frees the window";
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG ORDER BY PARAM_NAME"), Before);
  EXPECT_EQ(ActiveRows(), Adapters);
  // Row 3, Megabyte, stands for option 2, so this shows that the choice did not reach the options
  // in memory either.
  EXPECT_NE(Settings().VolumeUnit.Get(), 2);
  EXPECT_NE(Settings().LineType.Get(), 1);
}

// Each case types one value and applies. A refusal must show exactly one box, bring the field's
// page to the front, focus the field, keep its text and leave the whole CONFIG table as it was.
// Accepted cases, marked by page -1, must store without a box.
TEST_F(SettingsDialog, ARefusedValueNamesItsFieldOnItsPageAndKeepsWhatWasTyped) {
  const std::string Text = DataFolder.File("notes.txt");
  Testing::WriteFile(Text, "not a picture");
  const std::string Picture = DataFolder.File("back.png");
  QImage Image(8, 8, QImage::Format_RGB32);
  Image.fill(Qt::blue);
  ASSERT_TRUE(Image.save(QString::fromStdString(Picture)));
  struct TCase {
    const char* Why;
    std::function<void(TfmSettings&)> Enter;
    int Page;  // -1: accepted
    std::function<QWidget*(TfmSettings&)> Field;
    const char* Says;
  };
  // Returns a function, because the window it acts on is opened only later, anew for each case.
  // The captures are copies, so it can outlive this call.
  auto MaxRate = [](const char* Typed, bool Fixed) {
    return [=](TfmSettings& D) {
      D.tsGraph->cbFixedScale->setChecked(Fixed);
      D.tsGraph->leMaxRate->setText(Typed);
    };
  };
  auto Rate = [](TfmSettings& D) -> QWidget* { return D.tsGraph->leMaxRate; };
  auto BackPicture = [](std::string File) {
    return [=](TfmSettings& D) {
      D.tsGraphColours->cbEnableBackImage->setChecked(true);
      D.tsGraphColours->feBackImage->setText(QString::fromStdString(File));
    };
  };
  auto PictureField = [](TfmSettings& D) -> QWidget* { return D.tsGraphColours->feBackImage; };
  const TCase Cases[] = {
      {"letters in max rate", MaxRate("12k", true), 2, Rate, "Max rate must be a whole number from 1 to 999,999,999"},
      {"a max rate of 0", MaxRate("0", true), 2, Rate, "Max rate must be"},
      {"a max rate too large", MaxRate("1000000000", true), 2, Rate, "Max rate must be"},
      {"an empty max rate", MaxRate("", true), 2, Rate, "Max rate must be"},
      {"max rate is free while the scale is automatic", MaxRate("12k", false), -1, nullptr, ""},
      {"the largest max rate", MaxRate("999999999", true), -1, nullptr, ""},
      {"a missing picture", BackPicture(DataFolder.File("none.png")), 3, PictureField,
       "Background image is not a picture that can be read"},
      {"a text file as the picture", BackPicture(Text), 3, PictureField, "is not a picture"},
      {"a folder as the picture", BackPicture(DataFolder.Path()), 3, PictureField, "is not a picture"},
      {"a real picture", BackPicture(Picture), -1, nullptr, ""},
      {"equal hot keys",
       [](TfmSettings& D) { D.tsMain->hkGraph->ShortCut = D.tsMain->hkUsage->ShortCut = 0x4000 | 'G'; },
       // Without global hot keys the fields cannot be changed, so they
       // cannot block a save either.
       THotKeyGrabber::IsSupported() ? 0 : -1,
       [](TfmSettings& D) -> QWidget* { return D.tsMain->hkUsage; }, "The graph hotkey and the usage hotkey must differ"},
      {"a short shared key",
       [](TfmSettings& D) {
         // Both fields hold the same five letters, so it is the minimum length of 12 that refuses
         // them and not a difference between them.
         D.tsAdvanced->edPeerKey->setText("short");
         D.tsAdvanced->edPeerKeyAgain->setText("short");
       },
       1, [](TfmSettings& D) -> QWidget* { return D.tsAdvanced->edPeerKey; },
       "The synchronisation key needs at least 12 characters"},
      {"two different keys",
       [](TfmSettings& D) {
         // Both entries are 17 characters long and differ only in the last one, so the length
         // passes and the comparison refuses. The focus goes to the repeated entry, not to the
         // first.
         D.tsAdvanced->edPeerKey->setText("a long shared key");
         D.tsAdvanced->edPeerKeyAgain->setText("a long shared kez");
       },
       1, [](TfmSettings& D) -> QWidget* { return D.tsAdvanced->edPeerKeyAgain; }, "The two synchronisation keys differ"},
      {"a notification size of 0",
       [](TfmSettings& D) {
         D.tsNotifications->cbEnableNotifications->setChecked(true);
         D.tsNotifications->seNotifyValue->setValue(0);
       },
       4, [](TfmSettings& D) -> QWidget* { return D.tsNotifications->seNotifyValue; },
       "Size must be 1 or more while notifications are on."},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // Drops whatever the case before left in memory. Saving straight away writes the options out,
    // so the snapshot below is compared with a table written from the same state.
    Settings().Load(Database());
    Settings().Save();
    const std::string Before = Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG ORDER BY PARAM_NAME");
    TfmSettings& D = Open();
    C.Enter(D);
    Boxes.clear();
    // Announced before Apply, because the box opens inside btApplyClick() and has to be answered
    // there for the call to return.
    if (C.Page >= 0) ExpectBox();
    // Null for an accepted case and for a field that is not a line edit, such as a spin box; the
    // check that the typed text stays is then skipped.
    auto* Edit = C.Field ? qobject_cast<QLineEdit*>(C.Field(D)) : nullptr;
    const QString Typed = Edit ? Edit->text() : QString();
    const bool Stored = D.btApplyClick();
    if (C.Page < 0) {
      EXPECT_TRUE(Stored);
      EXPECT_TRUE(Boxes.empty());
      continue;
    }
    EXPECT_FALSE(Stored);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].Text.find(C.Says), std::string::npos) << Boxes[0].Text;
    EXPECT_EQ(D.pcMain->currentIndex(), C.Page);
    // The window's own focus widget is asked, not the application's, so the result does not depend
    // on whether the desktop has made the window active.
    EXPECT_EQ(D.focusWidget(), C.Field(D));
    EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG ORDER BY PARAM_NAME"), Before);
    if (Edit) {
      EXPECT_EQ(Edit->text(), Typed) << "what was typed stays";
    }
  }
}

TEST_F(SettingsDialog, ASharedKeyIsStoredPrivatelyAndNeverShownBack) {
  TfmSettings& D = Open();
  D.tsAdvanced->cbEnablePeerSync->setChecked(true);
  D.tsAdvanced->edPeerKey->setText("twelve chars+ key");
  D.tsAdvanced->edPeerKeyAgain->setText("twelve chars+ key");
  ASSERT_TRUE(D.btApplyClick());
  EXPECT_EQ(ReadPeerSyncKey(), "twelve chars+ key");
  // The fields are emptied once the key is stored. Emptiness therefore means "unchanged", and the
  // second Apply below must not overwrite the key with nothing.
  EXPECT_TRUE(D.tsAdvanced->edPeerKey->text().isEmpty());
  EXPECT_TRUE(D.tsAdvanced->edPeerKeyAgain->text().isEmpty());
  Dialog.reset();
  TfmSettings& Again = Open();
  EXPECT_TRUE(Again.tsAdvanced->edPeerKey->text().isEmpty());
  ASSERT_TRUE(Again.btApplyClick());
  EXPECT_EQ(ReadPeerSyncKey(), "twelve chars+ key") << "empty fields keep the key";
}

TEST_F(SettingsDialog, TheRestartBoxComesOnlyWhenDarkModeChanged) {
  TfmSettings& D = Open();
  ASSERT_TRUE(D.btApplyClick());
  EXPECT_TRUE(Boxes.empty());
  D.tsMain->cbDarkMode->setChecked(!Settings().DarkMode);
  ExpectBox();
  ASSERT_TRUE(D.btApplyClick());
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "Please restart the app for changes to take effect");
  // The first Apply has made the new value the stored one, so the same tick is no longer a change.
  // A comparison with the value at opening would bring the box up again.
  ASSERT_TRUE(D.btApplyClick());
  EXPECT_EQ(Boxes.size(), 1u) << "the second Apply changes nothing";
}

TEST_F(SettingsDialog, SavingLeavesTheModesAdaptersActive) {
  // With fewer adapters one of the two modes would have nothing to switch, and the row checks
  // would prove little.
  ASSERT_GE(AdapterList().Count(), 2) << "an adapter of this computer and Applications";
  TfmSettings& D = Open();
  // No collector is registered here, so the button is disabled and click() would do nothing.
  // setChecked() selects it all the same, and the mode then reaches the options through Apply.
  D.tsMain->rbModeProcess->setChecked(true);
  ASSERT_TRUE(D.btApplyClick());
  EXPECT_EQ(Stored("TrackMode"), "1\n");
  // The list in memory and the stored rows are checked separately, since a save could update one
  // and miss the other.
  for (int I = 0; I < AdapterList().Count(); ++I)
    EXPECT_EQ(AdapterList()[I].Active(), IsApplications(AdapterList()[I])) << AdapterList()[I].Name;
  EXPECT_EQ(ActiveRows(), RowsWhere(IsApplications));
  // Adapter mode: the listed adapters, and the pseudo adapter off.
  D.tsMain->rbModeAdapter->setChecked(true);
  ASSERT_TRUE(D.btApplyClick());
  EXPECT_EQ(Stored("TrackMode"), "0\n");
  EXPECT_EQ(ActiveRows(), RowsWhere(IsComputers));
}

// The mode button depends on the registered platform, so the test goes through three states: none
// registered, one that says it is unavailable and gives its own reason, and one that is available.
// Each state is registered before its window is opened.
TEST_F(SettingsDialog, OneClickSwitchesTheCountingModeWithoutOk) {
  {
    TfmSettings& D = Open();
    EXPECT_FALSE(D.tsMain->rbModeProcess->isEnabled()) << "no collector can run";
    EXPECT_FALSE(D.tsMain->lbModeProcessWhy->isHidden()) << "and it says why";
    EXPECT_EQ(D.tsMain->lbModeProcessWhy->text().toStdString(), "Not available: no collector helper");
    Dialog.reset();
  }
  TProcessCollector::RegisterPlatform(TProcessCollector::TPlatform{
      [] { return false; }, [] { return std::unique_ptr<TProcessCollector>(); },
      [] { return std::string("Not available: not in the group meterix"); }});
  {
    TfmSettings& D = Open();
    EXPECT_FALSE(D.tsMain->rbModeProcess->isEnabled());
    EXPECT_EQ(D.tsMain->lbModeProcessWhy->text().toStdString(), "Not available: not in the group meterix");
    Dialog.reset();
  }
  // The platform reports itself available, but making a collector throws, so no helper runs in
  // this test. The switch must be stored and passed on all the same.
  TProcessCollector::RegisterPlatform(
      {[] { return true; }, []() -> std::unique_ptr<TProcessCollector> { throw std::runtime_error("no helper here"); }});
  int Applied = 0;
  MainViewLink().ApplySettings = [&] { ++Applied; };
  TfmSettings& D = Open();
  ASSERT_TRUE(D.tsMain->rbModeProcess->isEnabled());
  EXPECT_TRUE(D.tsMain->lbModeProcessWhy->isHidden()) << "nothing to say";
  D.tsMain->rbModeProcess->click();
  EXPECT_EQ(Settings().TrackMode.Get(), 1);
  EXPECT_EQ(Stored("TrackMode"), "1\n");
  EXPECT_EQ(ActiveRows(), RowsWhere(IsApplications));
  // One click makes exactly one call to the main view, after the mode and the adapter rows are
  // already stored, with neither OK nor Apply involved.
  EXPECT_EQ(Applied, 1);
  EXPECT_FALSE(D.tsMain->lbMonIfs->isEnabled());
  D.tsMain->rbModeAdapter->click();
  EXPECT_EQ(Stored("TrackMode"), "0\n");
  // Process mode had switched every computer adapter off. The window has to remember which ones it
  // listed at opening, because the rows no longer tell.
  EXPECT_EQ(ActiveRows(), RowsWhere(IsComputers)) << "the adapters listed at the start count again";
  EXPECT_EQ(Applied, 2);
}

// A combination that is grabbed globally goes to the grabber and not to the field meant to record
// it, so the grabs are released with true while the window is open and handed back with false.
TEST_F(SettingsDialog, HotKeysAreLetGoWhileOpenAndTheMainFormAppliesOnOk) {
  std::vector<bool> Released;
  int Applied = 0;
  MainViewLink().ReleaseHotKeys = [&](bool R) { Released.push_back(R); };
  MainViewLink().ApplySettings = [&] { ++Applied; };
  TfmSettings& D = Open();
  EXPECT_EQ(Released, std::vector<bool>{true});
  D.tsMain->hkGraph->ShortCut = 0x6000 | 'G';
  ASSERT_TRUE(D.btOKClick());
  EXPECT_EQ(Applied, 1);
  EXPECT_EQ(Stored("GraphHotkey"), std::to_string(0x6000 | 'G') + "\n");
  Dialog.reset();
  // Exactly one release and one return. A second true or a missing false would leave the global
  // hot keys out of step with the window.
  EXPECT_EQ(Released, (std::vector<bool>{true, false}));
}

TEST_F(SettingsDialog, PreviewsFollowTheControlsAndNeverTheOptions) {
  TfmSettings& D = Open();
  const auto Before = Settings().RecvColor.Get();
  NextColor = 0x0000FF;
  D.tsGraphColours->cbColorRecv->click();
  // Each graph page has its own preview, and both must follow a change whichever page the control
  // is on.
  for (THistogram* P : {D.tsGraph->Preview, D.tsGraphColours->Preview}) EXPECT_EQ(P->RecvColor, 0x0000FFu);
  D.tsGraph->rgGraphType->button(1)->click();
  for (THistogram* P : {D.tsGraph->Preview, D.tsGraphColours->Preview})
    EXPECT_EQ(P->LineType, TLineType::Polyline);
  D.tsGraphColours->cmbColorScheme->setCurrentIndex(1);
  // Called directly, so the scheme's colours are loaded whether or not a selection made from code
  // sets off the handler.
  D.tsGraphColours->ColorSchemeChange();
  const TColorScheme* Scheme = ColorSchemes().Find(ColorSchemes().Names()[1]);
  ASSERT_NE(Scheme, nullptr);
  EXPECT_EQ(D.tsGraphColours->cbColorBack->Color(), Scheme->Back);
  // A scheme gives one background colour; the second colour of the gradient is derived from it
  // with CompanionColor.
  EXPECT_EQ(D.tsGraphColours->cbColorGrad->Color(), CompanionColor(Scheme->Back));
  EXPECT_EQ(D.tsGraph->Preview->BackColor, Scheme->Back);
  EXPECT_EQ(Settings().RecvColor.Get(), Before);
}

TEST_F(SettingsDialog, TheKeyboardStartsOnMainAndFollowsTheTables) {
  TfmSettings& D = Open();
  D.activateWindow();
  // The window gets the focus only once the desktop has activated it, which takes a moment. Keys
  // sent earlier would have no focus widget to go to.
  ASSERT_TRUE(Until([&] { return QApplication::focusWidget() == D.tsMain->cbAutoStart; }));
  std::vector<QWidget*> Seen;
  for (int I = 0; I < 6; ++I) {
    // The widget is noted before Tab is pressed, so Seen starts with the control focused at
    // opening and six rounds cover five moves.
    QWidget* Focus = QApplication::focusWidget();
    Seen.push_back(Focus);
    QTest::keyClick(Focus, Qt::Key_Tab);
  }
  // The table's order; what this system cannot offer is disabled and
  // passed over.
  std::vector<QWidget*> Expected;
  for (QWidget* W : std::initializer_list<QWidget*>{D.tsMain->cbAutoStart, D.tsMain->cbAutoCheck, D.tsMain->cbDarkMode,
                                                  D.tsMain->cmbVolumeUnit, D.tsMain->cmbDisplayFormat, D.tsMain->hkGraph,
                                                  D.tsMain->hkUsage, D.tsMain->cmbTrayClick, D.tsMain->cmbTrayHover})
    if (W->isEnabled()) Expected.push_back(W);
  // Nine controls are candidates and six are compared. If fewer than six were enabled, resize()
  // would fill up with null pointers and the comparison would fail.
  Expected.resize(6);
  for (size_t I = 0; I < Seen.size(); ++I)
    EXPECT_EQ(Seen[I], Expected[I]) << I << " " << Seen[I]->metaObject()->className();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(D.pcMain->currentIndex(), 1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(D.pcMain->currentIndex(), 2);
}

// Only the Main page has its controls when the window opens.  Ctrl+Tab
// makes each other page's as it first comes to the front, filled from the
// options, and the keyboard crosses it as it crosses a page made with the
// window: Shift+Tab from its first control back to the tab bar, Tab from
// its last on to Apply.  The pages are read through Page(), which makes
// nothing.
TEST_F(SettingsDialog, CtrlTabMakesEachPageAsItComesAndTheKeyboardCrossesItAsBefore) {
  // Each value differs from its control's first row or lowest position and is set before the
  // window opens, so a page that was made but not filled is told apart from one filled from the
  // options.
  Settings().WeekStartsOn = 3;
  Settings().LineType = 5;
  Settings().GraphLineStep = 7;
  Settings().NotifyTimeValue = 15;
  TfmSettings& D = Open();
  D.activateWindow();
  ASSERT_TRUE(Until([&] { return QApplication::focusWidget() == D.tsMain->cbAutoStart; }));
  for (QWidget* Page : std::initializer_list<QWidget*>{D.tsAdvanced.Page(), D.tsGraph.Page(), D.tsGraphColours.Page(),
                                                       D.tsNotifications.Page(), D.tsReports.Page()})
    EXPECT_TRUE(Page->findChildren<QWidget*>().empty()) << Page->metaObject()->className() << " made at opening";
  // The page objects exist from the start and only their controls come later. References taken
  // through Page() can therefore be kept, while access through the arrow, as the other tests use
  // it, may make the page.
  TSettingsAdvancedPage& Advanced = *D.tsAdvanced.Page();
  TSettingsGraphPage& Graph = *D.tsGraph.Page();
  TSettingsColoursPage& Colours = *D.tsGraphColours.Page();
  TSettingsNotificationsPage& Notifications = *D.tsNotifications.Page();
  TSettingsReportsPage& Reports = *D.tsReports.Page();
  struct TCase {
    const char* Page;
    // Functions and not pointers: the control members are still null when this table is built and
    // get their values only when the page is made.
    std::function<QWidget*()> First, Last;
    std::function<bool()> Filled;
  };
  const TCase Cases[] = {
      {"Advanced", [&] { return static_cast<QWidget*>(Advanced.Hours); }, [&] { return Advanced.edPeerKeyAgain; },
       [&] { return Advanced.cmbWeekStarts->currentText() == "Wednesday"; }},
      {"Graph", [&] { return Graph.cbAlwaysOnTop; }, [&] { return Graph.seFontSize; },
       [&] { return Graph.rgGraphType->checkedId() == 5; }},
      {"Graph Colours", [&] { return Colours.cmbColorScheme; }, [&] { return Colours.tbLineSize; },
       [&] { return Colours.tbLineSize->value() == 7; }},
      // Notifications are off: the switch is all the keyboard reaches.
      {"Notifications", [&] { return Notifications.cbEnableNotifications; },
       [&] { return Notifications.cbEnableNotifications; }, [&] { return Notifications.seNotifyTimeValue->value() == 15; }},
      // No row is selected: Add is the only enabled button.
      {"Reports", [&] { return static_cast<QWidget*>(Reports.stAutoReports); }, [&] { return Reports.btAddReport; },
       [&] { return !Reports.btUpdateReport->isEnabled(); }},
  };
  // Each round presses Ctrl+Tab once from where the last one ended, so the cases must stand in tab
  // order, starting with the page after Main.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Page);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(D.pcMain->tabText(D.pcMain->currentIndex()), C.Page);
    ASSERT_NE(C.First(), nullptr) << "the page was not made when it came to the front";
    EXPECT_TRUE(C.Filled()) << "not filled from the options";
    EXPECT_TRUE(C.First()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), C.First()) << "the focus did not move onto the page";
    // The page was made after the window, so its controls could easily land at the end of the
    // focus chain. Leaving by both ends, back to the tab bar and on to Apply, shows that they were
    // put in their proper place.
    QTest::keyClick(C.First(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), D.pcMain->tabBar());
    C.Last()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(C.Last(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), D.btApply) << "Tab left the page for "
                                                      << QApplication::focusWidget()->metaObject()->className();
    // Ctrl+Tab from the last control: a list box takes it as a letter.
    C.Last()->setFocus(Qt::TabFocusReason);
  }
  // The Advanced page's controls in the table's order, as a page made with
  // the window has them.
  D.pcMain->setCurrentIndex(1);
  Advanced.Hours->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> Seen;
  for (int I = 0; I < 6; ++I) {
    Seen.push_back(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(Seen, (std::vector<QWidget*>{Advanced.Hours, Advanced.cmbWeekStarts, Advanced.cmbMonthStarts,
                                         Advanced.cbEnablePeerSync, Advanced.edPeerKey, Advanced.edPeerKeyAgain}));
}

// OK and Apply check every page, made or not.  A page never shown holds
// the stored values and is made only when they would be refused; then the
// refusal is the one a page made with the window gives: its page in
// front, the field focused, nothing written.  Values that pass leave the
// pages unmade and every option of theirs as stored.
TEST_F(SettingsDialog, APageNeverShownIsCheckedFromTheStoredValuesAndMadeOnlyToShowARefusal) {
  const std::string Open_ = DataFolder.File("open_to_all.sh");
  Testing::WriteFile(Open_, "#!/bin/sh\n");
  // Set explicitly, because the mode of a newly written file depends on the process's umask. With
  // 0777 every user may change the program, which is what the case needs.
  ASSERT_EQ(::chmod(Open_.c_str(), 0777), 0);
  const std::string Picture = DataFolder.File("back.png");
  QImage Image(8, 8, QImage::Format_RGB32);
  Image.fill(Qt::blue);
  ASSERT_TRUE(Image.save(QString::fromStdString(Picture)));
  struct TCase {
    const char* Why;
    std::function<void(TSettings&)> Store;
    int Page;  // -1: accepted
    std::function<QWidget*(TfmSettings&)> Field;
    const char* Says;
  };
  // Switches alerts on with the given size and period, so a case can make exactly one of them 0
  // and leave the other valid.
  auto Alert = [](int Size, int Time) {
    return [=](TSettings& S) {
      S.NotificationEnabled = true;
      S.NotifySizeValue = Size;
      S.NotifyTimeValue = Time;
    };
  };
  const TCase Cases[] = {
      {"a fixed scale of 0",
       [](TSettings& S) {
         S.FixedScale = true;
         S.FixedScaleValue = 0;
       },
       2, [](TfmSettings& D) -> QWidget* { return D.tsGraph.Page()->leMaxRate; }, "Max rate must be"},
      {"a background picture deleted since",
       [&](TSettings& S) {
         S.EnableBackImage = true;
         S.BackImageFileName = DataFolder.File("gone.png");
       },
       3, [](TfmSettings& D) -> QWidget* { return D.tsGraphColours.Page()->feBackImage; }, "is not a picture"},
      {"an alert size of 0", Alert(0, 10), 4,
       [](TfmSettings& D) -> QWidget* { return D.tsNotifications.Page()->seNotifyValue; }, "must be 1 or more"},
      {"an alert period of 0", Alert(10, 0), 4,
       [](TfmSettings& D) -> QWidget* { return D.tsNotifications.Page()->seNotifyTimeValue; }, "must be 1 or more"},
      {"a Run program anyone may change",
       [&](TSettings& S) {
         // Valid size and period come first, so the program file is the only thing left to refuse.
         Alert(10, 10)(S);
         S.NotifyActions = naRunFile;
         S.NotifyExecFile = Open_;
       },
       4, [](TfmSettings& D) -> QWidget* { return D.tsNotifications.Page()->feNotifyExecFile; }, Open_.c_str()},
      {"every page's values pass",
       [&](TSettings& S) {
         S.FixedScale = true;
         S.FixedScaleValue = 640;
         S.EnableBackImage = true;
         S.BackImageFileName = Picture;
         Alert(10, 10)(S);
         S.WeekStartsOn = 3;
         S.LineType = 5;
       },
       -1, nullptr, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    Settings().Load(Database());
    // What the case before stored goes first.
    Settings().FixedScale = false;
    Settings().EnableBackImage = false;
    Settings().NotificationEnabled = false;
    Settings().NotifyActions = 0;
    C.Store(Settings());
    // The case's values must be in the database before the window opens: what is tested is how
    // stored values are checked, and nothing is typed into any control.
    Settings().Save();
    const std::string Before =
        Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG ORDER BY PARAM_NAME");
    TfmSettings& D = Open();
    // Replaced so that the outcome does not depend on the account running the tests. Going through
    // Page() keeps the page unmade, which the accepted case checks afterwards.
    D.tsNotifications.Page()->IsAdmin = [] { return false; };
    Boxes.clear();
    if (C.Page >= 0) ExpectBox();
    const bool Stored = D.btApplyClick();
    if (C.Page < 0) {
      EXPECT_TRUE(Stored);
      EXPECT_TRUE(Boxes.empty());
      // Starts at 1 because the Main page has its controls from the opening on.
      for (int I = 1; I < D.pcMain->count(); ++I)
        EXPECT_FALSE(D.PageBuilt(D.pcMain->widget(I))) << D.pcMain->tabText(I).toStdString() << " made by Apply";
      // Apply did save, yet the table is the same: for pages without controls the stored options
      // are written as they were, not replaced by defaults.
      EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG ORDER BY PARAM_NAME"),
                Before);
      continue;
    }
    EXPECT_FALSE(Stored);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].Text.find(C.Says), std::string::npos) << Boxes[0].Text;
    EXPECT_EQ(D.pcMain->currentIndex(), C.Page);
    // The control exists only if the refusal made the page, since Page() by itself does not.
    ASSERT_NE(C.Field(D), nullptr);
    EXPECT_EQ(D.focusWidget(), C.Field(D));
    EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG ORDER BY PARAM_NAME"),
              Before);
  }
}

TEST_F(SettingsDialog, HiddenSettingsAreStoredWhenTheirEditorCloses) {
  TfmSettings& D = Open();
  // Set up before the action is triggered, because the editor is modal and trigger() returns only
  // once it has closed.
  Testing::AnswerNextModal<TfmHiddenSettings>([](TfmHiddenSettings& H) {
    H.EditRow(5);
    auto* Edit = qobject_cast<QLineEdit*>(H.Editor());
    ASSERT_NE(Edit, nullptr);
    Edit->selectAll();
    QTest::keyClicks(Edit, "120");
    // Moving to another row ends the edit in row 5 and commits it. The editor is then closed with
    // reject(), so the value must be kept without any OK.
    H.EditRow(0);
    H.reject();
  });
  EXPECT_EQ(D.acHiddenSettings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  D.acHiddenSettings->trigger();
  EXPECT_EQ(Settings().Hidden().GraphDataPeriod.Get(), 120);
  EXPECT_EQ(Stored("GraphDataPeriod"), "120\n") << "stored at once, not at some later save";
}

TEST_F(SettingsDialog, HelpOpensOnlyAnHttpsAddress) {
  // PATH holds nothing but this folder, so the recording xdg-open is the one found and no real
  // browser starts. It also puts man out of reach, which the message about the missing manual
  // program counts on.
  Testing::TTempDataFolder Bin;
  Testing::TScopedEnv Path{"PATH", Bin.Path()};
  Testing::WriteFakeProgram(Bin.Path(), "xdg-open");
  TfmSettings& D = Open();
  struct TCase {
    const char* Url;
    const char* Says;  // null: opened
  };
  const TCase Cases[] = {{"", "No help address is set, and no program to show the manual was found. Type \"man meterix\" "
                             "in a terminal to read it."},
                         {"http://example.org/manual", "The help address must use https"},
                         {"file:///etc/passwd", "The help address must use https"},
                         {"https://example.org/meterix/manual", nullptr}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Url);
    // Changed while the window is open, so the button has to read the address at each click and
    // not once at opening.
    Settings().Hidden().HelpUrl = C.Url;
    Boxes.clear();
    if (C.Says) ExpectBox();
    D.btHelp->click();
    if (C.Says) {
      ASSERT_EQ(Boxes.size(), 1u);
      EXPECT_EQ(Boxes[0].Text, C.Says);
    } else {
      EXPECT_TRUE(Boxes.empty());
      EXPECT_EQ(Testing::RecordedArgs(Bin.Path(), "xdg-open"), std::optional(std::vector<std::string>{C.Url}));
    }
  }
}

// Without an address Help shows the installed manual page through the
// desktop's program for man: addresses; the real man finds the page, a
// stand-in names the program and another stands for the opener.
TEST_F(SettingsDialog, HelpWithoutAnAddressOpensTheInstalledManual) {
  Testing::TTempDataFolder Bin;
  Testing::TScopedEnv Path{"PATH", Bin.Path()};
  // PATH is reduced to the test's folder, so the real man has to be linked into it to be found at
  // all.
  ASSERT_EQ(symlink("/usr/bin/man", (Bin.Path() + "/man").c_str()), 0);
  std::filesystem::create_directories(Bin.File("pages/man1"));
  Testing::WriteFile(Bin.File("pages/man1/meterix.1"), ".TH METERIX 1\n.SH NAME\nmeterix \\- a network meter\n");
  // Limits man to the page written above, so the test passes whether or not the program's manual
  // is installed on the machine.
  Testing::TScopedEnv ManPath{"MANPATH", Bin.File("pages")};
  Testing::WriteFakeProgram(Bin.Path(), "xdg-mime", "help-browser.desktop");
  Testing::WriteFakeProgram(Bin.Path(), "xdg-open");
  TfmSettings& D = Open();
  Settings().Hidden().HelpUrl = "";
  Boxes.clear();
  D.btHelp->click();
  EXPECT_TRUE(Boxes.empty()) << Boxes.front().Text;
  EXPECT_EQ(Testing::RecordedArgs(Bin.Path(), "xdg-open"), std::optional(std::vector<std::string>{"man:meterix(1)"}));
}

}  // namespace
}  // namespace Meterix
