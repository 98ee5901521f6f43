#include "traffic/hand_over.h"

#include <time.h>

#include <fstream>
#include <sstream>

#include "core/storage/config_store.h"
#include "traffic/adapter_list.h"

namespace Meterix {

std::string BootId() {
  std::ifstream In("/proc/sys/kernel/random/boot_id");
  std::string Id;
  std::getline(In, Id);
  return Id;
}

int64_t BootTimeMs() {
  timespec Ts{};
  clock_gettime(CLOCK_BOOTTIME, &Ts);
  return static_cast<int64_t>(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
}

void StoreHandOverReadings(TMeterixDB& Db, const TAdapterList& List) {
  const std::string Boot = BootId();
  if (Boot.empty()) return;
  // First line: boot id and time; then one line per link: name, interface
  // index and the four counters.  Link names hold no white space.
  std::ostringstream Out;
  Out << Boot << ' ' << BootTimeMs() << '\n';
  for (int I = 0; I < List.Count(); ++I) {
    const TAdapterItem& A = List[I];
    if (A.Kind != akAdapter || !A.Active() || !A.HasInReading || !A.HasOutReading || A.IfIndex == 0) continue;
    Out << A.Name << ' ' << A.IfIndex << ' ' << A.LastInOctets << ' ' << A.LastOutOctets << ' ' << A.LastInPackets
        << ' ' << A.LastOutPackets << '\n';
  }
  StoreConfigValue(Db, HandOverParam, Out.str());
}

int TakeOverReadings(TMeterixDB& Db, TAdapterList& List, int64_t WaitingSinceMs) {
  // Taken once: a later start must not count from these again.
  const std::string Stored = TakeConfigValue(Db, HandOverParam);
  if (Stored.empty()) return 0;
  std::istringstream In(Stored);
  std::string Boot;
  int64_t At = 0;
  if (!(In >> Boot >> At) || Boot != BootId()) return 0;
  const int64_t Age = BootTimeMs() - At;
  if (Age < 0 || (At < WaitingSinceMs && Age > HandOverFreshSeconds * 1000)) return 0;
  int Taken = 0;
  std::string Name;
  uint32_t IfIndex = 0;
  uint64_t InOctets = 0, OutOctets = 0, InPackets = 0, OutPackets = 0;
  while (In >> Name >> IfIndex >> InOctets >> OutOctets >> InPackets >> OutPackets) {
    for (int I = 0; I < List.Count(); ++I) {
      TAdapterItem& A = List[I];
      // A reading this instance took before it counted (at start, while
      // another instance held the file) is replaced: the old holder counted
      // up to its own last reading, so only that one joins the two without
      // a byte counted twice or lost.
      if (A.Kind != akAdapter || A.Name != Name) continue;
      A.LastInOctets = InOctets;
      A.LastOutOctets = OutOctets;
      A.LastInPackets = InPackets;
      A.LastOutPackets = OutPackets;
      A.HasInReading = A.HasOutReading = true;
      // Checked against the link at the next reading.
      A.HandOverIfIndex = IfIndex;
      ++Taken;
      break;
    }
  }
  return Taken;
}

}  // namespace Meterix
