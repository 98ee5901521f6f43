// The IP database of the data folder, for the country flags of the
// connection monitor: the first "*.mmdb" of the folder in name order,
// read whole when the object is made and kept for its life, so a database
// replaced by a download reaches only objects made after it.
//
// The file is outside input (anyone who can write the folder can drop one):
// it must be a regular file, is opened without following a link, and is
// refused when others may write it.  A file that cannot be used leaves the
// object without a database; Error tells why.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "services/file_image.h"
#include "services/mmdb_reader.h"

namespace Meterix {

class TGeoLocation {
 public:
  // Folder: the program's data folder.
  explicit TGeoLocation(const std::string& Folder);
  ~TGeoLocation();
  TGeoLocation(const TGeoLocation&) = delete;
  TGeoLocation& operator=(const TGeoLocation&) = delete;

  // A database was opened and its metadata read.
  bool Available() const { return FReader != nullptr; }
  // The path of the database in use, or of the one refused.
  const std::string& FileName() const { return FFileName; }
  // Why no database is in use; empty when one is or none was found.
  const std::string& Error() const { return FError; }
  // The lower-case "country"/"iso_code" of the address's record; empty
  // when there is no database, no record or no such string.  A text the
  // reader cannot parse and a damaged database raise EMMDBError.
  std::string CountryCode(std::string_view AddressText) const;
  const TMMDBReader* Reader() const { return FReader.get(); }

  // The first "*.mmdb" of Folder in name order; empty when there is none.
  static std::string FindDatabase(const std::string& Folder);

 private:
  std::string FFileName;
  std::string FError;
  TFileImage FFile;
  std::unique_ptr<TMMDBReader> FReader;
};

}  // namespace Meterix
