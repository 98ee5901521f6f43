/*
 * Keeps the extension lines of an EHLO reply and answers questions about them by keyword; Load
 * replaces what an earlier reply left.
 */
#include "kinlet/net/smtp/smtp_capabilities.h"

#include "kinlet/net/http/http_headers.h"
#include "kinlet/net/http/url.h"

namespace Kinlet {

namespace {

// Without a separator find_first_of gives npos and the whole line is the keyword.
std::string Keyword(const std::string& Line) { return Line.substr(0, Line.find_first_of(" =")); }

}  // namespace

void TKinletSmtpCapabilities::Load(const TKinletSmtpReply& Reply) {
  FLines.clear();
  for (size_t I = 1; I < Reply.Lines.size(); ++I) {
    const std::string Line(TrimControlAndSpace(Reply.Lines[I]));
    if (!Line.empty()) FLines.push_back(Line);
  }
}

bool TKinletSmtpCapabilities::Has(const std::string& AKeyword) const {
  for (const std::string& Line : FLines)
    if (SameTextAscii(Keyword(Line), AKeyword)) return true;
  return false;
}

bool TKinletSmtpCapabilities::Advertises(TKinletSmtpAuthMechanism Mechanism) const {
  const std::string Name = MechanismName(Mechanism);
  if (Name.empty()) return false;
  for (const std::string& Line : FLines) {
    const std::string Key = Keyword(Line);
    if (!SameTextAscii(Key, "AUTH") || Line.size() <= Key.size()) continue;
    // Skipping one character drops the space or the equals sign alike.
    const std::string Rest = Line.substr(Key.size() + 1);
    size_t Pos = 0;
    while (Pos <= Rest.size()) {
      size_t End = Rest.find(' ', Pos);
      if (End == std::string::npos) End = Rest.size();
      // Whole words are compared, so AUTH=PLAIN LOGIN is tested as PLAIN and then LOGIN; after the
      // last one Pos passes Rest.size() and the loop ends.
      if (SameTextAscii(std::string_view(Rest).substr(Pos, End - Pos), Name)) return true;
      Pos = End + 1;
    }
  }
  return false;
}

}  // namespace Kinlet
