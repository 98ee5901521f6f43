// Parsing and evaluation of the XPath subset.  Evaluation keeps each working
// set free of repeats, so nested matches ("//a//b" over nested a elements)
// cannot multiply the set from step to step.
#include "core/formats/xml_xpath.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace Meterix {

namespace {

inline bool IsWhitespace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

// Counts the UTF-16 units in the first End bytes, the measure that error positions use.
// Continuation bytes add nothing, and a lead byte of 0xF0 or above adds two, for the surrogate
// pair its character needs. A one-, a three- and a four-byte character, 8 bytes in all, give 1 + 1
// + 2 = 4.
int64_t UnitCount(std::string_view Text, size_t End) {
  int64_t N = 0;
  for (size_t I = 0; I < End && I < Text.size(); ++I) {
    unsigned char B = static_cast<unsigned char>(Text[I]);
    if ((B & 0xC0) != 0x80) N += B >= 0xF0 ? 2 : 1;
  }
  return N;
}

inline bool IsNameStart(unsigned char B) {
  return (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || B == '_' || B >= 0x80;
}
inline bool IsNameChar(unsigned char B) {
  return IsNameStart(B) || B == '-' || B == '.' || B == ':' || (B >= '0' && B <= '9');
}

// Splits at "|" outside quotes, parentheses and brackets.
std::vector<std::string_view> SplitUnion(std::string_view Expression) {
  // The parts are views and last only as long as the text of Expression. An empty part is kept:
  // "a|" yields "a" and "", and the parser then refuses "" for having no steps.
  std::vector<std::string_view> Parts;
  char Quote = 0;
  int64_t Parens = 0, Brackets = 0;
  size_t Start = 0;
  for (size_t I = 0; I < Expression.size(); ++I) {
    char C = Expression[I];
    if (Quote) {
      if (C == Quote) Quote = 0;
    } else if (C == '"' || C == '\'') {
      Quote = C;
    } else if (C == '(') {
      ++Parens;
    } else if (C == ')') {
      --Parens;
    } else if (C == '[') {
      ++Brackets;
    } else if (C == ']') {
      --Brackets;
    } else if (C == '|' && Parens == 0 && Brackets == 0) {
      Parts.push_back(Expression.substr(Start, I - Start));
      Start = I + 1;
    }
  }
  if (Quote || Parens != 0 || Brackets != 0)
    throw EXPathError("Unbalanced XPath expression", UnitCount(Expression, Expression.size()) + 1);
  Parts.push_back(Expression.substr(Start));
  return Parts;
}

// The first pair with the prefix decides by local name and URI, so the document may use another
// prefix for the same namespace. With no list, or a prefix not in it, the whole prefixed text is
// compared with Node->Name().
bool NameMatches(const TXmlNode* Node, const std::string& Name, const TXPathNamespaces* Namespaces) {
  if (Name == "*") return true;
  size_t Colon = Name.find(':');
  if (Colon != std::string::npos) {
    if (Namespaces) {
      std::string_view Prefix(Name.data(), Colon);
      for (const auto& [P, Uri] : *Namespaces)
        if (P == Prefix)
          return Node->LocalName() == std::string_view(Name).substr(Colon + 1) && Node->NamespaceURIView() == Uri;
    }
    return Node->Name() == Name;
  }
  // A plain name matches only nodes in no namespace, so "a" does not find an element that has a
  // namespace URI, while "*" does.
  return Node->Name() == Name && Node->NamespaceURIView().empty();
}

bool PredicateHolds(const TXmlNode* Candidate, const TXPathPredicate& P, const TXPathNamespaces* Namespaces) {
  switch (P.Kind) {
    case TXPathPredicate::pkAttributeExists:
      for (const TXmlNode* A = Candidate->FirstAttribute(); A; A = A->NextSibling())
        if (NameMatches(A, P.AttributeName, Namespaces)) return true;
      return false;
    case TXPathPredicate::pkChildHasAttribute:
      for (const TXmlNode* C = Candidate->FirstElement(); C; C = C->NextElement()) {
        if (!NameMatches(C, P.ChildName, Namespaces)) continue;
        for (const TXmlNode* A = C->FirstAttribute(); A; A = A->NextSibling())
          if (NameMatches(A, P.AttributeName, Namespaces)) return true;
      }
      return false;
    case TXPathPredicate::pkAttributeEquals:
      for (const TXmlNode* A = Candidate->FirstAttribute(); A; A = A->NextSibling())
        if (NameMatches(A, P.AttributeName, Namespaces)) return A->Value() == P.Literal;
      return false;
    default:
      // Position predicates land here and hold for every candidate, since Evaluate does the
      // counting.
      return true;
  }
}

// Calls Visit for each descendant element of Node in document order.
template <typename F>
void ForEachDescendantElement(const TXmlNode* Node, F&& Visit) {
  // Goes down first, then along, and climbs by Parent links to the next sibling, so a deep tree
  // uses no call stack.
  const TXmlNode* N = Node->FirstChild();
  while (N) {
    if (N->Kind() == TXmlNodeKind::xnElement) Visit(const_cast<TXmlNode*>(N));
    if (N->FirstChild()) {
      N = N->FirstChild();
      continue;
    }
    while (N && N != Node && !N->NextSibling()) N = N->Parent();
    // Climbing back to Node means its subtree is done; without this test the walk would run on
    // into Node's own siblings.
    if (!N || N == Node) return;
    N = N->NextSibling();
  }
}

// Set holds the context nodes of a step, and what the step selects in Next becomes the Set of the
// following one. Nodes stand in the order they were found; SelectNodes sorts them later.
TXmlNodeArray Evaluate(const TXPathExpression& E, TXmlNode* Context, const TXPathNamespaces* Namespaces) {
  TXmlNode* Start = Context;
  if (E.Absolute)
    while (Start->Parent()) Start = Start->Parent();
  TXmlNodeArray Set{Start};
  for (const TXPathStep& Step : E.Steps) {
    // Zero means no position, a free value because ReadInteger refuses 0. SelectNodes has already
    // refused steps with two positions, so the loop cannot overwrite one with another.
    int32_t Position = 0;
    for (const auto& P : Step.Predicates)
      if (P.Kind == TXPathPredicate::pkPosition) Position = P.Position;
    TXmlNodeArray Next;
    std::unordered_set<TXmlNode*> InNext;
    for (TXmlNode* Node : Set) {
      // The count starts anew for each context node, so "a/b[2]" takes the second b of each a. For
      // a descendant step it runs over the whole walk below that node.
      int32_t Survivors = 0;
      auto Consider = [&](TXmlNode* Candidate) {
        if (Position && Survivors >= Position) return;
        if (!NameMatches(Candidate, Step.NodeName, Namespaces)) return;
        for (const auto& P : Step.Predicates)
          if (!PredicateHolds(Candidate, P, Namespaces)) return;
        // Counted only after the name and the other predicates hold, so "a[2][@x]" and "a[@x][2]"
        // both take the second a that has an x. It comes before the check for repeats, because a
        // node already taken through another context node still fills a place.
        ++Survivors;
        if (Position && Survivors != Position) return;
        if (InNext.insert(Candidate).second) Next.push_back(Candidate);
      };
      auto ConsiderOwn = [&](TXmlNode* Element) {
        if (Step.IsAttribute) {
          for (TXmlNode* A = Element->FirstAttribute(); A; A = A->NextSibling()) Consider(A);
        } else {
          Consider(Element);
        }
      };
      if (Step.Descendant) {
        ForEachDescendantElement(Node, ConsiderOwn);
      } else if (Step.IsAttribute) {
        for (TXmlNode* A = Node->FirstAttribute(); A; A = A->NextSibling()) Consider(A);
      } else {
        for (TXmlNode* C = Node->FirstElement(); C; C = C->NextElement()) Consider(C);
      }
    }
    Set = std::move(Next);
    if (Set.empty()) break;
  }
  // The first position leaves one node at most, so only position 1 of a further group can keep it:
  // "((//a)[2])[1]" equals "(//a)[2]", while "((//a)[2])[3]" is empty.
  if (E.GroupPosition > 0) {
    if (static_cast<size_t>(E.GroupPosition) > Set.size()) return {};
    Set = {Set[static_cast<size_t>(E.GroupPosition) - 1]};
    for (int32_t Outer : E.OuterGroupPositions)
      if (Outer != 1) return {};
  }
  return Set;
}

// Document order: a depth-first walk counting each node, then its
// attributes, then its children.  Nodes not met sort last.
void SortByDocumentOrder(TXmlNodeArray& Nodes, TXmlNode* Context) {
  TXmlNode* Top = Context;
  while (Top->Parent()) Top = Top->Parent();
  std::unordered_map<const TXmlNode*, uint64_t> Order;
  for (TXmlNode* N : Nodes) Order.emplace(N, UINT64_MAX);
  uint64_t Index = 0;
  size_t Found = 0;
  auto Count = [&](const TXmlNode* N) {
    auto It = Order.find(N);
    if (It != Order.end()) {
      It->second = Index;
      ++Found;
    }
    ++Index;
  };
  const TXmlNode* N = Top;
  // Stops as soon as all wanted nodes have a number, so the rest of the tree is not walked. If the
  // top node a has an attribute x and a child b, then a counts as 0, x as 1 and b as 2.
  while (N && Found < Order.size()) {
    Count(N);
    for (const TXmlNode* A = N->FirstAttribute(); A; A = A->NextSibling()) Count(A);
    if (N->FirstChild()) {
      N = N->FirstChild();
      continue;
    }
    while (N && N != Top && !N->NextSibling()) N = N->Parent();
    if (!N || N == Top) break;
    N = N->NextSibling();
  }
  std::stable_sort(Nodes.begin(), Nodes.end(),
                   [&](const TXmlNode* A, const TXmlNode* B) { return Order[A] < Order[B]; });
}

}  // namespace

void TXPathParser::Fail(const char* Reason) const { throw EXPathError(Reason, UnitCount(FText, FPos) + 1); }

void TXPathParser::SkipWhitespace() {
  while (!AtEnd() && IsWhitespace(FText[FPos])) ++FPos;
}

std::string TXPathParser::ReadNodeName() {
  if (Peek() == '*') {
    ++FPos;
    return "*";
  }
  size_t Start = FPos;
  if (AtEnd() || !IsNameStart(static_cast<unsigned char>(Peek()))) Fail("Expected node name");
  while (!AtEnd() && IsNameChar(static_cast<unsigned char>(Peek()))) ++FPos;
  std::string Name(FText.substr(Start, FPos - Start));
  // The loop above takes colons too, so an axis such as "child::a" is read as one name and refused
  // here. At least one character has been read by now, which makes back() valid.
  if (Name.back() == ':' || Name.find("::") != std::string::npos) Fail("Invalid qualified node name");
  return Name;
}

int32_t TXPathParser::ReadInteger() {
  size_t Start = FPos;
  int64_t Value = 0;
  while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
    // The value stops growing once it passes INT32_MAX, so 64 bits suffice for a run of digits of
    // any length: "99999999999" stays at 9999999999 and is refused below.
    if (Value <= INT32_MAX) Value = Value * 10 + (Peek() - '0');
    ++FPos;
  }
  if (FPos == Start) Fail("Expected integer");
  if (Value > INT32_MAX) Fail("Integer is too large");
  if (Value == 0) Fail("XPath positions are one-based");
  return static_cast<int32_t>(Value);
}

