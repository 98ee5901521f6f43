/*
 * Builds the text in one pass over the pattern, with Next counting the arguments used up.
 */
#include "core/settings/text_format.h"

namespace Meterix {

std::string FormatText(const std::string& Pattern, const std::vector<TFormatArg>& Args) {
  std::string Out;
  size_t Next = 0;
  for (size_t I = 0; I < Pattern.size(); ++I) {
    const char C = Pattern[I];
    if (C != '%' || I + 1 >= Pattern.size()) {
      Out += C;
      continue;
    }
    const char Spec = Pattern[I + 1];
    if (Spec == '%') {
      Out += '%';
      ++I;
    } else if ((Spec == 'd' || Spec == 'u' || Spec == 's') && Next < Args.size()) {
      const TFormatArg& A = Args[Next++];
      // The argument's own type decides, not the letter: a text given to %d prints as text.
      if (const auto* N = std::get_if<int64_t>(&A)) Out += std::to_string(*N);
      else Out += std::get<std::string>(A);
      ++I;
    } else {
      // Only the % is copied here; the next turn copies what follows, so "%d" without arguments
      // stays "%d".
      Out += C;
    }
  }
  return Out;
}

}  // namespace Meterix
