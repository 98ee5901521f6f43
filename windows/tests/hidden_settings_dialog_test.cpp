// The hidden settings dialog driven through its own editor: what the user
// types in a row reaches the option when the window goes, read leniently
// and clamped; values off their defaults are bold; the custom LAN ranges
// refuse a list the parser refuses.
#include "windows/hidden_settings_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "shell/vellum_string_tree.h"
#include "traffic/custom_ranges.h"

namespace Meterix {
namespace {

// The dialog's rows by position, used for both Rows() and EditRow(). A row added or moved in the
// dialog must be added or moved here, and in the list of shown values further down.
enum : size_t { rSmooth, rMean, rDecimals, rThousand, rFile, rPeriod, rRanges, rOrigin, rWebSearch };

class HiddenSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    Language().SetLanguage("English");
    Defaults();
  }
  // Settings() is shared by the whole process, so the options are put back after a test as well as
  // before it.
  void TearDown() override { Defaults(); }
  // These values must be the ones the dialog takes for its defaults, since the tests on bold rows
  // count on a row left at them not being bold.
  static void Defaults() {
    THidden& H = Settings().Hidden();
    H.SmoothGraph = true;
    H.MeanSamples = 5;
    H.NumberOfDecimals = 0;
    H.ThousandSeparator = true;
    H.GraphDataFile = "";
    H.GraphDataPeriod = 1;
    H.CustomRanges = "";
    H.OriginAxis = true;
    H.WebSearchUrl = "";
  }
  // Types Text into row Row's editor as the user would, then leaves the row.
  static void Type(TfmHiddenSettings& D, size_t Row, const std::string& Text) {
    D.EditRow(Row);
    // Switch rows are edited in a combo box, the others in a line edit.
    if (auto* Pick = qobject_cast<QComboBox*>(D.Editor())) {
      Pick->setCurrentText(QString::fromStdString(Text));
    } else {
      auto* Edit = qobject_cast<QLineEdit*>(D.Editor());
      // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
      ASSERT_NE(Edit, nullptr);
      // With the old text selected, the first key replaces it; otherwise the typed text would be
      // mixed into the old value.
      Edit->selectAll();
      QTest::keyClicks(Edit, QString::fromStdString(Text));
    }
    // Moving to another row is what hands the text over, so the target must differ from Row: every
    // row goes to rSmooth, and rSmooth itself goes to rMean.
    D.EditRow(Row == rSmooth ? rMean : rSmooth);
  }
};

