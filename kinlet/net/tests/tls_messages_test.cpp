// The TLS writer, reader, framing, byte queue and byte helpers: limits at
// their exact edges, and the wiping rules (bytes that leave a queue are
// zeroed inside it; a queue drained as fast as it fills never grows).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kinlet/net/tls/tls_byte_queue.h"
#include "kinlet/net/tls/tls_bytes.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_framing.h"
#include "kinlet/net/tls/tls_reader.h"
#include "kinlet/net/tls/tls_writer.h"

using namespace Kinlet;

namespace {

// Runs Action and returns the TLS error's text and alert ("" and 0 when
// nothing was raised).
std::pair<std::string, int> Raised(const std::function<void()>& Action) {
  // Only EKinletTlsError is turned into a result. Another exception type leaves this function and
  // fails the test instead of passing as an unexpected text.
  try {
    Action();
  } catch (const EKinletTlsError& E) {
    return {E.what(), E.Alert};
  }
  return {"", 0};
}

// The parentheses pick the count-and-value constructor; with braces the two arguments would be
// read as a list of two bytes.
TBytes Filled(size_t Count, uint8_t Value) { return TBytes(Count, Value); }

}  // namespace

// Rows come in pairs around a limit where one exists. A successful vector counts its length prefix
// as well: 255 bytes plus 1 give 256, and 65535 plus 2 give 65537.
TEST(TlsWriter, VectorAndIntegerLimits) {
  struct TCase {
    const char* Name;
    std::function<void(TKinletTlsWriter&)> Write;
    int64_t Written;  // bytes written, or -1 when it must fail
    const char* Error;
  };
  // The range rows pass offset, then count: offset 2 with count 3 needs 5 bytes of an input that
  // has 4.
  const TCase Cases[] = {
      {"vector8 of 255", [](TKinletTlsWriter& W) { W.WriteVector8(Filled(255, 1)); }, 256, ""},
      {"vector8 of 256", [](TKinletTlsWriter& W) { W.WriteVector8(Filled(256, 1)); }, -1, "TLS vector8 is too long"},
      {"vector16 of 65535", [](TKinletTlsWriter& W) { W.WriteVector16(Filled(65535, 1)); }, 65537, ""},
      {"vector16 of 65536", [](TKinletTlsWriter& W) { W.WriteVector16(Filled(65536, 1)); }, -1,
       "TLS vector16 is too long"},
      {"uint24 max", [](TKinletTlsWriter& W) { W.WriteUInt24(0xFFFFFF); }, 3, ""},
      {"uint24 overflow", [](TKinletTlsWriter& W) { W.WriteUInt24(0x1000000); }, -1,
       "TLS uint24 value is out of range"},
      {"range past the end", [](TKinletTlsWriter& W) { W.WriteBytes(Filled(4, 1), 2, 3); }, -1,
       "TLS message input range is out of bounds"},
      {"negative range", [](TKinletTlsWriter& W) { W.WriteBytes(Filled(4, 1), -1, 1); }, -1,
       "TLS message input range is out of bounds"},
      {"negative growth", [](TKinletTlsWriter& W) { W.Grow(-1); }, -1, "Negative TLS message growth"},
      {"growth past 2^31-1", [](TKinletTlsWriter& W) {
         // The byte written first matters: 1 + INT32_MAX is 2^31, one past the limit, while an
         // empty writer would only be asked to reach it.
         W.WriteUInt8(0);
         W.Grow(INT32_MAX);
       }, -1, "TLS message size overflow"},
  };
  for (const TCase& Case : Cases) {
    // A new writer for each row keeps Count() equal to what that row wrote and keeps a failed
    // write from touching the next row.
    TKinletTlsWriter Writer;
    const auto [Text, Alert] = Raised([&] { Case.Write(Writer); });
    EXPECT_EQ(Text, Case.Error) << Case.Name;
    if (Case.Written >= 0) {
      EXPECT_EQ(Writer.Count(), Case.Written) << Case.Name;
    } else {
      // 80 is the TLS internal_error alert: these failures come from the caller's own arguments,
      // not from bytes a peer sent.
      EXPECT_EQ(Alert, 80) << Case.Name;
    }
  }
}

