#include "windows/fit_to_text.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>
#include <algorithm>

namespace Meterix {

namespace {

// The room the style gives the text of a list Width pixels wide.
int EditRoom(const QComboBox& List, int Width) {
  QStyleOptionComboBox O;
  O.initFrom(&List);
  O.rect = QRect(0, 0, Width, std::max(List.height(), List.sizeHint().height()));
  return List.style()->subControlRect(QStyle::CC_ComboBox, &O, QStyle::SC_ComboBoxEditField, &List).width();
}

class TItemsWidthKeeper : public QObject {
 public:
  explicit TItemsWidthKeeper(QComboBox& List) : QObject(&List) { List.installEventFilter(this); }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::FontChange:
      case QEvent::StyleChange:
      case QEvent::LanguageChange:
      case QEvent::Polish:
        if (auto* List = qobject_cast<QComboBox*>(Watched)) List->setMinimumWidth(WidthForItems(*List));
        break;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

int WidthForItems(const QComboBox& List) {
  const QFontMetrics Metrics = List.fontMetrics();
  int Widest = 0;
  for (int I = 0; I < List.count(); ++I) Widest = std::max(Widest, Metrics.horizontalAdvance(List.itemText(I)));
  // The style's frame and arrow around the edit field, as it lays them out
  // at the width the list asks for by itself; then wider until the field
  // holds the widest text.
  int Width = std::max(List.minimumSizeHint().width(), 1);
  Width += std::max(0, Widest - EditRoom(List, Width));
  for (int Guard = 0; Guard < 64 && EditRoom(List, Width) < Widest; ++Guard) ++Width;
  return Width;
}

void KeepWideEnoughForItems(QComboBox& List) {
  new TItemsWidthKeeper(List);
  List.setMinimumWidth(WidthForItems(List));
}

void KeepListsWideEnough(QWidget& Page, std::initializer_list<const QComboBox*> Except) {
  for (QComboBox* List : Page.findChildren<QComboBox*>())
    if (std::find(Except.begin(), Except.end(), List) == Except.end()) KeepWideEnoughForItems(*List);
}

}  // namespace Meterix
