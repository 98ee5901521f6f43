/*
 * Builds the rows in one pass over the tracker, using a temporary map from program to row, and
 * sorts them at the end.
 */
#include "traffic/process_rate_list.h"

#include <algorithm>
#include <unordered_map>

namespace Meterix {

void TProcessRateList::Update(TProcessTrack& Track) {
  Items.clear();
  TProcessTrack::TGuard Guard(Track);
  // In process-id order, so that merged rows list their ids steadily.
  std::vector<const TProcessItem*> Processes;
  Processes.reserve(Guard.Processes().size());
  for (const auto& [PID, P] : Guard.Processes()) Processes.push_back(P.get());
  std::sort(Processes.begin(), Processes.end(), [](auto* A, auto* B) { return A->PID < B->PID; });
  std::unordered_map<std::string, TProcessRateItem*> ByProgram;
  for (const TProcessItem* P : Processes) {
    if (P->Excluded) continue;
    uint64_t In = 0, Out = 0;
    P->GetRates(In, Out);
    if (In == 0 && Out == 0) continue;
    const std::string Key = P->ExePath + "|" + P->Description;
    // A reference to the map's slot, null at first sight, so assigning Row below also registers
    // the new row. The rows are separate heap objects, so these pointers stay valid while Items
    // grows.
    TProcessRateItem*& Row = ByProgram[Key];
    if (!Row) {
      Items.push_back(std::make_unique<TProcessRateItem>());
      Row = Items.back().get();
      Row->Path = P->ExePath;
      Row->Description = P->DisplayName();
    }
    Row->RateIn += In;
    Row->RateOut += Out;
    Row->PIDs.push_back(P->PID);
  }
  // Stable, so programs with equal totals keep their process-id order.
  std::stable_sort(Items.begin(), Items.end(), [](const auto& A, const auto& B) {
    return A->RateIn + A->RateOut > B->RateIn + B->RateOut;
  });
}

}  // namespace Meterix
