# Turns one resource file into a C++ source that returns its bytes, so that
# libraries without Qt carry their resources without Qt's resource system.
#
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DFUNCTION=<name> -DNAMESPACE=<ns>
#         -P embed_resource.cmake
#
# The function is declared as `std::string_view FUNCTION();` in NAMESPACE.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# 16 bytes per line keeps the generated source readable.
string(REPEAT "[0-9a-f]" 32 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by embed_resource.cmake; do not edit.
#include <string_view>

namespace ${NAMESPACE} {

namespace {
// One extra zero byte keeps the array non-empty for an empty file.
const unsigned char Bytes[] = {
${bytes}
0x00};
}  // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(Bytes), ${byte_count}}; }

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
