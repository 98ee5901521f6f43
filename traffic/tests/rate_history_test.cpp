#include "traffic/rate_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <memory>

namespace Meterix {
namespace {

// The records are large (28 KiB); keep them off the test's stack.
std::unique_ptr<TRateHistory> History(std::initializer_list<uint64_t> OldestFirst) {
  auto H = std::make_unique<TRateHistory>();
  for (uint64_t V : OldestFirst) H->Push(V);
  return H;
}

TEST(RateHistory, AverageAndPeakOverTheNewestSamples) {
  const struct {
    std::initializer_list<uint64_t> OldestFirst;
    int32_t MeanSamples;
    int64_t Average;
    uint64_t Peak;
  } Cases[] = {
      {{}, 5, 0, 0},                      // empty: sample 0, which is 0
      {{30, 20, 10}, 5, 20, 30},          // three samples, newest 10
      {{30, 20, 10}, 2, 15, 20},          // only the two newest count
      {{30, 20, 10}, 0, 10, 10},          // no averaging: the newest sample
      {{30, 20, 10}, -3, 10, 10},
      {{1, 2, 2}, 3, 1, 2},               // truncating division
      {{100, 7, 7, 7, 7, 7}, 5, 7, 7},    // the sixth-newest is outside
      {{0xFFFFFFFFFFFFFFFFull}, 5, -1, 0xFFFFFFFFFFFFFFFFull},  // signed sum, unsigned peak
  };
  for (const auto& C : Cases) {
    const auto H = History(C.OldestFirst);
    EXPECT_EQ(H->Average(C.MeanSamples), C.Average) << "samples " << C.OldestFirst.size() << ", mean " << C.MeanSamples;
    EXPECT_EQ(H->Peak(C.MeanSamples), C.Peak) << "samples " << C.OldestFirst.size() << ", mean " << C.MeanSamples;
  }
}

TEST(RateHistory, PushShiftsAndCapsAtOneHour) {
  auto H = std::make_unique<TRateHistory>();
  for (uint64_t I = 1; I <= 3601; ++I) H->Push(I);
  EXPECT_EQ(H->Count, 3600);
  EXPECT_EQ(H->TotalPushes, 3601u);
  EXPECT_EQ(H->GetSample(0), 3601u);
  EXPECT_EQ(H->GetSample(3599), 2u) << "the first value pushed is gone";

  H->SetSample(5, 99);
  EXPECT_EQ(H->GetSample(5), 99u);

  H->Clear();
  EXPECT_EQ(*H, TRateHistory{});

  H->TotalPushes = 0xFFFFFFFF;
  H->Push(1);
  EXPECT_EQ(H->TotalPushes, 0u) << "the push count wraps";
}

TEST(RateHistory, MergeAddsTheValidSamples) {
  auto Ten = std::make_unique<TRateHistory>(), Twenty = std::make_unique<TRateHistory>();
  for (int I = 0; I < 10; ++I) Ten->Push(1000);
  for (int I = 0; I < 20; ++I) Twenty->Push(uint64_t(I));
  // A value beyond Count is not a sample and must not be added.
  Ten->SetSample(15, 777);
  Twenty->TotalPushes = 50;

  auto Sum = std::make_unique<TRateHistory>();
  Sum->SetSample(3000, 5);  // whatever the destination held is replaced
  TRateHistory::Merge(*Sum, *Ten, *Twenty);
  EXPECT_EQ(Sum->Count, 20);
  EXPECT_EQ(Sum->TotalPushes, 50u);
  for (int32_t I = 0; I < 10; ++I) EXPECT_EQ(Sum->GetSample(I), 1000u + uint64_t(19 - I)) << I;
  for (int32_t I = 10; I < 20; ++I) EXPECT_EQ(Sum->GetSample(I), uint64_t(19 - I)) << I;
  EXPECT_EQ(Sum->GetSample(3000), 0u);

  // Building a running total in place, as the adapter list does.
  auto Total = std::make_unique<TRateHistory>();
  TRateHistory::Merge(*Total, *Total, *Ten);
  TRateHistory::Merge(*Total, *Total, *Twenty);
  EXPECT_EQ(*Total, *Sum);
}

// Every way a merge can be called: the destination a third record, the
// first source or the second, with either source the longer one, empty,
// full, or with a count out of range; sample by sample the result must be
// the sum of the valid samples, zero past both.
TEST(RateHistory, MergeIntoEitherSourceOrAThirdRecord) {
  enum TInto { Third, IntoFirst, IntoSecond };
  const struct {
    int32_t FirstCount, SecondCount;
  } Counts[] = {{10, 20}, {20, 10}, {0, 7}, {7, 0}, {3600, 3600}, {3600, 1}, {-5, 12}, {12, 5000}};
  for (const auto& C : Counts) {
    for (TInto Into : {Third, IntoFirst, IntoSecond}) {
      SCOPED_TRACE(std::to_string(C.FirstCount) + "+" + std::to_string(C.SecondCount) + " into " +
                   std::to_string(int(Into)));
      auto First = std::make_unique<TRateHistory>(), Second = std::make_unique<TRateHistory>();
      auto Other = std::make_unique<TRateHistory>();
      for (int32_t I = 0; I < TRateHistory::Capacity; ++I) {
        // Values past Count too: they are no samples and must not count.
        First->SetSample(I, 1000000u + uint64_t(I));
        Second->SetSample(I, 3u * uint64_t(I) + 1);
        Other->SetSample(I, 77);
      }
      First->Count = C.FirstCount;
      Second->Count = C.SecondCount;
      First->TotalPushes = 9;
      Second->TotalPushes = 4;
      const auto Valid = [](int32_t Count) { return std::clamp(Count, 0, TRateHistory::Capacity); };
      std::vector<uint64_t> Expected(TRateHistory::Capacity);
      for (int32_t I = 0; I < TRateHistory::Capacity; ++I)
        Expected[size_t(I)] = (I < Valid(C.FirstCount) ? First->GetSample(I) : 0) +
                              (I < Valid(C.SecondCount) ? Second->GetSample(I) : 0);

      TRateHistory& Destination = Into == Third ? *Other : Into == IntoFirst ? *First : *Second;
      TRateHistory::Merge(Destination, *First, *Second);
      EXPECT_EQ(Destination.Count, std::max(C.FirstCount, C.SecondCount));
      EXPECT_EQ(Destination.TotalPushes, 9u);
      int Wrong = 0;
      for (int32_t I = 0; I < TRateHistory::Capacity; ++I)
        if (Destination.GetSample(I) != Expected[size_t(I)] && ++Wrong <= 3)
          ADD_FAILURE() << "sample " << I << ": " << Destination.GetSample(I) << " instead of "
                        << Expected[size_t(I)];
    }
  }
}

// The record is a ring: whatever number of seconds went in, reading by
// index gives the newest first, as a shifted array would, across the
// ring's wrap; merging two rings that start at different places adds
// second to second; equality ignores where each ring starts.
TEST(RateHistory, AWrappedRingReadsNewestFirstMergesAndComparesByTheSeconds) {
  for (const int Pushes : {0, 1, 2, 3599, 3600, 3601, 5000, 7201}) {
    SCOPED_TRACE(std::to_string(Pushes) + " pushes");
    auto H = std::make_unique<TRateHistory>();
    std::vector<uint64_t> Model;  // newest first, as the record had it before the ring
    for (int I = 0; I < Pushes; ++I) {
      const uint64_t V = uint64_t(I) * 7919u + 1;
      H->Push(V);
      Model.insert(Model.begin(), V);
      if (Model.size() > size_t(TRateHistory::Capacity)) Model.pop_back();
    }
    Model.resize(size_t(TRateHistory::Capacity), 0);
    int Wrong = 0;
    for (int32_t I = 0; I < TRateHistory::Capacity; ++I)
      if (H->GetSample(I) != Model[size_t(I)] && ++Wrong <= 3)
        ADD_FAILURE() << "sample " << I << ": " << H->GetSample(I) << " instead of " << Model[size_t(I)];
    EXPECT_EQ(H->Count, std::min(Pushes, TRateHistory::Capacity));
    if (Pushes >= 3) {
      EXPECT_EQ(H->Average(3), int64_t((Model[0] + Model[1] + Model[2]) / 3));
      EXPECT_EQ(H->Peak(3), Model[0]) << "the values rise: the newest is the largest";
    }

    // The same seconds in a record whose ring starts elsewhere.
    auto Shifted = std::make_unique<TRateHistory>();
    for (int I = 0; I < 1234; ++I) Shifted->Push(5);
    Shifted->Clear();
    for (int32_t I = std::min(Pushes, TRateHistory::Capacity) - 1; I >= 0; --I) Shifted->Push(Model[size_t(I)]);
    Shifted->TotalPushes = H->TotalPushes;
    EXPECT_TRUE(*Shifted == *H);
    if (Pushes > 0) {
      const int32_t Oldest = std::min(Pushes, TRateHistory::Capacity) - 1;
      Shifted->SetSample(Oldest, Shifted->GetSample(Oldest) + 1);
      EXPECT_FALSE(*Shifted == *H) << "the oldest second differs";
    }

    // Another ring, started at yet another place, merged in.
    auto Other = std::make_unique<TRateHistory>();
    for (int I = 0; I < 100 + Pushes / 2; ++I) Other->Push(uint64_t(I) + 1000000);
    auto Sum = std::make_unique<TRateHistory>();
    TRateHistory::Merge(*Sum, *H, *Other);
    Wrong = 0;
    for (int32_t I = 0; I < TRateHistory::Capacity; ++I)
      if (Sum->GetSample(I) != H->GetSample(I) + Other->GetSample(I) && ++Wrong <= 3)
        ADD_FAILURE() << "merged sample " << I;
    TRateHistory::Merge(*Other, *Other, *H);
    EXPECT_TRUE(*Other == *Sum) << "merged in place into a ring";
  }
}

TEST(MinuteHistory, ShiftAndAverage) {
  TMinuteHistory H;
  EXPECT_EQ(H.Average(5), 0);
  H.Add(100);
  H.Add(50);
  EXPECT_EQ(H.Shift(), 150u);
  H.Add(30);
  EXPECT_EQ(H.Shift(), 30u);
  H.Add(7);  // the running second is not part of the rate
  EXPECT_EQ(H.Count, 2);
  EXPECT_EQ(H.Average(5), 90);
  EXPECT_EQ(H.Average(1), 30);
  EXPECT_EQ(H.Average(0), 30) << "no averaging: the newest finished second";

  for (int I = 0; I < 100; ++I) H.Shift();
  EXPECT_EQ(H.Count, 60);
  EXPECT_EQ(H.Samples[0], 0u);
  EXPECT_EQ(H.Average(5), 0);
}

}  // namespace
}  // namespace Meterix
