// The text rules of certificate checking: subjectAltName names against
// server names (wildcards, case, trailing dots, IP literals), IP literals
// as address bytes, and certificate times against the C library's own UTC
// conversion.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "kinlet/net/tls/tls_certificate_rules.h"

using namespace Kinlet;

TEST(TlsCertificateRules, NamesAgainstServerNames) {
  struct TCase {
    const char* Pattern;
    const char* Name;
    bool Matches;
  };
  // A wildcard must be the whole first label and stands for exactly one label: *.a.com takes
  // b.a.com but neither a.com nor b.c.a.com. At least two labels must follow it, so *.com matches
  // nothing here. One trailing dot is ignored on either side, two are not.
  const TCase Cases[] = {
      {"a.com", "a.com", true},
      {"A.Com", "a.COM", true},
      {"a.com.", "a.com", true},
      {"a.com", "a.com.", true},
      {"a.com", "a.com..", false},
      {"a.com", "b.com", false},
      {"a.com", "x.a.com", false},
      {"*.a.com", "b.a.com", true},
      {"*.A.com", "B.a.COM.", true},
      {"*.a.com", "a.com", false},
      {"*.a.com", "b.c.a.com", false},
      {"*.a.com", ".a.com", false},
      {"*a.com", "ba.com", false},
      {"*a.com", "*a.com", false},
      {"b*.a.com", "bc.a.com", false},
      {"*.com", "a.com", false},
      {"*.*.com", "a.b.com", false},
      {"a.*.com", "a.b.com", false},
      {"*", "a", false},
      {"", "", false},
      {"127.0.0.1", "127.0.0.1", false},  // addresses match iPAddress entries only
      {"*.0.0.1", "127.0.0.1", false},
      {"localhost", "localhost", true},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(CertificateNameMatches(Case.Pattern, Case.Name), Case.Matches) << Case.Pattern << " vs " << Case.Name;
}

TEST(TlsCertificateRules, IpLiteralsAsAddressBytes) {
  struct TCase {
    const char* Name;
    bool IsAddress;
    TBytes Address;
  };
  TBytes Loopback6(16, 0);
  Loopback6[15] = 1;
  // The IPv4-mapped form keeps all 16 bytes; it is not shortened to the four of 192.0.2.1.
  TBytes Mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1};
  const TCase Cases[] = {
      {"127.0.0.1", true, {127, 0, 0, 1}},
      {"010.0.0.1", true, {10, 0, 0, 1}},  // decimal groups, not octal
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"256.0.0.1", false, {}},
      {"1.2.3", false, {}},
      {"::1", true, Loopback6},
      {"::ffff:192.0.2.1", true, Mapped},
      {"fe80::1%eth0", false, {}},
      {"localhost", false, {}},
  };
  for (const TCase& Case : Cases) {
    // Starts with a stray byte, so the comparison below also proves that a refused name leaves the
    // result empty and that an accepted one replaces it instead of appending.
    TBytes Address = {9};
    EXPECT_EQ(ServerNameAddress(Case.Name, Address), Case.IsAddress) << Case.Name;
    EXPECT_EQ(Address, Case.Address) << Case.Name;
  }
}