// Expects FPos on the opening bracket and leaves it just after the closing one. The first
// character inside picks the kind: a digit means a position, "@" an attribute test, anything else
// a child with an attribute, as in "[b/@x]".
TXPathPredicate TXPathParser::ReadPredicate() {
  ++FPos;  // '['
  SkipWhitespace();
  TXPathPredicate P;
  if (Peek() >= '0' && Peek() <= '9') {
    P.Kind = TXPathPredicate::pkPosition;
    P.Position = ReadInteger();
  } else if (Peek() == '@') {
    ++FPos;
    SkipWhitespace();
    P.AttributeName = ReadNodeName();
    P.Kind = TXPathPredicate::pkAttributeExists;
    SkipWhitespace();
    if (Peek() == '=') {
      ++FPos;
      SkipWhitespace();
      char Quote = Peek();
      if (Quote != '"' && Quote != '\'') Fail("Expected quoted string");
      // The literal ends at the next quote of the same sort and knows no escapes, so a value that
      // holds one sort of quote must be written in the other.
      size_t Close = FText.find(Quote, FPos + 1);
      if (Close == std::string_view::npos) {
        FPos = FText.size();
        Fail("Unterminated quoted string");
      }
      P.Literal = std::string(FText.substr(FPos + 1, Close - FPos - 1));
      FPos = Close + 1;
      P.Kind = TXPathPredicate::pkAttributeEquals;
    }
  } else {
    P.ChildName = ReadNodeName();
    SkipWhitespace();
    if (Peek() != '/') Fail("Only child attribute existence predicates are supported");
    ++FPos;
    SkipWhitespace();
    if (Peek() != '@') Fail("Expected attribute in predicate");
    ++FPos;
    SkipWhitespace();
    P.AttributeName = ReadNodeName();
    P.Kind = TXPathPredicate::pkChildHasAttribute;
  }
  SkipWhitespace();
  if (Peek() != ']') Fail("Expected closing predicate bracket");
  ++FPos;
  return P;
}

