// Copies of build-tree files for tests that run them as another user.
// The build tree may lie under a private folder (a clone in a home folder
// of mode 0700) that the other user cannot enter; the copies live in a
// fresh root-owned folder of mode 0755 under /tmp, which every user can
// reach, and are removed with the object.
#pragma once

#include <string>

namespace Meterix::Testing {

class TReachableCopies {
 public:
  TReachableCopies();  // throws std::runtime_error when no folder can be made
  ~TReachableCopies();
  TReachableCopies(const TReachableCopies&) = delete;
  TReachableCopies& operator=(const TReachableCopies&) = delete;

  // Copies File into the folder as Name (its own name when empty), readable
  // and executable by everyone, and returns the copy's path.
  std::string Add(const std::string& File, const std::string& Name = {});
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FFolder;
};

}  // namespace Meterix::Testing
