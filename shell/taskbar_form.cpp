#include "shell/taskbar_form.h"

#include <xcb/xcb.h>

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/settings/color_util.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/option_value.h"
#include "core/settings/settings.h"
#include "shell/histogram.h"
#include "traffic/traffic_snapshot.h"

namespace Meterix {

namespace {

constexpr int GripSize = 10;

xcb_connection_t* QtConnection() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return X11 ? X11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> Reply(
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, std::strlen(Name), Name), nullptr), &std::free);
  return Reply ? Reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

QColor ToQColor(Platform::TColor Color) {
  const Platform::TColor C = Platform::ResolveSystemColor(Color);
  return QColor(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF));
}

}  // namespace

bool CompositorActive() {
  xcb_connection_t* C = QtConnection();
  if (!C) return false;
  int Screen = 0;
  char* Host = nullptr;
  int Display = 0;
  if (xcb_parse_display(nullptr, &Host, &Display, &Screen)) std::free(Host);
  const std::string Name = "_NET_WM_CM_S" + std::to_string(Screen);
  const xcb_atom_t Selection = Atom(C, Name.c_str());
  if (Selection == XCB_ATOM_NONE) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> Owner(
      xcb_get_selection_owner_reply(C, xcb_get_selection_owner(C, Selection), nullptr), &std::free);
  return Owner && Owner->owner != XCB_WINDOW_NONE;
}

TfmTaskbar::TfmTaskbar(bool Vertical, TTaskbarWidgetHost Host, bool Translucent)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      FHost(std::move(Host)),
      FVertical(Vertical),
      FTranslucent(Translucent) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  if (FTranslucent) setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  // Across the panel the panel's thickness decides, whatever the scale;
  // along it the grip keeps MinLength.
  setMinimumSize(1, 1);
  resize(212, 44);
  FHistogram = new THistogram(this);
  FHistogram->hide();
  // The native window exists from here on, still unmapped.
  FNativeId = uint32_t(winId());
  SetDockProperties();
  FRestTimer.setSingleShot(true);
  // A coarse timer may end a rest early; this one runs once per stop.
  FRestTimer.setTimerType(Qt::PreciseTimer);
  FRestTimer.setInterval(HoverRestMs);
  connect(&FRestTimer, &QTimer::timeout, this, [this] { Rested(); });
  ApplySettings();
}

TfmTaskbar::~TfmTaskbar() {
  if (FPopupShown && FHost.PopupClose) FHost.PopupClose();
}

// Qt keeps _NET_WM_STATE atoms it did not set when it maps the window, and
// never writes a window type it was not asked for.
void TfmTaskbar::SetDockProperties() {
  xcb_connection_t* C = QtConnection();
  if (!C || !FNativeId) return;
  const xcb_atom_t Type = Atom(C, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t Dock = Atom(C, "_NET_WM_WINDOW_TYPE_DOCK");
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, FNativeId, Type, XCB_ATOM_ATOM, 32, 1, &Dock);
  const uint32_t AllDesktops = 0xFFFFFFFF;
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, FNativeId, Atom(C, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                      &AllDesktops);
  const xcb_atom_t States[] = {Atom(C, "_NET_WM_STATE_SKIP_TASKBAR"), Atom(C, "_NET_WM_STATE_SKIP_PAGER"),
                               Atom(C, "_NET_WM_STATE_STICKY")};
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, FNativeId, Atom(C, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 3, States);
  xcb_flush(C);
}

void TfmTaskbar::ApplySettings() {
  FHistogram->ApplySettings(Settings());
  FHistogram->SetTickInterval(0);
  FHistogram->SetGridAlpha(150);
  FHistogram->SetShowBaseLine(false);
  FHistogram->SetShowRates(false);
  FHistogram->SetFillBackground(false);
  FFreshFrame = false;
  FDrawnValid = false;
  update();
}

bool TfmTaskbar::DrawsGraph() const {
  const TSettings& S = Settings();
  return FGraphShown && S.LineType != 2 && S.TaskShowGraph;
}

// The window's own screen and ratio, which the backing store paints with:
// the widget's way to them places the window on a screen by its centre
// each time, a walk over every screen that an idle second does for
// nothing.  A widget not yet made a window asks its own way.
qreal TfmTaskbar::PixelRatio() const {
  if (const QWindow* W = windowHandle()) return W->devicePixelRatio();
  return devicePixelRatioF();
}

qreal TfmTaskbar::LogicalDpi() const {
  const QWindow* W = windowHandle();
  const QScreen* On = W ? W->screen() : screen();
  return On ? On->logicalDotsPerInch() : 96.0;
}

