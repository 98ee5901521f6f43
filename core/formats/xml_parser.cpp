// The XML reader.  Text is scanned as UTF-8 bytes: the document validated
// the encoding before, so the only characters to refuse here are the C0
// controls other than tab, line feed and carriage return, and U+FFFE/U+FFFF
// (EF BF BE / EF BF BF); surrogates cannot occur in valid UTF-8.
#include "core/formats/xml_parser.h"

#include <array>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/formats/xml_json_unicode.h"

namespace Meterix {

namespace {

// Turns UTF-8 text into a TXmlNode tree in one forward pass over the cursor FP. Parse sets the
// cursor and its limits, then chooses a reader by the characters at FP; a reader starts at its
// opening markup and leaves FP just past what it consumed. Open elements are held in a vector in
// ReadElementTree, so nesting does not use the call stack. FScope holds the namespace declarations
// in force, which is why each OpenNamespaceScope needs its CloseNamespaceScope. Faults leave as
// exceptions, and unwinding frees the partial tree.
inline bool IsWhitespace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

inline bool IsNameStartByte(unsigned char B) {
  // Lead bytes from C3 on start characters of U+00C0 and above.
  return B == ':' || B == '_' || (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || B >= 0xC3;
}

// Holds for lead bytes of valid UTF-8: C3 gives 2, E2 gives 3, F0 gives 4. A continuation byte
// would wrongly count as a lead of 2.
inline size_t SequenceLength(unsigned char Lead) { return Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4; }

// Bytes that end a plain run of text or of an attribute value: controls,
// markup, and the lead byte of U+F000..U+FFFF, which holds U+FFFE/U+FFFF.
enum : uint8_t { kPlain = 0, kSpecial = 1 };
constexpr std::array<uint8_t, 256> MakeSpecials(bool Attribute) {
  std::array<uint8_t, 256> T{};
  for (int B = 0; B < 0x20; ++B) T[B] = kSpecial;
  T['&'] = T[0xEF] = kSpecial;
  if (Attribute) {
    // Both quotes stop the scan because one table serves both quoting styles; ReadAttributeValue
    // then sees which one closes the value.
    T['"'] = T['\''] = kSpecial;
  } else {
    T['<'] = kSpecial;
    // Tab and line feed stay as written in text, while in attribute values they must stop the scan
    // to become spaces. Carriage return stays special in both tables because line ends are
    // rewritten.
    T['\t'] = T['\n'] = kPlain;
  }
  return T;
}
constexpr std::array<uint8_t, 256> TextSpecials = MakeSpecials(false);
constexpr std::array<uint8_t, 256> AttributeSpecials = MakeSpecials(true);

// Needed for numeric references, which can name surrogates or controls that the byte tables never
// get to see.
inline bool IsXmlChar(uint32_t C) {
  return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD) ||
         (C >= 0x10000 && C <= 0x10FFFF);
}

// EF BF BE and EF BF BF are the two non-characters XML excludes.
inline bool IsNonCharacterAt(const char* P, const char* End) {
  // The caller has already seen EF at P, so the two bytes after it decide.
  return End - P >= 3 && static_cast<unsigned char>(P[1]) == 0xBF &&
         (static_cast<unsigned char>(P[2]) == 0xBE || static_cast<unsigned char>(P[2]) == 0xBF);
}

// Folds ASCII letters alone and ignores the locale; other bytes must match exactly.
bool EqualsIgnoreCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'A' && X <= 'Z') X = char(X - 'A' + 'a');
    if (Y >= 'A' && Y <= 'Z') Y = char(Y - 'A' + 'a');
    if (X != Y) return false;
  }
  return true;
}

// Counts UTF-16 units: one per sequence, two for a four-byte one.
inline int64_t UnitsOf(unsigned char B) { return (B & 0xC0) == 0x80 ? 0 : B >= 0xF0 ? 2 : 1; }

}  // namespace

