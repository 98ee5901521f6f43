// Descriptions and counter requests against a scripted gateway on loopback
// (services/tests/upnp_gateway_responder.py), honest and hostile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <regex>
#include <set>

#include "services/upnp_description.h"
#include "services/upnp_discovery.h"
#include "core/system/tick_count.h"
#include "services/upnp_soap.h"
#include "tests/support/peer_process.h"
#include "tests/support/wait_for.h"

namespace Meterix {
namespace {

class UPnPGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::TPeerOptions Options;
    Options.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/upnp_gateway_responder.py",
                    std::to_string(FloodSize)};
    Options.ReadyPattern = "READY ([0-9]+) ([0-9]+)";
    ASSERT_TRUE(FPeer.Start(Options));
    FRoot = "http://127.0.0.1:" + FPeer.ReadyGroups()[1];
    FSsdpPort = uint16_t(std::stoi(FPeer.ReadyGroups()[2]));
  }
  // Replies the hostile host sends ahead of the gateway's at every search:
  // more than a default socket buffer holds when nobody reads it.
  static constexpr int FloodSize = 500;
  Testing::TPeerProcess FPeer;
  std::string FRoot;
  uint16_t FSsdpPort = 0;
};

TEST_F(UPnPGateway, ReadsTheServicesOfADescription) {
  struct Case {
    const char* Path;
    bool Ok;
    // The one service kept, or none when Control is empty.
    std::string UDN, Control, Name;
  } Cases[] = {
      {"/rootDesc.xml", true, "uuid:wan-2", "/ctl/CmnIfCfg", "Lab Gateway"},
      {"/plain.xml", true, "uuid:wan-2", "/ctl/relative", "Lab Gateway"},
      {"/unnamed.xml", true, "uuid:wan-2", "/ctl/CmnIfCfg", "WANDevice"},
      {"/doctype.xml", true, "uuid:wan-2", "/ctl/CmnIfCfg", "Lab Gateway"},
      {"/otherbase.xml", true},
      {"/otherhost.xml", true},
      {"/othertype.xml", true},
      {"/entity.xml", false},  // only the predefined entities are expanded
      {"/broken.xml", false},
      {"/deep.xml", false},
      {"/missing.xml", false},
      {"/chunked.xml", false},
      {"/huge.xml", false},
  };
  Kinlet::TKinletHttpClient Http;
  SetDescriptionClientLimits(Http);
  for (const auto& C : Cases) {
    TUPnPServiceList List;
    List.Items["uuid:stale"] = TUPnPServiceItem{};
    EXPECT_EQ(FetchDescription(Http, FRoot + C.Path, List), C.Ok) << C.Path << ": " << Http.LastError;
    EXPECT_EQ(List.Location, FRoot + C.Path) << C.Path;
    EXPECT_EQ(List.Find("uuid:stale"), nullptr) << C.Path;
    ASSERT_EQ(List.Items.size(), C.Control.empty() ? 0u : 1u) << C.Path;
    if (C.Control.empty()) continue;
    const TUPnPServiceItem* Item = List.Find(C.UDN);
    ASSERT_NE(Item, nullptr) << C.Path;
    EXPECT_EQ(Item->ControlURL, FRoot + C.Control) << C.Path;
    EXPECT_EQ(Item->FriendlyName, C.Name) << C.Path;
    EXPECT_EQ(Item->ServiceId, "urn:upnp-org:serviceId:WANCommonIFC1") << C.Path;
  }
}

// A description that never ends is cut at 1 MiB, or, when it trickles in
// slowly enough that no read ever times out, at the fetch's 10 s in all.
// The client reports a read cut by that bound as the total time out or as
// the read's own time out, whichever it notices first.
TEST_F(UPnPGateway, ADescriptionThatNeverEndsIsCut) {
  const std::string Timed = "recv timed out [" + std::to_string(ETIMEDOUT) + "]";
  struct Case {
    const char* Path;
    std::vector<std::string> Errors;
    uint64_t AtLeastMs;
  } Cases[] = {
      {"/chunked.xml", {"body exceeds 1048576 bytes"}, 0},
      {"/huge.xml", {"Content-Length exceeds 1048576 bytes"}, 0},
      {"/slowchunked.xml", {"exchange exceeded its total timeout", Timed}, 9900},
  };
  Kinlet::TKinletHttpClient Http;
  SetDescriptionClientLimits(Http);
  for (const auto& C : Cases) {
    TUPnPServiceList List;
    const uint64_t Start = GetTickCount64();
    EXPECT_FALSE(FetchDescription(Http, FRoot + C.Path, List)) << C.Path;
    const uint64_t Took = GetTickCount64() - Start;
    EXPECT_TRUE(std::any_of(C.Errors.begin(), C.Errors.end(),
                            [&](const std::string& E) { return Http.LastError.rfind(E, 0) == 0; }))
        << C.Path << ": " << Http.LastError;
    // The bound, and the moment the client needs to notice it.  The
    // description never ends, so a missing bound never returns; twice the
    // 10 s leaves a loaded machine room and still catches one set too long.
    EXPECT_LE(Took, 20000u) << C.Path;
    EXPECT_GE(Took, C.AtLeastMs) << C.Path;
    EXPECT_TRUE(List.Items.empty()) << C.Path;
  }
}

