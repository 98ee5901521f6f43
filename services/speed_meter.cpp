/*
 * Runs one HTTP request at a time over a kept session and reports the bytes moved to a handler as
 * they go. Get, Download and Upload all go through Execute, which clears the last results, holds
 * the handler for the length of the call and turns an exception into a false result. DoRequest
 * sends the request, reads the answer and judges it. Bytes pass through CountBytes to HandOver,
 * where a throwing handler sets a flag that ends the loops. An abort stands across requests until
 * Reset clears it.
 */
#include "services/speed_meter.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/settings/text_format.h"
#include "core/system/tick_count.h"
#include "kinlet/net/http/url.h"
#include "kinlet/net/socket/errors.h"
#include "transfer/http_transfer_request.h"
#include "transfer/http_transfer_session.h"
#include "transfer/resolve_failure.h"
#include "transfer/url_client.h"

namespace Meterix {

using namespace Kinlet;

namespace {

constexpr int64_t BodyTooLarge = 4294967296;

// Thrown past the transfer layer to end a request without a text of its own.
struct TStopped {};

}  // namespace

TSpeedMeter::TSpeedMeter() : FSession(std::make_unique<THttpTransferSession>()), FBuffer(BufferSize) {
  FSession->Proxy = THttpProxySettings::FromEnvironment();
}

TSpeedMeter::~TSpeedMeter() = default;

void TSpeedMeter::Abort() {
  // The flag goes up before the sockets go down, so a transfer woken by the cancel finds it set
  // and reports "aborted" instead of the layer's error.
  FAbortFlag.exchange(1);
  FSession->Cancel();
}

void TSpeedMeter::Reset() {
  FAbortFlag.exchange(0);
  FSession->ResetCancel();
  StatusCode = 0;
  ByteCount = 0;
  LastError.clear();
  LastErrorPattern.clear();
  LastErrorName.clear();
}

void TSpeedMeter::ParseUrl(const std::string& Url, bool& Secure, std::string& Host, uint16_t& Port,
                           std::string& Path) {
  int32_t P = 0;
  TUrlClient::SplitUrl(Url, Secure, Host, Path, P);
  if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']') Host = Host.substr(1, Host.size() - 2);
  Port = uint16_t(P);
}

bool TSpeedMeter::Fail(const std::string& Message) {
  // The first text stands: once a handler has failed, a later Fail("aborted") returns false but
  // leaves "the byte handler failed" in place.
  if (LastError.empty()) LastError = Message;
  return false;
}

void TSpeedMeter::CountBytes(uint64_t Count) {
  if (Count == 0) return;
  ByteCount += Count;
  if (!FOnData) return;
  // A chunk larger than the handler's count type is handed over in parts.
  while (Count > 0 && !FHandlerFailed) {
    // 5,000,000,000 bytes go out as 4,294,967,295 and then 705,032,705.
    const uint32_t Part = uint32_t(std::min<uint64_t>(Count, 0xFFFFFFFFu));
    Count -= Part;
    HandOver(Part);
  }
}

void TSpeedMeter::HandOver(uint32_t Count) {
  if (!FOnData) return;
  try {
    FOnData(Count);
  } catch (...) {
    // The exception ends here; the transfer loops find the flag at their next check and give up.
    FHandlerFailed = true;
    LastError = "the byte handler failed";
  }
}

// A download ends when its last byte reached this system, as the
// server's figure ends when it handed that byte on.  A reader held up (a
// loaded machine, a slow decryption) finds it there long after, with
// megabytes before it in the receive queue: the system's clock of the
// latest arrival, not the time we got to look, ends the transfer.
void TSpeedMeter::NoteLastByte(const THttpTransferRequest& R) {
  const uint64_t Tick = GetTickCount64();
  const int64_t Ago = R.MillisecondsSinceInput();
  // Input that came 40 ms ago, seen at tick 5000, gives 4960. The inner minimum keeps the unsigned
  // subtraction from wrapping when the age exceeds the tick.
  EndTick = Ago > 0 ? Tick - std::min<uint64_t>(uint64_t(Ago), Tick) : Tick;
}

bool TSpeedMeter::ShouldStop() const { return IsAborted() || FHandlerFailed; }

bool TSpeedMeter::Get(const std::string& Url, std::string& Body) { return Execute("GET", Url, 0, nullptr, &Body); }

