// TVellumTreeHintWindow: the tree's own hint and tooltip window.  A
// top-level tool-tip window, so the window manager neither decorates nor
// focuses it; it never takes the mouse, so moving over it still reaches the
// tree below.  It covers exactly the rectangle the tree asks for (in
// tooltip mode the cell's text rectangle) and draws the text in the tree's
// font, so a cut-off text appears completed in place.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

namespace Vellum {

class TVellumCanvas;

class TVellumTreeHintWindow : public QWidget {
 public:
  TVellumTreeHintWindow();

  // Shows Text over GlobalRect (screen coordinates) in Font.
  void ShowText(const QRect& GlobalRect, const QString& Text, const QFont& Font, Qt::LayoutDirection Direction);
  // Shows an owner-drawn hint over GlobalRect: Paint draws its content
  // onto a canvas of the window's size at every paint.
  void ShowDrawn(const QRect& GlobalRect, std::function<void(TVellumCanvas&)> Paint);
  const QString& Text() const { return FText; }
  // The pointer left the hint's window.  Where the window system hands the
  // pointer to the hint (it opens right under it), the tree below never
  // hears the pointer leave; this tells it.
  std::function<void()> OnPointerLeft;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  void Place(const QRect& GlobalRect);

  QString FText;
  std::function<void(TVellumCanvas&)> FPaint;  // set while an owner-drawn hint shows
};

}  // namespace Vellum
