// The options in their stored order, for the loader, the saver and tests
// that walk every option.  Each visitor member takes the key, the holder and
// the default (a value, or a function for a derived default, evaluated just
// before the key is read, from what was loaded before it).
#pragma once

#include "core/settings/color_scheme.h"
#include "core/system/display_metrics.h"
#include "core/system/os_util.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"

namespace Meterix {

// One body serves every visitor, so an option's key, kind and default are paired in one place. The
// order matters: a derived default may read only options visited above it, so a new option belongs
// below whatever its default needs. Constant defaults are repeated as initial values in
// settings.h, which hold until a load; change both together.
template <class TVisitor>
void TSettings::VisitOptions(TVisitor& V) {
  THidden& H = *FHidden;
  // The quota's options live outside this object, so visiting any TSettings also reaches what
  // Quota() returns.
  TQuota& Q = Quota();
  V.Language("CurrLang");
  V.Bool("DarkMode", DarkMode, [] { return OSUtilities().IsDarkTheme(); });
  V.Bool("TaskBar", TaskBar, true);
  // Tells the visitor that TaskBar now has its value, before the monitor, size and other options
  // are visited.
  V.TaskBarRead(TaskBar);
  V.Text("TaskMonitor", TaskMonitor, "");
  V.Bool("Transparent", Transparent, true);
  // The sizes are meant for 96 dpi and scaled to the screen: at 144 dpi the width is 180 * 144 /
  // 96 = 270 and the height 150. Multiplying first matters, because 144 / 96 in integers would be
  // 1.
  V.Int("TaskWidth", TaskWidth, [] { return 180 * DisplayMetrics().ScreenDpi() / 96; });
  V.Int("TaskHeight", TaskHeight, [] { return 100 * DisplayMetrics().ScreenDpi() / 96; });
  V.Byte("TaskAnchor", TaskAnchor, 2);
  V.Bool("TaskShowRates", TaskShowRates, true);
  V.Bool("TaskShowGraph", TaskShowGraph, true);
  V.Bool("TaskShowLabels", TaskShowLabels, false);
  V.Color("IgnoreColor", IgnoreColor, RGBToColor(180, 180, 220));
  V.Color("OnPeakColor", OnPeakColor, RGBToColor(250, 220, 110));
  V.Color("OffPeakColor", OffPeakColor, RGBToColor(150, 220, 100));
  V.Word("GraphHotkey", GraphHotkey, 0);
  V.Word("UsageHotkey", UsageHotkey, 0);
  V.Bool("ClickThrough", ClickThrough, false);
  V.Int("GraphOpacity", GraphOpacity, 50);
  V.Bool("GraphTitleBar", GraphTitleBar, true);
  V.Bool("EnableOpacity", EnableOpacity, false);
  V.Bool("DisplayAnibars", DisplayAnibars, false);
  V.Bool("AlwaysOnTop", AlwaysOnTop, true);
  V.Byte("GraphIconKind", GraphIconKind, 0);
  V.Byte("DisplayOrder", DisplayOrder, 1);
  V.Byte("LineType", LineType, 4);
  V.Bool("LeftToRight", LeftToRight, false);
  V.Bool("LogScale", LogScale, false);
  V.Bool("MinuteTicks", MinuteTicks, false);
  V.Bool("FixedScale", FixedScale, false);
  V.Byte("FixedScaleUnit", FixedScaleUnit, 3);
  V.Int("FixedScaleValue", FixedScaleValue, 0);
  V.Byte("DisplayUnit", DisplayUnit, 1);
  V.Text("FontName", FontName, "default");
  V.Int("FontSize", FontSize, 0);
  // Must stay above the colours, whose defaults are looked up by this name.
  V.Text("ColorScheme", ColorScheme, [] { return DefaultColorScheme(); });
  // A stored name that is no built-in scheme takes the default scheme's
  // colours instead of ending the load.
  auto Scheme = [this] {
    // Looked up at each call, not when the lambda is made, so it sees the name just read. The
    // callers dereference the result unchecked, so DefaultColorScheme must return a name that Find
    // knows.
    const TColorScheme* S = ColorSchemes().Find(ColorScheme.Get());
    return S ? S : ColorSchemes().Find(DefaultColorScheme());
  };
  // The scheme supplies only the default; a colour the user has stored takes precedence over it.
  V.Color("BackColor", BackColor, [Scheme] { return Scheme()->Back; });
  V.Color("RecvColor", RecvColor, [Scheme] { return Scheme()->Recv; });
  V.Color("SendColor", SendColor, [Scheme] { return Scheme()->Send; });
  V.Color("TextColor", TextColor, [Scheme] { return Scheme()->Text; });
  V.Bool("EnableGradient", EnableGradient, true);
  // Derived from BackColor as it now stands, which may be the user's own colour and not the
  // scheme's, so this has to follow BackColor.
  V.Color("GradientColor", GradientColor, [this] { return CompanionColor(BackColor); });
  V.Bool("EnableBackImage", EnableBackImage, false);
  V.Text("BackImageFileName", BackImageFileName, "");
  V.Int("GraphLineStep", GraphLineStep, 1);
  V.Int("WeekStartsOn", WeekStartsOn, [] { return DefaultWeekStart(); });
  V.Int("MonthStartsOn", MonthStartsOn, 1);
  V.Bool("ShowUsageChart", ShowUsageChart, false);
  V.Byte("UsageChartType", UsageChartType, 0);
  V.Byte("GeneralLeftPane", GeneralLeftPane, 0);
  V.Byte("GeneralRightPane", GeneralRightPane, 5);
  V.Int("SlidingWindowHours", SlidingWindowHours, 24);
  // A custom range that was never set starts and ends on the current day.
  V.Date("CustomDateFrom", CustomDateFrom, [] { return Today(); });
  V.Date("CustomDateTo", CustomDateTo, [] { return Today(); });
  V.Byte("TrackMode", TrackMode, 0);
  V.Byte("TrayClick", TrayClick, 0);
  V.Byte("TrayHover", TrayHover, 0);
  V.Bool("GraphToolbar", GraphToolbar, true);
  V.Bool("EnableUptime", EnableUptime, false);
  V.Bool("EnablePeerSync", EnablePeerSync, false);
  V.Byte("NetSelection", NetSelection, 0);
  V.Byte("DisplayFormat", DisplayFormat, 2);
  V.Byte("VolumeUnit", VolumeUnit, 0);
  // No default is passed, so the visitor itself settles what a missing password means.
  V.Password("UserPass", UserPass);
  V.Bool("EnableAutoSpeedTest", EnableAutoSpeedTest, false);
  V.Int("AutoSpeedTestMinutes", AutoSpeedTestMinutes, 60);
  V.Bool("EnableUpdateAutoCheck", EnableUpdateAutoCheck, false);
  // Kept as a whole number, so the cast drops any fraction; with no stored value the last check
  // reads as today.
  V.Int("UpdateLastAutoCheck", UpdateLastAutoCheck, [] { return static_cast<int32_t>(Today()); });
  V.Byte("QuotaKind", Q.Kind, 0);
  V.Byte("QuotaHours", Q.Hours, 0);
  V.Byte("QuotaTraffic", Q.Traffic, 0);
  V.Byte("QuotaUnit", Q.Unit, 0);
  V.Unsigned("QuotaOnPeakAllowance", Q.OnPeakAllowance, 0);
  V.Unsigned("QuotaOffPeakAllowance", Q.OffPeakAllowance, 0);
  V.Bool("QuotaNotifyEnabled", QuotaNotifyEnabled, false);
  V.Int("QuotaNotifyThreshold", QuotaNotifyThreshold, 75);
  V.Byte("QuotaReminderType", QuotaReminderType, 1);
  // Now rather than Today, so the default includes the time of day at which it was evaluated.
  V.Date("QuotaNextNotify", QuotaNextNotify, [] { return Now(); });
  V.Bool("NotificationEnabled", NotificationEnabled, false);
  V.Byte("NotifyCondition", NotifyCondition, 0);
  V.Byte("NotifyComparison", NotifyComparison, 0);
  V.Byte("NotifySizeUnit", NotifySizeUnit, 0);
  V.Int("NotifySizeValue", NotifySizeValue, 0);
  V.Byte("NotifyTimeUnit", NotifyTimeUnit, 0);
  V.Int("NotifyTimeValue", NotifyTimeValue, 0);
  V.Byte("NotifyHours", NotifyHours, 2);
  V.Byte("NotifyActions", NotifyActions, 0);
  V.Text("NotifyExecFile", NotifyExecFile, "");
  V.Text("NotifyMessage", NotifyMessage, "");
  V.Byte("NotifyShutdown", NotifyShutdown, 0);
  V.Text("SmtpHost", SmtpHost, "");
  V.Text("SmtpAddr", SmtpAddr, "");
  V.Text("SmtpUser", SmtpUser, "");
  // The third argument is no default but the function that names the file, passed uncalled so that
  // the visitor decides whether to ask for the path.
  V.Secret("SmtpPass", SmtpPass, MailPasswordFileName);
  V.Bool("SmtpAuto", SmtpAuto, false);
  V.Byte("SmtpConn", SmtpConn, 0);
  // The hidden options follow, held in H. Their keys share one table with those above, so a key
  // must be unique across both groups.
  V.Bool("ThousandSeparator", H.ThousandSeparator, true);
  V.Int("NumberOfDecimals", H.NumberOfDecimals, 0);
  V.Byte("VolumeMult", H.VolumeMult, 0);
  V.Int("MeanSamples", H.MeanSamples, 5);
  V.Bool("SmoothGraph", H.SmoothGraph, true);
  V.Bool("OriginAxis", H.OriginAxis, true);
  V.Text("GraphDataFile", H.GraphDataFile, "");
  V.Int("GraphDataPeriod", H.GraphDataPeriod, 1);
  V.Text("CustomRanges", H.CustomRanges, "");
  // The holder itself starts empty, so these targets appear only once a load has applied the
  // default.
  V.Text("UptimeTargets", H.UptimeTargets, DefaultUptimeTargets);
  V.Text("SmtpCertPin", H.SmtpCertPin, "");
  V.Text("MailServiceUrl", H.MailServiceUrl, "");
  V.Text("MailServiceSender", H.MailServiceSender, "");
  V.Text("TlsCaFile", H.TlsCaFile, "");
  V.Int("TlsMinVersion", H.TlsMinVersion, 12);
  V.Text("WebSearchUrl", H.WebSearchUrl, "");
  V.Text("GeoDatabaseUrl", H.GeoDatabaseUrl, "");
  V.Bool("ReportAllowHttp", H.ReportAllowHttp, false);
  V.Text("SpeedTestUrl", H.SpeedTestUrl, "");
  // A constant separate from the uptime list: changing the first address there does not change
  // this one.
  V.Text("SpeedTestPingTarget", H.SpeedTestPingTarget, DefaultSpeedTestPingTarget);
  V.Int("AutoSpeedTestMaxMiB", H.AutoSpeedTestMaxMiB, 0);
  V.Text("UpdateVersionUrl", H.UpdateVersionUrl, "");
  V.Text("UpdateDownloadUrl", H.UpdateDownloadUrl, "");
  V.Text("HelpUrl", H.HelpUrl, "");
}

}  // namespace Meterix
