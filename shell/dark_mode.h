// Dark mode: the program's windows drawn dark when the DarkMode option is
// on.  The main form enables it once at start, before it shows any window;
// nothing undoes it while the program runs, so a change of the option shows
// at the next start, and neither a desktop theme change nor a palette event
// mixes light into it half-way.
//
// Enable installs, for the whole application:
//  - the dark palette built from the dark colour table (dark_colors.h),
//    tooltips included, in every colour group, so that no role is left for
//    a later theme change to resolve anew;
//  - TDarkStyle over Fusion;
//  - the system-colour resolver answering from the dark table;
//  - an event filter that marks every top-level X11 window dark
//    (_GTK_THEME_VARIANT "dark") as its native window is made, before it is
//    mapped, so window managers draw a dark title bar from the first frame.
// A window that exists before Enable keeps its light title bar.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPalette>
#include <memory>

class QWindow;

namespace Meterix {

class TDarkMode : public QObject {
  Q_OBJECT

 public:
  explicit TDarkMode(QObject* Owner = nullptr);
  ~TDarkMode() override;

  // True with a Qt widget application; Enable does nothing otherwise.
  static bool IsDarkModeSupported();
  // Once per process: a second call, also from another TDarkMode, does
  // nothing.
  void Enable();
  bool Enabled() const { return FEnabled; }
  // Whether Enable ran in this process.
  static bool EnabledInProcess();

  static QPalette DarkPalette();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  bool FEnabled = false;
};

// Writes _GTK_THEME_VARIANT = "dark" on the window's X11 window (nothing on
// another platform or without a native window).
void MarkWindowDark(QWindow* Window);

}  // namespace Meterix
