// Documents in the encoding their declaration names, against xmllint: what
// the reader reads, it reads as libxml2 does (the same canonical form);
// what it does not know, or what the bytes contradict, it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/formats/xml_document.h"
#include "core/formats/xml_json_unicode.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::RunProgram;
using Testing::WriteFile;

// Text and attribute values need different sets: a greater-than sign is escaped only in text, a
// quote, tab or line feed only in attributes, an ampersand, less-than sign or carriage return in
// both. An attribute holding a tab therefore gets a character reference, while the same tab in
// text stays. The loop goes byte by byte, which leaves UTF-8 sequences whole because none of their
// bytes equals one of these ASCII characters.
std::string Escaped(const std::string& Text, bool Attribute) {
  std::string Out;
  for (char C : Text) {
    if (C == '&') Out += "&amp;";
    else if (C == '<') Out += "&lt;";
    else if (C == '>' && !Attribute) Out += "&gt;";
    else if (C == '"' && Attribute) Out += "&quot;";
    else if (C == '\t' && Attribute) Out += "&#x9;";
    else if (C == '\n' && Attribute) Out += "&#xA;";
    else if (C == '\r') Out += "&#xD;";
    else Out += C;
  }
  return Out;
}

// The canonical form xmllint --c14n writes, for documents without
// namespaces, comments or processing instructions.
void Canonical(const TXmlNode* E, std::string& Out) {
  Out += "<" + E->Name();
  std::vector<std::pair<std::string, std::string>> Attributes;
  for (const TXmlNode* A = E->FirstAttribute(); A; A = A->NextSibling()) Attributes.emplace_back(A->Name(), A->Value());
  // The canonical form orders attributes by name, whatever order the document has. Pairs compare
  // by name first, so b then a comes out as a then b; without the sort the comparison with xmllint
  // would depend on the source order.
  std::sort(Attributes.begin(), Attributes.end());
  for (const auto& [Name, Value] : Attributes) Out += " " + Name + "=\"" + Escaped(Value, true) + "\"";
  Out += ">";
  // Children are written in document order. CDATA sections lose their markers and are escaped like
  // text, and other node kinds are dropped without a trace.
  for (const TXmlNode* C = E->FirstChild(); C; C = C->NextSibling()) {
    if (C->Kind() == TXmlNodeKind::xnElement) Canonical(C, Out);
    else if (C->Kind() == TXmlNodeKind::xnText || C->Kind() == TXmlNodeKind::xnCData) Out += Escaped(C->Value(), false);
  }
  // An element without children still gets a separate closing tag, as the canonical form knows no
  // short form for empty elements.
  Out += "</" + E->Name() + ">";
}

// Adds no byte order mark; cases that want one put it in front themselves. The letter e with
// acute, U+00E9, becomes E9 00 in little endian and 00 E9 in big endian.
std::string Utf16(const std::string& Utf8, bool BigEndian) {
  std::string Out;
  for (char16_t U : DecodeUtf8(Utf8, false)) {
    const char Hi = char(U >> 8), Lo = char(U & 0xFF);
    // The braces build a string of exactly two characters, so the zero byte that half of every
    // ASCII unit consists of is kept.
    Out += BigEndian ? std::string{Hi, Lo} : std::string{Lo, Hi};
  }
  return Out;
}

class XmlDeclaredEncoding : public Testing::TempDataFolderTest {};

