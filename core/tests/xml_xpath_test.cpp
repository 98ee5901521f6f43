// The XPath subset on device descriptions and SOAP answers of the kind the
// network services read from routers: selections, predicates, unions,
// grouped positions, namespaces, and the refusals with their positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/formats/xml_document.h"
#include "core/formats/xml_xpath.h"

namespace Meterix {
namespace {

const char* const Description = R"(<?xml version="1.0"?>
<root configId="7">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <device id="igd">
    <deviceType>IGD</deviceType>
    <friendlyName>Router</friendlyName>
    <iconList>
      <icon mimetype="image/png" width="48"><url>/a.png</url></icon>
      <icon mimetype="image/gif"><url>/b.gif</url></icon>
    </iconList>
    <serviceList>
      <service id="l3"><serviceType>L3F</serviceType></service>
    </serviceList>
    <deviceList>
      <device id="wan">
        <deviceType>WAN</deviceType>
        <serviceList>
          <service id="cic"><serviceType>CIC</serviceType><controlURL>/ctl/cic</controlURL></service>
        </serviceList>
        <deviceList>
          <device id="wanconn">
            <deviceType>WANConn</deviceType>
            <serviceList>
              <service id="ip"><serviceType>IP</serviceType><controlURL>/ctl/ip</controlURL></service>
              <service id="ppp"><serviceType>PPP</serviceType><controlURL>/ctl/ppp</controlURL></service>
            </serviceList>
          </device>
        </deviceList>
      </device>
    </deviceList>
  </device>
</root>)";

const char* const NamespacedDescription = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <specVersion><major>1</major></specVersion>
  <device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType></device>
</root>)";

const char* const SoapAnswer = R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">
<s:Body>
<u:GetTotalBytesReceivedResponse xmlns:u="urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1">
<NewTotalBytesReceived>1234567890</NewTotalBytesReceived>
</u:GetTotalBytesReceivedResponse>
</s:Body>
</s:Envelope>)";

// "name#id" for an element with an id, "name=text" for a leaf element,
// "@name=value" for an attribute.
std::string Describe(const TXmlNodeArray& Nodes) {
  std::string Out;
  for (const TXmlNode* N : Nodes) {
    if (!Out.empty()) Out += " ";
    if (N->Kind() == TXmlNodeKind::xnAttribute)
      Out += "@" + N->Name() + "=" + N->Value();
    else if (const TXmlNode* Id = N->FindAttribute("id"))
      Out += N->Name() + "#" + Id->Value();
    else if (!N->FirstElement())
      Out += N->Name() + "=" + N->GetText();
    else
      Out += N->Name();
  }
  return Out;
}

class XmlXPathTest : public ::testing::Test {
 protected:
  void SetUp() override { Doc.LoadFromString(Description); }
  TXmlDocument Doc;
};

