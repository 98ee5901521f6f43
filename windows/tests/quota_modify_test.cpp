// The quota set-up dialog: its accessors against the spelled-out meanings,
// the allowance labels, the tab order, and OK refusing allowances a quota
// cannot hold while Cancel always leaves.
#include "windows/quota_modify.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "platform/ui/tests/modal_answer.h"
#include "shell/modal_buttons.h"

namespace Meterix {
namespace {

using Testing::AnswerNextModal;

// Drives the real quota dialog three ways: through its accessors, through its widgets, and through
// a modal run that ends with OK or Cancel. The fixture pins the process-wide settings first,
// because the expected labels are literal English and the allowance limits depend on the volume
// multiplier. Each test then builds its own dialog, and the case table of the OK test builds one
// per case, so no choice or typed text carries over from one to the next.
class QuotaModify : public ::testing::Test {
 protected:
  void SetUp() override {
    Language().SetLanguage("English");
    Settings().SlidingWindowHours = 24;
    Settings().Hidden().VolumeMult = 0;
  }
};

TEST_F(QuotaModify, AccessorsLoadAndReadTheChoices) {
  TfmQuotaModify D;
  struct TPair {
    const char* Name;
    std::function<void(int)> Set;
    std::function<int()> Get;
    int Count;  // values 0 .. Count - 1 select; others leave the choice
  } Pairs[] = {
      {"kind", [&](int V) { D.SetQuotaKind(V); }, [&] { return D.GetQuotaKind(); }, 4},
      {"hours", [&](int V) { D.SetQuotaHours(V); }, [&] { return D.GetQuotaHours(); }, 2},
      {"traffic", [&](int V) { D.SetQuotaTraffic(V); }, [&] { return D.GetQuotaTraffic(); }, 3},
      {"unit", [&](int V) { D.SetAllowanceUnit(V); }, [&] { return D.GetAllowanceUnit(); }, 3},
  };
  for (const TPair& P : Pairs) {
    SCOPED_TRACE(P.Name);
    EXPECT_EQ(P.Get(), 0) << "the first item at start";
    for (int V = 0; V < P.Count; ++V) {
      P.Set(V);
      EXPECT_EQ(P.Get(), V);
    }
    // The loop above ended on Count - 1, so both out-of-range values must still read that: for the
    // kind, setting 4 and then -1 leaves 3.
    P.Set(P.Count);
    EXPECT_EQ(P.Get(), P.Count - 1) << "an unknown value leaves the choice";
    P.Set(-1);
    EXPECT_EQ(P.Get(), P.Count - 1);
  }
  EXPECT_EQ(D.cmbAllowanceUnit->itemText(2), "TB");

  // Text that is not a plain whole number reads as 0, the same as a typed 0, so the getters alone
  // cannot tell bad input from none. 4294967295 is the largest 32-bit value; one more reads 0
  // instead of being cut to the maximum.
  struct TText {
    const char* Typed;
    uint32_t Read;
  } Texts[] = {{"12", 12}, {"12 GB", 0}, {"1.5", 0}, {"", 0}, {"-3", 0}, {"4294967295", 4294967295u},
               {"4294967296", 0}};
  for (const TText& T : Texts) {
    D.leOnPeakAllowance->setText(QString::fromUtf8(T.Typed));
    D.leOffPeakAllowance->setText(QString::fromUtf8(T.Typed));
    EXPECT_EQ(D.GetOnPeakAllowance(), T.Read) << T.Typed;
    EXPECT_EQ(D.GetOffPeakAllowance(), T.Read) << T.Typed;
  }
  D.SetOnPeakAllowance(300);
  EXPECT_EQ(D.leOnPeakAllowance->text(), "300");
}

TEST_F(QuotaModify, HoursKindRelabelsAndShowsTheOffPeakAllowance) {
  TfmQuotaModify D;
  D.SetOffPeakAllowance(40);
  D.SetQuotaHours(0);
  // A child of a hidden window is never visible, so without this the first check would pass for
  // the wrong reason and the later visibility check would fail.
  D.show();
  EXPECT_FALSE(D.leOffPeakAllowance->isVisible()) << "loaded, but hidden at a flat rate";
  EXPECT_EQ(D.lbOnPeakAllowance->text(), "Allowance");
  // Changes the list itself, not the setter, so the relabelling has to follow from the selection
  // as it does for a user.
  D.cmbQuotaHours->setCurrentIndex(1);
  EXPECT_TRUE(D.leOffPeakAllowance->isVisible());
  EXPECT_EQ(D.leOffPeakAllowance->text(), "40");
  EXPECT_EQ(D.lbOnPeakAllowance->text(), "Peak allowance");
  EXPECT_EQ(D.lbOffPeakAllowance->text(), "Off-peak allowance");
}

TEST_F(QuotaModify, LastHoursItemShowsTheWindowAndTabRunsTopToBottom) {
  // Set before the dialog is built; 48 differs from the fixture's 24, so a fixed text would be
  // caught.
  Settings().SlidingWindowHours = 48;
  TfmQuotaModify D;
  EXPECT_EQ(D.cmbQuotaKind->itemText(3), "Last 48 hours");
  // Tab skips hidden widgets, so the off-peak field must be shown to take its place in the
  // expected order.
  D.SetQuotaHours(1);
  D.show();
  QApplication::setActiveWindow(&D);
  // Focus is only reported for an active window. Going on without one could hand keyClick a null
  // widget.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&D));
  EXPECT_EQ(QApplication::focusWidget(), D.cmbQuotaKind)
      << "the first list has the focus, not " << QApplication::focusWidget()->metaObject()->className();
  const QWidget* Expected[] = {D.cmbQuotaHours, D.cmbQuotaTraffic, D.cmbAllowanceUnit, D.leOnPeakAllowance,
                               D.leOffPeakAllowance};
  for (const QWidget* W : Expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), W) << W->metaObject()->className();
  }
  // Then the button row.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->parentWidget(), D.ModalControls());
}

