// The translator: resource parsing, language selection, lookup and the
// session's starting language.
#include "core/settings/language.h"

#include "core/formats/shown_text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace Meterix {

namespace {

// One count for all translator objects, so a change in any of them makes kept translations count
// as stale.
std::atomic<uint64_t> GLanguageChanges{0};

constexpr std::string_view Ellipsis = "...";
const std::string English = "English";

// Blanks and control characters, as the resource's entries are trimmed.
std::string Trimmed(std::string_view Text) {
  // The casts to unsigned char keep UTF-8 bytes from 0x80 up from comparing as negative and being
  // trimmed as blanks.
  size_t First = 0;
  size_t Last = Text.size();
  while (First < Last && static_cast<unsigned char>(Text[First]) <= ' ') ++First;
  while (Last > First && static_cast<unsigned char>(Text[Last - 1]) <= ' ') --Last;
  return std::string(Text.substr(First, Last - First));
}

// Changes ASCII letters only, whatever the C locale; the bytes of other UTF-8 characters pass
// through unchanged.
std::string Lower(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Result;
}

// Names that differ only in case are ordered by their exact bytes, so the sorted list does not
// depend on the order they came in.
bool LessIgnoringCase(const std::string& A, const std::string& B) {
  const std::string LowerA = Lower(A);
  const std::string LowerB = Lower(B);
  return LowerA != LowerB ? LowerA < LowerB : A < B;
}

// ISO 639 codes of the languages we have; Chinese is decided by territory.
struct TCodeName {
  const char* Code;
  const char* Name;
};
constexpr TCodeName LanguageCodes[] = {
    {"bg", "Bulgarian"}, {"cs", "Czech"},     {"da", "Danish"},     {"de", "German"},    {"el", "Greek"},
    {"en", "English"},   {"es", "Spanish"},   {"fi", "Finnish"},    {"fr", "French"},    {"hu", "Hungarian"},
    {"it", "Italian"},   {"ja", "Japanese"},  {"ko", "Korean"},     {"nl", "Dutch"},     {"nb", "Norwegian"},
    {"nn", "Norwegian"}, {"no", "Norwegian"}, {"pl", "Polish"},     {"pt", "Portuguese"}, {"ro", "Romanian"},
    {"ru", "Russian"},   {"sk", "Slovak"},    {"sl", "Slovenian"},  {"sv", "Swedish"},   {"tr", "Turkish"},
    {"uk", "Ukrainian"},
};

// The codeset and modifier are cut off first, so "C.UTF-8" counts as the C locale too.
bool IsCLocale(std::string_view Locale) {
  const std::string_view Base = Locale.substr(0, Locale.find_first_of(".@"));
  return Base == "C" || Base == "POSIX";
}

// Makes a variable that is set but empty count the same as one that is not set.
const char* NonEmpty(const char* Value) { return Value && *Value ? Value : nullptr; }

}  // namespace

std::vector<std::string> TLanguage::SplitLines(std::string_view Text) {
  if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
  std::vector<std::string> Lines;
  size_t Start = 0;
  // Empty lines are kept, but a line end at the very end adds none: "a\r\n\r\nb\n" gives "a", ""
  // and "b".
  while (Start < Text.size()) {
    const size_t End = Text.find_first_of("\r\n", Start);
    if (End == std::string_view::npos) {
      Lines.emplace_back(Text.substr(Start));
      break;
    }
    Lines.emplace_back(Text.substr(Start, End - Start));
    Start = End + 1;
    if (Text[End] == '\r' && Start < Text.size() && Text[Start] == '\n') ++Start;
  }
  return Lines;
}

// The order matters: Parse clears the selection, and until SetLanguage has run every lookup gives
// back its key.
void TLanguage::Load(std::string_view ResourceText) {
  Parse(SplitLines(ResourceText));
  SetLanguage(GetSystemLanguage());
}

void TLanguage::Parse(const std::vector<std::string>& Lines) {
  // Filled without the lock and swapped in only at the end, so a duplicate that raises leaves the
  // old tables and selection as they were.
  TSections Sections;
  TLanguageTable* Filling = nullptr;
  for (const std::string& Line : Lines) {
    if (Line.starts_with("[")) {
      // "[German]" has 8 characters, of which the 6 from index 1 are the name.
      std::string Name = Line.size() >= 2 ? Line.substr(1, Line.size() - 2) : std::string();
      for (const auto& Section : Sections)
        if (Section.first == Name) throw std::runtime_error("Language \"" + Name + "\" appears twice");
      Sections.emplace_back(std::move(Name), std::make_unique<TLanguageTable>());
      // Stays valid while Sections grows and when it is moved into FSections, because each table
      // is a heap object of its own and only its owning pointer moves.
      Filling = Sections.back().second.get();
    } else if (Line.starts_with(";")) {
      continue;
    } else if (const size_t Eq = Line.find('='); Eq != std::string::npos && Filling) {
      // The first "=" separates, so a key cannot hold one but a text can: "a = b = c" gives the
      // key "a" and the text "b = c". Lines before the first section header are ignored.
      std::string Key = Trimmed(std::string_view(Line).substr(0, Eq));
      if (!Filling->emplace(Key, Trimmed(std::string_view(Line).substr(Eq + 1))).second)
        throw std::runtime_error("Text \"" + Key + "\" appears twice in language \"" + Sections.back().first + "\"");
    }
  }
  std::unique_lock Guard(FLock);
  FSections = std::move(Sections);
  // The old tables are gone with the move above, so the pointer into them must be cleared under
  // the same lock. The empty name keeps SetLanguage from taking the earlier language for the
  // current one and returning early.
  FCurrentTable = nullptr;
  FCurrentLanguage.clear();
  GLanguageChanges.fetch_add(1, std::memory_order_release);
}

