/*
 * Checks the translator that turns English keys into texts of a chosen language. SplitLines cuts a
 * text into lines, Parse fills one table per [section], and SetLanguage picks the table that
 * Translate and TranslateText read. TLanguageEx adds a reverse map, through which a text already
 * translated finds its key again. The first tests use a small text with known answers, the middle
 * ones choose a language from locale variables, and the last ones check the built-in resource
 * itself. The translator returned by Language() lives until FreeLanguage, so a changed environment
 * counts only after that call.
 */
#include "core/settings/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace Meterix {
namespace {

// Three languages, with the kinds of lines the parser must skip or trim.
const std::string Fixture =
    "\xEF\xBB\xBF"
    "Orphan = before any section\r\n"
    "[English]\r\n"
    "; main menu\r\n"
    "Settings = Settings\r\n"
    "Exit = Exit\r\n"
    "Equation = x = y\r\n"
    "\r\n"
    "[German]\r\n"
    "  Settings\t=  Einstellungen \r\n"
    "a line without an equals sign\r\n"
    "Exit = Beenden\r\n"
    "Equation = x gleich y\r\n"
    "[French]\r\n"
    "Settings = Paramètres\r\n"
    "Exit = Quitter\r\n"
    "Equation = x égale y\r\n";

// Gives each test a fresh translator filled from Fixture, with no language selected; a test that
// needs one calls SetLanguage first.
class LanguageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Language.Parse(TLanguage::SplitLines(Fixture));
    // Comes after Parse because the map is made from the parsed tables; without it a German or
    // French text would not find its key.
    Language.BuildReverseMap();
  }
  TLanguageEx Language;
};

TEST_F(LanguageFixture, ParsesSectionsEntriesAndSkipsTheRest) {
  EXPECT_EQ(Language.LanguageNames(), (std::vector<std::string>{"English", "German", "French"}));
  const TLanguageTable German = Language.Table("German");
  // The blanks and the tab around "Settings" and "Einstellungen" are trimmed, and the line without
  // an equals sign leaves no entry, so three pairs remain.
  EXPECT_EQ(German, (TLanguageTable{{"Settings", "Einstellungen"}, {"Exit", "Beenden"}, {"Equation", "x gleich y"}}));
  // The first "=" separates key and text.
  EXPECT_EQ(Language.Table("English").at("Equation"), "x = y");
  // "Orphan" stands before the first section and so belongs to no table; asking for a name that is
  // no section gives an empty table, not an exception.
  EXPECT_TRUE(Language.Table("Orphan").empty());
  // Nothing is selected until a language is set.
  EXPECT_EQ(Language.CurrentLanguage(), "");
  EXPECT_EQ(Language.Translate("Settings"), "Settings");
}

TEST_F(LanguageFixture, TranslatesWithTheEllipsisKeptOutOfTheKey) {
  Language.SetLanguage("German");
  // The dots are set aside, "Settings" is looked up, and the dots are put back behind
  // "Einstellungen". One key thus serves both a plain caption and a menu item with an ellipsis.
  EXPECT_EQ(Language.Translate("Settings..."), "Einstellungen...");
  EXPECT_EQ(Language.Translate("Settings"), "Einstellungen");
  EXPECT_EQ(Language.Translate("Not a key"), "Not a key");
  EXPECT_EQ(Language.Translate("Not a key..."), "Not a key...");
  // With the dots set aside nothing is left to look up, and the text must still come back whole.
  EXPECT_EQ(Language.Translate("..."), "...");
  EXPECT_EQ(Language.Translate(""), "");
  // The plain translator has no reverse map: a French text stays as it is.
  TLanguage Plain;
  Plain.Parse(TLanguage::SplitLines(Fixture));
  Plain.SetLanguage("German");
  EXPECT_EQ(Plain.Translate("Exit..."), "Beenden...");
  EXPECT_EQ(Plain.Translate("Quitter"), "Quitter");
}

