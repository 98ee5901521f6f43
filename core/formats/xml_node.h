// One node of an XML tree: document, element, attribute, text, CDATA,
// comment, processing instruction or document type.  A node owns its
// attributes and children through the first link and each next-sibling link;
// the other links are plain back pointers.  Names and values are UTF-8.
//
// Trees built from outside bytes can be very wide or deep, so destruction and
// every walk here are iterative: nothing recurses with the shape of the tree.
//
// A name test asks for the namespace of every node it meets, so the parser
// resolves each element's and attribute's prefix once while it reads, with
// the declarations in scope, and the answer is then kept on the node.  Only
// the tree operations below can make such an answer stale (a declaration
// added above a node, a parsed tree linked under a new parent); they drop the
// kept answers of the subtree concerned, which then fall back to looking
// through the ancestors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/formats/xml_error.h"

namespace Meterix {

enum class TXmlNodeKind : uint8_t {
  xnDocument = 0,
  xnElement = 1,
  xnAttribute = 2,
  xnText = 3,
  xnCData = 4,
  xnComment = 5,
  xnProcessingInstruction = 6,
  xnDocumentType = 7,
};

class TXmlParser;

class TXmlNode {
 public:
  TXmlNode(TXmlNodeKind Kind, std::string Name = {}, std::string Value = {});
  ~TXmlNode();
  TXmlNode(const TXmlNode&) = delete;
  TXmlNode& operator=(const TXmlNode&) = delete;

  TXmlNodeKind Kind() const { return FKind; }
  const std::string& Name() const { return FName; }
  const std::string& Value() const { return FValue; }

  TXmlNode* Parent() const { return FParent; }
  TXmlNode* FirstChild() const { return FFirstChild.get(); }
  TXmlNode* LastChild() const { return FLastChild; }
  TXmlNode* PrevSibling() const { return FPrevSibling; }
  TXmlNode* NextSibling() const { return FNextSibling.get(); }
  TXmlNode* FirstAttribute() const { return FFirstAttribute.get(); }
  TXmlNode* LastAttribute() const { return FLastAttribute; }
  int32_t ChildCount() const { return FChildCount; }
  int32_t AttributeCount() const { return FAttributeCount; }

  // Take ownership on success only: a refused node stays with the caller.
  TXmlNode* AddChild(std::unique_ptr<TXmlNode>&& Child);
  TXmlNode* AddAttributeNode(std::unique_ptr<TXmlNode>&& Attribute);
  TXmlNode* AddAttribute(std::string_view Name, std::string_view Value);
  TXmlNode* AddText(std::string_view Text);
  TXmlNode* AddCData(std::string_view Text);
  TXmlNode* AddComment(std::string_view Text);
  TXmlNode* AddProcessingInstruction(std::string_view Target, std::string_view Data);

  TXmlNode* FirstElement() const;
  TXmlNode* NextElement() const;
  TXmlNode* FindElement(std::string_view Name) const;
  TXmlNode* FindAttribute(std::string_view Name) const;

  std::string_view Prefix() const;
  std::string_view LocalName() const;
  std::string LookupNamespaceURI(std::string_view Prefix) const;
  std::string NamespaceURI() const;
  // The same without a copy: a view of the declaring attribute's value (or
  // of a constant), valid while the tree lives and that attribute is kept.
  std::string_view LookupNamespaceURIView(std::string_view Prefix) const;
  std::string_view NamespaceURIView() const;
  std::string GetText() const;

 private:
  friend class TXmlParser;
  // Links without the checks, for the parser, which has made them already.
  TXmlNode* LinkChild(std::unique_ptr<TXmlNode> Child);
  TXmlNode* LinkAttribute(std::unique_ptr<TXmlNode> Attribute);
  // Keeps the parser's answer for this node's own prefix: the attribute that
  // declares it, or nil when none does.
  void SetNamespaceDeclaration(const TXmlNode* Declaration) {
    FNamespaceDeclaration = Declaration;
    FNamespaceResolved = true;
  }
  // Drops the kept answers of this node, its attributes and its descendants.
  void ForgetNamespaceDeclarations();

  TXmlNodeKind FKind;
  bool FNamespaceResolved = false;
  std::string FName;
  std::string FValue;
  TXmlNode* FParent = nullptr;
  std::unique_ptr<TXmlNode> FFirstChild;
  TXmlNode* FLastChild = nullptr;
  TXmlNode* FPrevSibling = nullptr;
  std::unique_ptr<TXmlNode> FNextSibling;
  std::unique_ptr<TXmlNode> FFirstAttribute;
  TXmlNode* FLastAttribute = nullptr;
  int32_t FChildCount = 0;
  int32_t FAttributeCount = 0;
  const TXmlNode* FNamespaceDeclaration = nullptr;
};

// Whether an attribute name declares a namespace: "xmlns" or "xmlns:" and a
// prefix.
inline bool IsNamespaceDeclarationName(std::string_view Name) {
  return Name.starts_with("xmlns") && (Name.size() == 5 || Name[5] == ':');
}

// The namespace names fixed for the "xml" prefix and reserved for
// namespace declarations.
inline constexpr std::string_view XmlNamespaceURI = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view XmlnsNamespaceURI = "http://www.w3.org/2000/xmlns/";

}  // namespace Meterix