void TXmlParser::Fail(const char* Reason, TPtr At) const {
  int64_t Position = 1, Line = 1, Column = 1;
  bool AfterCR = false;
  for (TPtr Q = FBegin; Q < At; ++Q) {
    unsigned char B = static_cast<unsigned char>(*Q);
    int64_t U = UnitsOf(B);
    Position += U;
    if (B == '\r') {
      ++Line;
      Column = 1;
      // Remembered so that a line feed right after does not count as a second line end.
      AfterCR = true;
      continue;
    }
    if (B == '\n') {
      if (!AfterCR) {
        ++Line;
        Column = 1;
      }
    } else {
      Column += U;
    }
    AfterCR = false;
  }
  throw EXmlParseError(Reason, Position, Line, Column);
}

void TXmlParser::FailNull(TPtr At) const {
  int64_t Position = 1, Line = 1, Column = 1;
  for (TPtr Q = FBegin; Q < At; ++Q) {
    unsigned char B = static_cast<unsigned char>(*Q);
    int64_t U = UnitsOf(B);
    Position += U;
    if (B == '\n') {
      ++Line;
      Column = 1;
    } else {
      Column += U;
    }
  }
  throw EXmlParseError("Null character is not allowed", Position, Line, Column);
}

void TXmlParser::SkipWhitespace() {
  while (FP < FEnd && IsWhitespace(*FP)) ++FP;
}

// Returns a view into the source text, so the name must be copied before it is stored in a node.
std::string_view TXmlParser::ReadName() {
  TPtr Start = FP;
  if (FP >= FEnd || !IsNameStartByte(static_cast<unsigned char>(*FP))) Fail("Expected XML name", FP);
  int Colons = 0;
  while (FP < FEnd) {
    unsigned char B = static_cast<unsigned char>(*FP);
    // The two-byte C2 B7, the middle dot, may continue a name but not start one. Other characters
    // below U+00C0 outside ASCII end the name.
    if (B < 0x80) {
      if (!(IsNameStartByte(B) || B == '-' || B == '.' || (B >= '0' && B <= '9'))) break;
      if (B == ':') ++Colons;
      ++FP;
    } else if (B >= 0xC3 || (B == 0xC2 && FEnd - FP >= 2 && static_cast<unsigned char>(FP[1]) == 0xB7)) {
      // A whole sequence is skipped without a bounds test; valid UTF-8 guarantees that its
      // remaining bytes are there.
      FP += SequenceLength(B);
    } else {
      break;
    }
  }
  std::string_view Name(Start, static_cast<size_t>(FP - Start));
  // The test on the first byte above rules out an empty name, so front and back exist. "p:item"
  // passes, while ":a", "a:" and "a:b:c" fail.
  if (Colons > 1 || Name.front() == ':' || Name.back() == ':') Fail("Invalid qualified XML name", FP);
  return Name;
}