TEST_F(LanguageFixture, ReverseMapTranslatesATranslationAgain) {
  Language.SetLanguage("French");
  // Two steps: the reverse map leads from the German "Einstellungen" to the key "Settings", and
  // the French table gives "Paramètres". The language a text comes from need not be the selected
  // one.
  EXPECT_EQ(Language.Translate("Einstellungen"), "Paramètres");
  EXPECT_EQ(Language.Translate("Einstellungen..."), "Paramètres...");
  EXPECT_EQ(Language.Translate("Beenden"), "Quitter");
  Language.SetLanguage("English");
  EXPECT_EQ(Language.Translate("Einstellungen"), "Settings");
  EXPECT_EQ(Language.Translate("Quitter..."), "Exit...");
  EXPECT_TRUE(Language.IsEnglish());
}

TEST_F(LanguageFixture, SetLanguageFallsBackToEnglishAndIgnoresTheCurrentName) {
  Language.SetLanguage("German");
  EXPECT_FALSE(Language.IsEnglish());
  // Setting the name that is already current must leave the selection as it is.
  Language.SetLanguage("German");
  EXPECT_EQ(Language.CurrentLanguage(), "German");
  // No section has this name, so the selection moves to English and does not stay on German.
  Language.SetLanguage("Klingon");
  EXPECT_EQ(Language.CurrentLanguage(), "English");
  EXPECT_EQ(Language.Translate("Exit"), "Exit");
  Language.SetLanguage("german");  // names compare exactly
  EXPECT_EQ(Language.CurrentLanguage(), "English");

  // Without an English table an unknown name changes nothing.
  TLanguage NoEnglish;
  NoEnglish.Parse({"[German]", "Exit = Beenden"});
  NoEnglish.SetLanguage("German");
  NoEnglish.SetLanguage("Klingon");
  EXPECT_EQ(NoEnglish.CurrentLanguage(), "German");
  EXPECT_EQ(NoEnglish.Translate("Exit"), "Beenden");
}

TEST_F(LanguageFixture, TranslateTextKeepsDelimitersAndBlanks) {
  Language.SetLanguage("German");
  // Each item between delimiters is translated by itself. "*.ini" and "*.*" are no keys and pass
  // through, so a file filter keeps its patterns.
  EXPECT_EQ(Language.TranslateText("Settings|*.ini|Exit|*.*", '|'), "Einstellungen|*.ini|Beenden|*.*");
  // Blanks belong to the items, so " Exit" is no key.
  EXPECT_EQ(Language.TranslateText("Settings| Exit||", '|'), "Einstellungen| Exit||");
  EXPECT_EQ(Language.TranslateText("", '|'), "");
}

TEST_F(LanguageFixture, LanguageListIsSortedAndReplacesTheList) {
  std::vector<std::string> List{"stale entry"};
  Language.GetLanguageList(List);
  // Fixture has German before French, so the result shows sorting by name, unlike LanguageNames,
  // which keeps the order of the sections. The stale entry must be gone.
  EXPECT_EQ(List, (std::vector<std::string>{"English", "French", "German"}));
}

TEST(LanguageParse, RefusesDuplicates) {
  TLanguage Language;
  EXPECT_THROW(Language.Parse({"[English]", "A = A", "[English]"}), std::runtime_error);
  // Keys are compared after trimming, so " A" repeats "A" even though the raw lines differ.
  EXPECT_THROW(Language.Parse({"[English]", "A = A", " A = B"}), std::runtime_error);
  // A refused text leaves the tables as they were.
  Language.Parse({"[English]", "A = A"});
  // The second "A" is met only after [German] has been opened and given an entry. The next check
  // would find "German" among the names if Parse filled the live tables as it went.
  EXPECT_THROW(Language.Parse({"[German]", "A = B", "A = C"}), std::runtime_error);
  EXPECT_EQ(Language.LanguageNames(), std::vector<std::string>{"English"});
}

