// Fuzz target: the reader of the collector helper's records, fed the input
// in pieces whose sizes the input's first byte picks.  Whatever it hands
// out must keep the promises of its checks.
#include <cstdint>
#include <cstdlib>

#include "platform/net/collector_record.h"

using namespace Meterix::Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const size_t Piece = size_t(Data[0]) * 37 + 1;
  TCollectorRecordReader Reader;
  for (size_t At = 1; At < Size; At += Piece) {
    const size_t N = std::min(Piece, Size - At);
    Reader.Feed(Data + At, N);
    TCollectorRecord R;
    TCollectorRecordReader::EResult Result;
    while ((Result = Reader.Next(R)) == TCollectorRecordReader::EResult::Record) {
      if (R.Text.size() > CollectorTextMax) std::abort();
      if (R.Kind == ECollectorRecordKind::Opened &&
          ((R.Protocol != 6 && R.Protocol != 17) || R.PID == 0 || R.Text.empty() || R.Text[0] != '/'))
        std::abort();
      // Encoding what was read gives a record that reads the same.
      const auto Again = EncodeCollectorRecord(R);
      TCollectorRecordReader Second;
      Second.Feed(Again.data(), Again.size());
      TCollectorRecord R2;
      if (Second.Next(R2) != TCollectorRecordReader::EResult::Record || R2.Text != R.Text || R2.Cookie != R.Cookie)
        std::abort();
    }
    if (Result == TCollectorRecordReader::EResult::Malformed) return 0;
  }
  return 0;
}
