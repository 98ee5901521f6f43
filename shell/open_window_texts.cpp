/*
 * Walks widget trees and passes the standard texts back through the translator. Walk goes from a
 * widget to its children, TranslateOne picks the texts by widget type, and Renew writes one back
 * only if it changed. TranslateOpenWindows finishes this for the open windows before it sends the
 * first event, so a handler that composes its own caption runs last and is not overwritten.
 */
#include "shell/open_window_texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <vector>

#include "core/settings/language.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Meterix {

namespace {

// Blank text comes back untouched and never reaches the translator.
QString Again(const QString& Text) {
  if (Text.trimmed().isEmpty()) return Text;
  return QString::fromStdString(Language().Translate(Text.toStdString()));
}

template <typename TGet, typename TSet>
void Renew(TGet Get, TSet Set) {
  const QString Old = Get();
  const QString New = Again(Old);
  if (New != Old) Set(New);
}

bool KeepsOwnTexts(const QObject* O) { return O->property(OwnTextsProperty).toBool(); }

void TranslateAction(QAction* A) {
  if (KeepsOwnTexts(A) || A->isSeparator()) return;
  Renew([A] { return A->text(); }, [A](const QString& T) { A->setText(T); });
  // The text has to go first: an action without a tool tip of its own reports one derived from its
  // text. In the other order that derived tip would be stored as a fixed one.
  Renew([A] { return A->toolTip(); }, [A](const QString& T) { A->setToolTip(T); });
  if (QMenu* Sub = A->menu(); Sub && !KeepsOwnTexts(Sub))
    Renew([Sub] { return Sub->title(); }, [Sub](const QString& T) { Sub->setTitle(T); });
}

void TranslateOne(QWidget* W) {
  if (W->isWindow())
    Renew([W] { return W->windowTitle(); }, [W](const QString& T) { W->setWindowTitle(T); });
  Renew([W] { return W->toolTip(); }, [W](const QString& T) { W->setToolTip(T); });
  if (auto* L = qobject_cast<QLabel*>(W)) {
    // Rich text holds markup around its words; such a label composes its
    // text itself.
    if (L->textFormat() != Qt::RichText) Renew([L] { return L->text(); }, [L](const QString& T) { L->setText(T); });
  } else if (auto* B = qobject_cast<QAbstractButton*>(W)) {
    Renew([B] { return B->text(); }, [B](const QString& T) { B->setText(T); });
  } else if (auto* G = qobject_cast<QGroupBox*>(W)) {
    Renew([G] { return G->title(); }, [G](const QString& T) { G->setTitle(T); });
  } else if (auto* Bar = qobject_cast<QTabBar*>(W)) {
    for (int I = 0; I < Bar->count(); ++I)
      Renew([Bar, I] { return Bar->tabText(I); }, [Bar, I](const QString& T) { Bar->setTabText(I, T); });
  } else if (auto* C = qobject_cast<QComboBox*>(W)) {
    // An editable list holds what the user typed.
    if (!C->isEditable())
      for (int I = 0; I < C->count(); ++I)
        Renew([C, I] { return C->itemText(I); }, [C, I](const QString& T) { C->setItemText(I, T); });
  } else if (auto* E = qobject_cast<QLineEdit*>(W)) {
    // Only the placeholder is renewed; the content belongs to the user.
    Renew([E] { return E->placeholderText(); }, [E](const QString& T) { E->setPlaceholderText(T); });
  } else if (auto* M = qobject_cast<QMenu*>(W)) {
    Renew([M] { return M->title(); }, [M](const QString& T) { M->setTitle(T); });
  } else if (auto* Tree = dynamic_cast<Vellum::TVellumStringTree*>(W)) {
    auto& Columns = Tree->Header().Columns();
    for (int I = 0; I < Columns.Count(); ++I) {
      const std::string Old = Columns[I].Text();
      const std::string New = Old.empty() ? Old : Language().Translate(Old);
      if (New != Old) Columns[I].SetText(New);
    }
    // The rows ask for their texts as they are drawn.
    Tree->Invalidate();
  }
  for (QAction* A : W->actions()) TranslateAction(A);
}

// The mark ends the descent, so children of a marked widget are skipped even if they carry no
// mark. A dialog parented to another window is reached here through its parent and again as a
// top-level widget.
void Walk(QWidget* W) {
  if (KeepsOwnTexts(W)) return;
  TranslateOne(W);
  for (QObject* Child : W->children())
    if (auto* C = qobject_cast<QWidget*>(Child)) Walk(C);
}

}  // namespace

void TranslateWidgetTexts(QWidget& Root) { Walk(&Root); }

void TranslateOpenWindows() {
  // Setting texts and sending events can run handlers that delete a window. The QPointer then
  // reads null and the loops pass over it.
  std::vector<QPointer<QWidget>> Windows;
  for (QWidget* W : QApplication::topLevelWidgets()) Windows.emplace_back(W);
  for (const QPointer<QWidget>& W : Windows)
    if (W) Walk(W);
  // Qt hands the event on to every child of a window.
  for (const QPointer<QWidget>& W : Windows)
    if (W && !KeepsOwnTexts(W)) {
      // sendEvent delivers before it returns, so an event on the stack is enough.
      QEvent Changed(QEvent::LanguageChange);
      QCoreApplication::sendEvent(W, &Changed);
    }
}

}  // namespace Meterix
