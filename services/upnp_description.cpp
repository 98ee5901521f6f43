#include "services/upnp_description.h"

#include <vector>

#include "core/formats/xml_document.h"
#include "kinlet/net/http/browser_url.h"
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

// Where a browser would send a request to the URL: the device's own
// address and port, and no credentials.
bool OnDevice(const Kinlet::TBrowserUrl& Url, const Kinlet::TBrowserUrl& Device) {
  return Url.IsIPv4 && Url.Host == Device.Host && Url.Port == Device.Port && !Url.HasCredentials;
}

// The device tree is walked with a list, not by recursion: its depth is the
// description's to choose.
void AddServices(TXmlNode* Root, const std::string& RootName, const Kinlet::TBrowserUrl& Base,
                 const Kinlet::TBrowserUrl& Home, TUPnPServiceList& List) {
  std::vector<TXmlNode*> Pending{Root};
  while (!Pending.empty()) {
    TXmlNode* Device = Pending.back();
    Pending.pop_back();
    const std::string UDN = ChildText(Device, "UDN");
    const TXmlNode* Services = Child(Device, "serviceList");
    for (TXmlNode* S = Services ? Services->FirstElement() : nullptr; S; S = S->NextElement()) {
      if (ChildText(S, "serviceType") != UPnPKeptServiceType) continue;
      // The URL is read as a browser reads it and the request goes to what
      // that reading serialises: a text that two readers place on two
      // hosts is never taken for the device's.
      Kinlet::TBrowserUrl Control;
      if (!Kinlet::ParseBrowserUrl(ChildText(S, "controlURL"), &Base, Control) || !OnDevice(Control, Home))
        continue;
      Kinlet::TKinletUrl Sent;
      if (!Kinlet::ParseUrl(Control.Text(), Sent) || Sent.Host != Home.Host || Sent.Port != Home.Port) continue;
      TUPnPServiceItem Item;
      Item.FriendlyName = RootName.empty() ? ChildText(Device, "friendlyName") : RootName;
      Item.ServiceId = ChildText(S, "serviceId");
      Item.ControlURL = Control.Text();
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
  // The description came from Origin; a Location a browser would read as
  // another host leaves no URL of it placed on the device.
  Kinlet::TBrowserUrl Device;
  const bool Placed = Kinlet::ParseBrowserUrl(List.Location, nullptr, Device) && Device.Host == Origin.Host &&
                      Device.Port == Origin.Port && !Device.HasCredentials;
  TXmlDocument Doc;
  try {
    Doc.LoadFromBytes(Body);
  } catch (const std::exception&) {
    return false;
  }
  TXmlNode* Root = Doc.DocumentElement();
  if (!Root) return false;
  if (!Placed) return true;
  Kinlet::TBrowserUrl Base = Device;
  const std::string UrlBase = ChildText(Root, "URLBase");
  if (!UrlBase.empty() && !Kinlet::ParseBrowserUrl(UrlBase, &Device, Base)) return true;  // nothing resolves
  TXmlNode* Top = Child(Root, "device");
  if (!Top) return true;
  AddServices(Top, ChildText(Top, "friendlyName"), Base, Device, List);
  return true;
}

}  // namespace Meterix
