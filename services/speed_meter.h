// The speed test's HTTP requests on the transfer layer: one small GET whose
// body is kept (the service's meta answer), POSTs of a given number of zero
// bytes, and GETs whose body is counted and thrown away.  Every chunk is
// handed at once to a byte handler, so the caller can sample the rate.
//
// One session is kept for the meter's life, so a connection left open by a
// cleanly finished exchange carries the next request to the same host and
// port.  Abort may be called from any thread: besides the flag the loops
// read between chunks, it shuts the session's sockets down, so a transfer
// blocked on a silent server ends at once instead of at its time-out.
//
// An upload counts what the server's system took: bytes written minus
// what still waits in our socket's send queue, the rest when the answer
// arrives.  Counting bytes written would run ahead of the line by a send
// buffer's worth.  The handler of an upload or a download is called with
// 0 once the request is out, where the server's own clock for it starts,
// and EndTick keeps when the transfer ended (an upload's answer came, a
// download's last byte arrived, however late it was read): the server's
// figure is the bytes over that time (TRateSampler::Close).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Kinlet {
class THttpTransferSession;
class THttpTransferRequest;
}

namespace Meterix {

class TSpeedMeter {
 public:
  using TDataHandler = std::function<void(uint32_t Count)>;
  static constexpr size_t BufferSize = 262144;

  TSpeedMeter();
  ~TSpeedMeter();
  TSpeedMeter(const TSpeedMeter&) = delete;
  TSpeedMeter& operator=(const TSpeedMeter&) = delete;

  int32_t Timeout = 15;  // seconds: name lookup, connect, send, receive
  std::string Referer;
  // A tick at which a running upload or download ends as a short, but
  // successful, transfer; 0 = none.
  uint64_t StopAtTick = 0;
  // The last transfer ended at StopAtTick.
  bool CutShort = false;
  // When the last upload's answer came or the last download's last byte
  // arrived; 0 when it did not end so.
  uint64_t EndTick = 0;

  int32_t StatusCode = 0;
  uint64_t ByteCount = 0;
  std::string LastError;
  // When LastError is a sentence for the user with a name in it (a failed
  // name lookup): its English pattern, the key of its translations, and
  // the name.  Empty otherwise.
  std::string LastErrorPattern, LastErrorName;

  // Any thread.
  void Abort();
  bool IsAborted() const { return FAbortFlag.load() != 0; }
  void Reset();

  bool Get(const std::string& Url, std::string& Body);
  bool Download(const std::string& Url, const TDataHandler& OnData);
  bool Upload(const std::string& Url, int64_t Size, const TDataHandler& OnData);
  bool Execute(const std::string& Method, const std::string& Url, int64_t UploadSize, const TDataHandler& OnData,
               std::string* Body);

  static bool IsSuccessStatus(int32_t Code) { return Code >= 200 && Code <= 299; }
  // "https://" or no scheme: TLS on 443; "http://": plain on 80 (either in
  // any letter case).  A numeric port after the host replaces the default;
  // an IPv6 literal loses its brackets.
  static void ParseUrl(const std::string& Url, bool& Secure, std::string& Host, uint16_t& Port, std::string& Path);

 private:
  bool Fail(const std::string& Message);
  void CountBytes(uint64_t Count);
  void HandOver(uint32_t Count);
  void NoteLastByte(const Kinlet::THttpTransferRequest& R);
  bool ShouldStop() const;
  bool DoRequest(const std::string& Method, const std::string& Url, int64_t UploadSize, std::string* Body);

  std::unique_ptr<Kinlet::THttpTransferSession> FSession;
  std::atomic<uint32_t> FAbortFlag{0};
  TDataHandler FOnData;
  bool FHandlerFailed = false;
  std::vector<char> FBuffer;
  std::string FConnectedHost;
  uint16_t FConnectedPort = 0;
};

}  // namespace Meterix
