/*
 * Reads an http URL much as a browser does, absolute or relative to a base, and refuses what it
 * cannot place. ParseBrowserUrl gives a scratch record to TReader, whose constructor cleans the
 * input. Read then goes to Authority, which parses host and port, or to Relative, which may copy
 * them from the base; from there control runs through Path and Query to Finish, each returning the
 * next one's result. Path segments gather in a list that only Finish turns into text, so it must
 * come last. A fragment is dropped.
 */
#include "kinlet/net/http/browser_url.h"

#include <vector>

namespace Kinlet {

namespace {

constexpr size_t End = std::string_view::npos;

bool IsAlpha(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
char Lower(char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; }

int HexDigit(char C) {
  if (IsDigit(C)) return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Only Text is folded, so LowerText must already be in lower case.
bool SameLower(std::string_view Text, std::string_view LowerText) {
  if (Text.size() != LowerText.size()) return false;
  for (size_t I = 0; I < Text.size(); ++I)
    if (Lower(Text[I]) != LowerText[I]) return false;
  return true;
}

// Bytes the browser writes as "%XX": in a path, in a query.
bool EncodedInPath(unsigned char C) {
  return C <= 0x20 || C >= 0x7F || C == '"' || C == '#' || C == '<' || C == '>' || C == '?' ||
         C == '`' || C == '{' || C == '}';
}
bool EncodedInQuery(unsigned char C) {
  return C <= 0x20 || C >= 0x7F || C == '"' || C == '#' || C == '<' || C == '>' || C == '\'';
}

// A space becomes "%20". Neither set contains '%', so an escape already in the input passes
// unchanged and is not encoded twice.
void AppendEncoded(std::string& Out, unsigned char C, bool (*Encoded)(unsigned char)) {
  static const char Hex[] = "0123456789ABCDEF";
  if (!Encoded(C)) {
    Out.push_back(char(C));
    return;
  }
  Out.push_back('%');
  Out.push_back(Hex[C >> 4]);
  Out.push_back(Hex[C & 15]);
}

// One part of an IPv4 address in any of the forms a browser reads:
// decimal, "0x" hexadecimal or "0" octal.  Values beyond 2^32 are kept at
// a bound above it: they are refused all the same.
bool IPv4Number(std::string_view Text, uint64_t& Value) {
  // A bare "0x" is accepted as 0, because only the prefix is removed and no digits remain. "010"
  // is 8, while "08" fails on a digit outside the radix.
  if (Text.empty()) return false;
  int Radix = 10;
  if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Radix = 16;
    Text.remove_prefix(2);
  } else if (Text.size() >= 2 && Text[0] == '0') {
    Radix = 8;
    Text.remove_prefix(1);
  }
  Value = 0;
  for (char C : Text) {
    const int D = Radix == 16 ? HexDigit(C) : IsDigit(C) ? C - '0' : -1;
    if (D < 0 || D >= Radix) return false;
    Value = Value * uint64_t(Radix) + uint64_t(D);
    // Clamping at every digit keeps the next multiplication, at most 2^33 * 16 + 15, well inside
    // 64 bits, so a long number cannot wrap round to a small one.
    if (Value > (uint64_t(1) << 33)) Value = uint64_t(1) << 33;
  }
  return true;
}

// The result has at least one part, even for empty text, so callers may use back(). The parts are
// views into Text and must not outlive it.
std::vector<std::string_view> Split(std::string_view Text, char Separator) {
  std::vector<std::string_view> Parts;
  for (size_t Start = 0;;) {
    const size_t At = Text.find(Separator, Start);
    Parts.push_back(Text.substr(Start, At == End ? End : At - Start));
    if (At == End) return Parts;
    Start = At + 1;
  }
}

// Whether the host is read as an address: its last label (a final empty
// one aside) is a number.
bool EndsInNumber(std::string_view Host) {
  std::vector<std::string_view> Parts = Split(Host, '.');
  if (Parts.back().empty()) {
    if (Parts.size() == 1) return false;
    Parts.pop_back();
  }
  const std::string_view Last = Parts.back();
  bool Digits = !Last.empty();
  for (char C : Last) Digits = Digits && IsDigit(C);
  uint64_t Ignored = 0;
  return Digits || IPv4Number(Last, Ignored);
}

bool ParseIPv4(std::string_view Host, std::string& Out) {
  std::vector<std::string_view> Parts = Split(Host, '.');
  if (Parts.back().empty() && Parts.size() > 1) Parts.pop_back();
  // This limit also keeps the shift below at 8 bits or more.
  if (Parts.size() > 4) return false;
  std::vector<uint64_t> Numbers;
  for (std::string_view P : Parts) {
    uint64_t N = 0;
    if (!IPv4Number(P, N)) return false;
    Numbers.push_back(N);
  }
  for (size_t I = 0; I + 1 < Numbers.size(); ++I)
    if (Numbers[I] > 255) return false;
  // The last number fills all the bytes the others leave: alone it may reach 2^32 - 1, as the
  // second of two 2^24 - 1, as the fourth 255. So "127.1" becomes 127 * 2^24 + 1, which is
  // 127.0.0.1.
  if (Numbers.back() >= uint64_t(1) << (8 * (5 - Numbers.size()))) return false;
  uint64_t Address = Numbers.back();
  for (size_t I = 0; I + 1 < Numbers.size(); ++I) Address += Numbers[I] << (8 * (3 - I));
  Out = std::to_string(Address >> 24) + "." + std::to_string((Address >> 16) & 255) + "." +
        std::to_string((Address >> 8) & 255) + "." + std::to_string(Address & 255);
  return true;
}

bool ParseHost(std::string_view Text, TBrowserUrl& Url) {
  // An IPv6 literal is not read: nothing here is placed by one.
  if (Text.empty() || Text[0] == '[') return false;
  std::string Host;
  // Decoding comes before the checks, so "%41" ends as 'a' and "%2F" is refused as a slash. It
  // runs once: a '%' that is left over or decoded from "%25" is refused below.
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '%' && I + 2 < Text.size() && HexDigit(Text[I + 1]) >= 0 && HexDigit(Text[I + 2]) >= 0) {
      Host.push_back(char(HexDigit(Text[I + 1]) * 16 + HexDigit(Text[I + 2])));
      I += 2;
    } else {
      Host.push_back(Text[I]);
    }
  }
  // A name beyond ASCII goes through the international mapping (which
  // turns full-width digits and dots into ASCII ones): not placed here.
  for (char& C : Host) {
    const unsigned char U = static_cast<unsigned char>(C);
    if (U >= 0x7F || U <= 0x20) return false;
    switch (C) {
      case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\':
      case ']': case '^': case '|':
        return false;
      default:
        C = Lower(C);
    }
  }
  // Host is in lower case by now, so "XN--" is caught as well.
  for (std::string_view Label : Split(Host, '.'))
    if (Label.substr(0, 4) == "xn--") return false;  // punycode: the same mapping
  if (EndsInNumber(Host)) {
    Url.IsIPv4 = true;
    return ParseIPv4(Host, Url.Host);
  }
  Url.IsIPv4 = false;
  Url.Host = std::move(Host);
  return true;
}

bool IsSlash(char C) { return C == '/' || C == '\\'; }

// Path leaves escapes as they are, so a dot written "%2e" arrives here still encoded and has to be
// matched in that form.
bool IsDoubleDot(std::string_view S) {
  return S == ".." || SameLower(S, ".%2e") || SameLower(S, "%2e.") || SameLower(S, "%2e%2e");
}
bool IsSingleDot(std::string_view S) { return S == "." || SameLower(S, "%2e"); }

// Reads one input into one record. It keeps the Base pointer and the Url reference, so both must
// outlive it; with a null Base only absolute input is accepted. Positions passed between the
// methods are indexes into the cleaned copy FIn.
class TReader {
 public:
  TReader(std::string_view Input, const TBrowserUrl* Base, TBrowserUrl& Url) : FBase(Base), FUrl(Url) {
    // Leading and trailing controls and blanks go, and tabs and line
    // breaks wherever they are.
    size_t First = 0, Last = Input.size();
    while (First < Last && static_cast<unsigned char>(Input[First]) <= 0x20) ++First;
    while (Last > First && static_cast<unsigned char>(Input[Last - 1]) <= 0x20) --Last;
    for (char C : Input.substr(First, Last - First))
      if (C != '\t' && C != '\n' && C != '\r') FIn.push_back(C);
  }

