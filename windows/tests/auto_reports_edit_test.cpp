// The automatic report editor: a job loaded and saved field by field, the
// controls each delivery shows, browsing for a file, the e-mail account
// dialog's address coming back, and OK refusing what could never be
// delivered, naming the field.
#include "windows/auto_reports_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <vector>

#include "services/auto_report.h"
#include "shell/modal_buttons.h"
#include "windows/email_settings_dialog.h"
#include "windows/tests/dialog_test_fixture.h"

namespace Meterix {
namespace {

// Drives TfmAutoReportsEdit directly through its public controls and slots, without keys or a
// window manager. The tests share only the fixture's state: the temporary data folder, the
// recorded message boxes and the settings. Values go in through LoadFrom or the controls, and come
// back out through SaveTo, the target field or the result of OK. Where a step opens a modal
// dialog, its answer is registered first, because the click that opens it does not return until
// that dialog has closed.
class AutoReportsEdit : public Testing::DialogTest {};

// SaveTo writes into a new TAutoReport, not into the one that was loaded, so the compared fields
// must have passed through the controls.
TEST_F(AutoReportsEdit, AJobLoadsIntoTheControlsAndSavesBackUnchanged) {
  struct Case {
    uint8_t Output, Period;
    TAutoReportFormat Format;
    uint8_t Content;
    const char* Type;  // shown after loading
    std::vector<int> Checked;
  } Cases[] = {
      {aoFile, apWeekly, TAutoReportFormat::rfJSON, 21, "File", {0, 2, 4}},
      {aoHttpPost, apMonthly, TAutoReportFormat::rfXML, 10, "HTTP POST", {1, 3}},
      {aoEmail, apDaily, TAutoReportFormat::rfHTM, 31, "Email", {0, 1, 2, 3, 4}},
      // A stored delivery the editor does not know leaves the first one.
      {7, apDaily, TAutoReportFormat::rfCSV, 1, "Email", {0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Content));
    TAutoReport In;
    In.Output = C.Output;
    In.Period = C.Period;
    In.Format = C.Format;
    In.Content = C.Content;
    // The %yyyy% must come back as typed: loading and saving do not expand it.
    In.Target = "/tmp/r-%yyyy%.json";
    TfmAutoReportsEdit D;
    D.LoadFrom(In);
    EXPECT_EQ(D.cmbReportType->currentText().toStdString(), C.Type);
    for (int I = 0; I < TfmAutoReportsEdit::ContentBoxes; ++I)
      EXPECT_EQ(D.cbContent[I]->isChecked(), std::count(C.Checked.begin(), C.Checked.end(), I) == 1) << I;
    TAutoReport Out;
    D.SaveTo(Out);
    // The unknown delivery 7 is not carried through the editor; saving turns it into the e-mail
    // delivery the combo box shows.
    EXPECT_EQ(Out.Output, C.Output <= 2 ? C.Output : uint8_t(aoEmail));
    EXPECT_EQ(Out.Period, C.Period);
    EXPECT_EQ(Out.Format, C.Format);
    EXPECT_EQ(Out.Content, C.Content);
    EXPECT_EQ(Out.Target, In.Target);
  }
}

TEST_F(AutoReportsEdit, TheDeliveryChoosesTheButtonsTheLabelAndTheHintButKeepsTheText) {
  struct Case {
    int Type;
    bool Browse, Email;
    const char* Label;
    QString Hint;
  } Cases[] = {
      {aoEmail, false, true, "Email", QStringLiteral("name@example.com")},
      {aoFile, true, false, "File", QDir::homePath() + QStringLiteral("/example.html")},
      {aoHttpPost, false, false, "HTTP POST", QStringLiteral("https://example.com/endpoint")},
  };
  // One dialog goes through the whole table, so the typed target has to survive each change of
  // delivery.
  TfmAutoReportsEdit D;
  // isVisible() is false for the children of a window that is not shown, so without this the
  // button checks could not pass.
  D.show();
  D.leReportTarget->setText(QStringLiteral("typed"));
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Label);
    // The delivery constants serve as combo box indexes here, so the order of the entries must
    // stay that of the constants.
    D.cmbReportType->setCurrentIndex(C.Type);
    EXPECT_EQ(D.sbBrowse->isVisible(), C.Browse);
    EXPECT_EQ(D.btEmailSettings->isVisible(), C.Email);
    EXPECT_EQ(D.lbReportTarget->text().toStdString(), C.Label);
    EXPECT_EQ(D.leReportTarget->placeholderText(), C.Hint);
    EXPECT_EQ(D.leReportTarget->text().toStdString(), "typed");
  }
  // The hint follows the format only at the next change of delivery.
  D.cmbReportType->setCurrentIndex(aoFile);
  D.cmbReportFormat->setCurrentIndex(int(TAutoReportFormat::rfCSV));
  EXPECT_EQ(D.leReportTarget->placeholderText(), QDir::homePath() + QStringLiteral("/example.html"));
  // Selecting the entry that is already current sends no change signal, so the test leaves File
  // and comes back to make the hint pick up csv.
  D.cmbReportType->setCurrentIndex(aoHttpPost);
  D.cmbReportType->setCurrentIndex(aoFile);
  EXPECT_EQ(D.leReportTarget->placeholderText(), QDir::homePath() + QStringLiteral("/example.csv"));
}

