// An XML document read from outside: the owned document node with its tree,
// the nesting limit for loading, and what the XML declaration said.  Loading
// detects UTF-16 from the first bytes; other bytes are read in the encoding
// the declaration names, UTF-8 when it names none, and ISO-8859-1 and
// US-ASCII as well; any other name, or one the bytes contradict (a UTF-8
// mark, UTF-16 text), is refused, never guessed.  A failed load keeps the
// previous tree.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "core/formats/xml_node.h"

namespace Meterix {

class TXmlDocument {
 public:
  TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  TXmlNode* DocumentNode() const { return FDocumentNode.get(); }
  TXmlNode* DocumentElement() const { return FDocumentNode->FirstElement(); }

  int32_t MaxDepth() const { return FMaxDepth; }
  void SetMaxDepth(int32_t Value) { FMaxDepth = Value; }

  // What the last successful load found: whether there was a declaration,
  // its encoding when that is UTF-8 in any letter case ("UTF-8" otherwise)
  // and its standalone value (0 none, 1 "yes", 2 "no").
  bool HasDeclaration() const { return FHasDeclaration; }
  const std::string& Encoding() const { return FEncoding; }
  int Standalone() const { return FStandalone; }

  // Text is UTF-8; invalid UTF-8 raises EXmlJsonUnicodeError.
  void LoadFromString(std::string_view Text);
  void LoadFromBytes(std::string_view Bytes);
  // Reads from the stream's position to its end (at most 2,147,483,647 bytes).
  void LoadFromStream(std::istream& Stream);

 private:
  void Parse(std::string_view ValidText);

  std::unique_ptr<TXmlNode> FDocumentNode;
  int32_t FMaxDepth = 256;
  bool FHasDeclaration = false;
  std::string FEncoding = "UTF-8";
  int FStandalone = 0;
};

}  // namespace Meterix
