/*
 * Turns the METERIX_VERSION macro into one string constant for the program.
 */
#include "core/system/version.h"

namespace Meterix {

const char* const VersionText = METERIX_VERSION;

}  // namespace Meterix
