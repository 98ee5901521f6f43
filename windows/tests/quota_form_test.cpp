// The quota window on a real database: its summary and options from the
// settings, the set-up through the dialog (after the password) writing the
// model but not the file until the window goes, the spin's range, and a
// database error in the gauge reaching the error box through the guard,
// and the open window's gauge following the counting loop's minute.
#include "windows/quota_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <chrono>

#include "core/formats/date_time.h"
#include "core/settings/language.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/run_guarded.h"
#include "platform/ui/tests/modal_answer.h"
#include "shell/modal_buttons.h"
#include "shell/pass_prompt.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/tests/fake_uplink.h"
#include "traffic/traffic_monitor.h"
#include "tests/support/wait_for.h"
#include "windows/tests/quota_test_folder.h"
#include "windows/quota_gauge.h"
#include "windows/quota_modify.h"

namespace Meterix {
namespace {

using Testing::AnswerNextModal;
using Testing::Sqlite3;

// A month quota of 2 MB with 5,000,000 bytes used today.
class QuotaForm : public Testing::QuotaTestFolder {
 protected:
  // The CONFIG rows must be in the database before Settings().Load() at the end, which fills the
  // model from them. Kind 2 with unit 0 and allowance 2 is what the window later words as "Per
  // Month" and "2 MB".
  void SetUp() override {
    QuotaTestFolder::SetUp();
    Sqlite3(Db(),
            "INSERT OR REPLACE INTO CONFIG VALUES ('QuotaKind', '2'); INSERT OR REPLACE INTO CONFIG VALUES "
            "('QuotaUnit', '0'); INSERT OR REPLACE INTO CONFIG VALUES ('QuotaOnPeakAllowance', '2');"
            "INSERT OR REPLACE INTO CONFIG VALUES ('QuotaNotifyEnabled', '1'); INSERT OR REPLACE INTO CONFIG "
            "VALUES ('QuotaNotifyThreshold', '80');");
    AddUsage("2024-03-04", 9, 5000000);
    Settings().Load();
  }
  // The error handler goes first: the last test installs one that holds a reference to its local
  // vector, and that vector no longer exists when this runs.
  void TearDown() override {
    Platform::SetApplicationErrorHandler(nullptr);
    QuotaTestFolder::TearDown();
  }
  // Asks the database itself rather than the settings model, so a test can tell a changed model
  // from a saved one. The answer ends in a newline, which is why the expected values read like
  // "20\n".
  std::string Stored(const char* Name) {
    return Sqlite3(Db(), std::string("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = '") + Name + "'");
  }
};

TEST_F(QuotaForm, OpensFromTheSettingsWithAnOverBudgetRing) {
  TfmQuota W;
  EXPECT_EQ(W.windowTitle(), "My Quota");
  EXPECT_EQ(W.lbQuotaInfo->text(), "Type: Per Month, Hours: Flat rate, Traffic: All traffic, 2 MB");
  EXPECT_TRUE(W.lbQuotaInfo->font().bold());
  EXPECT_TRUE(W.cbQuotaNotify->isChecked());
  EXPECT_EQ(W.seThreshold->value(), 80);
  EXPECT_EQ(W.seThreshold->minimum(), 10);
  EXPECT_EQ(W.seThreshold->maximum(), 100);
  EXPECT_EQ(W.seThreshold->singleStep(), 5);
  const TGaugeData& D = W.QuotaInfo->Data();
  EXPECT_EQ(D.Used, 5000000u);
  // 2 << 20 is 2,097,152 bytes, so the 5,000,000 used are more than twice the allowance and the
  // state is over budget.
  EXPECT_EQ(D.Allowance, 2u << 20);
  EXPECT_EQ(TQuotaGauge::GetBudgetState(D.Used, D.Allowance, D.Elapsed), TQuotaGauge::bsOver);
}

TEST_F(QuotaForm, SetUpWritesTheModelAndClosingSavesIt) {
  // Held by pointer so that W.reset() below can destroy the window in mid-test and the rows can be
  // compared before and after.
  auto W = std::make_unique<TfmQuota>();
  // The answer has to be set up before the click, because the click runs the modal dialog and
  // returns only once it is closed.
  AnswerNextModal<TfmQuotaModify>([](TfmQuotaModify& D) {
    EXPECT_EQ(D.GetQuotaKind(), 2) << "loaded from the model";
    EXPECT_EQ(D.leOnPeakAllowance->text(), "2");
    D.SetQuotaKind(0);
    D.SetQuotaHours(1);
    D.SetQuotaTraffic(1);
    D.leOnPeakAllowance->setText("20");
    D.leOffPeakAllowance->setText("30");
    D.ModalControls()->btOK->click();
  });
  W->btSetup->click();
  EXPECT_EQ(W->lbQuotaInfo->text(), "Type: Per Day, Hours: On/Off-peak, Traffic: Downloads only, 20/30 MB");
  EXPECT_TRUE(W->QuotaInfo->Data().OnOffPeak) << "the gauge read the new model";
  // Of the two allowances, 20 and 30, the gauge holds the on-peak one: 20 << 20 is 20,971,520
  // bytes.
  EXPECT_EQ(W->QuotaInfo->Data().Allowance, 20u << 20);
  EXPECT_EQ(Stored("QuotaOnPeakAllowance"), "2\n") << "not saved before the window goes";
  W->cbQuotaNotify->setChecked(false);
  // 95 lies inside the spin's range of 10 to 100; a value outside it would be clamped, and the
  // stored row would differ from the number set here.
  W->seThreshold->setValue(95);
  W.reset();
  EXPECT_EQ(Stored("QuotaOnPeakAllowance"), "20\n");
  EXPECT_EQ(Stored("QuotaOffPeakAllowance"), "30\n");
  EXPECT_EQ(Stored("QuotaKind"), "0\n");
  EXPECT_EQ(Stored("QuotaNotifyThreshold"), "95\n");
  EXPECT_EQ(Stored("QuotaNotifyEnabled"), "0\n");
}

TEST_F(QuotaForm, CancelOrAWrongPasswordChangesNothing) {
  Settings().SetUserPassword("secret word");
  TfmQuota W;
  struct TCase {
    const char* Name;
    const char* Entered;  // null: the prompt is cancelled
  } Cases[] = {{"cancelled prompt", nullptr}, {"wrong password", "guess"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    bool Told = false;
    AnswerNextModal<TfmPassPrompt>([&](TfmPassPrompt& P) {
      // Leaves before the message box answer is set up, since a cancelled prompt shows no box and
      // that answer would be left over for a later one.
      if (!C.Entered) return P.reject();
      // Set up inside the prompt's own answer because P.accept() with a wrong password leads to
      // the box while this code is still running.
      AnswerNextModal<QMessageBox>([&](QMessageBox& Box) {
        Told = true;
        Box.accept();
      });
      P.lePassword->setText(QString::fromUtf8(C.Entered));
      P.accept();
    });
    W.btSetup->click();
    EXPECT_EQ(Told, C.Entered != nullptr);
    EXPECT_EQ(Quota().Kind, 2);
  }
  // The right one opens the dialog; its Cancel keeps the model.
  AnswerNextModal<TfmPassPrompt>([](TfmPassPrompt& P) {
    AnswerNextModal<TfmQuotaModify>([](TfmQuotaModify& D) {
      // Changes the dialog's kind from 2 to 1 so that Cancel has something to discard; the model
      // must still hold 2 afterwards.
      D.SetQuotaKind(1);
      D.ModalControls()->btCancel->click();
    });
    P.lePassword->setText("secret word");
    P.accept();
  });
  W.btSetup->click();
  EXPECT_EQ(Quota().Kind, 2);
  EXPECT_EQ(W.lbQuotaInfo->text(), "Type: Per Month, Hours: Flat rate, Traffic: All traffic, 2 MB");
}

// The counting loop over a fake adapter while the window is open: the ring
// is drawn again from the database after the minute's save, not before.
TEST_F(QuotaForm, TheGaugeReadsEachMinutesSave) {
  ASSERT_TRUE(Testing::WaitFor([] { return MultiSync().Active(); })) << "this instance collects";
  Sqlite3(Db(), "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Test uplink', 1)");
  Settings().Hidden().UptimeTargets = "none";
  TDateTime Clock = ComposeDateTime(EncodeDate(2024, 3, 4), EncodeTime(12, 0, 0));
  // The clock is captured by reference, so moving the local variable forward moves the time the
  // program sees.
  SetClockForTests([&Clock] { return Clock; });
  Testing::TFakeUplink Uplink;
  AdapterList().CreateIfList = [&Uplink] { return std::make_unique<Testing::TFakeUplinkList>(Uplink); };
  AdapterList().Load(Database());
  AdapterList().UpdateCounters(Database());
  // Set only after the first UpdateCounters, so that the growth measured below comes from the
  // ticks alone.
  Uplink.StepIn = 250000;
  auto Ticks = [&Clock](int N) {
    for (int I = 0; I < N; ++I) {
      // A TDateTime counts in days, so this adds one second. The clock moves before each tick: 59
      // ticks reach 12:00:59 and the 60th reaches 12:01:00, when the minute is saved.
      Clock += 1.0 / SecsPerDay;
      TrafficMonitor().Tick();
    }
  };
  {
    TfmQuota W;
    // A fixed size keeps both pictures equally large, so a difference between them comes from what
    // is drawn.
    W.resize(720, 520);
    const uint64_t Opened = W.QuotaInfo->Data().Used;
    const QImage Before = W.QuotaInfo->grab().toImage();
    Ticks(59);
    EXPECT_EQ(W.QuotaInfo->Data().Used, Opened) << "nothing saved yet";
    Ticks(1);
    // 60 ticks of 250,000 bytes add 15,000,000 to the figure read at opening.
    EXPECT_EQ(W.QuotaInfo->Data().Used, Opened + 60 * Uplink.StepIn);
    EXPECT_FALSE(W.QuotaInfo->grab().toImage() == Before) << "the ring and its figures are drawn anew";
  }
  // Freed after the inner block has destroyed the window, and while Uplink, which the adapter
  // list's factory refers to, still exists.
  FreeTrafficMonitor();
  FreeAdapterList();
  FreeMultiSync();
}

TEST_F(QuotaForm, ADatabaseErrorGoesToTheErrorBoxNotThePaint) {
  std::vector<std::string> Errors;
  Platform::SetApplicationErrorHandler([&Errors](const std::string& M) { Errors.push_back(M); });
  {
    TMeterixDB& D = Database();
    // The guard is held for the DROP and released at the end of this block, before the window
    // opens and reads the database.
    TSQLiteDBEx::TGuard Guard(D);
    D.Exec("DROP TABLE USAGE");
  }
  TfmQuota W;
  // An ASSERT, because the next line indexes Errors[0]. The single entry comes from the window's
  // construction, whose failed read reaches the handler instead of throwing into the test.
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("USAGE"), std::string::npos) << Errors[0];
  W.resize(500, 400);
  EXPECT_FALSE(W.grab().isNull());
  EXPECT_EQ(Errors.size(), 1u) << "painting reads nothing";
}

}  // namespace
}  // namespace Meterix