TEST(TlsWriter, BigEndianLayoutAndToBytesEmptiesTheWriter) {
  TKinletTlsWriter Writer;
  Writer.WriteUInt8(0x01);
  Writer.WriteUInt16(0x0203);
  Writer.WriteUInt24(0x040506);
  Writer.WriteVector8({0xAA});
  Writer.WriteVector16({0xBB, 0xCC});
  Writer.WriteBytes({9, 8, 7, 6}, 1, 2);
  // Read the expected bytes as 1 | 2 3 | 4 5 6 | length 1, AA | length 0 2, BB CC | 8 7. The last
  // pair is two bytes taken from offset 1 of 9 8 7 6.
  EXPECT_EQ(Writer.ToBytes(), (TBytes{1, 2, 3, 4, 5, 6, 1, 0xAA, 0, 2, 0xBB, 0xCC, 8, 7}));
  // ToBytes hands the content over and leaves no count or storage behind, so a second call yields
  // an empty result instead of the same message again.
  EXPECT_EQ(Writer.Count(), 0);
  EXPECT_EQ(Writer.Capacity(), 0);
  EXPECT_TRUE(Writer.ToBytes().empty());
}

// The steps build on each other: 1 byte takes the first 64, 1 + 64 = 65 no longer fits and doubles
// to 128, and 65 + 300 = 365 passes 256 and lands on 512.
TEST(TlsWriter, CapacityStartsAt64AndDoubles) {
  TKinletTlsWriter Writer;
  Writer.WriteUInt8(1);
  EXPECT_EQ(Writer.Capacity(), 64);
  Writer.WriteBytes(Filled(64, 2));
  EXPECT_EQ(Writer.Capacity(), 128);
  Writer.WriteBytes(Filled(300, 3));
  EXPECT_EQ(Writer.Capacity(), 512);
}

TEST(TlsReader, ReadsOnlyItsWindow) {
  TBytes Data(100);
  // Each byte equals its index, so a value read back shows which offset it came from.
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I);
  TKinletTlsReader Reader(Data, 4, 6);
  EXPECT_EQ(Reader.Remaining(), 6);
  // The window is offsets 4 to 9, so 7 bytes are refused although Data has more. The refused read
  // must consume nothing, or the next one would not start at 04 05.
  EXPECT_EQ(Raised([&] { Reader.ReadBytes(7); }).first, "Truncated TLS message");
  EXPECT_EQ(Reader.ReadUInt16(), 0x0405);
  EXPECT_EQ(Reader.ReadUInt32(), 0x06070809u);
  EXPECT_EQ(Reader.Remaining(), 0);
  // This call is not wrapped in Raised: at the end of the window it must return quietly, and an
  // exception would fail the test.
  Reader.ExpectEnd();
  EXPECT_EQ(Raised([&] { Reader.ReadUInt8(); }), (std::pair<std::string, int>{"Truncated TLS message", 50}));
  // 95 + 6 is 101, one past the 100 bytes, so the constructor itself has to refuse the window
  // before a read is tried.
  EXPECT_EQ(Raised([&] { TKinletTlsReader Bad(Data, 95, 6); }).first, "TLS message range is out of bounds");
  EXPECT_EQ(Raised([&] { TKinletTlsReader Bad(Data, -1, 2); }).first, "TLS message range is out of bounds");
}

