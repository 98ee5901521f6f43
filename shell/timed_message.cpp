#include "shell/timed_message.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/formats/date_time.h"
#include "core/system/display_metrics.h"
#include "core/settings/language.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "platform/ui/run_guarded.h"

namespace Meterix {

namespace {

std::vector<TfmTimedMessage*> OpenList;

// Filled with the translated kind of window when it is shown.
constexpr const char* CaptionPattern = "Meterix %s";

QString Tr(const char* Text) { return QString::fromStdString(Language().Translate(Text)); }

int ScaleToScreen(int Pixels) {
  return static_cast<int>(std::lround(Pixels * static_cast<double>(DisplayMetrics().ScreenDpi()) / 96.0));
}

// The reminder choices by time, in the order of the list.
enum TRemindTime { rtOneHour, rtOneDay, rtThreeDays, rtAWeek, rtEndOfPeriod };

TDateTime NextReminder(int Choice) {
  const TDateTime Start = Now();
  switch (Choice) {
    case rtOneHour:
      return Start + 1.0 / 24.0;
    case rtOneDay:
      return Start + 1;
    case rtThreeDays:
      return Start + 3;
    case rtAWeek:
      return Start + 7;
    default: {
      // A quota kind the period rule does not know leaves the bounds as
      // they are: today then stands for the period.
      TDateTime First = Today(), Last = Today();
      Quota().GetPeriod(First, Last);
      return ComposeDateTime(DateOf(Last), EncodeTime(23, 59, 59, 999));
    }
  }
}

// Quitting the application closes every window it has before the event
// loop ends.  The timed windows belong to the application and are freed
// with it: quitting is no answer to them (the shut-down window's handler
// would read it as "not cancelled"), so they are taken away before that
// sweep, without their close handlers.
class TQuitWatch : public QObject {
 public:
  using QObject::QObject;
  static void Install() {
    static QPointer<TQuitWatch> Installed;
    QCoreApplication* App = QCoreApplication::instance();
    if (!App || Installed) return;
    Installed = new TQuitWatch(App);
    App->installEventFilter(Installed);
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Quit && Watched == QCoreApplication::instance()) {
      const std::vector<TfmTimedMessage*> Open = TfmTimedMessage::OpenWindows();
      for (TfmTimedMessage* Window : Open) Window->FreeWithoutClosing();
    }
    return false;
  }
};

}  // namespace

TfmTimedMessage::TfmTimedMessage() : TfmTimedMessage(400, 208) {}

TfmTimedMessage::TfmTimedMessage(int Width, int Height) : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(CaptionPattern));
  resize(ScaleToScreen(Width), ScaleToScreen(Height));

  lbInfo = new QLabel(this);
  lbInfo->setObjectName(QStringLiteral("lbInfo"));
  lbInfo->setAlignment(Qt::AlignCenter);
  lbInfo->setWordWrap(true);
  lbInfo->setTextFormat(Qt::PlainText);  // alert texts quote adapter names and server errors
  lbCountDown = new QLabel(QStringLiteral("..."), this);
  lbCountDown->setObjectName(QStringLiteral("lbCountDown"));
  lbCountDown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  FLayout = new QVBoxLayout(this);
  FLayout->addWidget(lbInfo, 1);
  FLayout->addWidget(lbCountDown);

  tmCountdown.setInterval(1000);
  connect(&tmCountdown, &QTimer::timeout, this, [this] { Platform::RunGuarded([this] { CountDown(); }); });
  tmCountdown.start();

  // Owned by the application: freed when it quits, without a close.
  TQuitWatch::Install();
  if (QCoreApplication* App = QCoreApplication::instance())
    connect(App, &QCoreApplication::aboutToQuit, this, &TfmTimedMessage::FreeWithoutClosing);
  OpenList.push_back(this);
}

void TfmTimedMessage::FreeWithoutClosing() {
  FClosed = true;
  tmCountdown.stop();
  Unregister();
  hide();
  deleteLater();
}

TfmTimedMessage::~TfmTimedMessage() { Unregister(); }

const std::vector<TfmTimedMessage*>& TfmTimedMessage::OpenWindows() { return OpenList; }

void TfmTimedMessage::Unregister() { std::erase(OpenList, this); }

void TfmTimedMessage::Start(int Seconds, const std::string& Text, TCloseHandler OnClose) {
  FSecondsLeft = std::min(Seconds, std::numeric_limits<int>::max() - 1) + 1;
  SetMessageText(Text);
  FOnClose = std::move(OnClose);
  show();
  // Centred with its frame, which is known once the window is shown.
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect Frame = frameGeometry();
    Frame.moveCenter(Screen->availableGeometry().center());
    move(Frame.topLeft());
  }
}

void TfmTimedMessage::SetMessageText(const std::string& Text) { lbInfo->setText(QString::fromStdString(Text)); }

std::string TfmTimedMessage::MessageText() const { return lbInfo->text().toStdString(); }

void TfmTimedMessage::AddMessage(const std::string& Text, int Seconds) {
  if (FClosed) return;
  const std::string Shown = MessageText();
  if (Shown.find(Text) == std::string::npos) SetMessageText(Shown.empty() ? Text : Shown + "\n\n" + Text);
  FSecondsLeft = std::max(FSecondsLeft, std::min(Seconds, std::numeric_limits<int>::max() - 1) + 1);
}

