// Loading of XML documents: encoding detection, UTF-16 decoding with its own
// error texts, and the swap of the new tree in only after a clean parse.
#include "core/formats/xml_document.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <optional>

#include "core/formats/xml_json_unicode.h"
#include "core/formats/xml_parser.h"

namespace Meterix {

namespace {

// UTF-16 bytes to UTF-8 text.
std::string DecodeUtf16(std::string_view Bytes, bool BigEndian) {
  if (Bytes.size() % 2 != 0) throw EXmlError("UTF-16 XML has an odd byte count");
  const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
  const size_t Units = Bytes.size() / 2;
  auto Unit = [&](size_t I) -> char32_t {
    return BigEndian ? char32_t(P[2 * I] << 8 | P[2 * I + 1]) : char32_t(P[2 * I + 1] << 8 | P[2 * I]);
  };
  std::string Out;
  Out.reserve(Units + Units / 2);
  for (size_t I = 0; I < Units; ++I) {
    char32_t C = Unit(I);
    if (C >= 0xD800 && C <= 0xDBFF) {
      if (I + 1 >= Units) throw EXmlError("Unpaired UTF-16 high surrogate");
      char32_t Low = Unit(I + 1);
      if (Low < 0xDC00 || Low > 0xDFFF) throw EXmlError("Unpaired UTF-16 high surrogate");
      C = 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00);
      ++I;
    } else if (C >= 0xDC00 && C <= 0xDFFF) {
      throw EXmlError("Unpaired UTF-16 low surrogate");
    }
    AppendUtf8(Out, C);
  }
  return Out;
}

bool StartsWithBytes(std::string_view Bytes, std::string_view Prefix) {
  return Bytes.size() >= Prefix.size() && Bytes.substr(0, Prefix.size()) == Prefix;
}

bool IsOneOf(std::string_view Name, std::initializer_list<std::string_view> Names) {
  for (std::string_view N : Names) {
    bool Same = N.size() == Name.size();
    for (size_t I = 0; Same && I < N.size(); ++I)
      Same = std::tolower(static_cast<unsigned char>(Name[I])) == std::tolower(static_cast<unsigned char>(N[I]));
    if (Same) return true;
  }
  return false;
}

enum class TDeclared { Utf8, Utf16, Latin1, Ascii, Other };

// What a declared encoding name stands for; no name is UTF-8.
TDeclared Declared(const std::optional<std::string>& Name) {
  if (!Name || IsOneOf(*Name, {"UTF-8", "UTF8"})) return TDeclared::Utf8;
  if (IsOneOf(*Name, {"UTF-16"})) return TDeclared::Utf16;
  if (IsOneOf(*Name, {"ISO-8859-1", "ISO_8859-1", "ISO8859-1", "ISO-LATIN-1", "LATIN1", "L1"})) return TDeclared::Latin1;
  if (IsOneOf(*Name, {"US-ASCII", "ASCII"})) return TDeclared::Ascii;
  return TDeclared::Other;
}

// Messages built by appending: GCC 12 at -O3 warns falsely on a literal
// prefixed to a string.
[[noreturn]] void Unsupported(const std::string& Name) {
  std::string Message("XML encoding \"");
  Message.append(Name).append("\" is not supported");
  throw EXmlError(Message);
}

[[noreturn]] void Contradicted(const std::string& Name, const std::string& Found) {
  std::string Message("XML declared as \"");
  Message.append(Name).append("\" is ").append(Found);
  throw EXmlError(Message);
}

std::string Utf16Text(std::string_view Bytes, bool BigEndian) {
  std::string Text = DecodeUtf16(Bytes, BigEndian);
  // Its declaration may name UTF-16 or, as it is no byte encoding, UTF-8;
  // another byte encoding contradicts the text.
  const std::optional<std::string> Name = TXmlParser::DeclaredEncoding(Text);
  const TDeclared Kind = Declared(Name);
  if (Kind == TDeclared::Other) Unsupported(*Name);
  if (Kind != TDeclared::Utf8 && Kind != TDeclared::Utf16) Contradicted(*Name, "UTF-16");
  return Text;
}

}  // namespace

