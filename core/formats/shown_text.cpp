/*
 * Holds one process-wide translator function for message texts; the release store and acquire load
 * let it be installed while other threads translate.
 */
#include "core/formats/shown_text.h"

#include <atomic>

namespace Meterix {

namespace {
std::atomic<TShownTextTranslator> GTranslate{nullptr};
}  // namespace

void SetShownTextTranslator(TShownTextTranslator Translate) { GTranslate.store(Translate, std::memory_order_release); }

std::string TranslatedText(const std::string& Key) {
  const TShownTextTranslator Translate = GTranslate.load(std::memory_order_acquire);
  return Translate ? Translate(Key) : Key;
}

}  // namespace Meterix
