/*
 * Builds the first-run form, keeps its texts in the chosen language and hands the chosen mode to
 * the settings. The constructor fills and preselects the controls before it connects them, so the
 * preselected language takes effect only at the first show, through LanguageChange. Later picks in
 * the list take the same path: switch the language, translate this form, then call the owner's
 * callback. The button, Return and the close box all end in closeEvent, the one place where the
 * mode is stored.
 */
#include "windows/welcome_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/system/version.h"
#include "platform/graphics/svg_renderer.h"
#include "traffic/process_track.h"
#include "windows/center_on_screen.h"

namespace Meterix {

namespace Artwork {
std::string_view WelcomeTraySvg();
}  // namespace Artwork

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }
QString QTr(const char* Text) { return QString::fromStdString(Tr(Text)); }

}  // namespace

TfmWelcome::TfmWelcome(std::function<void()> OnLanguageChange, bool NotificationArea)
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      FOnLanguageChange(std::move(OnLanguageChange)),
      FNotificationArea(NotificationArea) {
  setObjectName(QStringLiteral("fmWelcome"));
  setWindowTitle(QString::fromUtf8(ProductName));
  setFixedSize(FormWidth, FormHeight);

  lblLang = new QLabel(this);
  cmbLang = new QComboBox(this);
  cmbLang->setObjectName(QStringLiteral("cmbLang"));
  cmbLang->setMaxVisibleItems(13);
  lblLang->setBuddy(cmbLang);
  std::vector<std::string> Names;
  Language().GetLanguageList(Names);
  std::sort(Names.begin(), Names.end());
  for (const std::string& Name : Names) cmbLang->addItem(QString::fromStdString(Name));
  std::string System = Language().GetSystemLanguage();
  // The system language is used only if the list has it; otherwise the choice falls back to
  // English, so the box and the language applied later agree.
  if (std::find(Names.begin(), Names.end(), System) == Names.end()) System = "English";
  cmbLang->setCurrentText(QString::fromStdString(System));

  rgMode = new QGroupBox(this);
  rgMode->setObjectName(QStringLiteral("rgMode"));
  rbAdapters = new QRadioButton(rgMode);
  rbApplications = new QRadioButton(rgMode);
  rbAdapters->setChecked(true);
  FModeWhy = TProcessCollector::UnavailableReason();
  // An empty reason means the collector can run. Otherwise the button is disabled and the adapter
  // choice, checked above, stands.
  rbApplications->setEnabled(FModeWhy.empty());
  // Under the choice it cannot take, in a word: what is missing.
  lblModeWhy = new QLabel(rgMode);
  lblModeWhy->setObjectName(QStringLiteral("lblModeWhy"));
  lblModeWhy->setWordWrap(true);
  // Indents the reason by the width of the radio mark and its gap, so it lines up with the text of
  // the button above.
  lblModeWhy->setContentsMargins(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                                     style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing),
                                 0, 0, 0);
  lblModeWhy->setVisible(!FModeWhy.empty());
  auto* Modes = new QVBoxLayout(rgMode);
  Modes->addWidget(rbAdapters);
  Modes->addWidget(rbApplications);
  Modes->addWidget(lblModeWhy);

  lblFinish = new QLabel(this);
  lblFinish->setWordWrap(true);
  pbTray = new QWidget(this);
  pbTray->setObjectName(QStringLiteral("pbTray"));
  // The picture is painted from eventFilter, which spares a widget class of its own for it.
  pbTray->installEventFilter(this);
  btFinish = new QPushButton(this);
  btFinish->setObjectName(QStringLiteral("btFinish"));
  btFinish->setDefault(true);
  btFinish->setAutoDefault(true);

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(lblLang);
  Layout->addWidget(cmbLang);
  Layout->addWidget(rgMode);
  Layout->addWidget(lblFinish);
  // The picture alone has a stretch factor, so it takes the height the other rows leave.
  Layout->addWidget(pbTray, 1);
  Layout->addWidget(btFinish);

  connect(cmbLang, &QComboBox::currentTextChanged, this, [this] { LanguageChange(); });
  connect(btFinish, &QPushButton::clicked, this, [this] { close(); });
  Translate();
}

// A disabled button can still be checked by code, so the application mode counts only when it is
// enabled as well.
int TfmWelcome::Mode() const { return rbApplications->isChecked() && rbApplications->isEnabled() ? 1 : 0; }

// Sets every text of the form anew from its English original, so it can run after each switch of
// language.
void TfmWelcome::Translate() {
  lblLang->setText(QTr("Language"));
  rgMode->setTitle(QTr("Mode"));
  rbAdapters->setText(QTr("Monitor a network adapter on this computer or a remote router."));
  rbApplications->setText(QTr("Monitor application Internet usage while excluding local network traffic."));
  lblFinish->setText(FNotificationArea
                         ? QTr("Once you close this window, Meterix will start and will be available through the icon "
                               "in the notification area.")
                         : QTr("Once you close this window, Meterix will start. The desktop has no notification area "
                               "for its icon: the graph windows will be open instead, and their right-click menu "
                               "opens the program's other windows and Exit."));
  btFinish->setText(QTr("Continue"));
  // FModeWhy itself stays English, as it is the key for the next translation.
  if (!FModeWhy.empty()) lblModeWhy->setText(QString::fromStdString(Tr(FModeWhy)));
}

// The language must be switched first, as Translate and the callback both read texts from it.
void TfmWelcome::LanguageChange() {
  Language().SetLanguage(cmbLang->currentText().toStdString());
  Translate();
  if (FOnLanguageChange) FOnLanguageChange();
}

void TfmWelcome::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // A window can be shown more than once; the language, focus and position are set only the first
  // time, so a later show does not undo the user's changes.
  if (FShown) return;
  FShown = true;
  LanguageChange();
  cmbLang->setFocus();
  CenterOnScreen(*this);
}

void TfmWelcome::closeEvent(QCloseEvent* Event) {
  // The close box counts as Continue: the choice stands either way.
  Settings().TrackMode = uint8_t(Mode());
  QWidget::closeEvent(Event);
}

void TfmWelcome::keyPressEvent(QKeyEvent* Event) {
  // Only a dialog has a default button of its own: here Return and Enter,
  // which the language list passes up, press Continue the same way.
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    // Goes through the button's clicked signal, and so through close() and closeEvent, which
    // stores the mode.
    btFinish->click();
    return;
  }
  QWidget::keyPressEvent(Event);
}

// Returning true for a paint event keeps the widget's own painting from running after it.
bool TfmWelcome::eventFilter(QObject* Watched, QEvent* Event) {
  // The picture points at an icon in a panel: without a notification area
  // there is none to point at, and the room stays empty.
  if (Watched == pbTray && Event->type() == QEvent::Paint && !FNotificationArea) return true;
  if (Watched == pbTray && Event->type() == QEvent::Paint) {
    // Left-aligned at the bottom, its shape kept.
    QPainter Painter(pbTray);
    const QRectF Box = pbTray->rect();
    // The smaller ratio makes the 320 by 96 picture fit both ways. In a box of 640 by 240 the
    // ratios are 2 and 2.5: it is drawn 640 by 192, its top at 48.
    const double Scale = std::min(Box.width() / 320.0, Box.height() / 96.0);
    const QRect Picture(0, int(Box.height() - 96 * Scale), int(320 * Scale), int(96 * Scale));
    Platform::SVGRenderer().Draw(Painter, Artwork::WelcomeTraySvg(), Picture, devicePixelRatioF(), false);
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace Meterix
