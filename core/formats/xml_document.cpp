// Loading of XML documents: encoding detection, UTF-16 decoding with its own
// error texts, and the swap of the new tree in only after a clean parse.
#include "core/formats/xml_document.h"

#include <limits>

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
    std::string Text = DecodeUtf16(Bytes.substr(2), true);
    Parse(Text);
  } else if (StartsWithBytes(Bytes, "\xFF\xFE"sv)) {
    std::string Text = DecodeUtf16(Bytes.substr(2), false);
    Parse(Text);
  } else if (StartsWithBytes(Bytes, "\x00\x3C\x00\x3F"sv)) {
    std::string Text = DecodeUtf16(Bytes, true);
    Parse(Text);
  } else if (StartsWithBytes(Bytes, "\x3C\x00\x3F\x00"sv)) {
    std::string Text = DecodeUtf16(Bytes, false);
    Parse(Text);
  } else {
    // With or without the UTF-8 mark; error offsets count the mark.
    size_t Start = ValidateUtf8(Bytes, true);
    Parse(Bytes.substr(Start));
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
