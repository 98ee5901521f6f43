// The system's adapters as a test of the one-second loop sets them: one
// adapter "eth9", with a gateway unless the test takes it away, whose
// counters grow by the steps the test sets each time the list is read.
#pragma once

#include <cstdint>

#include "traffic/if_list.h"

namespace Meterix::Testing {

struct TFakeUplink {
  uint64_t In = 1000, Out = 1000, Packets = 1;
  uint64_t StepIn = 0, StepOut = 0;
  bool Gateway = true;
  uint32_t IfIndex = 9;
};

class TFakeUplinkList : public TIfList {
 public:
  explicit TFakeUplinkList(TFakeUplink& S) {
    S.In += S.StepIn;
    S.Out += S.StepOut;
    ++S.Packets;
    TIfItem* I = FindOrAdd("eth9");
    I->IfIndex = S.IfIndex;
    I->InOctets = S.In;
    I->OutOctets = S.Out;
    I->InPackets = I->OutPackets = S.Packets;
    I->DisplayName = "Test uplink";
    if (S.Gateway) I->Gateways.push_back(TIPAddr());
  }
};

}  // namespace Meterix::Testing
