// The rate bars' panel; see bar_panel.h.
#include "shell/bar_panel.h"

#include <QPainter>

namespace Meterix {

TBarPanel::TBarPanel(QWidget* Parent)
    : QWidget(Parent),
      FBarIn([this] { update(); }),
      FBarOut([this] { update(); }),
      FMoverIn(std::make_unique<TProgressBarMover>()),
      FMoverOut(std::make_unique<TProgressBarMover>()) {
  // Tells Qt not to clear the widget before a paint. That holds because Render fills the whole
  // frame with the gradient or the plain colour before any bar is drawn.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Both handlers are set before Start, so each mover thread finds its handler in place from its
  // first step.
  FMoverIn->SetOnProgress([this](TProgressBarMover&, uint64_t Value) { Progress(FBarIn, Value); });
  FMoverOut->SetOnProgress([this](TProgressBarMover&, uint64_t Value) { Progress(FBarOut, Value); });
  FMoverIn->Start();
  FMoverOut->Start();
}

// The movers go first: after this no step can reach the bars.
TBarPanel::~TBarPanel() {
  FMoverIn.reset();
  FMoverOut.reset();
}

void TBarPanel::CreateBars() {
  FBarsCreated = true;
  // At a width of 101, W is 50 - 2 = 48: receive covers 0 to 47, send starts at 53, and 5
  // background pixels stay between them.
  const int W = width() / 2 - 2;
  FBarIn.Left = 0;
  FBarIn.Width = W;
  FBarOut.Width = W;
  FBarOut.Left = width() - W;
  FBarIn.Top = FBarOut.Top = 0;
  FBarIn.Height = FBarOut.Height = height();
  update();
}

void TBarPanel::resizeEvent(QResizeEvent*) {
  if (FBarsCreated) CreateBars();
}

void TBarPanel::Progress(TAnimatedBar& Bar, uint64_t Value) {
  // A step that arrives while the panel is hidden is dropped, so the bar keeps its old position
  // until the first step after it is shown.
  if (isVisible()) Bar.SetPosition(Value);
}

void TBarPanel::SetMaxIn(uint64_t Value) {
  // FMaxIn starts at 0 like the bar's own maximum, so skipping a first value of 0 loses nothing.
  if (Value == FMaxIn) return;
  FMaxIn = Value;
  FBarIn.SetMax(Value);
}

void TBarPanel::SetMaxOut(uint64_t Value) {
  if (Value == FMaxOut) return;
  FMaxOut = Value;
  FBarOut.SetMax(Value);
}

void TBarPanel::SetInColor(Platform::TColor Value) { FBarIn.SetColor(Value); }
void TBarPanel::SetOutColor(Platform::TColor Value) { FBarOut.SetColor(Value); }

void TBarPanel::SetBackColor(Platform::TColor Value) {
  FBackColor = Value;
  update();
}

void TBarPanel::SetGradientColor(Platform::TColor Value) {
  FGradientColor = Value;
  update();
}

void TBarPanel::SetEnableGradient(bool Value) {
  FEnableGradient = Value;
  update();
}

void TBarPanel::Render() {
  FFrame.SetSize(width(), height());
  if (FFrame.Empty()) return;
  if (FEnableGradient)
    FFrame.VertGradient(0, 0, width(), height(), FGradientColor, FBackColor);
  else
    FFrame.FillRect(0, 0, width(), height(), FBackColor);
  if (!FBarsCreated) return;
  FBarIn.Paint(FFrame, FBackColor);
  FBarOut.Paint(FFrame, FBackColor);
}

void TBarPanel::paintEvent(QPaintEvent*) {
  Render();
  if (FFrame.Empty()) return;
  QPainter Painter(this);
  Painter.drawImage(rect(), FFrame.Image());
}

}  // namespace Meterix