bool TSpeedMeter::Download(const std::string& Url, const TDataHandler& OnData) {
  return Execute("GET", Url, 0, OnData, nullptr);
}

bool TSpeedMeter::Upload(const std::string& Url, int64_t Size, const TDataHandler& OnData) {
  // Cleared here as well because a negative size returns before Execute would do it.
  StatusCode = 0;
  ByteCount = 0;
  LastError.clear();
  if (Size < 0) return Fail("negative size");
  return Execute("POST", Url, Size, OnData, nullptr);
}

bool TSpeedMeter::Execute(const std::string& Method, const std::string& Url, int64_t UploadSize,
                          const TDataHandler& OnData, std::string* Body) {
  if (Body) Body->clear();
  StatusCode = 0;
  ByteCount = 0;
  LastError.clear();
  LastErrorPattern.clear();
  LastErrorName.clear();
  CutShort = false;
  EndTick = 0;
  FHandlerFailed = false;
  if (IsAborted()) return Fail("aborted");
  FOnData = OnData;
  bool Ok = false;
  try {
    Ok = DoRequest(Method, Url, UploadSize, Body);
  } catch (...) {
    // Keeps an earlier text if there is one; otherwise whatever escaped DoRequest gets this
    // general one.
    Ok = Fail("transport fault");
  }
  FOnData = nullptr;
  if (!Ok && Body) Body->clear();
  return Ok;
}

