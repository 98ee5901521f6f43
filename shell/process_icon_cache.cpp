#include "shell/process_icon_cache.h"

#include <sys/stat.h>

#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/system/os_util.h"
#include "platform/graphics/bitmap32.h"
#include "platform/graphics/svg_image.h"

namespace Meterix {

namespace Artwork {
std::string_view ProcessServiceSvg();
}

namespace {

// Icons are small; anything bigger is not an icon, and a decoder must not
// be handed a file of any size.
constexpr off_t MaxIconFileSize = 4 * 1024 * 1024;
constexpr int MaxDecodedSide = 1024;

bool IsIconFile(const std::string& Path) {
  struct stat St {};
  return ::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && St.st_size > 0 && St.st_size <= MaxIconFileSize;
}

QImage ReadIconFile(const std::string& Path, int Size) {
  if (!IsIconFile(Path)) return {};
  QImageReader Reader(QString::fromStdString(Path));
  if (Reader.format() == "svg" || Reader.format() == "svgz") {
    // Vector files are rendered at the size wanted instead of being scaled.
    Reader.setScaledSize(QSize(Size, Size));
  } else {
    const QSize Natural = Reader.size();
    if (!Natural.isValid() || Natural.width() > MaxDecodedSide || Natural.height() > MaxDecodedSide) return {};
  }
  return Reader.read();
}

// Qt looks into its icon themes only when a theme is named and only in
// its search paths; a session without a desktop's platform theme has
// neither.  The XDG data folders' icons/ are where themes are installed,
// and hicolor is the theme every icon theme falls back to.
void PrepareIconThemes() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  QStringList Paths = QIcon::themeSearchPaths();
  std::vector<std::string> Folders;
  if (const char* Home = std::getenv("HOME"); Home && *Home) Folders.push_back(std::string(Home) + "/.icons");
  for (const auto& Data : Platform::TDesktopEntryIndex::DataFolders()) Folders.push_back(Data + "/icons");
  for (const auto& F : Folders) {
    const QString Folder = QString::fromStdString(F);
    if (!Paths.contains(Folder)) Paths << Folder;
  }
  QIcon::setThemeSearchPaths(Paths);
  if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
  if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

bool EndsWith(const std::string& Text, const char* Suffix) {
  const size_t N = std::strlen(Suffix);
  return Text.size() >= N && Text.compare(Text.size() - N, N, Suffix) == 0;
}

QImage ThemeIcon(std::string Name, int Size) {
  // Old entries name the file of an icon ("tool.png") where a theme name
  // is meant.
  for (const char* Extension : {".png", ".svg", ".xpm"})
    if (EndsWith(Name, Extension)) Name.resize(Name.size() - std::strlen(Extension));
  if (Name.empty() || Name.find('/') != std::string::npos) return {};
  PrepareIconThemes();
  const QIcon Icon = QIcon::fromTheme(QString::fromStdString(Name));
  if (!Icon.isNull()) {
    const QImage Picture = Icon.pixmap(QSize(Size, Size), 1.0).toImage();
    if (!Picture.isNull()) return Picture;
  }
  // Programs that install no theme icon put one into pixmaps/.
  for (const auto& Data : Platform::TDesktopEntryIndex::DataFolders())
    for (const char* Extension : {".png", ".svg", ".xpm"}) {
      QImage Picture = ReadIconFile(Data + "/pixmaps/" + Name + Extension, Size);
      if (!Picture.isNull()) return Picture;
    }
  return {};
}

// Exactly Size × Size: a larger or smaller icon is resampled with the
// smooth filter, a wide one is centred on a transparent square.
QImage ToSquare(const QImage& Picture, int Size) {
  QImage Source = Picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (Source.width() == Size && Source.height() == Size) return Source;
  const QImage Scaled = Source.scaled(Size, Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (Scaled.width() == Size && Scaled.height() == Size) return Scaled;
  QImage Square(Size, Size, QImage::Format_ARGB32_Premultiplied);
  Square.fill(Qt::transparent);
  QPainter P(&Square);
  P.drawImage((Size - Scaled.width()) / 2, (Size - Scaled.height()) / 2, Scaled);
  P.end();
  return Square;
}

}  // namespace

TProcessIconCache::TProcessIconCache(QWidget* Owner, const Platform::TDesktopEntryIndex* Entries)
    : TDynamicImageList(OSUtilities().GetSmallIconSize().X, OSUtilities().GetSmallIconSize().Y, Owner),
      FEntries(Entries ? Entries : &Platform::DesktopEntries()) {
  InitImages();
}

int TProcessIconCache::DeviceSize() const {
  return std::max(1, int(std::lround(BaseWidth() * GetScaleFactor())));
}

QImage TProcessIconCache::ServicePicture(int Size) {
  Platform::TBitmap32 Bitmap(Size, Size);
  Platform::RenderSvg(Artwork::ProcessServiceSvg(), Bitmap, 0, 0, Size, Size);
  return Bitmap.Image();
}

void TProcessIconCache::InitImages() {
  std::vector<QImage> Sizes{ServicePicture(BaseWidth())};
  if (const int Device = DeviceSize(); Device != BaseWidth()) Sizes.push_back(ServicePicture(Device));
  AddMultipleResolutions(Sizes);
}

bool TProcessIconCache::LoadExeIcon(const std::string& Path, const Platform::TDesktopEntryIndex& Entries, int Size,
                                    QImage& Picture) {
  const Platform::TDesktopEntry* Entry = Entries.Lookup(Path);
  if (!Entry || Entry->Icon.empty() || Size <= 0) return false;
  const QImage Found = Entry->Icon[0] == '/' ? ReadIconFile(Entry->Icon, Size) : ThemeIcon(Entry->Icon, Size);
  if (Found.isNull() || Found.width() <= 0 || Found.height() <= 0) return false;
  Picture = ToSquare(Found, Size);
  return true;
}

bool TProcessIconCache::LoadImage(const std::string& Name, QImage& Picture) {
  return LoadExeIcon(Name, *FEntries, DeviceSize(), Picture);
}

}  // namespace Meterix
