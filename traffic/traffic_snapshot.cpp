/*
 * Copies an adapter list's live figures into snapshots that views can keep and read without the
 * list. SnapshotOfList takes the totals first, then each adapter through AdapterFacts, and adds
 * the histories and unsaved period counts that AdapterFacts leaves out. Both get their rates from
 * MeanRate. The empty history and empty snapshot are built once and shared, so a view without data
 * still has non-null histories.
 */
#include "traffic/traffic_snapshot.h"

#include <algorithm>

#include "traffic/adapter_list.h"

namespace Meterix {

const TAdapterSnapshot* TTrafficSnapshot::Find(const std::string& Name) const {
  for (const TAdapterSnapshot& A : Adapters)
    if (A.Name == Name) return &A;
  // The pointer returned above points into Adapters, so it is valid only while the caller holds
  // the snapshot.
  return nullptr;
}

const TUsageTotals& TTrafficSnapshot::Period(int Kind) const {
  // Any kind other than 0 or 2 gives the month, not just 3.
  return Kind == 0 ? Day : Kind == 2 ? Week : Month;
}

std::shared_ptr<const TRateHistory> TTrafficSnapshot::EmptyHistory() {
  static const auto Empty = std::make_shared<const TRateHistory>();
  return Empty;
}

std::shared_ptr<const TTrafficSnapshot> TTrafficSnapshot::Empty() {
  static const auto Empty = [] {
    auto S = std::make_shared<TTrafficSnapshot>();
    S->TotalIn = S->TotalOut = EmptyHistory();
    return std::shared_ptr<const TTrafficSnapshot>(std::move(S));
  }();
  return Empty;
}

uint64_t MeanRate(const TRateHistory& History, int32_t MeanSamples) {
  // The clamp comes before the cast: a mean of -1 would otherwise turn into 2^64 - 1.
  return uint64_t(std::max<int64_t>(History.Average(MeanSamples), 0));
}

TAdapterSnapshot AdapterFacts(const TAdapterItem& A, int32_t MeanSamples) {
  TAdapterSnapshot V;
  V.Name = A.Name;
  V.Description = A.GetDisplayName();
  V.Kind = A.Kind;
  V.Active = A.Active();
  V.RateIn = MeanRate(A.InHistory, MeanSamples);
  V.RateOut = MeanRate(A.OutHistory, MeanSamples);
  V.Session.Add(A.SessionIn, A.SessionOut);
  return V;
}

std::shared_ptr<const TTrafficSnapshot> SnapshotOfList(const TAdapterList& L, int32_t MeanSamples) {
  auto S = std::make_shared<TTrafficSnapshot>();
  S->Time = Now();
  S->ResetTime = L.ResetTime;
  S->TotalIn = std::make_shared<const TRateHistory>(L.TotalIn);
  S->TotalOut = std::make_shared<const TRateHistory>(L.TotalOut);
  S->RateIn = MeanRate(L.TotalIn, MeanSamples);
  S->RateOut = MeanRate(L.TotalOut, MeanSamples);
  S->Session = L.GetSessionTotals();
  S->Day = S->Week = S->Month = L.GetUnsavedTotals();
  for (int I = 0; I < L.Count(); ++I) {
    const TAdapterItem& A = L[I];
    TAdapterSnapshot V = AdapterFacts(A, MeanSamples);
    V.InHistory = std::make_shared<const TRateHistory>(A.InHistory);
    V.OutHistory = std::make_shared<const TRateHistory>(A.OutHistory);
    // An inactive adapter keeps zero periods, though AdapterFacts has filled its session.
    if (A.Active()) V.Day.Add(A.AllUnsavedIn(), A.AllUnsavedOut());
    V.Week = V.Month = V.Day;
    S->Adapters.push_back(std::move(V));
  }
  return S;
}

}  // namespace Meterix
