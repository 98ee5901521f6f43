/*
 * Splits http and https URLs into a TKinletUrl, resolves a Location against its base, and masks
 * user information for messages. ParseUrl checks the characters and the scheme first, then cuts
 * the rest where the authority ends: the path comes from behind the cut, the user, host and port
 * from before it. ResolveLocation only builds an absolute URL text and hands it to ParseUrl, so a
 * resolved location meets the same rules as a typed one. UrlForMessage searches the raw text by
 * itself, because it must also work where ParseUrl fails. Nothing is kept between calls.
 */
#include "kinlet/net/http/url.h"

#include <algorithm>
#include <vector>

namespace Kinlet {

namespace {

char FoldAscii(char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; }

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& Text) {
  if (Text.find('%') == std::string::npos) return Text;
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    // Both digits must lie inside the text: "%41" becomes "A", while "%4" at the end or "%zz" is
    // copied as it stands.
    if (Text[I] == '%' && I + 2 < Text.size()) {
      const int H = HexValue(Text[I + 1]);
      const int L = HexValue(Text[I + 2]);
      if (H >= 0 && L >= 0) {
        Out += char(H * 16 + L);
        I += 2;
        continue;
      }
    }
    Out += Text[I];
  }
  return Out;
}

// Digits only, non-empty, at most 18 digits after leading zeros, 1..65535.
bool ParsePort(const std::string& Text, uint16_t& Port) {
  // "host:" ends up here with an empty text and is refused; it does not fall back to the default
  // port.
  if (Text.empty()) return false;
  size_t First = 0;
  for (char C : Text)
    if (C < '0' || C > '9') return false;
  while (First < Text.size() && Text[First] == '0') ++First;
  // Eighteen digits stay below 10^18, so Value cannot wrap before the range test. Leading zeros do
  // not count: "0080" gives 80, while "0" gives 0 and fails.
  if (Text.size() - First > 18) return false;
  uint64_t Value = 0;
  for (size_t I = First; I < Text.size(); ++I) Value = Value * 10 + uint64_t(Text[I] - '0');
  if (Value < 1 || Value > 65535) return false;
  Port = uint16_t(Value);
  return true;
}

}  // namespace

bool SameTextAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (FoldAscii(A[I]) != FoldAscii(B[I])) return false;
  return true;
}

std::string LowerAscii(std::string Text) {
  for (char& C : Text) C = FoldAscii(C);
  return Text;
}

uint16_t DefaultPortForScheme(const std::string& Scheme) {
  if (SameTextAscii(Scheme, "http")) return 80;
  if (SameTextAscii(Scheme, "https")) return 443;
  return 0;
}

bool ParseUrl(const std::string& Text, TKinletUrl& Url) {
  // Clears what an earlier parse left, such as a password. A later failure leaves the record
  // partly filled.
  Url = TKinletUrl{};
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, count
  // as below 0x20 and make every UTF-8 text fail.
  for (unsigned char C : Text)
    if (C < 0x20 || C == 0x7F) return false;
  const size_t SchemeEnd = Text.find("://");
  if (SchemeEnd == std::string::npos || SchemeEnd == 0) return false;
  Url.Scheme = LowerAscii(Text.substr(0, SchemeEnd));
  const uint16_t DefaultPort = DefaultPortForScheme(Url.Scheme);
  if (DefaultPort == 0) return false;
  const std::string Rest = Text.substr(SchemeEnd + 3);
  const size_t AuthorityEnd = std::min(Rest.find_first_of("/?#"), Rest.size());
  const std::string Authority = Rest.substr(0, AuthorityEnd);
  if (Authority.find(' ') != std::string::npos) return false;

  // The fragment is cut off here and never reaches Path. When find returns npos, min turns it into
  // the end of the text.
  const size_t PathEnd = std::min(Rest.find('#', AuthorityEnd), Rest.size());
  if (AuthorityEnd == PathEnd || Rest[AuthorityEnd] == '?') Url.Path.push_back('/');
  for (size_t I = AuthorityEnd; I < PathEnd; ++I) {
    // A raw space would split the request line, so it is escaped here, while one in the authority
    // has already been refused.
    if (Rest[I] == ' ') Url.Path.append("%20");
    else Url.Path.push_back(Rest[I]);
  }

  std::string HostPort = Authority;
  // The last "@" ends the user information, so a raw "@" may stand in a password: "u:p@q@h" gives
  // user "u", password "p@q" and host "h".
  const size_t At = Authority.rfind('@');
  if (At != std::string::npos) {
    const std::string UserInfo = Authority.substr(0, At);
    HostPort = Authority.substr(At + 1);
    // Split at the first colon and before decoding, so "a%3Ab:c" gives user "a:b" and password
    // "c".
    const size_t Colon = UserInfo.find(':');
    if (Colon == std::string::npos) {
      Url.User = PercentDecode(UserInfo);
    } else {
      Url.User = PercentDecode(UserInfo.substr(0, Colon));
      Url.Password = PercentDecode(UserInfo.substr(Colon + 1));
    }
  }

  std::string PortText;
  bool HasPort = false;
  if (!HostPort.empty() && HostPort[0] == '[') {
    const size_t Close = HostPort.find(']');
    // Close is 1 for "[]", so an empty literal is refused as well as an unclosed one.
    if (Close == std::string::npos || Close < 2) return false;
    Url.Host = HostPort.substr(1, Close - 1);
    Url.IsIPv6Literal = true;
    const std::string After = HostPort.substr(Close + 1);
    if (!After.empty()) {
      if (After[0] != ':') return false;
      HasPort = true;
      PortText = After.substr(1);
    }
  } else {
    // The first colon ends the host. An IPv6 address without brackets therefore fails: "::1" has
    // an empty host, and "fe80::1" leaves ":1" as its port text.
    const size_t Colon = HostPort.find(':');
    Url.Host = HostPort.substr(0, std::min(Colon, HostPort.size()));
    if (Colon != std::string::npos) {
      HasPort = true;
      PortText = HostPort.substr(Colon + 1);
    }
  }
  if (Url.Host.empty()) return false;
  if (!HasPort) {
    Url.Port = DefaultPort;
  } else if (!ParsePort(PortText, Url.Port)) {
    return false;
  }
  return true;
}

