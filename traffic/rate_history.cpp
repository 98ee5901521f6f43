// Hour and minute histories.  Sums are taken in unsigned arithmetic and
// read as signed at the end: the same bits as signed 64-bit addition, with
// no undefined overflow.
#include "traffic/rate_history.h"

#include <algorithm>
#include <cstring>

namespace Meterix {

namespace {

int64_t Mean(const uint64_t* First, int32_t Length) {
  uint64_t Sum = 0;
  for (int32_t I = 0; I < Length; ++I) Sum += First[I];
  return static_cast<int64_t>(Sum) / Length;
}

}  // namespace

void TRateHistory::Push(uint64_t Value) {
  Head = Head == 0 ? Capacity - 1 : Head - 1;
  Samples[size_t(Head)] = Value;
  if (Count < Capacity) ++Count;
  ++TotalPushes;
}

// In place: assigning a fresh record would build and copy a second one.
void TRateHistory::Clear() {
  Samples.fill(0);
  Head = 0;
  Count = 0;
  TotalPushes = 0;
}

int64_t TRateHistory::Average(int32_t MeanSamples) const {
  if (Count <= 0 || MeanSamples <= 0) return static_cast<int64_t>(GetSample(0));
  const int32_t M = std::min({MeanSamples, Count, Capacity});
  uint64_t Sum = 0;
  for (int32_t I = 0; I < M; ++I) Sum += GetSample(I);
  return static_cast<int64_t>(Sum) / M;
}

uint64_t TRateHistory::Peak(int32_t MeanSamples) const {
  if (Count <= 0 || MeanSamples <= 0) return GetSample(0);
  const int32_t M = std::min({MeanSamples, Count, Capacity});
  uint64_t Largest = 0;
  for (int32_t I = 0; I < M; ++I) Largest = std::max(Largest, GetSample(I));
  return Largest;
}

// Sample by sample in the newest-first order of each record (their rings
// may start at different places): both sources, the longer one alone,
// neither.  Every sample is read before it is written at the same index,
// so the destination may be either source.
void TRateHistory::Merge(TRateHistory& Destination, const TRateHistory& First,
                         const TRateHistory& Second) {
  const int32_t FirstCount = std::clamp(First.Count, 0, Capacity);
  const int32_t SecondCount = std::clamp(Second.Count, 0, Capacity);
  const int32_t Count = std::max(First.Count, Second.Count);
  const uint32_t TotalPushes = std::max(First.TotalPushes, Second.TotalPushes);
  const int32_t Both = std::min(FirstCount, SecondCount);
  const int32_t Either = std::max(FirstCount, SecondCount);
  const TRateHistory& Longer = FirstCount >= SecondCount ? First : Second;
  for (int32_t I = 0; I < Both; ++I) Destination.SetSample(I, First.GetSample(I) + Second.GetSample(I));
  if (&Longer != &Destination)
    for (int32_t I = Both; I < Either; ++I) Destination.SetSample(I, Longer.GetSample(I));
  for (int32_t I = Either; I < Capacity; ++I) Destination.SetSample(I, 0);
  Destination.Count = Count;
  Destination.TotalPushes = TotalPushes;
}

uint64_t TMinuteHistory::Shift() {
  const uint64_t Result = Samples[0];
  std::memmove(&Samples[1], &Samples[0], Seconds * sizeof(uint64_t));
  Samples[0] = 0;
  if (Count < Seconds) ++Count;
  return Result;
}

int64_t TMinuteHistory::Average(int32_t MeanSamples) const {
  if (Count <= 0 || MeanSamples <= 0) return static_cast<int64_t>(Samples[1]);
  return Mean(&Samples[1], std::min({MeanSamples, Count, Seconds}));
}

// Equal seconds in the same order, wherever each ring starts.
bool operator==(const TRateHistory& A, const TRateHistory& B) {
  if (A.Count != B.Count || A.TotalPushes != B.TotalPushes) return false;
  for (int32_t I = 0; I < TRateHistory::Capacity; ++I)
    if (A.GetSample(I) != B.GetSample(I)) return false;
  return true;
}

bool operator==(const TMinuteHistory& A, const TMinuteHistory& B) {
  return A.Count == B.Count && A.Samples == B.Samples;
}

}  // namespace Meterix