TEST(TlsReader, VectorsAndTrailingData) {
  struct TCase {
    TBytes Input;
    std::function<TBytes(TKinletTlsReader&)> Read;
    TBytes Expected;
    const char* Error;
  };
  // The second row announces 3 bytes and carries 2. The fourth shows that a zero length is a valid
  // empty vector, not an error.
  const TCase Cases[] = {
      {{2, 7, 8}, [](TKinletTlsReader& R) { return R.ReadVector8(); }, {7, 8}, ""},
      {{0, 3, 1, 2}, [](TKinletTlsReader& R) { return R.ReadVector16(); }, {}, "Truncated TLS message"},
      {{0, 0, 1, 5}, [](TKinletTlsReader& R) { return R.ReadVector24(); }, {5}, ""},
      {{0, 0}, [](TKinletTlsReader& R) { return R.ReadVector16(); }, {}, ""},
      {{1, 7, 9}, [](TKinletTlsReader& R) {
         // The length 1 takes only the 7. The 9 is left over, and it is ExpectEnd, not the vector
         // read, that objects to it.
         TBytes V = R.ReadVector8();
         R.ExpectEnd();
         return V;
       }, {}, "Trailing data in TLS message"},
      {{0, 0, 2}, [](TKinletTlsReader& R) { return R.ReadBytes(-1); }, {}, "Truncated TLS message"},
  };
  for (const TCase& Case : Cases) {
    TKinletTlsReader Reader(Case.Input);
    TBytes Got;
    const auto [Text, Alert] = Raised([&] { Got = Case.Read(Reader); });
    EXPECT_EQ(Text, Case.Error);
    if (Text.empty()) {
      EXPECT_EQ(Got, Case.Expected);
    } else {
      // 50 is the TLS decode_error alert, the answer to malformed input, unlike the 80 the writer
      // raises for misuse by its caller.
      EXPECT_EQ(Alert, 50);
    }
  }
}

TEST(TlsFraming, HandshakeMessageAndPlainRecordLimits) {
  // The header is one type byte and a three-byte big-endian length that counts the body alone, so
  // an empty body still gives four bytes.
  EXPECT_EQ(BuildHandshakeMessage(2, {0xAB, 0xCD}), (TBytes{2, 0, 0, 2, 0xAB, 0xCD}));
  EXPECT_EQ(BuildHandshakeMessage(20, {}), (TBytes{20, 0, 0, 0}));
  // 0x1000000 is the first size that three length bytes cannot hold. The line after it takes one
  // byte less and expects 0xFFFFFF + 4 = 0x1000003 bytes.
  EXPECT_EQ(Raised([] { BuildHandshakeMessage(1, TBytes(0x1000000)); }),
            (std::pair<std::string, int>{"TLS handshake message is too large", 50}));
  EXPECT_EQ(BuildHandshakeMessage(1, TBytes(0xFFFFFF)).size(), 0x1000003u);

  // 16384 is the largest plaintext a TLS record may carry. With the 5-byte header that makes
  // 16389, and the length field reads 0x4000, or 40 00.
  const TBytes Full = BuildPlainRecord(22, Filled(16384, 5), 0x0301);
  ASSERT_EQ(Full.size(), 16389u);
  EXPECT_EQ(TBytes(Full.begin(), Full.begin() + 5), (TBytes{22, 3, 1, 0x40, 0x00}));
  // The two 22s are unrelated: the argument is the handshake content type, the expected value is
  // the record_overflow alert.
  EXPECT_EQ(Raised([] { BuildPlainRecord(22, Filled(16385, 5), 0x0303); }),
            (std::pair<std::string, int>{"TLS plaintext record is too large", 22}));
}

