// The reset confirmation: the question with the user's name quoted, the
// amounts under each VolumeMult and unit, what does not read as a whole
// count, the amounts that would not fit a stored count (refused, naming the
// field, never wrapped), the fields without an active adapter, and the
// texts in every language at the dialog's size.
#include "windows/reset_init.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "platform/ui/tests/modal_answer.h"
#include "shell/modal_buttons.h"

namespace Meterix {
namespace {

using Testing::AnswerNextModal;

// Pins the two process-wide settings the results hang on: the language, because the expected texts
// are English, and VolumeMult, because it picks the factor between units. Both are put back
// afterwards, so a test that changes them cannot affect the next one.
class ResetInit : public ::testing::Test {
 protected:
  void SetUp() override {
    Language().SetLanguage("English");
    Settings().Hidden().VolumeMult = 0;
  }
  void TearDown() override {
    Settings().Hidden().VolumeMult = 0;
    Language().SetLanguage("English");
  }
};

// A quote inside the name is doubled within the quoted name, so o'brien reads 'o''brien'. Markup
// and a %s must come out as typed, which shows that the name is neither rendered nor used as a
// format.
TEST_F(ResetInit, TheQuestionQuotesTheUsersName) {
  const struct {
    std::string Caption, Question;
  } Cases[] = {
      {"All Users Combined", "Are you sure you want to reset all statistics for 'All Users Combined'?"},
      {"o'brien", "Are you sure you want to reset all statistics for 'o''brien'?"},
      {"<b>x</b> %s", "Are you sure you want to reset all statistics for '<b>x</b> %s'?"},
  };
  for (const auto& C : Cases) {
    TfmResetInit D(C.Caption, true);
    EXPECT_EQ(D.lbWarning->text().toStdString(), C.Question);
    EXPECT_EQ(D.lbWarning->textFormat() == Qt::RichText, false) << "a name is never markup";
    EXPECT_TRUE(D.lbWarning->font().bold());
    EXPECT_EQ(D.windowTitle().toStdString(), "Meterix");
    EXPECT_EQ(D.gbResetTo->title().toStdString(), "Reset usage data");
  }
}

// Unit rows 0, 1 and 2 are KB, MB and GB, each step 1024 under VolumeMult 0 and 1000 under 1: "5"
// in MB gives 5 * 1024 * 1024 = 5242880 or 5000000. Text that is not a whole count reads as 0,
// while blanks around a number are ignored, so " 7 " KB is 7168.
TEST_F(ResetInit, AmountsAreWholeCountsOfTheChosenUnit) {
  const struct {
    int VolumeMult;
    const char* Text;
    int Unit;
    uint64_t Bytes;
  } Cases[] = {
      {0, "5", 1, 5242880},        {1, "5", 1, 5000000},         {0, "3", 0, 3072},
      {1, "3", 0, 3000},           {0, "2", 2, 2147483648ull},   {1, "2", 2, 2000000000},
      {0, "1.5", 1, 0},            {0, "abc", 1, 0},             {0, "", 1, 0},
      {0, "-5", 1, 0},             {0, " 7 ", 0, 7168},          {0, "7x", 0, 0},
      {2, "5", 1, 0},              {0, "0", 2, 0},
      // The largest that fit: (2^63 - 1) / 2^30 GB, and 2^63 - 1 bytes' worth of KB.
      {0, "8589934591", 2, 9223372035781033984ull}, {1, "9223372036854775", 0, 9223372036854775000ull},
  };
  for (const auto& C : Cases) {
    // The brackets make the blanks of an entry such as " 7 " visible in a failure message.
    SCOPED_TRACE(std::string("[") + C.Text + "] unit " + std::to_string(C.Unit) + " mult " +
                 std::to_string(C.VolumeMult));
    Settings().Hidden().VolumeMult = static_cast<uint8_t>(C.VolumeMult);
    TfmResetInit D("All Users Combined", true);
    EXPECT_EQ(D.cmbBytesUnitIn->currentIndex(), 1) << "MB at start";
    EXPECT_EQ(D.leBytesIn->text().toStdString(), "0");
    // Both directions get the same text and unit, so the Received and Sent getters must convert
    // alike.
    D.leBytesIn->setText(QString::fromLatin1(C.Text));
    D.cmbBytesUnitIn->setCurrentIndex(C.Unit);
    D.leBytesOut->setText(QString::fromLatin1(C.Text));
    D.cmbBytesUnitOut->setCurrentIndex(C.Unit);
    EXPECT_EQ(D.GetInitialReceived(), C.Bytes);
    EXPECT_EQ(D.GetInitialSent(), C.Bytes);
  }
}

// Presses OK and answers an error box, if one comes, recording its text.
bool PressOk(TfmResetInit& D, std::string& Box) {
  Box.clear();
  bool Shown = false;
  // A refusal's box runs its own event loop inside click(), so nothing after the click runs until
  // the box closes. This repeating timer also fires in that inner loop, where it reads the text
  // and closes the box.
  QTimer Watch;
  QObject::connect(&Watch, &QTimer::timeout, [&] {
    if (auto* M = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      Box = M->text().toStdString();
      M->accept();
    }
  });
  QObject::connect(&D, &QDialog::finished, [&](int R) { Shown = R == QDialog::Accepted; });
  Watch.start(10);
  // OK validates at once, a refusal's box inside; a dialog still open
  // afterwards was refused, and is left as a user would with Cancel.
  QTimer::singleShot(0, &D, [&] {
    D.ModalControls()->btOK->click();
    // Without this a refused dialog would stay open and exec() would never return. reject() emits
    // finished with Rejected, so the function returns false.
    if (D.isVisible()) D.reject();
  });
  // Both timers fire only inside this loop, so they have to be set up before it starts.
  D.exec();
  Watch.stop();
  return Shown;
}

// The limit is 2^63 - 1. 8589934592 GB is 2^33 * 2^30 = 2^63, one too many, and so is
// 8796093022208 MB, 2^43 * 2^20. 20000000000 GB even exceeds 64 bits: wrapped, it would look like
// a valid 3028092406290448384. Text such as "1.5" counts as 0 and is accepted.
TEST_F(ResetInit, AmountsThatDoNotFitAStoredCountAreRefusedByName) {
  const struct {
    const char* In;
    int InUnit;
    const char* Out;
    int OutUnit;
    bool Accepted;
    const char* Box;
  } Cases[] = {
      {"20000000000", 2, "0", 1, false, "Received: the amount is too large to be stored"},
      {"8589934592", 2, "0", 1, false, "Received: the amount is too large to be stored"},
      {"8589934591", 2, "8796093022208", 1, false, "Sent: the amount is too large to be stored"},
      {"8589934591", 2, "8796093022207", 1, true, ""},
      {"0", 1, "99999999999999999999", 0, false, "Sent: the amount is too large to be stored"},
      {"9223372036854775807", 0, "0", 0, false, "Received: the amount is too large to be stored"},
      {"1.5", 1, "abc", 1, true, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.In) + " / " + C.Out);
    TfmResetInit D("All Users Combined", true);
    D.leBytesIn->setText(QString::fromLatin1(C.In));
    D.cmbBytesUnitIn->setCurrentIndex(C.InUnit);
    D.leBytesOut->setText(QString::fromLatin1(C.Out));
    D.cmbBytesUnitOut->setCurrentIndex(C.OutUnit);
    std::string Box;
    EXPECT_EQ(PressOk(D, Box), C.Accepted);
    EXPECT_EQ(Box, C.Box);
  }
}

TEST_F(ResetInit, WithoutAnActiveAdapterTheAmountsAreOffAndTheResetStillConfirms) {
  TfmResetInit D("o'brien", false);
  for (QWidget* W : std::initializer_list<QWidget*>{D.leBytesIn, D.leBytesOut, D.cmbBytesUnitIn, D.cmbBytesUnitOut})
    EXPECT_FALSE(W->isEnabled()) << W->objectName().toStdString();
  // With an active adapter this amount is refused with a box. Here the disabled field is ignored:
  // it counts as 0 and OK goes through.
  D.leBytesIn->setText(QStringLiteral("99999999999999999999"));
  EXPECT_EQ(D.GetInitialReceived(), 0u);
  std::string Box;
  EXPECT_TRUE(PressOk(D, Box));
  EXPECT_EQ(Box, "");
}

TEST_F(ResetInit, TextsFitInEveryLanguage) {
  std::vector<std::string> Languages;
  Language().GetLanguageList(Languages);
  // A short or empty list would let the loop below pass while checking few languages or none.
  ASSERT_EQ(Languages.size(), 26u);
  for (const std::string& Name : Languages) {
    SCOPED_TRACE(Name);
    Language().SetLanguage(Name);
    TfmResetInit D(Language().Translate("All Users Combined"), true);
    D.show();
    QApplication::processEvents();
    EXPECT_EQ(D.size(), QSize(TfmResetInit::DesignWidth, TfmResetInit::DesignHeight));
    if (Name != "English") {
      EXPECT_NE(D.gbResetTo->title().toStdString(), "Reset usage data");
    }
    // The question wraps within its label and the dialog shows all of it.
    const QRect Needed = D.lbWarning->fontMetrics().boundingRect(QRect(0, 0, D.lbWarning->width(), 10000),
                                                                 Qt::TextWordWrap, D.lbWarning->text());
    EXPECT_LE(Needed.height(), D.lbWarning->height()) << D.lbWarning->text().toStdString();
    EXPECT_LE(D.gbResetTo->geometry().bottom(), D.ClientArea()->height());
    for (QLabel* L : {D.lbBytesIn, D.lbBytesOut})
      EXPECT_LE(L->fontMetrics().horizontalAdvance(L->text()), L->width()) << L->text().toStdString();
    for (QPushButton* B : D.findChildren<QPushButton*>())
      EXPECT_LE(B->fontMetrics().horizontalAdvance(B->text()), B->width()) << B->text().toStdString();
    D.grab().save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR "/reset_init_") + Name + ".png"));
  }
}

}  // namespace
}  // namespace Meterix