TfmTaskbar::TFrameInputs TfmTaskbar::FrameInputs() const {
  const TSettings& S = Settings();
  TFrameInputs I;
  I.RateIn = FRateIn;
  I.RateOut = FRateOut;
  I.OptionChanges = OptionChanges();
  I.Ratio = PixelRatio();
  I.Width = std::max(1, int(std::lround(width() * I.Ratio)));
  I.Height = std::max(1, int(std::lround(height() * I.Ratio)));
  I.Dpi = LogicalDpi();
  I.OverEdge = FOverEdge;
  // The desktop's scheme may change a system colour under an option.
  const Platform::TColor Options[5] = {S.BackColor, S.GradientColor, S.RecvColor, S.SendColor, S.TextColor};
  for (int K = 0; K < 5; ++K) I.Colors[K] = Platform::ResolveSystemColor(Options[K]);
  I.Language = Language().CurrentLanguage();
  return I;
}

int TfmTaskbar::SecondsDrawn() const { return DrawsGraph() ? FHistogram->SamplesRead() : 0; }

void TfmTaskbar::Refresh(const TTrafficSnapshot& Snapshot) {
  FRateIn = Snapshot.RateIn;
  FRateOut = Snapshot.RateOut;
  if (!FPointerInside) SetOverEdge(false);
  // Drawing the frame is most of an idle second's work; the same inputs
  // draw the same frame, which is already drawn.  The graph's samples are
  // compared only over what its last paint read, which holds while the
  // size, the options and the screen are those of that paint.
  const bool SameInputs = FDrawnValid && FDrawnFrom == FrameInputs();
  // The snapshot carries the total histories only while the graph is drawn;
  // a graph switched on again must not show the hour it last saw.
  bool SameSamples = !FGraphFed;
  if (DrawsGraph()) {
    SameSamples = SameInputs && FGraphFed && FHistogram->HoldsSameAs(*Snapshot.TotalIn, *Snapshot.TotalOut);
    if (!SameSamples) FHistogram->SetData(*Snapshot.TotalIn, *Snapshot.TotalOut);
    FGraphFed = true;
  } else if (FGraphFed) {
    FHistogram->Clear();
    FGraphFed = false;
  }
  if (SameInputs && SameSamples) return;
  // An idle link draws the same picture second after second, and every
  // picture handed to the window costs the X server a put and the toolkit
  // a round trip that wakes two of our threads: only a changed picture
  // goes.
  Render();
  if (FShown.SamePixels(FFrame)) return;
  FFreshFrame = true;
  update();
}

bool TfmTaskbar::InGrip(const QPoint& P) const {
  if (!rect().contains(P)) return false;
  if (FVertical) return P.y() < GripSize;
  switch (Settings().TaskAnchor.Get()) {
    case 2:
      return P.x() < GripSize;
    case 1:
      return P.x() > width() - GripSize;
    default:
      return false;
  }
}

void TfmTaskbar::SetOverEdge(bool Value) {
  if (Value == FOverEdge) return;
  FOverEdge = Value;
  FFreshFrame = false;
  update();
}

