// The modal dialog base: what OK, Cancel, Escape and the close box do with
// and without validation, the required-field check over labelled edits of
// several kinds, the button row's geometry, the owner-centred frame and the
// texts in two languages.
#include "shell/base_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

#include "core/settings/language.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/tests/modal_answer.h"
#include "shell/modal_buttons.h"

namespace Meterix {
namespace {

using Testing::AnswerNextModal;

// A dialog with two labelled required edits, checked in the order given.
class TTwoFieldDialog : public TfmBaseDialog {
 public:
  // The buddies matter beyond layout: the message names a field by its label's text with the
  // mnemonic marks resolved, so "P&ort && range" is reported as "Port & range". That caption
  // covers both a single and a doubled ampersand.
  explicit TTwoFieldDialog(QWidget* Owner = nullptr) : TfmBaseDialog(Owner) {
    auto* Grid = new QGridLayout(ClientArea());
    Server = new QLineEdit(ClientArea());
    Port = new QLineEdit(ClientArea());
    auto* L1 = new QLabel(QStringLiteral("&Server"), ClientArea());
    auto* L2 = new QLabel(QStringLiteral("P&ort && range"), ClientArea());
    L1->setBuddy(Server);
    L2->setBuddy(Port);
    Grid->addWidget(L1, 0, 0);
    Grid->addWidget(Server, 0, 1);
    Grid->addWidget(L2, 1, 0);
    Grid->addWidget(Port, 1, 1);
  }
  // Both edits are children of the client area, so Qt's parent ownership deletes them; the
  // pointers must not be used once the dialog is gone.
  QLineEdit* Server;
  QLineEdit* Port;
  // Counts the calls of ValidateInput, so a test can tell a refused OK from one that never reached
  // validation.
  int Validations = 0;

 protected:
  // Valid carries the verdict back to the base: false keeps the dialog open, true lets it close as
  // accepted. The order of the list decides which empty field is reported first.
  void ValidateInput(bool& Valid) override {
    ++Validations;
    Valid = CheckRequired({Server, Port});
  }
};

// Presses OK while answering the information box that may come; answers
// the box's text, empty when none appeared.
QString PressOkSeeingMessage(TfmBaseDialog& Dialog, bool ExpectBox) {
  QString Seen;
  // The answer has to be registered before the click, because the click does not return until the
  // box is closed. That is also why capturing Seen by reference works: the handler runs while this
  // function is still on the stack.
  if (ExpectBox) AnswerNextModal<QMessageBox>([&Seen](QMessageBox& Box) {
      Seen = Box.text();
      EXPECT_EQ(Box.icon(), QMessageBox::Information);
      EXPECT_EQ(Box.windowTitle(), QStringLiteral("Meterix"));
      Box.accept();
    });
  Dialog.ModalControls()->btOK->click();
  return Seen;
}

// Language and dialog translator are process-wide, so each test starts from English and leaves
// English and no translator behind, even after a test that switched to German.
class BaseDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    Language().SetLanguage("English");
    // The lambda looks the text up at the moment of the call, so a language chosen later in a test
    // takes effect without installing the translator again.
    Platform::SetDialogTranslator([](const std::string& T) { return Language().Translate(T); });
  }
  void TearDown() override {
    Language().SetLanguage("English");
    Platform::SetDialogTranslator(nullptr);
  }
};

// The dialog is opened with show() rather than exec(), so control stays with the test and
// visibility and result can be read straight after the click.
TEST_F(BaseDialog, WithoutOwnChecksOkClosesAtOnce) {
  TfmBaseDialog Dialog;
  Dialog.show();
  EXPECT_TRUE(PressOkSeeingMessage(Dialog, false).isEmpty());
  EXPECT_FALSE(Dialog.isVisible());
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
}

