// Whether a widget's texts are drawn whole in the room the layout gave it:
// for the tests that show a window in every language.  Header-only, since
// the support library itself stays free of Qt.
#pragma once

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <string>

namespace Meterix::Testing {

// Text shown whole in the label's rectangle (wrapped when the label wraps).
inline bool Whole(const QLabel& L) {
  const QFontMetrics F(L.font());
  if (!L.wordWrap()) {
    int Widest = 0;
    for (const QString& Line : L.text().split('\n')) Widest = std::max(Widest, F.horizontalAdvance(Line));
    return Widest <= L.width() && F.height() * int(L.text().count('\n') + 1) <= L.height();
  }
  for (const QString& Word : L.text().split(' ', Qt::SkipEmptyParts))
    if (F.horizontalAdvance(Word) > L.width()) return false;
  return F.boundingRect(QRect(0, 0, L.width(), 10000), Qt::TextWordWrap, L.text()).height() <= L.height();
}

// Every visible text of the window that does not fit its control, one line
// each ("QRadioButton 'text' wants 812x20, has 716x20"); empty when all do.
inline std::string ClippedTexts(const QWidget& Window) {
  std::string Out;
  auto Note = [&Out](const QWidget& W, const QString& Text, QSize Wanted) {
    Out += std::string(W.metaObject()->className()) + " '" + Text.toStdString() + "' wants " +
           std::to_string(Wanted.width()) + "x" + std::to_string(Wanted.height()) + ", has " +
           std::to_string(W.width()) + "x" + std::to_string(W.height()) + "\n";
  };
  for (const QWidget* W : Window.findChildren<QWidget*>()) {
    if (!W->isVisibleTo(&Window)) continue;
    if (const auto* L = qobject_cast<const QLabel*>(W); L && !L->text().isEmpty() && !Whole(*L))
      Note(*L, L->text(), L->sizeHint());
    if (const auto* B = qobject_cast<const QAbstractButton*>(W)) {
      const QSize Wanted = B->sizeHint();
      if (Wanted.width() > B->width() || Wanted.height() > B->height()) Note(*B, B->text(), Wanted);
    }
    if (const auto* G = qobject_cast<const QGroupBox*>(W)) {
      const int Title = QFontMetrics(G->font()).horizontalAdvance(G->title());
      if (Title + 16 > G->width()) Note(*G, G->title(), {Title + 16, G->height()});
    }
    if (const auto* E = qobject_cast<const QLineEdit*>(W); E && !E->placeholderText().isEmpty()) {
      const int Text = QFontMetrics(E->font()).horizontalAdvance(E->placeholderText());
      if (Text + 16 > E->width()) Note(*E, E->placeholderText(), {Text + 16, E->height()});
    }
  }
  return Out;
}

}  // namespace Meterix::Testing
