/*
 * Writes the gateway search datagram, picks the two needed fields out of a reply, and supplies the
 * address checks applied to its sender and Location. The functions are independent and keep no
 * state; the address helpers share one byte order.
 */
#include "services/upnp_ssdp.h"

#include "kinlet/net/http/url.h"

namespace Meterix {

namespace {

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && uint8_t(Text.front()) < 33) Text.remove_prefix(1);
  while (!Text.empty() && uint8_t(Text.back()) < 33) Text.remove_suffix(1);
  return Text;
}

bool StartsWithAscii(std::string_view Line, std::string_view Head) {
  return Line.size() >= Head.size() && Kinlet::SameTextAscii(Line.substr(0, Head.size()), Head);
}

}  // namespace

std::string SsdpSearchText() {
  std::string Text = "M-SEARCH * HTTP/1.1\r\n";
  Text += "HOST: 239.255.255.250:1900\r\n";
  Text += "MAN: \"ssdp:discover\"\r\n";
  Text += "MX: 1\r\n";
  Text += std::string("ST: ") + UPnPSearchedType + "\r\n";
  Text += "\r\n";
  return Text;
}

bool ParseSsdpReply(std::string_view Datagram, TSsdpReply& Reply) {
  std::string_view Usn, Location;
  while (!Datagram.empty()) {
    const size_t End = Datagram.find_first_of("\r\n");
    const std::string_view Line = Datagram.substr(0, End);
    // Only one line-end character is dropped, so CR LF leaves an empty line that matches neither
    // field. A last line without an ending consumes the rest and stops the loop.
    Datagram.remove_prefix(End == std::string_view::npos ? Datagram.size() : End + 1);
    if (StartsWithAscii(Line, "USN:")) {
      Usn = Trimmed(Line.substr(4));
    } else if (StartsWithAscii(Line, "Location:")) {
      Location = Trimmed(Line.substr(9));
    }
  }
  // Checked before Reply is touched, so a refused datagram leaves it as it was.
  if (Usn.empty() || Location.empty() || Usn.size() > SsdpMaxFieldSize || Location.size() > SsdpMaxFieldSize)
    return false;
  Reply.Usn = std::string(Usn);
  Reply.Location = std::string(Location);
  return true;
}

// The lowest byte is printed first: 0x0101A8C0 gives 192.168.1.1.
std::string IPv4Text(uint32_t Address) {
  return std::to_string(Address & 0xFF) + "." + std::to_string((Address >> 8) & 0xFF) + "." +
         std::to_string((Address >> 16) & 0xFF) + "." + std::to_string(Address >> 24);
}

bool InSubnet(uint32_t Address, uint32_t Local, uint32_t Mask) {
  // A zero mask would make every address match, so it is refused outright.
  return Mask != 0 && (Address & Mask) == (Local & Mask);
}

bool LocationOnSource(const std::string& Location, uint32_t Source) {
  Kinlet::TKinletUrl Url;
  return Kinlet::ParseUrl(Location, Url) && Url.Scheme == "http" && Url.User.empty() && Url.Password.empty() &&
         !Url.IsIPv6Literal && Url.Host == IPv4Text(Source);
}

}  // namespace Meterix
