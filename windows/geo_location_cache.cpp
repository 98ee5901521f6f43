/*
 * Finds the flag for an address in two steps: the IP database turns the text into a country code,
 * and the base image list looks up that code, with LoadImage supplying the picture. The folder is
 * resolved once, at construction, and serves both the database and the test for a possible
 * download.
 */
#include "windows/geo_location_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/system/os_util.h"
#include "platform/graphics/bitmap32.h"
#include "platform/graphics/svg_image.h"

namespace Meterix {

namespace Artwork {
std::string_view FlagSvgz(std::string_view Code);
}  // namespace Artwork

namespace {

std::string DataFolder(const std::string& Folder) {
  return Folder.empty() ? OSUtilities().GetDataFolder("Larkfield", "Meterix") : Folder;
}

}  // namespace

// FGeo is built from FFolder, so FFolder must stay declared before it in the class.
TGeoLocationCache::TGeoLocationCache(QWidget* Owner, const std::string& Folder)
    : TDynamicImageList(OSUtilities().GetSmallIconSize().X, OSUtilities().GetSmallIconSize().Y, Owner),
      FFolder(DataFolder(Folder)),
      FGeo(FFolder) {}

std::string_view TGeoLocationCache::FlagResource(std::string_view Name) {
  // Seven characters are "flag_" plus a two-letter code: "FLAG_DE" becomes "flag_de", and "de"
  // goes to the pack.
  if (Name.size() != 7) return {};
  std::string Lower(Name);
  for (char& C : Lower) C = char(std::tolower(static_cast<unsigned char>(C)));
  if (Lower.compare(0, 5, "flag_") != 0) return {};
  return Artwork::FlagSvgz(std::string_view(Lower).substr(5));
}

int TGeoLocationCache::GetImageIndex(std::string_view AddressText) {
  std::string Code;
  try {
    Code = FGeo.CountryCode(AddressText);
  } catch (const EMMDBError&) {
    return GetDefaultIndex();
  }
  if (Code.empty()) return GetDefaultIndex();
  // The base must be named: an unqualified call would come back here and take the code for an
  // address.
  return TDynamicImageList::GetImageIndex(Code);
}

bool TGeoLocationCache::LoadImage(const std::string& Name, QImage& Picture) {
  const std::string_view Svg = FlagResource("flag_" + Name);
  if (Svg.empty()) return false;
  // A base width of 16 at scale 1.5 gives 24 by 18 pixels; the lower bound of 1 keeps a tiny scale
  // from asking for an empty bitmap.
  const int Width = std::max(1, int(std::lround(BaseWidth() * GetScaleFactor())));
  const int Height = std::max(1, int(std::lround(Width * 3.0 / 4.0)));
  Platform::TBitmap32 Bitmap(Width, Height);
  Platform::RenderSvg(Svg, Bitmap, 0, 0, Width, Height);
  Picture = Bitmap.Image();
  return true;
}

// A folder that does not exist also answers false, since access fails on it.
bool TGeoLocationCache::CanDownload() const { return access(FFolder.c_str(), W_OK) == 0; }

}  // namespace Meterix