TEST_F(XmlXPathTest, SelectsFromADeviceDescription) {
  struct {
    const char* Expression;
    const char* Expected;
  } Cases[] = {
      {"/root/device/friendlyName", "friendlyName=Router"},
      {"root/device/deviceType", "deviceType=IGD"},
      {"/device", ""},
      {"device", ""},
      {"//device", "device#igd device#wan device#wanconn"},
      {"//root", "root"},  // the document element is a descendant of the document node
      {"//device/deviceType", "deviceType=IGD deviceType=WAN deviceType=WANConn"},
      {"/root/*/major", "major=1"},
      // Positions count per context node, after the other predicates.
      {"//service[2]", "service#cic"},
      {"//serviceList/service[2]", "service#ppp"},
      {"//service[1][@id='cic']", "service#cic"},
      {"//service[@id][4]", "service#ppp"},
      {"//service[5]", ""},
      // The grouped form picks from the whole result.
      {"(//service)[3]", "service#ip"},
      {" ( //serviceList/service) [ 1 ] ", "service#l3"},
      {"(//service)[9]", ""},
      {"((//service)[3])[1]", "service#ip"},
      {"((//service)[3])[2]", ""},
      // Each working set is free of repeats: the inner devices' types are
      // found from every enclosing device but counted once.
      {"//device//device", "device#wan device#wanconn"},
      {"(//device//deviceType)[2]", "deviceType=WAN"},
      {"(//device//deviceType)[3]", "deviceType=WANConn"},
      {"(//device//deviceType)[4]", ""},
      // Attribute predicates: equality is exact and case-sensitive.
      {"//service[@id='ip']/controlURL", "controlURL=/ctl/ip"},
      {"//service[@id = \"IP\"]", ""},
      {"  //device[ @id = 'wan' ]/deviceType", "deviceType=WAN"},
      {"//icon[@width]/url", "url=/a.png"},
      {"//icon[@height]", ""},
      {"//iconList[icon/@width]", "iconList"},
      {"//iconList[ icon / @width ]", "iconList"},
      {"//iconList[icon/@height]", ""},
      {"//iconList[url/@width]", ""},
      // Attribute steps.
      {"//icon/@mimetype", "@mimetype=image/png @mimetype=image/gif"},
      {"/root/@configId", "@configId=7"},
      {"/root/@*", "@configId=7"},
      {"/root/@configid", ""},
      {"//@id", "@id=igd @id=l3 @id=wan @id=cic @id=wanconn @id=ip @id=ppp"},
      {"//device[@id='wan']//controlURL", "controlURL=/ctl/cic controlURL=/ctl/ip controlURL=/ctl/ppp"},
      // Unions come back in document order without repeats.
      {"//deviceType| //friendlyName", "deviceType=IGD friendlyName=Router deviceType=WAN deviceType=WANConn"},
      {"//friendlyName|\t//deviceType", "deviceType=IGD friendlyName=Router deviceType=WAN deviceType=WANConn"},
      {"//service[@id='ip']|//service[@id='ip']|//service[@id='l3']", "service#l3 service#ip"},
      {"//icon/@width|//icon", "icon @width=48 icon"},
      {"//service[@id='a|b']|//friendlyName", "friendlyName=Router"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), C.Expression)), C.Expected) << C.Expression;
}

TEST_F(XmlXPathTest, RelativeAndAbsolutePathsFromAnElement) {
  TXmlNode* Igd = SelectSingleNode(Doc.DocumentNode(), "/root/device");
  ASSERT_NE(Igd, nullptr);
  EXPECT_EQ(Describe(SelectNodes(Igd, "deviceList/device/deviceType")), "deviceType=WAN");
  EXPECT_EQ(Describe(SelectNodes(Igd, "/root/@configId")), "@configId=7");
  EXPECT_EQ(Describe(SelectNodes(Igd, "@id")), "@id=igd");
  // A descendant attribute step leaves out the starting element's own.
  EXPECT_EQ(Describe(SelectNodes(Igd, "deviceList/device//@id")), "@id=cic @id=wanconn @id=ip @id=ppp");
  EXPECT_EQ(Describe(SelectNodes(Igd, "deviceType//@id")), "");
  // From an attribute nothing lies below.
  TXmlNode* Id = SelectSingleNode(Igd, "@id");
  EXPECT_EQ(Describe(SelectNodes(Id, "*")), "");
  // A tree outside a document: the top of its own tree.
  auto Loose = std::make_unique<TXmlNode>(TXmlNodeKind::xnElement, "top");
  TXmlNode* Mid = Loose->AddChild(std::make_unique<TXmlNode>(TXmlNodeKind::xnElement, "mid"));
  EXPECT_EQ(Describe(SelectNodes(Mid, "/top")), "") << "the top node itself is the start, not a step";
  EXPECT_EQ(Describe(SelectNodes(Mid, "/mid")), "mid=");
  EXPECT_EQ(Describe(SelectNodes(nullptr, "//device")), "");
  EXPECT_EQ(SelectSingleNode(nullptr, "//device"), nullptr);
  EXPECT_EQ(SelectSingleNode(Doc.DocumentNode(), "//nothing"), nullptr);
  EXPECT_EQ(Describe({SelectSingleNode(Doc.DocumentNode(), "//controlURL|//serviceType")}), "serviceType=L3F");
}

