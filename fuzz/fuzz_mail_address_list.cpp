// Fuzz target: the address-list parser and what the builder makes of its
// result.  Findings: an item with an untrimmed address, an item without an
// address that the envelope lets through, a list that grows past its
// input's separators, a recipient that reaches the envelope with an angle
// bracket, or a built message with a line over 998 octets.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/smtp/mail_message.h"
#include "kinlet/net/smtp/mime_text.h"

using namespace Kinlet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  TKinletMailMessage M;
  try {
    M.To.SetText(Text);
  } catch (const EKinletException&) {
    if (Text.find_first_of(std::string("\0\r\n", 3)) == std::string::npos) std::abort();
    return 0;
  }
  size_t Separators = 0;
  for (char C : Text) Separators += C == ',' || C == ';';
  if (M.To.Count() > Separators + 1) std::abort();
  // "<>" is an item without an address: the list keeps it, the envelope
  // must refuse it.
  bool HasEmpty = false;
  for (size_t I = 0; I < M.To.Count(); ++I) {
    const TKinletMailAddressItem& A = M.To.Items(I);
    if (!A.Address.empty() && (static_cast<unsigned char>(A.Address.front()) <= 32 ||
                               static_cast<unsigned char>(A.Address.back()) <= 32))
      std::abort();
    if (A.Address.empty()) HasEmpty = true;
  }
  M.From.Address = "meter@example.org";
  M.Date = 46371.0;
  M.MessageId = "<fuzz@test>";
  std::vector<std::string> Recipients;
  try {
    M.EnvelopeRecipients(Recipients);
  } catch (const EKinletException&) {
    return 0;
  }
  if (HasEmpty) std::abort();
  for (const std::string& R : Recipients)
    if (R.find_first_of("<>\r\n") != std::string::npos || R.find('\0') != std::string::npos) std::abort();
  if (Recipients.empty()) return 0;
  std::string Built;
  try {
    Built = M.Build();
  } catch (const EKinletException&) {
    return 0;
  }
  size_t Start = 0;
  for (;;) {
    const size_t End = Built.find("\r\n", Start);
    if (End == std::string::npos) break;
    if (End - Start > MaxMailLine) std::abort();
    Start = End + 2;
  }
  return 0;
}