TEST(TlsCertificateRules, CertificateTimesInUtc) {
  struct TCase {
    uint8_t Tag;
    const char* Text;
    int Year, Month, Day, Hour, Minute, Second;  // Year 0: refused
  };
  // Tag 0x17 is UTCTime with a two-digit year: 50 to 99 mean 1950 to 1999, 00 to 49 mean 2000 to
  // 2049. Tag 0x18 is GeneralizedTime with four digits. February 29 is accepted in 2000 but
  // refused in 2100, as a century is a leap year only when 400 divides it.
  const TCase Cases[] = {
      {0x17, "200201235959Z", 2020, 2, 1, 23, 59, 59},
      {0x17, "491231235959Z", 2049, 12, 31, 23, 59, 59},
      {0x17, "500101000000Z", 1950, 1, 1, 0, 0, 0},
      {0x17, "991231235959Z", 1999, 12, 31, 23, 59, 59},
      {0x18, "20500101000000Z", 2050, 1, 1, 0, 0, 0},
      {0x18, "99991231235959Z", 9999, 12, 31, 23, 59, 59},
      {0x18, "20240229120000Z", 2024, 2, 29, 12, 0, 0},
      {0x18, "20230229120000Z", 0, 0, 0, 0, 0, 0},
      {0x18, "21000229120000Z", 0, 0, 0, 0, 0, 0},
      {0x18, "20000229120000Z", 2000, 2, 29, 12, 0, 0},
      {0x17, "2002012359Z", 0, 0, 0, 0, 0, 0},        // no seconds
      {0x17, "200201235959+0100", 0, 0, 0, 0, 0, 0},  // offsets are not DER
      {0x18, "200201235959Z", 0, 0, 0, 0, 0, 0},      // UTCTime form under the other tag
      {0x17, "201301000000Z", 0, 0, 0, 0, 0, 0},
      {0x17, "200132000000Z", 0, 0, 0, 0, 0, 0},
      {0x17, "200101240000Z", 0, 0, 0, 0, 0, 0},
      {0x17, "200101006000Z", 0, 0, 0, 0, 0, 0},
      {0x17, "200101000060Z", 0, 0, 0, 0, 0, 0},
      {0x17, "2001010000 0Z", 0, 0, 0, 0, 0, 0},
      {0x04, "200201235959Z", 0, 0, 0, 0, 0, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    int64_t Seconds = -1;
    const bool Parsed = ParseCertificateTime(Case.Tag, Case.Text, Seconds);
    EXPECT_EQ(Parsed, Case.Year != 0);
    // A refused time has no date to compare. The second condition also ends the case when a time
    // was accepted against expectation, as month 0 would make no sense below.
    if (!Parsed || Case.Year == 0) continue;
    std::tm Broken{};
    // The C library counts years from 1900 and months from 0, so February 2020 becomes 120 and 1.
    Broken.tm_year = Case.Year - 1900;
    Broken.tm_mon = Case.Month - 1;
    Broken.tm_mday = Case.Day;
    Broken.tm_hour = Case.Hour;
    Broken.tm_min = Case.Minute;
    Broken.tm_sec = Case.Second;
    // timegm reads the fields as UTC, where mktime would apply the time zone of the machine
    // running the test.
    EXPECT_EQ(Seconds, static_cast<int64_t>(timegm(&Broken)));
    char Date[16];
    std::snprintf(Date, sizeof Date, "%04d-%02d-%02d", Case.Year, Case.Month, Case.Day);
    EXPECT_EQ(CertificateDateText(Seconds), Date);
  }
}

// Name constraints: a constraint covers its own name and every name below
// it, a leading dot only the names below; "within" holds a wildcard to all
// the names it stands for, "may reach" to any one of them (what an
// excluded subtree must not allow).
TEST(TlsCertificateRules, NamesAgainstNameConstraints) {
  struct TCase {
    const char* Name;
    const char* Constraint;
    bool Within;
    bool MayReach;
  };
  const TCase Cases[] = {
      {"a.test", "a.test", true, true},
      {"www.a.test", "a.test", true, true},
      {"x.y.a.test", "a.test", true, true},
      {"WWW.A.Test.", "a.TEST", true, true},
      {"ba.test", "a.test", false, false},
      {"a.test", ".a.test", false, false},
      {"www.a.test", ".a.test", true, true},
      {"test", "a.test", false, false},
      {"anything.example", "", true, true},
      {"*.a.test", "a.test", true, true},
      {"*.a.test", "www.a.test", false, true},
      {"*.a.test", ".www.a.test", false, false},
      {"*.a.test", "x.www.a.test", false, false},
      {"*.a.test", "b.test", false, false},
      {"*.b.a.test", "a.test", true, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Name) + " in " + Case.Constraint);
    EXPECT_EQ(DnsNameWithinConstraint(Case.Name, Case.Constraint), Case.Within);
    EXPECT_EQ(DnsNameMayReachConstraint(Case.Name, Case.Constraint), Case.MayReach);
  }
}

TEST(TlsCertificateRules, AddressesAgainstRanges) {
  struct TCase {
    TBytes Address;
    TBytes Range;
    bool Within;
  };
  const TBytes Ten8 = {10, 0, 0, 0, 255, 0, 0, 0};
  TBytes V6Range(32, 0);
  V6Range[0] = 0xFD;
  // The mask is the second half of the range; setting its first eight bytes compares the first 64
  // bits of the address. The last byte of V6Inside therefore does not matter, while the first byte
  // of V6Outside does.
  for (int I = 16; I < 24; ++I) V6Range[I] = 0xFF;  // fd00::/64
  TBytes V6Inside(16, 0), V6Outside(16, 0);
  V6Inside[0] = 0xFD;
  V6Inside[15] = 1;
  V6Outside[0] = 0xFE;
  const TCase Cases[] = {
      {{10, 1, 2, 3}, Ten8, true},
      {{11, 0, 0, 0}, Ten8, false},
      {{10, 0, 0, 1}, {10, 0, 0, 1, 255, 255, 255, 255}, true},
      {{10, 0, 0, 2}, {10, 0, 0, 1, 255, 255, 255, 255}, false},
      {{1, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0}, true},
      {V6Inside, V6Range, true},
      {V6Outside, V6Range, false},
      {{10, 0, 0, 1}, V6Range, false},  // families never mix
      {V6Inside, Ten8, false},
  };
  // A range whose length does not fit the address family must give false, as the last two rows
  // check in both directions.
  for (const TCase& Case : Cases) EXPECT_EQ(AddressWithinConstraint(Case.Address, Case.Range), Case.Within);
}