TEST_F(UPnPGateway, ReadsCountersStrictly) {
  struct Case {
    const char* Mode;
    const char* Name;
    TSoapResult Result;
    uint64_t Value;
  } Cases[] = {
      {"CmnIfCfg", "TotalBytesReceived", TSoapResult::srOk, 300000000},
      {"CmnIfCfg", "TotalBytesSent", TSoapResult::srOk, 5401322592},
      {"CmnIfCfg", "TotalPacketsReceived", TSoapResult::srOk, 250000},
      {"CmnIfCfg", "TotalPacketsSent", TSoapResult::srOk, 4000000},
      {"spaced", "TotalBytesSent", TSoapResult::srOk, 42},
      {"nopackets", "TotalBytesSent", TSoapResult::srOk, 5401322592},
      {"nopackets", "TotalPacketsSent", TSoapResult::srNoAction},
      {"nopackets", "TotalPacketsReceived", TSoapResult::srNoAction},
      {"plus", "TotalBytesReceived", TSoapResult::srBadValue},
      {"suffix", "TotalBytesReceived", TSoapResult::srBadValue},
      {"exponent", "TotalBytesReceived", TSoapResult::srBadValue},
      {"hex", "TotalBytesReceived", TSoapResult::srBadValue},
      {"minus", "TotalBytesReceived", TSoapResult::srBadValue},
      {"empty", "TotalBytesReceived", TSoapResult::srBadValue},
      {"comma", "TotalBytesReceived", TSoapResult::srBadValue},
      {"big", "TotalBytesReceived", TSoapResult::srBadValue},
      {"missing", "TotalBytesReceived", TSoapResult::srBadValue},
      {"long", "TotalBytesReceived", TSoapResult::srRequestFailed},
      {"endless", "TotalBytesReceived", TSoapResult::srRequestFailed},
      {"status", "TotalBytesReceived", TSoapResult::srRequestFailed},
      // Counters where a gateway puts none: only the Body's response to the
      // action asked counts, and a fault is a failed request whatever its
      // status.
      {"header", "TotalBytesReceived", TSoapResult::srOk, 1000},
      {"faultdetail", "TotalBytesReceived", TSoapResult::srRequestFailed},
      {"fault200", "TotalPacketsSent", TSoapResult::srRequestFailed},
      {"otheraction", "TotalBytesReceived", TSoapResult::srBadValue},
      {"nested", "TotalBytesReceived", TSoapResult::srBadValue},
      {"second", "TotalBytesReceived", TSoapResult::srBadValue},
      {"bare", "TotalBytesReceived", TSoapResult::srBadValue},
  };
  Kinlet::TKinletHttpClient Http;
  SetCounterClientLimits(Http);
  for (const auto& C : Cases) {
    TUPnPServiceItem Item;
    Item.ControlURL = FRoot + "/ctl/" + C.Mode;
    uint64_t Value = 7;
    EXPECT_EQ(SoapGetCounter(Http, Item, C.Name, Value), C.Result)
        << C.Mode << " " << C.Name << ": " << Http.StatusCode() << " " << Http.LastError;
    EXPECT_EQ(Value, C.Result == TSoapResult::srOk ? C.Value : 7u) << C.Mode << " " << C.Name;
  }
}

