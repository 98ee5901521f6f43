// Databases written by Debian's writer of the format (tests/support's
// mmdb_writer.pl) from random networks and records, for the reader's tests
// and the fuzz seeds: every type the reader knows, nested maps and arrays,
// records with and without a country.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {

struct TMmdbLayout {
  int IpVersion = 6;
  int RecordSize = 28;
};

inline std::string MmdbTypes() {
  return R"("types":{"__record":"map","country":"map","names":"map","location":"map","iso_code":"utf8_string",)"
         R"("geoname_id":"uint32","confidence":"uint16","latitude":"double","longitude":"double",)"
         R"("population":"uint64","network_id":"uint128","is_anonymous":"boolean",)"
         R"("tags":["array","utf8_string"],"ranks":["array","uint32"]})";
}

// One random record as JSON text; about one in five has no country.
inline std::string MmdbRecord(std::mt19937& Gen, int Index) {
  static const char* Codes[] = {"DE", "FR", "US", "JP", "BR", "ZA", "se", "Gb", "CN", "IN"};
  std::string R = "{";
  if (Gen() % 5 != 0) {
    R += R"("country":{"iso_code":")" + std::string(Codes[Gen() % 10]) + R"(","geoname_id":)" +
         std::to_string(Gen() % 3000000) + R"(,"names":{"en":"Land )" + std::to_string(Index) +
         R"(","de":"Länd ü )" + std::to_string(Gen() % 100) + R"("}},)";
  }
  R += R"("location":{"latitude":)" + std::to_string(int(Gen() % 180) - 90) + "." + std::to_string(Gen() % 10000) +
       R"(,"longitude":)" + std::to_string(int(Gen() % 360) - 180) + "." + std::to_string(Gen() % 1000) + "}";
  R += R"(,"confidence":)" + std::to_string(Gen() % 65536);
  R += R"(,"population":")" + std::to_string((uint64_t(Gen()) << 32 | Gen()) >> (Gen() % 64)) + "\"";
  R += R"(,"network_id":")" + std::string(Gen() % 2 ? "340282366920938463463374607431768211455" : "18446744073709551616") + "\"";
  R += std::string(R"(,"is_anonymous":)") + (Gen() % 2 ? "true" : "false");
  R += R"(,"tags":["t)" + std::to_string(Gen() % 7) + R"(","u"],"ranks":[)" + std::to_string(Gen()) + "]}";
  return R;
}

struct TMmdbNetwork {
  std::string Address;  // the network's first address as text
  int Prefix = 0;
  bool Ipv4 = false;
};

// Writes a database of Count random networks to Path with the writer and
// returns the networks.  IPv6 trees get IPv4 networks too, with the
// writer's 6to4 aliases.
inline std::vector<TMmdbNetwork> WriteRandomMmdb(const std::string& Path, TMmdbLayout Layout, int Count,
                                                 uint32_t Seed) {
  std::mt19937 Gen(Seed);
  std::vector<TMmdbNetwork> Networks;
  std::string Spec = "{\"ip_version\":" + std::to_string(Layout.IpVersion) +
                     ",\"record_size\":" + std::to_string(Layout.RecordSize) + ",\"alias\":" +
                     (Layout.IpVersion == 6 ? "1" : "0") + "," + MmdbTypes() + ",\"networks\":[";
  // A few shared records, as a real database has: the writer stores each once.
  std::vector<std::string> Records;
  for (int I = 0; I < 40; ++I) Records.push_back(MmdbRecord(Gen, I));
  for (int I = 0; I < Count; ++I) {
    TMmdbNetwork N;
    N.Ipv4 = Layout.IpVersion == 4 || Gen() % 2;
    if (N.Ipv4) {
      N.Prefix = 8 + int(Gen() % 21);
      uint32_t A = Gen();
      // Keep out of the ranges the writer aliases into the IPv4 part.
      A = N.Prefix == 32 ? A : A & ~((1u << (32 - N.Prefix)) - 1);
      N.Address = std::to_string(A >> 24) + "." + std::to_string((A >> 16) & 255) + "." +
                  std::to_string((A >> 8) & 255) + "." + std::to_string(A & 255);
    } else {
      N.Prefix = 16 + int(Gen() % 49);
      // 2400::/6 and its kin: global unicast, away from 2002::/16.
      uint16_t G[8] = {uint16_t(0x2400 + Gen() % 0x1000), uint16_t(Gen()), uint16_t(Gen()), uint16_t(Gen()), 0, 0, 0, 0};
      for (int B = N.Prefix; B < 64; ++B) G[B / 16] &= uint16_t(~(0x8000u >> (B % 16)));
      char Buf[64];
      std::snprintf(Buf, sizeof Buf, "%x:%x:%x:%x::", G[0], G[1], G[2], G[3]);
      N.Address = Buf;
    }
    Networks.push_back(N);
    Spec += (I ? "," : "") + std::string("[\"") + N.Address + "/" + std::to_string(N.Prefix) + "\"," +
            Records[Gen() % Records.size()] + "]";
  }
  Spec += "]}";
  std::string Output;
  const int Code =
      RunProgram({"perl", std::string(METERIX_SOURCE_DIR) + "/tests/support/mmdb_writer.pl", Path}, &Output, Spec);
  EXPECT_EQ(Code, 0) << Output;
  return Networks;
}

