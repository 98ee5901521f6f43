// Fuzz target: the published version file.  Findings: a text accepted as
// a version that is empty, longer than the limit, holds a control byte or
// starts or ends with a blank; a version that differs from itself in
// letter case only compared as new; or a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/update_version.h"

using namespace Meterix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Body(reinterpret_cast<const char*>(Data), Size);
  std::string Version;
  if (!ReadRemoteVersion(Body, Version)) {
    if (!Version.empty()) abort();
    return 0;
  }
  if (Version.empty() || Version.size() > MaxRemoteVersionLength) abort();
  if (static_cast<unsigned char>(Version.front()) < 33 || static_cast<unsigned char>(Version.back()) < 33) abort();
  for (unsigned char C : Version)
    if (C < 32 || C == 127) abort();
  if (Body.find(Version) == std::string::npos) abort();
  std::string Other = Version;
  for (char& C : Other)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  if (CompareVersions(Version, Other) != orSameVersion) abort();
  if (CompareVersions(Version, Version + "x") != orNewVersion) abort();
  return 0;
}
