#include "shell/taskbar_element.h"

namespace Meterix {

void TTaskbarElement::FindTaskbar(const std::string& MonitorName) {
  FTray.Refresh();
  Platform::TMultimonTrayReadLock Lock(FTray);
  const Platform::TTaskbarLayoutItem* Item = FTray.Find(MonitorName);
  if (!Item) throw ETaskbarException("Taskbar not found");
  UseTaskbar(*Item);
}

void TTaskbarElement::UseTaskbar(const Platform::TTaskbarLayoutItem& Item) {
  FTaskbarWnd = Item.Wnd;
  FPrimary = Item.Primary;
  FTaskbarRect = Item.Rect;
  FTrayRect = Item.TrayRect;
  FVertical = FTaskbarRect.height() > FTaskbarRect.width();
}

// The band runs from the panel's start to the tray; the widget takes the
// last Size pixels of it.  The cross margin between tray and band is 0 on
// X: our tray box already spans the panel's thickness.
QRect TTaskbarElement::ClassicRect(int Size) const {
  const QRect& T = FTrayRect;
  const QRect& B = FTaskbarRect;
  QRect R;
  int BandLength;
  if (FVertical) {
    R = QRect(T.x(), T.y() - Size, T.width(), Size);
    BandLength = T.y() - Size - B.y();
  } else {
    R = QRect(T.x() - Size, T.y(), Size, T.height());
    BandLength = T.x() - Size - B.x();
  }
  const int BandCross = FVertical ? B.width() : B.height();
  if ((BandLength <= 0 || BandCross <= 0) && Size > 0)
    throw ETaskbarException("Taskbar layout produced invalid dimensions");
  return R;
}

QRect TTaskbarElement::ClassicBounds(int WidgetWidth, int WidgetHeight) const {
  constexpr int Margin = 0;
  if (FVertical) {
    const QRect R = ClassicRect(WidgetHeight);
    return QRect(FTaskbarRect.x() + Margin + 2, R.y(), R.width() - 4 - Margin, R.height());
  }
  const QRect R = ClassicRect(WidgetWidth);
  return QRect(R.x(), FTaskbarRect.y() + Margin + 2, R.width(), R.height() - 4 - Margin);
}

}  // namespace Meterix