void TfmTimedMessage::InsertRow(QWidget* Row) { FLayout->insertWidget(FLayout->indexOf(lbCountDown), Row); }

void TfmTimedMessage::CountDown() {
  if (FClosed) return;
  --FSecondsLeft;
  lbCountDown->setText(QString::fromStdString(
      FormatText("%d %s", {static_cast<int64_t>(FSecondsLeft), Language().Translate("s")})));
  if (FSecondsLeft <= 0) close();
}

void TfmTimedMessage::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (Event->spontaneous()) return;
  Platform::RunGuarded([this] {
    setWindowTitle(QString::fromStdString(FormatText(CaptionPattern, {Language().Translate("Notification")})));
    if (tmCountdown.isActive()) CountDown();
  });
}

void TfmTimedMessage::closeEvent(QCloseEvent* Event) {
  Event->accept();
  if (FClosed) return;
  FClosed = true;
  tmCountdown.stop();
  Unregister();
  Platform::RunGuarded([this] { FormClose(); });
}

void TfmTimedMessage::FormClose() {
  if (FOnClose) FOnClose(*this);
}

TfmTimedMessagePostpone::TfmTimedMessagePostpone() : TfmTimedMessage(400, 354) {
  RemindMeGroupBox = new QGroupBox(this);
  RemindMeGroupBox->setObjectName(QStringLiteral("RemindMeGroupBox"));
  rbRemindTime = new QRadioButton(Tr("Remind me again in"), RemindMeGroupBox);
  rbRemindTime->setObjectName(QStringLiteral("rbRemindTime"));
  cmbRemindTime = new QComboBox(RemindMeGroupBox);
  cmbRemindTime->setObjectName(QStringLiteral("cmbRemindTime"));
  for (const char* Item : {"One hour", "One day", "Three days", "A week", "Never in this period"})
    cmbRemindTime->addItem(Tr(Item));
  cmbRemindTime->setCurrentIndex(0);
  rbRemindSize = new QRadioButton(Tr("Remind me again when I have used"), RemindMeGroupBox);
  rbRemindSize->setObjectName(QStringLiteral("rbRemindSize"));
  cmbRemindSize = new QComboBox(RemindMeGroupBox);
  cmbRemindSize->setObjectName(QStringLiteral("cmbRemindSize"));

  // The two radio buttons live in one grid with their lists, so they are
  // grouped by hand.
  FRemindGroup = new QButtonGroup(this);
  FRemindGroup->addButton(rbRemindTime);
  FRemindGroup->addButton(rbRemindSize);
  // Each list sits indented under its radio button, so that long
  // translations still fit the window's width.
  auto* Grid = new QGridLayout(RemindMeGroupBox);
  Grid->addWidget(rbRemindTime, 0, 0, 1, 2);
  Grid->addWidget(cmbRemindTime, 1, 1);
  Grid->addWidget(rbRemindSize, 2, 0, 1, 2);
  Grid->addWidget(cmbRemindSize, 3, 1);
  Grid->setColumnMinimumWidth(0, ScaleToScreen(16));
  Grid->setColumnStretch(1, 1);
  for (QComboBox* List : {cmbRemindTime, cmbRemindSize}) {
    List->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    List->setMinimumContentsLength(8);
  }
  InsertRow(RemindMeGroupBox);

  // Steps of five above the threshold, up to 100%; a threshold that is not
  // a percentage (negative) starts the steps at 5%.
  const int Threshold = Settings().QuotaNotifyThreshold;
  if (Threshold < 100) {
    for (int P = 100; P > std::max(Threshold, 0); P -= 5)
      cmbRemindSize->insertItem(0, QString::fromStdString(FormatText("%d%%", {static_cast<int64_t>(P)})), P);
  } else {
    cmbRemindSize->addItem(QStringLiteral("100%"), 100);
  }
  cmbRemindSize->setCurrentIndex(0);

  const int ReminderType = Settings().QuotaReminderType;
  if (ReminderType == 0) rbRemindTime->setChecked(true);
  if (ReminderType == 1) rbRemindSize->setChecked(true);

  // Choosing from a list means reminding that way.
  connect(cmbRemindTime, &QComboBox::activated, this, [this] { rbRemindTime->setChecked(true); });
  connect(cmbRemindSize, &QComboBox::activated, this, [this] { rbRemindSize->setChecked(true); });
}

void TfmTimedMessagePostpone::FormClose() {
  TSettings& S = Settings();
  if (rbRemindTime->isChecked()) {
    S.QuotaNextNotify = NextReminder(cmbRemindTime->currentIndex());
    S.QuotaReminderType = 0;
  } else if (rbRemindSize->isChecked()) {
    S.QuotaNextNotify = Now();
    S.QuotaReminderType = 1;
    S.QuotaNotifyThreshold = cmbRemindSize->currentData().toInt();
  }
  S.Save();
  TfmTimedMessage::FormClose();
}

TfmTimedMessageShutdown::TfmTimedMessageShutdown() {
  btCancel = new QPushButton(Tr("Cancel Shutdown"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  FLayout->addWidget(btCancel);
  connect(btCancel, &QPushButton::clicked, this, [this] {
    FCancelled = true;
    close();
  });
}

}  // namespace Meterix