void TfmTaskbar::Render() {
  ++FRenders;
  FDrawnFrom = FrameInputs();
  FDrawnValid = true;
  const TSettings& S = Settings();
  const qreal Ratio = PixelRatio();
  const int W = std::max(1, int(std::lround(width() * Ratio)));
  const int H = std::max(1, int(std::lround(height() * Ratio)));
  // A painted background covers every pixel, so the frame is cleared
  // first only when it stays transparent: on a panel-wide strip the
  // clear is a whole extra pass over the frame each second.
  const bool Background = !(S.Transparent && FTranslucent);
  if (Background) FFrame.SetSizeForOverwrite(W, H);
  else FFrame.SetSize(W, H);

  // The rate texts and their font only when the rates are shown.
  QFont Font;
  QString Recv, Send;
  QRect Rates(0, 0, W, H), Graph(0, 0, W, H);
  if (S.TaskShowRates) {
    Recv = QString::fromStdString(Formatter().FormatRate(FRateIn, "\u25BC"));
    Send = QString::fromStdString(Formatter().FormatRate(FRateOut, "\u25B2"));
    const std::string Name = S.FontName.Get();
    if (!Name.empty() && Name != "default") Font.setFamily(QString::fromStdString(Name));
    const int Points = S.FontSize > 0 ? int(S.FontSize) : 9;
    const qreal Density = LogicalDpi() * Ratio;
    const int Pixels = std::max(1, int(std::lround(Points * Density / 72.0)));
    Font.setPixelSize(Pixels);
    if (!FVertical) {
      // Both lines share the panel's thickness, which the panel sets in
      // the X server's pixels: a font scaled with the toolkit (twice as
      // tall at scale 2) would run past the screen's edge.  A font that
      // fits is left as it is.
      const int Ascent = QFontMetrics(Font).ascent();
      if (const int Half = H / 2; Ascent > Half) Font.setPixelSize(std::max(1, Pixels * Half / Ascent));
    }
    const QFontMetrics Metrics(Font);
    if (FVertical) {
      const int Tall = 10 * int(std::ceil((Metrics.height() * 2) / 10.0)) + 20;
      Rates.setHeight(Tall);
      Graph.setTop(Graph.top() + Tall);
    } else {
      // A rate often reads the same from one second to the next (an idle
      // link shows zero for hours), and measuring a text lays it out.
      if (FRatesWide < 0 || Font != FRatesFont || Recv != FRatesRecv || Send != FRatesSend) {
        FRatesWide = std::max(Metrics.horizontalAdvance(Recv), Metrics.horizontalAdvance(Send));
        FRatesFont = Font;
        FRatesRecv = Recv;
        FRatesSend = Send;
      }
      const int Area = 10 * int(std::ceil(FRatesWide / 10.0)) + 20;
      Rates.setWidth(Area);
      Graph.setLeft(Graph.left() + Area);
    }
  }
  const int Half = Rates.height() / 2;
  QRect Top(Rates.left(), Rates.top(), Rates.width(), Half);
  QRect Bottom(Rates.left(), Rates.top() + Half, Rates.width(), Rates.height() - Half);
  QRect& RecvRect = S.DisplayOrder == 0 ? Top : Bottom;
  QRect& SendRect = S.DisplayOrder == 0 ? Bottom : Top;

  if (Background) {
    if (S.EnableGradient) FFrame.VertGradient(0, 0, W, H, S.BackColor, S.GradientColor);
    else FFrame.FillRect(0, 0, W, H, S.BackColor);
  }

  QRect Edge(0, 0, W, H);
  if (FVertical) {
    Edge.setHeight(GripSize);
    RecvRect.translate(0, GripSize);
    SendRect.translate(0, GripSize);
  } else if (S.TaskAnchor == 2) {
    Edge.setWidth(GripSize);
    RecvRect.translate(GripSize, 0);
    SendRect.translate(GripSize, 0);
  } else if (S.TaskAnchor == 1) {
    Edge.setLeft(W - GripSize);
    Graph.setRight(Graph.right() - GripSize);
  }
  if (FOverEdge) {
    const QRect E = Edge.adjusted(2, 2, -2, -2);
    FFrame.FillRect(E.left(), E.top(), E.right() + 1, E.bottom() + 1, BlendColors(S.RecvColor, S.SendColor, 50));
  }

  if (S.TaskShowRates) {
    // Laying the texts out is most of a frame's work, and they read the
    // same for long stretches (an idle link shows zero for hours): they
    // are drawn into a layer of their own only when they or their look
    // change, and the layer is laid over each frame.
    const QRect Area = SendRect.united(RecvRect);
    const TRatesLook Look{Recv, Send, Font, SendRect, RecvRect, S.SendColor.Get(), S.RecvColor.Get()};
    if (FRatesLayer.size() != Area.size() || !(Look == FRatesLook)) {
      FRatesLayer = QImage(Area.size(), QImage::Format_ARGB32_Premultiplied);
      FRatesLayer.fill(Qt::transparent);
      QPainter P(&FRatesLayer);
      P.translate(-Area.topLeft());
      P.setFont(Font);
      for (const auto& [Text, Rect, Color] :
           {std::tuple{Send, SendRect, S.SendColor.Get()}, std::tuple{Recv, RecvRect, S.RecvColor.Get()}}) {
        P.setPen(ToQColor(Color));
        P.setClipRect(Rect);
        P.drawText(Rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Text);
      }
      FRatesLook = Look;
    }
    QPainter P(&FFrame.Image());
    P.drawImage(Area.topLeft(), FRatesLayer);
  }

  FGraphShown = FVertical ? Graph.height() > 30 : Graph.width() > 40;
  if (DrawsGraph()) {
    FHistogram->SetShowScale(S.TaskShowLabels && Graph.width() > 140);
    FHistogram->setGeometry(QRect(QPoint(int(Graph.left() / Ratio), int(Graph.top() / Ratio)),
                                  QSize(int(Graph.width() / Ratio), int(Graph.height() / Ratio))));
    FHistogram->Render();
    QPainter P(&FFrame.Image());
    P.drawImage(Graph.topLeft(), FHistogram->Frame().Image());
  }
}

