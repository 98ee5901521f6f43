#include "core/settings/settings.h"

#include <cmath>
#include <functional>
#include <utility>

#include "core/settings/color_scheme.h"
#include "core/system/command_line.h"
#include "core/formats/date_format.h"
#include "core/system/display_metrics.h"
#include "core/settings/language.h"
#include "core/storage/config_store.h"
#include "core/storage/meterix_db.h"
#include "core/system/os_util.h"
#include "core/settings/password_hash.h"
#include "core/settings/quota.h"
#include "core/settings/secret_file.h"
#include "core/settings/settings_options.h"
#include "core/settings/text_format.h"

namespace Meterix {

namespace {

// A default given as a value or as a function computing it.
template <typename T>
struct TDefault {
  std::function<T()> Get;
  template <typename U>
    requires(!std::is_invocable_v<U> && std::is_convertible_v<U, T>)
  TDefault(U Value) : Get([V = T(Value)] { return V; }) {}
  template <typename F>
    requires std::is_invocable_v<F>
  TDefault(F Fn) : Get([Fn] { return static_cast<T>(Fn()); }) {}
};

class TLoader {
 public:
  explicit TLoader(TMeterixDB& Db) : FDb(Db) {}

  void Language(const char* Key) {
    std::string Name;
    if (!Read(Key)) Name = "English";
    else Name = FDb.ColumnText(0);
    FDb.Reset();
    // An empty stored text reads as NULL and so as the default.
    Meterix::Language().SetLanguage(Name.empty() ? "English" : Name);
  }
  void TaskBarRead(TOption<bool>& TaskBar) {
    if (FindCmdLineSwitch("nowidget")) TaskBar = false;
  }
  void Bool(const char* Key, TOption<bool>& O, TDefault<bool> D) { O = Read(Key) ? FDb.ColumnBool(0) : D.Get(); Done(); }
  void Int(const char* Key, TOption<int32_t>& O, TDefault<int32_t> D) {
    O = Read(Key) ? FDb.ColumnInt(0) : D.Get();
    Done();
  }
  void Byte(const char* Key, TOption<uint8_t>& O, TDefault<uint8_t> D) {
    O = Read(Key) ? static_cast<uint8_t>(FDb.ColumnInt(0)) : D.Get();
    Done();
  }
  void Word(const char* Key, TOption<uint16_t>& O, TDefault<uint16_t> D) {
    O = Read(Key) ? static_cast<uint16_t>(FDb.ColumnInt(0)) : D.Get();
    Done();
  }
  void Unsigned(const char* Key, TOption<uint32_t>& O, TDefault<uint32_t> D) {
    O = Read(Key) ? static_cast<uint32_t>(FDb.ColumnInt64(0)) : D.Get();
    Done();
  }
  void Color(const char* Key, TOption<TColor>& O, TDefault<TColor> D) {
    O = Read(Key) ? static_cast<TColor>(FDb.ColumnInt(0)) : D.Get();
    Done();
  }
  void Date(const char* Key, TOption<TDateTime>& O, TDefault<TDateTime> D) {
    O = Read(Key) ? FDb.ColumnDateTime(0) : D.Get();
    Done();
  }
  void Text(const char* Key, TTextOption& O, TDefault<std::string> D) {
    O = Read(Key) ? FDb.ColumnText(0) : D.Get();
    Done();
  }
  // A clear password found in an older database is hashed here and the
  // stored row is replaced before anything else can read it.  A value that
  // is neither a hash nor such a password is a damaged hash: it is kept as
  // it is (nothing typed matches it, so the protected actions stay locked)
  // and reported, never hashed again.  We always store BLOBs; the older
  // versions stored what was typed as text (or as a number, by the column's
  // affinity).
  void Password(const char* Key, TTextOption& O) {
    std::string Stored;
    bool Blob = false;
    if (Read(Key)) {
      Blob = FDb.ColumnIsBlob(0);  // before reading as text converts it
      Stored = FDb.ColumnText(0);
    }
    Done();
    if (!Stored.empty() && !IsPasswordHash(Stored)) {
      if (!Blob && IsPlausibleClearPassword(Stored)) {
        Stored = HashPassword(Stored);
        ConvertedPassword = Stored;
        ConvertedKey = Key;
      } else {
        Problems.push_back(Tr("The stored application password is damaged. It has been kept as it is, so the "
                              "password-protected actions stay locked until it is restored from a backup."));
      }
    }
    O = Stored;
  }
  // The mail password: a row left by an older version moves to the
  // private file and leaves the database.  A file that cannot be used
  // leaves the option as it was.  The file's name is asked for only here:
  // without a home folder there is none, which counts as an unusable file.
  void Secret(const char* Key, TTextOption& O, std::string (*FileName)()) {
    if (Read(Key)) MovedSecret = FDb.ColumnText(0);
    Done();
    try {
      if (!MovedSecret.empty()) {
        O = MovedSecret;
        MovedSecretKey = Key;
        SecretFile = FileName();
        return;
      }
      O = ReadSecretFile(FileName());
      SecretKnown = true;
    } catch (const std::exception& E) {
      Problems.push_back(FormatText(
          Tr("The mail password cannot be read (%s). It stays unset until it is entered again."), {E.what()}));
    }
  }

