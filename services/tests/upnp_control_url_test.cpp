// Which control URLs of a description are kept: only those a browser would
// send to the host and port the description came from, and kept as the
// browser reads them, so the counter requests go where the URL says.
#include <gtest/gtest.h>

#include <string>

#include "services/upnp_description.h"
#include "services/upnp_ssdp.h"

namespace Meterix {
namespace {

std::string Escaped(const std::string& Text) {
  std::string Out;
  for (char C : Text) {
    if (C == '&') Out += "&amp;";
    else if (C == '<') Out += "&lt;";
    else Out += C;
  }
  return Out;
}

std::string Description(const std::string& Control, const std::string& UrlBase = "") {
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" +
         (UrlBase.empty() ? std::string() : "<URLBase>" + Escaped(UrlBase) + "</URLBase>") +
         "<device><friendlyName>Lab Gateway</friendlyName><UDN>uuid:root-1</UDN><serviceList><service>"
         "<serviceType>" +
         std::string(UPnPKeptServiceType) +
         "</serviceType><serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>"
         "<controlURL>" +
         Escaped(Control) + "</controlURL></service></serviceList></device></root>";
}

// The control URL kept from a description fetched at Location, or "" when
// none is.
std::string Kept(const std::string& Location, const std::string& Control, const std::string& UrlBase = "") {
  TUPnPServiceList List;
  List.Location = Location;
  EXPECT_TRUE(ReadDescription(Description(Control, UrlBase), List)) << Control;
  const TUPnPServiceItem* Item = List.Find("uuid:root-1");
  return Item ? Item->ControlURL : std::string();
}

const std::string Location = "http://127.0.0.1:2189/dev/rootDesc.xml";

TEST(UPnPControlUrl, OnlyWhatABrowserSendsToTheDeviceIsKept) {
  struct TCase {
    std::string Control;
    std::string Kept;  // empty: dropped
  } Cases[] = {
      {"/ctl/CmnIfCfg", "http://127.0.0.1:2189/ctl/CmnIfCfg"},
      {"ctl/relative", "http://127.0.0.1:2189/dev/ctl/relative"},
      {"  /ctl\n", "http://127.0.0.1:2189/ctl"},
      {"/c\ttl", "http://127.0.0.1:2189/ctl"},
      {"\\ctl\\x", "http://127.0.0.1:2189/ctl/x"},
      {"/a/../%2e%2e/ctl?x=1#frag", "http://127.0.0.1:2189/ctl?x=1"},
      {"/ctl sp", "http://127.0.0.1:2189/ctl%20sp"},
      {"http://127.0.0.1:2189/ctl", "http://127.0.0.1:2189/ctl"},
      {"http://127.0.0.1:02189/ctl", "http://127.0.0.1:2189/ctl"},
      {"http:ctl", "http://127.0.0.1:2189/dev/ctl"},
      // An address written as a browser reads numbers is the device's.
      {"http://0x7f.1:2189/ctl", "http://127.0.0.1:2189/ctl"},
      {"http://2130706433:2189/ctl", "http://127.0.0.1:2189/ctl"},
      {"http://0177.0.0.1:2189/ctl", "http://127.0.0.1:2189/ctl"},
      {"http://127.1:2189/ctl", "http://127.0.0.1:2189/ctl"},
      {"http://127.0.0.1.:2189/ctl", "http://127.0.0.1:2189/ctl"},
      {"http://%31%32%37.0.0.1:2189/ctl", "http://127.0.0.1:2189/ctl"},
      {"//127.0.0.1:2189/ctl", "http://127.0.0.1:2189/ctl"},
      {"http://@127.0.0.1:2189/ctl", "http://127.0.0.1:2189/ctl"},
      // The host ends at the backslash: the rest is path on the device.
      {"http://127.0.0.1:2189\\@192.0.2.9/ctl", "http://127.0.0.1:2189/@192.0.2.9/ctl"},
      // Disguised: a browser sends these to 192.0.2.9.
      {"http://192.0.2.9\\@127.0.0.1:2189/ctl", ""},
      {"/\\192.0.2.9/ctl", ""},
      {"\\\\192.0.2.9\\ctl", ""},
      {"http:\\\\192.0.2.9/ctl", ""},
      {"http:/\\192.0.2.9/ctl", ""},
      {" //192.0.2.9:2189/ctl", ""},
      {"\t//192.0.2.9:2189/ctl", ""},
      {"/\n/192.0.2.9:2189/ctl", ""},
      {"h\nttp://192.0.2.9:2189/ctl", ""},
      {"http://192.0.2.9#@127.0.0.1:2189/ctl", ""},
      {"http://127.0.0.1:2189@192.0.2.9/ctl", ""},
      {"http://0x7f.0x100:2189/ctl", ""},
      // Another port of the device, another scheme, credentials, names.
      {"http://127.0.0.1/ctl", ""},
      {"http://127.0.0.1:80/ctl", ""},
      {"https://127.0.0.1:2189/ctl", ""},
      {"http://user@127.0.0.1:2189/ctl", ""},
      {"http://user:pw@127.0.0.1:2189/ctl", ""},
      {"http://localhost:2189/ctl", ""},
      {"http://[::ffff:127.0.0.1]:2189/ctl", ""},
      {"ctl:2189", ""},
      {"javascript:alert(1)", ""},
      {"http://127.0.0.256:2189/ctl", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(Kept(Location, C.Control), C.Kept) << "control URL \"" << C.Control << "\"";
}

// A URLBase or a Location that a browser reads as another host leaves
// nothing on the device.
TEST(UPnPControlUrl, ABaseElsewhereKeepsNothing) {
  struct TCase {
    std::string Location, UrlBase, Control, Kept;
  } Cases[] = {
      {Location, "http://127.0.0.1:2189/base/", "ctl", "http://127.0.0.1:2189/base/ctl"},
      {Location, "http://0x7f.1:2189/", "/ctl", "http://127.0.0.1:2189/ctl"},
      {Location, "/other/", "ctl", "http://127.0.0.1:2189/other/ctl"},
      {Location, "http://192.0.2.9\\@127.0.0.1:2189/", "/ctl", ""},
      {Location, "http:\\\\192.0.2.9/", "/ctl", ""},
      {Location, "http://127.0.0.1:2190/", "/ctl", ""},
      {Location, "http://192.0.2.9:2189/", "http://127.0.0.1:2189/ctl", "http://127.0.0.1:2189/ctl"},
      {Location, "http://[::1", "/ctl", ""},
      {"http://192.0.2.9\\@127.0.0.1:2189/rootDesc.xml", "", "/ctl", ""},
      {"http://192.0.2.9\\@127.0.0.1:2189/rootDesc.xml", "", "http://127.0.0.1:2189/ctl", ""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Kept(C.Location, C.Control, C.UrlBase), C.Kept)
        << C.Location << " base \"" << C.UrlBase << "\" control \"" << C.Control << "\"";
}

}  // namespace
}  // namespace Meterix