TEST(XmlXPathNamespaceTest, UnprefixedNamesMatchOnlyElementsInNoNamespace) {
  TXmlDocument Doc;
  Doc.LoadFromString(NamespacedDescription);
  const std::string Ns = "urn:schemas-upnp-org:device-1-0";
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "//deviceType")), "");
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "/*/*/*")),
            "major=1 deviceType=urn:schemas-upnp-org:device:InternetGatewayDevice:1");
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "//d:deviceType")), "") << "no list: names compare literally";
  const TXPathNamespaces Names{{"d", Ns}};
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "/d:root/d:specVersion/d:major", &Names)), "major=1");
  const TXPathNamespaces Other{{"d", "urn:other"}};
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "//d:major", &Other)), "");

  Doc.LoadFromString(SoapAnswer);
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "//New" + std::string("TotalBytesReceived"))),
            "NewTotalBytesReceived=1234567890");
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "/s:Envelope/s:Body/u:GetTotalBytesReceivedResponse")),
            "u:GetTotalBytesReceivedResponse");
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "/s:Envelope/@s:encodingStyle")),
            "@s:encodingStyle=http://schemas.xmlsoap.org/soap/encoding/");
  const TXPathNamespaces Soap{{"env", "http://schemas.xmlsoap.org/soap/envelope/"}};
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "/env:Envelope/@env:encodingStyle", &Soap)),
            "@s:encodingStyle=http://schemas.xmlsoap.org/soap/encoding/");
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "/env:Envelope/env:Body/*/NewTotalBytesReceived", &Soap)),
            "NewTotalBytesReceived=1234567890");
}

// The "i" attribute values of the selected elements, in result order.
std::vector<int> Indices(const TXmlNodeArray& Nodes) {
  std::vector<int> Out;
  for (const TXmlNode* N : Nodes) {
    const TXmlNode* I = N->FindAttribute("i");
    Out.push_back(I ? std::stoi(I->Value()) : -1);
  }
  return Out;
}

TEST(XmlXPathNamespaceTest, NameTestsUnderAWideRootFindTheNearestDeclaration) {
  // A peer can send a root with very many attributes, none of them a
  // namespace declaration but the last, above very many children: every
  // name test on a child must still see the right namespace without looking
  // through the root's attributes again.  Children take four forms in turn.
  constexpr int Count = 200000;
  std::string Text = "<r";
  for (int I = 0; I < Count; ++I) Text += " n" + std::to_string(I) + "='v'";
  Text += " xmlns:p='urn:p'>";
  for (int I = 0; I < Count; ++I) {
    const std::string N = std::to_string(I);
    switch (I % 4) {
      case 0: Text += "<a i='" + N + "'/>"; break;                  // no namespace
      case 1: Text += "<p:a i='" + N + "'/>"; break;                // urn:p from the root
      case 2: Text += "<a i='" + N + "' xmlns='urn:d'/>"; break;    // a default namespace
      default:                                                       // no namespace again; p rebound below
        Text += "<a xmlns='' i='" + N + "'><p:a xmlns:p='urn:other' i='" + N + "'/></a>";
    }
  }
  Text += "</r>";
  TXmlDocument Doc;
  Doc.LoadFromString(Text);

  auto Every = [](std::initializer_list<int> Remainders) {
    std::vector<int> Out;
    for (int I = 0; I < Count; ++I)
      if (std::find(Remainders.begin(), Remainders.end(), I % 4) != Remainders.end()) Out.push_back(I);
    return Out;
  };
  const TXPathNamespaces P{{"q", "urn:p"}}, D{{"q", "urn:d"}}, Other{{"q", "urn:other"}};
  struct {
    const char* Expression;
    const TXPathNamespaces* Namespaces;
    std::vector<int> Expected;
  } Cases[] = {
      {"/r/a", nullptr, Every({0, 3})},
      {"/r/q:a", &P, Every({1})},
      {"/r/q:a", &D, Every({2})},
      {"/r/*/q:a", &Other, Every({3})},
      {"/r/*/q:a", &P, {}},  // the nearest declaration of p wins
      {"/r/p:a", nullptr, Every({1})},  // no list: the qualified name as written
      {"//p:a", nullptr, Every({1, 3})},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Indices(SelectNodes(Doc.DocumentNode(), C.Expression, C.Namespaces)), C.Expected)
        << C.Expression << (C.Namespaces ? " with " + C.Namespaces->front().second : "");
  TXmlNode* Root = Doc.DocumentElement();
  EXPECT_EQ(Root->NamespaceURI(), "");
  EXPECT_EQ(Root->LastChild()->NamespaceURI(), "");
  EXPECT_EQ(Root->LastChild()->FirstElement()->NamespaceURI(), "urn:other");
  EXPECT_EQ(Root->LastChild()->FirstElement()->LookupNamespaceURI(""), "");
  EXPECT_EQ(Root->LastChild()->FirstElement()->LookupNamespaceURI("q"), "");
}