// The frame the refresh drew is painted as it is, unless the size or the
// state changed since.
void TfmTaskbar::paintEvent(QPaintEvent*) {
  const qreal Ratio = PixelRatio();
  if (!FFreshFrame || FFrame.Width() != std::max(1, int(std::lround(width() * Ratio))) ||
      FFrame.Height() != std::max(1, int(std::lround(height() * Ratio))))
    Render();
  FFreshFrame = false;
  QPainter P(this);
  P.setCompositionMode(QPainter::CompositionMode_Source);
  P.drawImage(rect(), FFrame.Image());
  FShown.Assign(FFrame);
  ++FPaints;
}

void TfmTaskbar::enterEvent(QEnterEvent* Event) {
  FPointerInside = true;
  PointerAt(Event->position().toPoint());
}

// Every move starts the rest again; only a pointer that may open the
// popup keeps a timer running.
void TfmTaskbar::PointerAt(const QPoint& Local) {
  FPointerInside = true;
  if (Settings().TrayHover == 0 || FClicked || FPopupShown) {
    FRestTimer.stop();
    return;
  }
  FRestAt = Local;
  FRestTimer.start();
}

void TfmTaskbar::Rested() {
  if (Settings().TrayHover == 0 || FClicked || FPopupShown || !FPointerInside || FDragging) return;
  if (!rect().contains(FRestAt) || InGrip(FRestAt)) return;
  FPopupShown = true;
  if (FHost.PopupOpen) FHost.PopupOpen();
}

void TfmTaskbar::PointerLeft() {
  FPointerInside = false;
  FRestTimer.stop();
  SetOverEdge(false);
  if (Settings().TrayHover == 0) return;
  FClicked = false;
  if (FPopupShown) {
    FPopupShown = false;
    if (FHost.PopupClose) FHost.PopupClose();
  }
}

void TfmTaskbar::FormClick() {
  FClicked = true;
  FRestTimer.stop();
  if (FHost.Click) FHost.Click();
}

void TfmTaskbar::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  FPressedInGrip = InGrip(Event->position().toPoint());
  if (FPressedInGrip) {
    FDragging = true;
    FDragStart = geometry();
    FDragFrom = Event->globalPosition().toPoint();
    grabMouse();
  }
}

void TfmTaskbar::mouseMoveEvent(QMouseEvent* Event) {
  if (FDragging) {
    Drag(Event->globalPosition().toPoint());
    return;
  }
  SetOverEdge(InGrip(Event->position().toPoint()));
  PointerAt(Event->position().toPoint());
}

// The inner edge moves with the pointer (the grip stays under it); the
// edge against the tray stays.
void TfmTaskbar::Drag(const QPoint& GlobalPos) {
  QRect R = FDragStart;
  // The shortest length is the X server's pixels, as the panel's are.
  const int Min = std::max(1, int(std::ceil(MinLength / PixelRatio())));
  const int Max = std::max(Min, FMaxLength);
  const QPoint By = GlobalPos - FDragFrom;
  if (FVertical) {
    const int Tall = std::clamp(FDragStart.height() - By.y(), Min, Max);
    R.setTop(FDragStart.bottom() + 1 - Tall);
  } else if (Settings().TaskAnchor == 1) {
    R.setWidth(std::clamp(FDragStart.width() + By.x(), Min, Max));
  } else {
    const int Wide = std::clamp(FDragStart.width() - By.x(), Min, Max);
    R.setLeft(FDragStart.right() + 1 - Wide);
  }
  if (R == geometry()) return;
  setGeometry(R);
  if (OnResize) OnResize(this);
}

void TfmTaskbar::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  if (FDragging) {
    Drag(Event->globalPosition().toPoint());
    FDragging = false;
    releaseMouse();
    if (OnResize) OnResize(nullptr);
    return;
  }
  if (!FPressedInGrip && rect().contains(Event->position().toPoint())) FormClick();
}

void TfmTaskbar::contextMenuEvent(QContextMenuEvent* Event) {
  FClicked = true;
  FRestTimer.stop();
  if (FHost.Menu) FHost.Menu->popup(Event->globalPos());
  Event->accept();
}

void TfmTaskbar::leaveEvent(QEvent*) { PointerLeft(); }

}  // namespace Meterix
