// The country flags of the connection monitor: an image list over the data
// folder's IP database, asked for an address text at every paint of its
// cell.  The database is opened once, when the cache is made; after a
// download the monitor makes a new cache.
//
// Flags come from the program's built-in pack ("FLAG_DE" and the like, one
// image per lower-case code, so "DE" and "de" share one), drawn 4:3 at the
// list's width times the owner's scale and centred by the list.  An address
// without a country, a text that is no address and a lookup that fails on a
// damaged database all give the default index: no flag, never an error at
// paint time.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <string>
#include <string_view>

#include "platform/ui/dynamic_image_list.h"
#include "services/geo_location.h"

namespace Meterix {

class TGeoLocationCache : public Platform::TDynamicImageList {
 public:
  // Folder: the data folder unless a test gives another.
  explicit TGeoLocationCache(QWidget* Owner = nullptr, const std::string& Folder = {});

  bool Available() const { return FGeo.Available(); }
  const TGeoLocation& Geo() const { return FGeo; }
  // The flag of the address's country; hides the list's look-up by name,
  // which it calls with the code.
  int GetImageIndex(std::string_view AddressText);
  // Whether a download could store a database: the data folder is writable.
  bool CanDownload() const;

  // The gzip'd SVG of a flag by its resource name ("FLAG_DE", any case);
  // empty when the pack has none.
  static std::string_view FlagResource(std::string_view Name);

 protected:
  bool LoadImage(const std::string& Name, QImage& Picture) override;

 private:
  std::string FFolder;
  TGeoLocation FGeo;
};

}  // namespace Meterix
