/*
 * Checks the SSDP text and address helpers on fixed inputs, without a network. The cases follow an
 * exchange: the search datagram sent, the USN and location read from a reply, then whether that
 * location lies on the sender and the sender in the local subnet. Each table row is independent of
 * the others.
 */
#include "services/upnp_ssdp.h"

#include <gtest/gtest.h>

namespace Meterix {
namespace {

TEST(UPnPSsdp, SearchDatagramIsByteExact) {
  EXPECT_EQ(SsdpSearchText(),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
            "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
}

TEST(UPnPSsdp, ReadsUsnAndLocationOfAReply) {
  // Exactly the longest field accepted; the row that appends one x shows that a single byte more
  // fails the whole reply.
  const std::string Long(SsdpMaxFieldSize, 'u');
  struct Case {
    const char* What;
    std::string Datagram;
    bool Ok;
    // Rows that expect failure leave these empty, and the loop does not compare them.
    std::string Usn, Location;
  } Cases[] = {
      {"a gateway's answer",
       "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
       "USN: uuid:gw::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nEXT:\r\n"
       "LOCATION: http://10.77.0.1:2189/rootDesc.xml\r\n\r\n",
       true, "uuid:gw::urn:schemas-upnp-org:device:InternetGatewayDevice:1", "http://10.77.0.1:2189/rootDesc.xml"},
      {"lower case names, bare LF, blanks and tabs trimmed", "usn:\t uuid:a \nlocation:   http://h/d.xml\t\n", true,
       "uuid:a", "http://h/d.xml"},
      {"a later line overrides", "USN: a\r\nLocation: http://h/1\r\nUSN: b\r\nLocation: http://h/2\r\n", true, "b",
       "http://h/2"},
      {"no blank after the colon", "USN:a\r\nLocation:http://h/x", true, "a", "http://h/x"},
      {"a field of the longest length", "USN: " + Long + "\r\nLocation: http://h/\r\n", true, Long, "http://h/"},
      {"a field one byte too long", "USN: " + Long + "x\r\nLocation: http://h/\r\n", false},
      {"no USN", "Location: http://h/\r\n", false},
      {"an empty location", "USN: a\r\nLocation:  \r\n", false},
      {"names inside a line do not count", "X-USN: a\r\nMy-Location: http://h/\r\n", false},
      {"a later empty line empties the field", "USN: a\r\nLocation: http://h/\r\nUSN:\r\n", false},
  };
  // The last row shows that overriding also works downwards: a later empty USN line discards the
  // earlier value, and the reply is refused.
  for (const auto& C : Cases) {
    TSsdpReply Reply;
    ASSERT_EQ(ParseSsdpReply(C.Datagram, Reply), C.Ok) << C.What;
    if (!C.Ok) continue;
    EXPECT_EQ(Reply.Usn, C.Usn) << C.What;
    EXPECT_EQ(Reply.Location, C.Location) << C.What;
  }
}

// 10.77.0.1 with the first octet in the lowest byte.
constexpr uint32_t Ip(uint32_t A, uint32_t B, uint32_t C, uint32_t D) { return A | B << 8 | C << 16 | D << 24; }

TEST(UPnPSsdp, FollowsOnlyLocationsOnTheSenderInTheSubnet) {
  // Ip puts the first octet lowest, so this is 0x01004D0A: 10 is 0x0A, 77 is 0x4D and the final 1
  // is the top byte.
  const uint32_t Router = Ip(10, 77, 0, 1);
  struct Case {
    const char* Location;
    bool Ok;
  } Locations[] = {
      {"http://10.77.0.1:2189/rootDesc.xml", true},
      {"http://10.77.0.1/rootDesc.xml", true},
      {"HTTP://10.77.0.1:80/", true},
      {"http://10.77.0.2:2189/rootDesc.xml", false},
      {"http://192.0.2.9:2189/rootDesc.xml", false},
      {"http://router.lan:2189/rootDesc.xml", false},
      {"http://010.77.0.1/", false},
      {"http://u:p@10.77.0.1/", false},
      {"https://10.77.0.1/", false},
      {"ftp://10.77.0.1/", false},
      {"http://10.77.0.1.evil/", false},
      {"/rootDesc.xml", false},
  };
  for (const auto& C : Locations) EXPECT_EQ(LocationOnSource(C.Location, Router), C.Ok) << C.Location;

  struct SubnetCase {
    uint32_t Address, Local, Mask;
    bool In;
  } Subnets[] = {
      {Router, Ip(10, 77, 0, 2), Ip(255, 255, 255, 0), true},
      {Ip(10, 77, 0, 254), Ip(10, 77, 0, 2), Ip(255, 255, 255, 0), true},
      {Ip(10, 77, 1, 1), Ip(10, 77, 0, 2), Ip(255, 255, 255, 0), false},
      {Ip(198, 51, 100, 2), Ip(10, 77, 0, 2), Ip(255, 255, 255, 0), false},
      {Ip(10, 77, 1, 1), Ip(10, 77, 0, 2), Ip(255, 255, 0, 0), true},
      // An address without a mask has no subnet to answer from.
      {Router, Ip(10, 77, 0, 2), 0, false},
  };
  for (const auto& C : Subnets)
    EXPECT_EQ(InSubnet(C.Address, C.Local, C.Mask), C.In) << IPv4Text(C.Address) << " " << IPv4Text(C.Mask);
  // Four different octets reveal a reversed byte order, which would print 2.100.51.198.
  EXPECT_EQ(IPv4Text(Ip(198, 51, 100, 2)), "198.51.100.2");
}

}  // namespace
}  // namespace Meterix
