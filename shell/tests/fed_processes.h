// Applications put into a process tracker as the collector books them: one
// connection each, with one second of traffic shifted into its history, so
// the graph window's list and the tray's popup show their rates.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "traffic/process_track.h"

namespace Meterix::Testing {

struct TFedProcess {
  uint32_t PID;
  const char* Path;
  const char* Description;
  uint64_t In, Out;  // bytes in the one second booked
  bool Excluded = false;
};

inline void Feed(TProcessTrack& Track, std::initializer_list<TFedProcess> Processes) {
  TProcessTrack::TGuard G(Track);
  for (const auto& F : Processes) {
    auto P = std::make_unique<TProcessItem>();
    P->PID = F.PID;
    P->ExePath = F.Path;
    P->Description = F.Description;
    P->Excluded = F.Excluded;
    auto C = std::make_unique<TConnectionItem>(nullptr, TConnectionInfo{});
    C->UpdateCounters(0, 0);
    C->AddBytes(F.In, F.Out);
    uint64_t A, B;
    C->Shift(A, B);
    P->Connections[1] = std::move(C);
    G.Processes()[F.PID] = std::move(P);
  }
}

}  // namespace Meterix::Testing
