// The built-in sets of graph colours.  Names are compared exactly.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/settings/color_util.h"

namespace Meterix {

struct TColorScheme {
  TColor Send = 0;
  TColor Text = 0;
  TColor Back = 0;
  TColor Recv = 0;
  static TColorScheme Create(TColor Recv, TColor Send, TColor Back, TColor Text) {
    TColorScheme S;
    S.Recv = Recv;
    S.Send = Send;
    S.Back = Back;
    S.Text = Text;
    return S;
  }
};

class TColorSchemes {
 public:
  TColorSchemes();
  // nullptr when no scheme has that name.
  const TColorScheme* Find(const std::string& Name) const;
  // The names in the order the schemes were added.
  const std::vector<std::string>& Names() const { return FNames; }

 private:
  std::map<std::string, TColorScheme> FSchemes;
  std::vector<std::string> FNames;
};

const TColorSchemes& ColorSchemes();

}  // namespace Meterix