TEST(LanguageParse, SplitsEveryKindOfLineEnd) {
  // The literal is split before "a" because a hex escape takes every hex digit that follows:
  // "\xBFa" would be read as one escape too large for a char. CR LF counts as one line end, while
  // a lone LF or a lone CR each count as one too.
  EXPECT_EQ(TLanguage::SplitLines("\xEF\xBB\xBF" "a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // An empty line in the middle is kept, but the line end that closes the text adds no further
  // empty line.
  EXPECT_EQ(TLanguage::SplitLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(TLanguage::SplitLines("").empty());
}

TEST(SystemLanguage, MapsLocaleNames) {
  // The encoding after "." and the modifier after "@" play no part, and letter case does not
  // matter ("FR_fr"). For Chinese the region or script decides: TW and Hant give Traditional, the
  // other cases Simplified. An empty result means that no language of the program fits.
  const std::pair<const char*, const char*> Cases[] = {
      {"zh_TW.UTF-8", "Chinese (Traditional)"},
      {"zh-Hant-TW", "Chinese (Traditional)"},
      {"zh_HK.UTF-8", "Chinese (Simplified)"},
      {"zh_MO", "Chinese (Simplified)"},
      {"zh_CN.GB18030", "Chinese (Simplified)"},
      {"zh_SG", "Chinese (Simplified)"},
      {"zh", "Chinese (Simplified)"},
      {"de_AT.UTF-8@euro", "German"},
      {"pt_BR", "Portuguese"},
      {"nb_NO.UTF-8", "Norwegian"},
      {"nn_NO", "Norwegian"},
      {"sl_SI", "Slovenian"},
      {"sk_SK", "Slovak"},
      {"el_GR", "Greek"},
      {"uk_UA", "Ukrainian"},
      {"ko_KR.eucKR", "Korean"},
      {"FR_fr", "French"},
      {"en_GB", "English"},
      {"ar_EG.UTF-8", ""},
      {"sr_RS@latin", ""},
      {"C.UTF-8", ""},
      {"", ""},
  };
  for (const auto& [Locale, Name] : Cases) EXPECT_EQ(TLanguage::LanguageNameForLocale(Locale), Name) << Locale;
}

TEST(SystemLanguage, FollowsGettextPrecedence) {
  // A null pointer stands for a variable that is not set, "" for one set to nothing; both are
  // passed over in favour of the next variable.
  struct TCase {
    const char* Language;
    const char* LcAll;
    const char* LcMessages;
    const char* Lang;
    const char* Expected;
  };
  // The locale is the first non-empty value of LC_ALL, LC_MESSAGES and LANG. LANGUAGE is a list
  // that goes before it: in "ar:de_CH" there is no Arabic table, so German is taken. If nothing in
  // the list fits, the result is English and not the language of LANG, as the row with "ar" alone
  // shows.
  const TCase Cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "English"},
      {nullptr, nullptr, nullptr, "ar_EG.UTF-8", "English"},
      {nullptr, nullptr, nullptr, "zh_TW.UTF-8", "Chinese (Traditional)"},
      {nullptr, "ru_RU.UTF-8", "ja_JP.UTF-8", "de_DE.UTF-8", "Russian"},
      {nullptr, "", "ja_JP.UTF-8", "de_DE.UTF-8", "Japanese"},
      {"", nullptr, nullptr, "de_DE.UTF-8", "German"},
      {"fr:de", nullptr, nullptr, "de_DE.UTF-8", "French"},
      {"ar:de_CH", nullptr, nullptr, "en_US.UTF-8", "German"},
      {"ar", nullptr, nullptr, "de_DE.UTF-8", "English"},
      {"fr", nullptr, nullptr, "C", "English"},       // gettext ignores LANGUAGE in the C locale
      {"fr", nullptr, nullptr, nullptr, "English"},   // and without any locale
      {"fr", "POSIX", nullptr, "de_DE.UTF-8", "English"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(TLanguage::SystemLanguageFrom(Case.Language, Case.LcAll, Case.LcMessages, Case.Lang), Case.Expected)
        << (Case.Language ? Case.Language : "-") << " " << (Case.LcAll ? Case.LcAll : "-") << " "
        << (Case.LcMessages ? Case.LcMessages : "-") << " " << (Case.Lang ? Case.Lang : "-");
}

// Sets variables for one test and restores them afterwards.
class TEnvironment {
 public:
  ~TEnvironment() {
    for (auto& [Name, Old] : FSaved)
      if (Old)
        setenv(Name.c_str(), Old->c_str(), 1);
      else
        unsetenv(Name.c_str());
  }
  void Set(const std::string& Name, const char* Value) {
    const char* Old = std::getenv(Name.c_str());
    // The old value is copied before the variable is changed, since setenv and unsetenv may
    // invalidate the pointer that getenv returned.
    FSaved.emplace_back(Name, Old ? std::optional<std::string>(Old) : std::nullopt);
    if (Value)
      setenv(Name.c_str(), Value, 1);
    else
      unsetenv(Name.c_str());
  }

 private:
  // An empty optional records that the variable was not set, which differs from being set to an
  // empty text.
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TEST(SystemLanguage, ProcessWideTranslatorStartsInTheSessionLanguage) {
  TEnvironment Environment;
  Environment.Set("LANGUAGE", nullptr);
  Environment.Set("LC_ALL", nullptr);
  Environment.Set("LC_MESSAGES", "zh_TW.UTF-8");
  Environment.Set("LANG", "de_DE.UTF-8");
  EXPECT_EQ(TLanguage::GetSystemLanguage(), "Chinese (Traditional)");

  // A translator made earlier in the process would keep the language it started with; freeing it
  // makes the next Language() call read the variables set above.
  FreeLanguage();
  TLanguageEx& First = Language();
  EXPECT_EQ(&First, &Language());
  EXPECT_EQ(First.CurrentLanguage(), "Chinese (Traditional)");
  EXPECT_EQ(First.Translate("Today"), "今天");

  // Arabic has no table, so the new translator starts in English; LANG still names German but is
  // not asked, because LC_MESSAGES is not empty.
  Environment.Set("LC_MESSAGES", "ar_SA.UTF-8");
  FreeLanguage();
  EXPECT_EQ(Language().CurrentLanguage(), "English");
  FreeLanguage();
}

// --- The built-in resource ---------------------------------------------------

const std::vector<std::string> SectionOrder = {
    "English",   "Russian",    "French",   "German",   "Chinese (Simplified)", "Chinese (Traditional)",
    "Polish",    "Italian",    "Portuguese", "Swedish", "Spanish",             "Korean",
    "Finnish",   "Czech",      "Dutch",    "Japanese", "Norwegian",            "Danish",
    "Greek",     "Ukrainian",  "Turkish",  "Romanian", "Hungarian",            "Bulgarian",
    "Slovak",    "Slovenian"};

// Texts that stay as they are in every language that writes them so: units
// (the unit symbol of the second, "s", included) and a word that every
// Latin-script language borrowed.
const std::set<std::string> SameEverywhere = {"KB", "MB", "GB", "TB", "Kbit", "Mbit", "Gbit", "OK",
                                              "Retro", "s", "h", "min", "ms", "Ping", "HTTP POST", "Netstat",
                                              "Terabyte", "Gigabyte", "Megabyte", "Kilobyte", "Byte", "bytes", "bits"};
// Words that one language spells exactly as English does.
const std::set<std::pair<std::string, std::string>> SameInLanguage = {
    {"Italian", "No"}, {"Spanish", "No"}, {"Polish", "Ocean"}, {"Romanian", "Ocean"}, {"Slovenian", "Ocean"},
    {"French", "Applications"}, {"French", "Notification"}, {"French", "Total"}, {"Spanish", "Total"},
    {"Portuguese", "Total"}, {"Romanian", "Total"}, {"French", "Date"},
    {"Italian", "File"}, {"Italian", "Password"},
    {"German", "Computer"}, {"Italian", "Computer"}, {"Dutch", "Computer"}, {"Danish", "Computer"}, {"Dutch", "Week"},
    {"Spanish", "General"}, {"Romanian", "General"}, {"Dutch", "Computers"}, {"Italian", "Backup"},
    {"Portuguese", "Backup"}, {"Danish", "Find"},
    {"Dutch", "Protocol"}, {"Romanian", "Protocol"}, {"German", "System"}, {"Polish", "System"}, {"Swedish", "System"},
    {"Norwegian", "System"}, {"Danish", "System"}, {"German", "Name"}, {"French", "Mode"},
    {"French", "Quota"}, {"Italian", "Quota"}, {"Portuguese", "Quota"}, {"French", "Synchronisation"}, {"French", "Images"},
    {"Czech", "Font"}, {"Romanian", "Font"}, {"French", "Actions"}, {"French", "Notifications"}};

// Loads the full resource anew for each test and keeps a copy of the English table as the
// reference list of keys.
class BuiltInResource : public ::testing::Test {
 protected:
  void SetUp() override {
    // BuildReverseMap is not called here: EveryTranslationLeadsBackToItsKey relies on Load having
    // prepared the map.
    Language.Load(LanguagesResource());
    English = Language.Table("English");
  }
  TLanguageEx Language;
  TLanguageTable English;
};

TEST_F(BuiltInResource, IsUtf8WithMarkAndCrLfLines) {
  const std::string_view Text = LanguagesResource();
  ASSERT_TRUE(Text.starts_with("\xEF\xBB\xBF"));
  ASSERT_TRUE(Text.ends_with("\r\n"));
  // Both directions are needed: the first check finds an LF without a CR before it, the second a
  // CR without an LF after it. The bounds tests keep the neighbour's index inside the text.
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\n') {
      ASSERT_TRUE(I > 0 && Text[I - 1] == '\r') << "bare LF at byte " << I;
    }
    if (Text[I] == '\r') {
      ASSERT_TRUE(I + 1 < Text.size() && Text[I + 1] == '\n') << "bare CR at byte " << I;
    }
  }
}

TEST_F(BuiltInResource, HoldsTheTwentySixLanguagesInOrder) {
  EXPECT_EQ(Language.LanguageNames(), SectionOrder);
  std::vector<std::string> Sorted;
  Language.GetLanguageList(Sorted);
  ASSERT_EQ(Sorted.size(), 26u);
  EXPECT_EQ(Sorted.front(), "Bulgarian");
  EXPECT_TRUE(std::is_sorted(Sorted.begin(), Sorted.end()));
}

TEST_F(BuiltInResource, EnglishMapsEveryKeyToItself) {
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(English.empty());
  for (const auto& [Key, Text] : English) {
    EXPECT_EQ(Key, Text);
    // Translate keeps the ellipsis out of the key, so keys have to be stored without it.
    EXPECT_FALSE(Key.ends_with("...")) << Key;
    EXPECT_FALSE(Key.empty());
  }
}

// Compares in both directions: a key missing from a section would stay untranslated in that
// language, and a key unknown to English is most likely misspelt.
TEST_F(BuiltInResource, EverySectionHasTheSameKeys) {
  for (const std::string& Name : SectionOrder) {
    const TLanguageTable Table = Language.Table(Name);
    for (const auto& [Key, Text] : English)
      EXPECT_TRUE(Table.contains(Key)) << Name << " misses \"" << Key << "\"";
    for (const auto& [Key, Text] : Table) {
      EXPECT_TRUE(English.contains(Key)) << Name << " has the unknown key \"" << Key << "\"";
      EXPECT_FALSE(Text.empty()) << Name << " leaves \"" << Key << "\" empty";
    }
  }
}

// A text equal to its key counts as untranslated unless a list excuses it: "MB" passes for every
// language through SameEverywhere, "Total" for French through SameInLanguage but not for German.
// All offenders are gathered first, so one failure names them all.
TEST_F(BuiltInResource, NoLanguageRepeatsTheEnglishText) {
  std::vector<std::string> Offenders;
  for (const std::string& Name : SectionOrder) {
    if (Name == "English") continue;
    for (const auto& [Key, Text] : Language.Table(Name))
      if (Text == Key && !SameEverywhere.contains(Key) && !SameInLanguage.contains({Name, Key}))
        Offenders.push_back(Name + ": " + Key);
  }
  std::string List;
  for (const std::string& Offender : Offenders) List += "\n  " + Offender;
  EXPECT_TRUE(Offenders.empty()) << "untranslated texts:" << List;
}

TEST_F(BuiltInResource, TranslationsKeepTheFormatPlaceholders) {
  // Matches a percent sign, optional digits, dots and minus signs, then one conversion letter or a
  // second percent sign: "%s", "%-5.2f" and "%%" are found, but "% d" is not.
  const std::regex Placeholder("%[-0-9.]*[dsuxfgn%]");
  // Returns the placeholders in the order they appear. The lists are compared as they stand, so a
  // translation that swaps "%d" and "%s" fails too: the arguments are passed by position.
  auto Placeholders = [&](const std::string& Text) {
    std::vector<std::string> Found;
    for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Placeholder); It != std::sregex_iterator(); ++It)
      Found.push_back(It->str());
    return Found;
  };
  for (const std::string& Name : SectionOrder)
    for (const auto& [Key, Text] : Language.Table(Name))
      EXPECT_EQ(Placeholders(Text), Placeholders(Key)) << Name << ": \"" << Key << "\" = \"" << Text << "\"";
}

