// Per-second byte counts behind every rate the program shows.
//
// Both histories are fixed-size plain records, newest value at index 0:
// a graph window receives copies of an adapter's two hour histories every
// second, so copying one must be a single block copy and no operation may
// allocate.  The hour history is a ring: a new second overwrites the
// oldest one in place, so the every-second step writes one sample instead
// of moving the whole hour (28 KiB per history, every history, every
// second, which on a loaded machine meant thousands of cache misses per
// tick).  Neither has a lock: hour histories belong to the GUI thread
// (other windows get copies), minute histories live inside the
// per-application tracker and are used under its lock.
//
// A displayed rate is the mean of the newest MeanSamples seconds, where
// MeanSamples is the advanced setting of that name (default 5).  The
// setting may change at any moment and must take effect at once, so the
// caller reads it at every call and passes it in; these records know
// nothing of the settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Meterix {

struct TRateHistory {
  static constexpr int32_t Capacity = 3600;

  // Bytes per second, a ring: the newest second is at Samples[Head], the
  // ones before it follow at rising positions, wrapping at the end.  Read
  // and write them through GetSample and SetSample.
  std::array<uint64_t, Capacity> Samples{};
  int32_t Head = 0;
  // Valid samples, 0 to Capacity.
  int32_t Count = 0;
  // Pushes since the last Clear; wraps at 2^32.
  uint32_t TotalPushes = 0;

  // One new second; the oldest value falls out of a full history.
  void Push(uint64_t Value);
  // Index 0 is the newest second.  Index below Capacity; not checked, like
  // an array element.
  uint64_t GetSample(int32_t Index) const { return Samples[Position(Index)]; }
  void SetSample(int32_t Index, uint64_t Value) { Samples[Position(Index)] = Value; }
  void Clear();
  // The mean of the newest min(MeanSamples, Count) seconds, as signed
  // 64-bit integers, truncated; sample 0 when either is not positive.
  int64_t Average(int32_t MeanSamples) const;
  // The largest of the seconds Average looks at; sample 0 when either is
  // not positive.
  uint64_t Peak(int32_t MeanSamples) const;
  // Destination := First + Second, sample by sample over each source's
  // valid samples; the larger Count and TotalPushes.  Destination may be
  // one of the sources: every sample is read before it is written.
  static void Merge(TRateHistory& Destination, const TRateHistory& First, const TRateHistory& Second);

 private:
  size_t Position(int32_t Index) const {
    const int32_t P = Head + Index;
    return size_t(P >= Capacity ? P - Capacity : P);
  }
};

struct TMinuteHistory {
  static constexpr int32_t Seconds = 60;

  // Index 0 accumulates the running second; 1 to 60 are finished seconds,
  // 1 the newest.
  std::array<uint64_t, Seconds + 1> Samples{};
  // Finished seconds held, 0 to 60.
  int32_t Count = 0;

  void Add(uint64_t Bytes) { Samples[0] += Bytes; }
  // Finishes the running second and returns its total.
  uint64_t Shift();
  // The mean of the newest min(MeanSamples, Count) finished seconds;
  // sample 1 when either is not positive.
  int64_t Average(int32_t MeanSamples) const;
};

bool operator==(const TRateHistory& A, const TRateHistory& B);
bool operator==(const TMinuteHistory& A, const TMinuteHistory& B);

}  // namespace Meterix
