// The response parser on a table of responses, each fed in every way a
// transport could deliver it: whole, cut once at every position, and one
// byte at a time.  The outcome must not depend on the cuts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kinlet/net/http/http_response_parser.h"

namespace Kinlet {
namespace {

using F = TKinletHttpFeedResult;

// The defaults describe a kept 200 answer to a GET, so a row names only what differs. Rows use
// designated initializers, which must follow the order of declaration; moving a field here can
// stop them from compiling.
struct TCase {
  std::string Name;
  std::string Data;
  std::string Method = "GET";
  bool CloseAtEnd = false;  // the peer closes after the last byte
  // Left unset, the parser keeps its own limit. A value of 0 is different: it means no limit at
  // all.
  std::optional<int64_t> MaxBodySize;
  // Expected:
  F Final = F::hfComplete;
  std::string Error;
  int Status = 200;
  std::string Body;
  bool KeepAlive = true;
  std::optional<std::string> Headers;  // "Name: value\n" per header, when checked
  std::string Leftover;                // bytes after the response, not consumed
  // Interim blocks are not reported, so even an answer that follows several of them counts one.
  int HeaderReports = 1;
};

// Final starts as hfNeedMore, which no row expects, so a run that ends without a verdict cannot
// pass.
struct TOutcome {
  F Final = F::hfNeedMore;
  std::string Error;
  int Status = 0;
  std::string Body;
  bool KeepAlive = false;
  int HeaderReports = 0;
  std::string Headers;
  std::string Leftover;
  std::string Fault;  // a broken promise of the parser itself
};

std::string HeaderText(const TKinletHttpHeaders& H) {
  std::string Out;
  for (int32_t I = 0; I < H.Count(); ++I) Out += H.NameAt(I) + ": " + H.ValueAt(I) + "\n";
  return Out;
}

// Feeds the segments as a client would: unconsumed bytes stay in front.
TOutcome Parse(const TCase& C, const std::vector<std::string>& Segments) {
  TKinletHttpResponseParser P;
  P.Reset(C.Method);
  if (C.MaxBodySize) P.MaxBodySize = *C.MaxBodySize;
  TOutcome Out;
  std::string Pending;
  size_t Offset = 0;  // bytes of Pending already consumed
  size_t Next = 0;
  // The bound turns a parser that makes no progress into a failed case instead of a test that
  // hangs.
  for (int Guard = 0; Guard < 10000000; ++Guard) {
    size_t Consumed = 0;
    const size_t Given = Pending.size() - Offset;
    // The first call comes before a segment was added and so offers no bytes; the parser has to
    // answer it with hfNeedMore.
    const F R = P.Feed(reinterpret_cast<const uint8_t*>(Pending.data()) + Offset, Given, Consumed);
    if (Consumed > Given) Out.Fault = "consumed more than it was given";
    if (R == F::hfBody) {
      if (P.BodyLength() <= 0) Out.Fault = "an empty body slice";
      // The slice is copied before Pending changes or Feed runs again, so nothing here relies on
      // how long the pointer stays valid.
      Out.Body.append(reinterpret_cast<const char*>(P.BodyData()), size_t(P.BodyLength()));
    }
    Offset += Consumed;
    if (R == F::hfHeaders) {
      ++Out.HeaderReports;
      continue;
    }
    if (R == F::hfBody) continue;
    if (R == F::hfNeedMore) {
      // More input may be asked for only after everything given was consumed. The parser must hold
      // a partial line itself and not leave it with the caller.
      if (Offset != Pending.size()) Out.Fault = "asked for more while holding back bytes";
      if (Next < Segments.size()) {
        // Consumed bytes are dropped only when a new segment arrives; until then Offset moves on,
        // which avoids shifting the string after every call.
        Pending.erase(0, Offset);
        Offset = 0;
        Pending += Segments[Next++];
        continue;
      }
      // When the input has run out, a closing peer lets the parser decide whether the response was
      // complete.
      Out.Final = C.CloseAtEnd ? P.FinishAtClose() : F::hfNeedMore;
    } else {
      Out.Final = R;
    }
    break;
  }
  // What was never delivered is added to what was not consumed. Fed byte by byte, the parser
  // finishes before it sees "EXTRA", yet the leftover must equal that of the whole feed.
  Pending.erase(0, Offset);
  while (Next < Segments.size()) Pending += Segments[Next++];
  if (Out.Final == F::hfError && P.State() != TKinletHttpParseState::psError) Out.Fault = "error outside psError";
  if (Out.Final == F::hfError) {
    size_t Consumed = 0;
    // An error is final: one more byte must be refused too. As the error text is read only
    // afterwards, this also checks that the extra call leaves the first message in place.
    if (P.Feed(reinterpret_cast<const uint8_t*>("x"), 1, Consumed) != F::hfError) Out.Fault = "left the error state";
  }
  Out.Error = P.ErrorText();
  Out.Status = P.StatusCode();
  Out.KeepAlive = P.KeepAlive();
  Out.Headers = HeaderText(P.Headers());
  Out.Leftover = Pending;
  return Out;
}

void Check(const TCase& C, const TOutcome& O, const std::string& How) {
  SCOPED_TRACE(C.Name + " (" + How + ")");
  EXPECT_EQ(O.Fault, "");
  EXPECT_EQ(O.Final, C.Final);
  EXPECT_EQ(O.Error, C.Error);
  if (C.Final == F::hfComplete) {
    EXPECT_EQ(O.Status, C.Status);
    EXPECT_EQ(O.Body, C.Body);
    EXPECT_EQ(O.KeepAlive, C.KeepAlive);
    EXPECT_EQ(O.HeaderReports, C.HeaderReports);
    EXPECT_EQ(O.Leftover, C.Leftover);
  } else {
    // After an error the status and body may hold anything, but the connection must not be offered
    // for reuse.
    EXPECT_FALSE(O.KeepAlive);
  }
  if (C.Headers) {
    EXPECT_EQ(O.Headers, *C.Headers);
  }
}

std::vector<TCase> Cases() {
  std::vector<TCase> L;
  auto Add = [&](TCase C) { L.push_back(std::move(C)); };
  auto Fails = [&](std::string Name, std::string Data, std::string Error, bool Close = false) {
    TCase C;
    C.Name = std::move(Name);
    C.Data = std::move(Data);
    C.Final = F::hfError;
    C.Error = std::move(Error);
    C.CloseAtEnd = Close;
    L.push_back(std::move(C));
  };
  // Exactly five bytes belong to the body; the rest stays with the caller as the start of whatever
  // comes next.
  Add({.Name = "length", .Data = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", .Body = "hello",
       .Headers = "Content-Length: 5\n", .Leftover = "EXTRA"});
  Add({.Name = "empty lines before the status and bare line feeds",
       .Data = "\r\n\nHTTP/1.1 201 Created\nContent-Length: 2\n\nok", .Status = 201, .Body = "ok"});
  Add({.Name = "interim block then the answer",
       .Data = "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nX-Final: 2\r\nContent-Length: 1\r\n\r\nz",
       .Body = "z", .Headers = "X-Final: 2\nContent-Length: 1\n"});
  // The method is given in lower case, and the announced 1000 bytes must still not be waited for.
  Add({.Name = "HEAD with a length", .Data = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", .Method = "head"});
  Add({.Name = "204", .Data = "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", .Status = 204});
  Add({.Name = "304", .Data = "HTTP/1.1 304 Not Modified\r\n\r\n", .Status = 304});
  // After 101 the bytes belong to another protocol, so they are left unread and the connection is
  // not kept for HTTP.
  Add({.Name = "101 ends the exchange", .Data = "HTTP/1.1 101 Switching\r\nUpgrade: x\r\n\r\nraw", .Status = 101,
       .KeepAlive = false, .Leftover = "raw"});
  Add({.Name = "equal lengths in one header", .Data = "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello",
       .Body = "hello"});
  // Lengths are compared as numbers, so 005 equals 5, and the empty item between two commas is
  // skipped. An item that holds a blank is malformed instead, as the row with "5, ,5" shows.
  Add({.Name = "equal lengths in two headers and empty items",
       .Data = "HTTP/1.1 200 OK\r\nContent-Length: 5,,5\r\nContent-Length: 005\r\n\r\nhello", .Body = "hello"});
  Fails("conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
        "conflicting Content-Length values");
  Fails("a length of blanks", "HTTP/1.1 200 OK\r\nContent-Length: 5, ,5\r\n\r\n", "malformed Content-Length");
  Fails("a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 0x5\r\n\r\n", "malformed Content-Length");
  // The value would fit in 64 bits; it is the number of digits that is refused.
  Fails("a length of 19 digits", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000000\r\n\r\n",
        "malformed Content-Length");
  Fails("an empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", "empty Content-Length");
  Fails("whitespace before a framing colon", "HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\nhello",
        "whitespace before the colon on Content-Length");
  Fails("whitespace before the coding colon", "HTTP/1.1 200 OK\r\ntransfer-encoding\t: chunked\r\n\r\n",
        "whitespace before the colon on transfer-encoding");
  // A blank before the colon is fatal only for the two headers that frame the body. Here the name
  // is trimmed to "X-Other", and the lines without a colon or a name are dropped.
  Add({.Name = "whitespace before another colon is harmless",
       .Data = "HTTP/1.1 200 OK\r\nX-Other : 1\r\nbroken line\r\n: no name\r\nContent-Length: 0\r\n\r\n",
       .Headers = "X-Other: 1\nContent-Length: 0\n"});
  // The codings of both headers form one list, and chunked at its end means chunk framing. The
  // size A is 10 in hex, its extension is ignored, and the trailer field joins the other headers.
  Add({.Name = "gzip then chunked is chunked",
       .Data = "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: , chunked ,\r\n\r\n"
               "3\r\nabc\r\nA;name=value\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n",
       .Body = "abc0123456789",
       .Headers = "Transfer-Encoding: gzip\nTransfer-Encoding: , chunked ,\nX-Trailer: t\n"});
  // As chunked is not the last coding, the chunk lines are not interpreted: they come out as body
  // bytes until the peer closes.
  Add({.Name = "chunked then gzip runs until close",
       .Data = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n3\r\nabc\r\n0\r\n\r\n", .CloseAtEnd = true,
       .Body = "3\r\nabc\r\n0\r\n\r\n", .KeepAlive = false});
  // Chunked wins over the length of 99, but a response that carries both costs the connection its
  // reuse.
  Add({.Name = "chunked with a length as well is not kept",
       .Data = "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
       .Body = "hi", .KeepAlive = false});
  // The value is only 1; as with the decimal length, the count of digits decides.
  Fails("16 hex digits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0000000000000001\r\nx\r\n0\r\n\r\n",
        "malformed chunk size");
  Fails("a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n;x\r\n",
        "malformed chunk size");
  Fails("a chunk without its terminator", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhiX\r\n",
        "malformed chunk terminator");
  Add({.Name = "HTTP/1.0 without keep-alive", .Data = "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", .Body = "x",
       .KeepAlive = false});
  Add({.Name = "HTTP/1.0 with keep-alive",
       .Data = "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx", .Body = "x"});
  Add({.Name = "HTTP/1.1 with close", .Data = "HTTP/1.1 200 OK\r\nConnection: foo, close\r\nContent-Length: 1\r\n\r\nx",
       .Body = "x", .KeepAlive = false});
  Add({.Name = "a body until close", .Data = "HTTP/1.0 200 OK\r\n\r\nall of it", .CloseAtEnd = true,
       .Body = "all of it", .KeepAlive = false});
  Add({.Name = "closed right after the header block", .Data = "HTTP/1.1 200 OK\r\nX: 1\r\n\r\n", .CloseAtEnd = true,
       .KeepAlive = false});
  // The close itself ends the header block: nothing reports headers.
  Add({.Name = "closed inside the header block", .Data = "HTTP/1.1 200 OK\r\nX: 1\r\nY: par", .CloseAtEnd = true,
       .KeepAlive = false, .Headers = "X: 1\n", .HeaderReports = 0});
  Fails("a truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
        "connection closed before the response was complete", true);
  Fails("closed before a status", "HTTP/1.1 20", "connection closed before the response was complete", true);
  Fails("HTTP/2", "HTTP/2 200 OK\r\n\r\n", "not an HTTP/1.x response");
  // The next rows walk through the checks of the status line: enough characters, the version, the
  // blank after it, then a code of exactly three digits.
  Fails("too short", "HTTP/1.1 20\r\n", "not an HTTP/1.x response");
  Fails("HTTP/1.2", "HTTP/1.2 200 OK\r\n", "unsupported HTTP version");
  Fails("no space after the version", "HTTP/1.1x200 OK\r\n", "malformed status line");
  Fails("spaces but no code", "HTTP/1.1     20\r\n", "malformed status line");
  Fails("a letter in the code", "HTTP/1.1 2x0 OK\r\n", "malformed status code");
  Fails("four digits", "HTTP/1.1 2000 OK\r\n", "malformed status code");
  Fails("continuation first", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", "continuation line before any header");
  // The blanks around the continuation shrink to a single one between the two pieces.
  Add({.Name = "a folded header", .Data = "HTTP/1.1 200 OK\r\nX-Long: a\r\n \t b \r\nContent-Length: 0\r\n\r\n",
       .Headers = "X-Long: a b\nContent-Length: 0\n"});
  Add({.Name = "code 000 and the reason trimmed", .Data = "HTTP/1.1   000  Odd  \r\nContent-Length: 0\r\n\r\n",
       .Status = 0});

  // "X-Long: " takes the other 8 characters, so the line has 8192. A CR counts towards the limit
  // and the LF does not, so the same line fails with CR LF and passes with a bare LF.
  const std::string Long(8192 - 8, 'a');
  Fails("a line of 8192 characters and CR LF", "HTTP/1.1 200 OK\r\nX-Long: " + Long + "\r\n\r\n",
        "header line exceeds 8192 bytes");
  Add({.Name = "a line of 8192 characters and LF", .Data = "HTTP/1.1 200 OK\r\nX-Long: " + Long + "\nContent-Length: 0\n\n"});

  std::string Hundred;
  for (int I = 0; I < 100; ++I) Hundred.append("H").append(std::to_string(I)).append(": v\r\n");
  // The last CR LF is cut off and put back in front of a folded line, which continues H99 and must
  // not count as a 101st header.
  Add({.Name = "100 headers and a folded line",
       .Data = "HTTP/1.1 200 OK\r\n" + Hundred.substr(0, Hundred.size() - 2) + "\r\n more\r\n\r\n",
       .CloseAtEnd = true, .KeepAlive = false});
  Fails("101 headers", "HTTP/1.1 200 OK\r\n" + Hundred + "H100: v\r\n\r\n", "more than 100 header fields");
  std::string Big;
  // 70 lines of about 1007 bytes make 70480, over the 65536 of the block, while the number of
  // headers and the length of each line stay within their own limits.
  for (int I = 0; I < 70; ++I) Big += "H" + std::to_string(I) + ": " + std::string(1000, 'b') + "\r\n";
  Fails("a header block over 64 KiB", "HTTP/1.1 200 OK\r\n" + Big + "\r\n", "header block exceeds 65536 bytes");
  std::string ManyChunkLines = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The chunk lines alone come to 3000 times 44, or 132000 bytes. They pass only because the
  // budget of the header block starts afresh for each of them.
  for (int I = 0; I < 3000; ++I) ManyChunkLines += "1;" + std::string(40, 'e') + "\r\nx\r\n";
  ManyChunkLines += "0\r\n\r\n";
  Add({.Name = "chunk lines restart the header budget", .Data = ManyChunkLines, .Body = std::string(3000, 'x')});

  const std::string Interim = "HTTP/1.1 100 Continue\r\n\r\n";
  std::string Sixteen;
  for (int I = 0; I < 16; ++I) Sixteen += Interim;
  Add({.Name = "16 interim blocks", .Data = Sixteen + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", .Body = "ok"});
  Fails("17 interim blocks", Sixteen + Interim + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
        "too many interim responses");

  const std::string Kilo(1000, 'k');
  Add({.Name = "no body limit", .Data = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + Kilo, .MaxBodySize = 0,
       .Body = Kilo});
  Add({.Name = "a body at the limit", .Data = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + Kilo,
       .MaxBodySize = 1000, .Body = Kilo});
  TCase OverLength;
  OverLength.Name = "a length over the limit";
  // There is no body in the data: the announced length alone must be enough for the refusal.
  OverLength.Data = "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n";
  OverLength.MaxBodySize = 1000;
  OverLength.Final = F::hfError;
  OverLength.Error = "Content-Length exceeds 1000 bytes";
  Add(OverLength);
  TCase OverChunked;
  OverChunked.Name = "a chunked body over the limit";
  // 3E9 is 1001 in hex, one byte more than the limit, matching the thousand letters and the "z".
  OverChunked.Data = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3E9\r\n" + Kilo + "z\r\n0\r\n\r\n";
  OverChunked.MaxBodySize = 1000;
  OverChunked.Final = F::hfError;
  OverChunked.Error = "body exceeds 1000 bytes";
  Add(OverChunked);
  // The copy takes over the limit and the expected error; only the framing differs, since the same
  // bound holds when no length is announced.
  TCase OverClose = OverChunked;
  OverClose.Name = "a body until close over the limit";
  OverClose.Data = "HTTP/1.0 200 OK\r\n\r\n" + Kilo + "z";
  OverClose.CloseAtEnd = true;
  Add(OverClose);
  return L;
}

TEST(ResponseParser, EveryCaseAtEverySplit) {
  for (const TCase& C : Cases()) {
    Check(C, Parse(C, {C.Data}), "whole");
    std::vector<std::string> Bytes;
    for (char B : C.Data) Bytes.emplace_back(1, B);
    Check(C, Parse(C, Bytes), "byte by byte");
    // Every cut for short responses; a spread of cuts for the long ones.
    const size_t Step = C.Data.size() <= 1500 ? 1 : C.Data.size() / 150;
    // Above 1500 bytes the step gives about 150 cuts, because each cut parses the whole response
    // again. The one with 3000 chunks has some 141000 bytes.
    for (size_t Cut = 1; Cut < C.Data.size(); Cut += Step) {
      const TOutcome O = Parse(C, {C.Data.substr(0, Cut), C.Data.substr(Cut)});
      Check(C, O, "cut at " + std::to_string(Cut));
      // One failing cut is enough; the others would most likely repeat the same message many times
      // over.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(ResponseParser, ResetReadsTheNextResponseWithTheSameLimits) {
  TKinletHttpResponseParser P;
  P.MaxBodySize = 3;
  const std::string First = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n";
  size_t Consumed = 0;
  size_t Offset = 0;
  F R;
  // The loop only passes over the header report. The next result must already be the error, so the
  // chunk of 5 is refused by its size and none of its bytes are handed out first.
  do {
    R = P.Feed(reinterpret_cast<const uint8_t*>(First.data()) + Offset, First.size() - Offset, Consumed);
    Offset += Consumed;
  } while (R == F::hfHeaders);
  EXPECT_EQ(R, F::hfError);
  EXPECT_EQ(P.ErrorText(), "body exceeds 3 bytes");
  // Reset clears the error and the state but keeps MaxBodySize, which belongs to the caller.
  P.Reset("HEAD");
  EXPECT_EQ(P.State(), TKinletHttpParseState::psStatusLine);
  EXPECT_EQ(P.MaxBodySize, 3);
  EXPECT_EQ(P.ErrorText(), "");
  EXPECT_EQ(P.Method(), "HEAD");
  const std::string Second = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  // The length of 100 is over the limit of 3, yet no error follows, because an answer to HEAD has
  // no body to limit.
  EXPECT_EQ(P.Feed(reinterpret_cast<const uint8_t*>(Second.data()), Second.size(), Consumed), F::hfHeaders);
  EXPECT_EQ(Consumed, Second.size());
  // Completion is a report of its own and needs no further input, so a caller has to call Feed
  // again after the headers even when it has nothing left to give.
  EXPECT_EQ(P.Feed(nullptr, 0, Consumed), F::hfComplete);
}

}  // namespace
}  // namespace Kinlet