// Expects FP at the ampersand, appends the character to Out and leaves FP after the semicolon. The
// result is not scanned again, so "&amp;lt;" yields the text "&lt;".
void TXmlParser::ReadReference(std::string& Out) {
  TPtr Amp = FP;
  TPtr Q = FP + 1;
  while (Q < FEnd && *Q != ';' && !IsWhitespace(*Q) && *Q != '&' && *Q != '<') ++Q;
  // The scan also stops at a blank, "&" or "<", so a stray ampersand is reported close by instead
  // of pairing with a distant semicolon.
  if (Q >= FEnd || *Q != ';') Fail("Unterminated entity reference", Q);
  std::string_view Name(Amp + 1, static_cast<size_t>(Q - Amp - 1));
  FP = Q + 1;
  if (Name == "lt") {
    Out.push_back('<');
  } else if (Name == "gt") {
    Out.push_back('>');
  } else if (Name == "amp") {
    Out.push_back('&');
  } else if (Name == "apos") {
    Out.push_back('\'');
  } else if (Name == "quot") {
    Out.push_back('"');
  } else if (!Name.empty() && Name[0] == '#') {
    std::string_view Digits = Name.substr(1);
    int Base = 10;
    if (!Digits.empty() && (Digits[0] == 'x' || Digits[0] == 'X')) {
      Base = 16;
      Digits.remove_prefix(1);
    }
    if (Digits.empty()) Fail("Empty numeric character reference", Amp);
    uint32_t Value = 0;
    bool TooLarge = false;
    // Digits are still checked after the value has grown too large, so a bad digit later on is
    // reported as invalid and not as out of range.
    for (char C : Digits) {
      int D;
      if (C >= '0' && C <= '9')
        D = C - '0';
      else if (Base == 16 && C >= 'a' && C <= 'f')
        D = C - 'a' + 10;
      else if (Base == 16 && C >= 'A' && C <= 'F')
        D = C - 'A' + 10;
      else
        Fail("Invalid numeric character reference", Amp);
      // Saturate: leading zeros are fine, any real overflow is out of range.
      if (!TooLarge) {
        // Value is at most 0x10FFFF before this step, so the result is at most 0x10FFFFF and
        // cannot wrap in 32 bits. For "x41" it goes 4, then 4 * 16 + 1 = 65, the letter A.
        Value = Value * uint32_t(Base) + uint32_t(D);
        if (Value > 0x10FFFF) TooLarge = true;
      }
    }
    if (TooLarge) Fail("Numeric character reference is out of range", Amp);
    // "&#0;" and "&#xD800;" end here. Passing this test also meets what AppendUtf8 asks of its
    // callers: in range and no surrogate.
    if (!IsXmlChar(Value)) {
      char Buf[32];
      std::snprintf(Buf, sizeof Buf, "Invalid XML character U+%.4X", Value);
      throw EXmlError(Buf);
    }
    AppendUtf8(Out, Value);
  } else {
    Fail("Unknown entity reference", Amp);
  }
}

// Reads up to the next "<" or the end into a single node, with references and line ends resolved
// on the way: "a&amp;b\r\nc" becomes "a&b\nc".
void TXmlParser::ReadText(TXmlNode* Parent) {
  TPtr Start = FP;  // start of the plain run not yet copied into Value
  std::string Value;
  bool Rewritten = false;  // whether Value is in use; else the text is one slice
  for (;;) {
    while (FP < FEnd && TextSpecials[static_cast<unsigned char>(*FP)] == kPlain) ++FP;
    if (FP >= FEnd || *FP == '<') break;
    unsigned char C = static_cast<unsigned char>(*FP);
    if (C == 0xEF) {
      if (IsNonCharacterAt(FP, FEnd)) Fail("Invalid XML character", FP);
      // The three bytes stay part of the current run, since Start does not move, and are copied
      // with it later.
      FP += 3;
      continue;
    }
    // The run must be copied before the replacement is appended, or the order of the text would
    // change.
    Value.append(Start, FP);
    Rewritten = true;
    if (C == '&') {
      ReadReference(Value);
    } else if (C == '\r') {
      // A lone carriage return and a CR LF pair both become one line feed. A carriage return
      // written as "&#13;" survives, because ReadReference puts it straight into Value.
      Value.push_back('\n');
      ++FP;
      if (FP < FEnd && *FP == '\n') ++FP;
    } else {
      Fail("Invalid XML character", FP);
    }
    Start = FP;
  }
  if (Rewritten)
    Value.append(Start, FP);
  else
    Value.assign(Start, FP);
  // White space alone still makes a text node.
  if (!Value.empty())
    Parent->LinkChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnText, std::string(), std::move(Value)));
}