  bool Read() {
    FUrl = TBrowserUrl{};
    size_t P = 0;
    if (!FIn.empty() && IsAlpha(FIn[0])) {
      size_t S = 1;
      // The scan stops at the first character a scheme cannot hold, so "a/b:c" has no scheme and
      // is read as relative.
      while (S < FIn.size() && (IsAlpha(FIn[S]) || IsDigit(FIn[S]) || FIn[S] == '+' || FIn[S] == '-' || FIn[S] == '.'))
        ++S;
      if (S < FIn.size() && FIn[S] == ':') {
        if (!SameLower(std::string_view(FIn).substr(0, S), "http")) return false;
        P = S + 1;
        // With a base of the same scheme, "http:" and no "//" is relative.
        if (FBase && !(At(P) == '/' && At(P + 1) == '/')) return Relative(P);
        return Authority(SkipSlashes(P));
      }
    }
    if (!FBase) return false;
    return Relative(P);
  }

 private:
  // The zero returned past the end may also be a real character within the input, so loops ask
  // AtEnd where the difference matters.
  char At(size_t P) const { return P < FIn.size() ? FIn[P] : '\0'; }
  bool AtEnd(size_t P) const { return P >= FIn.size(); }

  size_t SkipSlashes(size_t P) const {
    while (!AtEnd(P) && IsSlash(FIn[P])) ++P;
    return P;
  }