bool TSpeedMeter::DoRequest(const std::string& Method, const std::string& UrlText, int64_t UploadSize,
                            std::string* Body) {
  bool Secure = true;
  std::string Host, Path;
  uint16_t Port = 0;
  ParseUrl(UrlText, Secure, Host, Port, Path);
  if (UploadSize >= BodyTooLarge) return Fail("body too large");
  TKinletUrl Url;
  // ParseUrl took the brackets off an IPv6 literal; a colon in the host tells that they must go
  // back before the port is appended.
  const bool Literal6 = Host.find(':') != std::string::npos;
  const std::string Normal = std::string(Secure ? "https://" : "http://") + (Literal6 ? "[" + Host + "]" : Host) +
                             ":" + std::to_string(Port) + Path;
  if (Host.empty() || Port == 0 || !Kinlet::ParseUrl(Normal, Url)) return Fail("cannot connect");

  // One open connection at a time: another host or port replaces it.
  if (!FConnectedHost.empty() && (Port != FConnectedPort || !SameTextAscii(Host, FConnectedHost)))
    FSession->DropKept();
  FConnectedHost = Host;
  FConnectedPort = Port;
  const int32_t Ms = Timeout > 0 ? Timeout * 1000 : 0;
  FSession->ConnectTimeout = FSession->SendTimeout = FSession->ReceiveTimeout = Ms;

  THttpTransferRequest R(*FSession, Method, Url);
  R.FollowRedirects = false;
  R.Headers.Add("Cache-Control", "no-cache");
  R.Headers.Add("Pragma", "no-cache");
  if (!Referer.empty()) R.Headers.Add("Referer", Referer);

  // The layer's own text for what failed (the system's or the TLS reason),
  // unless the failure is our own abort; a failed name lookup is said in
  // a sentence of its own.
  auto LayerFailure = [&](const std::exception& E) {
    if (IsAborted()) return Fail("aborted");
    const TResolveFailureText Lookup = ResolveFailureTextOf(E);
    if (Lookup.Pattern && LastError.empty()) {
      LastErrorPattern = Lookup.Pattern;
      LastErrorName = Lookup.Host;
      return Fail(FormatText(Lookup.Pattern, {Lookup.Host}));
    }
    return Fail(E.what());
  };

  uint64_t Acknowledged = 0;  // of the upload, reported to the handler
  bool CutAtDeadline = false;
  try {
    R.Send(UploadSize);
    HandOver(0);
    if (UploadSize > 0) {
      // The buffer also receives response bodies, so what an earlier request left in it must be
      // wiped before it is sent as zeros.
      std::memset(FBuffer.data(), 0, FBuffer.size());
      int64_t Written = 0;
      while (Written < UploadSize) {
        if (ShouldStop()) return Fail("aborted");
        // Looked at between chunks only, so a write already under way finishes first.
        if (StopAtTick != 0 && GetTickCount64() >= StopAtTick) {
          CutAtDeadline = true;
          break;
        }
        const size_t Chunk = size_t(std::min<int64_t>(UploadSize - Written, int64_t(FBuffer.size())));
        R.WriteData(FBuffer.data(), Chunk);
        Written += int64_t(Chunk);
        const int64_t Queued = std::max<int64_t>(R.QueuedOutput(), 0);
        // With 262,144 bytes written and 100,000 still queued, 162,144 count as taken. Only growth
        // over Acknowledged is reported, so no byte is counted twice.
        const uint64_t Taken = uint64_t(std::max<int64_t>(Written - Queued, 0));
        if (Taken > Acknowledged) {
          CountBytes(Taken - Acknowledged);
          Acknowledged = Taken;
        }
      }
      if (CutAtDeadline) {
        // What the server's system took by now; the request is dropped
        // with its connection.
        const int64_t Queued = std::max<int64_t>(R.QueuedOutput(), 0);
        const uint64_t Taken = uint64_t(std::max<int64_t>(Written - Queued, 0));
        if (Taken > Acknowledged) CountBytes(Taken - Acknowledged);
        CutShort = true;
        // CountBytes may just have run the handler, so a failure there, or an abort meanwhile,
        // still turns the cut upload into a false result.
        return !ShouldStop() || Fail("aborted");
      }
    }
    R.ReceiveResponse();
    if (UploadSize > 0) EndTick = GetTickCount64();
  } catch (const std::exception& E) {
    return LayerFailure(E);
  }
  // An answer, whatever its status, settles the bytes last seen in the queue: with 2,097,152 sent
  // and 1,900,000 acknowledged, 197,152 are added.
  if (UploadSize > 0 && uint64_t(UploadSize) > Acknowledged) CountBytes(uint64_t(UploadSize) - Acknowledged);

  StatusCode = R.StatusCode();
  const bool Success = IsSuccessStatus(StatusCode);
  // The body of an upload's answer or of an error status is read to its end but never counted as
  // traffic.
  const bool CountReceived = UploadSize == 0 && Success;
  const int64_t Expected = R.ContentLength();
  const bool Collect = Body && Success;
  std::string Collected;
  int64_t Received = 0;
  bool ReadError = false;
  for (;;) {
    if (IsAborted()) return Fail("aborted");
    if (FHandlerFailed) return false;
    // The deadline cuts a counted body only; reading an upload's answer goes on past it.
    if (StopAtTick != 0 && CountReceived && GetTickCount64() >= StopAtTick) {
      CutAtDeadline = true;
      break;
    }
    size_t Got = 0;
    try {
      Got = R.ReadData(FBuffer.data(), FBuffer.size());
    } catch (const std::exception& E) {
      if (IsAborted()) return Fail("aborted");
      // On a success status the loop just ends, and the completeness check below reports the
      // transfer as cut short.
      ReadError = true;
      if (!Success) return Fail("unexpected HTTP status");
      (void)E;
      break;
    }
    if (Got == 0) {
      // Reached with EndTick unset when no length was announced; otherwise the arrival time noted
      // at the last expected byte stands.
      if (CountReceived && EndTick == 0) EndTick = GetTickCount64();
      break;
    }
    if (Collect) {
      // The limit is on the whole body, checked before appending: 262,144 bytes pass, one more
      // fails.
      if (Collected.size() + Got > BufferSize) return Fail("the response body is too large");
      Collected.append(FBuffer.data(), Got);
    }
    Received += int64_t(Got);
    if (CountReceived) {
      CountBytes(Got);
      if (Expected >= 0 && Received >= Expected && EndTick == 0) NoteLastByte(R);
    }
  }
  // Must precede the completeness check, which would fail a download stopped before its announced
  // length.
  if (CutAtDeadline) {
    CutShort = true;
    return true;
  }
  bool Complete = !ReadError;
  // A clean end of data is not enough: 900 bytes of an announced 1000 still fail.
  if (Expected >= 0) Complete = Complete && Received >= Expected;
  if (!Success) return Fail("unexpected HTTP status");
  if (!Complete) return Fail("the transfer was cut short");
  if (Body) *Body = std::move(Collected);
  return true;
}

}  // namespace Meterix
