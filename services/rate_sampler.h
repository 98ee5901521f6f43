// The byte count of one speed-test transfer, sampled at the first data and
// then at most once a second, from which the transfer's average rate and
// its best one-second rate are read.  Ticks are the program's millisecond
// tick (GetTickCount64), so tests pin them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace Meterix {

class TRateSampler {
 public:
  struct TIoSample {
    uint64_t Tick = 0;
    uint64_t Total = 0;
  };

  explicit TRateSampler(bool AUpload) : Upload(AUpload) {}

  // Called for every chunk the meter moves.
  void AddData(uint64_t Bytes);
  // At the end of a whole transfer: one that took less than a second has
  // only its first sample, so a closing one lets its whole length give the
  // rates.  A fast link moves even the largest pass within a second, and
  // without it the test would report nothing for that link.
  void Finish();
  // At the end of a whole transfer that began with AddData(0) when its
  // request went out: a closing sample at EndTick (an upload's answer, a
  // download's last byte) makes the average the server's own figure, the
  // bytes over the time from the request to the end.  An upload's counts
  // between ran ahead of the server by what waited in its buffers; they
  // are moved back by what was still waiting at the last of them, so that
  // no second is credited with bytes the server had not read yet.
  void Close(uint64_t EndTick);
  // Bytes per second over the whole transfer; 0 with fewer than two samples.
  uint64_t Average() const;
  // The best rate between consecutive samples; 0 when there is none.
  uint64_t Maximum() const;

  const bool Upload;
  uint64_t Total = 0;
  uint64_t LastSampleTick = 0;
  std::vector<TIoSample> Samples;
  // The latest interval's rate, bytes per second.
  std::function<void(uint64_t Rate)> OnProgress;
};

}  // namespace Meterix
