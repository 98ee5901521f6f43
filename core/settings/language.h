// The translator.  Every text the user sees is written in English and passed
// through Language().Translate before it is shown; the English text is the
// lookup key, so a text nobody translated simply stays English.  The tables
// of all languages are built into the program (resources/languages.txt).
//
// TLanguageEx also maps every translated text back to its English key, so a
// caption that already shows one language can be translated into another.
//
// Threads: the tables are filled by Load (or Parse) and then only read;
// SetLanguage runs on the GUI thread while workers call Translate.  All
// access goes through one reader/writer lock, so a worker never sees a
// half-switched language.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Meterix {

// Key (English text) to translated text.
using TLanguageTable = std::unordered_map<std::string, std::string>;

class TLanguage {
 public:
  TLanguage() = default;
  virtual ~TLanguage() = default;
  TLanguage(const TLanguage&) = delete;
  TLanguage& operator=(const TLanguage&) = delete;

  // Reads the tables from the resource text (UTF-8, an optional byte-order
  // mark, CR LF or LF line ends), then selects the system's language.
  virtual void Load(std::string_view ResourceText);
  // Replaces every table by those of the lines.  Raises when a language or
  // a key within one language appears twice.
  void Parse(const std::vector<std::string>& Lines);

  // Selects a language; an unknown name selects English when there is an
  // English table, the current name changes nothing.
  void SetLanguage(const std::string& Name);
  std::string CurrentLanguage() const;
  bool IsEnglish() const;

  // The text in the current language; a trailing "..." is kept out of the
  // lookup and put back afterwards.
  virtual std::string Translate(const std::string& Text) const;
  // Translates every item between the delimiters ("Plain text|*.txt" keeps
  // the pattern and translates the description).
  std::string TranslateText(const std::string& Text, char Delimiter) const;

  // All language names, sorted alphabetically (replaces the list).
  void GetLanguageList(std::vector<std::string>& Strings) const;
  // All language names in the order of the resource.
  std::vector<std::string> LanguageNames() const;
  // A copy of one language's table; empty when there is none.
  TLanguageTable Table(const std::string& Name) const;

  // The language of the user's session: LANGUAGE, LC_ALL, LC_MESSAGES,
  // LANG as gettext reads them; "English" when none of them names one of
  // the languages we have.
  static std::string GetSystemLanguage();
  static std::string SystemLanguageFrom(const char* Language, const char* LcAll, const char* LcMessages,
                                        const char* Lang);
  // One locale name ("de_AT.UTF-8", "zh_TW", "pt-BR", "nb_NO@euro") to a
  // language name; empty when it names none of ours.
  static std::string LanguageNameForLocale(std::string_view Locale);

  // Splits a resource text into lines (drops a byte-order mark, takes CR LF,
  // LF or CR as line end).
  static std::vector<std::string> SplitLines(std::string_view Text);

 protected:
  using TSections = std::vector<std::pair<std::string, std::unique_ptr<TLanguageTable>>>;

  // Lookup with the lock already held (shared or exclusive).
  const TLanguageTable* FindTableLocked(const std::string& Name) const;
  std::string TranslateKeyLocked(const std::string& Key) const;
  void SetLanguageLocked(const std::string& Name);

  mutable std::shared_mutex FLock;
  TSections FSections;  // owning, in resource order
  std::string FCurrentLanguage;
  const TLanguageTable* FCurrentTable = nullptr;
};

class TLanguageEx : public TLanguage {
 public:
  void Load(std::string_view ResourceText) override;
  std::string Translate(const std::string& Text) const override;
  // Rebuilds the map from every translated text to its key.
  void BuildReverseMap();

 private:
  TLanguageTable FReverseMap;
};

// The built-in LANGUAGES text (generated from resources/languages.txt).
std::string_view LanguagesResource();

// The process-wide translator, loaded from the built-in resource and set to
// the session's language on first use.
TLanguageEx& Language();
// Frees it (program end, tests); the next Language() creates a fresh one.
void FreeLanguage();

// Counts the changes of what any translator gives (tables read, a
// language chosen): a translation kept while it stays is still the one
// Translate would give.
uint64_t LanguageChanges();

}  // namespace Meterix
