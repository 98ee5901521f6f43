// Reads one JSON text (RFC 8259) into a document: UTF-8 without a mark,
// strings with every escape and surrogate pairs joined, numbers kept as
// their text.  Anything else fails as a whole: invalid UTF-8 or a lone
// surrogate, a leading zero, a trailing comma, text after the value, a
// member name used twice, or nesting deeper than 64 levels (so a hostile
// text cannot exhaust the stack).
#pragma once

#include <string_view>

#include "core/formats/json_document.h"

namespace Meterix {

// False, with Doc left empty, when Text is not one valid JSON value.
bool ParseJson(std::string_view Text, TJsonDocument& Doc);

}  // namespace Meterix