  std::string ConvertedPassword, ConvertedKey;
  std::string MovedSecret, SecretFile, MovedSecretKey;
  bool SecretKnown = false;
  std::vector<std::string> Problems;

 private:
  static std::string Tr(const std::string& Text) { return Meterix::Language().Translate(Text); }
  bool Read(const char* Key) {
    FDb.BindText(1, Key);
    return FDb.Step() && !FDb.ColumnIsNull(0);
  }
  void Done() { FDb.Reset(); }
  TMeterixDB& FDb;
};

class TSaver {
 public:
  explicit TSaver(TMeterixDB& Db) : FDb(Db) {}

  void Language(const char* Key) { WriteText(Key, Meterix::Language().CurrentLanguage()); }
  void TaskBarRead(TOption<bool>&) {}
  template <typename T, typename D>
  void Bool(const char* Key, const TOption<T>& O, D) {
    Key1(Key);
    FDb.BindBool(2, O.Get());
    FDb.ExecPrepared();
  }
  template <typename T, typename D>
  void Int(const char* Key, const TOption<T>& O, D) {
    Key1(Key);
    FDb.BindInt(2, static_cast<int32_t>(O.Get()));
    FDb.ExecPrepared();
  }
  template <typename T, typename D>
  void Byte(const char* Key, const TOption<T>& O, D Def) {
    Int(Key, O, Def);
  }
  template <typename T, typename D>
  void Word(const char* Key, const TOption<T>& O, D Def) {
    Int(Key, O, Def);
  }
  template <typename T, typename D>
  void Color(const char* Key, const TOption<T>& O, D Def) {
    Int(Key, O, Def);
  }
  template <typename D>
  void Unsigned(const char* Key, const TOption<uint32_t>& O, D) {
    Key1(Key);
    FDb.BindInt64(2, O.Get());
    FDb.ExecPrepared();
  }
  template <typename D>
  void Date(const char* Key, const TOption<TDateTime>& O, D) {
    Key1(Key);
    const TDateTime V = O.Get();
    if (std::fabs(V - std::trunc(V)) < 1e-12)
      FDb.BindDate(2, V);
    else
      FDb.BindDateTime(2, V);
    FDb.ExecPrepared();
  }
  template <typename D>
  void Text(const char* Key, const TTextOption& O, D) {
    WriteText(Key, O.Get());
  }
  void Password(const char* Key, const TTextOption& O) { WriteText(Key, O.Get()); }
  // Written after the commit, by TSettings::Save.
  void Secret(const char*, const TTextOption&, std::string (*)()) {}