TEST(XmlXPathNamespaceTest, NameTestsUnderALongDefaultNamespaceName) {
  // A namespace name of a few megabytes above many children: a name test
  // must not cost the length of that name for every child.
  constexpr int Count = 100000;
  const std::string Uri = "urn:" + std::string(4000000, 'u');
  std::string Text = "<r xmlns='" + Uri + "'>";
  for (int I = 0; I < Count; ++I)
    Text += I % 2 ? "<a xmlns='' i='" + std::to_string(I) + "'/>" : "<a i='" + std::to_string(I) + "'/>";
  Text += "</r>";
  TXmlDocument Doc;
  Doc.LoadFromString(Text);
  std::vector<int> Odd;
  for (int I = 1; I < Count; I += 2) Odd.push_back(I);
  EXPECT_EQ(Indices(SelectNodes(Doc.DocumentNode(), "/*/a")), Odd);
  EXPECT_EQ(Indices(SelectNodes(Doc.DocumentNode(), "/r/a")), std::vector<int>{});
  const TXPathNamespaces Long{{"l", Uri}};
  EXPECT_EQ(Indices(SelectNodes(Doc.DocumentNode(), "/l:r/l:a[1]", &Long)), std::vector<int>{0});
  EXPECT_EQ(Doc.DocumentElement()->FirstElement()->NamespaceURI(), Uri);
}

