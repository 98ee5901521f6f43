// The records the collector helper writes on its pipe, and their reader.
//
// The helper holds capabilities and the program that reads it does not
// trust it any further than it must: its bytes are outside input.  Each
// record has a fixed size that its kind decides, a magic number and a
// version; the reader checks all of them, and every field that has a set
// of meaningful values, before it hands a record on, and refuses the whole
// stream at the first bad byte (the reader then ends the helper).  Text
// fields (an executable's path, an error text) have a length within a fixed
// area and no NUL inside.  Numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Meterix::Platform {

constexpr uint32_t CollectorRecordMagic = 0x4358544Du;  // "MTXC"
constexpr uint16_t CollectorRecordVersion = 1;
// The longest executable path or error text a record carries.
constexpr size_t CollectorTextMax = 4096;

enum class ECollectorRecordKind : uint16_t {
  // The helper is counting: its network namespace's cookie and its pid.
  Hello = 1,
  // A socket of the namespace, with its owner and tuple.
  Opened = 2,
  // A socket's cumulative byte counts grew.
  Counters = 3,
  // A socket closed; its final byte counts.
  Closed = 4,
  // The helper could not start or go on; the text says why.
  Error = 5,
};

struct TCollectorRecord {
  ECollectorRecordKind Kind = ECollectorRecordKind::Hello;
  uint64_t Cookie = 0;       // Opened, Counters, Closed; the namespace's on Hello
  uint32_t PID = 0;          // Opened; the helper's own on Hello
  uint8_t Protocol = 0;      // Opened: 6 TCP or 17 UDP
  uint8_t Family = 0;        // Opened: 4 or 6
  uint16_t LocalPort = 0;    // host order
  uint16_t RemotePort = 0;
  std::array<uint8_t, 16> Local{};   // network order; IPv4 fills four bytes
  std::array<uint8_t, 16> Remote{};
  uint64_t Received = 0, Sent = 0;   // Counters, Closed
  int32_t Error = 0;                 // Error: an errno value, or 0
  std::string Text;                  // Opened: the executable; Error: why
};

// The fixed size of a record of this kind; 0 for an unknown kind.
size_t CollectorRecordSize(uint16_t Kind);

// The record's bytes.  Text longer than CollectorTextMax is cut (a path that
// long does not exist; an error text keeps its start).
std::vector<uint8_t> EncodeCollectorRecord(const TCollectorRecord& Record);

class TCollectorRecordReader {
 public:
  enum class EResult { Record, NeedMore, Malformed };

  // Appends bytes read from the pipe.  Never holds more than one record's
  // worth beyond what Next has taken.
  void Feed(const uint8_t* Data, size_t Size);
  // The next whole record.  After Malformed the stream is refused for good.
  EResult Next(TCollectorRecord& Record);
  // Why the stream was refused.
  const std::string& Problem() const { return FProblem; }
  // Bytes Feed may take now without growing the buffer past one record.
  size_t Room() const;

 private:
  EResult Fail(const std::string& Why);
  std::vector<uint8_t> FBuffer;
  size_t FStart = 0;
  bool FBroken = false;
  std::string FProblem;
};

}  // namespace Meterix::Platform
