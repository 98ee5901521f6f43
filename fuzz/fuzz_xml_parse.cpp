// Fuzz target: the XML reader on arbitrary bytes.  Besides the sanitizers it
// checks what must hold for every input: a load either builds a tree with a
// document element or raises one of the reader's errors, parse errors point
// inside the text, a failed load leaves the previous tree in place, and the
// namespaces the parser resolved equal those found by looking through the
// ancestors' attributes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/formats/xml_document.h"
#include "core/formats/xml_json_unicode.h"

using namespace Meterix;

namespace {

// The namespace of an element or attribute found the slow way: the nearest
// declaration of its prefix on the element or an ancestor.
std::string_view ReferenceNamespace(const TXmlNode* N) {
  const std::string_view Name = N->Name();
  const size_t Colon = Name.find(':');
  const std::string_view Prefix = Colon == std::string_view::npos ? std::string_view() : Name.substr(0, Colon);
  if (N->Kind() == TXmlNodeKind::xnAttribute && (Name == "xmlns" || Prefix == "xmlns")) return XmlnsNamespaceURI;
  if (Prefix == "xml") return XmlNamespaceURI;
  if (Prefix == "xmlns") return XmlnsNamespaceURI;
  if (N->Kind() == TXmlNodeKind::xnAttribute && Prefix.empty()) return {};
  const std::string Declaration = Prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(Prefix);
  for (const TXmlNode* E = N->Kind() == TXmlNodeKind::xnAttribute ? N->Parent() : N; E; E = E->Parent())
    for (const TXmlNode* A = E->FirstAttribute(); A; A = A->NextSibling())
      if (A->Name() == Declaration) return A->Value();
  return {};
}

void Walk(const TXmlNode* Top) {
  const TXmlNode* N = Top;
  size_t Visited = 0;
  while (N && Visited < 100000) {
    ++Visited;
    if (N->Kind() == TXmlNodeKind::xnElement) {
      if (N->NamespaceURI() != ReferenceNamespace(N)) std::abort();
      for (const TXmlNode* A = N->FirstAttribute(); A; A = A->NextSibling()) {
        if (A->Parent() != N) std::abort();
        if (A->NamespaceURIView() != ReferenceNamespace(A)) std::abort();
      }
    }
    if (N->FirstChild()) {
      if (N->FirstChild()->Parent() != N) std::abort();
      N = N->FirstChild();
      continue;
    }
    while (N && N != Top && !N->NextSibling()) N = N->Parent();
    if (!N || N == Top) break;
    N = N->NextSibling();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  TXmlDocument Doc;
  Doc.SetMaxDepth(64);
  Doc.LoadFromString("<previous/>");
  TXmlNode* Previous = Doc.DocumentElement();
  try {
    Doc.LoadFromBytes(Bytes);
    if (!Doc.DocumentElement()) std::abort();
    (void)Doc.DocumentNode()->GetText();
    Walk(Doc.DocumentNode());
  } catch (const EXmlParseError& E) {
    // Positions count UTF-16 units of at most the decoded text (UTF-16
    // input decodes to no more units than it has byte pairs).
    if (E.Position() < 1 || E.Line() < 1 || E.Column() < 1) std::abort();
    if (E.Position() > static_cast<int64_t>(Size) + 1 || E.Column() > E.Position()) std::abort();
    if (Doc.DocumentElement() != Previous) std::abort();
  } catch (const EXmlError&) {
    if (Doc.DocumentElement() != Previous) std::abort();
  } catch (const EXmlJsonUnicodeError&) {
    if (Doc.DocumentElement() != Previous) std::abort();
  }
  return 0;
}
