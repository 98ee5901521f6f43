/*
 * Asks the system about the effective user and the machine; login name and home folder share one
 * lookup in the password database, and a failed lookup ends as an empty string.
 */
#include "platform/os/user_info.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace Meterix::Platform {

namespace {

// One field of the effective user's password-database entry; "" when
// there is no entry.
std::string PasswdField(char* passwd::*Field) {
  long Hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no size; 1024 bytes are then the first try.
  std::vector<char> Buf(Hint > 0 ? static_cast<size_t>(Hint) : 1024);
  struct passwd Pw, *Result = nullptr;
  for (;;) {
    const int Rc = getpwuid_r(geteuid(), &Pw, Buf.data(), Buf.size(), &Result);
    // ERANGE says that the entry did not fit: the buffer doubles, 1024 to 2048 and on, until it
    // has reached 1 MiB.
    if (Rc == ERANGE && Buf.size() < (1u << 20)) {
      Buf.resize(Buf.size() * 2);
      continue;
    }
    if (Rc != 0 || !Result || !(Result->*Field)) return {};
    return Result->*Field;
  }
}

}  // namespace

std::string EffectiveUserName() { return PasswdField(&passwd::pw_name); }

std::string EffectiveUserNameOrNumber() {
  const std::string Name = EffectiveUserName();
  return Name.empty() ? std::to_string(geteuid()) : Name;
}

std::string UserHomeFolder() {
  if (const char* Home = getenv("HOME"); Home && *Home == '/') return Home;
  std::string Entry = PasswdField(&passwd::pw_dir);
  if (Entry.empty() || Entry[0] != '/') return {};
  return Entry;
}

std::string HostName() {
  char Buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(Buf, sizeof Buf - 1) != 0) return {};
  return Buf;
}

bool IsEffectiveRoot() { return geteuid() == 0; }

}  // namespace Meterix::Platform
