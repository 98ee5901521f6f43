// Tree operations of XML nodes.  Destruction is iterative so that a deep or
// very wide tree from outside cannot exhaust the stack.
#include "core/formats/xml_node.h"

#include <vector>

namespace Meterix {

// Builds, searches and frees the node tree. The Add methods check kinds and parents, then pass the
// node to LinkChild or LinkAttribute, which keep the owning links, back pointers and counts in
// step. Namespace lookups answer from the declaration kept on a node when the prefix asked for is
// its own, and otherwise climb the ancestors. For that reason a change that brings new
// declarations into reach must drop the kept answers below it. Returned pointers and views refer
// into the tree and end with it.
TXmlNode::TXmlNode(TXmlNodeKind Kind, std::string Name, std::string Value)
    : FKind(Kind), FName(std::move(Name)), FValue(std::move(Value)) {}

TXmlNode::~TXmlNode() {
  // Nodes emptied by the loop below leave here, so destructor calls do not nest with the depth or
  // width of the tree.
  if (!FFirstChild && !FFirstAttribute && !FNextSibling) return;
  // Every owning link is moved onto the work list, so each node is freed
  // with no owned links left and its own destructor returns at once.
  std::vector<std::unique_ptr<TXmlNode>> Work;
  // A node owns the sibling after it, so destroying one node also destroys the rest of its chain.
  if (FNextSibling) Work.push_back(std::move(FNextSibling));
  if (FFirstAttribute) Work.push_back(std::move(FFirstAttribute));
  if (FFirstChild) Work.push_back(std::move(FFirstChild));
  while (!Work.empty()) {
    // The owner leaves the list before its links are pushed, because push_back may move the list's
    // storage. N then frees the node at the end of the pass.
    std::unique_ptr<TXmlNode> N = std::move(Work.back());
    Work.pop_back();
    N->FParent = nullptr;
    if (N->FNextSibling) Work.push_back(std::move(N->FNextSibling));
    if (N->FFirstAttribute) Work.push_back(std::move(N->FFirstAttribute));
    if (N->FFirstChild) Work.push_back(std::move(N->FFirstChild));
  }
}

// Appends in constant time through FLastChild. Child must not be null: it is dereferenced without
// a test. The raw pointer is taken first because Child is empty after the move.
TXmlNode* TXmlNode::LinkChild(std::unique_ptr<TXmlNode> Child) {
  TXmlNode* C = Child.get();
  C->FParent = this;
  C->FPrevSibling = FLastChild;
  if (FLastChild)
    FLastChild->FNextSibling = std::move(Child);
  else
    FFirstChild = std::move(Child);
  FLastChild = C;
  ++FChildCount;
  return C;
}

// Attributes use the same sibling links as children but form a separate chain, so NextSibling of
// an attribute is the next attribute and FirstChild does not reach it.
TXmlNode* TXmlNode::LinkAttribute(std::unique_ptr<TXmlNode> Attribute) {
  TXmlNode* A = Attribute.get();
  A->FParent = this;
  A->FPrevSibling = FLastAttribute;
  if (FLastAttribute)
    FLastAttribute->FNextSibling = std::move(Attribute);
  else
    FFirstAttribute = std::move(Attribute);
  FLastAttribute = A;
  ++FAttributeCount;
  return A;
}

void TXmlNode::ForgetNamespaceDeclarations() {
  // Same walk as GetText, over attributes too.
  TXmlNode* N = this;
  while (N) {
    N->FNamespaceResolved = false;
    N->FNamespaceDeclaration = nullptr;
    for (TXmlNode* A = N->FFirstAttribute.get(); A; A = A->FNextSibling.get()) {
      A->FNamespaceResolved = false;
      A->FNamespaceDeclaration = nullptr;
    }
    if (N->FFirstChild) {
      N = N->FFirstChild.get();
      continue;
    }
    while (N && N != this && !N->FNextSibling) N = N->FParent;
    // Stopping at the starting node keeps the walk out of its own siblings. For a with children b
    // and d, where b holds c, the order is a, b, c, d.
    if (!N || N == this) break;
    N = N->FNextSibling.get();
  }
}

// Child is moved from in the last line alone, so each throw before it leaves the node with the
// caller.
TXmlNode* TXmlNode::AddChild(std::unique_ptr<TXmlNode>&& Child) {
  if (!Child) throw EXmlError("Child is not assigned");
  if (FKind != TXmlNodeKind::xnDocument && FKind != TXmlNodeKind::xnElement)
    throw EXmlError("Only documents and elements can have children");
  if (Child->FKind == TXmlNodeKind::xnAttribute) throw EXmlError("Attributes are not child nodes");
  if (Child->FParent) throw EXmlError("Child already has a parent");
  // Only the top of a parsed tree is marked while it has no parent; under a
  // new one, declarations above may apply to names its own left unbound.
  if (Child->FNamespaceResolved) Child->ForgetNamespaceDeclarations();
  return LinkChild(std::move(Child));
}

TXmlNode* TXmlNode::AddAttributeNode(std::unique_ptr<TXmlNode>&& Attribute) {
  if (FKind != TXmlNodeKind::xnElement) throw EXmlError("Only elements can have attributes");
  if (!Attribute || Attribute->FKind != TXmlNodeKind::xnAttribute) throw EXmlError("Node is not an attribute");
  if (Attribute->FParent) throw EXmlError("Attribute already has a parent");
  TXmlNode* A = LinkAttribute(std::move(Attribute));
  // This runs after linking, so the new attribute is covered too. An ordinary attribute changes no
  // binding and leaves the kept answers valid.
  if (IsNamespaceDeclarationName(A->FName)) ForgetNamespaceDeclarations();
  return A;
}

// The duplicate check is made here and not in AddAttributeNode. It scans the whole chain, so
// adding n attributes this way takes quadratic time.
TXmlNode* TXmlNode::AddAttribute(std::string_view Name, std::string_view Value) {
  if (FindAttribute(Name)) throw EXmlError("Duplicate attribute \"" + std::string(Name) + "\"");
  return AddAttributeNode(
      std::make_unique<TXmlNode>(TXmlNodeKind::xnAttribute, std::string(Name), std::string(Value)));
}

// Empty text still makes a node, and neighbouring text nodes are not merged.
TXmlNode* TXmlNode::AddText(std::string_view Text) {
  return AddChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnText, std::string(), std::string(Text)));
}