inline std::string Ipv6Text(const uint8_t (&B)[16], bool Compressed) {
  char Buf[64];
  if (Compressed && inet_ntop(AF_INET6, B, Buf, sizeof Buf) && !std::strchr(Buf, '.')) return Buf;
  std::snprintf(Buf, sizeof Buf, "%x:%x:%x:%x:%x:%x:%x:%x", B[0] << 8 | B[1], B[2] << 8 | B[3], B[4] << 8 | B[5],
                B[6] << 8 | B[7], B[8] << 8 | B[9], B[10] << 8 | B[11], B[12] << 8 | B[13], B[14] << 8 | B[15]);
  return Buf;
}

// An address of the mix: inside a written network, in its 6to4 alias, or
// anywhere.
inline std::string RandomAddress(std::mt19937& Gen, const std::vector<TMmdbNetwork>& Networks, int IpVersion) {
  const uint32_t Kind = Gen() % 8;
  const TMmdbNetwork& N = Networks[Gen() % Networks.size()];
  if (Kind < 4 && N.Ipv4) {
    in_addr A;
    inet_pton(AF_INET, N.Address.c_str(), &A);
    const uint32_t Host = N.Prefix == 32 ? 0 : Gen() & ((1u << (32 - N.Prefix)) - 1);
    const uint32_t V = ntohl(A.s_addr) | Host;
    if (IpVersion == 6 && Kind == 3) {
      // 2002:AABB:CCDD::/48 is the writer's alias of AA.BB.CC.DD.
      uint8_t B[16] = {0x20, 0x02, uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
      for (int I = 6; I < 16; ++I) B[I] = uint8_t(Gen());
      return Ipv6Text(B, Gen() % 2);
    }
    return std::to_string(V >> 24) + "." + std::to_string((V >> 16) & 255) + "." + std::to_string((V >> 8) & 255) +
           "." + std::to_string(V & 255);
  }
  if (Kind < 4 && !N.Ipv4) {
    uint8_t B[16];
    inet_pton(AF_INET6, N.Address.c_str(), B);
    for (int Bit = N.Prefix; Bit < 128; ++Bit)
      if (Gen() % 2) B[Bit / 8] |= uint8_t(0x80 >> (Bit % 8));
    return Ipv6Text(B, Gen() % 2);
  }
  if (Kind < 6 || IpVersion == 4) {
    const uint32_t V = Gen();
    return std::to_string(V >> 24) + "." + std::to_string((V >> 16) & 255) + "." + std::to_string((V >> 8) & 255) +
           "." + std::to_string(V & 255);
  }
  uint8_t B[16];
  for (auto& X : B) X = uint8_t(Gen());
  if (Kind == 6) B[0] = uint8_t(0x24 + Gen() % 16);
  return Ipv6Text(B, Gen() % 2);
}

}  // namespace Meterix::Testing
