/*
 * Keeps header fields in a vector whose first FCount items are live; those beyond are spare
 * storage with old text. Lookups therefore run to FCount, not to the vector's size, and HasToken
 * searches the list that CombinedValue joins.
 */
#include "kinlet/net/http/http_headers.h"

#include <algorithm>

#include "kinlet/net/http/url.h"

namespace Kinlet {

TKinletHttpHeaders& TKinletHttpHeaders::Add(std::string_view Name, std::string_view Value) {
  // Grows from 0 to 8, then 24, then 56 items; assigning into a spare item can reuse its strings'
  // memory.
  if (size_t(FCount) == FItems.size()) FItems.resize(size_t(2 * FCount + 8));
  FItems[size_t(FCount)].Name.assign(Name);
  FItems[size_t(FCount)].Value.assign(Value);
  ++FCount;
  return *this;
}

bool TKinletHttpHeaders::AppendToLast(std::string_view Text) {
  if (FCount == 0) return false;
  std::string& Last = FItems[size_t(FCount - 1)].Value;
  const std::string_view Trimmed = TrimControlAndSpace(Text);
  if (!Last.empty()) Last += ' ';
  Last += Trimmed;
  return true;
}

int32_t TKinletHttpHeaders::IndexOf(std::string_view Name) const {
  for (int32_t I = 0; I < FCount; ++I)
    if (SameTextAscii(FItems[size_t(I)].Name, Name)) return I;
  return -1;
}

std::string TKinletHttpHeaders::Value(const std::string& Name) const {
  const int32_t I = IndexOf(Name);
  return I < 0 ? std::string() : FItems[size_t(I)].Value;
}

std::string TKinletHttpHeaders::CombinedValue(const std::string& Name) const {
  std::string Out;
  bool First = true;
  for (int32_t I = 0; I < FCount; ++I) {
    if (!SameTextAscii(FItems[size_t(I)].Name, Name)) continue;
    // A flag rather than a test for empty output, so that an empty first value still counts: ""
    // and "x" give ", x".
    if (!First) Out += ", ";
    Out += FItems[size_t(I)].Value;
    First = false;
  }
  return Out;
}

bool TKinletHttpHeaders::HasToken(const std::string& Name, const std::string& Token) const {
  const std::string All = CombinedValue(Name);
  size_t Start = 0;
  while (Start <= All.size()) {
    // Without the min, a missing comma would leave npos, and Comma + 1 would wrap to 0 and restart
    // the search endlessly.
    const size_t Comma = std::min(All.find(',', Start), All.size());
    const std::string_view Item = TrimControlAndSpace(std::string_view(All).substr(Start, Comma - Start));
    if (!Item.empty() && SameTextAscii(Item, Token)) return true;
    Start = Comma + 1;
  }
  return false;
}

}  // namespace Kinlet
