// Name and index lookups through the C library, which asks the kernel of
// the calling thread's network namespace.
#include "platform/net/interface_names.h"

#include <net/if.h>

namespace Meterix::Platform {

uint32_t InterfaceNameToIndex(const std::string& Name) {
  // A name with an embedded NUL or longer than the kernel allows names no
  // interface; the C call would see a different, shorter name.
  if (Name.empty() || Name.size() >= IF_NAMESIZE || Name.find('\0') != std::string::npos) return 0;
  return ::if_nametoindex(Name.c_str());
}

std::string InterfaceIndexToName(uint32_t Index) {
  char Buffer[IF_NAMESIZE + 1] = {};
  if (Index == 0 || ::if_indextoname(Index, Buffer) == nullptr) return {};
  return Buffer;
}

}  // namespace Meterix::Platform
