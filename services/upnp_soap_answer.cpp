/*
 * Builds the request for one gateway counter and sorts the answer that comes back. An answer is
 * loaded as XML, narrowed to the sole element of the envelope's Body, and then classed as a value,
 * a fault, a fault with code 401, or nothing usable. Elements are matched by local name, so the
 * gateway may use whatever namespace prefixes it likes. No state is kept between calls.
 */
#include "services/upnp_soap.h"

#include <string_view>

#include "core/formats/xml_document.h"
#include "services/upnp_ssdp.h"

namespace Meterix {

namespace {

bool IsXmlSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string_view XmlTrimmed(std::string_view Text) {
  while (!Text.empty() && IsXmlSpace(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsXmlSpace(Text.back())) Text.remove_suffix(1);
  return Text;
}

// The loader's exceptions end here: XML that cannot be read becomes false, which ReadSoapAnswer
// turns into saNone.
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
  // Name is inserted unescaped, so it must be usable inside an XML element name.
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
    // Tested before multiplying, because the product would wrap silently. With V at
    // 1844674407370955161 a final 5 gives exactly 2^64 - 1 and passes; a final 6 lowers the limit
    // to 1844674407370955160 and is refused.
    if (V > (UINT64_MAX - Digit) / 10) return false;
    V = V * 10 + Digit;
  }
  Value = V;
  return true;
}

namespace {

// The element child of Parent with that local name, or nil.
const TXmlNode* Child(const TXmlNode* Parent, std::string_view LocalName) {
  for (const TXmlNode* C = Parent ? Parent->FirstElement() : nullptr; C; C = C->NextElement())
    if (C->LocalName() == LocalName) return C;
  return nullptr;
}

// The one element in the envelope's Body: a response or a fault.  A Body
// with more than one is neither.
const TXmlNode* BodyContent(const TXmlDocument& Doc) {
  const TXmlNode* Envelope = Doc.DocumentElement();
  if (!Envelope || Envelope->LocalName() != "Envelope") return nullptr;
  const TXmlNode* Body = Child(Envelope, "Body");
  const TXmlNode* Content = Body ? Body->FirstElement() : nullptr;
  return Content && !Content->NextElement() ? Content : nullptr;
}

}  // namespace

// Value is written only when the result is saValue.
TSoapAnswer ReadSoapAnswer(std::string_view Body, const std::string& Name, uint64_t& Value) {
  TXmlDocument Doc;
  if (!LoadAnswer(Body, Doc)) return TSoapAnswer::saNone;
  const TXmlNode* Content = BodyContent(Doc);
  if (!Content) return TSoapAnswer::saNone;
  if (Content->LocalName() == "Fault") {
    // Child accepts a null parent, so a fault lacking one of these levels ends as a null Code and
    // counts as a plain saFault.
    const TXmlNode* Code = Child(Child(Child(Content, "detail"), "UPnPError"), "errorCode");
    return Code && XmlTrimmed(Code->GetText()) == "401" ? TSoapAnswer::saInvalidAction : TSoapAnswer::saFault;
  }
  // Only the argument of the response to the action asked, in the Body: a
  // header, a fault's detail or another action's answer say nothing of it.
  if (Content->LocalName() != "Get" + Name + "Response") return TSoapAnswer::saNone;
  const TXmlNode* Arg = Child(Content, "New" + Name);
  // An argument with elements inside it is refused before its text is read as a number.
  if (!Arg || Arg->FirstElement()) return TSoapAnswer::saNone;
  return ParseCounterValue(Arg->GetText(), Value) ? TSoapAnswer::saValue : TSoapAnswer::saNone;
}

bool ReadCounterAnswer(std::string_view Body, const std::string& Name, uint64_t& Value) {
  return ReadSoapAnswer(Body, Name, Value) == TSoapAnswer::saValue;
}

bool IsInvalidActionFault(std::string_view Body) {
  uint64_t Unused = 0;
  // Faults are sorted out before the name is compared, so the name has no effect here.
  return ReadSoapAnswer(Body, "", Unused) == TSoapAnswer::saInvalidAction;
}

}  // namespace Meterix
