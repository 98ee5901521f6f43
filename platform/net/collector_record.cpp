// Encoding and checking of the helper's records.  The layout, after a
// 16-byte head (magic, version, kind, size, four reserved zero bytes):
//   Hello     cookie 8, pid 4, zero 4                                  = 32
//   Opened    cookie 8, pid 4, protocol 1, family 1, local port 2,
//             remote port 2, text length 2, local 16, remote 16,
//             zero 4, text area 4096                                   = 4168
//   Counters  cookie 8, received 8, sent 8                             = 40
//   Closed    the same as Counters                                     = 40
//   Error     error 4, text length 2, zero 2, text area 4096           = 4120
#include "platform/net/collector_record.h"

#include <algorithm>
#include <cstring>

namespace Meterix::Platform {

namespace {

// Turns helper records into bytes and back. EncodeCollectorRecord builds one fixed-size record; on
// the reading side a caller passes pipe bytes to Feed, then calls Next until it answers NeedMore.
// Both directions take the length from CollectorRecordSize, so the encoder's fields, that table
// and the offsets in Next must change together. The reader keeps unread bytes in FBuffer from
// FStart on, and a single bad record sets FBroken, after which Next refuses everything.
constexpr size_t HeadSize = 16;
// The size of an Opened record, the largest kind: 16 + 56 + 4096 = 4168 bytes. Room relies on no
// kind being larger.
constexpr size_t MaxRecordSize = HeadSize + 56 + CollectorTextMax;

// Lowest byte first, whatever the machine's own order: 0x1234 in 2 bytes goes out as 34 12. Bits
// above the given width are dropped.
void Put(std::vector<uint8_t>& Out, uint64_t Value, size_t Bytes) {
  for (size_t I = 0; I < Bytes; ++I) Out.push_back(uint8_t(Value >> (8 * I)));
}

uint64_t Get(const uint8_t* P, size_t Bytes) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Bytes; ++I) Value |= uint64_t(P[I]) << (8 * I);
  return Value;
}

// Adds exactly CollectorTextMax bytes whatever the text's length, which keeps the record's size
// fixed. The zeros behind the text are required: ReadText refuses anything else there.
void PutText(std::vector<uint8_t>& Out, const std::string& Text) {
  const size_t Length = std::min(Text.size(), CollectorTextMax);
  Out.insert(Out.end(), Text.begin(), Text.begin() + Length);
  Out.insert(Out.end(), CollectorTextMax - Length, 0);
}

}  // namespace

size_t CollectorRecordSize(uint16_t Kind) {
  // The enum's underlying type is uint16_t, so a number from the stream that names no kind may be
  // cast too; it matches no case and ends at the 0 below.
  switch (ECollectorRecordKind(Kind)) {
    case ECollectorRecordKind::Hello: return HeadSize + 16;
    case ECollectorRecordKind::Opened: return HeadSize + 56 + CollectorTextMax;
    case ECollectorRecordKind::Counters:
    case ECollectorRecordKind::Closed: return HeadSize + 24;
    case ECollectorRecordKind::Error: return HeadSize + 8 + CollectorTextMax;
  }
  return 0;
}

// Fields are written unchecked. The caller must keep out what Next refuses, such as an Opened
// record with pid 0 or with a path that does not start with a slash.
std::vector<uint8_t> EncodeCollectorRecord(const TCollectorRecord& R) {
  std::vector<uint8_t> Out;
  const size_t Size = CollectorRecordSize(uint16_t(R.Kind));
  Out.reserve(Size);
  Put(Out, CollectorRecordMagic, 4);
  Put(Out, CollectorRecordVersion, 2);
  Put(Out, uint16_t(R.Kind), 2);
  Put(Out, Size, 4);
  Put(Out, 0, 4);
  // The same cut as in PutText, so the length written always agrees with the text that follows;
  // 4096 fits the two-byte field.
  const uint16_t TextLength = uint16_t(std::min(R.Text.size(), CollectorTextMax));
  switch (R.Kind) {
    case ECollectorRecordKind::Hello:
      Put(Out, R.Cookie, 8);
      Put(Out, R.PID, 4);
      Put(Out, 0, 4);
      break;
    case ECollectorRecordKind::Opened:
      Put(Out, R.Cookie, 8);
      Put(Out, R.PID, 4);
      Put(Out, R.Protocol, 1);
      Put(Out, R.Family, 1);
      Put(Out, R.LocalPort, 2);
      Put(Out, R.RemotePort, 2);
      Put(Out, TextLength, 2);
      Out.insert(Out.end(), R.Local.begin(), R.Local.end());
      Out.insert(Out.end(), R.Remote.begin(), R.Remote.end());
      Put(Out, 0, 4);
      PutText(Out, R.Text);
      break;
    case ECollectorRecordKind::Counters:
    case ECollectorRecordKind::Closed:
      Put(Out, R.Cookie, 8);
      Put(Out, R.Received, 8);
      Put(Out, R.Sent, 8);
      break;
    case ECollectorRecordKind::Error:
      Put(Out, uint32_t(R.Error), 4);
      Put(Out, TextLength, 2);
      Put(Out, 0, 2);
      PutText(Out, R.Text);
      break;
  }
  return Out;
}

