#include "services/upnp_description.h"

#include <vector>

#include "core/formats/xml_document.h"
#include "kinlet/net/http/url.h"
#include "services/upnp_ssdp.h"

namespace Meterix {

namespace {

TXmlNode* Child(const TXmlNode* Node, std::string_view LocalName) {
  if (!Node) return nullptr;
  for (TXmlNode* C = Node->FirstElement(); C; C = C->NextElement())
    if (C->LocalName() == LocalName) return C;
  return nullptr;
}

std::string ChildText(const TXmlNode* Node, std::string_view LocalName) {
  const TXmlNode* C = Child(Node, LocalName);
  return C ? C->GetText() : std::string();
}

bool SameHost(const Kinlet::TKinletUrl& A, const Kinlet::TKinletUrl& B) {
  return A.Scheme == "http" && A.Scheme == B.Scheme && A.Host == B.Host && A.IsIPv6Literal == B.IsIPv6Literal;
}

// The device tree is walked with a list, not by recursion: its depth is the
// description's to choose.
void AddServices(TXmlNode* Root, const std::string& RootName, const Kinlet::TKinletUrl& Base,
                 const Kinlet::TKinletUrl& Origin, TUPnPServiceList& List) {
  std::vector<TXmlNode*> Pending{Root};
  while (!Pending.empty()) {
    TXmlNode* Device = Pending.back();
    Pending.pop_back();
    const std::string UDN = ChildText(Device, "UDN");
    const TXmlNode* Services = Child(Device, "serviceList");
    for (TXmlNode* S = Services ? Services->FirstElement() : nullptr; S; S = S->NextElement()) {
      if (ChildText(S, "serviceType") != UPnPKeptServiceType) continue;
      Kinlet::TKinletUrl Control;
      if (!Kinlet::ResolveLocation(Base, ChildText(S, "controlURL"), Control) || !SameHost(Control, Origin)) continue;
      TUPnPServiceItem Item;
      Item.FriendlyName = RootName.empty() ? ChildText(Device, "friendlyName") : RootName;
      Item.ServiceId = ChildText(S, "serviceId");
      Item.ControlURL = "http://" + Control.Host + ":" + std::to_string(Control.Port) + Control.Path;
      List.Items.emplace(UDN, std::move(Item));
    }
    // Reversed, so that embedded devices are met in document order.
    std::vector<TXmlNode*> Children;
    if (TXmlNode* Devices = Child(Device, "deviceList"))
      for (TXmlNode* D = Devices->FirstElement(); D; D = D->NextElement()) Children.push_back(D);
    Pending.insert(Pending.end(), Children.rbegin(), Children.rend());
  }
}

}  // namespace

const TUPnPServiceItem* TUPnPServiceList::Find(const std::string& UDN) const {
  const auto It = Items.find(UDN);
  return It == Items.end() ? nullptr : &It->second;
}

bool ReadDescription(std::string_view Body, TUPnPServiceList& List) {
  List.Items.clear();
  Kinlet::TKinletUrl Origin;
  if (!Kinlet::ParseUrl(List.Location, Origin)) return false;
  TXmlDocument Doc;
  try {
    Doc.LoadFromBytes(Body);
  } catch (const std::exception&) {
    return false;
  }
  TXmlNode* Root = Doc.DocumentElement();
  if (!Root) return false;
  Kinlet::TKinletUrl Base = Origin;
  const std::string UrlBase = ChildText(Root, "URLBase");
  if (!UrlBase.empty() && !Kinlet::ParseUrl(UrlBase, Base)) return true;  // no control URL can resolve
  TXmlNode* Device = Child(Root, "device");
  if (!Device) return true;
  AddServices(Device, ChildText(Device, "friendlyName"), Base, Origin, List);
  return true;
}

}  // namespace Meterix
