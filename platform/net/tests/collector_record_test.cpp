// The helper's records: every kind survives a round trip, fed in any
// pieces, and a stream with any bad field is refused for good.
#include "platform/net/collector_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Meterix::Platform {
namespace {

// Samples builds one filled-in record per case, and the tests encode these with
// EncodeCollectorRecord and feed the bytes to a TCollectorRecordReader. Feed adds bytes and Next
// takes records out until it answers NeedMore or Malformed. The round-trip test joins all samples
// into one stream, while the refusal tests pick samples by index and spoil single fields, so the
// order of the push_back calls here matters. The last test checks how Room falls as bytes go in
// and recovers once the record is taken.
std::vector<TCollectorRecord> Samples() {
  std::vector<TCollectorRecord> Out;
  TCollectorRecord Hello;
  Hello.Kind = ECollectorRecordKind::Hello;
  Hello.Cookie = 0x1122334455667788ull;
  Hello.PID = 4321;
  Out.push_back(Hello);

  TCollectorRecord Opened;
  Opened.Kind = ECollectorRecordKind::Opened;
  Opened.Cookie = 0xFEDCBA9876543210ull;
  Opened.PID = 0xFFFFFFFEu;
  Opened.Protocol = 6;
  Opened.Family = 6;
  Opened.LocalPort = 65535;
  Opened.RemotePort = 1;
  for (int I = 0; I < 16; ++I) {
    // Local runs from 0x20 up to 0x2F and Remote from 0xF0 down to 0xE1. No value occurs twice, so
    // swapped, shifted or reversed addresses would show.
    Opened.Local[I] = uint8_t(0x20 + I);
    Opened.Remote[I] = uint8_t(0xF0 - I);
  }
  Opened.Text = "/usr/bin/python3.11";
  Out.push_back(Opened);

  TCollectorRecord Four = Opened;
  Four.Protocol = 17;
  Four.Family = 4;
  // The assignment also zeroes the other twelve bytes copied from Opened. An IPv4 record with
  // anything left in them is refused, as the stray-bytes case below shows.
  Four.Local = {192, 0, 2, 1};
  Four.Remote = {};
  Four.Text = "/" + std::string(CollectorTextMax - 1, 'p');  // the longest path
  Out.push_back(Four);

  TCollectorRecord Counters;
  Counters.Kind = ECollectorRecordKind::Counters;
  Counters.Cookie = 7;
  Counters.Received = 0xFFFFFFFFFFFFFFFFull;
  // This is 2^32, whose low half is zero: a counter cut to 32 bits would come back as 0.
  Counters.Sent = 0x100000000ull;
  Out.push_back(Counters);

  TCollectorRecord Closed = Counters;
  Closed.Kind = ECollectorRecordKind::Closed;
  Closed.Received = 3000000;
  Closed.Sent = 777777;
  Out.push_back(Closed);

  TCollectorRecord Error;
  Error.Kind = ECollectorRecordKind::Error;
  // A negative value shows that the sign survives encoding.
  Error.Error = -13;
  Error.Text = "Cannot load the counting programs\nverifier says no";
  Out.push_back(Error);
  return Out;
}

// Compares fields the record's kind does not use as well, so they must come back with their
// default values. A field added to TCollectorRecord needs a line here, or its loss goes unnoticed.
void ExpectSame(const TCollectorRecord& A, const TCollectorRecord& B) {
  EXPECT_EQ(int(A.Kind), int(B.Kind));
  EXPECT_EQ(A.Cookie, B.Cookie);
  EXPECT_EQ(A.PID, B.PID);
  EXPECT_EQ(A.Protocol, B.Protocol);
  EXPECT_EQ(A.Family, B.Family);
  EXPECT_EQ(A.LocalPort, B.LocalPort);
  EXPECT_EQ(A.RemotePort, B.RemotePort);
  EXPECT_EQ(A.Local, B.Local);
  EXPECT_EQ(A.Remote, B.Remote);
  EXPECT_EQ(A.Received, B.Received);
  EXPECT_EQ(A.Sent, B.Sent);
  EXPECT_EQ(A.Error, B.Error);
  EXPECT_EQ(A.Text, B.Text);
}

TEST(CollectorRecord, EveryKindRoundTripsInAnyPieces) {
  std::vector<uint8_t> Stream;
  for (const auto& R : Samples()) {
    const auto Bytes = EncodeCollectorRecord(R);
    // The size follows from the kind alone; a short text takes as much room as the longest.
    EXPECT_EQ(Bytes.size(), CollectorRecordSize(uint16_t(R.Kind)));
    Stream.insert(Stream.end(), Bytes.begin(), Bytes.end());
  }
  // One byte splits every field, 7 drifts across field borders, 4096 cuts inside larger records,
  // and the last size hands over everything at once.
  for (size_t Piece : {size_t(1), size_t(7), size_t(4096), Stream.size()}) {
    TCollectorRecordReader Reader;
    std::vector<TCollectorRecord> Got;
    for (size_t At = 0; At < Stream.size(); At += Piece) {
      const size_t N = std::min(Piece, Stream.size() - At);
      Reader.Feed(Stream.data() + At, N);
      // R is reused while the loop drains one piece, so a Next that left old text or addresses in
      // it would fail ExpectSame.
      TCollectorRecord R;
      TCollectorRecordReader::EResult Result;
      while ((Result = Reader.Next(R)) == TCollectorRecordReader::EResult::Record) Got.push_back(R);
      // Malformed ends the loop above just as NeedMore does, so the last result has to be checked.
      ASSERT_EQ(Result, TCollectorRecordReader::EResult::NeedMore) << Reader.Problem();
    }
    const auto Want = Samples();
    ASSERT_EQ(Got.size(), Want.size()) << Piece;
    for (size_t I = 0; I < Want.size(); ++I) ExpectSame(Got[I], Want[I]);
  }
}

TEST(CollectorRecord, RefusesAStreamWithABadField) {
  const auto Opened = EncodeCollectorRecord(Samples()[1]);
  const auto Error = EncodeCollectorRecord(Samples()[5]);
  const auto Hello = EncodeCollectorRecord(Samples()[0]);
  struct TCase {
    const char* What;
    std::vector<uint8_t> Base;
    std::function<void(std::vector<uint8_t>&)> Spoil;
  };
  // The inner lambda captures by value because At and Value are gone once the outer one returns.
  const auto Set = [](size_t At, uint8_t Value) { return [=](std::vector<uint8_t>& B) { B[At] = Value; }; };
  // Offsets are written as 16 bytes of head plus a place in the body. Numbers are little-endian:
  // 0x01, 0x10 in the path length reads as 0x1001 = 4097. Each case spoils one field and leaves
  // the rest valid, so a refusal can only come from that field.
  const TCase Cases[] = {
      {"magic", Hello, Set(0, 'X')},
      {"version", Hello, Set(4, 2)},
      {"unknown kind", Hello, Set(6, 9)},
      {"kind zero", Hello, Set(6, 0)},
      {"size of another kind", Hello, Set(8, 40)},
      {"huge size", Hello, Set(11, 0x7F)},
      {"reserved head bytes", Hello, Set(13, 1)},
      {"hello padding", Hello, Set(28, 1)},
      {"protocol", Opened, Set(16 + 12, 1)},
      {"family", Opened, Set(16 + 13, 5)},
      {"no process", Opened, [](auto& B) { for (int I = 0; I < 4; ++I) B[16 + 8 + I] = 0; }},
      {"path length past its area", Opened, [](auto& B) { B[16 + 18] = 0x01; B[16 + 19] = 0x10; }},
      {"NUL inside the path", Opened, Set(16 + 56 + 4, 0)},
      {"bytes after the path", Opened, Set(16 + 56 + 100, 'x')},
      {"relative path", Opened, Set(16 + 56, 'u')},
      {"empty path", Opened, [](auto& B) { B[16 + 18] = 0; B[16 + 19] = 0; }},
      {"opened padding", Opened, Set(16 + 52, 1)},
      {"IPv4 with stray bytes", Opened, [](auto& B) { B[16 + 13] = 4; }},
      {"error padding", Error, Set(16 + 6, 1)},
      {"error text length past its area", Error, [](auto& B) { B[16 + 4] = 0xFF; B[16 + 5] = 0xFF; }},
  };
  for (const auto& C : Cases) {
    auto Bytes = C.Base;
    C.Spoil(Bytes);
    // A refusal is final for a reader, so each case needs a new one.
    TCollectorRecordReader Reader;
    // A good record first: it is handed out; the bad one after it is not,
    // and nothing after that is either.
    Reader.Feed(Hello.data(), Hello.size());
    Reader.Feed(Bytes.data(), Bytes.size());
    TCollectorRecord R;
    EXPECT_EQ(Reader.Next(R), TCollectorRecordReader::EResult::Record) << C.What;
    EXPECT_EQ(Reader.Next(R), TCollectorRecordReader::EResult::Malformed) << C.What;
    EXPECT_FALSE(Reader.Problem().empty()) << C.What;
    Reader.Feed(Hello.data(), Hello.size());
    EXPECT_EQ(Reader.Next(R), TCollectorRecordReader::EResult::Malformed) << C.What;
  }
}

TEST(CollectorRecord, ABadHeadIsRefusedBeforeItsBodyArrives) {
  // A reader must not wait for 4 KB of a record whose head is already
  // wrong: the helper might never send them.
  auto Bytes = EncodeCollectorRecord(Samples()[1]);
  // 0x28 is 40, a size that belongs to another kind. The second size byte must be cleared too,
  // because an Opened record is longer than 4096 bytes.
  Bytes[8] = 0x28;
  Bytes[9] = 0;
  TCollectorRecordReader Reader;
  Reader.Feed(Bytes.data(), 16);
  TCollectorRecord R;
  EXPECT_EQ(Reader.Next(R), TCollectorRecordReader::EResult::Malformed);
}

TEST(CollectorRecord, RoomNeverLetsTheBufferGrowPastOneRecord) {
  const auto Opened = EncodeCollectorRecord(Samples()[1]);
  TCollectorRecordReader Reader;
  // The room of an empty reader must hold a whole Opened record; a caller that feeds no more than
  // Room() could otherwise never complete one.
  const size_t Empty = Reader.Room();
  EXPECT_GE(Empty, Opened.size());
  Reader.Feed(Opened.data(), 100);
  EXPECT_EQ(Reader.Room(), Empty - 100);
  Reader.Feed(Opened.data() + 100, Opened.size() - 100);
  TCollectorRecord R;
  ASSERT_EQ(Reader.Next(R), TCollectorRecordReader::EResult::Record);
  // Taking the record gives back all of its bytes, so the room does not shrink from record to
  // record.
  EXPECT_EQ(Reader.Room(), Empty);
}

}  // namespace
}  // namespace Meterix::Platform
