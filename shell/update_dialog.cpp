/*
 * Builds the update notice by hand in pixels: the constructor scales the design measures to the
 * screen, works upwards from the bottom edge through the optional button and the two version
 * lines, and gives the heading panel the height that remains. ShowUpdateDialog keeps the dialog on
 * the stack and blocks in exec() until it closes. A click on the button goes through RunGuarded to
 * DownloadClick, which opens the stored address and ends that exec().
 */
#include "shell/update_dialog.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <cmath>

#include "core/settings/text_format.h"
#include "core/system/display_metrics.h"
#include "core/system/os_util.h"
#include "core/system/version.h"
#include "platform/graphics/bitmap32.h"
#include "platform/graphics/svg_image.h"
#include "platform/ui/run_guarded.h"
#include "shell/tray_artwork.h"

namespace Meterix {

namespace {

// The application icon's natural size, the large icon of the desktop.
constexpr int IconDesignSize = 32;

// Design pixels at 96 dpi to screen pixels, halves rounded away from zero: at 120 dpi a margin of
// 10 gives 12.5 and so 13.
int Scaled(int Value) { return int(std::lround(Value * DisplayMetrics().ScreenDpi() / 96.0)); }

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

}  // namespace

TfmUpdateFound::TfmUpdateFound(const std::function<std::string(const std::string&)>& GetText,
                               const std::string& LocalVersion, const std::string& RemoteVersion,
                               const std::string& DownloadUrl)
    : FDownloadUrl(DownloadUrl) {
  setWindowTitle(Q(GetText("Update Found")));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);
  const int W = Scaled(DesignWidth), H = Scaled(DesignHeight), M = Scaled(DesignMargin);
  setFixedSize(W, H);

  // From the bottom edge up: the button, then the two version lines.
  int Bottom = H - M;
  // Bottom is the lowest free edge. At 96 dpi it starts at 210, the button takes 170 to 210, and
  // the lines then start from 160; without an address they move down into the button's place and
  // FDownload stays null.
  if (!FDownloadUrl.empty()) {
    FDownload = new QPushButton(Q(GetText("Download Now")), this);
    FDownload->setGeometry(M, Bottom - 4 * M, W - 2 * M, 4 * M);
    FDownload->setDefault(true);
    connect(FDownload, &QPushButton::clicked, this, [this] { Platform::RunGuarded([this] { DownloadClick(); }); });
    Bottom -= 4 * M + M;
  }
  const int LineHeight = fontMetrics().height();
  FYourVersion = new QLabel(Q(GetText("Your version") + ": " + LocalVersion), this);
  // Plain text, because a QLabel left to itself may take a text with tags for rich text.
  FYourVersion->setTextFormat(Qt::PlainText);
  FYourVersion->setGeometry(M, Bottom - LineHeight, W - 2 * M, LineHeight);
  Bottom -= LineHeight + M;
  FNewVersion = new QLabel(Q(GetText("New version") + ": " + RemoteVersion), this);
  FNewVersion->setTextFormat(Qt::PlainText);
  FNewVersion->setGeometry(M, Bottom - LineHeight, W - 2 * M, LineHeight);
  Bottom -= LineHeight + M;

  // The panel fills what is left above them.
  auto* Panel = new QWidget(this);
  Panel->setGeometry(M, M, W - 2 * M, std::max(0, Bottom - M));
  const int IconSize = Scaled(IconDesignSize);
  Platform::TBitmap32 Icon(IconSize, IconSize);
  Platform::RenderSvg(TrayArtwork("MAIN_ICON"), Icon, 0, 0, IconSize, IconSize);
  auto* Picture = new QLabel(Panel);
  Picture->setPixmap(QPixmap::fromImage(Icon.Image()));
  Picture->setGeometry(0, 0, IconSize, IconSize);
  FHeading = new QLabel(Q(FormatText(GetText("New version of %s is available!"), {std::string(ProductName)})), Panel);
  FHeading->setTextFormat(Qt::PlainText);
  FHeading->setWordWrap(true);
  FHeading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Taken from the label's own font, so that only the weight changes.
  QFont Bold = FHeading->font();
  Bold.setBold(true);
  FHeading->setFont(Bold);
  FHeading->setGeometry(IconSize + M, 0, Panel->width() - IconSize - M, Panel->height());

  // Centred on the screen, whatever window is active.
  if (const QScreen* S = QGuiApplication::primaryScreen())
    move(S->availableGeometry().center() - QPoint(W / 2, H / 2));
}

void TfmUpdateFound::DownloadClick() {
  OSUtilities().OpenDocument(FDownloadUrl);
  accept();
}

void ShowUpdateDialog(const std::function<std::string(const std::string&)>& GetText, const std::string& LocalVersion,
                      const std::string& RemoteVersion, const std::string& DownloadUrl) {
  TfmUpdateFound Dialog(GetText, LocalVersion, RemoteVersion, DownloadUrl);
  Dialog.exec();
}

}  // namespace Meterix
