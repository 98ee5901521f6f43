// What the settings pages share: translated captions, and combo boxes
// filled from a list of English texts.
#pragma once

#include <QComboBox>
#include <QString>
#include <initializer_list>

#include "core/settings/language.h"

namespace Meterix {

inline QString TrText(const std::string& Text) { return QString::fromStdString(Language().Translate(Text)); }

inline void AddTranslatedItems(QComboBox& List, std::initializer_list<const char*> Items) {
  for (const char* Item : Items) List.addItem(TrText(Item));
}

// Current index when a list shows Index; -1 (no item) for a value the
// list does not have.
inline void SelectIndex(QComboBox& List, int Index) { List.setCurrentIndex(Index < List.count() ? Index : -1); }

}  // namespace Meterix
