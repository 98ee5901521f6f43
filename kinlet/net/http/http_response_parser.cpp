/*
 * Parses an HTTP/1.x response from pieces of any size, as a state machine that Feed drives. Status
 * line, header, chunk-size and trailer lines come through ReadLine, which joins those split
 * between calls; DecideBody then picks the framing from the method, status and headers, and
 * TakeBody hands out body slices without copying them. Feed reports one event per call and how
 * much it consumed, so the caller calls again with the rest. Completion and failure last until
 * Reset, which must come before each new response. FinishAtClose settles what the end of the
 * stream means.
 */
#include "kinlet/net/http/http_response_parser.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "kinlet/net/http/url.h"

namespace Kinlet {

namespace {

using TState = TKinletHttpParseState;
using TResult = TKinletHttpFeedResult;

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// A decimal of at most 18 digits after leading zeros, so it fits an int64.
bool ParseDecimal(std::string_view Text, int64_t& Value) {
  if (Text.empty()) return false;
  for (char C : Text)
    if (!IsDigit(C)) return false;
  size_t First = 0;
  while (First < Text.size() && Text[First] == '0') ++First;
  // Leading zeros do not count: "007" gives 7, and a text of zeros alone leaves no digits and
  // gives 0.
  if (Text.size() - First > 18) return false;
  Value = 0;
  for (size_t I = First; I < Text.size(); ++I) Value = Value * 10 + (Text[I] - '0');
  return true;
}

}  // namespace

TKinletHttpResponseParser::TKinletHttpResponseParser() { Reset("GET"); }

// The method is needed because a reply to HEAD has no body, whatever its headers say.
void TKinletHttpResponseParser::Reset(const std::string& AMethod) {
  FState = TState::psStatusLine;
  FHeaders.Clear();
  FLineBuffer.clear();
  FVersion = 0;
  FStatusCode = 0;
  FReasonPhrase.clear();
  FMethod = AMethod;
  FBodyKind = TKinletHttpBodyKind::bkNone;
  FRemaining = 0;
  FBodyReceived = 0;
  FHeaderBytes = 0;
  FKeepAlive = false;
  FErrorText.clear();
  FBodyData = nullptr;
  FBodyLength = 0;
  FInterimResponses = 0;
}

// Keeps the first error text, and returns false so that a parsing step can fail in a single return
// statement.
bool TKinletHttpResponseParser::Fail(const std::string& Text) {
  FState = TState::psError;
  FKeepAlive = false;
  if (FErrorText.empty()) FErrorText = Text;
  return false;
}

// Takes one line from Data at Pos, without its line ending. The view points into Data or into
// FLine, so it must be used before the next ReadLine call or a change to the input. With no line
// feed in sight, the bytes are stored and consumed, and the next call goes on from there.
TKinletHttpResponseParser::TLineResult TKinletHttpResponseParser::ReadLine(const uint8_t* Data, size_t Size,
                                                                           size_t& Pos, std::string_view& Line) {
  const uint8_t* Start = Data + Pos;
  const size_t Available = Size - Pos;
  const auto* Lf = static_cast<const uint8_t*>(std::memchr(Start, '\n', Available));
  const size_t Count = Lf ? size_t(Lf - Start) : Available;
  // Tested before anything is stored, so a line that never ends cannot grow FLineBuffer past the
  // limit. The count includes a carriage return but not the line feed.
  if (Count + FLineBuffer.size() > size_t(MaxLineLength)) {
    Fail("header line exceeds " + std::to_string(MaxLineLength) + " bytes");
    return TLineResult::lrError;
  }
  // Count is at most MaxLineLength here, so the sum cannot overflow.
  const int64_t Grown = int64_t(FHeaderBytes) + int64_t(Count) + (Lf ? 1 : 0);
  FHeaderBytes = int32_t(std::min<int64_t>(Grown, INT32_MAX));
  // A line that lies whole in the input, with nothing pending, is returned as a view without a
  // copy.
  if (FLineBuffer.empty() && Lf) {
    size_t Length = Count;
    if (Length > 0 && Start[Length - 1] == '\r') --Length;
    Line = std::string_view(reinterpret_cast<const char*>(Start), Length);
    Pos += Count + 1;
  } else {
    // Reserving twice the need keeps a line that arrives byte by byte from being reallocated at
    // each call.
    if (FLineBuffer.capacity() < FLineBuffer.size() + Count) FLineBuffer.reserve(2 * (FLineBuffer.size() + Count));
    FLineBuffer.append(reinterpret_cast<const char*>(Start), Count);
    Pos += Count;
    if (Lf) {
      ++Pos;
      // The finished line moves to FLine so that the view stays valid while FLineBuffer is emptied
      // for the next line.
      FLine.swap(FLineBuffer);
      FLineBuffer.clear();
      // Removed only once the line is whole, because the carriage return and the line feed may
      // arrive in different calls.
      if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
      Line = FLine;
    }
  }
  if (Grown > MaxHeaderBytes) {
    Fail("header block exceeds " + std::to_string(MaxHeaderBytes) + " bytes");
    return TLineResult::lrError;
  }
  return Lf ? TLineResult::lrLine : TLineResult::lrNeedMore;
}

bool TKinletHttpResponseParser::ParseStatusLine(std::string_view Line) {
  // 12 is the length of the shortest accepted line, such as "HTTP/1.1 200".
  if (Line.size() < 12 || Line.substr(0, 7) != "HTTP/1.") return Fail("not an HTTP/1.x response");
  // FVersion is 1 for HTTP/1.0 and 2 for HTTP/1.1; 0 means that no status line has been read.
  if (Line[7] == '0') FVersion = 1;
  else if (Line[7] == '1') FVersion = 2;
  else return Fail("unsupported HTTP version");
  if (Line[8] != ' ') return Fail("malformed status line");
  size_t P = 9;
  while (P < Line.size() && Line[P] == ' ') ++P;
  // Checked again because extra spaces may have used up the length: three digits must remain from
  // P on.
  if (Line.size() - P < 3) return Fail("malformed status line");
  if (!IsDigit(Line[P]) || !IsDigit(Line[P + 1]) || !IsDigit(Line[P + 2])) return Fail("malformed status code");
  // Exactly three digits are taken: "200" passes and "2000" is refused, not cut short.
  if (P + 3 < Line.size() && IsDigit(Line[P + 3])) return Fail("malformed status code");
  FStatusCode = (Line[P] - '0') * 100 + (Line[P + 1] - '0') * 10 + (Line[P + 2] - '0');
  FReasonPhrase.assign(TrimControlAndSpace(Line.substr(P + 3)));
  FState = TState::psHeaders;
  return true;
}

// Line must not be empty, as its first character is read at once; Feed handles blank lines before
// calling. Trailers come through here too and join FHeaders, but by then the framing is decided,
// so they cannot change it.
bool TKinletHttpResponseParser::ParseHeaderLine(std::string_view Line) {
  if (Line[0] == ' ' || Line[0] == '\t') {
    if (!FHeaders.AppendToLast(Line)) return Fail("continuation line before any header");
    return true;
  }
  if (FHeaders.Count() >= MaxHeaderCount)
    return Fail("more than " + std::to_string(MaxHeaderCount) + " header fields");
  const size_t Colon = Line.find(':');
  // A line without a colon, or with nothing before it, is skipped and does not fail the response.
  // Past this test Colon is at least 1, which the look at Colon - 1 below relies on.
  if (Colon == std::string_view::npos || Colon == 0) return true;
  const std::string_view Name = TrimControlAndSpace(Line.substr(0, Colon));
  if (Name.empty()) return true;
  // "Content-Length :" is read as the framing header by some parsers and
  // ignored by others; a response that can be framed two ways is refused.
  if (static_cast<unsigned char>(Line[Colon - 1]) <= 32 &&
      (SameTextAscii(Name, "Content-Length") || SameTextAscii(Name, "Transfer-Encoding")))
    return Fail("whitespace before the colon on " + std::string(Name));
  FHeaders.Add(Name, TrimControlAndSpace(Line.substr(Colon + 1)));
  return true;
}

// Called at the blank line after the headers. The order of the tests matters: interim responses
// first, then those without a body, then Transfer-Encoding ahead of Content-Length, and last a
// body that runs until the connection closes.
bool TKinletHttpResponseParser::DecideBody() {
  if (FStatusCode >= 100 && FStatusCode <= 199 && FStatusCode != 101) {
    // An interim response such as 100 is dropped and the parser waits for another status line.
    // Each gets a fresh header allowance, so their number is limited instead.
    if (++FInterimResponses > MaxInterimResponses) return Fail("too many interim responses");
    FHeaders.Clear();
    FHeaderBytes = 0;
    FState = TState::psStatusLine;
    return true;
  }
  // HTTP/1.0 closes unless "keep-alive" is given; HTTP/1.1 stays open unless "close" is.
  FKeepAlive = FVersion == 1 ? FHeaders.HasToken("Connection", "keep-alive") : !FHeaders.HasToken("Connection", "close");
  // These end here even with a length: a HEAD reply with "Content-Length: 500" is complete at
  // once, and waiting for 500 bytes would stall.
  if (SameTextAscii(FMethod, "HEAD") || FStatusCode == 204 || FStatusCode == 304 || FStatusCode < 200) {
    FBodyKind = TKinletHttpBodyKind::bkNone;
    FState = TState::psComplete;
    // After 101 the connection speaks another protocol.
    if (FStatusCode == 101) FKeepAlive = false;
    return true;
  }
  if (FHeaders.Contains("Transfer-Encoding")) {
    const std::string Codings = FHeaders.CombinedValue("Transfer-Encoding");
    std::string_view Last;
    size_t Start = 0;
    while (Start <= Codings.size()) {
      const size_t Comma = std::min(Codings.find(',', Start), Codings.size());
      const std::string_view Item = TrimControlAndSpace(std::string_view(Codings).substr(Start, Comma - Start));
      // The last non-empty coding decides: "gzip, chunked" is read as chunks, while "gzip" alone
      // runs until close.
      if (!Item.empty()) Last = Item;
      Start = Comma + 1;
    }
    if (SameTextAscii(Last, "chunked")) {
      FBodyKind = TKinletHttpBodyKind::bkChunked;
      FState = TState::psChunkSize;
      // Both framings at once: the connection may be out of step with a
      // proxy that believed the length, so it is not used again.
      if (FHeaders.Contains("Content-Length")) FKeepAlive = false;
      return true;
    }
    FBodyKind = TKinletHttpBodyKind::bkUntilClose;
    FKeepAlive = false;
    FState = TState::psBodyToClose;
    return true;
  }
  if (FHeaders.Contains("Content-Length")) {
    bool Found = false;
    int64_t Length = 0;
    for (int32_t I = 0; I < FHeaders.Count(); ++I) {
      if (!SameTextAscii(FHeaders.NameAt(I), "Content-Length")) continue;
      const std::string_view All = FHeaders.ValueAt(I);
      size_t Start = 0;
      while (Start <= All.size()) {
        const size_t Comma = std::min(All.find(',', Start), All.size());
        const std::string_view Raw = All.substr(Start, Comma - Start);
        Start = Comma + 1;
        if (Raw.empty()) continue;
        int64_t Value = 0;
        if (!ParseDecimal(TrimControlAndSpace(Raw), Value)) return Fail("malformed Content-Length");
        // Repeated lengths must agree, within a field or across fields: "5, 5" is read as 5, "5,
        // 6" is refused.
        if (Found && Value != Length) return Fail("conflicting Content-Length values");
        Found = true;
        Length = Value;
      }
    }
    if (!Found) return Fail("empty Content-Length");
    if (MaxBodySize > 0 && Length > MaxBodySize)
      return Fail("Content-Length exceeds " + std::to_string(MaxBodySize) + " bytes");
    FBodyKind = TKinletHttpBodyKind::bkContentLength;
    FRemaining = Length;
    // A zero length must complete here, since the fixed-body state would wait for a byte that is
    // not coming.
    FState = Length == 0 ? TState::psComplete : TState::psFixedBody;
    return true;
  }
  FBodyKind = TKinletHttpBodyKind::bkUntilClose;
  // The close is what marks the end of this body, so no second response can follow.
  FKeepAlive = false;
  FState = TState::psBodyToClose;
  return true;
}

bool TKinletHttpResponseParser::ParseChunkSize(std::string_view Line) {
  // Anything after a semicolon is an extension and is ignored: "1A;x=1" gives 26.
  const std::string_view Size = TrimControlAndSpace(Line.substr(0, std::min(Line.find(';'), Line.size())));
  // 15 hex digits are 60 bits, so the value below cannot overflow an int64.
  if (Size.empty() || Size.size() > 15) return Fail("malformed chunk size");
  int64_t Value = 0;
  for (char C : Size) {
    const int D = HexDigit(C);
    if (D < 0) return Fail("malformed chunk size");
    Value = Value * 16 + D;
  }
  FRemaining = Value;
  FState = Value == 0 ? TState::psTrailers : TState::psChunkData;
  return true;
}

// Hands out the bytes from Pos on, at most Limit of them; a negative Limit means no bound. The
// slice points into Data and lasts only as long as the caller keeps that buffer unchanged.
bool TKinletHttpResponseParser::TakeBody(const uint8_t* Data, size_t Size, size_t& Pos, int64_t Limit) {
  size_t Take = Size - Pos;
  if (Limit >= 0 && uint64_t(Limit) < Take) Take = size_t(Limit);
  // FBodyLength has 32 bits, so a larger input is handed out over several calls.
  if (Take > size_t(INT32_MAX)) Take = size_t(INT32_MAX);
  FBodyData = Data + Pos;
  FBodyLength = int32_t(Take);
  FBodyReceived += int64_t(Take);
  Pos += Take;
  // The total is counted across slices because a chunked body, or one that runs until close,
  // announces no size beforehand.
  if (MaxBodySize > 0 && FBodyReceived > MaxBodySize)
    return Fail("body exceeds " + std::to_string(MaxBodySize) + " bytes");
  return true;
}

TKinletHttpFeedResult TKinletHttpResponseParser::Feed(const uint8_t* Data, size_t Size, size_t& Consumed) {
  size_t Pos = 0;
  FBodyData = nullptr;
  FBodyLength = 0;
  auto Report = [&](TResult R) {
    Consumed = Pos;
    return R;
  };
  for (;;) {
    std::string_view Line;
    switch (FState) {
      case TState::psStatusLine: {
        const TLineResult L = ReadLine(Data, Size, Pos, Line);
        if (L == TLineResult::lrError) return Report(TResult::hfError);
        if (L == TLineResult::lrNeedMore) return Report(TResult::hfNeedMore);
        // Blank lines before the status line are skipped.
        if (Line.empty()) continue;
        if (!ParseStatusLine(Line)) return Report(TResult::hfError);
        continue;
      }
      case TState::psHeaders: {
        const TLineResult L = ReadLine(Data, Size, Pos, Line);
        if (L == TLineResult::lrError) return Report(TResult::hfError);
        if (L == TLineResult::lrNeedMore) return Report(TResult::hfNeedMore);
        if (Line.empty()) {
          if (!DecideBody()) return Report(TResult::hfError);
          // DecideBody went back to the status line, so this was an interim response: the caller
          // gets no event for it.
          if (FState == TState::psStatusLine) continue;
          return Report(TResult::hfHeaders);
        }
        if (!ParseHeaderLine(Line)) return Report(TResult::hfError);
        continue;
      }
      case TState::psFixedBody:
      case TState::psChunkData: {
        if (Pos >= Size) return Report(TResult::hfNeedMore);
        const size_t Before = Pos;
        const bool Ok = TakeBody(Data, Size, Pos, FRemaining);
        // With a chunk of 10 bytes and 4 at hand, 6 remain and the state stays; at 0 a chunk still
        // needs its closing line.
        FRemaining -= int64_t(Pos - Before);
        if (!Ok) return Report(TResult::hfError);
        if (FRemaining == 0) FState = FState == TState::psFixedBody ? TState::psComplete : TState::psChunkEnd;
        return Report(TResult::hfBody);
      }
      case TState::psBodyToClose: {
        if (Pos >= Size) return Report(TResult::hfNeedMore);
        if (!TakeBody(Data, Size, Pos, -1)) return Report(TResult::hfError);
        return Report(TResult::hfBody);
      }
      case TState::psChunkSize: {
        const TLineResult L = ReadLine(Data, Size, Pos, Line);
        if (L == TLineResult::lrError) return Report(TResult::hfError);
        if (L == TLineResult::lrNeedMore) return Report(TResult::hfNeedMore);
        if (!ParseChunkSize(Line)) return Report(TResult::hfError);
        // The allowance starts over after each size line. Otherwise a long body in small chunks
        // would reach the header limit through its size lines alone.
        FHeaderBytes = 0;
        continue;
      }
      case TState::psChunkEnd: {
        const TLineResult L = ReadLine(Data, Size, Pos, Line);
        if (L == TLineResult::lrError) return Report(TResult::hfError);
        if (L == TLineResult::lrNeedMore) return Report(TResult::hfNeedMore);
        // The line after the data must be blank; anything else means that the data did not end
        // where the size said.
        if (!Line.empty()) {
          Fail("malformed chunk terminator");
          return Report(TResult::hfError);
        }
        FHeaderBytes = 0;
        FState = TState::psChunkSize;
        continue;
      }
      case TState::psTrailers: {
        const TLineResult L = ReadLine(Data, Size, Pos, Line);
        if (L == TLineResult::lrError) return Report(TResult::hfError);
        if (L == TLineResult::lrNeedMore) return Report(TResult::hfNeedMore);
        if (Line.empty()) {
          FState = TState::psComplete;
          continue;
        }
        if (!ParseHeaderLine(Line)) return Report(TResult::hfError);
        continue;
      }
      case TState::psComplete:
        // Nothing is consumed here, so bytes after the response stay with the caller, who can tell
        // that they are there.
        return Report(TResult::hfComplete);
      case TState::psError:
        return Report(TResult::hfError);
    }
  }
}

// To be called when the stream has ended. A body that runs until close is thereby complete, while
// a fixed or chunked body still short of its end is an error.
TKinletHttpFeedResult TKinletHttpResponseParser::FinishAtClose() {
  if (FState == TState::psHeaders && FVersion != 0) {
    FLineBuffer.clear();
    DecideBody();
    FKeepAlive = false;
  }
  switch (FState) {
    case TState::psBodyToClose:
      FState = TState::psComplete;
      FKeepAlive = false;
      return TResult::hfComplete;
    case TState::psComplete:
      return TResult::hfComplete;
    case TState::psError:
      return TResult::hfError;
    default:
      Fail("connection closed before the response was complete");
      return TResult::hfError;
  }
}

}  // namespace Kinlet
