#include "kinlet/net/smtp/secret_scrub.h"

#include <algorithm>

namespace Kinlet {

std::string ScrubSecrets(const std::string& Text, const std::vector<std::string>& Secrets) {
  std::vector<bool> Covered(Text.size(), false);
  bool Any = false;
  for (const std::string& Secret : Secrets) {
    if (Secret.empty()) continue;
    // Overlapping occurrences count too ("aa" twice in "aaa"); each byte is
    // marked once however many occurrences cover it.
    size_t MarkedTo = 0;
    for (size_t Pos = Text.find(Secret); Pos != std::string::npos; Pos = Text.find(Secret, Pos + 1)) {
      const size_t End = Pos + Secret.size();
      for (size_t I = std::max(Pos, MarkedTo); I < End; ++I) Covered[I] = true;
      MarkedTo = std::max(MarkedTo, End);
      Any = true;
    }
  }
  if (!Any) return Text;
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    if (!Covered[I]) {
      Out.push_back(Text[I]);
    } else if (I == 0 || !Covered[I - 1]) {
      Out.append("***");
    }
  }
  return Out;
}

}  // namespace Kinlet
