// The content of the tray's click popup: a bold title over a few coloured
// lines of text, on the graph's background (a gradient when the settings
// ask for one) inside a frame in the text colour.
//
// The control owns its lines but not their content: at every Refresh it
// empties each line and asks OnGetLine to fill it, so one provider can
// serve several popups (Tag tells them apart).  OnGetData, when set, makes
// one data object per refresh that every line of that refresh reads; it is
// freed when the refresh ends.
//
// Drawing goes into a 32-bit picture of the client size in device pixels
// which is then copied over the control opaquely.
#pragma once

#include <QFont>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/color_util.h"
#include "platform/graphics/bitmap32.h"

namespace Meterix {

struct TLineInfo {
  std::string Text;
  std::optional<TColor> Color;  // none until a provider sets one; such a line is not drawn
  bool Separator = false;       // a line in the text colour below this one, unless it is the last
};

class TPopupInfo : public QWidget {
  Q_OBJECT

 public:
  explicit TPopupInfo(QWidget* Parent = nullptr);

  std::string Caption;
  std::vector<TLineInfo> Lines;
  // "default" or empty for the desktop's font.
  std::string FontName;
  // Pixels; negative for a character height, 0 for the desktop's size.
  int FontHeight = 0;
  // The popup's kind, for providers that serve several.
  int Tag = 0;

  using TGetLineEvent = std::function<void(TPopupInfo& Sender, void* Data, int Index, TLineInfo& Line)>;
  using TGetDataEvent = std::function<std::shared_ptr<void>()>;
  TGetLineEvent OnGetLine;
  TGetDataEvent OnGetData;

  // Appends Count empty lines.
  void AddLines(int Count);
  // Refills every line and repaints; nothing without OnGetLine.
  void Refresh();

  // The preferred size, which the popup window takes.
  QSize sizeHint() const override;
  // The picture of the last paint.
  const Platform::TBitmap32& Bitmap() const { return FBitmap; }

  // The font of the title (Bold) or of the lines, Scale times its size.
  QFont MakeFont(bool Bold, qreal Scale = 1) const;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  void Draw(qreal Scale);

  Platform::TBitmap32 FBitmap;
};

}  // namespace Meterix