// Each row fills the two fields, presses OK once and looks at what
// happened: the message (or none), where the focus went, and whether the
// dialog closed.
TEST_F(BaseDialog, RequiredFieldsTable) {
  struct TCase {
    const char* Server;
    const char* Port;
    bool ServerEnabled;
    const char* Message;  // nullptr: no message, the dialog closes
    int Focused;          // 1 Server, 2 Port
  } Cases[] = {
      {"", "", true, "Server is required", 1},
      {"host", "", true, "Port & range is required", 2},
      {"", "", false, "Port & range is required", 2},  // a disabled empty edit never blocks
      {"", "25", false, nullptr, 0},
      {" ", " ", true, nullptr, 0},                   // spaces count as text
      {"host", "25", true, nullptr, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Server) + "|" + C.Port + "|" + (C.ServerEnabled ? "on" : "off"));
    TTwoFieldDialog Dialog;
    Dialog.Server->setText(QString::fromUtf8(C.Server));
    Dialog.Port->setText(QString::fromUtf8(C.Port));
    Dialog.Server->setEnabled(C.ServerEnabled);
    Dialog.show();
    QApplication::setActiveWindow(&Dialog);
    const QString Seen = PressOkSeeingMessage(Dialog, C.Message != nullptr);
    // One press validates once, whether it is refused or accepted.
    EXPECT_EQ(Dialog.Validations, 1);
    if (C.Message) {
      EXPECT_EQ(Seen.toStdString(), C.Message);
      EXPECT_TRUE(Dialog.isVisible());
      // Zero is also the value of QDialog::Rejected, so this only shows that nothing was accepted;
      // the visibility check above is what proves the dialog stayed open.
      EXPECT_EQ(Dialog.result(), 0);
      QWidget* Want = C.Focused == 1 ? static_cast<QWidget*>(Dialog.Server) : Dialog.Port;
      // focusWidget() is the dialog's own record of its focused child, so the check looks at the
      // field chosen inside this dialog.
      EXPECT_EQ(Dialog.focusWidget(), Want);
      // What was typed stays.
      EXPECT_EQ(Dialog.Server->text().toStdString(), C.Server);
      EXPECT_EQ(Dialog.Port->text().toStdString(), C.Port);
    } else {
      EXPECT_FALSE(Dialog.isVisible());
      EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    }
  }
}

TEST_F(BaseDialog, OnePressReportsOneFieldTheNextPressTheNext) {
  TTwoFieldDialog Dialog;
  Dialog.show();
  EXPECT_EQ(PressOkSeeingMessage(Dialog, true).toStdString(), "Server is required");
  Dialog.Server->setText(QStringLiteral("mail.example"));
  EXPECT_EQ(PressOkSeeingMessage(Dialog, true).toStdString(), "Port & range is required");
  Dialog.Port->setText(QStringLiteral("587"));
  EXPECT_TRUE(PressOkSeeingMessage(Dialog, false).isEmpty());
  // Two refused presses and the accepted one: a refusal leaves the same dialog usable, and each
  // new press checks again from the first field.
  EXPECT_EQ(Dialog.Validations, 3);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
}

// Cancel, Escape and the close box all leave with Rejected, required
// fields empty, and validation never runs.
TEST_F(BaseDialog, CancelEscapeAndCloseBoxNeverValidate) {
  enum TWay { CancelButton, EscapeKey, CloseBox };
  for (TWay Way : {CancelButton, EscapeKey, CloseBox}) {
    TTwoFieldDialog Dialog;
    // Registered before exec(), which blocks until the handler has closed the dialog. The cast
    // below holds because the only dialog opened here is a TTwoFieldDialog.
    AnswerNextModal<TfmBaseDialog>([Way](TfmBaseDialog& Base) {
      auto& D = static_cast<TTwoFieldDialog&>(Base);
      switch (Way) {
        case CancelButton: D.ModalControls()->btCancel->click(); break;
        // The key goes to the edit, not to the dialog, so it has to travel up from a child as it
        // does when a user is typing.
        case EscapeKey: QTest::keyClick(D.Server, Qt::Key_Escape); break;
        case CloseBox: D.close(); break;
      }
    });
    EXPECT_EQ(Dialog.exec(), QDialog::Rejected) << Way;
    EXPECT_EQ(Dialog.Validations, 0) << Way;
  }
}

