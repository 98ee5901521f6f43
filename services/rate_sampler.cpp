#include "services/rate_sampler.h"

#include <algorithm>

#include "core/system/tick_count.h"

namespace Meterix {

namespace {

uint64_t Rate(const TRateSampler::TIoSample& From, const TRateSampler::TIoSample& To) {
  if (To.Tick <= From.Tick) return 0;
  return (To.Total - From.Total) * 1000 / (To.Tick - From.Tick);
}

}  // namespace

void TRateSampler::AddData(uint64_t Bytes) {
  const uint64_t Now = GetTickCount64();
  Total += Bytes;
  if (Samples.empty()) {
    Samples.push_back({Now, Total});
    LastSampleTick = Now;
    return;
  }
  if (Now - LastSampleTick <= 1000) return;
  Samples.push_back({Now, Total});
  const TIoSample& A = Samples[Samples.size() - 2];
  const TIoSample& B = Samples.back();
  if (OnProgress && B.Tick > A.Tick) OnProgress(Rate(A, B));
  LastSampleTick = Now;
}

void TRateSampler::Finish() {
  if (Samples.size() != 1) return;
  const uint64_t Now = GetTickCount64();
  if (Now <= Samples.front().Tick) return;
  Samples.push_back({Now, Total});
  LastSampleTick = Now;
}

// An upload's counts are the bytes the server's system acknowledged, which
// include what waits in its receive buffer (and in whatever lies behind
// it) for the server to read.  Those buffers fill at the start faster than
// the server reads, and drain after the last write, so the counts lead the
// server by a nearly fixed amount B once they are full.  Where the server
// stood at the last sample between is known from the end: it read the
// rest by the answer, at the rate of the last whole interval, whose
// counts both lie past the filling.  With fewer samples between, nothing
// tells the filling from the rate, and the whole upload's rate stands for
// each of its parts.
void TRateSampler::Close(uint64_t EndTick) {
  if (Samples.empty()) return;
  // Samples taken after the end (a reader that looked late) saw nothing
  // more arrive: the end takes their place.
  EndTick = std::max(EndTick, Samples.front().Tick + 1);
  while (Samples.size() > 1 && Samples.back().Tick > EndTick) Samples.pop_back();
  if (Samples.back().Tick >= EndTick) {
    Samples.back().Total = Total;
  } else {
    Samples.push_back({EndTick, Total});
  }
  LastSampleTick = Samples.back().Tick;
  const size_t Last = Samples.size() - 1;
  if (!Upload || Last < 2) return;
  const TIoSample First = Samples.front(), End = Samples.back();
  if (Last < 3) {
    for (size_t I = 1; I < Last; ++I)
      Samples[I].Total = First.Total + (End.Total - First.Total) * (Samples[I].Tick - First.Tick) /
                                           std::max<uint64_t>(End.Tick - First.Tick, 1);
    return;
  }
  const TIoSample& Before = Samples[Last - 2];
  const TIoSample& Final = Samples[Last - 1];
  const uint64_t Steady = Rate(Before, Final);
  const uint64_t Tail = std::min<uint64_t>(Steady * (End.Tick - Final.Tick) / 1000, End.Total - First.Total);
  // The server had read End.Total - Tail at the last sample between.
  const uint64_t Read = std::max<uint64_t>(End.Total - Tail, First.Total);
  const uint64_t Ahead = Final.Total > Read ? Final.Total - Read : 0;
  for (size_t I = 1; I < Last; ++I)
    Samples[I].Total = std::max<uint64_t>(Samples[I].Total > Ahead ? Samples[I].Total - Ahead : 0, First.Total);
}

uint64_t TRateSampler::Average() const {
  if (Samples.size() < 2) return 0;
  return Rate(Samples.front(), Samples.back());
}

uint64_t TRateSampler::Maximum() const {
  uint64_t Best = 0;
  for (size_t I = 1; I < Samples.size(); ++I) {
    const uint64_t R = Rate(Samples[I - 1], Samples[I]);
    if (R > Best) Best = R;
  }
  return Best;
}

}  // namespace Meterix