// Expects FP just past the opening quote and leaves it past the closing one. Out is cleared first,
// so the caller can reuse one buffer.
void TXmlParser::ReadAttributeValue(char Quote, std::string& Out) {
  Out.clear();
  TPtr Start = FP;
  for (;;) {
    while (FP < FEnd && AttributeSpecials[static_cast<unsigned char>(*FP)] == kPlain) ++FP;
    if (FP >= FEnd) Fail("Unterminated attribute value", FP);
    unsigned char C = static_cast<unsigned char>(*FP);
    if (C == static_cast<unsigned char>(Quote)) break;
    // The other kind of quote is ordinary content and stays in the run.
    if (C == '"' || C == '\'') {
      ++FP;
      continue;
    }
    if (C == 0xEF) {
      if (IsNonCharacterAt(FP, FEnd)) Fail("Invalid XML character", FP);
      FP += 3;
      continue;
    }
    Out.append(Start, FP);
    if (C == '&') {
      ReadReference(Out);
    } else if (C == '\r') {
      // CR LF becomes one space, so "a\r\nb\tc" gives "a b c". A line feed written as "&#10;" is
      // kept, because references bypass this step.
      Out.push_back(' ');
      ++FP;
      if (FP < FEnd && *FP == '\n') ++FP;
    } else if (C == '\n' || C == '\t') {
      Out.push_back(' ');
      ++FP;
    } else {
      Fail("Invalid XML character", FP);
    }
    Start = FP;
  }
  Out.append(Start, FP);
  ++FP;  // the closing quote
}

// Reads the tag with its attributes and tells through Empty whether it closed itself. A namespace
// scope is open on return in both cases, and the caller must close it.
TXmlNode* TXmlParser::ReadStartTag(TXmlNode* Parent, bool& Empty) {
  ++FP;  // '<'
  std::string_view Name = ReadName();
  // The element is linked before its attributes are read, so the tree already owns it if one of
  // them fails.
  TXmlNode* Element = Parent->LinkChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnElement, std::string(Name)));
  // Elements with very many attributes get a set so that the duplicate check
  // stays linear on hostile input.
  std::unordered_set<std::string_view> Seen;
  std::string Value;
  for (;;) {
    SkipWhitespace();
    if (StartsWith("/>")) {
      FP += 2;
      Empty = true;
      // The scope is opened once all attributes are known, because a declaration may come after
      // the names that use it, as in <p:a p:b="1" xmlns:p="u">.
      OpenNamespaceScope(Element);
      return Element;
    }
    if (FP < FEnd && *FP == '>') {
      ++FP;
      Empty = false;
      OpenNamespaceScope(Element);
      return Element;
    }
    std::string_view AttrName = ReadName();
    bool Duplicate;
    // The first 16 attributes are compared by walking the chain. The 17th fills the set with the
    // 16 stored names, and from then on the set decides.
    if (Element->AttributeCount() < 16) {
      Duplicate = Element->FindAttribute(AttrName) != nullptr;
    } else {
      if (Seen.empty())
        for (TXmlNode* A = Element->FirstAttribute(); A; A = A->NextSibling()) Seen.insert(A->Name());
      Duplicate = !Seen.insert(AttrName).second;
    }
    if (Duplicate) Fail("Duplicate attribute", FP);
    SkipWhitespace();
    if (FP >= FEnd || *FP != '=') Fail("Expected equals after attribute name", FP);
    ++FP;
    SkipWhitespace();
    if (FP >= FEnd || (*FP != '"' && *FP != '\'')) Fail("Expected quoted attribute value", FP);
    char Quote = *FP++;
    ReadAttributeValue(Quote, Value);
    TXmlNode* A =
        Element->LinkAttribute(std::make_unique<TXmlNode>(TXmlNodeKind::xnAttribute, std::string(AttrName), Value));
    // The set holds views of stored names, which stay put: the nodes own them.
    if (!Seen.empty()) {
      // AttrName is a view of the source text. It is taken out and put back as a view of the
      // node's own name; inserting alone would leave the old view in place, since both compare
      // equal.
      Seen.erase(AttrName);
      Seen.insert(A->Name());
    }
  }
}