TXPathStep TXPathParser::ReadStep(bool Descendant) {
  TXPathStep Step;
  Step.Descendant = Descendant;
  if (Peek() == '@') {
    Step.IsAttribute = true;
    ++FPos;
  }
  Step.NodeName = ReadNodeName();
  while (Peek() == '[') Step.Predicates.push_back(ReadPredicate());
  return Step;
}

// Expects FPos on the opening bracket. The matching one is found first, passing over brackets in
// quotes, and the text between goes to a new parser one level deeper, whose error positions count
// within that inner text.
TXPathExpression TXPathParser::ReadGrouped() {
  size_t Open = FPos;
  int64_t Depth = 0;
  char Quote = 0;
  size_t Close = std::string_view::npos;
  for (size_t I = Open; I < FText.size(); ++I) {
    char C = FText[I];
    if (Quote) {
      if (C == Quote) Quote = 0;
    } else if (C == '"' || C == '\'') {
      Quote = C;
    } else if (C == '(') {
      ++Depth;
    } else if (C == ')' && --Depth == 0) {
      Close = I;
      break;
    }
  }
  if (Close == std::string_view::npos) {
    FPos = FText.size();
    Fail("Unterminated grouped expression");
  }
  TXPathExpression E = TXPathParser(FText.substr(Open + 1, Close - Open - 1), FDepth + 1).Parse();
  FPos = Close + 1;
  SkipWhitespace();
  if (Peek() != '[') Fail("Grouped expression requires a position predicate");
  ++FPos;
  SkipWhitespace();
  int32_t N = ReadInteger();
  SkipWhitespace();
  if (Peek() != ']') Fail("Expected closing predicate bracket");
  ++FPos;
  SkipWhitespace();
  if (!AtEnd()) Fail("Unexpected text after grouped expression");
  // Inner groups return first, so the innermost position lands in GroupPosition and the others
  // follow outwards: "((a)[2])[1]" gives 2 and the list {1}.
  if (E.GroupPosition == 0)
    E.GroupPosition = N;
  else
    E.OuterGroupPositions.push_back(N);
  return E;
}

