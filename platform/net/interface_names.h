// Interface names and indexes of the calling thread's network namespace.
#pragma once

#include <cstdint>
#include <string>

namespace Meterix::Platform {

// 0 when no interface has that name.
uint32_t InterfaceNameToIndex(const std::string& Name);
// Empty text when no interface has that index.
std::string InterfaceIndexToName(uint32_t Index);

}  // namespace Meterix::Platform
