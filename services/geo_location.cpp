/*
 * Picks one database file, vets it through its open descriptor, copies its bytes into memory and
 * builds the reader over them. A refused or unreadable file does not throw out of the constructor:
 * the reason goes to FError and FReader stays null, which CountryCode answers with an empty
 * string.
 */
#include "services/geo_location.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace Meterix {

std::string TGeoLocation::FindDatabase(const std::string& Folder) {
  DIR* Dir = opendir(Folder.c_str());
  if (!Dir) return {};
  std::vector<std::string> Names;
  while (const dirent* E = readdir(Dir)) {
    const std::string Name = E->d_name;
    // The length must exceed 5, so a file named just ".mmdb" is passed over.
    if (Name.size() > 5 && Name.compare(Name.size() - 5, 5, ".mmdb") == 0) Names.push_back(Name);
  }
  closedir(Dir);
  if (Names.empty()) return {};
  return Folder + "/" + *std::min_element(Names.begin(), Names.end());
}

TGeoLocation::TGeoLocation(const std::string& Folder) : FFileName(FindDatabase(Folder)) {
  if (FFileName.empty()) return;
  // O_NONBLOCK keeps the open from hanging on a FIFO with a fitting name. The checks below use
  // this descriptor, so they hold for the very file that is read, even if the name is replaced
  // meanwhile.
  const int Fd = open(FFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) {
    FError = FFileName + ": " + std::strerror(errno);
    return;
  }
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    FError = FFileName + " is not a regular file";
  } else if (St.st_mode & S_IWOTH) {
    FError = FFileName + " is writable by others";
  } else if (uint64_t(St.st_size) > TMMDBReader::MaxFileSize) {
    FError = FFileName + ": The database is too large";
  } else {
    std::string Why;
    if (!FFile.Read(Fd, Why)) FError = FFileName + ": " + Why;
  }
  close(Fd);
  if (!FError.empty()) return;
  try {
    // FFile is declared before FReader and so destroyed after it: the bytes outlive the reader.
    FReader = std::make_unique<TMMDBReader>(FFile.Bytes());
  } catch (const std::exception& E) {
    FError = FFileName + ": " + E.what();
  }
}

TGeoLocation::~TGeoLocation() = default;

std::string TGeoLocation::CountryCode(std::string_view AddressText) const {
  if (!FReader) return {};
  static constexpr std::string_view Path[] = {"country", "iso_code"};
  std::string Code;
  if (!FReader->LookupString(AddressText, Path, Code)) return {};
  for (char& C : Code) C = char(std::tolower(static_cast<unsigned char>(C)));
  return Code;
}

}  // namespace Meterix