TEST_F(AutoReportsEdit, BrowsingSetsTheTargetAndAnEndingOfExactCaseTheFormat) {
  struct Case {
    const char* Name;
    TAutoReportFormat Format;  // starting from JSON
  } Cases[] = {
      {"report.csv", TAutoReportFormat::rfCSV},   {"report.htm", TAutoReportFormat::rfHTM},
      {"report.txt", TAutoReportFormat::rfTXT},   {"report.xml", TAutoReportFormat::rfXML},
      {"report.CSV", TAutoReportFormat::rfJSON},  {"report.html", TAutoReportFormat::rfJSON},
      {"report.json", TAutoReportFormat::rfJSON},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TfmAutoReportsEdit D;
    D.cmbReportType->setCurrentIndex(aoFile);
    // Starting from JSON makes a recognised ending show as a change, while .CSV and .html must
    // leave JSON selected.
    D.cmbReportFormat->setCurrentIndex(int(TAutoReportFormat::rfJSON));
    const std::string Path = DataFolder.File(C.Name);
    QStringList Filters;
    // Runs inside sbBrowseClick below, while the file dialog is open; the references to Filters
    // and Path hold because both outlive that call.
    Testing::AnswerNextModal<QFileDialog>([&](QFileDialog& F) {
      Filters = F.nameFilters();
      Testing::TypeFileName(F, QString::fromStdString(Path));
      // QFileDialog declares accept() protected while QDialog has it public. The call is virtual,
      // so the file dialog's own accept() still runs.
      static_cast<QDialog&>(F).accept();
    });
    D.sbBrowseClick();
    EXPECT_EQ(D.leReportTarget->text().toStdString(), Path);
    EXPECT_EQ(D.cmbReportFormat->currentIndex(), int(C.Format));
    EXPECT_EQ(Filters.size(), 5);
  }
  // A cancelled dialog changes nothing.
  TfmAutoReportsEdit D;
  D.leReportTarget->setText(QStringLiteral("/kept.csv"));
  Testing::AnswerNextModal<QFileDialog>([](QFileDialog& F) { F.reject(); });
  D.sbBrowseClick();
  EXPECT_EQ(D.leReportTarget->text().toStdString(), "/kept.csv");
}

TEST_F(AutoReportsEdit, EmailSettingsHandsBackTheAddressOnlyOnOk) {
  for (bool Ok : {false, true}) {
    SCOPED_TRACE(Ok);
    TfmAutoReportsEdit D;
    D.leReportTarget->setText(QStringLiteral("old@example.org"));
    Testing::AnswerNextModal<TfmEmailSettings>([Ok](TfmEmailSettings& E) {
      EXPECT_EQ(E.leSmtpAddr->text().toStdString(), "old@example.org");
      E.cbSmtpAuto->setChecked(true);
      // The address is edited in both runs, so the Cancel run shows that an edit is dropped and
      // not merely that nothing was typed.
      E.leSmtpAddr->setText(QStringLiteral("new@example.org"));
      (Ok ? E.ModalControls()->btOK : E.ModalControls()->btCancel)->click();
    });
    D.btEmailSettingsClick();
    EXPECT_EQ(D.leReportTarget->text().toStdString(), Ok ? "new@example.org" : "old@example.org");
  }
}