// Each counter request goes on a connection of its own: on a kept-alive
// one, what the gateway sent unasked after an answer can be waiting when
// the next request goes out, and be read as that request's answer.
TEST_F(UPnPGateway, EachCounterRequestHasAConnectionOfItsOwn) {
  Kinlet::TKinletHttpClient Http;
  SetCounterClientLimits(Http);
  TUPnPServiceItem Item;
  Item.ControlURL = FRoot + "/ctl/conn";
  const size_t LogStart = FPeer.Log().size();
  for (const char* Name : {"TotalBytesSent", "TotalBytesReceived", "TotalPacketsSent", "TotalPacketsReceived"}) {
    uint64_t Value = 0;
    ASSERT_EQ(SoapGetCounter(Http, Item, Name, Value), TSoapResult::srOk) << Name << ": " << Http.LastError;
  }
  const std::string Log = FPeer.Log().substr(LogStart);
  const std::regex Post("POST conn from port ([0-9]+)");
  std::set<std::string> Ports;
  size_t Posts = 0;
  for (auto It = std::sregex_iterator(Log.begin(), Log.end(), Post); It != std::sregex_iterator(); ++It, ++Posts)
    Ports.insert((*It)[1]);
  EXPECT_EQ(Posts, 4u) << Log;
  EXPECT_EQ(Ports.size(), 4u) << Log;
}

