#include "traffic/traffic_snapshot.h"

#include <algorithm>

#include "traffic/adapter_list.h"

namespace Meterix {

const TAdapterSnapshot* TTrafficSnapshot::Find(const std::string& Name) const {
  for (const TAdapterSnapshot& A : Adapters)
    if (A.Name == Name) return &A;
  return nullptr;
}

const TUsageTotals& TTrafficSnapshot::Period(int Kind) const {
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

std::shared_ptr<const TTrafficSnapshot> SnapshotOfList(const TAdapterList& L, int32_t MeanSamples) {
  auto Rate = [MeanSamples](const TRateHistory& H) { return uint64_t(std::max<int64_t>(H.Average(MeanSamples), 0)); };
  auto S = std::make_shared<TTrafficSnapshot>();
  S->Time = Now();
  S->ResetTime = L.ResetTime;
  S->TotalIn = std::make_shared<const TRateHistory>(L.TotalIn);
  S->TotalOut = std::make_shared<const TRateHistory>(L.TotalOut);
  S->RateIn = Rate(L.TotalIn);
  S->RateOut = Rate(L.TotalOut);
  S->Session = L.GetSessionTotals();
  S->Day = S->Week = S->Month = L.GetUnsavedTotals();
  for (int I = 0; I < L.Count(); ++I) {
    const TAdapterItem& A = L[I];
    TAdapterSnapshot V;
    V.Name = A.Name;
    V.Description = A.GetDisplayName();
    V.Kind = A.Kind;
    V.Active = A.Active();
    V.RateIn = Rate(A.InHistory);
    V.RateOut = Rate(A.OutHistory);
    V.InHistory = std::make_shared<const TRateHistory>(A.InHistory);
    V.OutHistory = std::make_shared<const TRateHistory>(A.OutHistory);
    V.Session.Add(A.SessionIn, A.SessionOut);
    if (A.Active()) V.Day.Add(A.AllUnsavedIn(), A.AllUnsavedOut());
    V.Week = V.Month = V.Day;
    S->Adapters.push_back(std::move(V));
  }
  return S;
}

}  // namespace Meterix
