// The taskbar widget's window: the current receive and send rates and a
// small live graph, laid over a desktop panel just before its tray.
//
// It is a top-level dock window of our own (a panel takes no foreign child
// windows): dock type, user-given position and size, all desktops, off the
// task lists, never focused.  The type and states are written through xcb
// on the native window before it is first mapped, because the window
// manager reads them only then.
//
// Per-pixel transparency needs an ARGB visual, and an ARGB window without
// a compositing manager shows garbage where it is transparent; so the
// window is translucent only when a compositor owns _NET_WM_CM_S<n> at
// creation, and otherwise paints its background colour.  X gives a window
// its clicks over its whole rectangle whatever the alpha, so transparent
// pixels still take the mouse.
//
// Window managers do not resize docks, so the 10-pixel grip on the inner
// edge is our own drag: the pointer is grabbed on press, the window
// follows it while moving (OnResize with the widget), and OnResize comes
// once more without a sender on release, when the size is to be stored.
//
// Hover is told by the pointer's own enter, move and leave events, never by
// asking the X server where the pointer is: a poll wakes the program and
// the toolkit's X thread several times a second for as long as it runs.
// The popup opens once the pointer has rested HoverRestMs on the body;
// the single-shot timer for that runs only while the pointer moves over
// the widget.  The toolkit keeps the pointer inside while one of our menus
// holds it, so a right click, like a left one, keeps the popup shut until
// the pointer has really left.
//
// Everything runs on the GUI thread.  A paint only paints: the frame is
// drawn into a 32-bit bitmap (Render) and handed to the window at once.
// The per-second refresh draws the frame first and asks for a paint only
// when a pixel differs from the picture the window shows; a second that
// brings nothing the frame is drawn from (rates, the samples the graph
// reads, options, size, state) draws no frame at all.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/graphics/bitmap32.h"

class QMenu;

namespace Meterix {

class THistogram;
struct TTrafficSnapshot;

// What the widget calls in the main form.
struct TTaskbarWidgetHost {
  std::function<void()> Click;       // TrayIconClick
  std::function<void()> PopupOpen;   // TrayIconPopupOpen
  std::function<void()> PopupClose;  // TrayIconPopupClose
  QMenu* Menu = nullptr;             // the tray menu
};

// A compositing manager owns the display's _NET_WM_CM_S<screen> selection.
bool CompositorActive();

class TfmTaskbar : public QWidget {
  Q_OBJECT

 public:
  // Translucent asks for an ARGB window; it is honoured only while a
  // compositing manager runs.
  TfmTaskbar(bool Vertical, TTaskbarWidgetHost Host, bool Translucent = CompositorActive());
  ~TfmTaskbar() override;

  // Called with this widget while the grip is dragged, with nullptr once
  // the drag has ended.
  std::function<void(TfmTaskbar* Sender)> OnResize;

  // Once a second: the snapshot's totals to the graph and its rates to
  // the texts, then a repaint when the picture changed.  The widget reads
  // nothing else.
  void Refresh(const TTrafficSnapshot& Snapshot);
  // The graph's options from the settings, then a repaint.
  void ApplySettings();
  // The largest length (width, or height on a vertical panel) the grip may
  // give the widget.
  void SetMaxLength(int Length) { FMaxLength = Length; }

  // Draws the whole widget into Frame() at device size.
  void Render();
  const Platform::TBitmap32& Frame() const { return FFrame; }

  bool Vertical() const { return FVertical; }
  bool Translucent() const { return FTranslucent; }
  bool GraphShown() const { return FGraphShown; }
  // The graph is part of the picture: room for it, and the options want it.
  bool DrawsGraph() const;
  // How many of the newest seconds the graph's last paint may have read
  // (none without the graph).
  int SecondsDrawn() const;
  bool OverEdge() const { return FOverEdge; }
  bool PopupShown() const { return FPopupShown; }
  bool Dragging() const { return FDragging; }
  // Pictures handed to the window so far.
  uint64_t Paints() const { return FPaints; }
  // Frames drawn so far (by the refresh, a paint or a caller).
  uint64_t Renders() const { return FRenders; }
  THistogram& Histogram() const { return *FHistogram; }
  // Whether a client point lies on the resize grip.
  bool InGrip(const QPoint& P) const;
  // The native window's id (0 off X).
  uint32_t NativeId() const { return FNativeId; }

  // How long the pointer must rest on the body before the popup opens.
  static constexpr int HoverRestMs = 250;
  // The grip never makes the widget shorter than this, in device pixels.
  static constexpr int MinLength = 20;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;

 private:
  void SetDockProperties();
  void SetOverEdge(bool Value);
  void FormClick();
  void Drag(const QPoint& GlobalPos);
  void PointerAt(const QPoint& Local);
  void Rested();
  void PointerLeft();

  TTaskbarWidgetHost FHost;
  bool FVertical;
  bool FTranslucent;
  uint32_t FNativeId = 0;
  THistogram* FHistogram = nullptr;  // a hidden child
  Platform::TBitmap32 FFrame;
  // The picture last handed to the window; whether FFrame was drawn by
  // the refresh for the state the widget is in.
  Platform::TBitmap32 FShown;
  bool FFreshFrame = false;
  uint64_t FPaints = 0;
  uint64_t FRenders = 0;
  // Everything a frame is drawn from besides the graph's samples: a
  // refresh that finds it as the last frame had it, and the graph's
  // samples unchanged, draws nothing (an idle link, hour after hour).
  struct TFrameInputs {
    uint64_t RateIn = 0, RateOut = 0;
    uint64_t OptionChanges = 0;
    int Width = 0, Height = 0;
    qreal Ratio = 0, Dpi = 0;
    bool OverEdge = false;
    Platform::TColor Colors[5] = {};
    std::string Language;  // of the units
    bool operator==(const TFrameInputs&) const = default;
  };
  TFrameInputs FrameInputs() const;
  qreal PixelRatio() const;
  qreal LogicalDpi() const;
  TFrameInputs FDrawnFrom;
  bool FDrawnValid = false;
  // The wider rate text's width and the font and texts it was measured
  // for; -1 before the first measure.
  int FRatesWide = -1;
  QFont FRatesFont;
  QString FRatesRecv, FRatesSend;
  // The rate texts drawn on transparency, and what they were drawn with.
  struct TRatesLook {
    QString Recv, Send;
    QFont Font;
    QRect SendRect, RecvRect;
    Platform::TColor SendColor = 0, RecvColor = 0;
    bool operator==(const TRatesLook&) const = default;
  };
  QImage FRatesLayer;
  TRatesLook FRatesLook;
  uint64_t FRateIn = 0, FRateOut = 0;  // of the last snapshot fed
  QTimer FRestTimer;  // single shot, from the pointer's last move
  QPoint FRestAt;     // client point of that move
  bool FPointerInside = false;
  bool FPopupShown = false;
  bool FOverEdge = false;
  bool FGraphShown = false;
  // The histogram holds the hour of the last tick that drew the graph.
  bool FGraphFed = false;
  bool FClicked = false;
  bool FDragging = false;
  bool FPressedInGrip = false;
  QRect FDragStart;
  QPoint FDragFrom;
  int FMaxLength = 1 << 20;
};

}  // namespace Meterix
