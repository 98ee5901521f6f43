#include "services/upnp_soap.h"

#include <vector>

#include "core/formats/xml_document.h"
#include "core/formats/xml_xpath.h"
#include "services/upnp_ssdp.h"

namespace Meterix {

namespace {

bool IsXmlSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string_view XmlTrimmed(std::string_view Text) {
  while (!Text.empty() && IsXmlSpace(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsXmlSpace(Text.back())) Text.remove_suffix(1);
  return Text;
}

bool LoadAnswer(std::string_view Body, TXmlDocument& Doc) {
  try {
    Doc.LoadFromBytes(Body);
  } catch (const std::exception&) {
    return false;
  }
  return Doc.DocumentElement() != nullptr;
}

}  // namespace

std::string SoapCounterBody(const std::string& Name) {
  std::string Body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  Body +=
      "<s:Envelope s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n";
  Body += "<s:Body>\r\n";
  Body += "<u:Get" + Name + " xmlns:u=\"" + UPnPKeptServiceType + "\" />\r\n";
  Body += "</s:Body>\r\n";
  Body += "</s:Envelope>\r\n";
  return Body;
}

bool ParseCounterValue(std::string_view Text, uint64_t& Value) {
  Text = XmlTrimmed(Text);
  if (Text.empty() || Text.size() > 20) return false;
  uint64_t V = 0;
  for (const char C : Text) {
    if (C < '0' || C > '9') return false;
    const uint64_t Digit = uint64_t(C - '0');
    if (V > (UINT64_MAX - Digit) / 10) return false;
    V = V * 10 + Digit;
  }
  Value = V;
  return true;
}

bool ReadCounterAnswer(std::string_view Body, const std::string& Name, uint64_t& Value) {
  TXmlDocument Doc;
  if (!LoadAnswer(Body, Doc)) return false;
  const TXmlNode* Node = SelectSingleNode(Doc.DocumentNode(), "//New" + Name);
  return Node && ParseCounterValue(Node->GetText(), Value);
}

bool IsInvalidActionFault(std::string_view Body) {
  TXmlDocument Doc;
  if (!LoadAnswer(Body, Doc)) return false;
  // The error sits in the control namespace, declared as a default one, so
  // it is found by its local name.
  std::vector<const TXmlNode*> Pending{Doc.DocumentElement()};
  while (!Pending.empty()) {
    const TXmlNode* Node = Pending.back();
    Pending.pop_back();
    if (Node->LocalName() == "errorCode") return XmlTrimmed(Node->GetText()) == "401";
    for (const TXmlNode* C = Node->FirstElement(); C; C = C->NextElement()) Pending.push_back(C);
  }
  return false;
}

}  // namespace Meterix
