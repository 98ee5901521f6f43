/*
 * Turns typed address text into items and items back into header text. The list's SetText only
 * finds where each item ends and leaves the split into name and address to the item's SetText.
 * FormatList likewise relies on FormatAddress for each item. ValidateAddress is a separate check
 * that neither parsing nor formatting runs.
 */
#include "kinlet/net/smtp/mail_address.h"

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/http/http_headers.h"
#include "kinlet/net/smtp/mime_text.h"
#include "kinlet/net/smtp/smtp_command.h"

namespace Kinlet {

void TKinletMailAddressItem::SetText(const std::string& Text) {
  CheckNoLineBreak(Text, "mail address");
  const size_t Open = Text.find('<');
  const size_t Close = Open == std::string::npos ? std::string::npos : Text.find('>', Open + 1);
  if (Close != std::string::npos) {
    std::string Name(TrimControlAndSpace(std::string_view(Text).substr(0, Open)));
    // A single quote mark is both front and back; the size test keeps size() - 2 from wrapping.
    if (Name.size() > 1 && Name.front() == '"' && Name.back() == '"') Name = Name.substr(1, Name.size() - 2);
    DisplayName = Name;
    Address = std::string(TrimControlAndSpace(std::string_view(Text).substr(Open + 1, Close - Open - 1)));
  } else {
    DisplayName.clear();
    Address = std::string(TrimControlAndSpace(Text));
  }
}

TKinletMailAddressItem& TKinletMailAddressList::Add() {
  FItems.emplace_back();
  // The reference holds only until the next Add, which may move the items.
  return FItems.back();
}

void TKinletMailAddressList::SetText(const std::string& Text) {
  // Cleared before the check, so a text refused for a line break leaves the list empty.
  FItems.clear();
  CheckNoLineBreak(Text, "mail address list");
  bool Quoted = false, Angle = false;
  std::string Item;
  auto Flush = [&] {
    const std::string_view Trimmed = TrimControlAndSpace(Item);
    // Empty pieces are dropped: "a@x,,b@y;" gives two items.
    if (!Trimmed.empty()) Add().SetText(std::string(Trimmed));
    Item.clear();
  };
  for (char C : Text) {
    // Quote marks stay in Item, since the item's SetText strips them later.
    if (C == '"' && !Angle) {
      Quoted = !Quoted;
    } else if (!Quoted) {
      if (C == '<') {
        Angle = true;
      } else if (C == '>' && Angle) {
        Angle = false;
      } else if ((C == ',' || C == ';') && !Angle) {
        Flush();
        continue;
      }
    }
    Item += C;
  }
  Flush();
}

std::string FormatAddress(const TKinletMailAddressItem& Item) {
  if (Item.DisplayName.empty()) return Item.Address;
  CheckNoLineBreak(Item.DisplayName, "mail display name");
  // Built by appends: GCC 12's -O3 warns falsely (restrict) on assigning a
  // one-character literal to a string and then adding to it.
  std::string Name;
  if (!IsPrintableAscii(Item.DisplayName)) {
    // Not put in quotes, because mail readers do not decode an encoded word inside a quoted
    // string.
    Name = EncodedWord(Item.DisplayName);
  } else {
    Name.push_back('"');
    for (char C : Item.DisplayName) {
      // Keeps a quote in the name from ending the quoted string early.
      if (C == '"' || C == '\\') Name.push_back('\\');
      Name.push_back(C);
    }
    Name.push_back('"');
  }
  Name.append(" <").append(Item.Address).push_back('>');
  return Name;
}

std::string FormatList(const TKinletMailAddressList& List) {
  std::string Out;
  for (size_t I = 0; I < List.Count(); ++I) {
    if (I > 0) Out += ", ";
    Out += FormatAddress(List.Items(I));
  }
  return Out;
}

void ValidateAddress(const std::string& Address) {
  // Trimmed for this test only; callers must trim the address they send, as the envelope methods
  // do.
  if (TrimControlAndSpace(Address).empty()) throw EKinletException("SMTP address is empty");
  CheckNoLineBreak(Address, "SMTP address");
  if (Address.find_first_of("<>") != std::string::npos)
    throw EKinletException("SMTP address contains an angle bracket");
}

}  // namespace Kinlet
