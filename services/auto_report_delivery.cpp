// The three ways a finished report leaves the program.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/formats/replacing_file_stream.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/system/os_util.h"
#include "kinlet/net/http/https_client.h"
#include "kinlet/net/http/url.h"
#include "platform/os/data_folder.h"
#include "services/auto_report.h"
#include "transfer/email_sender.h"

namespace Meterix {

namespace {

const char* PeriodText(uint8_t Period) {
  switch (Period) {
    case apDaily:
      return "Daily report";
    case apWeekly:
      return "Weekly report";
    default:
      return "Monthly report";
  }
}

// Why the report must not be written to Path, or "" when it may.  The path
// comes from the shared database, where another user of a group-shared
// data folder could name any file this user may write: only a plain file of
// this user's own, in a folder nobody else can swap it in, is replaced.
std::string FileRefusal(const std::string& Path) {
  if (Path.empty() || Path[0] != '/') return Path + ": the report's file name is not an absolute path";
  if (Path.back() == '/') return Path + ": the report's file name names a folder";
  // Named as the report's: the target may lie anywhere (/tmp), never in the
  // data folder the same rules guard.
  if (const std::string Why = Platform::TrustedFileRefusal(Path, Path + ": the report's folder"); !Why.empty())
    return Why;
  struct stat St {};
  if (lstat(Path.c_str(), &St) == 0 && St.st_uid != geteuid()) return Path + " belongs to another user";
  return {};
}

}  // namespace

void TAutoReport::DeliverEmail(const std::string& Report) {
  TEmailMessage Message;
  Message.Subject = FormatText("[%s] %s %s", {OSUtilities().GetComputerName(), "Meterix",
                                              Language().Translate(PeriodText(Period))});
  Message.Body = Message.Subject;
  Message.Attachments.Add(std::string("Meterix") + AutoReportExtension(Format), AutoReportMimeType(Format), Report);
  Message.Recipients = Target;
  std::string Error;
  if (!EmailSender().Send(Settings().GetEmailSettings(), Message, Error)) throw EAutoReportException(Error);
}

void TAutoReport::DeliverFile(const std::string& Report) {
  const std::string Path = OSUtilities().ExpandEnvironment(ExpandDateMacros(Target));
  if (const std::string Why = FileRefusal(Path); !Why.empty()) throw EAutoReportException(Why);
  TReplacingFileStream File(Path);
  File.Write(Report.data(), Report.size());
  File.Commit();
}

void TAutoReport::DeliverHttpPost(const std::string& Report) {
  const std::string Shown = Kinlet::UrlForMessage(Target);
  Kinlet::TKinletUrl Url;
  if (!Kinlet::ParseUrl(Target, Url))
    throw EAutoReportException(FormatText("HTTP POST %s: %s", {Shown, "the address is not a valid http(s) URL"}));
  if (Url.Scheme != "https" && !Settings().Hidden().ReportAllowHttp)
    throw EAutoReportException(
        FormatText("HTTP POST %s: %s", {Shown, "the report is sent only over https (ReportAllowHttp is off)"}));
  Kinlet::TKinletHttpsClient Client;
  Client.ContentType = std::string(AutoReportMimeType(Format)) + "; charset=utf-8";
  Client.Body = Report;
  if (!Client.Execute("POST", Target))
    throw EAutoReportException(FormatText("HTTP POST %s: %s", {Shown, Client.LastError}));
  const int32_t Status = Client.StatusCode();
  if (Status < 200 || Status > 204)
    throw EAutoReportException(FormatText("HTTP POST %s: %d %s", {Shown, Status, Client.ReasonPhrase()}));
}

}  // namespace Meterix