TXmlDocument::TXmlDocument() : FDocumentNode(std::make_unique<TXmlNode>(TXmlNodeKind::xnDocument)) {}

void TXmlDocument::Parse(std::string_view ValidText) {
  if (FMaxDepth < 1) throw EXmlError("MaxDepth must be at least one");
  TXmlParser Parser(FMaxDepth);
  std::unique_ptr<TXmlNode> Node = Parser.Parse(ValidText);
  FDocumentNode = std::move(Node);
  FHasDeclaration = Parser.HasDeclaration();
  FEncoding = Parser.Encoding();
  FStandalone = Parser.Standalone();
}

void TXmlDocument::LoadFromString(std::string_view Text) {
  if (FMaxDepth < 1) throw EXmlError("MaxDepth must be at least one");
  ValidateUtf8(Text, false);
  Parse(Text);
}

void TXmlDocument::LoadFromBytes(std::string_view Bytes) {
  using namespace std::string_view_literals;
  if (StartsWithBytes(Bytes, "\xFE\xFF"sv)) {
    Parse(Utf16Text(Bytes.substr(2), true));
  } else if (StartsWithBytes(Bytes, "\xFF\xFE"sv)) {
    Parse(Utf16Text(Bytes.substr(2), false));
  } else if (StartsWithBytes(Bytes, "\x00\x3C\x00\x3F"sv)) {
    Parse(Utf16Text(Bytes, true));
  } else if (StartsWithBytes(Bytes, "\x3C\x00\x3F\x00"sv)) {
    Parse(Utf16Text(Bytes, false));
  } else {
    // An 8-bit text is read in the encoding its declaration names; with a
    // UTF-8 mark, only in UTF-8.  A name not known here is refused rather
    // than read as something it may not be.
    const bool Mark = StartsWithBytes(Bytes, "\xEF\xBB\xBF"sv);
    const std::optional<std::string> Name = TXmlParser::DeclaredEncoding(Bytes);
    switch (Declared(Name)) {
      case TDeclared::Utf8: {
        // Error offsets count the mark.
        size_t Start = ValidateUtf8(Bytes, true);
        Parse(Bytes.substr(Start));
        return;
      }
      case TDeclared::Utf16:
        Contradicted(*Name, "not UTF-16");
      case TDeclared::Other:
        Unsupported(*Name);
      case TDeclared::Ascii:
      case TDeclared::Latin1:
        if (Mark) Contradicted(*Name, "marked as UTF-8");
        break;
    }
    std::string Text;
    Text.reserve(Bytes.size() + Bytes.size() / 8);
    for (unsigned char C : Bytes) {
      if (C >= 0x80 && Declared(Name) == TDeclared::Ascii) {
        char Hex[8];
        std::snprintf(Hex, sizeof Hex, "0x%02X", C);
        Contradicted(*Name, std::string("not ASCII: it holds the byte ").append(Hex));
      }
      AppendUtf8(Text, C);
    }
    Parse(Text);
  }
}

void TXmlDocument::LoadFromStream(std::istream& Stream) {
  constexpr size_t Chunk = 16384;
  constexpr size_t Limit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  std::string Bytes;
  char Buffer[Chunk];
  for (;;) {
    Stream.read(Buffer, Chunk);
    std::streamsize Got = Stream.gcount();
    if (Got <= 0) break;
    if (Bytes.size() + static_cast<size_t>(Got) > Limit) throw EXmlError("Stream is too large");
    Bytes.append(Buffer, static_cast<size_t>(Got));
  }
  if (Stream.bad()) throw EXmlError("Stream read failed");
  LoadFromBytes(Bytes);
}

}  // namespace Meterix