namespace {

// The prefix a declaration binds: "" for "xmlns", "p" for "xmlns:p".
inline std::string_view DeclaredPrefix(std::string_view Name) {
  // Name must have passed IsNamespaceDeclarationName. Its length is never 6 here, because ReadName
  // refuses a trailing colon.
  return Name.size() == 5 ? std::string_view() : Name.substr(6);
}

}  // namespace

// Pushes this element's declarations onto the stack of their prefix, then resolves the names.
// Pushing first lets the element and its attributes use declarations made on the same tag.
void TXmlParser::OpenNamespaceScope(TXmlNode* Element) {
  for (const TXmlNode* A = Element->FirstAttribute(); A; A = A->NextSibling())
    if (IsNamespaceDeclarationName(A->Name())) FScope[DeclaredPrefix(A->Name())].push_back(A);
  // Most documents declare nothing, or only a default namespace: look that
  // up once for the element and its unprefixed attributes.
  auto Lookup = [this](std::string_view Prefix) -> const TXmlNode* {
    if (FScope.empty()) return nullptr;
    auto It = FScope.find(Prefix);
    // The innermost declaration is at the back. The stack is never empty here, because
    // CloseNamespaceScope removes a prefix together with its last entry.
    return It == FScope.end() ? nullptr : It->second.back();
  };
  const TXmlNode* Default = Lookup({});
  auto Resolve = [&](TXmlNode* Node) {
    std::string_view Prefix = Node->Prefix();
    // Null is stored too, and means resolved with no declaration. The "xml" prefix may end so as
    // well; LookupNamespaceURIView answers it before it looks at the kept value.
    Node->SetNamespaceDeclaration(Prefix.empty() ? Default : Lookup(Prefix));
  };
  Resolve(Element);
  for (TXmlNode* A = Element->FirstAttribute(); A; A = A->NextSibling()) Resolve(A);
}

// Takes back exactly what OpenNamespaceScope pushed for this element, so calls must run from the
// innermost element outwards.
void TXmlParser::CloseNamespaceScope(TXmlNode* Element) {
  for (const TXmlNode* A = Element->FirstAttribute(); A; A = A->NextSibling()) {
    if (!IsNamespaceDeclarationName(A->Name())) continue;
    auto It = FScope.find(DeclaredPrefix(A->Name()));
    // The lookup result is used without a test because the matching open has pushed an entry for
    // this prefix.
    It->second.pop_back();
    if (It->second.empty()) FScope.erase(It);
  }
}

void TXmlParser::ReadEndTag(TXmlNode* Element) {
  FP += 2;  // "</"
  std::string_view Name = ReadName();
  // Names are compared as written, so the same namespace under another prefix does not match.
  if (Name != Element->Name()) Fail("Closing element does not match opening element", FP);
  SkipWhitespace();
  if (FP >= FEnd || *FP != '>') Fail("Expected closing angle bracket", FP);
  ++FP;
}

// A null Parent, as passed for a DOCTYPE, checks and skips the comment without making a node.
void TXmlParser::ReadComment(TXmlNode* Parent) {
  FP += 4;  // "<!--"
  std::string_view Rest(FP, static_cast<size_t>(FEnd - FP));
  size_t Close = Rest.find("-->");
  if (Close == std::string_view::npos) Fail("Unterminated comment", FEnd);
  std::string_view Body = Rest.substr(0, Close);
  size_t Dashes = Body.find("--");
  // FP still points at the start of the body, so adding the offset reports the dashes themselves.
  if (Dashes != std::string_view::npos) Fail("Comment contains --", FP + Dashes);
  if (Parent)
    Parent->LinkChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnComment, std::string(), std::string(Body)));
  FP += Close + 3;
}