TEST_F(QuotaModify, OkRefusesAllowancesAQuotaCannotHoldAndNamesTheField) {
  // The TB limits come from 64 bits of bytes. At 1024, 16777216 TB is 2^24 * 2^40 = 2^64, one byte
  // too many, so 16777215 is the last that fits. At 1000, 18446744 * 10^12 stays below 2^64 and
  // 18446745 * 10^12 does not. For GB the 32-bit count is reached first, as 4294967295 * 2^30 is
  // still below 2^62.
  struct TCase {
    const char* Name;
    int VolumeMult, Unit, Hours;
    const char *Peak, *OffPeak;
    const char* Refused;  // the field named, or null: accepted
  } Cases[] = {
      {"a unit typed in", 0, 1, 0, "12 GB", "0", "Allowance"},
      {"a decimal point", 0, 1, 0, "1.5", "0", "Allowance"},
      {"empty", 0, 1, 0, "", "0", "Allowance"},
      {"negative", 0, 0, 0, "-1", "0", "Allowance"},
      {"largest TB at 1024", 0, 2, 0, "16777215", "", nullptr},
      {"one TB more at 1024", 0, 2, 0, "16777216", "", "Allowance"},
      {"largest TB at 1000", 1, 2, 0, "18446744", "", nullptr},
      {"one TB more at 1000", 1, 2, 0, "18446745", "", "Allowance"},
      {"largest GB", 0, 1, 0, "4294967295", "", nullptr},
      {"beyond 32 bits of GB", 0, 1, 0, "4294967296", "", "Allowance"},
      {"a hidden off-peak field is not read", 0, 1, 0, "10", "junk", nullptr},
      {"the off-peak field named", 0, 1, 1, "10", "5 GB", "Off-peak allowance"},
      {"the peak field named", 0, 1, 1, "x", "5", "Peak allowance"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Settings().Hidden().VolumeMult = C.VolumeMult;
    TfmQuotaModify D;
    D.SetAllowanceUnit(C.Unit);
    D.SetQuotaHours(C.Hours);
    D.leOnPeakAllowance->setText(QString::fromUtf8(C.Peak));
    D.leOffPeakAllowance->setText(QString::fromUtf8(C.OffPeak));
    std::string Told;
    bool Pressed = false;
    // The answer is set up before exec, which blocks until the dialog closes. The message box's
    // answer is set up inside it, before OK is clicked, because the refusal opens the box during
    // that click.
    AnswerNextModal<TfmQuotaModify>([&](TfmQuotaModify& Shown) {
      if (C.Refused)
        AnswerNextModal<QMessageBox>([&](QMessageBox& Box) {
          Told = Box.text().toStdString();
          Box.accept();
          // Still open: leave it with Cancel, which never validates.
          QMetaObject::invokeMethod(Shown.ModalControls()->btCancel, "click", Qt::QueuedConnection);
        });
      Pressed = true;
      Shown.ModalControls()->btOK->click();
    });
    const int Result = D.exec();
    EXPECT_TRUE(Pressed);
    if (C.Refused) {
      // Rejected can only come from the queued Cancel, so it shows that the refused OK left the
      // dialog open.
      EXPECT_EQ(Result, QDialog::Rejected);
      // A match at position 0 means that the message starts with the field's label, so "Off-peak
      // allowance" cannot pass for "Allowance".
      EXPECT_EQ(Told.rfind(C.Refused, 0), 0u) << Told;
      EXPECT_NE(Told.find("whole number"), std::string::npos) << Told;
    } else {
      EXPECT_EQ(Result, QDialog::Accepted);
      EXPECT_EQ(Told, "");
    }
  }
  Settings().Hidden().VolumeMult = 0;
}

}  // namespace
}  // namespace Meterix