TXmlNode* TXmlNode::AddCData(std::string_view Text) {
  return AddChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnCData, std::string(), std::string(Text)));
}

TXmlNode* TXmlNode::AddComment(std::string_view Text) {
  return AddChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnComment, std::string(), std::string(Text)));
}

TXmlNode* TXmlNode::AddProcessingInstruction(std::string_view Target, std::string_view Data) {
  return AddChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnProcessingInstruction, std::string(Target),
                                             std::string(Data)));
}

TXmlNode* TXmlNode::FirstElement() const {
  for (TXmlNode* C = FFirstChild.get(); C; C = C->FNextSibling.get())
    if (C->FKind == TXmlNodeKind::xnElement) return C;
  return nullptr;
}

TXmlNode* TXmlNode::NextElement() const {
  for (TXmlNode* C = FNextSibling.get(); C; C = C->FNextSibling.get())
    if (C->FKind == TXmlNodeKind::xnElement) return C;
  return nullptr;
}

// Looks at direct children and compares the name as written, prefix included: "item" does not find
// "p:item".
TXmlNode* TXmlNode::FindElement(std::string_view Name) const {
  for (TXmlNode* C = FirstElement(); C; C = C->NextElement())
    if (C->FName == Name) return C;
  return nullptr;
}

TXmlNode* TXmlNode::FindAttribute(std::string_view Name) const {
  for (TXmlNode* A = FFirstAttribute.get(); A; A = A->FNextSibling.get())
    if (A->FName == Name) return A;
  return nullptr;
}

// "p:item" gives "p", and a name without a colon gives an empty view. The view points into FName.
std::string_view TXmlNode::Prefix() const {
  size_t Colon = FName.find(':');
  return Colon == std::string::npos ? std::string_view() : std::string_view(FName).substr(0, Colon);
}

std::string_view TXmlNode::LocalName() const {
  size_t Colon = FName.find(':');
  return Colon == std::string::npos ? std::string_view(FName) : std::string_view(FName).substr(Colon + 1);
}

std::string_view TXmlNode::LookupNamespaceURIView(std::string_view Prefix) const {
  // These two prefixes are answered before any search, so a declaration in the tree cannot rebind
  // them.
  if (Prefix == "xml") return XmlNamespaceURI;
  if (Prefix == "xmlns") return XmlnsNamespaceURI;
  // The kept answer covers the node's own prefix and no other. A kept null means that no
  // declaration was in scope, which also saves the climb.
  if (FNamespaceResolved && Prefix == this->Prefix())
    return FNamespaceDeclaration ? std::string_view(FNamespaceDeclaration->FValue) : std::string_view();
  // The empty prefix looks for "xmlns", and "p" looks for "xmlns:p".
  const std::string Declaration = Prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(Prefix);
  // An attribute has no attributes of its own, so its search starts at the owning element. Without
  // a parent the loop does not run and the result is empty.
  const TXmlNode* E = FKind == TXmlNodeKind::xnAttribute ? FParent : this;
  for (; E; E = E->FParent) {
    if (E->FKind != TXmlNodeKind::xnElement) continue;
    // The nearest declaration wins even when its value is empty, so xmlns="" hides an outer
    // default namespace.
    if (const TXmlNode* A = E->FindAttribute(Declaration)) return A->FValue;
  }
  return {};
}

std::string_view TXmlNode::NamespaceURIView() const {
  if (FKind == TXmlNodeKind::xnElement) return LookupNamespaceURIView(Prefix());
  if (FKind == TXmlNodeKind::xnAttribute) {
    if (FName == "xmlns") return XmlnsNamespaceURI;
    std::string_view P = Prefix();
    // A default namespace does not apply to unprefixed attributes, so the lookup is skipped
    // although the parser may have kept the default on the node.
    return P.empty() ? std::string_view() : LookupNamespaceURIView(P);
  }
  return {};
}

std::string TXmlNode::LookupNamespaceURI(std::string_view Prefix) const {
  return std::string(LookupNamespaceURIView(Prefix));
}

std::string TXmlNode::NamespaceURI() const { return std::string(NamespaceURIView()); }

std::string TXmlNode::GetText() const {
  if (FKind != TXmlNodeKind::xnDocument && FKind != TXmlNodeKind::xnElement) return FValue;
  std::string Out;
  // Depth-first in document order without recursion: go down, then along,
  // then back up until a next sibling exists.
  const TXmlNode* N = FFirstChild.get();
  while (N) {
    // Comments and processing instructions add nothing: a holding x, then b with y, then z gives
    // "xyz".
    if (N->FKind == TXmlNodeKind::xnText || N->FKind == TXmlNodeKind::xnCData) Out += N->FValue;
    if (N->FFirstChild) {
      N = N->FFirstChild.get();
      continue;
    }
    while (N && N != this && !N->FNextSibling) N = N->FParent;
    if (!N || N == this) break;
    N = N->FNextSibling.get();
  }
  return Out;
}

}  // namespace Meterix