const TLanguageTable* TLanguage::FindTableLocked(const std::string& Name) const {
  for (const auto& Section : FSections)
    if (Section.first == Name) return Section.second.get();
  return nullptr;
}

// The caller must hold the lock exclusively. With neither the named table nor an English one, the
// selection stays as it is, though the change is still counted.
void TLanguage::SetLanguageLocked(const std::string& Name) {
  if (Name == FCurrentLanguage) return;
  if (const TLanguageTable* Table = FindTableLocked(Name)) {
    FCurrentTable = Table;
    FCurrentLanguage = Name;
  } else if (const TLanguageTable* Fallback = FindTableLocked(English)) {
    FCurrentTable = Fallback;
    FCurrentLanguage = English;
  }
  GLanguageChanges.fetch_add(1, std::memory_order_release);
}

// Read the count before translating, not after: a language change in between then costs a needless
// new lookup instead of leaving an old text marked as current.
uint64_t LanguageChanges() { return GLanguageChanges.load(std::memory_order_acquire); }

void TLanguage::SetLanguage(const std::string& Name) {
  std::unique_lock Guard(FLock);
  SetLanguageLocked(Name);
}

std::string TLanguage::CurrentLanguage() const {
  std::shared_lock Guard(FLock);
  return FCurrentLanguage;
}

bool TLanguage::IsEnglish() const {
  std::shared_lock Guard(FLock);
  return FCurrentLanguage == English;
}

std::string TLanguage::TranslateKeyLocked(const std::string& Key) const {
  if (FCurrentTable)
    if (const auto Found = FCurrentTable->find(Key); Found != FCurrentTable->end()) return Found->second;
  return Key;
}

std::string TLanguage::Translate(const std::string& Text) const {
  const bool Dots = Text.ends_with(Ellipsis);
  // "Open..." is looked up as "Open", so the tables need no second entry for the form with dots.
  const std::string Key = Dots ? Text.substr(0, Text.size() - Ellipsis.size()) : Text;
  std::string Result;
  {
    std::shared_lock Guard(FLock);
    Result = TranslateKeyLocked(Key);
  }
  if (Dots) Result += Ellipsis;
  return Result;
}

std::string TLanguage::TranslateText(const std::string& Text, char Delimiter) const {
  std::string Result;
  size_t Start = 0;
  while (true) {
    const size_t End = Text.find(Delimiter, Start);
    // Translate is virtual, so in a TLanguageEx each piece also goes through the reverse map. The
    // lock is taken anew for each piece, not held over the whole text.
    Result += Translate(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) break;
    Result += Delimiter;
    Start = End + 1;
  }
  return Result;
}

void TLanguage::GetLanguageList(std::vector<std::string>& Strings) const {
  Strings = LanguageNames();
  std::sort(Strings.begin(), Strings.end(), LessIgnoringCase);
}

std::vector<std::string> TLanguage::LanguageNames() const {
  std::shared_lock Guard(FLock);
  std::vector<std::string> Names;
  for (const auto& Section : FSections) Names.push_back(Section.first);
  return Names;
}

// Gives a copy because a pointer would outlive the lock, and the next Parse destroys the tables.
TLanguageTable TLanguage::Table(const std::string& Name) const {
  std::shared_lock Guard(FLock);
  const TLanguageTable* Found = FindTableLocked(Name);
  return Found ? *Found : TLanguageTable();
}

std::string TLanguage::LanguageNameForLocale(std::string_view Locale) {
  Locale = Locale.substr(0, Locale.find_first_of(".@"));
  // language[_Script][_TERRITORY], "_" or "-" between the parts.
  std::vector<std::string> Parts;
  size_t Start = 0;
  // Runs at least once, even for an empty name, so Parts has a first element for front() below.
  // "de_AT.UTF-8" has become "de_AT" by now and gives "de" and "at".
  while (Start <= Locale.size()) {
    const size_t End = Locale.find_first_of("_-", Start);
    Parts.push_back(Lower(Locale.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start)));
    if (End == std::string_view::npos) break;
    Start = End + 1;
  }
  const std::string& Code = Parts.front();
  if (Code == "zh") {
    // Only Taiwan's Chinese is Traditional; Hong Kong, Macau, Singapore and
    // the mainland get Simplified, as the Windows version decides it.
    const bool Taiwan = std::find(Parts.begin() + 1, Parts.end(), "tw") != Parts.end();
    return Taiwan ? "Chinese (Traditional)" : "Chinese (Simplified)";
  }
  for (const TCodeName& Entry : LanguageCodes)
    if (Code == Entry.Code) return Entry.Name;
  return {};
}