// Each case goes two ways: from a file through xmllint, and from memory through TXmlDocument and
// Canonical. The two canonical texts are then compared.
TEST_F(XmlDeclaredEncoding, ReadAsLibxml2ReadsThemOrRefused) {
  const std::string Latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  auto Declared = [](const std::string& Name) { return "<?xml version=\"1.0\" encoding=\"" + Name + "\"?>"; };
  struct TCase {
    const char* What;
    std::string Bytes;
    // True demands that both readers accept the bytes and agree on the canonical text. False
    // demands only an error from our reader.
    bool Read;  // false: refused, whatever xmllint does
  } Cases[] = {
      {"ISO-8859-1 holding UTF-8 bytes", Latin1 + "<r>caf\xc3\xa9</r>", true},
      {"ISO-8859-1", Latin1 + "<r>caf\xe9</r>", true},
      {"ISO-8859-1 in attribute, name and C1", Latin1 + "<r\xe9 a=\"\xff\t\">a\x85" "b\x9f</r\xe9>", true},
      {"iso-8859-1 in lower case", Declared("iso-8859-1") + "<r>caf\xe9</r>", true},
      {"latin1", Declared("latin1") + "<r>caf\xe9</r>", true},
      {"ISO_8859-1", Declared("ISO_8859-1") + "<r>caf\xe9</r>", true},
      {"ISO8859-1", Declared("ISO8859-1") + "<r>caf\xe9</r>", true},
      {"ISO-LATIN-1", Declared("ISO-LATIN-1") + "<r>caf\xe9</r>", true},
      {"L1", Declared("L1") + "<r>caf\xe9</r>", true},
      {"apostrophes and blanks", "<?xml version='1.0' encoding = 'ISO-8859-1' ?><r>caf\xe9</r>", true},
      {"ISO-8859-1 with CR LF", Latin1 + "\r\n<r>a\r\nb\xe9</r>", true},
      {"US-ASCII", Declared("US-ASCII") + "<r a=\"x\">cafe&#233;</r>", true},
      {"ascii", Declared("ascii") + "<r>cafe</r>", true},
      {"UTF-8", Declared("UTF-8") + "<r>caf\xc3\xa9</r>", true},
      {"utf8", Declared("utf8") + "<r>caf\xc3\xa9</r>", true},
      {"UTF-8 with a mark", "\xef\xbb\xbf" + Declared("UTF-8") + "<r>caf\xc3\xa9</r>", true},
      {"no encoding named", "<?xml version=\"1.0\"?><r>caf\xc3\xa9</r>", true},
      {"UTF-16 LE with a mark", "\xff\xfe" + Utf16(Declared("UTF-16") + "<r>caf\xc3\xa9</r>", false), true},
      {"UTF-16 BE with a mark", "\xfe\xff" + Utf16(Declared("utf-16") + "<r>caf\xc3\xa9</r>", true), true},
      {"UTF-16 LE without a mark", Utf16(Declared("UTF-16") + "<r>caf\xc3\xa9</r>", false), true},
      {"UTF-16 naming UTF-8", "\xff\xfe" + Utf16(Declared("UTF-8") + "<r>caf\xc3\xa9</r>", false), true},
      {"UTF-16 naming none", "\xff\xfe" + Utf16("<?xml version=\"1.0\"?><r>caf\xc3\xa9</r>", false), true},
      // Refused: names not known here, and bytes that contradict the name.
      {"UTF-7", Declared("UTF-7") + "<r>caf+AOk-</r>", false},
      {"windows-1252", Declared("windows-1252") + "<r>caf\xe9</r>", false},
      {"EBCDIC", Declared("EBCDIC-US") + "<r>cafe</r>", false},
      {"an empty name", Declared("") + "<r>cafe</r>", false},
      {"US-ASCII holding a byte above 127", Declared("US-ASCII") + "<r>caf\xc3\xa9</r>", false},
      {"UTF-16 named, bytes of 8 bits", Declared("UTF-16") + "<r>cafe</r>", false},
      {"UTF-16 text naming ISO-8859-1", "\xff\xfe" + Utf16(Latin1 + "<r>caf\xc3\xa9</r>", false), false},
      {"UTF-16 BE text naming UTF-16LE", "\xfe\xff" + Utf16(Declared("UTF-16LE") + "<r>x</r>", true), false},
      {"a UTF-8 mark naming ISO-8859-1", "\xef\xbb\xbf" + Latin1 + "<r>caf\xc3\xa9</r>", false},
      {"a UTF-8 mark naming US-ASCII", "\xef\xbb\xbf" + Declared("US-ASCII") + "<r>cafe</r>", false},
      {"ISO-8859-1 holding a null", Latin1 + std::string("<r>a\0b</r>", 10), false},
      {"no declaration, bytes not UTF-8", "<r>caf\xe9</r>", false},
  };
  int Index = 0;
  for (const auto& C : Cases) {
    // The running index gives each case its own file, so the path in a message of xmllint leads to
    // one case.
    const std::string Path = DataFolder.File("case" + std::to_string(Index++) + ".xml");
    WriteFile(Path, C.Bytes);
    std::string Theirs;
    const int Rc = RunProgram({"xmllint", "--nonet", "--c14n", Path}, &Theirs);
    // A negative result means the program could not be run, which ends the test. A positive one is
    // a refusal by xmllint and is judged below.
    ASSERT_GE(Rc, 0) << "xmllint did not start";
    // Both start empty for each case. An error leaves Ours empty, since Canonical runs only after
    // a successful load.
    std::string Ours, Error;
    try {
      TXmlDocument Doc;
      // The bytes are handed over undecoded, so that the reader has to work out the encoding from
      // the mark and the declaration.
      Doc.LoadFromBytes(C.Bytes);
      Canonical(Doc.DocumentElement(), Ours);
    } catch (const std::exception& E) {
      // Refusals come as several exception types, from decoding as well as from parsing; their
      // common base catches them all, and a non-empty text stands for refusal.
      Error = E.what();
    }
    if (C.Read) {
      EXPECT_EQ(Rc, 0) << C.What << ": xmllint refuses it";
      EXPECT_EQ(Error, "") << C.What;
      EXPECT_EQ(Ours, Theirs) << C.What;
    } else {
      // The verdict of xmllint does not decide a refused case; it is only printed, to show how the
      // two readers differ.
      EXPECT_NE(Error, "") << C.What << ": read as " << Ours << " (xmllint: " << (Rc == 0 ? Theirs : "refused") << ")";
    }
  }
}

}  // namespace
}  // namespace Meterix
