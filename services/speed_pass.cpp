/*
 * Feeds the meter's byte reports into a rate sampler and gathers the outcome of one transfer.
 */
#include "services/speed_pass.h"

#include "services/rate_sampler.h"

namespace Meterix {

TSpeedPass RunSpeedPass(TSpeedMeter& Meter, bool Upload, const std::string& Url, int64_t N,
                        const std::function<void(uint64_t Rate)>& OnProgress) {
  TRateSampler Sampler(Upload);
  Sampler.OnProgress = OnProgress;
  auto Count = [&Sampler](uint32_t Bytes) { Sampler.AddData(Bytes); };
  TSpeedPass P;
  P.Done = Upload ? Meter.Upload(Url, N, Count) : Meter.Download(Url, Count);
  P.CutShort = Meter.CutShort;
  P.Bytes = Meter.ByteCount;
  // Closed before the rates are read, and only for a full transfer; a cut one keeps the rates
  // sampled so far.
  if (P.Done && !P.CutShort) Sampler.Close(Meter.EndTick);
  if (P.Done) {
    P.Average = Sampler.Average();
    P.Maximum = Sampler.Maximum();
  }
  return P;
}

}  // namespace Meterix