void TCollectorRecordReader::Feed(const uint8_t* Data, size_t Size) {
  // Next only moves FStart forward; the bytes it took are dropped here, once per Feed instead of
  // once per record.
  if (FStart > 0) {
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + ptrdiff_t(FStart));
    FStart = 0;
  }
  FBuffer.insert(FBuffer.end(), Data, Data + Size);
}

size_t TCollectorRecordReader::Room() const {
  // Taken bytes count as free, since the next Feed drops them. With 40 bytes unread the answer is
  // 4128. At 0 a whole record of any kind is held, so Next can always take or refuse one and
  // reading never stalls.
  const size_t Held = FBuffer.size() - FStart;
  return Held >= MaxRecordSize ? 0 : MaxRecordSize - Held;
}

TCollectorRecordReader::EResult TCollectorRecordReader::Fail(const std::string& Why) {
  FBroken = true;
  FProblem = Why;
  return EResult::Malformed;
}

// The head is judged as soon as its 16 bytes are there, so a bad one is refused without waiting
// for a body. R is written only when the whole record has passed.
TCollectorRecordReader::EResult TCollectorRecordReader::Next(TCollectorRecord& R) {
  if (FBroken) return EResult::Malformed;
  const size_t Held = FBuffer.size() - FStart;
  if (Held < HeadSize) return EResult::NeedMore;
  const uint8_t* P = FBuffer.data() + FStart;
  if (Get(P, 4) != CollectorRecordMagic) return Fail("bad magic number");
  if (Get(P + 4, 2) != CollectorRecordVersion) return Fail("unknown record version " + std::to_string(Get(P + 4, 2)));
  const uint16_t Kind = uint16_t(Get(P + 6, 2));
  const size_t Size = CollectorRecordSize(Kind);
  if (Size == 0) return Fail("unknown record kind " + std::to_string(Kind));
  // The stated size is only compared, never used as a length: how far the reader goes depends on
  // the kind alone.
  if (Get(P + 8, 4) != Size) return Fail("record size does not match its kind");
  if (Get(P + 12, 4) != 0) return Fail("reserved bytes are not zero");
  // Nothing is remembered about the checked head; the next call starts again at the same FStart.
  if (Held < Size) return EResult::NeedMore;

  TCollectorRecord Out;
  Out.Kind = ECollectorRecordKind(Kind);
  const uint8_t* B = P + HeadSize;
  // The text area of Opened and Error: a length within it, no NUL inside,
  // zeros after it.
  const auto ReadText = [&](const uint8_t* Area, size_t Length, std::string& Text) {
    // The length field can say up to 65535, so this test must come before the searches below,
    // which would otherwise leave the area.
    if (Length > CollectorTextMax) return false;
    if (std::memchr(Area, 0, Length) != nullptr) return false;
    for (size_t I = Length; I < CollectorTextMax; ++I)
      if (Area[I] != 0) return false;
    Text.assign(reinterpret_cast<const char*>(Area), Length);
    return true;
  };
  switch (Out.Kind) {
    case ECollectorRecordKind::Hello:
      Out.Cookie = Get(B, 8);
      Out.PID = uint32_t(Get(B + 8, 4));
      if (Get(B + 12, 4) != 0) return Fail("hello record has stray bytes");
      break;
    case ECollectorRecordKind::Opened: {
      Out.Cookie = Get(B, 8);
      Out.PID = uint32_t(Get(B + 8, 4));
      Out.Protocol = B[12];
      Out.Family = B[13];
      Out.LocalPort = uint16_t(Get(B + 14, 2));
      Out.RemotePort = uint16_t(Get(B + 16, 2));
      const size_t Length = size_t(Get(B + 18, 2));
      std::memcpy(Out.Local.data(), B + 20, 16);
      std::memcpy(Out.Remote.data(), B + 36, 16);
      if (Out.Protocol != 6 && Out.Protocol != 17) return Fail("opened record names an unknown protocol");
      if (Out.Family != 4 && Out.Family != 6) return Fail("opened record names an unknown family");
      // An IPv4 address stands in the first four bytes; the other twelve must be zero in both
      // addresses.
      if (Out.Family == 4)
        for (size_t I = 4; I < 16; ++I)
          if (Out.Local[I] != 0 || Out.Remote[I] != 0) return Fail("IPv4 address with stray bytes");
      if (Out.PID == 0) return Fail("opened record without a process");
      if (Get(B + 52, 4) != 0) return Fail("opened record has stray bytes");
      if (!ReadText(B + 56, Length, Out.Text) || Out.Text.empty() || Out.Text[0] != '/')
        return Fail("opened record with a bad executable path");
      break;
    }
    case ECollectorRecordKind::Counters:
    case ECollectorRecordKind::Closed:
      Out.Cookie = Get(B, 8);
      Out.Received = Get(B + 8, 8);
      Out.Sent = Get(B + 16, 8);
      break;
    case ECollectorRecordKind::Error:
      // Goes through uint32_t to bring back the sign: FF FF FF FF is read as -1.
      Out.Error = int32_t(uint32_t(Get(B, 4)));
      if (Get(B + 6, 2) != 0) return Fail("error record has stray bytes");
      if (!ReadText(B + 8, size_t(Get(B + 4, 2)), Out.Text)) return Fail("error record with a bad text");
      break;
  }
  // Reached only by a record that passed every check; it alone moves the reader on to the next
  // one.
  FStart += Size;
  R = std::move(Out);
  return EResult::Record;
}

}  // namespace Meterix::Platform
