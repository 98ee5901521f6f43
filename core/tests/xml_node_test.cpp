// The XML tree: building it by hand, its refusals, lookups, namespaces and
// text, and that trees of any shape are freed without deep recursion.
#include <gtest/gtest.h>

#include "core/formats/xml_document.h"
#include "core/formats/xml_node.h"
#include "core/formats/xml_parser.h"

namespace Meterix {
namespace {

// The result has no parent yet. A test keeps it alive through this pointer until AddChild takes it
// over, and after that only raw pointers into the tree remain.
std::unique_ptr<TXmlNode> Element(const std::string& Name) {
  return std::make_unique<TXmlNode>(TXmlNodeKind::xnElement, Name);
}

// An empty result means the action was accepted, so comparing with a message also fails when
// nothing is thrown. Only EXmlError is caught; an exception of an unrelated type escapes and fails
// the test.
template <typename F>
std::string ErrorOf(F&& Action) {
  try {
    Action();
  } catch (const EXmlError& E) {
    return E.what();
  }
  return "";
}

TEST(XmlNodeTest, AddChildRefusesMisuseAndKeepsTheNodeWithTheCaller) {
  auto Root = Element("root");
  std::unique_ptr<TXmlNode> Nil;
  EXPECT_EQ(ErrorOf([&] { Root->AddChild(std::move(Nil)); }), "Child is not assigned");

  auto Text = std::make_unique<TXmlNode>(TXmlNodeKind::xnText, "", "t");
  auto Child = Element("c");
  // std::move only casts, so Child is emptied only if AddChild really takes the node. A parameter
  // taken by value would empty it even on refusal and fail the assertion that follows.
  EXPECT_EQ(ErrorOf([&] { Text->AddChild(std::move(Child)); }), "Only documents and elements can have children");
  ASSERT_TRUE(Child) << "a refused child stays with the caller";

  auto Attr = std::make_unique<TXmlNode>(TXmlNodeKind::xnAttribute, "a", "1");
  EXPECT_EQ(ErrorOf([&] { Root->AddChild(std::move(Attr)); }), "Attributes are not child nodes");
  ASSERT_TRUE(Attr);

  TXmlNode* Added = Root->AddChild(std::move(Child));
  // A node that is already linked is refused even by its own parent.
  std::unique_ptr<TXmlNode> Again(Added);
  // Root and Again both claim the same node here. The check is an EXPECT, not an ASSERT, because
  // returning early would skip the release and the node would be deleted twice.
  EXPECT_EQ(ErrorOf([&] { Root->AddChild(std::move(Again)); }), "Child already has a parent");
  (void)Again.release();  // still owned by Root
  EXPECT_EQ(Root->ChildCount(), 1);
  EXPECT_EQ(Root->FirstChild(), Added);
  EXPECT_EQ(Added->Parent(), Root.get());
}

TEST(XmlNodeTest, AttributesRefuseMisuseAndDuplicates) {
  auto Root = Element("root");
  auto Doc = std::make_unique<TXmlNode>(TXmlNodeKind::xnDocument);
  EXPECT_EQ(ErrorOf([&] { Doc->AddAttribute("a", "1"); }), "Only elements can have attributes");
  std::unique_ptr<TXmlNode> Nil;
  EXPECT_EQ(ErrorOf([&] { Root->AddAttributeNode(std::move(Nil)); }), "Node is not an attribute");
  auto NotAttr = Element("x");
  // A node of the wrong kind gets the same message as a null pointer.
  EXPECT_EQ(ErrorOf([&] { Root->AddAttributeNode(std::move(NotAttr)); }), "Node is not an attribute");

  TXmlNode* A = Root->AddAttribute("a", "1");
  Root->AddAttribute("b", "2");
  // The name alone decides: the value "3" differs from the stored "1" and the attribute is still
  // refused. The count of 2 below shows that the refusal left nothing behind.
  EXPECT_EQ(ErrorOf([&] { Root->AddAttribute("a", "3"); }), "Duplicate attribute \"a\"");
  std::unique_ptr<TXmlNode> Linked(A);
  EXPECT_EQ(ErrorOf([&] { Root->AddAttributeNode(std::move(Linked)); }), "Attribute already has a parent");
  (void)Linked.release();

  EXPECT_EQ(Root->AttributeCount(), 2);
  EXPECT_EQ(Root->FirstAttribute()->Name(), "a");
  EXPECT_EQ(Root->LastAttribute()->Name(), "b");
  // Attributes form a sibling chain of their own in the order they were added, so stepping back
  // from "b" reaches "a".
  EXPECT_EQ(Root->LastAttribute()->PrevSibling(), A);
  EXPECT_EQ(Root->FindAttribute("b")->Value(), "2");
  EXPECT_EQ(Root->FindAttribute("B"), nullptr);
  EXPECT_EQ(Root->ChildCount(), 0) << "attributes are not children";
}

TEST(XmlNodeTest, ElementNavigationSkipsOtherKindsAndMatchesExactly) {
  auto Root = Element("root");
  Root->AddText("lead");
  TXmlNode* First = Root->AddChild(Element("p:item"));
  Root->AddComment("c");
  Root->AddProcessingInstruction("pi", "data");
  TXmlNode* Second = Root->AddChild(Element("item"));
  Root->AddCData("x");
  EXPECT_EQ(Root->FirstElement(), First);
  EXPECT_EQ(First->NextElement(), Second);
  EXPECT_EQ(Second->NextElement(), nullptr);
  // "p:item" comes first among the children, so a search by local name would wrongly return First.
  EXPECT_EQ(Root->FindElement("item"), Second) << "qualified names compare whole";
  EXPECT_EQ(Root->FindElement("Item"), nullptr);
  // Text, two elements, comment, processing instruction and CDATA all count, which makes six,
  // although element navigation sees only two of them.
  EXPECT_EQ(Root->ChildCount(), 6);
  EXPECT_EQ(Root->LastChild()->Kind(), TXmlNodeKind::xnCData);
  EXPECT_EQ(First->Prefix(), "p");
  EXPECT_EQ(First->LocalName(), "item");
  EXPECT_EQ(Second->Prefix(), "");
  EXPECT_EQ(Second->LocalName(), "item");
}

TEST(XmlNodeTest, NamespacesAreLookedUpThroughTheAncestors) {
  TXmlDocument Doc;
  Doc.LoadFromString(
      "<r xmlns='urn:default' xmlns:p='urn:p' p:a='1' b='2' xmlns:e=''>"
      "<p:c><d xmlns=''><e:f/></d><p:g xmlns:p='urn:inner' xmlns='urn:second'/></p:c></r>");
  TXmlNode* R = Doc.DocumentElement();
  TXmlNode* C = R->FirstElement();
  TXmlNode* D = C->FirstElement();
  TXmlNode* G = D->NextElement();
  EXPECT_EQ(R->NamespaceURI(), "urn:default");
  EXPECT_EQ(R->FindAttribute("p:a")->NamespaceURI(), "urn:p");
  EXPECT_EQ(R->FindAttribute("b")->NamespaceURI(), "") << "unprefixed attributes are in no namespace";
  EXPECT_EQ(R->FindAttribute("xmlns")->NamespaceURI(), XmlnsNamespaceURI);
  EXPECT_EQ(R->FindAttribute("xmlns:p")->NamespaceURI(), XmlnsNamespaceURI);
  EXPECT_EQ(C->NamespaceURI(), "urn:p");
  // The search stops at xmlns='' on d itself; going on to the root would give "urn:default".
  EXPECT_EQ(D->NamespaceURI(), "") << "an empty default declaration is the answer";
  // The prefix e is declared with an empty value on the root, and the answer is the same empty
  // string that an undeclared prefix gives.
  EXPECT_EQ(D->FirstElement()->NamespaceURI(), "");
  EXPECT_EQ(G->NamespaceURI(), "urn:inner") << "the nearest declaration wins";
  EXPECT_EQ(G->LookupNamespaceURI(""), "urn:second");
  // The prefixes xml and xmlns resolve although the document declares neither of them.
  EXPECT_EQ(D->LookupNamespaceURI("xml"), XmlNamespaceURI);
  EXPECT_EQ(D->LookupNamespaceURI("xmlns"), XmlnsNamespaceURI);
  EXPECT_EQ(D->LookupNamespaceURI("nope"), "");
}

TEST(XmlNodeTest, DeclarationsLeaveScopeWithTheirElement) {
  TXmlDocument Doc;
  // The prefix p is rebound twice: on p:a, which has an end tag, and on e, which is an empty
  // element. The siblings p:b and p:c come right after them and must see the root's binding again.
  Doc.LoadFromString(
      "<r xmlns:p='urn:outer' xmlns='urn:d'>"
      "<p:a xmlns:p='urn:inner'><p:in/></p:a><p:b/>"
      "<e xmlns='' xmlns:p='urn:empty-element'/><p:c p:x='1' y='2'/><f/></r>");
  struct {
    const char* Path;  // element names from the root, "/"-separated
    const char* Expected;
  } Cases[] = {
      {"p:a", "urn:inner"},  {"p:a/p:in", "urn:inner"}, {"p:b", "urn:outer"},
      {"e", ""},             {"p:c", "urn:outer"},      {"f", "urn:d"},
  };
  for (const auto& C : Cases) {
    const TXmlNode* N = Doc.DocumentElement();
    std::string_view Rest = C.Path;
    while (N && !Rest.empty()) {
      // For "p:a/p:in" the first pass finds "p:a" and leaves "p:in". The second finds no slash,
      // takes the whole rest and empties it, which ends the loop. Without the npos case, npos + 1
      // would wrap to 0 and the same name would be searched again.
      size_t Slash = Rest.find('/');
      N = N->FindElement(Rest.substr(0, Slash));
      Rest = Slash == std::string_view::npos ? std::string_view() : Rest.substr(Slash + 1);
    }
    // A name that is not found ends the walk with null, so this must stop the test before N is
    // dereferenced.
    ASSERT_NE(N, nullptr) << C.Path;
    EXPECT_EQ(N->NamespaceURI(), C.Expected) << C.Path;
    EXPECT_EQ(N->NamespaceURIView(), C.Expected) << C.Path;
  }
  const TXmlNode* PC = Doc.DocumentElement()->FindElement("p:c");
  EXPECT_EQ(PC->FindAttribute("p:x")->NamespaceURI(), "urn:outer");
  EXPECT_EQ(PC->FindAttribute("y")->NamespaceURI(), "");
  EXPECT_EQ(PC->FindAttribute("y")->LookupNamespaceURI(""), "urn:d") << "the prefix as written, looked up";
}

TEST(XmlNodeTest, NamespacesFollowChangesToAParsedTree) {
  TXmlDocument Doc;
  Doc.LoadFromString("<r xmlns:p='urn:p'><p:a/><b x:y='1'><c/></b></r>");
  TXmlNode* R = Doc.DocumentElement();
  TXmlNode* A = R->FindElement("p:a");
  TXmlNode* B = R->FindElement("b");
  TXmlNode* C = B->FirstElement();
  // Nothing binds the default namespace or x yet. These empty answers are the baseline that the
  // later additions must change, even though they have already been asked for once.
  EXPECT_EQ(B->NamespaceURI(), "");
  EXPECT_EQ(B->FindAttribute("x:y")->NamespaceURI(), "");

  // Declarations added above parsed nodes apply to them from then on.
  R->AddAttribute("xmlns", "urn:new");
  EXPECT_EQ(B->NamespaceURI(), "urn:new");
  EXPECT_EQ(C->NamespaceURI(), "urn:new");
  // The new default declaration does not touch a prefixed name.
  EXPECT_EQ(A->NamespaceURI(), "urn:p");
  B->AddAttribute("xmlns:x", "urn:x");
  EXPECT_EQ(B->FindAttribute("x:y")->NamespaceURI(), "urn:x");
  A->AddAttribute("xmlns:p", "urn:own");
  EXPECT_EQ(A->NamespaceURI(), "urn:own");
  EXPECT_EQ(R->FindAttribute("xmlns:p")->Value(), "urn:p");
  // Other attributes change nothing; new nodes find the declarations above.
  B->AddAttribute("xmlnsx", "urn:not-a-declaration");
  // "xmlnsx" starts with the letters of a declaration but is neither "xmlns" nor "xmlns:" with a
  // prefix.
  EXPECT_EQ(C->NamespaceURI(), "urn:new");
  TXmlNode* D = B->AddChild(Element("p:d"));
  EXPECT_EQ(D->NamespaceURI(), "urn:p");
  // The declaration of x sits on B, the parent of D, so an attribute added to D finds it one level
  // up.
  EXPECT_EQ(D->AddAttribute("x:z", "2")->NamespaceURI(), "urn:x");

  // A parsed tree linked under another element: what it left unbound is
  // bound by the declarations of its new ancestors.
  auto Outer = Element("outer");
  Outer->AddAttribute("xmlns:p", "urn:outer");
  TXmlParser Parser(256);
  std::unique_ptr<TXmlNode> Parsed = Parser.Parse("<p:z xmlns:q='urn:q'><q:w/></p:z>");
  // Z is a child of the node Parse returns, and that node is what gets linked under Outer. The
  // lookup from Z therefore has to climb through it to reach Outer's declaration.
  TXmlNode* Z = Parsed->FirstElement();
  EXPECT_EQ(Z->NamespaceURI(), "");
  Outer->AddChild(std::move(Parsed));
  EXPECT_EQ(Z->NamespaceURI(), "urn:outer");
  // q was bound inside the parsed text, so the new ancestors do not affect it.
  EXPECT_EQ(Z->FirstElement()->NamespaceURI(), "urn:q");
}

TEST(XmlNodeTest, GetTextJoinsTextAndCDataInDocumentOrder) {
  TXmlDocument Doc;
  Doc.LoadFromString("<a>one <!-- not this --><![CDATA[two]]><b>three<?pi skip?><c>four</c></b> five</a>");
  // The only spaces come from the text nodes "one " and " five"; nothing is inserted between the
  // joined pieces, hence "twothreefour".
  EXPECT_EQ(Doc.DocumentElement()->GetText(), "one twothreefour five");
  EXPECT_EQ(Doc.DocumentNode()->GetText(), "one twothreefour five");
  EXPECT_EQ(Doc.DocumentElement()->FirstAttribute(), nullptr);
  TXmlNode* Comment = Doc.DocumentElement()->FirstChild()->NextSibling();
  // A comment asked directly returns its own content, although the text of its parent leaves it
  // out.
  EXPECT_EQ(Comment->GetText(), " not this ");
  auto Empty = Element("e");
  EXPECT_EQ(Empty->GetText(), "");
}

TEST(XmlNodeTest, DeepAndWideTreesAreFreedWithoutRecursion) {
  // Deep enough to overflow the stack if destruction recursed per level.
  auto Root = Element("deep");
  TXmlNode* N = Root.get();
  // Each level also carries an attribute, so both the child and the attribute links have to be
  // freed at every depth.
  for (int I = 0; I < 300000; ++I) {
    N->AddAttribute("i", "1");
    N = N->AddChild(Element("d"));
  }
  auto Wide = Element("wide");
  // Here the length lies in the sibling chain, which would overflow the stack if each node freed
  // the next one recursively.
  for (int I = 0; I < 300000; ++I) Wide->AddText("x");
  EXPECT_EQ(Wide->ChildCount(), 300000);
  // Collecting text has to walk all 300000 levels as well, so it must not recurse per level
  // either.
  EXPECT_EQ(Root->GetText(), "");
  // Freeing is the real check: the test passes by getting through both resets without a crash.
  Root.reset();
  Wide.reset();
}

}  // namespace
}  // namespace Meterix
