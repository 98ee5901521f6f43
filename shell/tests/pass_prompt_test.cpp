// The password prompt: its frame and logo, the check before a protected
// action (none set, right, wrong, another letter case, cancelled), setting a
// password (stored, mismatched, cancelled at either step, removed by two
// empty texts), what becomes of the typed text (the field emptied, only the
// PBKDF2 value in the database file), and its captions in every language.
#include "shell/pass_prompt.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/tests/modal_answer.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::AnswerNextModal;

// Types Text into the next prompt and presses OK, or cancels it when Text
// is empty and Cancel is set; records the field's label and the last text
// the field held.
struct TPromptAnswer {
  std::string Text;
  bool Cancel = false;
  std::string Label;
  QString LastFieldText = QStringLiteral("(never changed)");
};

void Answer(TPromptAnswer& A) {
  AnswerNextModal<TfmPassPrompt>([&A](TfmPassPrompt& D) {
    A.Label = D.lbPassword->text().toStdString();
    D.lePassword->setText(QString::fromStdString(A.Text));
    A.LastFieldText = D.lePassword->text();
    QObject::connect(D.lePassword, &QLineEdit::textChanged, [&A](const QString& T) { A.LastFieldText = T; });
    if (A.Cancel)
      D.reject();
    else
      D.accept();
  });
}

// Answers the next message box and records its text.
void AnswerBox(std::string& Text) {
  AnswerNextModal<QMessageBox>([&Text](QMessageBox& Box) {
    Text = Box.text().toStdString();
    Box.accept();
  });
}

class PassPrompt : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Language().SetLanguage("English");
    Database();
    Settings().SetUserPassword("");
  }
  void TearDown() override {
    Settings().SetUserPassword("");
    FreeDatabase();
    Language().SetLanguage("English");
  }
  std::string StoredValue() {
    return Testing::Sqlite3(DataFolder.File("Meterix.db3"),
                            "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'UserPass'");
  }
};