TEST_F(BuiltInResource, EveryTranslationLeadsBackToItsKey) {
  // A caption shown in one language is translated into every other one;
  // this fails when two keys share a text in some language.
  for (const std::string& Target : {std::string("English"), std::string("German"), std::string("Japanese")}) {
    Language.SetLanguage(Target);
    // Holds the expected answers: whatever language a text comes from, it must give the target's
    // text for the same key.
    const TLanguageTable Wanted = Language.Table(Target);
    for (const std::string& Source : SectionOrder)
      for (const auto& [Key, Text] : Language.Table(Source))
        EXPECT_EQ(Language.Translate(Text), Wanted.at(Key)) << Source << " \"" << Text << "\" into " << Target;
  }
}

TEST_F(BuiltInResource, SwitchingLanguagesWhileWorkersTranslate) {
  const std::vector<std::string> Languages = {"German", "French", "Korean", "English"};
  std::set<std::string> Valid;
  // A worker cannot know which language is selected at the moment it asks, so any of these four
  // texts is right; anything else would be a mix of states.
  for (const std::string& Name : Languages) Valid.insert(Language.Table(Name).at("Yesterday"));
  Language.SetLanguage("German");

  std::atomic<bool> Stop{false};
  std::atomic<int> Bad{0};
  std::vector<std::thread> Workers;
  for (int I = 0; I < 4; ++I)
    Workers.emplace_back([&] {
      // Workers only count wrong answers in an atomic; the single check follows after they have
      // ended.
      while (!Stop.load())
        if (!Valid.contains(Language.Translate("Yesterday"))) ++Bad;
    });
  // The index runs through the four languages in turn, so 2000 rounds select each of them 500
  // times while the workers read.
  for (int I = 0; I < 2000; ++I) Language.SetLanguage(Languages[I % Languages.size()]);
  // Must be set before the joins, because the workers loop until they see it.
  Stop = true;
  for (std::thread& Worker : Workers) Worker.join();
  EXPECT_EQ(Bad.load(), 0);
}

TEST_F(BuiltInResource, TranslatesTheExportFilter) {
  Language.SetLanguage("German");
  // Only "Plain text" changes; the format names and the patterns come back as they were, and so
  // does their order.
  EXPECT_EQ(Language.TranslateText("Plain text|*.txt|CSV|*.csv|HTML|*.htm|XML|*.xml|JSON|*.json", '|'),
            "Nur Text|*.txt|CSV|*.csv|HTML|*.htm|XML|*.xml|JSON|*.json");
}

}  // namespace
}  // namespace Meterix
