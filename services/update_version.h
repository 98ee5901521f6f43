// The update check's reading of the published version: the text of a
// small file from outside, so its own file, free of everything else (the
// fuzz target links only this).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Meterix {

// The thread's result codes.
enum TOnlineResult : int32_t {
  orSameVersion = 0,
  orNewVersion = 1,
  orLocalUnreadable = 2,
  orRemoteUnreadable = 3,
  orOtherFailure = 4,
};

// The published text as a version: characters below 33 removed from both
// ends, then at most MaxRemoteVersionLength characters, none of them a
// control byte.  False (and Version empty) for anything else, an empty
// text included.
inline constexpr size_t MaxRemoteVersionLength = 32;
bool ReadRemoteVersion(const std::string& Body, std::string& Version);

// Same when equal ignoring ASCII letter case, else new: there is no
// numeric order, a lower published version is an update too (a release
// may be withdrawn).
TOnlineResult CompareVersions(const std::string& Local, const std::string& Remote);

}  // namespace Meterix