// The search goes to the responder on loopback instead of the group; the
// search leaves from 127.0.0.1 with a /8 mask, so 127.0.0.2 is the hostile
// host on the same subnet.
TEST_F(UPnPGateway, DiscoveryFindsTheGatewayAndFollowsOnlyItsSenders) {
  struct Case {
    const char* What;
    uint32_t Mask;
    bool Found;
  } Cases[] = {
      {"the hostile host on the subnet", 0x000000FF, true},
      // With a /32 mask only the responder's own answers count; the
      // gateway shares its address, so it is still found.
      {"nobody else on the subnet", 0xFFFFFFFF, true},
  };
  const std::string Gateway =
      UPnPTableKey("uuid:gw::urn:schemas-upnp-org:device:InternetGatewayDevice:1", 0x0100007F);
  // Whether any responder's entry has that USN.
  auto HasUsn = [](const TUPnPServiceRoot& Table, const std::string& Usn) {
    for (const auto& [Key, List] : Table)
      if (Key.rfind(Usn + "@", 0) == 0) return true;
    return false;
  };
  for (const auto& C : Cases) {
    TUPnPDiscovery::TOptions Options;
    Options.Group = "127.0.0.1";
    Options.Port = FSsdpPort;
    Options.FirstSearchMs = 0;
    // Long enough for the round's fetches on a busy machine.
    Options.SearchPeriodMs = 10000;
    Options.LocalAddresses = [&C] { return std::vector<TLocalIPv4>{{0x0100007F, C.Mask}}; };
    const size_t LogStart = FPeer.Log().size();
    TUPnPDiscovery Discovery(Options);
    Discovery.Start();
    // Waits for the gateway's entry within the first round: the gateway
    // answers last, after the flood, and its answer must not have been lost
    // to a full buffer while the discovery was busy elsewhere.
    bool Found = false;
    Testing::WaitFor([&] {
      std::lock_guard<std::mutex> Lock(Discovery.TableLock());
      const auto It = Discovery.Table().find(Gateway);
      Found = It != Discovery.Table().end() && !It->second->Items.empty();
      return Found || Discovery.Rounds() > 1;
    });
    ASSERT_TRUE(Found) << C.What << ": not found in the first round\n" << FPeer.Log();
    uint64_t Rounds = 0;
    size_t Hostile = 0;
    {
      std::lock_guard<std::mutex> Lock(Discovery.TableLock());
      const TUPnPServiceRoot& Table = Discovery.Table();
      const TUPnPServiceItem* Item = Table.at(Gateway)->Find("uuid:wan-2");
      ASSERT_NE(Item, nullptr) << C.What;
      EXPECT_EQ(Item->ControlURL, FRoot + "/ctl/CmnIfCfg") << C.What;
      EXPECT_FALSE(HasUsn(Table, "uuid:elsewhere")) << C.What;
      EXPECT_FALSE(HasUsn(Table, "uuid:named")) << C.What;
      // From 127.0.0.2 with a Location on 127.0.0.1: not its own address.
      EXPECT_FALSE(HasUsn(Table, "uuid:pointing")) << C.What;
      for (const auto& [Usn, List] : Table) Hostile += Usn.rfind("uuid:hostile-", 0) == 0 ? 1 : 0;
      Rounds = Discovery.Rounds();
    }
    Discovery.Stop();
    // What the hostile host's server was asked for, from its log.
    const std::string Log = FPeer.Log().substr(LogStart);
    const std::regex HostileGet("127\\.0\\.0\\.2 \"GET");
    const std::ptrdiff_t Fetched =
        std::distance(std::sregex_iterator(Log.begin(), Log.end(), HostileGet), std::sregex_iterator());
    if (C.Mask == 0xFFFFFFFF) {
      EXPECT_EQ(Hostile, 0u) << C.What;
      EXPECT_EQ(Fetched, 0) << C.What;
    } else {
      EXPECT_GT(Hostile, 0u) << C.What;
      EXPECT_LE(Hostile, size_t(TUPnPDiscovery::MaxFetchesPerResponder) * Rounds) << C.What;
      EXPECT_LE(Fetched, std::ptrdiff_t(TUPnPDiscovery::MaxFetchesPerResponder * Rounds)) << C.What;
    }
    EXPECT_EQ(Log.find("unexpected search"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("127.0.0.3"), std::string::npos) << Log;
  }
}

// A reply forged ahead of the gateway's, from its address and under its
// USN, with a Location on a closed port there: the failed fetch marks only
// that Location, so the gateway's own reply is still followed in every
// round, and stores nothing, so the gateway's entry is never emptied.
TEST(UPnPForgedReply, AFailedFetchFromTheGatewaysAddressHidesNothing) {
  Testing::TPeerProcess Peer;
  Testing::TPeerOptions PeerOptions;
  PeerOptions.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/upnp_gateway_responder.py", "0",
                      "forged"};
  PeerOptions.ReadyPattern = "READY ([0-9]+) ([0-9]+)";
  ASSERT_TRUE(Peer.Start(PeerOptions));
  TUPnPDiscovery::TOptions Options;
  Options.Group = "127.0.0.1";
  Options.Port = uint16_t(std::stoi(Peer.ReadyGroups()[2]));
  Options.FirstSearchMs = 0;
  Options.SearchPeriodMs = 300;
  Options.LocalAddresses = [] { return std::vector<TLocalIPv4>{{0x0100007F, 0xFFFFFFFF}}; };
  const std::string Gateway =
      UPnPTableKey("uuid:gw::urn:schemas-upnp-org:device:InternetGatewayDevice:1", 0x0100007F);
  TUPnPDiscovery Discovery(Options);
  Discovery.Start();
  // Every look at the table from the first sight of the gateway on.
  size_t Looks = 0, Empty = 0;
  bool Seen = false;
  ASSERT_TRUE(Testing::WaitFor([&] {
    std::lock_guard<std::mutex> Lock(Discovery.TableLock());
    const auto It = Discovery.Table().find(Gateway);
    if (It != Discovery.Table().end()) {
      Seen = Seen || !It->second->Items.empty();
      if (Seen) {
        ++Looks;
        Empty += It->second->Items.empty() ? 1 : 0;
      }
    }
    return Seen && Discovery.Rounds() >= 8;
  })) << "the gateway was never found\n" << Peer.Log();
  Discovery.Stop();
  EXPECT_GT(Looks, 0u);
  EXPECT_EQ(Empty, 0u) << "the gateway's entry was emptied";
  // Its description was fetched again in the rounds that followed.
  const std::string Log = Peer.Log();
  const std::regex Fetch("127\\.0\\.0\\.1 \"GET /rootDesc\\.xml");
  EXPECT_GE(std::distance(std::sregex_iterator(Log.begin(), Log.end(), Fetch), std::sregex_iterator()), 5)
      << Log;
}

// A discovery searching the responder on loopback, 127.0.0.2 on its
// subnet, a search every PeriodMs.
TUPnPDiscovery::TOptions LoopbackSearch(Testing::TPeerProcess& Peer, int64_t PeriodMs) {
  TUPnPDiscovery::TOptions Options;
  Options.Group = "127.0.0.1";
  Options.Port = uint16_t(std::stoi(Peer.ReadyGroups()[2]));
  Options.FirstSearchMs = 0;
  Options.SearchPeriodMs = PeriodMs;
  Options.LocalAddresses = [] { return std::vector<TLocalIPv4>{{0x0100007F, 0x000000FF}}; };
  return Options;
}