TEST_F(AutoReportsEdit, OkRefusesWhatCouldNeverBeDeliveredNamingTheField) {
  // The target with this variable is accepted only if it expands to a path starting with /, so it
  // must be set before OK is clicked.
  setenv("METERIX_TEST_REPORTS", DataFolder.Path().c_str(), 1);
  struct Case {
    int Type;
    const char* Target;
    uint8_t Content;
    bool AllowHttp;
    const char* Box;  // nullptr: accepted
    const char* Focus;
  } Cases[] = {
      {aoFile, "", 1, false, "File is required", "leReportTarget"},
      {aoFile, "/r.csv", 0, false, "Content is required", "cbContent0"},
      {aoEmail, "ann@example.org, bob@example.org", 1, false, nullptr, nullptr},
      {aoEmail, "not an address", 1, false, "Email: enter one or more e-mail addresses, separated by commas.",
       "leReportTarget"},
      {aoFile, "reports/usage.csv", 1, false, "File: enter the full path of a file, starting with /.",
       "leReportTarget"},
      {aoFile, "$METERIX_TEST_REPORTS/usage-%yyyy%.csv", 1, false, nullptr, nullptr},
      {aoFile, "$NO_SUCH_VARIABLE_HERE/usage.csv", 1, false, "File: enter the full path of a file, starting with /.",
       "leReportTarget"},
      {aoHttpPost, "https://example.com/in", 1, false, nullptr, nullptr},
      {aoHttpPost, "http://example.com/in", 1, false, "HTTP POST: enter a web address starting with https://.",
       "leReportTarget"},
      {aoHttpPost, "http://example.com/in", 1, true, nullptr, nullptr},
      {aoHttpPost, "example.com/in", 1, true, "HTTP POST: enter a web address starting with https://.",
       "leReportTarget"},
  };
  // A name of 9,984 characters was taken here and failed only at Test with
  // "File name too long"; a path past PATH_MAX likewise.
  const std::string LongName = "/tmp/" + std::string(9984, 'n') + ".csv";
  // Each round adds 201 characters, so 25 rounds give 5025, and 5035 with both ends. That is past
  // PATH_MAX (4096) while no single name exceeds 200, so only the total length can be the reason
  // for refusal.
  const std::string LongPath = "/tmp" + [] {
    std::string P;
    while (P.size() < 5000) P += "/" + std::string(200, 'p');
    return P;
  }() + "/r.csv";
  // 251 characters and .csv make 255, the longest name Linux file systems usually allow: the limit
  // itself is still accepted.
  const std::string MaxName = DataFolder.Path() + "/" + std::string(251, 'm') + ".csv";
  // These rows hold pointers into the three strings above, which must stay alive and unchanged
  // until the loop ends.
  const std::vector<Case> Long = {
      {aoFile, LongName.c_str(), 1, false, "File: the path or a name in it is longer than the system allows.",
       "leReportTarget"},
      {aoFile, LongPath.c_str(), 1, false, "File: the path or a name in it is longer than the system allows.",
       "leReportTarget"},
      {aoFile, MaxName.c_str(), 1, false, nullptr, nullptr},
  };
  std::vector<Case> All(std::begin(Cases), std::end(Cases));
  All.insert(All.end(), Long.begin(), Long.end());
  for (const Case& C : All) {
    SCOPED_TRACE(std::string(C.Target).substr(0, 80));
    // The boxes add up in the fixture, so the count of one below needs an empty list for each row.
    Boxes.clear();
    Settings().Hidden().ReportAllowHttp = C.AllowHttp;
    TfmAutoReportsEdit D;
    D.show();
    D.cmbReportType->setCurrentIndex(C.Type);
    D.leReportTarget->setText(QString::fromUtf8(C.Target));
    for (int I = 0; I < TfmAutoReportsEdit::ContentBoxes; ++I) D.cbContent[I]->setChecked((C.Content >> I) & 1);
    // Announced before the click, since the box appears while OK is being handled.
    if (C.Box) ExpectBox();
    D.ModalControls()->btOK->click();
    if (!C.Box) {
      EXPECT_EQ(D.result(), QDialog::Accepted);
      EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
      continue;
    }
    // Stops here if no box came, as the next line reads the first one.
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, C.Box);
    EXPECT_TRUE(D.isVisible());
    // focusWidget() gives the child that would have the focus once the window is active, so the
    // check does not depend on the desktop activating it.
    ASSERT_NE(D.focusWidget(), nullptr);
    EXPECT_EQ(D.focusWidget()->objectName().toStdString(), C.Focus);
  }
  Settings().Hidden().ReportAllowHttp = false;
  unsetenv("METERIX_TEST_REPORTS");
}

}  // namespace
}  // namespace Meterix
