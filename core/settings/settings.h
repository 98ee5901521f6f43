// Every user option of the program, one row each in the CONFIG table.
//
// Load reads all options with their defaults in one pass (some defaults are
// derived from the machine or from options read before them); Save writes
// all of them in one transaction.  Options change in memory and are saved
// explicitly by whoever changes them.  The quota's options and the
// interface language are only persisted here.
//
// Two options never sit in the shared database as given: the application
// password is kept as a salted PBKDF2 value, and the mail password lives in
// a per-user file readable by its owner only (see secret_file.h).
//
// No stored value can make Load fail: a value that cannot be used leaves
// its option at the default (or at the value it had), and a problem text
// for the user is queued instead.  The same holds for the mail password
// file on Save, which is written only after the options are committed.
// Database errors still raise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/settings/color_util.h"
#include "core/formats/date_time.h"
#include "core/settings/email_settings.h"
#include "core/settings/option_value.h"

namespace Meterix {

class TMeterixDB;

class THidden {
 public:
  TOption<bool> ThousandSeparator{true};
  TOption<int32_t> NumberOfDecimals{0};
  TOption<uint8_t> VolumeMult{0};  // 0: kilo is 1024, 1: kilo is 1000
  TOption<int32_t> MeanSamples{5};
  TOption<bool> SmoothGraph{true};
  TOption<bool> OriginAxis{true};
  TTextOption GraphDataFile;
  TOption<int32_t> GraphDataPeriod{1};
  TTextOption CustomRanges;
  // The uptime monitor's ping targets: addresses separated by blanks, ","
  // or ";", pinged in this order.
  TTextOption UptimeTargets;
  // SHA-256 of the user's mail server certificate (64 hexadecimal digits):
  // how a self-signed server is trusted.  Empty: the chain is checked.
  TTextOption SmtpCertPin;
  // The built-in mail service: an https URL and the sender address it
  // sends as.  Empty until the user sets both; there is no default service.
  TTextOption MailServiceUrl;
  TTextOption MailServiceSender;
  // A PEM file of authorities that TLS connections (https, mail) trust
  // besides the system's store: how a private CA is trusted.  Empty: none.
  TTextOption TlsCaFile;
  // The oldest TLS version offered and accepted: 10, 11, 12 or 13 for
  // TLS 1.0 to 1.3.  Lowered only for an old server the user must reach.
  TOption<int32_t> TlsMinVersion{12};
  // The web-search service an application's name is looked up with: its
  // http(s) address, to which "/search?q=" and the name are added.  Empty
  // until the user sets one; there is no default service.
  TTextOption WebSearchUrl;
  // Where the IP database of the country flags is downloaded from: an
  // https URL.  Empty until the user sets one; there is no default source.
  TTextOption GeoDatabaseUrl;
  // Automatic reports may be posted over plain http: the report and any
  // password in the address then cross the network in the clear.
  TOption<bool> ReportAllowHttp{false};
  // The speed-test service: its https base address, ending in "/".  Empty
  // until the user sets one; there is no default service.
  TTextOption SpeedTestUrl;
  // The speed test's ping target, an IP address.
  TTextOption SpeedTestPingTarget;
  // MiB a scheduled test may move each way; 0 = no cap.
  TOption<int32_t> AutoSpeedTestMaxMiB{0};
  // The update check: the https address of the file holding the published
  // version, and the download page the update dialog opens (shown only
  // when it is an https address).  Empty until the user sets them; there
  // is no default service.
  TTextOption UpdateVersionUrl;
  TTextOption UpdateDownloadUrl;
  // The online manual that Help opens (https only); empty until the user
  // sets it, as there is no default page.
  TTextOption HelpUrl;
};

// The first IPv4 target of the uptime monitor's default.
inline constexpr const char* DefaultSpeedTestPingTarget = "1.1.1.1";

// Three public IPv4 and three public IPv6 resolvers of different services.
inline constexpr const char* DefaultUptimeTargets =
    "1.1.1.1 8.8.8.8 9.9.9.9 2606:4700:4700::1111 2001:4860:4860::8888 2620:fe::fe";

class TSettings {
 public:
  TSettings();
  ~TSettings();

  // Against the process-wide database unless another one is given (tests).
  void Load();
  void Save();
  void Load(TMeterixDB& Db);
  void Save(TMeterixDB& Db);

  // Kind: 0 day, 1 yesterday, 2 week, 3 month, 4 year.  A Date of 0 means
  // today.  Any other kind leaves First and Last 0 and Caption unchanged.
  void GetPeriod(int Kind, TDateTime Date, TDateTime& First, TDateTime& Last, std::string& Caption) const;
  TEmailSettings GetEmailSettings() const;
  int64_t GetGraphScale() const;
  int64_t GetGraphScaleBytes() const;
  static int DefaultWeekStart();
  static std::string DefaultColorScheme();

  // The application password, kept as "pbkdf2-sha256$<iterations>$<salt>$<hash>".
  bool HasUserPassword() const;
  void SetUserPassword(const std::string& Password);
  bool CheckUserPassword(const std::string& Password) const;

  // Problems met with stored values, as texts in the user's language, each
  // queued once per run.  OnProblems is called (on the thread that met the
  // problem) for every text queued; whoever shows the texts takes them with
  // TakeProblems.
  void AddProblem(const std::string& Text);
  std::vector<std::string> TakeProblems();
  std::function<void()> OnProblems;

  THidden& Hidden() { return *FHidden; }
  const THidden& Hidden() const { return *FHidden; }

