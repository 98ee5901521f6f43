/*
 * Builds each modal dialog on the stack, runs it with exec() and reduces the outcome to a bool,
 * plus an in/out argument where the dialog yields a value. The message boxes all go through
 * ShowBox and differ in icon, buttons and caption. They share Translator with the input box; it is
 * read each time a box is built, so setting it affects only boxes opened afterwards. The in/out
 * arguments are written only after acceptance.
 */
#include "platform/ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>
#include <utility>

#include "platform/os/system_color.h"
#include "platform/ui/message_text.h"

namespace Meterix::Platform {

namespace {

// Empty until SetDialogTranslator runs. It is tested before each use, because calling an empty
// std::function throws.
std::function<std::string(const std::string&)> Translator;  // GUI thread only

// Escape is the button reported when the box is closed or Esc is pressed, so a caller needs to
// compare the result only with its one agreeing button.
QMessageBox::StandardButton ShowBox(QMessageBox::Icon Icon, const std::string& Text,
                                    QMessageBox::StandardButtons Buttons, QMessageBox::StandardButton Default,
                                    QMessageBox::StandardButton Escape, const std::string& Caption = MessageCaption) {
  QMessageBox Box(Icon, QString::fromStdString(Caption), FitMessageText(QString::fromStdString(Text)), Buttons,
                  QApplication::activeWindow());
  // The default, Qt::AutoText, would render a message that looks like HTML as rich text.
  Box.setTextFormat(Qt::PlainText);
  // Qt's own button texts would need Qt's translation files, which the
  // program does not ship; its own table has the four texts.
  static const std::pair<QMessageBox::StandardButton, const char*> ButtonTexts[] = {
      {QMessageBox::Ok, "OK"}, {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Yes, "Yes"}, {QMessageBox::No, "No"}};
  // button() gives null for a standard button this box was not given, so those entries are
  // skipped. Text here is the button's English key and hides the message parameter.
  for (const auto& [Which, Text] : ButtonTexts)
    if (QAbstractButton* Button = Box.button(Which))
      Button->setText(QString::fromStdString(Translator ? Translator(Text) : std::string(Text)));
  Box.setEscapeButton(Escape);
  Box.setDefaultButton(Default);
  return static_cast<QMessageBox::StandardButton>(Box.exec());
}

// "Text files|*.txt;*.log|All files|*" becomes Qt's
// "Text files (*.txt *.log)" and "All files (*)".  A description that
// already names its patterns in parentheses keeps only the real list.
QStringList NameFilters(const std::string& Filter) {
  const QStringList Parts = QString::fromStdString(Filter).split(QLatin1Char('|'));
  QStringList Out;
  // Parts are taken in pairs, so a last description without patterns is dropped. An empty filter
  // splits into one empty part and gives an empty list.
  for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
    QString Description = Parts[I].trimmed();
    // Without this cut, "Text files (*.txt)|*.txt;*.log" would carry two lists; with it the result
    // is "Text files (*.txt *.log)".
    if (Description.endsWith(QLatin1Char(')'))) {
      const qsizetype Open = Description.lastIndexOf(QLatin1Char('('));
      if (Open >= 0) Description = Description.left(Open).trimmed();
    }
    QStringList Patterns = Parts[I + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (auto& P : Patterns) P = P.trimmed();
    // A pair without a description is labelled by its patterns: "|*.txt" becomes "*.txt (*.txt)".
    if (Description.isEmpty()) Description = Patterns.join(QLatin1Char(' '));
    Out << Description + QStringLiteral(" (") + Patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return Out;
}

}  // namespace

void SetDialogTranslator(std::function<std::string(const std::string&)> Translate) {
  Translator = std::move(Translate);
}

void ShowError(const std::string& Text) { ShowBox(QMessageBox::Critical, Text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok); }

void ShowInformation(const std::string& Text) {
  ShowBox(QMessageBox::Information, Text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskOkCancel(const std::string& Text) {
  return ShowBox(QMessageBox::Question, Text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
                 QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

bool AskYesNo(const std::string& Text) {
  return ShowBox(QMessageBox::Question, Text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                 QMessageBox::No) ==
         QMessageBox::Yes;
}

bool AskWarningOkCancel(const std::string& Caption, const std::string& Text) {
  return ShowBox(QMessageBox::Warning, Text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
                 QMessageBox::Cancel, Caption) == QMessageBox::Ok;
}

bool AskWarningYesNo(const std::string& Caption, const std::string& Text) {
  return ShowBox(QMessageBox::Warning, Text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No,
                 Caption) == QMessageBox::Yes;
}

// An empty text confirmed with OK also returns true, so a caller that needs a non-empty answer has
// to check Value itself.
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  QInputDialog Dialog(QApplication::activeWindow());
  Dialog.setInputMode(QInputDialog::TextInput);
  Dialog.setWindowTitle(QString::fromStdString(Caption));
  Dialog.setLabelText(QString::fromStdString(Prompt));
  Dialog.setTextValue(QString::fromStdString(Value));
  auto Text = [](const char* Key) { return QString::fromStdString(Translator ? Translator(Key) : std::string(Key)); };
  Dialog.setOkButtonText(Text("OK"));
  Dialog.setCancelButtonText(Text("Cancel"));
  if (Dialog.exec() != QDialog::Accepted) return false;
  Value = Dialog.textValue().toStdString();
  return true;
}

bool ExecuteFileDialog(std::string& FileName, const std::string& Filter, const std::string& DefaultExt, bool Save) {
  QFileDialog Dialog(QApplication::activeWindow());
  if (Save) {
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setFileMode(QFileDialog::AnyFile);
  } else {
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::ExistingFile);
  }
  const QStringList Filters = NameFilters(Filter);
  // Without a usable pair the dialog keeps its own default filter.
  if (!Filters.isEmpty()) Dialog.setNameFilters(Filters);
  // Both ".txt" and "txt" end up as "txt"; an empty extension means no suffix is added.
  QString Ext = QString::fromStdString(DefaultExt);
  while (Ext.startsWith(QLatin1Char('.'))) Ext.remove(0, 1);
  Dialog.setDefaultSuffix(Ext);
  if (!FileName.empty()) Dialog.selectFile(QString::fromStdString(FileName));
  if (Dialog.exec() != QDialog::Accepted) return false;
  const QStringList Chosen = Dialog.selectedFiles();
  // first() must not be called on an empty list.
  if (Chosen.isEmpty()) return false;
  FileName = Chosen.first().toStdString();
  return true;
}

bool ExecuteColorDialog(TColor& Color) {
  // Only the dialog's start value is resolved; Color keeps its system colour if the dialog is
  // cancelled.
  const TRGB Start = ColorToRGB(ResolveSystemColor(Color));
  QColorDialog Dialog(QColor(Start.R, Start.G, Start.B), QApplication::activeWindow());
  if (Dialog.exec() != QDialog::Accepted) return false;
  const QColor Chosen = Dialog.selectedColor();
  if (!Chosen.isValid()) return false;
  Color = RGBToColor(uint8_t(Chosen.red()), uint8_t(Chosen.green()), uint8_t(Chosen.blue()));
  return true;
}

}  // namespace Meterix::Platform
