/*
 * Runs the program's modal message boxes and file dialogs for real and checks what they show and
 * what they return. Each call under test blocks until its dialog closes, so the answer is queued
 * with AnswerNextModal beforehand; it runs while the dialog is open, copies what it sees into
 * locals captured by reference, and then ends the dialog. The expectations on those locals follow
 * once the call has returned. The translator is shared state that outlasts a call, so the test
 * that sets one puts nullptr back at its end.
 */
#include "platform/ui/dialogs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/tests/modal_answer.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix::Platform {
namespace {

using Testing::AnswerNextModal;

// Records what the box showed, then presses one of its buttons (or closes
// it when Button is NoButton, as the title bar's close button would).
struct TSeenBox {
  QString Title, Text;
  // NoIcon here and AutoText below differ from what the tests expect, so an answer that never ran
  // cannot pass for a correct box.
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
  Qt::TextFormat Format = Qt::AutoText;
};

// Seen is held by reference until the box has been answered, so it must outlive the blocking call
// that follows.
void AnswerBox(TSeenBox& Seen, QMessageBox::StandardButton Button) {
  AnswerNextModal<QMessageBox>([&Seen, Button](QMessageBox& Box) {
    // Filled in the order the fields are declared, and before the press, which ends the box.
    Seen = {Box.windowTitle(), Box.text(), Box.icon(), Box.standardButtons(), Box.textFormat()};
    // Closing works on a Yes/No box too: Qt takes a single button of the No role as the escape
    // button. Any other Button must be one the box offers, since button() gives null for the rest.
    if (Button == QMessageBox::NoButton) Box.close();
    else Box.button(Button)->click();
  });
}

TEST(Dialogs, MessageBoxesShowTheirTextUnderTheProductCaption) {
  TSeenBox Seen;
  AnswerBox(Seen, QMessageBox::Ok);
  // text() returns the tags unchanged in either format, so it is the PlainText check below that
  // proves they are shown literally and not rendered as bold.
  ShowError("Disk full <b>not bold</b>");
  EXPECT_EQ(Seen.Title, "Meterix");
  EXPECT_EQ(Seen.Text, "Disk full <b>not bold</b>");
  EXPECT_EQ(Seen.Format, Qt::PlainText);
  EXPECT_EQ(Seen.Icon, QMessageBox::Critical);
  EXPECT_EQ(Seen.Buttons, QMessageBox::Ok);

  AnswerBox(Seen, QMessageBox::Ok);
  // An empty message still opens a box, with the caption and icon in place.
  ShowInformation("");
  EXPECT_EQ(Seen.Title, "Meterix");
  EXPECT_EQ(Seen.Text, "");
  EXPECT_EQ(Seen.Icon, QMessageBox::Information);
}

TEST(Dialogs, QuestionsAreTrueOnlyForTheirPositiveAnswer) {
  struct Case {
    bool YesNo;
    QMessageBox::StandardButton Press;  // NoButton: the box is closed
    bool Expected;
  } Cases[] = {
      {true, QMessageBox::Yes, true},       {true, QMessageBox::No, false},
      {true, QMessageBox::NoButton, false}, {false, QMessageBox::Ok, true},
      {false, QMessageBox::Cancel, false},  {false, QMessageBox::NoButton, false},
  };
  for (const auto& C : Cases) {
    TSeenBox Seen;
    AnswerBox(Seen, C.Press);
    const bool Answer = C.YesNo ? AskYesNo("Delete the data?") : AskOkCancel("Delete the data?");
    EXPECT_EQ(Answer, C.Expected) << C.YesNo << " " << C.Press;
    EXPECT_EQ(Seen.Title, "Meterix");
    EXPECT_EQ(Seen.Icon, QMessageBox::Question);
    // Compared as a whole set, so an extra button fails as well as a missing one.
    EXPECT_EQ(Seen.Buttons, C.YesNo ? (QMessageBox::Yes | QMessageBox::No) : (QMessageBox::Ok | QMessageBox::Cancel));
  }
}

// The buttons show the texts the program's translator gives for them, and
// still answer as their standard roles; without a translator, English.
TEST(Dialogs, ButtonsCarryTheTranslatorsTexts) {
  const std::map<std::string, std::string> German = {{"OK", "OK"}, {"Cancel", "Abbrechen"}, {"Yes", "Ja"}, {"No", "Nein"}};
  const std::map<std::string, std::string> Russian = {{"OK", "ОК"}, {"Cancel", "Отмена"}, {"Yes", "Да"}, {"No", "Нет"}};
  struct TCase {
    const std::map<std::string, std::string>* Table;  // nullptr: no translator
    int Box;  // 0 error, 1 OK/Cancel, 2 Yes/No
    QMessageBox::StandardButton Press;
    std::vector<std::pair<QMessageBox::StandardButton, std::string>> Texts;
    bool Expected;
  } Cases[] = {
      {&German, 2, QMessageBox::No, {{QMessageBox::Yes, "Ja"}, {QMessageBox::No, "Nein"}}, false},
      {&German, 1, QMessageBox::Ok, {{QMessageBox::Ok, "OK"}, {QMessageBox::Cancel, "Abbrechen"}}, true},
      {&Russian, 0, QMessageBox::Ok, {{QMessageBox::Ok, "ОК"}}, false},
      {&Russian, 2, QMessageBox::Yes, {{QMessageBox::Yes, "Да"}, {QMessageBox::No, "Нет"}}, true},
      {nullptr, 2, QMessageBox::Yes, {{QMessageBox::Yes, "Yes"}, {QMessageBox::No, "No"}}, true},
      {nullptr, 1, QMessageBox::Cancel, {{QMessageBox::Ok, "OK"}, {QMessageBox::Cancel, "Cancel"}}, false},
  };
  for (const TCase& C : Cases) {
    if (C.Table) {
      const auto* Table = C.Table;
      // at() throws for a text the table lacks, so both tables need an entry for each English text
      // the dialogs ask for. Only the pointer is copied; the tables live to the end of the test,
      // past the last use of the translator.
      SetDialogTranslator([Table](const std::string& Text) { return Table->at(Text); });
    } else {
      // Clears the Russian table left by the case before; without this the English cases would
      // still show its texts.
      SetDialogTranslator(nullptr);
    }
    std::map<QMessageBox::StandardButton, QString> Seen;
    AnswerNextModal<QMessageBox>([&Seen, &C](QMessageBox& Box) {
      // A button the box lacks gets no entry, and the lookup after the call then yields an empty
      // text that fails the comparison.
      for (const auto& [Button, Text] : C.Texts)
        if (QAbstractButton* B = Box.button(Button)) Seen[Button] = B->text();
      Box.button(C.Press)->click();
    });
    // Stays false for the error box, whose call gives no answer; that is why its row expects
    // false.
    bool Answer = false;
    if (C.Box == 0) ShowError("Disk full");
    else if (C.Box == 1) Answer = AskOkCancel("Delete the data?");
    else Answer = AskYesNo("Delete the data?");
    EXPECT_EQ(Answer, C.Expected) << C.Box;
    for (const auto& [Button, Text] : C.Texts)
      EXPECT_EQ(Seen[Button].toStdString(), Text) << "button " << Button;
  }
  SetDialogTranslator(nullptr);
}

// A host name of ten thousand characters once opened the box at (0,0)
// with its title bar off the screen: the box stays on the screen, the
// quote loses its middle, and the reason after it is still there.
TEST(Dialogs, ALongQuoteKeepsTheBoxOnTheScreen) {
  const std::string Host(10000, 'h');
  QRect Frame;
  QString Text;
  QRect Screen;
  AnswerNextModal<QMessageBox>([&](QMessageBox& Box) {
    Frame = Box.frameGeometry();
    Text = Box.text();
    Screen = Box.screen()->availableGeometry();
    Box.button(QMessageBox::Ok)->click();
  });
  ShowError("Cannot connect to " + Host + ": Name or service not known");
  EXPECT_TRUE(Screen.contains(Frame)) << Frame.x() << "," << Frame.y() << " " << Frame.width() << "x" << Frame.height()
                                      << " on " << Screen.width() << "x" << Screen.height();
  // The whole message would be 18 + 10000 + 27 = 10045 characters. Finding "hhh" on both sides
  // shows that the cut falls inside the quote, and a limit below 200 leaves at most 154 characters
  // for the quote and whatever marks the cut.
  EXPECT_TRUE(Text.startsWith("Cannot connect to hhh")) << Text.left(40).toStdString();
  EXPECT_TRUE(Text.endsWith("hhh: Name or service not known")) << Text.right(40).toStdString();
  EXPECT_LT(Text.size(), 200);
}

class FileDialogs : public Testing::TempDataFolderTest {};

TEST_F(FileDialogs, CancelledDialogLeavesTheNameAlone) {
  for (bool Save : {false, true}) {
    // The name is both input and output; it starts non-empty so that a cancel which cleared it
    // would show.
    std::string FileName = DataFolder.File("usage.csv");
    AnswerNextModal<QFileDialog>([](QFileDialog& D) { D.reject(); });
    EXPECT_FALSE(ExecuteFileDialog(FileName, "CSV files|*.csv", "csv", Save));
    EXPECT_EQ(FileName, DataFolder.File("usage.csv"));
  }
}

TEST_F(FileDialogs, OpenDialogWantsAnExistingFileAndReturnsItsPath) {
  const std::string Existing = DataFolder.File("old data.db");
  Testing::WriteFile(Existing, "x");
  std::string FileName;
  // Both modes start as the opposite of what is expected, so they pass only if read from the
  // dialog.
  QFileDialog::AcceptMode Mode = QFileDialog::AcceptSave;
  QFileDialog::FileMode Files = QFileDialog::AnyFile;
  QStringList Filters;
  AnswerNextModal<QFileDialog>([&](QFileDialog& D) {
    Mode = D.acceptMode();
    Files = D.fileMode();
    Filters = D.nameFilters();
    Testing::TypeFileName(D, QString::fromStdString(Existing));
    static_cast<QDialog&>(D).accept();  // protected in QFileDialog, public in QDialog
  });
  // The filter string alternates description and patterns, split by "|". "Databases
  // (*.db)|*.db;*.db3" becomes "Databases (*.db *.db3)": the patterns in the description are
  // replaced, not repeated, and ";" turns into a space.
  EXPECT_TRUE(ExecuteFileDialog(FileName, "Databases (*.db)|*.db;*.db3|All files|*", "", false));
  EXPECT_EQ(FileName, Existing);
  EXPECT_EQ(Mode, QFileDialog::AcceptOpen);
  EXPECT_EQ(Files, QFileDialog::ExistingFile);
  EXPECT_EQ(Filters, (QStringList{"Databases (*.db *.db3)", "All files (*)"}));
}

TEST_F(FileDialogs, SaveDialogAddsTheDefaultExtension) {
  // No such file is written, so accepting raises no overwrite question.
  std::string FileName = DataFolder.File("report");
  QString Suffix;
  AnswerNextModal<QFileDialog>([&](QFileDialog& D) {
    Suffix = D.defaultSuffix();
    EXPECT_EQ(D.acceptMode(), QFileDialog::AcceptSave);
    static_cast<QDialog&>(D).accept();  // takes the preselected name
  });
  EXPECT_TRUE(ExecuteFileDialog(FileName, "CSV files|*.csv", "csv", true));
  EXPECT_EQ(Suffix, "csv");
  EXPECT_EQ(FileName, DataFolder.File("report.csv"));
}

TEST_F(FileDialogs, SaveDialogAsksBeforeOverwriting) {
  const std::string Existing = DataFolder.File("report.html");
  Testing::WriteFile(Existing, "old");
  std::string FileName = Existing;
  bool Asked = false;
  // Two answers are queued in the order their dialogs open: accept() on the file dialog raises the
  // overwrite question from inside the first answer, so the second must already be waiting.
  AnswerNextModal<QFileDialog>([](QFileDialog& D) { static_cast<QDialog&>(D).accept(); });
  AnswerNextModal<QMessageBox>([&](QMessageBox& Box) {
    Asked = true;
    Box.button(QMessageBox::Yes)->click();
  });
  // The extension comes with a leading dot here, and the name already ends in it; the path must
  // return unchanged, without a second suffix.
  EXPECT_TRUE(ExecuteFileDialog(FileName, "HTML files|*.html", ".html", true));
  EXPECT_TRUE(Asked);
  EXPECT_EQ(FileName, Existing);
}

// An answer that leaves its dialog open fails the test and the dialog is
// closed, also when what keeps it open is a box the answer opened and no
// answer takes (here the question before overwriting a file): its loop
// runs inside the answer, so the test would otherwise wait forever.
TEST_F(FileDialogs, AnAnswerThatLeavesItsDialogOpenFailsInsteadOfHanging) {
  const std::string Existing = DataFolder.File("report.html");
  // The file must exist: otherwise accept() would close the dialog without a question, and the
  // second case would have nothing left open.
  Testing::WriteFile(Existing, "old");
  struct Case {
    const char* Name;
    std::function<void(QFileDialog&)> Answer;
    const char* Says;
  } Cases[] = {
      {"no answer", [](QFileDialog&) {}, "the answer left the QFileDialog"},
      {"a box left unanswered", [](QFileDialog& D) { static_cast<QDialog&>(D).accept(); },
       "under QMessageBox"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string FileName = Existing;
    // Starts true, so the false expected below can only come from the call.
    bool Chosen = true;
    // Passes only if the block raises exactly one non-fatal failure containing C.Says, and keeps
    // that failure from failing this test.
    EXPECT_NONFATAL_FAILURE(
        {
          AnswerNextModal<QFileDialog>(C.Answer, 300);
          Chosen = ExecuteFileDialog(FileName, "HTML files|*.html", ".html", true);
        },
        C.Says);
    EXPECT_FALSE(Chosen);
    EXPECT_EQ(FileName, Existing);
    // A dialog still modal here would get in the way of the next case and of later tests.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

}  // namespace
}  // namespace Meterix::Platform
