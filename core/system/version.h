// The program's name, maker and version, stated in one place: the data and
// settings folders are named after maker and product ("Larkfield/Meterix")
// and the autostart entry shows the name, so changing either moves every
// user's data and drops their autostart entry.  The version is the
// project's own (project() in CMakeLists.txt), which the Debian changelog
// must repeat.
#pragma once

namespace Meterix {

inline constexpr const char* ProductName = "Meterix";
inline constexpr const char* CompanyName = "Larkfield";
extern const char* const VersionText;

}  // namespace Meterix
