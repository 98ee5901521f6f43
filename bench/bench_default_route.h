// The link of this machine's default route: the adapter a user would meter.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace Meterix::Bench {

// "lo" when there is none.
inline std::string DefaultRouteLink() {
  std::ifstream In("/proc/net/route");
  std::string Line;
  std::getline(In, Line);
  while (std::getline(In, Line)) {
    std::istringstream Fields(Line);
    std::string Link, Destination;
    if (Fields >> Link >> Destination && Destination == "00000000") return Link;
  }
  return "lo";
}

}  // namespace Meterix::Bench