TEST(TlsByteQueue, PeekReadAndDiscardAtTheEdges) {
  TKinletTlsByteQueue Queue;
  TBytes Ten(10);
  for (size_t I = 0; I < Ten.size(); ++I) Ten[I] = static_cast<uint8_t>(I + 1);
  Queue.Append(Ten);
  // An empty range that starts exactly at the end is allowed. Offset 11 is refused below even
  // though it also asks for no bytes.
  EXPECT_TRUE(Queue.Peek(10, 0).empty());
  EXPECT_EQ(Queue.Peek(2, 3), (TBytes{3, 4, 5}));
  EXPECT_EQ(Queue.PeekByte(9), 10);
  struct TCase {
    std::function<void()> Action;
    const char* Error;
  };
  // All rows share one queue of 10 bytes, so each refusal must leave it as it was; the count after
  // the loop checks that. Append(Ten, 5, 6) would need 11 input bytes, and Read(Small, 2, 3) 5
  // output bytes of 4.
  const TCase Refused[] = {
      {[&] { Queue.PeekByte(10); }, "TLS buffer offset is out of bounds"},
      {[&] { Queue.PeekByte(-1); }, "TLS buffer offset is out of bounds"},
      {[&] { Queue.Peek(11, 0); }, "TLS buffer range is out of bounds"},
      {[&] { Queue.Peek(4, 7); }, "TLS buffer range is out of bounds"},
      {[&] { Queue.Peek(-1, 1); }, "TLS buffer range is out of bounds"},
      {[&] { Queue.Discard(11); }, "TLS discard range is out of bounds"},
      {[&] { Queue.Discard(-1); }, "TLS discard range is out of bounds"},
      {[&] { Queue.Append(Ten, 5, 6); }, "TLS input range is out of bounds"},
      {[&] {
         TBytes Small(4);
         Queue.Read(Small, 2, 3);
       }, "TLS output range is out of bounds"},
  };
  for (const TCase& Case : Refused) EXPECT_EQ(Raised(Case.Action), (std::pair<std::string, int>{Case.Error, 80}));
  EXPECT_EQ(Queue.Count(), 10);

  // The 0xEE filler makes a stray write visible. Read is offered 15 places from offset 5, has 10
  // bytes to give, and must leave Out[4] alone.
  TBytes Out(20, 0xEE);
  EXPECT_EQ(Queue.Read(Out, 5, 20 - 5), 10);
  EXPECT_EQ(TBytes(Out.begin() + 5, Out.begin() + 15), Ten);
  EXPECT_EQ(Out[4], 0xEE);
  // A queue that becomes empty moves both positions back to 0, whether Read or, further down,
  // Discard took the last bytes.
  EXPECT_EQ(Queue.Head(), 0);
  EXPECT_EQ(Queue.Tail(), 0);
  EXPECT_EQ(Queue.Read(Out, 0, 5), 0);

  Queue.Append(Ten);
  Queue.Discard(10);
  EXPECT_EQ(Queue.Head(), 0);
  EXPECT_EQ(Queue.Tail(), 0);
}

TEST(TlsByteQueue, BytesLeavingTheQueueAreWipedInside) {
  TKinletTlsByteQueue Queue;
  Queue.Append(Filled(40, 0x5A));
  Queue.Discard(16);
  EXPECT_EQ(Queue.Head(), 16);
  // Storage() exposes the raw array, including the part before Head that Peek cannot reach, which
  // is where the wiping shows.
  EXPECT_EQ(TBytes(Queue.Storage().begin(), Queue.Storage().begin() + 16), Filled(16, 0));
  TBytes Out(8);
  EXPECT_EQ(Queue.Read(Out, 0, 8), 8);
  EXPECT_EQ(Out, Filled(8, 0x5A));
  EXPECT_EQ(TBytes(Queue.Storage().begin(), Queue.Storage().begin() + 24), Filled(24, 0));
  // The wipe must stop at Head: after 16 + 8 bytes have left, the other 16 of the 40 are still
  // intact.
  EXPECT_EQ(Queue.Peek(0, 16), Filled(16, 0x5A));
  Queue.Read(Out, 0, 8);
  Queue.Read(Out, 0, 8);
  EXPECT_EQ(Queue.Count(), 0);
  // Draining the queue rewinds Head, so the final bytes have to be zeroed too, not just those
  // lying before the current Head.
  EXPECT_EQ(TBytes(Queue.Storage().begin(), Queue.Storage().begin() + 40), Filled(40, 0));
}

