// Bytes become tree operations (the same decoding as the seeded random test,
// vellum/tests/tree_random_ops.h): adding, inserting, deleting, hiding,
// filtering, expanding, sorting, selecting, update brackets and timer
// deliveries.  After every operation all counts, heights, links, flags, row
// indexes and the selection are recomputed from the links; any difference
// or any memory fault is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/tree_invariants.h"
#include "vellum/tests/tree_random_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace Vellum;
  using namespace Vellum::Testing;
  if (Size < 1) return 0;
  TFakeVellumHost Host;
  // The first byte chooses a window or none, and the change delay.
  const bool Windowed = Data[0] & 1;
  TBaseVellumTree Tree(Windowed ? &Host : nullptr);
  Host.Tree = &Tree;
  Tree.SetChangeDelay((Data[0] >> 1) % 3 == 0 ? 0 : 100);
  TRandomTreeOps Ops(Tree);
  size_t At = 1;
  for (int Steps = 0; At + 3 <= Size && Steps < 3000; ++Steps) {
    std::string What;
    At += Ops.Step(Data + At, Size - At, &What);
    if (Windowed) Host.AdvanceClock(Data[At - 1] % 64);
    const std::string Fault = TTreeInvariants(Tree).Check();
    if (!Fault.empty()) {
      std::fprintf(stderr, "after step %d (%s):\n%s", Steps, What.c_str(), Fault.c_str());
      std::abort();
    }
  }
  Ops.Finish();
  const std::string Fault = TTreeInvariants(Tree).Check();
  if (!Fault.empty()) {
    std::fprintf(stderr, "after closing the brackets:\n%s", Fault.c_str());
    std::abort();
  }
  return 0;
}
