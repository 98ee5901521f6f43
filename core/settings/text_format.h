// Fills numbers and texts into a pattern that may come from the translation
// resource.  Only %d, %u, %s and %% are understood and each takes the next
// argument of its kind; anything else is copied as it stands, so a mistaken
// translation can print oddly but never read a wrong argument.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Meterix {

using TFormatArg = std::variant<int64_t, std::string>;

std::string FormatText(const std::string& Pattern, const std::vector<TFormatArg>& Args);

}  // namespace Meterix