TEST_F(HiddenSettings, WhatIsTypedReachesTheOptionsReadAndClamped) {
  struct TCase {
    const char* Why;
    size_t Row;
    std::string Typed;
    // Reads the option when called, which has to be after the dialog is gone.
    std::function<std::string()> Stored;
    std::string Expected;
    // Bold follows the typed text, not the stored number: a period of "0" is stored as the default
    // 1 and is still bold, while "soon", which is no number, is not.
    bool BoldAfter;
  };
  THidden& H = Settings().Hidden();
  auto Period = [&] { return std::to_string(H.GraphDataPeriod.Get()); };
  auto Mean = [&] { return std::to_string(H.MeanSamples.Get()); };
  auto Decimals = [&] { return std::to_string(H.NumberOfDecimals.Get()); };
  auto Smooth = [&] { return std::string(H.SmoothGraph ? "true" : "false"); };
  const TCase Cases[] = {
      {"a period of 0 is stored as 1", rPeriod, "0", Period, "1", true},
      {"a period of -5 is stored as 1", rPeriod, "-5", Period, "1", true},
      {"a period of 7200 is stored as 3600", rPeriod, "7200", Period, "3600", true},
      {"a period in range is kept", rPeriod, "60", Period, "60", true},
      {"a period that is no number is the default", rPeriod, "soon", Period, "1", false},
      {"mean samples that are no number are the default and not bold", rMean, "many", Mean, "5", false},
      {"mean samples above the minute a history holds", rMean, "100", Mean, "60", true},
      {"mean samples of 0", rMean, "0", Mean, "1", true},
      {"mean samples in range", rMean, "12", Mean, "12", true},
      {"decimals in range", rDecimals, "2", Decimals, "2", true},
      {"the most decimals", rDecimals, "3", Decimals, "3", true},
      {"False switches smoothing off", rSmooth, "False", Smooth, "false", true},
      {"True keeps it on", rSmooth, "True", Smooth, "true", false},
      {"a graph data file", rFile, "/tmp/graph.csv", [&] { return H.GraphDataFile.Get(); }, "/tmp/graph.csv", true},
      {"a custom range list the parser takes", rRanges, "10.0.0.0/8, 192.168.1.1-192.168.1.9",
       [&] { return H.CustomRanges.Get(); }, "10.0.0.0/8, 192.168.1.1-192.168.1.9", true},
      {"a web search address", rWebSearch, "https://search.example.org",
       [&] { return H.WebSearchUrl.Get(); }, "https://search.example.org", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // Without this a case would start from what the one before it stored, such as a period of
    // 3600.
    Defaults();
    {
      // The inner block destroys the dialog before Stored is read, because the options are written
      // only when it goes.
      TfmHiddenSettings D;
      Type(D, C.Row, C.Typed);
      // Clamping touches the option alone: after "7200" the row still reads 7200 and the option
      // becomes 3600.
      EXPECT_EQ(D.Rows()[C.Row].Value, C.Typed) << "the row shows what was typed";
      EXPECT_EQ(D.RowBold(C.Row), C.BoldAfter);
    }
    EXPECT_EQ(C.Stored(), C.Expected);
  }
}

// All nine options are set off their defaults, so a row that fell back to its default on the way
// in or out would show up.
TEST_F(HiddenSettings, RowsShowTheOptionsAndChangingNothingWritesTheSameBack) {
  THidden& H = Settings().Hidden();
  H.SmoothGraph = false;
  H.MeanSamples = 9;
  H.NumberOfDecimals = 2;
  H.ThousandSeparator = false;
  H.GraphDataFile = "/var/tmp/g.csv";
  H.GraphDataPeriod = 30;
  H.CustomRanges = "172.16.0.0/12";
  H.OriginAxis = false;
  H.WebSearchUrl = "http://lan-search.local/";
  {
    TfmHiddenSettings D;
    // In the order of the row enum.
    const std::vector<std::string> Shown = {"False", "9", "2", "False", "/var/tmp/g.csv", "30", "172.16.0.0/12",
                                            "False", "http://lan-search.local/"};
    // An ASSERT, because the loop below indexes Rows() by the length of this list.
    ASSERT_EQ(D.Rows().size(), Shown.size());
    for (size_t I = 0; I < Shown.size(); ++I) {
      EXPECT_EQ(D.Rows()[I].Value, Shown[I]) << I;
      EXPECT_TRUE(D.RowBold(I)) << I << " differs from its default";
    }
    EXPECT_EQ(D.windowTitle().toStdString(), Language().Translate("Hidden Settings"));
    EXPECT_EQ(D.size(), QSize(TfmHiddenSettings::FormWidth, TfmHiddenSettings::FormHeight));
    // Opening an editor and leaving it without typing must not change the option either; the
    // checks after the block cover these two rows too.
    D.EditRow(rOrigin);
    EXPECT_NE(qobject_cast<QComboBox*>(D.Editor()), nullptr) << "a switch is picked from True and False";
    D.EditRow(rFile);
    EXPECT_NE(qobject_cast<QLineEdit*>(D.Editor()), nullptr);
  }
  EXPECT_FALSE(H.SmoothGraph);
  EXPECT_EQ(H.MeanSamples.Get(), 9);
  EXPECT_EQ(H.NumberOfDecimals.Get(), 2);
  EXPECT_FALSE(H.ThousandSeparator);
  EXPECT_EQ(H.GraphDataFile.Get(), "/var/tmp/g.csv");
  EXPECT_EQ(H.GraphDataPeriod.Get(), 30);
  EXPECT_EQ(H.CustomRanges.Get(), "172.16.0.0/12");
  EXPECT_FALSE(H.OriginAxis);
  EXPECT_EQ(H.WebSearchUrl.Get(), "http://lan-search.local/");
}

// "Search the Web" opens what this row holds through the desktop's opener:
// anything but a web address is refused here, with the reason, and the
// row keeps its text.
TEST_F(HiddenSettings, TheWebSearchRowTakesOnlyAWebAddress) {
  // A valid address to begin with, so that a refusal is seen to bring this one back and not an
  // empty text.
  Settings().Hidden().WebSearchUrl = "https://search.example.org";
  for (const char* Typed : {"file:///etc/passwd", "search.example.org", "javascript:alert(1)"}) {
    SCOPED_TRACE(Typed);
    {
      TfmHiddenSettings D;
      EXPECT_EQ(std::string(D.Rows()[rWebSearch].Name), "Web search address");
      Type(D, rWebSearch, Typed);
      EXPECT_EQ(D.Rows()[rWebSearch].Value, "https://search.example.org");
      // The dialog is never shown here, so isVisible() would be false for every child; isHidden()
      // tells whether the label itself was hidden.
      EXPECT_FALSE(D.Message().isHidden());
      EXPECT_EQ(D.Message().text().toStdString(),
                Language().Translate("The web search address must start with http:// or https://."));
    }
    EXPECT_EQ(Settings().Hidden().WebSearchUrl.Get(), "https://search.example.org");
  }
  {
    TfmHiddenSettings D;
    D.EditRow(rWebSearch);
    qobject_cast<QLineEdit*>(D.Editor())->clear();
    // Leaving the row runs the check on the emptied text.
    D.EditRow(rSmooth);
    EXPECT_TRUE(D.Message().isHidden()) << "emptying it is allowed";
  }
  EXPECT_EQ(Settings().Hidden().WebSearchUrl.Get(), "");
}

// The number of decimals takes what the cells can show, 0 to 3: any other
// text is refused with the reason, and the row and the option keep their
// value.
TEST_F(HiddenSettings, TheNumberOfDecimalsTakesZeroToThreeAndSaysSoOtherwise) {
  // Looked up through Translate, as the dialog's text is, so the comparison holds in whichever
  // language is set.
  const std::string Why = Language().Translate("The number of decimals must be 0, 1, 2 or 3.");
  // Values just outside both ends (4 and -1), far outside (18 and 25), a fraction, a word and a
  // blank, which must not pass for 0.
  for (const char* Typed : {"18", "4", "25", "-1", "1.5", "two", " "}) {
    SCOPED_TRACE(Typed);
    // 2 is neither the default 0 nor an end of the range. Were "18" clamped to 3 or "-1" to 0
    // instead of refused, the row would no longer read 2.
    Settings().Hidden().NumberOfDecimals = 2;
    {
      TfmHiddenSettings D;
      Type(D, rDecimals, Typed);
      EXPECT_EQ(D.Rows()[rDecimals].Value, "2");
      EXPECT_FALSE(D.Message().isHidden());
      EXPECT_EQ(D.Message().text().toStdString(), Why);
      // Opened again, the editor starts from the kept value, not from the refused text.
      D.EditRow(rDecimals);
      EXPECT_EQ(qobject_cast<QLineEdit*>(D.Editor())->text().toStdString(), "2");
    }
    EXPECT_EQ(Settings().Hidden().NumberOfDecimals.Get(), 2);
  }
}

// A value beyond the range written into the stored options shows as the
// number the cells use.
TEST_F(HiddenSettings, AStoredNumberOfDecimalsShowsAsTheCellsUseIt) {
  // The option is set directly, past the check on typing: 18 shows as 3, -4 as 0, and 1, being in
  // range, as it is.
  for (auto [Stored, Shown] : {std::pair{18, "3"}, std::pair{-4, "0"}, std::pair{1, "1"}}) {
    SCOPED_TRACE(Stored);
    Settings().Hidden().NumberOfDecimals = Stored;
    TfmHiddenSettings D;
    EXPECT_EQ(D.Rows()[rDecimals].Value, Shown);
  }
}

// The switches read True and False in the chosen language, in the list and
// in the pick list, and what is picked there is what is stored.
TEST_F(HiddenSettings, SwitchesReadInTheChosenLanguage) {
  // Set before the dialog is built, so that its texts are made in German.
  Language().SetLanguage("German");
  Settings().Hidden().SmoothGraph = true;
  {
    TfmHiddenSettings D;
    std::string Cell;
    // Asks the list for its text as painting would: the first node is the smoothing row and column
    // 1 holds the values.
    D.List().OnGetText(&D.List(), D.List().GetFirst(), 1, Vellum::ttNormal, Cell);
    EXPECT_EQ(Cell, Language().Translate("True"));
    // Were the translation missing, Translate could give back "True" itself and the line above
    // would pass without showing anything.
    EXPECT_NE(Cell, "True");
    D.EditRow(rSmooth);
    auto* Pick = qobject_cast<QComboBox*>(D.Editor());
    ASSERT_NE(Pick, nullptr);
    EXPECT_EQ(Pick->currentText().toStdString(), Language().Translate("True"));
    ASSERT_EQ(Pick->count(), 2);
    EXPECT_EQ(Pick->itemText(1).toStdString(), Language().Translate("False"));
    // Entry 1 is False; the pick is taken when the row is left on the next line.
    Pick->setCurrentIndex(1);
    D.EditRow(rMean);
  }
  EXPECT_FALSE(Settings().Hidden().SmoothGraph);
  Language().SetLanguage("English");
}

TEST_F(HiddenSettings, AMalformedRangeListIsRefusedWithTheParsersMessageAndTheOldTextStays) {
  Settings().Hidden().CustomRanges = "10.0.0.0/8";
  std::string Expected;
  try {
    // The expected message comes from the parser itself, run on the same text, so a change of its
    // wording does not break the test. The 300 is what makes the list malformed, as a part of an
    // IPv4 address ends at 255.
    TCustomRanges().Parse("10.0.0.0/8, 10.0.0.300", true);
  } catch (const EParserError& E) {
    Expected = E.what();
  }
  // Had the parser accepted the list, Expected would be empty and the comparison with the label
  // would mean nothing.
  ASSERT_FALSE(Expected.empty());
  {
    TfmHiddenSettings D;
    Type(D, rRanges, "10.0.0.0/8, 10.0.0.300");
    EXPECT_EQ(D.Rows()[rRanges].Value, "10.0.0.0/8");
    EXPECT_FALSE(D.Message().isHidden());
    EXPECT_EQ(D.Message().text().toStdString(), Expected);
    // The refused list must not come back when the row is edited again.
    D.EditRow(rRanges);
    EXPECT_EQ(qobject_cast<QLineEdit*>(D.Editor())->text().toStdString(), "10.0.0.0/8");
  }
  EXPECT_EQ(Settings().Hidden().CustomRanges.Get(), "10.0.0.0/8");
}

TEST_F(HiddenSettings, TheEditorLiesOverTheFocusedValueCellAndArrowsWalkTheRows) {
  TfmHiddenSettings D;
  // Visibility and the place of the editor mean something only in a window that is on screen.
  D.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&D));
  D.EditRow(rFile);
  QWidget* E = D.Editor();
  ASSERT_TRUE(E->isVisible());
  // Two pixels of leeway for the editor's own frame around the cell.
  EXPECT_GE(E->geometry().left(), TfmHiddenSettings::NameWidth - 2) << "in the value column";
  // Kept as a number, because the arrow key may replace the editor; from there on D.Editor() is
  // asked again and E is left alone.
  const int Top = E->geometry().top();
  // The key goes to the editor, which has the focus while a row is edited, and must still move the
  // list from rFile to rPeriod.
  QTest::keyClick(E, Qt::Key_Down);
  EXPECT_EQ(D.List().FocusedNode()->Index, rPeriod);
  EXPECT_TRUE(qobject_cast<QLineEdit*>(D.Editor())->isVisible());
  EXPECT_GT(D.Editor()->geometry().top(), Top) << "one row lower";
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// How the settings dialog opens it: modal over its owner, freed on close,
// the options written by then.
TEST_F(HiddenSettings, ExecuteShowsItModallyOverItsOwnerAndStoresWhenItCloses) {
  QWidget Owner;
  Owner.resize(800, 600);
  Owner.show();
  bool Seen = false;
  QTimer Poll;
  // Execute returns only after the dialog has closed, so a timer running inside its event loop
  // does the typing and the closing.
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    auto* D = qobject_cast<TfmHiddenSettings*>(QApplication::activeModalWidget());
    // Ticks before the dialog is up find no modal window of this type, and those after the first
    // hit have nothing left to do.
    if (!D || Seen) return;
    // Set before the typing, so that a tick arriving meanwhile does not type a second time.
    Seen = true;
    EXPECT_EQ(D->parentWidget(), &Owner);
    Type(*D, rPeriod, "120");
    // Even reject() stores the typed 120; closing this dialog does not discard anything.
    D->reject();
  });
  Poll.start(10);
  TfmHiddenSettings::Execute(&Owner);
  EXPECT_TRUE(Seen);
  EXPECT_EQ(Settings().Hidden().GraphDataPeriod.Get(), 120);
  // The dialog was a child of Owner, so finding none left shows that it was deleted and not just
  // hidden.
  EXPECT_TRUE(Owner.findChildren<TfmHiddenSettings*>().isEmpty()) << "freed";
}

}  // namespace
}  // namespace Meterix