std::string TLanguage::SystemLanguageFrom(const char* Language, const char* LcAll, const char* LcMessages,
                                          const char* Lang) {
  const char* Locale = NonEmpty(LcAll);
  if (!Locale) Locale = NonEmpty(LcMessages);
  if (!Locale) Locale = NonEmpty(Lang);
  // Like gettext: LANGUAGE is a list of preferences that counts only when a
  // real locale is set; with none (or "C") the messages stay English.
  if (!Locale || IsCLocale(Locale)) return English;
  if (NonEmpty(Language)) {
    const std::string_view List(Language);
    size_t Start = 0;
    while (Start <= List.size()) {
      const size_t End = List.find(':', Start);
      const std::string_view Item = List.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start);
      // Empty items and languages without a table entry are passed over: "xx::fr" gives French.
      if (!Item.empty())
        if (std::string Name = LanguageNameForLocale(Item); !Name.empty()) return Name;
      if (End == std::string_view::npos) break;
      Start = End + 1;
    }
    // A LANGUAGE list that names none of our languages ends in English; the locale's own language
    // is not tried.
    return English;
  }
  const std::string Name = LanguageNameForLocale(Locale);
  return Name.empty() ? English : Name;
}

std::string TLanguage::GetSystemLanguage() {
  return SystemLanguageFrom(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                            std::getenv("LANG"));
}

void TLanguageEx::Load(std::string_view ResourceText) {
  TLanguage::Load(ResourceText);
  // Needs the tables the base class has just read. Parse does not rebuild the map, so whoever
  // calls it directly must call BuildReverseMap afterwards.
  BuildReverseMap();
}

void TLanguageEx::BuildReverseMap() {
  std::unique_lock Guard(FLock);
  FReverseMap.clear();
  // English comes last, so an English text always maps to its own key even
  // where another language happens to use it for a different key.
  auto Add = [this](const TLanguageTable& Table) {
    for (const auto& [Key, Text] : Table) FReverseMap[Text] = Key;
  };
  // Where several of these languages share a text, the key from the last one in resource order
  // stays.
  for (const auto& Section : FSections)
    if (Section.first != English) Add(*Section.second);
  if (const TLanguageTable* Table = FindTableLocked(English)) Add(*Table);
}

std::string TLanguageEx::Translate(const std::string& Text) const {
  const bool Dots = Text.ends_with(Ellipsis);
  std::string Key = Dots ? Text.substr(0, Text.size() - Ellipsis.size()) : Text;
  std::string Result;
  {
    std::shared_lock Guard(FLock);
    // A caption in any loaded language leads to its English key, which is then looked up in the
    // current table. Text the map does not hold is used as the key itself.
    if (const auto Found = FReverseMap.find(Key); Found != FReverseMap.end()) Key = Found->second;
    Result = TranslateKeyLocked(Key);
  }
  if (Dots) Result += Ellipsis;
  return Result;
}

namespace {
// The mutex guards creation and release; the atomic pointer lets later calls of Language() do
// without it.
std::mutex GLanguageMutex;
std::atomic<TLanguageEx*> GLanguage{nullptr};
std::unique_ptr<TLanguageEx> GLanguageOwner;
}  // namespace

TLanguageEx& Language() {
  if (TLanguageEx* Instance = GLanguage.load(std::memory_order_acquire)) return *Instance;
  std::lock_guard Guard(GLanguageMutex);
  // Checked again under the mutex, since another thread may have created the translator while this
  // one waited.
  if (!GLanguageOwner) {
    auto Instance = std::make_unique<TLanguageEx>();
    Instance->Load(LanguagesResource());
    GLanguageOwner = std::move(Instance);
    // Stored only after Load has finished, so no thread gets a half-filled translator; if Load
    // raises, the next call starts afresh. It also comes before the registration below, so that a
    // call of Language() from there takes the quick path instead of locking the mutex already
    // held.
    GLanguage.store(GLanguageOwner.get(), std::memory_order_release);
    // The lower floors' messages (a file that cannot be made) read in the
    // chosen language too.
    SetShownTextTranslator([](const std::string& Key) { return Language().Translate(Key); });
  }
  return *GLanguageOwner;
}

void FreeLanguage() {
  std::lock_guard Guard(GLanguageMutex);
  // Cleared before the object goes, so new calls wait for the mutex and create a fresh one.
  // References handed out earlier are dead after this, so their users must have finished.
  GLanguage.store(nullptr, std::memory_order_release);
  GLanguageOwner.reset();
}

}  // namespace Meterix
