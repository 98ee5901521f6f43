// The texts this floor puts into messages the user reads (a file that
// cannot be made) are English keys.  The translator lives on a higher
// floor and sets itself here when it is made; until then, and in programs
// without one, the English text is shown.
#pragma once

#include <string>

namespace Meterix {

using TShownTextTranslator = std::string (*)(const std::string& Key);

void SetShownTextTranslator(TShownTextTranslator Translate);
std::string TranslatedText(const std::string& Key);

}  // namespace Meterix