  // "//h/x" brings a new authority and "/x" keeps the base's host and port. With base "/a/b?q",
  // "c" gives "/a/c", "?r" gives "/a/b?r", and an empty or "#" reference keeps both path and
  // query.
  bool Relative(size_t P) {
    if (!AtEnd(P) && IsSlash(FIn[P])) {
      if (!AtEnd(P + 1) && IsSlash(FIn[P + 1])) return Authority(SkipSlashes(P));
      CopyAuthority();
      return Path(P + 1);
    }
    CopyAuthority();
    FSegments = FBaseSegments;
    FUrl.Query = FBase->Query;
    if (AtEnd(P) || FIn[P] == '#') return Finish();
    if (FIn[P] == '?') return Query(P + 1);
    FUrl.Query.clear();
    // The base's last segment is its file name, or empty after a final slash, and the new path
    // replaces it.
    if (!FSegments.empty()) FSegments.pop_back();
    return Path(P);
  }

  void CopyAuthority() {
    FUrl.Host = FBase->Host;
    FUrl.IsIPv4 = FBase->IsIPv4;
    FUrl.Port = FBase->Port;
    FUrl.HasCredentials = FBase->HasCredentials;
    FBaseSegments.clear();
    // Skips the leading slash, so a base path must not be empty: substr(1) would throw. "/" yields
    // a single empty segment.
    for (std::string_view S : Split(std::string_view(FBase->Path).substr(1), '/')) FBaseSegments.emplace_back(S);
  }

