// The two rate bars at the right edge of a graph window: receive and
// send meters over the panel's background, each gliding to the value the
// window hands it once a second through its own mover thread.
//
// The panel owns both movers and both bars.  Destroying it stops the
// movers first (each ends within one wait) and marks their queued steps
// dead, so a step that reaches the GUI thread afterwards touches nothing.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/graphics/bitmap32.h"
#include "shell/animated_bar.h"
#include "shell/progress_bar_mover.h"

namespace Meterix {

class TBarPanel : public QWidget {
  Q_OBJECT

 public:
  // Starts both movers.
  explicit TBarPanel(QWidget* Parent = nullptr);
  ~TBarPanel() override;

  // Places the bars: each half the client width less 2, receive at the
  // left, send at the right.
  void CreateBars();

  void SetIn(uint64_t Value) { FMoverIn->SetTarget(Value); }
  void SetOut(uint64_t Value) { FMoverOut->SetTarget(Value); }
  void SetMaxIn(uint64_t Value);
  void SetMaxOut(uint64_t Value);
  void SetInColor(Platform::TColor Value);
  void SetOutColor(Platform::TColor Value);
  void SetBackColor(Platform::TColor Value);
  void SetGradientColor(Platform::TColor Value);
  void SetEnableGradient(bool Value);

  TAnimatedBar& BarIn() { return FBarIn; }
  TAnimatedBar& BarOut() { return FBarOut; }
  TProgressBarMover& MoverIn() { return *FMoverIn; }
  TProgressBarMover& MoverOut() { return *FMoverOut; }

  // Draws the panel and both bars into Frame() at the panel's size.
  void Render();
  const Platform::TBitmap32& Frame() const { return FFrame; }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void Progress(TAnimatedBar& Bar, uint64_t Value);

  TAnimatedBar FBarIn, FBarOut;
  std::unique_ptr<TProgressBarMover> FMoverIn, FMoverOut;
  Platform::TColor FBackColor = 0xFFFFFF, FGradientColor = 0xFFAAAA;
  bool FEnableGradient = false;
  uint64_t FMaxIn = 0, FMaxOut = 0;
  bool FBarsCreated = false;
  Platform::TBitmap32 FFrame;
};

}  // namespace Meterix
