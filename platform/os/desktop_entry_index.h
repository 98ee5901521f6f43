// What the desktop calls a program: the Name of the XDG desktop entry
// whose TryExec (or else the program word of Exec) leads to its
// executable.  This is how a program is described to the user in place of
// the version resources other systems keep inside executables.
//
// The index is read once, from $XDG_DATA_HOME/applications and each
// $XDG_DATA_DIRS/applications in that order (the first entry for an
// executable wins, as the first folder wins for a desktop file id), and
// kept.  Entries are outside files: each is read only up to a size limit,
// lines are taken as they are, and Hidden entries count as absent.
// Executables are compared after links are resolved, so an entry naming
// /usr/bin/python3 describes /usr/bin/python3.11.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Meterix::Platform {

class TDesktopEntryIndex {
 public:
  // Reads the folders now.  Empty: the XDG folders of this environment.
  explicit TDesktopEntryIndex(const std::vector<std::string>& Folders = {});
  // The entry's Name for the executable at Path; false when none.
  bool Find(const std::string& Path, std::string& Name) const;
  size_t Size() const { return FNames.size(); }

  // The XDG applications folders, most important first.
  static std::vector<std::string> DefaultFolders();

 private:
  void ReadFolder(const std::string& Folder, int Depth);
  void ReadEntry(const std::string& File);
  std::unordered_map<std::string, std::string> FNames;  // canonical executable -> Name
};

// The description of an executable from the program's one index (read on
// first use); false when no desktop entry names it.
bool GetFileDescription(const std::string& Path, std::string& Description);

}  // namespace Meterix::Platform