  bool Authority(size_t P) {
    size_t Stop = P;
    while (!AtEnd(Stop) && !IsSlash(FIn[Stop]) && FIn[Stop] != '?' && FIn[Stop] != '#') ++Stop;
    const std::string_view Whole = std::string_view(FIn).substr(P, Stop - P);
    // The last '@' ends the user information, so in "a@b@h" the host is h.
    const size_t AtSign = Whole.rfind('@');
    if (AtSign != End) {
      const std::string_view UserInfo = Whole.substr(0, AtSign);
      FUrl.HasCredentials = !UserInfo.empty() && UserInfo != ":";
      P += AtSign + 1;
      if (P == Stop) return false;
    }
    // The host runs to a colon outside brackets.
    size_t HostEnd = P;
    for (bool Inside = false; HostEnd < Stop && (Inside || FIn[HostEnd] != ':'); ++HostEnd)
      Inside = FIn[HostEnd] == '[' ? true : FIn[HostEnd] == ']' ? false : Inside;
    if (HostEnd == P || !ParseHost(std::string_view(FIn).substr(P, HostEnd - P), FUrl)) return false;
    if (HostEnd < Stop) {
      uint32_t Port = 0;
      for (size_t I = HostEnd + 1; I < Stop; ++I) {
        if (!IsDigit(FIn[I])) return false;
        Port = Port * 10 + uint32_t(FIn[I] - '0');
        // Checked after each digit, so Port cannot overflow however many digits follow.
        if (Port > 65535) return false;
      }
      // A colon without digits leaves the port that Read's reset gave the record.
      if (HostEnd + 1 < Stop) FUrl.Port = uint16_t(Port);
    }
    FSegments.clear();
    // Path expects the position after the leading slash. With no slash it starts on the '?', '#'
    // or end and adds one empty segment, which gives "/".
    return Path(!AtEnd(Stop) && IsSlash(FIn[Stop]) ? Stop + 1 : Stop);
  }

  // Collects a segment in Buffer and settles it at each delimiter: "a/./b/../c" leaves a and c. A
  // ".." with nothing left to remove is ignored.
  bool Path(size_t P) {
    std::string Buffer;
    for (;; ++P) {
      const bool Last = AtEnd(P);
      const char C = At(P);
      if (Last || IsSlash(C) || C == '?' || C == '#') {
        if (IsDoubleDot(Buffer)) {
          if (!FSegments.empty()) FSegments.pop_back();
          // Dots at the end of the path name a directory, so an empty segment keeps the final
          // slash: "/a/b/.." gives "/a/".
          if (!IsSlash(C)) FSegments.emplace_back();
        } else if (IsSingleDot(Buffer)) {
          if (!IsSlash(C)) FSegments.emplace_back();
        } else {
          FSegments.push_back(std::move(Buffer));
        }
        // After the move above, the content of Buffer is unspecified until it is cleared.
        Buffer.clear();
        if (Last || C == '#') return Finish();
        if (C == '?') return Query(P + 1);
        continue;
      }
      AppendEncoded(Buffer, static_cast<unsigned char>(C), EncodedInPath);
    }
  }

  bool Query(size_t P) {
    // Built by appending: GCC 12 at -O3 warns falsely on assigning a literal.
    FUrl.Query.clear();
    // The '?' is stored with the query, so an empty query ("/a?") stays distinct from none.
    FUrl.Query.push_back('?');
    for (; !AtEnd(P) && FIn[P] != '#'; ++P) AppendEncoded(FUrl.Query, static_cast<unsigned char>(FIn[P]), EncodedInQuery);
    return Finish();
  }

  bool Finish() {
    for (const std::string& S : FSegments) {
      FUrl.Path.push_back('/');
      FUrl.Path.append(S);
    }
    if (FUrl.Path.empty()) FUrl.Path.push_back('/');
    return true;
  }

  const TBrowserUrl* FBase;
  TBrowserUrl& FUrl;
  std::string FIn;
  std::vector<std::string> FBaseSegments, FSegments;
};

}  // namespace

// The port is written out even when it is 80, and credentials are left out.
std::string TBrowserUrl::Text() const {
  std::string Out("http://");
  Out.append(Host).append(":").append(std::to_string(Port)).append(Path).append(Query);
  return Out;
}

bool ParseBrowserUrl(std::string_view Input, const TBrowserUrl* Base, TBrowserUrl& Out) {
  // Parsing into a local leaves Out untouched on failure and lets Out be the same object as Base,
  // which is still being read until Read returns.
  TBrowserUrl Url;
  TReader Reader(Input, Base, Url);
  if (!Reader.Read()) return false;
  Out = std::move(Url);
  return true;
}

}  // namespace Kinlet