TEST_F(BaseDialog, EnterPressesOk) {
  TfmBaseDialog Dialog;
  // The key goes to the dialog itself, with no button clicked by the test; Return reaches OK as
  // the default button.
  AnswerNextModal<TfmBaseDialog>([](TfmBaseDialog& D) { QTest::keyClick(&D, Qt::Key_Return); });
  EXPECT_EQ(Dialog.exec(), QDialog::Accepted);
}

// An empty optional means the control has no text to check, which differs from an empty string,
// the text of a blank edit. A plain widget and a null pointer must also give the empty optional.
TEST_F(BaseDialog, TextAdapterReadsEveryKindOfEdit) {
  QWidget Host;
  auto* Line = new QLineEdit(QStringLiteral("a"), &Host);
  auto* Combo = new QComboBox(&Host);
  // Needed first: a combo box that is not editable has no line edit for setEditText to write to.
  Combo->setEditable(true);
  Combo->setEditText(QStringLiteral("b"));
  auto* Plain = new QPlainTextEdit(QStringLiteral("c\nd"), &Host);
  auto* Spin = new QSpinBox(&Host);
  Spin->setValue(7);
  auto* Check = new QCheckBox(QStringLiteral("caption"), &Host);
  auto* Label = new QLabel(QStringLiteral("caption"), &Host);
  struct TCase {
    QWidget* Control;
    std::optional<QString> Want;
  } Cases[] = {{Line, QStringLiteral("a")},  {Combo, QStringLiteral("b")}, {Plain, QStringLiteral("c\nd")},
               {Spin, QStringLiteral("7")},  {Check, std::nullopt},        {Label, std::nullopt},
               {&Host, std::nullopt},        {nullptr, std::nullopt}};
  for (const TCase& C : Cases) EXPECT_EQ(TControlText::Read(C.Control), C.Want) << (C.Control ? C.Control->metaObject()->className() : "null");
}

TEST_F(BaseDialog, ControlsWithoutTextAreNotRequired) {
  TTwoFieldDialog Dialog;
  auto* Check = new QCheckBox(Dialog.ClientArea());
  auto* Label = new QLabel(QStringLiteral("&Option"), Dialog.ClientArea());
  Label->setBuddy(Check);
  Dialog.show();
  EXPECT_TRUE(Dialog.CheckRequired({Check}));
  // An empty combo box that cannot be typed into has no choice: required.
  auto* Combo = new QComboBox(Dialog.ClientArea());
  auto* ComboLabel = new QLabel(QStringLiteral("&Adapter"), Dialog.ClientArea());
  ComboLabel->setBuddy(Combo);
  QString Seen;
  AnswerNextModal<QMessageBox>([&Seen](QMessageBox& Box) {
    Seen = Box.text();
    Box.accept();
  });
  // The check box is passed over, the empty combo stops the check, and Server, empty too, is not
  // reported: a single box is answered and it names Adapter.
  EXPECT_FALSE(Dialog.CheckRequired({Check, Combo, Dialog.Server}));
  EXPECT_EQ(Seen.toStdString(), "Adapter is required");
}