TEST_F(PassPrompt, TheDialogShowsTheLogoAboveAPasswordField) {
  TfmPassPrompt D;
  D.lbPassword->setText(QStringLiteral("Label"));
  D.show();
  EXPECT_EQ(D.size(), QSize(400, 210));
  EXPECT_EQ(D.windowTitle().toStdString(), "Password input");
  EXPECT_EQ(D.lePassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(D.focusWidget(), D.lePassword);
  EXPECT_EQ(D.pbPassword->height(), 48);
  // The logo is drawn: the box's left square is not one flat colour.
  const QImage Logo = D.pbPassword->grab().toImage();
  const QRgb Corner = Logo.pixel(0, 0);
  int Other = 0;
  for (int Y = 0; Y < Logo.height(); ++Y)
    for (int X = 0; X < Logo.height() && X < Logo.width(); ++X) Other += Logo.pixel(X, Y) != Corner;
  EXPECT_GT(Other, 100);
  D.grab().save(QString::fromUtf8(METERIX_ARTIFACT_DIR "/pass_prompt.png"));
}

TEST_F(PassPrompt, CheckPasswordLetsOnlyTheRightTextThrough) {
  // No password: no prompt at all.  A prompt would run its own event loop,
  // where this timer cancels and counts it.
  int Prompts = 0;
  QTimer Watch;
  QObject::connect(&Watch, &QTimer::timeout, [&] {
    if (auto* D = qobject_cast<TfmPassPrompt*>(QApplication::activeModalWidget())) {
      ++Prompts;
      D->reject();
    }
  });
  Watch.start(10);
  EXPECT_TRUE(TfmPassPrompt::CheckPassword());
  Watch.stop();
  EXPECT_EQ(Prompts, 0);

  Settings().SetUserPassword("Secret");
  const struct {
    const char* Typed;
    bool Cancel;
    bool Passes;
    const char* Box;
  } Cases[] = {
      {"Secret", false, true, ""},
      {"secret", false, false, "The password is incorrect"},
      {"Secret ", false, false, "The password is incorrect"},
      {"", false, false, "The password is incorrect"},
      {"Secret", true, false, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string("[") + C.Typed + "]" + (C.Cancel ? " cancelled" : ""));
    TPromptAnswer A{C.Typed, C.Cancel};
    Answer(A);
    std::string Box;
    if (*C.Box) AnswerBox(Box);
    EXPECT_EQ(TfmPassPrompt::CheckPassword(), C.Passes);
    EXPECT_EQ(A.Label, "Please enter the password");
    EXPECT_EQ(Box, C.Box);
    EXPECT_TRUE(A.LastFieldText.isEmpty()) << "the field still held " << A.LastFieldText.toStdString();
  }
}

TEST_F(PassPrompt, SetPasswordStoresOnlyMatchingTextsAndNeverTheTextItself) {
  Settings().SetUserPassword("old one");
  const struct {
    const char* Name;
    TPromptAnswer First, Second;
    bool Asked2;
    bool Stored;
    const char* NowValid;
    const char* Box;
  } Cases[] = {
      {"two equal texts", {"n3w-Pass"}, {"n3w-Pass"}, true, true, "n3w-Pass",
       "You have password-protected the application. This password will be required to access the settings, set up "
       "the quota, reset, back up or restore usage data and quit the application."},
      {"texts differing in letter case", {"Other"}, {"other"}, true, false, "n3w-Pass", "The passwords do not match!"},
      {"the first prompt cancelled", {"x", true}, {}, false, false, "n3w-Pass", ""},
      {"the confirmation cancelled", {"x"}, {"x", true}, true, false, "n3w-Pass", ""},
      {"two empty texts", {""}, {""}, true, true, "", ""},
  };
  for (auto C : Cases) {
    SCOPED_TRACE(C.Name);
    Answer(C.First);
    if (C.Asked2) Answer(C.Second);
    std::string Box;
    if (*C.Box) AnswerBox(Box);
    EXPECT_EQ(TfmPassPrompt::SetPassword(), C.Stored);
    QApplication::processEvents();
    EXPECT_EQ(C.First.Label, "Enter a password to set");
    if (C.Asked2) {
      EXPECT_EQ(C.Second.Label, "Confirm the password");
    }
    EXPECT_EQ(Box, C.Box);
    if (*C.NowValid) {
      EXPECT_TRUE(Settings().CheckUserPassword(C.NowValid));
      // Saved at once, and only as its PBKDF2 value.
      const std::string Stored = StoredValue();
      EXPECT_EQ(Stored.rfind("pbkdf2-sha256$", 0), 0u) << Stored;
      const std::string File = Testing::ReadFile(DataFolder.File("Meterix.db3"));
      EXPECT_EQ(File.find(C.NowValid), std::string::npos) << "the typed password is in the file";
    } else {
      EXPECT_FALSE(Settings().HasUserPassword());
      const std::string Stored = StoredValue();
      EXPECT_TRUE(Stored.empty() || Stored == "\n") << Stored;
    }
  }
}

TEST_F(PassPrompt, CaptionsFitInEveryLanguage) {
  std::vector<std::string> Languages;
  Language().GetLanguageList(Languages);
  ASSERT_EQ(Languages.size(), 26u);
  for (const std::string& Name : Languages) {
    SCOPED_TRACE(Name);
    Language().SetLanguage(Name);
    for (const char* Key : {"Please enter the password", "Enter a password to set", "Confirm the password"}) {
      TfmPassPrompt D;
      D.lbPassword->setText(QString::fromStdString(Language().Translate(Key)));
      D.show();
      EXPECT_NE(Language().Translate(Key), Name == "English" ? "" : Key);
      EXPECT_LE(D.lbPassword->fontMetrics().horizontalAdvance(D.lbPassword->text()), D.lbPassword->width())
          << D.lbPassword->text().toStdString();
      for (QPushButton* B : D.findChildren<QPushButton*>())
        EXPECT_LE(B->fontMetrics().horizontalAdvance(B->text()), B->width()) << B->text().toStdString();
      EXPECT_NE(D.windowTitle().toStdString(), Name == "English" ? "" : "Password input");
      D.grab().save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR "/pass_prompt_") + Name + ".png"));
    }
  }
}

}  // namespace
}  // namespace Meterix
