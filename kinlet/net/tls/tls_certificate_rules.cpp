#include "kinlet/net/tls/tls_certificate_rules.h"

#include <arpa/inet.h>

#include <cstdio>

#include "kinlet/net/tls/tls_hello_rules.h"

namespace Kinlet {

namespace {

std::string LowerWithoutTrailingDot(const std::string& Text) {
  std::string Out = Text;
  if (!Out.empty() && Out.back() == '.') Out.pop_back();
  for (char& C : Out)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Out;
}

bool HasEmptyLabel(const std::string& Name) {
  return Name.empty() || Name.front() == '.' || Name.back() == '.' || Name.find("..") != std::string::npos;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t Year, int64_t Month, int64_t Day) {
  Year -= Month <= 2;
  const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const int64_t YearOfEra = Year - Era * 400;
  const int64_t DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + DayOfEra - 719468;
}

bool IsLeap(int64_t Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

bool Digits(const std::string& Text, size_t At, size_t Count, int64_t& Value) {
  Value = 0;
  for (size_t I = At; I < At + Count; ++I) {
    if (Text[I] < '0' || Text[I] > '9') return false;
    Value = Value * 10 + (Text[I] - '0');
  }
  return true;
}

}  // namespace

bool CertificateNameMatches(const std::string& Pattern, const std::string& ServerName) {
  if (IsIpLiteral(ServerName)) return false;
  const std::string P = LowerWithoutTrailingDot(Pattern), N = LowerWithoutTrailingDot(ServerName);
  if (HasEmptyLabel(P) || HasEmptyLabel(N)) return false;
  if (P.rfind("*.", 0) != 0) return P.find('*') == std::string::npos && P == N;
  const std::string Rest = P.substr(1);  // ".a.com"
  // Two labels after the wildcard, and no other wildcard anywhere.
  if (Rest.find('*') != std::string::npos || Rest.find('.', 1) == std::string::npos) return false;
  if (N.size() <= Rest.size() || N.compare(N.size() - Rest.size(), Rest.size(), Rest) != 0) return false;
  return N.find('.') == N.size() - Rest.size();
}

bool ServerNameAddress(const std::string& ServerName, TBytes& Address) {
  Address.clear();
  if (IsDottedIPv4(ServerName)) {
    size_t At = 0;
    for (int Group = 0; Group < 4; ++Group) {
      int Value = 0;
      while (At < ServerName.size() && ServerName[At] != '.') Value = Value * 10 + (ServerName[At++] - '0');
      ++At;
      Address.push_back(static_cast<uint8_t>(Value));
    }
    return true;
  }
  if (!IsIpLiteral(ServerName)) return false;
  in6_addr Binary{};
  if (inet_pton(AF_INET6, ServerName.c_str(), &Binary) != 1) return false;
  Address.assign(Binary.s6_addr, Binary.s6_addr + 16);
  return true;
}

bool DnsNameWithinConstraint(const std::string& Name, const std::string& Constraint) {
  const std::string N = LowerWithoutTrailingDot(Name), C = LowerWithoutTrailingDot(Constraint);
  if (C.empty()) return true;
  if (N.empty()) return false;
  if (C.front() == '.') return N.size() > C.size() && N.compare(N.size() - C.size(), C.size(), C) == 0;
  if (N == C) return true;
  return N.size() > C.size() + 1 && N.compare(N.size() - C.size(), C.size(), C) == 0 &&
         N[N.size() - C.size() - 1] == '.';
}

bool DnsNameMayReachConstraint(const std::string& Name, const std::string& Constraint) {
  if (DnsNameWithinConstraint(Name, Constraint)) return true;
  const std::string N = LowerWithoutTrailingDot(Name);
  if (N.rfind("*.", 0) != 0) return false;
  // "*.a.com" also stands for the one name "x.a.com" a constraint may name
  // (one with a leading dot covers only names deeper than a wildcard goes).
  const std::string C = LowerWithoutTrailingDot(Constraint);
  if (C.empty() || C.front() == '.') return false;
  const std::string Base = N.substr(1);  // ".a.com"
  return C.size() > Base.size() && C.compare(C.size() - Base.size(), Base.size(), Base) == 0 &&
         C.find('.') == C.size() - Base.size();
}

bool AddressWithinConstraint(const TBytes& Address, const TBytes& Range) {
  if (Range.size() != Address.size() * 2) return false;
  for (size_t I = 0; I < Address.size(); ++I)
    if ((Address[I] & Range[Address.size() + I]) != (Range[I] & Range[Address.size() + I])) return false;
  return true;
}

bool ParseCertificateTime(uint8_t Tag, const std::string& Text, int64_t& UnixSeconds) {
  size_t YearDigits = 0;
  if (Tag == 0x17 && Text.size() == 13) YearDigits = 2;
  else if (Tag == 0x18 && Text.size() == 15) YearDigits = 4;
  else return false;
  if (Text.back() != 'Z') return false;
  int64_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  size_t At = 0;
  if (!Digits(Text, At, YearDigits, Year)) return false;
  At += YearDigits;
  if (!Digits(Text, At, 2, Month) || !Digits(Text, At + 2, 2, Day) || !Digits(Text, At + 4, 2, Hour) ||
      !Digits(Text, At + 6, 2, Minute) || !Digits(Text, At + 8, 2, Second))
    return false;
  if (YearDigits == 2) Year += Year < 50 ? 2000 : 1900;
  static const int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12 || Day < 1 || Hour > 23 || Minute > 59 || Second > 59) return false;
  if (Day > MonthDays[Month - 1] + ((Month == 2 && IsLeap(Year)) ? 1 : 0)) return false;
  UnixSeconds = DaysFromCivil(Year, Month, Day) * 86400 + Hour * 3600 + Minute * 60 + Second;
  return true;
}

std::string CertificateDateText(int64_t UnixSeconds) {
  int64_t Days = UnixSeconds >= 0 ? UnixSeconds / 86400 : (UnixSeconds - 86399) / 86400;
  // Civil date from days (the inverse of DaysFromCivil).
  Days += 719468;
  const int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const int64_t DayOfEra = Days - Era * 146097;
  const int64_t YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const int64_t MonthIndex = (5 * DayOfYear + 2) / 153;
  const int64_t Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  const int64_t Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  const int64_t Year = YearOfEra + Era * 400 + (Month <= 2);
  char Buffer[64];
  std::snprintf(Buffer, sizeof Buffer, "%04lld-%02lld-%02lld", static_cast<long long>(Year),
                static_cast<long long>(Month % 100), static_cast<long long>(Day % 100));
  return Buffer;
}

}  // namespace Kinlet
