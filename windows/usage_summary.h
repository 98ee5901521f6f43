// What the About box says the program has measured since installation:
// up to four lines read from the usage database, joined by a blank line.
// Empty when the database holds no usage at all.
#pragma once

#include <string>

namespace Meterix {

class TMeterixDB;

// The lines' separator, as the text is also copied by users.
inline constexpr const char* UsageSummarySeparator = "\r\n \r\n";

std::string BuildUsageSummary(TMeterixDB& DB);

}  // namespace Meterix
