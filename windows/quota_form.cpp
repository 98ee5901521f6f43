/*
 * Builds the quota window and keeps its figures current while it is open. The constructor stores
 * unsaved totals, fills the summary and the gauge, then subscribes to the traffic monitor's minute
 * tick, which reads the gauge again. The set-up button leads through a password check to a dialog
 * whose accepted values go straight into the shared quota model. The destructor ends the
 * subscription, then puts the two reminder options into the settings and saves them.
 */
#include "windows/quota_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/settings/language.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "platform/ui/run_guarded.h"
#include "shell/pass_prompt.h"
#include "traffic/traffic_monitor.h"
#include "windows/quota_gauge.h"
#include "windows/quota_modify.h"
#include "windows/window_totals.h"

namespace Meterix {

namespace {

QString TrQ(const std::string& Text) { return QString::fromStdString(Language().Translate(Text)); }

}  // namespace

TfmQuota::TfmQuota(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setWindowTitle(TrQ("My Quota"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(15, 15, 15, 15);
  Layout->setSpacing(15);

  gbQuotaInfo = new QGroupBox(TrQ("Quota summary"), this);
  auto* Summary = new QHBoxLayout(gbQuotaInfo);
  lbQuotaInfo = new QLabel(gbQuotaInfo);
  QFont Bold = lbQuotaInfo->font();
  Bold.setBold(true);
  lbQuotaInfo->setFont(Bold);
  lbQuotaInfo->setWordWrap(true);
  lbQuotaInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  btSetup = new QPushButton(TrQ("Settings..."), gbQuotaInfo);
  Summary->addSpacing(10);
  Summary->addWidget(lbQuotaInfo, 1);
  Summary->addSpacing(10);
  Summary->addWidget(btSetup, 0);
  Layout->addWidget(gbQuotaInfo, 0);

  pnInfo = new QWidget(this);
  auto* InfoLayout = new QVBoxLayout(pnInfo);
  InfoLayout->setContentsMargins(0, 0, 0, 0);
  QuotaInfo = new TQuotaInfo(pnInfo);
  InfoLayout->addWidget(QuotaInfo);
  Layout->addWidget(pnInfo, 1);

  auto* Controls = new QHBoxLayout();
  cbQuotaNotify = new QCheckBox(TrQ("Notify when quota reaches, %"), this);
  seThreshold = new QSpinBox(this);
  // The range has to come before setValue below, which clamps to it: a stored threshold of 5 shows
  // as 10, and 10 is what the destructor writes back.
  seThreshold->setRange(10, 100);
  seThreshold->setSingleStep(5);
  Controls->addWidget(cbQuotaNotify);
  Controls->addWidget(seThreshold);
  Controls->addStretch(1);
  Layout->addLayout(Controls, 0);

  const TSettings& S = Settings();
  cbQuotaNotify->setChecked(S.QuotaNotifyEnabled);
  seThreshold->setValue(S.QuotaNotifyThreshold);
  // An exception must not leave a slot and pass through Qt's event loop, so the click runs
  // guarded.
  connect(btSetup, &QPushButton::clicked, this, [this] { Platform::RunGuarded([this] { btSetupClick(); }); });

  // The figures are current: what was counted since the last minute is
  // stored first.
  SaveUnsavedTotals();
  UpdateSummary();
  RefreshGauge();
  // The callback holds this, so the id is kept for the destructor to end the subscription.
  FMinuteId = TrafficMonitor().SubscribeMinute([this](const TTrafficMonitor::TTick&) { RefreshGauge(); });

  resize(720, 520);
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect Frame = frameGeometry();
    Frame.moveCenter(Screen->availableGeometry().center());
    move(Frame.topLeft());
  }
}

TfmQuota::~TfmQuota() {
  // Done first, so that no later tick reaches a window being torn down. The check box and spin box
  // can still be read below, as QWidget deletes its children only after this body.
  TrafficMonitor().Unsubscribe(FMinuteId);
  TSettings& S = Settings();
  S.QuotaNotifyEnabled = cbQuotaNotify->isChecked();
  S.QuotaNotifyThreshold = seThreshold->value();
  // A destructor must not raise: a failing save goes to the error box.
  Platform::RunGuarded([&S] { S.Save(); });
}

void TfmQuota::UpdateSummary() { lbQuotaInfo->setText(QString::fromStdString(Quota().GetDescription())); }

// When the read fails, the gauge goes on showing its last data, since TQuotaInfo::Refresh replaces
// them only at its end.
void TfmQuota::RefreshGauge() {
  Platform::RunGuarded([this] { QuotaInfo->Refresh(); });
}

void TfmQuota::btSetupClick() {
  if (!CheckPassword(this)) return;
  TQuota& Q = Quota();
  TfmQuotaModify Dialog(this);
  Dialog.SetQuotaKind(Q.Kind);
  Dialog.SetQuotaHours(Q.Hours);
  Dialog.SetQuotaTraffic(Q.Traffic);
  Dialog.SetAllowanceUnit(Q.Unit);
  Dialog.SetOnPeakAllowance(Q.OnPeakAllowance);
  Dialog.SetOffPeakAllowance(Q.OffPeakAllowance);
  // Up to here only the dialog was filled, so cancelling leaves the quota as it was. The casts
  // below lose nothing: those getters answer 3 at most.
  if (Dialog.exec() != QDialog::Accepted) return;
  Q.Kind = uint8_t(Dialog.GetQuotaKind());
  Q.Hours = uint8_t(Dialog.GetQuotaHours());
  Q.Traffic = uint8_t(Dialog.GetQuotaTraffic());
  Q.Unit = uint8_t(Dialog.GetAllowanceUnit());
  Q.OnPeakAllowance = Dialog.GetOnPeakAllowance();
  Q.OffPeakAllowance = Dialog.GetOffPeakAllowance();
  UpdateSummary();
  RefreshGauge();
}

}  // namespace Meterix