// References and markup are not interpreted here; line ends are the one thing rewritten, as in
// ReadText. An empty section still makes a node.
void TXmlParser::ReadCData(TXmlNode* Parent) {
  FP += 9;  // "<![CDATA["
  std::string_view Rest(FP, static_cast<size_t>(FEnd - FP));
  size_t Close = Rest.find("]]>");
  if (Close == std::string_view::npos) Fail("Unterminated CDATA section", FEnd);
  std::string_view Body = Rest.substr(0, Close);
  std::string Value;
  Value.reserve(Body.size());
  for (size_t I = 0; I < Body.size(); ++I) {
    if (Body[I] == '\r') {
      Value.push_back('\n');
      // The line feed is looked for within Body, so the index cannot run into the closing marker.
      if (I + 1 < Body.size() && Body[I + 1] == '\n') ++I;
    } else {
      Value.push_back(Body[I]);
    }
  }
  Parent->LinkChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnCData, std::string(), std::move(Value)));
  FP += Close + 3;
}

void TXmlParser::ReadProcessingInstruction(TXmlNode* Parent, bool DeclarationAllowed) {
  FP += 2;  // "<?"
  std::string_view Target = ReadName();
  bool IsDeclaration = EqualsIgnoreCase(Target, "xml");
  // The whole target is compared, so "xml-stylesheet" is an ordinary instruction. "XML" in any
  // other casing is refused everywhere, and "xml" is accepted where the caller allows a
  // declaration.
  if (IsDeclaration && !(DeclarationAllowed && Target == "xml")) Fail("XML declaration is not allowed here", FP);
  if (FP >= FEnd || !(IsWhitespace(*FP) || *FP == '?')) Fail("Expected whitespace in processing instruction", FP);
  SkipWhitespace();
  std::string_view Rest(FP, static_cast<size_t>(FEnd - FP));
  size_t Close = Rest.find("?>");
  if (Close == std::string_view::npos) Fail("Unterminated processing instruction", FEnd);
  std::string_view Data = Rest.substr(0, Close);
  // FP moves on before the data is used; Data stays valid because it is a view of the source text.
  FP += Close + 2;
  if (IsDeclaration)
    ReadDeclaration(Data);
  else if (Parent)
    Parent->LinkChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnProcessingInstruction, std::string(Target),
                                                 std::string(Data)));
}

namespace {

// The declaration's pseudo-attributes, name and value, in order; a
// malformed pair ends them.
template <typename TEach>
void ForEachPseudoAttribute(std::string_view Data, TEach&& Each) {
  // For version="1.0" encoding='UTF-8' the callback gets version with 1.0, then encoding with
  // UTF-8. Pairs before a malformed one have already been delivered when the walk stops.
  size_t I = 0;
  auto SkipWs = [&] {
    while (I < Data.size() && IsWhitespace(Data[I])) ++I;
  };
  for (;;) {
    SkipWs();
    size_t NameStart = I;
    while (I < Data.size() && !IsWhitespace(Data[I]) && Data[I] != '=') ++I;
    std::string_view Name = Data.substr(NameStart, I - NameStart);
    if (Name.empty()) return;
    SkipWs();
    if (I >= Data.size() || Data[I] != '=') return;
    ++I;
    SkipWs();
    if (I >= Data.size() || (Data[I] != '"' && Data[I] != '\'')) return;
    char Quote = Data[I++];
    // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
    size_t Close = Data.find(Quote, I);
    if (Close == std::string_view::npos) return;
    Each(Name, Data.substr(I, Close - I));
    I = Close + 1;
  }
}

}  // namespace

void TXmlParser::ReadDeclaration(std::string_view Data) {
  FHasDeclaration = true;
  ForEachPseudoAttribute(Data, [this](std::string_view Name, std::string_view Value) {
    if (EqualsIgnoreCase(Name, "encoding")) {
      // Any other encoding name is ignored and the "UTF-8" set by Parse stays. A match keeps the
      // spelling of the document, such as "utf-8".
      if (EqualsIgnoreCase(Value, "UTF-8")) FEncoding = std::string(Value);
    } else if (EqualsIgnoreCase(Name, "standalone")) {
      // 1 stands for yes, 2 for no, and the 0 set by Parse remains when the value is absent or
      // spelled otherwise, since case counts here.
      if (Value == "yes")
        FStandalone = 1;
      else if (Value == "no")
        FStandalone = 2;
    }
  });
}

