/*
 * Turns text into percent-encoded form one byte at a time; FileUri adds the scheme and keeps the
 * slashes that divide the folders.
 */
#include "platform/os/uri_encoding.h"

namespace Meterix::Platform {

namespace {

bool Unreserved(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
         C == '_' || C == '~';
}

}  // namespace

std::string PercentEncode(std::string_view Text, std::string_view Keep) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(Text.size());
  for (const char Ch : Text) {
    // Made unsigned first: a byte from 128 up could be a negative char, and its shifted value
    // would then index outside Hex.
    const auto C = static_cast<unsigned char>(Ch);
    if (Unreserved(C) || (C != 0 && Keep.find(Ch) != std::string_view::npos)) {
      Out.push_back(Ch);
    } else {
      Out.push_back('%');
      Out.push_back(Hex[C >> 4]);
      Out.push_back(Hex[C & 15]);
    }
  }
  return Out;
}

std::string FileUri(std::string_view Path) {
  if (Path.empty() || Path[0] != '/') return {};
  return "file://" + PercentEncode(Path, "/");
}

}  // namespace Meterix::Platform
