/*
 * Trims and checks a fetched version text, then compares it with the local one. Both steps look at
 * single bytes, so the result does not depend on the locale.
 */
#include "services/update_version.h"

namespace Meterix {

namespace {

char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; }

}  // namespace

bool ReadRemoteVersion(const std::string& Body, std::string& Version) {
  Version.clear();
  size_t First = 0, Last = Body.size();
  while (First < Last && static_cast<unsigned char>(Body[First]) < 33) ++First;
  while (Last > First && static_cast<unsigned char>(Body[Last - 1]) < 33) --Last;
  // The limit applies after trimming: "1.2" between forty blanks has length 3 and passes.
  if (First == Last || Last - First > MaxRemoteVersionLength) return false;
  for (size_t I = First; I < Last; ++I) {
    const unsigned char C = static_cast<unsigned char>(Body[I]);
    // Only control bytes inside the text get here; bytes from 128 up are accepted.
    if (C < 32 || C == 127) return false;
  }
  Version = Body.substr(First, Last - First);
  return true;
}

TOnlineResult CompareVersions(const std::string& Local, const std::string& Remote) {
  if (Local.size() != Remote.size()) return orNewVersion;
  for (size_t I = 0; I < Local.size(); ++I)
    if (LowerAscii(Local[I]) != LowerAscii(Remote[I])) return orNewVersion;
  return orSameVersion;
}

}  // namespace Meterix