// Works on raw bytes without a parser run and returns any encoding name as written, where
// ReadDeclaration keeps UTF-8 alone. The result is empty when the declaration or its encoding is
// missing.
std::optional<std::string> TXmlParser::DeclaredEncoding(std::string_view Bytes) {
  size_t I = Bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (I < Bytes.size() && IsWhitespace(Bytes[I])) ++I;
  // Where Parse reads the declaration: "<?xml" and a blank or "?", the
  // data after blanks up to "?>".
  if (Bytes.substr(I, 5) != "<?xml" || I + 5 >= Bytes.size() || !(IsWhitespace(Bytes[I + 5]) || Bytes[I + 5] == '?'))
    return std::nullopt;
  I += 5;
  while (I < Bytes.size() && IsWhitespace(Bytes[I])) ++I;
  const size_t Close = Bytes.find("?>", I);
  if (Close == std::string_view::npos) return std::nullopt;
  std::optional<std::string> Encoding;
  ForEachPseudoAttribute(Bytes.substr(I, Close - I), [&](std::string_view Name, std::string_view Value) {
    if (EqualsIgnoreCase(Name, "encoding")) Encoding = std::string(Value);
  });
  return Encoding;
}

void TXmlParser::ReadDocumentType(TXmlNode* Parent) {
  // Nothing of the DOCTYPE is interpreted, but its end must be found where
  // any other XML reader finds it, or the same bytes would read as two
  // different documents.  So quoted literals protect their contents, and
  // inside the internal subset comments and processing instructions are read
  // by their own rules: a quote, bracket or ">" within them is text.
  TPtr Start = FP;
  FP += 9;  // "<!DOCTYPE"
  // Counts open square brackets, so that a ">" inside the internal subset does not end the
  // DOCTYPE. In <!DOCTYPE a [<!ENTITY b ">">]> the quoted ">" is skipped, the next is passed at
  // level 1, and the last one ends it at level 0.
  int64_t Level = 0;
  while (FP < FEnd) {
    char C = *FP;
    if (C == '"' || C == '\'') {
      // The search starts after the opening quote, which would otherwise match itself. Without a
      // closing quote the loop ends in the failure below.
      TPtr Close = static_cast<TPtr>(std::memchr(FP + 1, C, static_cast<size_t>(FEnd - FP - 1)));
      if (!Close) break;
      FP = Close + 1;
    } else if (Level > 0 && StartsWith("<!--")) {
      ReadComment(nullptr);
    } else if (Level > 0 && StartsWith("<?")) {
      ReadProcessingInstruction(nullptr, false);
    } else if (C == '[') {
      ++Level;
      ++FP;
    } else if (C == ']') {
      --Level;
      ++FP;
    } else if (C == '>' && Level == 0) {
      ++FP;
      // The node's value is the source text from "<!DOCTYPE" through the final ">", kept
      // unchanged.
      Parent->LinkChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnDocumentType, std::string(),
                                                   std::string(Start, FP)));
      return;
    } else {
      ++FP;
    }
  }
  Fail("Unterminated DOCTYPE", FEnd);
}

