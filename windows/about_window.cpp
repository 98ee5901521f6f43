/*
 * Builds the About box as a top-level window of fixed size: a row with logo, version and licence
 * above a group of usage statistics. The constructor lays out the widgets and leaves the group
 * hidden; ShowAbout then fills the statistics, shows the box and hands it back. The group appears
 * only when the database yields a summary. The first show event centres the window, and the site
 * set at build time decides whether the version line acts as a link.
 */
#include "windows/about_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "core/system/version.h"
#include "platform/graphics/svg_renderer.h"
#include "platform/os/desktop_actions.h"
#include "shell/tray_artwork.h"
#include "windows/center_on_screen.h"
#include "windows/usage_summary.h"

#ifndef METERIX_HOMEPAGE
#define METERIX_HOMEPAGE ""
#endif

namespace Meterix {

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// The logo, square and centred in its box whatever the box's shape.
class TLogoBox : public QWidget {
 public:
  explicit TLogoBox(QWidget* Parent) : QWidget(Parent) { setFixedSize(64, 64); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter Painter(this);
    const int Side = std::min(width(), height());
    // The spare length is split evenly on both sides: a box of 100 by 64 gives a side of 64 at x =
    // 18, y = 0.
    const QRect Square((width() - Side) / 2, (height() - Side) / 2, Side, Side);
    Platform::SVGRenderer().Draw(Painter, TrayArtwork("MAIN_ICON"), Square, devicePixelRatioF(), false);
  }
};

// The version line: a link when the build names a site.
class TVersionLabel : public QLabel {
 public:
  explicit TVersionLabel(QWidget* Parent) : QLabel(Parent) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override {
    QLabel::mouseReleaseEvent(Event);
    // Only a left button let go while still over the label counts, so dragging off it first
    // cancels the click. The position is relative to the label, as rect() is.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) &&
        !TfmAbout::Homepage().empty())
      Platform::OpenDocument(TfmAbout::Homepage());
  }
};

}  // namespace

std::string TfmAbout::Homepage() { return METERIX_HOMEPAGE; }

TfmAbout::TfmAbout() : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  // With no parent to delete it, the box must delete itself. A pointer from ShowAbout is therefore
  // dead once the box has closed.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("fmAbout"));
  setWindowTitle(QString::fromStdString(Tr("About")));
  setFixedSize(FormWidth, FormHeight);

  auto* pnLogoName = new QWidget(this);
  pnLogoName->setObjectName(QStringLiteral("pnLogoName"));
  pnLogoName->setFixedHeight(64);
  imLogo = new TLogoBox(pnLogoName);
  imLogo->setObjectName(QStringLiteral("imLogo"));
  lbVersion = new TVersionLabel(pnLogoName);
  lbVersion->setObjectName(QStringLiteral("lbVersion"));
  lbVersion->setText(QString::fromStdString(std::string(ProductName) + " " + VersionText));
  QFont Bold = lbVersion->font();
  Bold.setBold(true);
  lbVersion->setFont(Bold);
  if (!Homepage().empty()) {
    lbVersion->setCursor(Qt::PointingHandCursor);
    lbVersion->setToolTip(QString::fromStdString(Homepage()));
  }
  lbLicence = new QLabel(pnLogoName);
  lbLicence->setObjectName(QStringLiteral("lbLicence"));
  lbLicence->setText(QString::fromStdString(Tr("Free software under the GNU General Public License, version 3 or later.")));
  lbLicence->setWordWrap(true);
  auto* Top = new QHBoxLayout(pnLogoName);
  Top->setContentsMargins(0, 0, 0, 0);
  Top->addWidget(imLogo);
  auto* Names = new QVBoxLayout;
  Names->setSpacing(0);
  Names->addStretch(1);
  Names->addWidget(lbVersion);
  Names->addWidget(lbLicence);
  Names->addStretch(1);
  Top->addLayout(Names, 1);

  gbStats = new QGroupBox(this);
  gbStats->setObjectName(QStringLiteral("gbStats"));
  lbStats = new QLabel(gbStats);
  lbStats->setObjectName(QStringLiteral("lbStats"));
  lbStats->setWordWrap(true);
  lbStats->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbStats->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* Stats = new QVBoxLayout(gbStats);
  Stats->addWidget(lbStats);

  auto* Layout = new QVBoxLayout(this);
  // Without statistics the row stays at the top, not in the middle of the
  // room the hidden group leaves.
  Layout->addWidget(pnLogoName, 0, Qt::AlignTop);
  Layout->addWidget(gbStats, 1);
  gbStats->hide();
}

// Can be called again: each call replaces the text, and an empty summary hides a group that was
// shown before.
void TfmAbout::FillStatistics() {
  const std::string Summary = BuildUsageSummary(Database());
  if (Summary.empty()) {
    gbStats->hide();
    return;
  }
  // The label breaks lines at "\n"; the separator's "\r" would show as a box.
  QString Shown = QString::fromStdString(Summary);
  Shown.remove(QLatin1Char('\r'));
  gbStats->setTitle(QString::fromStdString(Tr("Since installation, Meterix has:")));
  lbStats->setText(Shown);
  gbStats->show();
}

TfmAbout* TfmAbout::ShowAbout() {
  auto* Box = new TfmAbout();
  Box->FillStatistics();
  Box->show();
  return Box;
}

void TfmAbout::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Show events come again when a hidden box is shown once more; centring just once keeps it where
  // the user moved it.
  if (FPlaced) return;
  FPlaced = true;
  CenterOnScreen(*this);
}

}  // namespace Meterix