TEST(XmlXPathErrorTest, RefusesWhatTheSubsetDoesNotHaveWithThePosition) {
  struct {
    const char* Expression;
    const char* Reason;
    int64_t Position;
  } Cases[] = {
      {"", "XPath has no steps", 1},
      {"/", "XPath has no steps", 2},
      {"//", "XPath has no steps", 3},
      {"a|", "XPath has no steps", 1},  // positions count within the part
      {"a/", "Expected node name", 3},
      {"a/ b", "Expected node name", 3},
      {"1a", "Expected node name", 1},
      {"a b", "Unexpected XPath token", 2},
      {"a | b", "Unexpected XPath token", 2},  // no whitespace around names
      {"a:", "Invalid qualified node name", 3},
      {"a::b", "Invalid qualified node name", 5},
      {"//service[0]", "XPath positions are one-based", 12},
      {"//a[2147483648]", "Integer is too large", 15},
      {"//a[99999999999999999999]", "Integer is too large", 25},
      {"//a[child]", "Only child attribute existence predicates are supported", 10},
      {"//a[x=1]", "Only child attribute existence predicates are supported", 6},
      {"//a[child/x]", "Expected attribute in predicate", 11},
      {"//a[@x=y]", "Expected quoted string", 8},
      {"//a[@x 'y']", "Expected closing predicate bracket", 8},
      {"//a[@]", "Expected node name", 6},
      {"//a['x']", "Expected node name", 5},
      {"//a[@x='y]", "Unbalanced XPath expression", 11},
      {"//a[1", "Unbalanced XPath expression", 6},
      {"//a]", "Unbalanced XPath expression", 5},
      {"(//a", "Unbalanced XPath expression", 5},
      {"\xC3\xA9[", "Unbalanced XPath expression", 3},  // characters, not bytes
      {"(//a)", "Grouped expression requires a position predicate", 6},
      {"(//a)[x]", "Expected integer", 7},
      {"(//a)[0]", "XPath positions are one-based", 8},
      {"(//a)[1 x]", "Expected closing predicate bracket", 9},
      {"(//a)[1]x", "Unexpected text after grouped expression", 9},
      {"(a b)[1]", "Unexpected XPath token", 2},  // counted within the group
      {"()[1]", "XPath has no steps", 1},
  };
  TXmlDocument Doc;
  Doc.LoadFromString(Description);
  for (const auto& C : Cases) {
    try {
      SelectNodes(Doc.DocumentNode(), C.Expression);
      ADD_FAILURE() << "accepted: " << C.Expression;
    } catch (const EXPathError& E) {
      EXPECT_EQ(E.Reason(), C.Reason) << C.Expression;
      EXPECT_EQ(E.Position(), C.Position) << C.Expression;
      EXPECT_EQ(std::string(E.what()), C.Reason + std::string(" at XPath character ") + std::to_string(C.Position));
    }
  }
  // Checked for every step before anything is selected, without a position.
  for (const char* Expression : {"//a[1][2]", "//nothing/a[1][@b][2]"}) {
    try {
      SelectNodes(Doc.DocumentNode(), Expression);
      ADD_FAILURE() << "accepted: " << Expression;
    } catch (const EXPathError& E) {
      EXPECT_STREQ(E.what(), "Only one position predicate is supported");
      EXPECT_EQ(E.Position(), 0);
    }
  }
  // The union split already refuses open quotes and groups; a part parsed on
  // its own reports them where they are.
  for (auto [Text, Reason] : {std::pair{"//a[@x='y]", "Unterminated quoted string"},
                              std::pair{"(//a", "Unterminated grouped expression"}}) {
    try {
      TXPathParser(Text).Parse();
      ADD_FAILURE() << "accepted: " << Text;
    } catch (const EXPathError& E) {
      EXPECT_EQ(E.Reason(), Reason);
      EXPECT_EQ(E.Position(), static_cast<int64_t>(std::string_view(Text).size()) + 1);
    }
  }
}

TEST(XmlXPathNestingTest, RepeatedDescendantStepsOverNestedElementsStayLinear) {
  // Kept with repeats, each "//a" step would multiply the working set by the
  // depth (about 256^4 nodes for four steps here).
  std::string Text;
  for (int I = 0; I < 256; ++I) Text += "<a>";
  for (int I = 0; I < 256; ++I) Text += "</a>";
  TXmlDocument Doc;
  Doc.LoadFromString(Text);
  TXmlNodeArray Nodes = SelectNodes(Doc.DocumentNode(), "//a//a//a//a");
  ASSERT_EQ(Nodes.size(), 253u);
  EXPECT_EQ(Nodes.front()->Parent()->Parent()->Parent()->Parent(), Doc.DocumentNode());
  EXPECT_EQ(Nodes.back()->FirstChild(), nullptr);
  EXPECT_EQ(SelectNodes(Doc.DocumentNode(), "(//a//a//a//a)[253]").front(), Nodes.back());
}

