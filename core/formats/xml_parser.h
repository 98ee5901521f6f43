// The XML reader: turns a UTF-8 text into a tree of TXmlNode under a node of
// kind document, checking well-formedness strictly.  It reads bytes from
// routers and other outside peers, so it expands only the five predefined
// entities and character references, interprets nothing of a DOCTYPE, keeps
// the nesting of open elements under a limit and never recurses: the element
// stack is an explicit one.
//
// Errors carry the position (1-based index of the next character), line and
// column counted in UTF-16 units; they are worked out from the byte offset
// only when an error is raised, so the scanning loops count nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/formats/xml_node.h"

namespace Meterix {

class TXmlParser {
 public:
  explicit TXmlParser(int32_t MaxDepth) : FMaxDepth(MaxDepth) {}

  // Text must be valid UTF-8 (the document checks that before); returns the
  // new document node or raises EXmlParseError (EXmlError for a character
  // reference to a character that XML does not allow).
  std::unique_ptr<TXmlNode> Parse(std::string_view Text);

  // The encoding the declaration names, as written, found where Parse finds
  // the declaration (after a UTF-8 mark and blanks) and read by its rules;
  // only the declaration's bytes are looked at, so the rest may be in any
  // encoding.  None when there is no declaration or it names no encoding.
  static std::optional<std::string> DeclaredEncoding(std::string_view Bytes);

  bool HasDeclaration() const { return FHasDeclaration; }
  const std::string& Encoding() const { return FEncoding; }
  int Standalone() const { return FStandalone; }

 private:
  using TPtr = const char*;

  [[noreturn]] void Fail(const char* Reason, TPtr At) const;
  [[noreturn]] void FailNull(TPtr At) const;

  bool StartsWith(std::string_view S) const {
    return static_cast<size_t>(FEnd - FP) >= S.size() && std::string_view(FP, S.size()) == S;
  }
  void SkipWhitespace();
  std::string_view ReadName();
  void ReadReference(std::string& Out);
  void ReadText(TXmlNode* Parent);
  void ReadAttributeValue(char Quote, std::string& Out);
  TXmlNode* ReadStartTag(TXmlNode* Parent, bool& Empty);
  void ReadEndTag(TXmlNode* Element);
  // A nil Parent reads the markup and keeps no node (inside a DOCTYPE).
  void ReadComment(TXmlNode* Parent);
  void ReadCData(TXmlNode* Parent);
  void ReadProcessingInstruction(TXmlNode* Parent, bool DeclarationAllowed);
  void ReadDeclaration(std::string_view Data);
  void ReadDocumentType(TXmlNode* Parent);
  void ReadElementTree(TXmlNode* Document);
  // Namespace scope: after a start tag its declarations come into scope and
  // the prefixes of the element and its attributes are resolved; at its end
  // they leave the scope again.
  void OpenNamespaceScope(TXmlNode* Element);
  void CloseNamespaceScope(TXmlNode* Element);

  int32_t FMaxDepth;
  TPtr FBegin = nullptr;
  TPtr FP = nullptr;
  TPtr FEnd = nullptr;
  bool FHasDeclaration = false;
  std::string FEncoding = "UTF-8";
  int FStandalone = 0;
  // For each prefix ("" for the default namespace) the attributes declaring
  // it on the open elements, innermost last.  Keys view names kept in the
  // tree being built.
  std::unordered_map<std::string_view, std::vector<const TXmlNode*>> FScope;
};

}  // namespace Meterix