 private:
  void Key1(const char* Key) { FDb.BindText(1, Key); }
  // Texts go in as BLOBs: CONFIG's value column has numeric affinity and
  // would turn a text such as "0123" into the number 123.
  void WriteText(const char* Key, const std::string& Value) {
    Key1(Key);
    if (Value.empty())
      FDb.BindNull(2);
    else
      FDb.BindBlob(2, Value);
    FDb.ExecPrepared();
  }
  TMeterixDB& FDb;
};

}  // namespace

TSettings::TSettings() : FHidden(std::make_unique<THidden>()) {}
TSettings::~TSettings() = default;

void TSettings::Load() { Load(Database()); }
void TSettings::Save() { Save(Database()); }

void TSettings::Load(TMeterixDB& Db) {
  TSQLiteDBEx::TGuard Guard(Db);
  TLoader Loader(Db);
  {
    TConfigOptionRead Statement(Db);
    VisitOptions(Loader);
    Statement.Close();
  }

  if (!Loader.ConvertedPassword.empty()) {
    StoreConfigBlob(Db, Loader.ConvertedKey, Loader.ConvertedPassword);
  }
  if (!Loader.SecretFile.empty()) {
    FMailPasswordKnown = false;
    FMailPasswordRowLeft = Loader.MovedSecretKey;
    WriteMailPassword(Db);
  } else if (Loader.SecretKnown) {
    FMailPasswordOnDisk = SmtpPass.Get();
    FMailPasswordKnown = true;
  } else {
    FMailPasswordKnown = false;
  }
  // Only 0 (every network) and 1 (the selected ones) mean anything; any
  // other value would pause counting for good without a word.
  if (NetSelection > 1) {
    Loader.Problems.push_back(FormatText(
        Language().Translate("The stored network selection (%s) is unknown. Every network is counted."),
        {std::to_string(NetSelection.Get())}));
    NetSelection = 0;
  }
  for (const std::string& Problem : Loader.Problems) AddProblem(Problem);
}

void TSettings::Save(TMeterixDB& Db) {
  TSQLiteDBEx::TGuard Guard(Db);
  TSaver Saver(Db);
  Db.BeginTransaction();
  try {
    {
      TConfigOptionWrite Statement(Db);
      VisitOptions(Saver);
      Statement.Close();
    }
    Db.Commit();
  } catch (...) {
    try {
      Db.Rollback();
    } catch (...) {
    }
    throw;
  }
  // Only a committed save touches the file, so a failed save changes
  // nothing; a failed write of the file loses none of the options.
  WriteMailPassword(Db);
}

// Writes the mail password file when the option differs from what the file
// holds.  An unset option never removes a file that could not be read.
// A failure is queued as a problem; the row of an older version leaves the
// database only once the file holds its value.
void TSettings::WriteMailPassword(TMeterixDB& Db) {
  const std::string Value = SmtpPass.Get();
  if (FMailPasswordKnown ? Value == FMailPasswordOnDisk : Value.empty()) return;
  try {
    WriteSecretFile(MailPasswordFileName(), Value);
  } catch (const std::exception& E) {
    AddProblem(FormatText(Language().Translate("The mail password cannot be saved (%s)."), {E.what()}));
    return;
  }
  FMailPasswordOnDisk = Value;
  FMailPasswordKnown = true;
  if (!FMailPasswordRowLeft.empty()) {
    DeleteConfigValue(Db, FMailPasswordRowLeft);
    FMailPasswordRowLeft.clear();
  }
}

void TSettings::AddProblem(const std::string& Text) {
  {
    std::lock_guard<std::mutex> Guard(FProblemLock);
    if (!FReported.insert(Text).second) return;
    FProblems.push_back(Text);
  }
  if (OnProblems) OnProblems();
}

std::vector<std::string> TSettings::TakeProblems() {
  std::lock_guard<std::mutex> Guard(FProblemLock);
  return std::exchange(FProblems, {});
}

// ---------------------------------------------------------------------------

void TSettings::GetPeriod(int Kind, TDateTime Date, TDateTime& First, TDateTime& Last, std::string& Caption) const {
  First = 0;
  Last = 0;
  const TDateTime Now = Today();
  if (std::fabs(Date) < 1e-12) Date = Now;
  Date = DateOf(Date);
  switch (Kind) {
    case 0:
      First = Last = Date;
      Caption = FormatShortDate(Date);
      break;
    case 1:
      First = Last = Now - 1;
      Caption = FormatShortDate(First);
      break;
    case 2: {
      const int S = WeekStartsOn;
      const int D = DayOfTheWeek(Date);
      const TDateTime Monday = Date - (D - 1);
      First = D >= S ? Monday + (S - 1) : Monday - 7 + (S - 1);
      Last = First + 6;
      Caption = FormatDateTime("mmmm, dd yyyy", First) + " - " + FormatDateTime("mmmm, dd yyyy", Last);
      break;
    }
    case 3: {
      const int S = MonthStartsOn;
      const TDateParts P = DecodeDate(Date);
      // The comparison clamps with the length of Date's own month, so a
      // period never begins after the day it is asked for.
      const int StartInThisMonth = std::min(S, DaysInMonth(P.Year, P.Month));
      int StartYear = P.Year, StartMonth = P.Month, EndYear = P.Year, EndMonth = P.Month;
      auto Shift = [](int& Y, int& M, int By) {
        M += By;
        while (M < 1) M += 12, --Y;
        while (M > 12) M -= 12, ++Y;
      };
      if (P.Day < StartInThisMonth)
        Shift(StartYear, StartMonth, -1);
      else
        Shift(EndYear, EndMonth, 1);
      First = EncodeDate(StartYear, StartMonth, std::min(S, DaysInMonth(StartYear, StartMonth)));
      Last = EncodeDate(EndYear, EndMonth, std::min(S, DaysInMonth(EndYear, EndMonth))) - 1;
      Caption = FormatDateTime("mmmm yyyy", First);
      break;
    }
    case 4: {
      const TDateParts P = DecodeDate(Date);
      First = EncodeDate(P.Year, 1, 1);
      Last = ComposeDateTime(EncodeDate(P.Year, 12, 31), EncodeTime(23, 59, 59, 999));
      Caption = FormatDateTime("yyyy", First);
      break;
    }
    default:
      break;
  }
}

TEmailSettings TSettings::GetEmailSettings() const {
  TEmailSettings E;
  E.BuiltInService = SmtpAuto;
  E.SetServer(SmtpHost);
  E.Connection = static_cast<TSmtpConnection>(SmtpConn.Get());
  E.UserName = SmtpUser;
  E.Password = SmtpPass;
  E.CertPin = FHidden->SmtpCertPin;
  E.ServiceUrl = FHidden->MailServiceUrl;
  E.ServiceSender = FHidden->MailServiceSender;
  return E;
}

int64_t TSettings::GetGraphScale() const {
  if (!FixedScale) return 0;
  const int64_t V = FixedScaleValue;
  switch (FixedScaleUnit.Get()) {
    case 0:
      return DisplayUnit == 1 ? V * 1024 * 8 : V * 1024;
    case 1:
      return DisplayUnit == 1 ? V * 1048576 * 8 : V * 1048576;
    case 2:
      return DisplayUnit == 0 ? V * 1000 / 8 : V * 1000;
    case 3:
      return DisplayUnit == 0 ? V * 1000000 / 8 : V * 1000000;
    default:
      return 0;
  }
}

int64_t TSettings::GetGraphScaleBytes() const {
  const int64_t V = FixedScaleValue;
  switch (FixedScaleUnit.Get()) {
    case 0:
      return V * 1024;
    case 1:
      return V * 1048576;
    case 2:
      return V * 125;
    case 3:
      return V * 125000;
    default:
      return 0;
  }
}

int TSettings::DefaultWeekStart() { return OSUtilities().GetFirstDayOfWeek(); }

std::string TSettings::DefaultColorScheme() { return OSUtilities().IsDarkTheme() ? "Sunset" : "Citrus"; }

bool TSettings::HasUserPassword() const { return !UserPass.Empty(); }

void TSettings::SetUserPassword(const std::string& Password) {
  UserPass = Password.empty() ? std::string() : HashPassword(Password);
}

bool TSettings::CheckUserPassword(const std::string& Password) const {
  return VerifyPassword(Password, UserPass.Get());
}

TSettings& Settings() {
  static TSettings Instance;
  return Instance;
}

std::string MailPasswordFileName() { return UserConfigFolder() + "/mail-password"; }

}  // namespace Meterix