// A hostile host answering every search under eight USNs with a good
// description: its four kept entries are refreshed in later rounds, and
// with them it gets no more than its four fetches a round.
TEST(UPnPFetchCap, RefreshesOfKnownDescriptionsCountInTheResponderCap) {
  Testing::TPeerProcess Peer;
  Testing::TPeerOptions PeerOptions;
  PeerOptions.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/upnp_gateway_responder.py", "8"};
  PeerOptions.ReadyPattern = "READY ([0-9]+) ([0-9]+)";
  ASSERT_TRUE(Peer.Start(PeerOptions));
  TUPnPDiscovery Discovery(LoopbackSearch(Peer, 500));
  Discovery.Start();
  // Until the hostile host has entries to refresh and four rounds more.
  uint64_t Described = 0;
  ASSERT_TRUE(Testing::WaitFor([&] {
    std::lock_guard<std::mutex> Lock(Discovery.TableLock());
    size_t Hostile = 0;
    for (const auto& [Key, List] : Discovery.Table())
      Hostile += Key.rfind("uuid:hostile-", 0) == 0 && !List->Items.empty() ? 1 : 0;
    if (Hostile > 0 && Described == 0) Described = Discovery.Rounds();
    return Described > 0 && Discovery.Rounds() >= Described + 4;
  })) << Peer.Log();
  Discovery.Stop();
  const uint64_t Rounds = Discovery.Rounds();
  const std::string Log = Peer.Log();
  const std::regex HostileGet("127\\.0\\.0\\.2 \"GET");
  const std::ptrdiff_t Fetched =
      std::distance(std::sregex_iterator(Log.begin(), Log.end(), HostileGet), std::sregex_iterator());
  EXPECT_LE(Fetched, std::ptrdiff_t(TUPnPDiscovery::MaxFetchesPerResponder * Rounds))
      << Rounds << " rounds\n" << Log;
  // The gateway, on its own address, is found and kept all the same.
  std::lock_guard<std::mutex> Lock(Discovery.TableLock());
  const auto It =
      Discovery.Table().find(UPnPTableKey("uuid:gw::urn:schemas-upnp-org:device:InternetGatewayDevice:1", 0x0100007F));
  ASSERT_NE(It, Discovery.Table().end());
  EXPECT_FALSE(It->second->Items.empty());
}

// The stop signal cuts a description fetch that would go on for its whole
// ten seconds: the program's end never waits for a slow device.
TEST(UPnPStop, StoppingCutsARunningDescriptionFetch) {
  Testing::TPeerProcess Peer;
  Testing::TPeerOptions PeerOptions;
  PeerOptions.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/upnp_gateway_responder.py", "0",
                      "slow"};
  PeerOptions.ReadyPattern = "READY ([0-9]+) ([0-9]+)";
  ASSERT_TRUE(Peer.Start(PeerOptions));
  TUPnPDiscovery Discovery(LoopbackSearch(Peer, 60000));
  Discovery.Start();
  ASSERT_TRUE(Testing::WaitFor([&] { return Peer.Log().find("slow description started") != std::string::npos; }))
      << Peer.Log();
  const uint64_t Start = GetTickCount64();
  Discovery.Stop();
  const uint64_t Took = GetTickCount64() - Start;
  // Uncut, the fetch ends at its ten-second bound; cut, at once.  The
  // bound leaves a loaded machine room.
  EXPECT_LT(Took, 2000u);
}

TEST(UPnPSoap, ReadsOnlyPlainDecimalCounters) {
  struct Case {
    std::string Text;
    bool Ok;
    uint64_t Value;
  } Cases[] = {
      {"0", true, 0},
      {"5000000000", true, 5000000000},
      {"18446744073709551615", true, UINT64_MAX},
      {"00000000000000000001", true, 1},
      {" \t\r\n7\n", true, 7},
      {"18446744073709551616", false},
      {"000000000000000000001", false},
      {"", false},
      {" ", false},
      {"+5", false},
      {"-5", false},
      {"5e3", false},
      {"0x1F", false},
      {"1,000", false},
      {"1 000", false},
      {"\v5", false},
      {"5\xC2\xA0", false},
  };
  for (const auto& C : Cases) {
    uint64_t Value = 7;
    EXPECT_EQ(ParseCounterValue(C.Text, Value), C.Ok) << "'" << C.Text << "'";
    EXPECT_EQ(Value, C.Ok ? C.Value : 7u) << "'" << C.Text << "'";
  }
}

}  // namespace
}  // namespace Meterix