// Reads the document element and everything in it, and returns with FP past its end tag. The last
// entry of Open is the element that receives the next node.
void TXmlParser::ReadElementTree(TXmlNode* Document) {
  bool Empty;
  TXmlNode* Root = ReadStartTag(Document, Empty);
  if (Empty) {
    CloseNamespaceScope(Root);
    return;
  }
  // Depth counts elements with separate end tags, so a self-closed root passes even when the limit
  // is 0.
  if (FMaxDepth < 1) Fail("Maximum nesting depth exceeded", FP);
  std::vector<TXmlNode*> Open{Root};
  while (!Open.empty()) {
    TXmlNode* Current = Open.back();
    if (FP >= FEnd) Fail("Unterminated element", FP);
    // ReadText stops at "<" or at the end, so each pass consumes at least one byte and the loop
    // moves on.
    if (*FP != '<') {
      ReadText(Current);
      continue;
    }
    if (StartsWith("</")) {
      ReadEndTag(Current);
      // The scope closes while Current is still the innermost open element, which keeps the prefix
      // stacks in order.
      CloseNamespaceScope(Current);
      Open.pop_back();
    } else if (StartsWith("<!--")) {
      ReadComment(Current);
    } else if (StartsWith("<![CDATA[")) {
      ReadCData(Current);
    } else if (StartsWith("<?")) {
      ReadProcessingInstruction(Current, false);
    } else if (StartsWith("<!DOCTYPE")) {
      // The longer "<!" forms must be tested before the general one below, which refuses whatever
      // is left.
      Fail("DOCTYPE is only allowed before the document element", FP);
    } else if (StartsWith("<!")) {
      Fail("Unsupported declaration inside element", FP);
    } else {
      TXmlNode* Child = ReadStartTag(Current, Empty);
      if (Empty) {
        // A self-closed element gets no end tag, so its scope is closed at once; otherwise its
        // declarations would leak to the siblings after it.
        CloseNamespaceScope(Child);
      } else {
        // With a limit of 2, the root and one child can be open. A further nested element finds
        // two entries in Open and is refused.
        if (Open.size() >= static_cast<size_t>(FMaxDepth)) Fail("Maximum nesting depth exceeded", FP);
        Open.push_back(Child);
      }
    }
  }
}

// Resets all state first, so one parser can read several texts in turn. The nodes hold their own
// copies of names and values, so the finished tree does not depend on Text.
std::unique_ptr<TXmlNode> TXmlParser::Parse(std::string_view Text) {
  FBegin = Text.data();
  FP = FBegin;
  FEnd = FBegin + Text.size();
  FHasDeclaration = false;
  FEncoding = "UTF-8";
  FStandalone = 0;
  FScope.clear();  // a failed parse may have left views of its discarded tree
  // Looking for nulls up front means that one anywhere in the text is reported ahead of any other
  // fault.
  if (const void* Null = std::memchr(FBegin, 0, Text.size())) FailNull(static_cast<TPtr>(Null));

  auto Document = std::make_unique<TXmlNode>(TXmlNodeKind::xnDocument);
  // Marks the top of a tree whose nodes carry their resolved namespaces.
  Document->SetNamespaceDeclaration(nullptr);
  // The mark is skipped for reading but still lies after FBegin, so reported positions count it as
  // one character.
  if (StartsWith("\xEF\xBB\xBF")) FP += 3;
  SkipWhitespace();
  if (StartsWith("<?xml")) {
    // The one call that allows a declaration; the same markup later in the text is refused.
    ReadProcessingInstruction(Document.get(), true);
    SkipWhitespace();
  }
  bool HaveElement = false;
  while (FP < FEnd) {
    if (StartsWith("<!--")) {
      ReadComment(Document.get());
    } else if (StartsWith("<?")) {
      ReadProcessingInstruction(Document.get(), false);
    } else if (StartsWith("<!DOCTYPE")) {
      // A DOCTYPE must come before the root element, though comments and instructions may stand on
      // either side of it.
      if (HaveElement) Fail("DOCTYPE must precede the document element", FP);
      ReadDocumentType(Document.get());
    } else if (*FP == '<') {
      if (HaveElement) Fail("XML can contain only one document element", FP);
      ReadElementTree(Document.get());
      HaveElement = true;
    } else if (IsWhitespace(*FP)) {
      // White space outside the document element makes no node.
      ++FP;
    } else {
      Fail("Text is not allowed outside the document element", FP);
    }
  }
  // Empty input, or input with nothing but comments and instructions, ends here.
  if (!HaveElement) Fail("XML has no document element", FP);
  return Document;
}

}  // namespace Meterix
