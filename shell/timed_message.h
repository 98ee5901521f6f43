// Small always-on-top windows that close themselves after a countdown: a
// plain message, the quota reminder that asks when to remind again, and the
// warning before an automatic shut-down that the user can cancel.
//
// A window is shown through ShowTimed only, never twice at once: while a
// window of the asked class (or of a class derived from it) is open, a new
// alert of that kind is dropped, so repeated alerts do not stack up.  Each
// window frees itself when it closes and then calls its caller's handler
// with itself, so the caller can read what the user chose (the shut-down
// window's Cancelled flag).  Windows still open when the application quits
// are freed without calling their handlers.
//
// GUI thread only.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace Meterix {

class TfmTimedMessage : public QWidget {
  Q_OBJECT

 public:
  using TCloseHandler = std::function<void(TfmTimedMessage& Sender)>;

  // Shows a window of class T with Text, closing itself after Seconds,
  // unless a window of T or of a class derived from T is open.  Answers
  // the window shown (it frees itself on closing: do not keep the pointer
  // past the handler), or nullptr when nothing was shown.
  template <class T = TfmTimedMessage>
  static T* ShowTimed(int Seconds, const std::string& Text,
                      std::type_identity_t<std::function<void(T& Sender)>> OnClose = {}) {
    static_assert(std::is_base_of_v<TfmTimedMessage, T>);
    for (TfmTimedMessage* Open : OpenWindows())
      if (dynamic_cast<T*>(Open)) return nullptr;
    T* Window = new T();
    TCloseHandler Handler;
    if (OnClose)
      Handler = [OnClose = std::move(OnClose)](TfmTimedMessage& Sender) { OnClose(static_cast<T&>(Sender)); };
    static_cast<TfmTimedMessage*>(Window)->Start(Seconds, Text, std::move(Handler));
    return Window;
  }

  TfmTimedMessage();
  ~TfmTimedMessage() override;

  void SetMessageText(const std::string& Text);
  std::string MessageText() const;
  // Another alert while this window is open: its text joins the window's
  // as a paragraph of its own (unless the window says it already), and
  // the window stays at least Seconds more, so that neither is lost.
  void AddMessage(const std::string& Text, int Seconds);
  // One step of the countdown (the timer's tick): shows the seconds left
  // and closes the window when none are left.
  void CountDown();
  int SecondsLeft() const { return FSecondsLeft; }

  // The windows created and not yet closed, oldest first.
  static const std::vector<TfmTimedMessage*>& OpenWindows();

  // What the application's end does: the window goes away and is freed
  // later, its close handler not called.
  void FreeWithoutClosing();

 protected:
  // Width and height at 96 dpi; the window is scaled to the screen.
  TfmTimedMessage(int Width, int Height);

  // Runs once when the window closes, whatever closed it; the base calls
  // the close handler.  Overrides do their part, then call the base.
  virtual void FormClose();

  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

  // Rows stacked from the top: the message, then whatever a derived
  // window inserts (InsertRow), the countdown line, then what it adds.
  QVBoxLayout* FLayout = nullptr;
  void InsertRow(QWidget* Row);  // above the countdown line

 private:
  void Start(int Seconds, const std::string& Text, TCloseHandler OnClose);
  void Unregister();

  QLabel* lbInfo = nullptr;
  QLabel* lbCountDown = nullptr;
  QTimer tmCountdown;
  int FSecondsLeft = 0;
  TCloseHandler FOnClose;
  bool FClosed = false;
};

// The quota reminder: on closing, however it closes, it stores when to
// remind again (after a time, or at a higher percentage of the quota) in
// the settings and saves them.
class TfmTimedMessagePostpone : public TfmTimedMessage {
  Q_OBJECT

 public:
  TfmTimedMessagePostpone();

 protected:
  void FormClose() override;

 private:
  QGroupBox* RemindMeGroupBox = nullptr;
  QRadioButton* rbRemindTime = nullptr;
  QComboBox* cmbRemindTime = nullptr;
  QRadioButton* rbRemindSize = nullptr;
  QComboBox* cmbRemindSize = nullptr;
  QButtonGroup* FRemindGroup = nullptr;
};

// The warning before an automatic shut-down.  Its handler shuts down only
// when Cancelled is false; only the "Cancel Shutdown" button sets it.
class TfmTimedMessageShutdown : public TfmTimedMessage {
  Q_OBJECT

 public:
  TfmTimedMessageShutdown();
  bool Cancelled() const { return FCancelled; }

 private:
  QPushButton* btCancel = nullptr;
  bool FCancelled = false;
};

}  // namespace Meterix
