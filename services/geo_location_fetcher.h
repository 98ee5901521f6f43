// Downloads the IP database for the country flags on a worker thread of
// its own.  The connection monitor makes one when the user asks for the
// database, sets OnProgress and OnFinished, starts it, and reads Done and
// ErrorText when OnFinished runs; it then opens a new TGeoLocation.
//
// The file comes from outside, so what lands in the data folder is checked
// first: only https URLs are fetched (an http one fails before anything
// connects), at most MaxDatabaseSize bytes (a larger Content-Length is
// refused before the body, a longer body stopped), streamed slice by slice
// into a private temporary file of the data folder, never held in memory.
// Only a file that opens and passes TMMDBReader::Verify is renamed over
// FileName; any failure or a cancel removes the temporary file and leaves
// the previous database as it was (open readers keep their old file).
// Messages never show the URL's password.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/system/signalled_thread.h"
#include "kinlet/net/tls/tls_policy.h"

namespace Kinlet {
class THttpTransferSession;
}

namespace Meterix {

class TGeoLocationFetcher : public TSignalledThread {
 public:
  static constexpr int64_t MaxDatabaseSize = int64_t(256) << 20;
  static constexpr const char* FileName = "geolite2.mmdb";
  static constexpr size_t SliceSize = 64 * 1024;

  // Folder: the data folder; Url: the GeoDatabaseUrl option.
  TGeoLocationFetcher(std::string Folder, std::string Url);
  ~TGeoLocationFetcher() override;

  // The process's policy when not set.
  std::shared_ptr<const Kinlet::TKinletTlsPolicy> TlsPolicy;
  int32_t TimeoutMs = 30000;
  // Run on the GUI thread (queued): the bytes received so far (low 32
  // bits), and once the body has ended, whatever the outcome.
  std::function<void(int32_t Received)> OnProgress;
  std::function<void()> OnFinished;

  // Read after OnFinished: the failure, empty after success or cancel.
  const std::string& ErrorText() const { return FErrorText; }
  bool Done() const { return FDone; }
  bool Cancelled() const { return FCancelled.load(); }
  int32_t Received() const { return FReceived.load(); }

 protected:
  void DoExecute() override;
  // A stop request cancels the download at once: the session's connection
  // is shut down, so a receive waiting on a stalled server returns.
  void TerminatedSet() override;

 private:
  void Download();
  void Progress(int64_t Total);

  std::string FFolder;
  std::string FUrl;
  std::unique_ptr<Kinlet::THttpTransferSession> FSession;
  std::string FErrorText;
  bool FDone = false;
  std::atomic<bool> FCancelled{false};
  std::atomic<int32_t> FReceived{0};
};

}  // namespace Meterix