std::string UrlForMessage(const std::string& Text) {
  const size_t SchemeEnd = Text.find("://");
  const size_t Start = SchemeEnd == std::string::npos ? 0 : SchemeEnd + 3;
  const size_t End = std::min(Text.find_first_of("/?#", Start), Text.size());
  const size_t At = Text.rfind('@', End == 0 ? 0 : End - 1);
  if (At == std::string::npos || At < Start || At >= End) return Text;
  std::string Shown(Text, 0, Start);
  Shown.append("***");
  Shown.append(Text, At, std::string::npos);
  return Shown;
}

namespace {

// "/a/b/../c/./d" → "/a/c/d"; never above the root.  The query is left
// as it is.
std::string WithoutDotSegments(const std::string& Path) {
  const size_t QueryAt = Path.find_first_of("?#");
  const std::string Query = QueryAt == std::string::npos ? std::string() : Path.substr(QueryAt);
  const std::string Part = Path.substr(0, QueryAt);
  std::vector<std::string> Pieces, Kept;
  // Starting at 1 skips the leading "/", which the path must have. Empty pieces are kept, so
  // "/a//b" and a trailing "/" come out unchanged.
  for (size_t Start = 1;;) {
    const size_t End = Part.find('/', Start);
    Pieces.push_back(Part.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  for (size_t I = 0; I < Pieces.size(); ++I) {
    const bool Last = I + 1 == Pieces.size();
    if (Pieces[I] == "..") {
      // With nothing left to drop, ".." is ignored: "/../x" becomes "/x".
      if (!Kept.empty()) Kept.pop_back();
    } else if (Pieces[I] != ".") {
      Kept.push_back(Pieces[I]);
      continue;
    }
    if (Last) Kept.push_back("");  // "/a/b/.." names the folder "/a/"
  }
  std::string Out;
  for (const std::string& K : Kept) Out += "/" + K;
  return (Out.empty() ? "/" : Out) + Query;
}

}  // namespace

// Location against the URL it came from: absolute, scheme-relative,
// absolute path or a path relative to the current one's folder.
bool ResolveLocation(const TKinletUrl& Base, const std::string& Location, TKinletUrl& Out) {
  if (Location.empty()) return false;
  const std::string Lower = LowerAscii(Location.substr(0, 8));
  if (Lower.rfind("http://", 0) == 0 || Lower.rfind("https://", 0) == 0) return ParseUrl(Location, Out);
  // Built by appending: GCC 12 at -O3 warns falsely on "literal" + string.
  std::string Authority;
  // Host is stored without brackets, so they are put back; otherwise ParseUrl would take the
  // address's first colon for the start of the port.
  if (Base.IsIPv6Literal) Authority.push_back('[');
  Authority.append(Base.Host);
  if (Base.IsIPv6Literal) Authority.push_back(']');
  Authority.push_back(':');
  // The port is always written out, so a base on 8080 keeps it. User and password are not carried
  // over from the base.
  Authority.append(std::to_string(Base.Port));
  if (Location.rfind("//", 0) == 0) return ParseUrl(Base.Scheme + ":" + Location, Out);
  std::string Path;
  if (Location[0] == '/') {
    Path = Location;
  } else {
    // The query goes first, since a "/" inside it would be taken for the end of the folder:
    // "/a/b?x=/y" with "c" gives "/a/c".
    const std::string BasePath = Base.Path.substr(0, Base.Path.find_first_of("?#"));
    Path = BasePath.substr(0, BasePath.rfind('/') + 1) + Location;
  }
  Path = WithoutDotSegments(Path);
  // The whole text is built before ParseUrl clears Out, so Out may be the same record as Base.
  return ParseUrl(Base.Scheme + "://" + Authority + Path, Out);
}


}  // namespace Kinlet
