// mountinfo lines: id, parent, major:minor, root, mount point, options,
// optional fields, "-", type, source, super options.  Mount points with
// blanks are written with octal escapes, which are undone here.
#include "platform/net/cgroup_root.h"

#include <fstream>
#include <sstream>

namespace Meterix::Platform {

namespace {

std::string Unescape(const std::string& Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\\' && I + 3 < Text.size() &&
        Text[I + 1] >= '0' && Text[I + 1] <= '3' && Text[I + 2] >= '0' && Text[I + 2] <= '7' &&
        Text[I + 3] >= '0' && Text[I + 3] <= '7') {
      Out.push_back(char((Text[I + 1] - '0') * 64 + (Text[I + 2] - '0') * 8 + (Text[I + 3] - '0')));
      I += 3;
    } else {
      Out.push_back(Text[I]);
    }
  }
  return Out;
}

}  // namespace

std::string FindCgroup2Root(const std::string& MountInfo) {
  std::ifstream In(MountInfo);
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Dash = Line.find(" - ");
    if (Dash == std::string::npos) continue;
    std::istringstream After(Line.substr(Dash + 3));
    std::string Type;
    After >> Type;
    if (Type != "cgroup2") continue;
    std::istringstream Fields(Line.substr(0, Dash));
    std::string Id, Parent, Device, Root, MountPoint;
    Fields >> Id >> Parent >> Device >> Root >> MountPoint;
    // Only a mount of the hierarchy's root sees every process.
    if (Root == "/" && !MountPoint.empty()) return Unescape(MountPoint);
  }
  return {};
}

}  // namespace Meterix::Platform
