/*
 * Fetches the database on the worker thread into a temporary file, checks that file and only then
 * renames it into place. Download reports failure by throwing; DoExecute turns the exception into
 * FErrorText unless the fetch was cancelled, then queues OnFinished. FCancelled links the threads:
 * TerminatedSet sets it, the receive loop polls it, and DoExecute uses it to tell a cancel from a
 * failure.
 */
#include "services/geo_location_fetcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/system/gui_dispatcher.h"
#include "kinlet/net/http/url.h"
#include "services/file_image.h"
#include "services/mmdb_reader.h"
#include "transfer/http_proxy_settings.h"
#include "transfer/http_transfer_request.h"
#include "transfer/http_transfer_session.h"

namespace Meterix {
namespace {

using namespace Kinlet;

// The temporary file of one download: removed unless it was renamed into
// place.  Its name does not end in ".mmdb", so no reader ever takes it.
class TTemporaryFile {
 public:
  explicit TTemporaryFile(const std::string& Folder) {
    std::string Pattern = Folder + "/.geo-download-XXXXXX";
    std::vector<char> Name(Pattern.begin(), Pattern.end());
    Name.push_back('\0');
    FFd = mkostemp(Name.data(), O_CLOEXEC);  // mode 0600
    if (FFd < 0) throw std::runtime_error(Folder + ": " + std::strerror(errno));
    FPath = Name.data();
    // Group members' instances share a group-writable folder and its files.
    struct stat St;
    // mkostemp gives mode 0600, and the rename keeps the file's mode, so without this the other
    // members of the group could not read the finished database.
    if (stat(Folder.c_str(), &St) == 0 && (St.st_mode & S_IWGRP)) fchmod(FFd, 0660);
  }
  ~TTemporaryFile() {
    if (FFd >= 0) close(FFd);
    if (!FPath.empty()) unlink(FPath.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  int Fd() const { return FFd; }
  void Write(const char* Data, size_t Size) {
    while (Size > 0) {
      const ssize_t N = write(FFd, Data, Size);
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) throw std::runtime_error(FPath + ": " + std::strerror(errno));
      Data += N;
      Size -= size_t(N);
    }
  }
  // Flushes the file and renames it to Target, replacing what was there.
  void Commit(const std::string& Target) {
    // The data is flushed before the rename, so the final name does not come to stand for contents
    // that have not reached the disk.
    if (fsync(FFd) != 0 || rename(FPath.c_str(), Target.c_str()) != 0)
      throw std::runtime_error(Target + ": " + std::strerror(errno));
    // An empty path tells the destructor that there is nothing left to unlink.
    FPath.clear();
  }

 private:
  int FFd = -1;
  std::string FPath;
};

std::string TooLarge() {
  return FormatText(Language().Translate("The IP database is larger than %d MiB"),
                    {int64_t(TGeoLocationFetcher::MaxDatabaseSize >> 20)});
}

}  // namespace

TGeoLocationFetcher::TGeoLocationFetcher(std::string Folder, std::string Url)
    : FFolder(std::move(Folder)), FUrl(std::move(Url)), FSession(std::make_unique<THttpTransferSession>()) {}

// Called here and not left to the base destructor: by then the members the worker uses would be
// gone, and TerminatedSet would no longer reach this class's override.
TGeoLocationFetcher::~TGeoLocationFetcher() { Stop(); }

// The flag must be set before the session is cancelled: the cancel makes a waiting receive fail,
// and DoExecute must already see that failure as a cancel.
void TGeoLocationFetcher::TerminatedSet() {
  FCancelled = true;
  FSession->Cancel();
  TSignalledThread::TerminatedSet();
}

void TGeoLocationFetcher::Progress(int64_t Total) {
  // Download checks Total against MaxDatabaseSize first, and 256 MiB (268435456) fits an int32_t,
  // so the cast loses nothing.
  FReceived = int32_t(uint32_t(uint64_t(Total)));
  if (OnProgress) {
    const int32_t R = FReceived;
    // The queued call holds copies of the callback and the number, so it does not touch this
    // object when it runs.
    GuiDispatcher().Queue([Call = OnProgress, R] { Call(R); });
  }
}

void TGeoLocationFetcher::DoExecute() {
  try {
    Download();
  } catch (const std::exception& E) {
    if (!FCancelled) FErrorText = E.what();
  }
  // Covers a cancel that arrives after the error text was stored.
  if (FCancelled) FErrorText.clear();
  if (OnFinished) GuiDispatcher().Queue(OnFinished);
}

void TGeoLocationFetcher::Download() {
  if (FUrl.empty()) throw std::runtime_error(Language().Translate("The IP database download is not configured"));
  TKinletUrl Url;
  if (!ParseUrl(FUrl, Url)) throw std::runtime_error("Invalid URL: " + UrlForMessage(FUrl));
  if (Url.Scheme != "https") throw std::runtime_error(Language().Translate("The IP database can only be downloaded over https"));

  THttpTransferSession& Session = *FSession;
  Session.ConnectTimeout = Session.SendTimeout = Session.ReceiveTimeout = TimeoutMs;
  Session.Proxy = THttpProxySettings::FromEnvironment();
  Session.TlsPolicy = TlsPolicy;
  THttpTransferRequest R(Session, "GET", Url);
  R.Send(0);
  R.ReceiveResponse();
  if (R.StatusCode() != 200)
    throw std::runtime_error(FormatText("HTTP GET %s: %d %s", {UrlForMessage(FUrl), int64_t(R.StatusCode()), R.ReasonPhrase()}));
  if (R.ContentLength() > MaxDatabaseSize) throw std::runtime_error(TooLarge());

  // Made only once the status and declared length are accepted. Being in the target's own folder,
  // it can be renamed into place without crossing file systems.
  TTemporaryFile File(FFolder);
  std::vector<char> Slice(SliceSize);
  int64_t Total = 0;
  for (;;) {
    if (FCancelled) return;
    const size_t Got = R.ReadData(Slice.data(), Slice.size());
    if (Got == 0) break;
    Total += int64_t(Got);
    // The declared length is not relied on: the bytes really received are counted, and checked
    // before they are written.
    if (Total > MaxDatabaseSize) throw std::runtime_error(TooLarge());
    File.Write(Slice.data(), Got);
    Progress(Total);
  }
  if (FCancelled || Total == 0) return;

  TFileImage Image;
  std::string Why;
  // Read takes the bytes by offset from 0, so it does not matter that the writes left the file
  // position at the end.
  if (!Image.Read(File.Fd(), Why)) throw std::runtime_error(Why);
  try {
    TMMDBReader(Image.Bytes()).Verify();
  } catch (const EMMDBError& E) {
    throw std::runtime_error(
        FormatText(Language().Translate("The downloaded file is not a valid IP database: %s"), {std::string(E.what())}));
  }
  File.Commit(FFolder + "/" + FileName);
  FDone = true;
}

}  // namespace Meterix