// Path wrapped in Depth groups, each picking its first node.
std::string Grouped(int Depth, std::string_view Path) {
  std::string Out(static_cast<size_t>(Depth), '(');
  Out += Path;
  for (int I = 0; I < Depth; ++I) Out += ")[1]";
  return Out;
}

TEST(XmlXPathNestingTest, GroupsNestAsDeepAsElementsAndNoDeeper) {
  TXmlDocument Doc;
  Doc.LoadFromString(Description);
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), Grouped(1, "//service[@id='ip']"))), "service#ip");
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), Grouped(256, "//service[@id='ip']"))), "service#ip");
  EXPECT_EQ(Describe(SelectNodes(Doc.DocumentNode(), "((( //service)[2] )[1])[1]|" + Grouped(256, "//icon"))),
            "icon service#cic")
      << "the first of the icons, the second service";
  // Past the limit the expression is refused as elements are, before any
  // nesting is followed: a peer's or a caller's text cannot exhaust the stack.
  struct {
    std::string Expression;
    int64_t Position;  // counted within the innermost group reached, like other group faults
  } Cases[] = {
      {Grouped(257, "//service"), 1},
      {Grouped(300, "//service") + "|//icon", 1},
      {"  " + Grouped(30000, "//service"), 1},
      {Grouped(255, " ( ( //service)[1])[1]"), 2},
  };
  for (const auto& C : Cases) {
    try {
      SelectNodes(Doc.DocumentNode(), C.Expression);
      ADD_FAILURE() << "accepted " << C.Expression.size() << " characters";
    } catch (const EXPathError& E) {
      EXPECT_EQ(E.Reason(), "Maximum XPath nesting depth exceeded");
      EXPECT_EQ(E.Position(), C.Position);
    }
  }
  // Unbalanced, the same brackets are refused before parsing.
  try {
    SelectNodes(Doc.DocumentNode(), std::string(30000, '('));
    ADD_FAILURE() << "accepted";
  } catch (const EXPathError& E) {
    EXPECT_EQ(E.Reason(), "Unbalanced XPath expression");
  }
}

TEST(XmlXPathParserTest, ParsesIntoStepsAndPredicates) {
  TXPathExpression E = TXPathParser("//a/@b[1]//c[@d][e/@f][@g='h']").Parse();
  EXPECT_TRUE(E.Absolute);
  EXPECT_EQ(E.GroupPosition, 0);
  ASSERT_EQ(E.Steps.size(), 3u);
  EXPECT_TRUE(E.Steps[0].Descendant);
  EXPECT_EQ(E.Steps[0].NodeName, "a");
  EXPECT_FALSE(E.Steps[1].Descendant);
  EXPECT_TRUE(E.Steps[1].IsAttribute);
  ASSERT_EQ(E.Steps[1].Predicates.size(), 1u);
  EXPECT_EQ(E.Steps[1].Predicates[0].Kind, TXPathPredicate::pkPosition);
  EXPECT_EQ(E.Steps[1].Predicates[0].Position, 1);
  const auto& P = E.Steps[2].Predicates;
  ASSERT_EQ(P.size(), 3u);
  EXPECT_TRUE(E.Steps[2].Descendant);
  EXPECT_EQ(P[0].Kind, TXPathPredicate::pkAttributeExists);
  EXPECT_EQ(P[0].AttributeName, "d");
  EXPECT_EQ(P[1].Kind, TXPathPredicate::pkChildHasAttribute);
  EXPECT_EQ(P[1].ChildName, "e");
  EXPECT_EQ(P[1].AttributeName, "f");
  EXPECT_EQ(P[2].Kind, TXPathPredicate::pkAttributeEquals);
  EXPECT_EQ(P[2].Literal, "h");
  TXPathExpression G = TXPathParser("(x/y)[7]").Parse();
  EXPECT_FALSE(G.Absolute);
  EXPECT_EQ(G.GroupPosition, 7);
  EXPECT_EQ(G.Steps.size(), 2u);
}

}  // namespace
}  // namespace Meterix