  TOption<bool> DarkMode;
  TOption<bool> TaskBar{true};
  TTextOption TaskMonitor;
  TOption<bool> Transparent{true};
  TOption<int32_t> TaskWidth;
  TOption<int32_t> TaskHeight;
  TOption<uint8_t> TaskAnchor{2};
  TOption<bool> TaskShowRates{true};
  TOption<bool> TaskShowGraph{true};
  TOption<bool> TaskShowLabels{false};
  TOption<TColor> IgnoreColor;
  TOption<TColor> OnPeakColor;
  TOption<TColor> OffPeakColor;
  TOption<uint16_t> GraphHotkey{0};
  TOption<uint16_t> UsageHotkey{0};
  TOption<bool> ClickThrough{false};
  TOption<int32_t> GraphOpacity{50};
  TOption<bool> GraphTitleBar{true};
  TOption<bool> EnableOpacity{false};
  TOption<bool> DisplayAnibars{false};
  TOption<bool> AlwaysOnTop{true};
  TOption<uint8_t> GraphIconKind{0};
  TOption<uint8_t> DisplayOrder{1};
  TOption<uint8_t> LineType{4};
  TOption<bool> LeftToRight{false};
  TOption<bool> LogScale{false};
  TOption<bool> MinuteTicks{false};
  TOption<bool> FixedScale{false};
  TOption<uint8_t> FixedScaleUnit{3};
  TOption<int32_t> FixedScaleValue{0};
  TOption<uint8_t> DisplayUnit{1};
  TTextOption FontName;
  TOption<int32_t> FontSize{0};
  TTextOption ColorScheme;
  TOption<TColor> BackColor;
  TOption<TColor> RecvColor;
  TOption<TColor> SendColor;
  TOption<TColor> TextColor;
  TOption<bool> EnableGradient{true};
  TOption<TColor> GradientColor;
  TOption<bool> EnableBackImage{false};
  TTextOption BackImageFileName;
  TOption<int32_t> GraphLineStep{1};
  TOption<int32_t> WeekStartsOn{1};
  TOption<int32_t> MonthStartsOn{1};
  TOption<bool> ShowUsageChart{false};
  TOption<uint8_t> UsageChartType{0};
  TOption<uint8_t> GeneralLeftPane{0};
  TOption<uint8_t> GeneralRightPane{5};
  TOption<int32_t> SlidingWindowHours{24};
  TOption<TDateTime> CustomDateFrom;
  TOption<TDateTime> CustomDateTo;
  TOption<uint8_t> TrackMode{0};
  TOption<uint8_t> TrayClick{0};
  TOption<uint8_t> TrayHover{0};
  TOption<bool> GraphToolbar{true};
  TOption<bool> EnableUptime{false};
  TOption<bool> EnablePeerSync{false};
  TOption<uint8_t> NetSelection{0};
  TOption<uint8_t> DisplayFormat{2};
  TOption<uint8_t> VolumeUnit{0};
  TTextOption UserPass;  // the stored PBKDF2 text, never a clear password
  TOption<bool> EnableAutoSpeedTest{false};
  TOption<int32_t> AutoSpeedTestMinutes{60};
  TOption<bool> EnableUpdateAutoCheck{false};
  TOption<int32_t> UpdateLastAutoCheck;
  TOption<bool> QuotaNotifyEnabled{false};
  TOption<int32_t> QuotaNotifyThreshold{75};
  TOption<uint8_t> QuotaReminderType{1};
  TOption<TDateTime> QuotaNextNotify;
  TOption<bool> NotificationEnabled{false};
  TOption<uint8_t> NotifyCondition{0};
  TOption<uint8_t> NotifyComparison{0};
  TOption<uint8_t> NotifySizeUnit{0};
  TOption<int32_t> NotifySizeValue{0};
  TOption<uint8_t> NotifyTimeUnit{0};
  TOption<int32_t> NotifyTimeValue{0};
  TOption<uint8_t> NotifyHours{2};
  TOption<uint8_t> NotifyActions{0};
  TTextOption NotifyExecFile;
  TTextOption NotifyMessage;
  TOption<uint8_t> NotifyShutdown{0};
  TTextOption SmtpHost;
  TTextOption SmtpAddr;
  TTextOption SmtpUser;
  TTextOption SmtpPass;  // kept in the per-user secret file, never in CONFIG
  TOption<bool> SmtpAuto{false};
  TOption<uint8_t> SmtpConn{0};

  // Calls Visitor's typed members for every option in the stored order;
  // the loader and the saver are the two visitors.
  template <class TVisitor>
  void VisitOptions(TVisitor& V);

 private:
  void WriteMailPassword(TMeterixDB& Db);

  std::unique_ptr<THidden> FHidden;
  std::mutex FProblemLock;
  std::vector<std::string> FProblems;  // guarded by FProblemLock
  std::set<std::string> FReported;     // guarded by FProblemLock
  // What the mail password file holds, as far as this object knows; not
  // known when the file exists but could not be used.  Save writes the file
  // only when the option differs from it, so an unusable file is left
  // alone until a new password is entered.
  std::string FMailPasswordOnDisk;
  bool FMailPasswordKnown = true;
  // The key of a row from an older version that could not be moved to the
  // file yet; empty when there is none.
  std::string FMailPasswordRowLeft;
};

TSettings& Settings();

// The file that keeps the mail password: in the user's configuration
// folder, mode 0600.
std::string MailPasswordFileName();

}  // namespace Meterix