TEST_F(BaseDialog, RowRunsRightToLeftAndAddedButtonsAreAtLeastOk) {
  TfmBaseDialog Dialog;
  QPushButton* Test = Dialog.AddButton("Test");
  QPushButton* Long = Dialog.AddButton("A caption longer than OK can hold");
  // Wide enough for the long caption: the row never wraps.
  Dialog.resize(700, 240);
  // The geometry is read only after show(), when the layouts have placed the buttons for the size
  // set above.
  Dialog.show();
  TfmModalButtons& Row = *Dialog.ModalControls();
  const QRect Ok = Row.btOK->geometry(), Cancel = Row.btCancel->geometry();
  EXPECT_EQ(Ok.size(), QSize(94, 31));
  EXPECT_EQ(Cancel.size(), QSize(94, 31));
  EXPECT_EQ(Row.height(), 31);
  // Cancel ends at the row's right edge, 15 pixels inside the frame.
  EXPECT_EQ(Cancel.right(), Row.width() - 1);
  // QRect::right() is the last pixel inside, left + width - 1, hence the + 1 here and below. At
  // 700 pixels wide the row's right() is 684, and 700 - 15 = 685.
  EXPECT_EQ(Dialog.width() - 15, Row.geometry().right() + 1);
  EXPECT_EQ(Dialog.height() - 15, Row.geometry().bottom() + 1);
  // Each button's left neighbour ends 18 pixels before it.
  const QRect T = Test->geometry(), L = Long->geometry();
  // With Cancel 94 wide at the right end of a row W wide, its left is W - 94 and OK starts at W -
  // 94 - 18 - 94 = W - 206.
  EXPECT_EQ(Cancel.left() - (Ok.right() + 1), 18);
  EXPECT_EQ(Ok.left() - (T.right() + 1), 18);
  // Test was added first and sits next to OK; Long, added second, goes further left.
  EXPECT_EQ(T.left() - (L.right() + 1), 18);
  EXPECT_GE(T.width(), Ok.width());
  EXPECT_GE(T.height(), Ok.height());
  EXPECT_EQ(T.top(), Ok.top());
  // A long caption widens only its own button.
  EXPECT_GT(L.width(), Ok.width());
  EXPECT_GE(L.width(), Long->fontMetrics().horizontalAdvance(Long->text()));
  EXPECT_EQ(Test->text(), QStringLiteral("Test"));
  // An added button must not take over Enter, which belongs to OK.
  EXPECT_FALSE(Test->isDefault());
  EXPECT_TRUE(Row.btOK->isDefault());
}

TEST_F(BaseDialog, CentredOverItsOwnerOrTheScreenAndNotResizable) {
  const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget Owner;
  // Placed near the screen's corner so that the owner's centre, about 290 by 230 pixels from it,
  // differs from the centre of a usual screen and the two cases cannot be confused.
  Owner.setGeometry(Screen.left() + 40, Screen.top() + 30, 500, 400);
  // A hidden owner gives no place to centre on, so the second round expects the screen's centre
  // although the owner is still passed.
  for (bool OwnerShown : {true, false}) {
    Owner.setVisible(OwnerShown);
    TfmBaseDialog Dialog(&Owner);
    Dialog.resize(300, 200);
    Dialog.show();
    const QPoint Want = OwnerShown ? Owner.frameGeometry().center() : Screen.center();
    // One pixel of slack for whole-number rounding when sizes are halved.
    EXPECT_LE((Dialog.frameGeometry().center() - Want).manhattanLength(), 1) << OwnerShown;
    EXPECT_EQ(Dialog.minimumSize(), Dialog.maximumSize());
    EXPECT_EQ(Dialog.size(), QSize(300, 200));
  }
}

TEST_F(BaseDialog, TextsFollowTheLanguage) {
  struct TCase {
    const char* Language;
    const char* Ok;
    const char* Cancel;
    const char* Message;
    const char* BoxButton;
  } Cases[] = {{"English", "OK", "Cancel", "Server is required", "OK"},
               {"German", "OK", "Abbrechen", "Server ist erforderlich", "OK"}};
  for (const TCase& C : Cases) {
    // Set before the dialog is built, since the button captions are compared right after
    // construction, before show().
    Language().SetLanguage(C.Language);
    TTwoFieldDialog Dialog;
    EXPECT_EQ(Dialog.ModalControls()->btOK->text().toStdString(), C.Ok);
    EXPECT_EQ(Dialog.ModalControls()->btCancel->text().toStdString(), C.Cancel);
    Dialog.show();
    QString Seen, Button;
    AnswerNextModal<QMessageBox>([&](QMessageBox& Box) {
      Seen = Box.text();
      // The caption is copied while the box is still open, as the handler has the box only for the
      // length of the call.
      Button = Box.button(QMessageBox::Ok)->text();
      Box.accept();
    });
    Dialog.ModalControls()->btOK->click();
    EXPECT_EQ(Seen.toStdString(), C.Message);
    EXPECT_EQ(Button.toStdString(), C.BoxButton);
  }
}

}  // namespace
}  // namespace Meterix
