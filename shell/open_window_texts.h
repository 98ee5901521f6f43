// A switch of language reaches the windows that are open at once.
//
// Every caption a window sets is an English key passed through the
// translator, and the translator maps a text of any language back to its
// key (core/settings/language.h).  So the standard texts of every open
// window (its title, labels, buttons, group titles, tabs, the items of its
// lists of choices, placeholders, tool tips, actions and the column
// captions of its lists) are translated again from what they show; texts
// that are no translation (names, numbers, paths) stay as they are.  Each
// window then gets Qt's LanguageChange event, so that one which put a text
// together from several (a caption with a name in it) can compose it again.
#pragma once

class QWidget;

namespace Meterix {

// A widget that keeps its texts itself (a menu of names the program
// rebuilds on a switch) carries this property set to true; the walk leaves
// it and everything in it alone.
inline constexpr const char* OwnTextsProperty = "meterixOwnTexts";

// The texts of Root and of everything in it, again in the current language.
void TranslateWidgetTexts(QWidget& Root);

// Every top-level widget's texts again in the current language, then a
// LanguageChange event to each.  Call on the GUI thread after the language
// was switched.
void TranslateOpenWindows();

}  // namespace Meterix
