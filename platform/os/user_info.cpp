#include "platform/os/user_info.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Meterix::Platform {

std::string EffectiveUserName() {
  long Hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> Buf(Hint > 0 ? static_cast<size_t>(Hint) : 1024);
  struct passwd Pw, *Result = nullptr;
  for (;;) {
    const int Rc = getpwuid_r(geteuid(), &Pw, Buf.data(), Buf.size(), &Result);
    if (Rc == ERANGE && Buf.size() < (1u << 20)) {
      Buf.resize(Buf.size() * 2);
      continue;
    }
    if (Rc != 0 || !Result || !Result->pw_name) return {};
    return Result->pw_name;
  }
}

std::string HostName() {
  char Buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(Buf, sizeof Buf - 1) != 0) return {};
  return Buf;
}

bool IsEffectiveRoot() { return geteuid() == 0; }

}  // namespace Meterix::Platform
