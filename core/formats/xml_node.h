// One node of an XML tree: document, element, attribute, text, CDATA,
// comment, processing instruction or document type.  A node owns its
// attributes and children through the first link and each next-sibling link;
// the other links are plain back pointers.  Names and values are UTF-8.
//
// Trees built from outside bytes can be very wide or deep, so destruction and
// every walk here are iterative: nothing recurses with the shape of the tree.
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
  std::string GetText() const;

 private:
  friend class TXmlParser;
  // Links without the checks, for the parser, which has made them already.
  TXmlNode* LinkChild(std::unique_ptr<TXmlNode> Child);
  TXmlNode* LinkAttribute(std::unique_ptr<TXmlNode> Attribute);

  TXmlNodeKind FKind;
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
};

// The namespace names fixed for the "xml" prefix and reserved for
// namespace declarations.
inline constexpr std::string_view XmlNamespaceURI = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view XmlnsNamespaceURI = "http://www.w3.org/2000/xmlns/";

}  // namespace Meterix