TXPathExpression TXPathParser::Parse() {
  FPos = 0;
  SkipWhitespace();
  if (Peek() == '(') {
    // Refused before the matching bracket is looked for, so a long run of
    // brackets costs no more than the permitted depth of scans.
    if (FDepth >= MaxGroupDepth) Fail("Maximum XPath nesting depth exceeded");
    return ReadGrouped();
  }
  TXPathExpression E;
  bool Descendant = false;
  if (FText.substr(FPos, 2) == "//") {
    E.Absolute = Descendant = true;
    FPos += 2;
  } else if (Peek() == '/') {
    E.Absolute = true;
    ++FPos;
  }
  if (AtEnd()) Fail("XPath has no steps");
  for (;;) {
    E.Steps.push_back(ReadStep(Descendant));
    if (AtEnd()) break;
    if (FText.substr(FPos, 2) == "//") {
      Descendant = true;
      FPos += 2;
    } else if (Peek() == '/') {
      Descendant = false;
      ++FPos;
    } else {
      Fail("Unexpected XPath token");
    }
  }
  return E;
}

TXmlNodeArray SelectNodes(TXmlNode* Context, std::string_view Expression, const TXPathNamespaces* Namespaces) {
  // This return comes before any parsing, so with a null context even a malformed expression
  // raises nothing.
  if (!Context) return {};
  // All parts are parsed and checked before the first is evaluated, so a fault in the last part is
  // raised before the tree is searched.
  std::vector<TXPathExpression> Parsed;
  for (std::string_view Part : SplitUnion(Expression)) {
    Parsed.push_back(TXPathParser(Part).Parse());
    for (const TXPathStep& Step : Parsed.back().Steps)
      if (std::count_if(Step.Predicates.begin(), Step.Predicates.end(),
                        [](const TXPathPredicate& P) { return P.Kind == TXPathPredicate::pkPosition; }) > 1)
        throw EXPathError("Only one position predicate is supported", 0);
  }
  TXmlNodeArray Result;
  std::unordered_set<TXmlNode*> Seen;
  for (const TXPathExpression& E : Parsed)
    for (TXmlNode* N : Evaluate(E, Context, Namespaces))
      if (Seen.insert(N).second) Result.push_back(N);
  // Even a single path can find nodes out of order. If an outer a holds an inner a with a b, and
  // then a b of its own, "//a/b" finds the outer b first although it comes later in the document.
  if (Result.size() > 1) SortByDocumentOrder(Result, Context);
  return Result;
}

TXmlNode* SelectSingleNode(TXmlNode* Context, std::string_view Expression, const TXPathNamespaces* Namespaces) {
  TXmlNodeArray Nodes = SelectNodes(Context, Expression, Namespaces);
  return Nodes.empty() ? nullptr : Nodes.front();
}

}  // namespace Meterix
