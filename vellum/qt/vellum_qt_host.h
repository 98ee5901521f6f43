// The window seam of a tree, answered by a Qt scroll area: the tree's
// client area is the scroll area's viewport (the header is the viewport's
// top strip), its scroll bars are the area's, its timers are Qt timers of
// the area, one per tree timer id.
//
// It is a base of the widget that comes before the tree itself, so it is
// complete while the tree is constructed and destroyed: the tree measures
// text and scales its sizes to the window's pixels per inch from its very
// first line, and stops its timers from its destructor.
#pragma once

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QRegion>
#include <map>
#include <memory>

#include "vellum/core/vellum_host.h"
#include "vellum/qt/vellum_tree_hint_window.h"

namespace Vellum {

class TVellumQtHost : public TVellumHost {
 public:
  explicit TVellumQtHost(QAbstractScrollArea& Area) : FArea(Area) {}
  ~TVellumQtHost() override;

  bool WindowExists() const override { return true; }
  TSize ClientSize() const override;
  bool Focused() const override;
  void InvalidateRect(const TRect& R) override;
  void InvalidateAll() override;
  void InvalidateFrame() override;
  void UpdateNow() override;
  void SetRedraw(bool On) override;
  void RecreateWindow() override;
  void SetScrollInfo(TVellumScrollBar Bar, const TVellumScrollInfo& Info) override;
  void StartTimer(TVellumTimerId Id, uint32_t IntervalMs) override;
  void StopTimer(TVellumTimerId Id) override;
  int32_t FontPixelsPerInch() const override;
  double CanvasScale() const override;
  TSize TextExtent(std::string_view Utf8, const TVellumFont& Font) const override;
  bool ScrollClientArea(int32_t DeltaX, int32_t DeltaY, const TRect& Area) override;
  bool RightToLeft() const override;
  bool Enabled() const override;
  void SetMouseCapture(bool On) override;
  bool SendMouseUp(TMouseButton Button, TPoint ClientPoint) override;
  void SetCursor(TCursor Cursor) override;
  TShiftState PhysicalMouseButtons() const override;
  TPoint CursorPosition() const override;
  int32_t DragThreshold() const override;
  int32_t WheelScrollLines() const override;
  void Beep() override;
  void PopupMenu(TVellumPopupMenu* Menu, TPoint ClientPoint) override;
  void ShowHintWindow(const TRect& R, const std::string& Text) override;
  bool ShowDrawnHintWindow(const TRect& R) override;
  void HideHintWindow() override;

  // The hint window while one was ever shown (for tests and the widget).
  TVellumTreeHintWindow* HintWindow() const { return FHintWindow.get(); }
  bool MouseCaptured() const { return FCaptured; }
  // Another widget took the grab: releasing it now would take it from
  // that widget, so the capture is only forgotten.
  void CaptureTaken() { FCaptured = false; }

  // The tree timer a Qt timer stands for; 0 for a timer of someone else.
  uint32_t TreeTimerOf(int QtTimerId) const;
  bool IsTimerRunning(TVellumTimerId Id) const { return FTimers.count(Id) != 0; }
  // While the scroll bars are being set from the tree, their value changes
  // are echoes of the tree's own offsets.
  bool SettingScrollBars() const { return FSettingScrollBars; }
  void StopAllTimers();
  // The widget painted Region: it is no longer waiting.
  void Painted(const QRegion& Region) { FPending -= Region; }

 protected:
  // The font hints are drawn in: the tree's.  The widget answers it; the
  // area's own font until then.
  virtual QFont HintFont() const { return FArea.font(); }
  // The pointer left the hint window (see TVellumTreeHintWindow).
  virtual void HintPointerLeft() {}
  // The content of an owner-drawn hint; the widget has the tree paint it.
  virtual void PaintDrawnHint(TVellumCanvas& Canvas) { (void)Canvas; }

 private:
  TVellumTreeHintWindow& EnsureHintWindow();
  // A client rectangle in screen coordinates.
  QRect GlobalRect(const TRect& R) const;

  QAbstractScrollArea& FArea;
  bool FCaptured = false;
  std::unique_ptr<TVellumTreeHintWindow> FHintWindow;
  std::map<uint32_t, int> FTimers;  // tree timer id -> Qt timer id
  bool FSettingScrollBars = false;
  // What was invalidated and not painted yet, so that updating now paints
  // that much and no more (a slide step paints its strip, not the window).
  QRegion FPending;
  // Setting up metrics for a font costs more than most measurements, and
  // nearly every measurement is in the font of the one before.
  mutable std::unique_ptr<QFontMetricsF> FMetrics;
  mutable TVellumFont FMetricsFont;
};

}  // namespace Vellum
