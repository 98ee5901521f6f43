#pragma once

namespace Meterix {

inline constexpr const char* ProductName = "Meterix";
inline constexpr const char* CompanyName = "Larkfield";
inline constexpr const char* VersionText = "0.1.0";

}  // namespace Meterix
