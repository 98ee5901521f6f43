// Texts put into addresses that another program reads back: a search
// query handed to the browser, a file handed to the file manager.  Every
// byte outside the unreserved characters of RFC 3986 is written as %XX, so
// a name like "a b&c" stays one query value instead of ending the value at
// "&", and a file name with "#" or "%" stays part of the path.
#pragma once

#include <string>
#include <string_view>

namespace Meterix::Platform {

// Text with every byte but A-Z a-z 0-9 - . _ ~ and those in Keep written as
// %XX (upper-case hexadecimal).  Bytes are taken as they are: UTF-8 becomes
// one %XX per byte.
std::string PercentEncode(std::string_view Text, std::string_view Keep = {});

// The file: URI of an absolute path ("file:///a%20b/c"); empty for a path
// that is not absolute.
std::string FileUri(std::string_view Path);

}  // namespace Meterix::Platform
