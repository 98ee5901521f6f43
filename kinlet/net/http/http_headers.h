// An ordered list of HTTP header fields, shared by requests and responses.
// Names may repeat and keep their order; every comparison of names folds
// ASCII letters only.  Clear keeps the items' storage, so a parser that
// reads one response after another stops allocating once warmed up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kinlet/crypto/text_trim.h"

namespace Kinlet {

struct TKinletHttpHeaderItem {
  std::string Name;
  std::string Value;
};

class TKinletHttpHeaders {
 public:
  void Clear() { FCount = 0; }
  TKinletHttpHeaders& Add(std::string_view Name, std::string_view Value);
  // A folded continuation line: appended to the last value with one space.
  // False when there is no header yet.
  bool AppendToLast(std::string_view Text);
  int32_t IndexOf(std::string_view Name) const;
  bool Contains(std::string_view Name) const { return IndexOf(Name) >= 0; }
  // The first value of the name, or empty.
  std::string Value(const std::string& Name) const;
  // Every value of the name in order, joined with ", ".
  std::string CombinedValue(const std::string& Name) const;
  // True when a comma-separated item of the combined value is the token.
  bool HasToken(const std::string& Name, const std::string& Token) const;
  const std::string& NameAt(int32_t Index) const { return FItems[size_t(Index)].Name; }
  const std::string& ValueAt(int32_t Index) const { return FItems[size_t(Index)].Value; }
  int32_t Count() const { return FCount; }

 private:
  std::vector<TKinletHttpHeaderItem> FItems;
  int32_t FCount = 0;
};

// Removes characters 0 to 32 at both ends.
using Crypto::TrimControlAndSpace;

}  // namespace Kinlet
