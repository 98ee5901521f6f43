// A small, strictly validated XPath subset over TXmlNode trees: child and
// descendant steps over elements and attributes, four kinds of predicates,
// unions with "|", and a grouped path with a position, "(path)[n]".  It is
// what the network services need to pick values out of device descriptions
// and SOAP answers; anything else is refused with the position of the fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/formats/xml_node.h"

namespace Meterix {

struct TXPathPredicate {
  enum : uint8_t { pkPosition = 0, pkAttributeExists = 1, pkChildHasAttribute = 2, pkAttributeEquals = 3 };
  uint8_t Kind = pkPosition;
  int32_t Position = 0;       // pkPosition
  std::string AttributeName;  // the other three
  std::string ChildName;      // pkChildHasAttribute
  std::string Literal;        // pkAttributeEquals
};
using TXPathPredicateArray = std::vector<TXPathPredicate>;

struct TXPathStep {
  bool Descendant = false;   // introduced by "//"
  bool IsAttribute = false;  // written with "@"
  std::string NodeName;      // a name or "*"
  TXPathPredicateArray Predicates;
};
using TXPathStepArray = std::vector<TXPathStep>;

struct TXPathExpression {
  bool Absolute = false;
  TXPathStepArray Steps;
  int32_t GroupPosition = 0;  // 0: not grouped
  // Positions of further groups around the first one, "((path)[2])[1]",
  // applied from the inside out.
  std::vector<int32_t> OuterGroupPositions;
};

using TXmlNodeArray = std::vector<TXmlNode*>;
// Prefix and namespace URI pairs for prefixed names in expressions.
using TXPathNamespaces = std::vector<std::pair<std::string, std::string>>;

class EXPathError : public EXmlError {
 public:
  // Position 0: the fault has no place in the text.
  EXPathError(const std::string& Reason, int64_t Position)
      : EXmlError(Position > 0 ? Reason + " at XPath character " + std::to_string(Position) : Reason),
        FReason(Reason), FPosition(Position) {}
  const std::string& Reason() const { return FReason; }
  int64_t Position() const { return FPosition; }

 private:
  std::string FReason;
  int64_t FPosition;
};

// Parses one part of an expression (no top-level "|"); positions count from
// 1 within that text, in UTF-16 units.  Groups are parsed by recursion, so
// their nesting is bounded like that of elements in a document: an
// expression can come from outside, and its brackets must not decide how
// deep the stack goes.
class TXPathParser {
 public:
  static constexpr int32_t MaxGroupDepth = 256;

  explicit TXPathParser(std::string_view Text) : FText(Text) {}
  TXPathExpression Parse();

 private:
  // The text inside Depth enclosing groups.
  TXPathParser(std::string_view Text, int32_t Depth) : FText(Text), FDepth(Depth) {}

  [[noreturn]] void Fail(const char* Reason) const;
  bool AtEnd() const { return FPos >= FText.size(); }
  char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
  void SkipWhitespace();
  std::string ReadNodeName();
  int32_t ReadInteger();
  TXPathStep ReadStep(bool Descendant);
  TXPathPredicate ReadPredicate();
  TXPathExpression ReadGrouped();

  std::string_view FText;
  size_t FPos = 0;
  int32_t FDepth = 0;
};

// All matching nodes without duplicates, in document order; empty for a nil
// context.  Namespaces may be nil.
TXmlNodeArray SelectNodes(TXmlNode* Context, std::string_view Expression,
                          const TXPathNamespaces* Namespaces = nullptr);
TXmlNode* SelectSingleNode(TXmlNode* Context, std::string_view Expression,
                           const TXPathNamespaces* Namespaces = nullptr);

}  // namespace Meterix
