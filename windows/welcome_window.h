// The first-run window: the interface language (the system's, when it has
// a translation) and what is counted, adapters or applications, before
// counting starts.  Picking another language switches the program's at
// once; the choice of mode is stored when the window closes, however it is
// closed.  Counting applications is offered only when the per-application
// collector is there.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace Meterix {

class TfmWelcome : public QWidget {
  Q_OBJECT
 public:
  // OnLanguageChange: run after each switch of language (the main form
  // translates itself).  NotificationArea: whether the program's icon will
  // have a place; without one the graph windows stand in for it.
  explicit TfmWelcome(std::function<void()> OnLanguageChange = {}, bool NotificationArea = true);

  static constexpr int FormWidth = 740;
  static constexpr int FormHeight = 420;

  QComboBox& Languages() { return *cmbLang; }
  QRadioButton& ApplicationMode() { return *rbApplications; }
  QPushButton& FinishButton() { return *btFinish; }
  QLabel& FinishText() { return *lblFinish; }
  // Why the application mode cannot be chosen; hidden when it can.
  QLabel& ModeUnavailableText() { return *lblModeWhy; }
  // The mode chosen: 0 adapters or routers, 1 applications.
  int Mode() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void LanguageChange();
  void Translate();

  QLabel* lblLang;
  QComboBox* cmbLang;
  QGroupBox* rgMode;
  QRadioButton* rbAdapters;
  QRadioButton* rbApplications;
  QLabel* lblModeWhy;
  QLabel* lblFinish;
  QWidget* pbTray;
  QPushButton* btFinish;
  std::function<void()> FOnLanguageChange;
  bool FShown = false;
  bool FNotificationArea = true;
  std::string FModeWhy;  // English; empty when the application mode can be chosen
};

}  // namespace Meterix