TEST(TlsByteQueue, DrainedAsFastAsFilledNeverGrows) {
  TKinletTlsByteQueue Queue;
  TBytes Chunk(100, 7), Out(100);
  Queue.Append(Chunk);
  Queue.Append(Chunk);
  const int64_t Capacity = Queue.Capacity();
  EXPECT_EQ(Capacity, 256);
  for (int Round = 0; Round < 1000; ++Round) {
    // Reading comes first, so the queue never holds more than 200 bytes. Appending first would
    // need 300 and force growth past 256. With 200 bytes in use only 56 lie behind them, so the
    // space freed at the front must be used again.
    Queue.Read(Out, 0, 100);
    Queue.Append(Chunk);
  }
  EXPECT_EQ(Queue.Capacity(), Capacity);
  EXPECT_EQ(Queue.Count(), 200);
  // 200 + 1000 = 1200 bytes, so the capacity doubles from 256 through 512 and 1024 to 2048.
  Queue.Append(TBytes(1000, 1));
  EXPECT_EQ(Queue.Capacity(), 2048);
  Queue.Clear();
  EXPECT_EQ(Queue.Capacity(), 0);
  EXPECT_EQ(Queue.Count(), 0);
}

TEST(TlsBytes, HelpersOnTheirEdges) {
  // The shorter input is a prefix of the longer one, in both orders, so a comparison that ran over
  // one length only would wrongly report a match.
  EXPECT_FALSE(SameTlsBytes({1, 2}, {1, 2, 3}));
  EXPECT_FALSE(SameTlsBytes({1, 2, 3}, {1, 2}));
  EXPECT_TRUE(SameTlsBytes({}, {}));
  EXPECT_TRUE(SameTlsBytes({9, 8}, {9, 8}));
  EXPECT_FALSE(SameTlsBytes({9, 8}, {9, 9}));

  struct TLess {
    TBytes A, B;
    bool Less;
  };
  // The inputs are compared as big-endian numbers of any length: {7} is not less than {0, 6}, {1,
  // 0} is 256 against 255, and an empty input counts as zero, equal to {0}.
  const TLess Numbers[] = {
      {{0, 0, 5}, {6}, true}, {{7}, {0, 6}, false}, {{0}, {}, false}, {{}, {1}, true},
      {{1, 0}, {0xFF}, false}, {{0, 0xFF}, {1, 0}, true}, {{3, 4}, {3, 4}, false},
  };
  for (const TLess& Case : Numbers) EXPECT_EQ(IsLessTlsNumber(Case.A, Case.B), Case.Less);

  // Only leading zeros go; the trailing one is part of the number. A value made of zeros alone
  // becomes empty.
  EXPECT_EQ(StripTlsZeros({0, 0, 1, 0}), (TBytes{1, 0}));
  EXPECT_TRUE(StripTlsZeros({0, 0}).empty());
  EXPECT_TRUE(IsZeroTlsBytes({}));
  EXPECT_TRUE(IsZeroTlsBytes({0, 0}));
  EXPECT_FALSE(IsZeroTlsBytes({0, 1}));
  EXPECT_EQ(CopyTlsByteRange({1, 2, 3, 4}, 1, 2), (TBytes{2, 3}));
  EXPECT_EQ(Raised([] { CopyTlsByteRange({1, 2, 3, 4}, 3, 2); }),
            (std::pair<std::string, int>{"TLS byte range is out of bounds", 80}));
  EXPECT_EQ(ConcatTlsBytes({1}, {2, 3}), (TBytes{1, 2, 3}));
  TBytes Secret = {1, 2, 3};
  WipeTlsBytes(Secret);
  EXPECT_TRUE(Secret.empty());
  // Wiping also gives the storage back, so the vector ends with no capacity, not merely with size
  // 0.
  EXPECT_EQ(Secret.capacity(), 0u);
}
