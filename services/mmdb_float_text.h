// The text of a double of the IP database as a JSON number node holds it
// (TJsonNode::SetFloat: general format, 15 significant digits), without the
// general formatting for the common case: a double that is a short decimal
// (a coordinate, a radius).  Records are mostly doubles and strings, and
// the general formatting took a fifth of a whole-record lookup.
#pragma once

#include <string>

namespace Meterix {

// True with Text set when Value is zero, or normal and exactly what a
// decimal of at most 15 digits and 9 places reads as: the 15-digit rounding
// is then that decimal, so the text is what the general format writes.
// False otherwise (the caller formats those the general way).
// Value must be finite.
bool ShortFloatText(double Value, std::string& Text);

}  // namespace Meterix
