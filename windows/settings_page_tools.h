// What the settings pages share: translated captions, combo boxes filled
// from a list of English texts, and the mark of a page made without its
// controls.
#pragma once

#include <QComboBox>
#include <QString>
#include <initializer_list>

#include "core/settings/language.h"

namespace Meterix {

// Given to a page's constructor by the settings window, which makes the
// page's controls (Build) only when the page is first shown or its values
// are checked: a window opened for one page does not pay for six.
struct TBuildLater {};

inline QString TrText(const std::string& Text) { return QString::fromStdString(Language().Translate(Text)); }

inline void AddTranslatedItems(QComboBox& List, std::initializer_list<const char*> Items) {
  for (const char* Item : Items) List.addItem(TrText(Item));
}

// Current index when a list shows Index; -1 (no item) for a value the
// list does not have.
inline void SelectIndex(QComboBox& List, int Index) { List.setCurrentIndex(Index < List.count() ? Index : -1); }

}  // namespace Meterix
