// Mail addresses as the message model holds them: an address with an
// optional display name, and lists of them parsed from what a user types
// ("Ann <ann@x>, bob@y; \"Doe, Jo\" <jo@z>").  The envelope check keeps an
// address fit for a MAIL FROM or RCPT TO line: no line break, no angle
// bracket that could close the path early.
#pragma once

#include <string>
#include <vector>

namespace Kinlet {

class TKinletMailAddressItem {
 public:
  std::string Address;
  std::string DisplayName;

  // A display name followed by the address in angle brackets, or a bare
  // address.
  void SetText(const std::string& Text);
};

class TKinletMailAddressList {
 public:
  TKinletMailAddressItem& Add();
  TKinletMailAddressItem& Items(size_t Index) { return FItems.at(Index); }
  const TKinletMailAddressItem& Items(size_t Index) const { return FItems.at(Index); }
  size_t Count() const { return FItems.size(); }
  void Clear() { FItems.clear(); }
  // Replaces the contents with the addresses of a list text split at ","
  // and ";" outside double quotes and angle brackets.
  void SetText(const std::string& Text);

 private:
  std::vector<TKinletMailAddressItem> FItems;
};

// The address as written in a header: the address alone, or the encoded
// display name, " <", the address and ">".
std::string FormatAddress(const TKinletMailAddressItem& Item);
// The items' FormatAddress texts joined with ", ".
std::string FormatList(const TKinletMailAddressList& List);
// Raises unless the address may stand on a MAIL FROM or RCPT TO line.
void ValidateAddress(const std::string& Address);

}  // namespace Kinlet
