# Turns the country flags of Debian's iso-flags-svg (public domain) into one
# C++ source: each two-letter 4x3 SVG gzip'd (Qt's SVG renderer reads the
# gzip'd form), plus EA as Spain's flag and XX as the package's generic one.
#
#   cmake -DFOLDER=<country-4x3> -DOUTPUT=<file.cpp> -DWORK=<folder>
#         -P embed_flags.cmake
#
# The source defines `std::string_view FlagSvgz(std::string_view Code)` in
# Meterix::Artwork: the gzip'd SVG of a lower-case code, empty when there is
# none.
file(GLOB flags RELATIVE ${FOLDER} ${FOLDER}/[a-z][a-z].svg)
list(SORT flags)
set(entries)
foreach(flag IN LISTS flags)
  string(SUBSTRING ${flag} 0 2 code)
  list(APPEND entries "${code}:${FOLDER}/${flag}")
endforeach()
list(APPEND entries "ea:${FOLDER}/es.svg" "xx:${FOLDER}/_generic.svg")
list(SORT entries)

file(MAKE_DIRECTORY ${WORK})
set(bytes "")
set(table "")
set(offset 0)
foreach(entry IN LISTS entries)
  string(SUBSTRING ${entry} 0 2 code)
  string(SUBSTRING ${entry} 3 -1 input)
  set(packed ${WORK}/${code}.svgz)
  file(ARCHIVE_CREATE OUTPUT ${packed} PATHS ${input} FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
  file(READ ${packed} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND bytes "// ${code}\n${hex}\n")
  string(APPEND table "    {\"${code}\", ${offset}, ${size}},\n")
  math(EXPR offset "${offset} + ${size}")
endforeach()

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${FOLDER} by embed_flags.cmake; do not edit.
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace Meterix::Artwork {

namespace {
const unsigned char Bytes[] = {
${bytes}0x00};

struct TFlag {
  const char* Code;
  size_t Offset;
  size_t Size;
};
// Sorted by code.
const TFlag Flags[] = {
${table}};
}  // namespace

std::string_view FlagSvgz(std::string_view Code) {
  const auto* End = Flags + sizeof Flags / sizeof Flags[0];
  const auto* F = std::lower_bound(Flags, End, Code, [](const TFlag& A, std::string_view C) { return A.Code < C; });
  if (F == End || F->Code != Code) return {};
  return {reinterpret_cast<const char*>(Bytes) + F->Offset, F->Size};
}

}  // namespace Meterix::Artwork
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
