// Lists of choices as wide as their widest item, measured.
//
// A drop-down list sizes itself by the ink of its items, which with some
// fonts (the CJK fonts Debian installs among them) is a pixel or two
// narrower than the width the text takes when drawn, so the last letter
// of the widest item is cut.  Such a list is kept at least as wide as the
// style needs to give every item's whole advance room in its edit field,
// measured again whenever its font, style or language changes.
#pragma once

#include <initializer_list>

class QComboBox;
class QWidget;

namespace Meterix {

// The least width at which every item of List has its whole text's room.
int WidthForItems(const QComboBox& List);
// Keeps List's minimum width at WidthForItems, now and after each change
// of its font, style or language.
void KeepWideEnoughForItems(QComboBox& List);
// The same for every list of choices in Page but those Except names (the
// user's own items, which may be of any length).
void KeepListsWideEnough(QWidget& Page, std::initializer_list<const QComboBox*> Except = {});

}  // namespace Meterix
