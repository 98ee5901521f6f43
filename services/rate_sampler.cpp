#include "services/rate_sampler.h"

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
