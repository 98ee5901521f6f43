// One monitored adapter: an adapter of this computer, a router read over
// SNMP or UPnP, or the "Applications" pseudo adapter.  Once a second it gets
// four counter readings, turns them into the bytes moved since the previous
// second, adds them to its unsaved and session totals and pushes them into
// its one-hour histories.
//
// Items live on the GUI thread.  The graph window that an item owns belongs
// to the desktop layer: a subclass there overrides the graph hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "traffic/rate_history.h"
#include "traffic/remote_device.h"

namespace Meterix {

class TMeterixDB;

enum TAdapterKind : uint8_t {
  akAdapter = 0,       // an adapter of this computer
  akSNMPRouter = 1,    // Name holds the device's configuration (JSON)
  akUPnPRouter = 2,    // likewise
  akApplications = 3,  // the per-application pseudo adapter
};

inline constexpr const char* ApplicationsAdapterName = "{FD3C622F-5474-4170-962E-5109B8816378}";

class TAdapterItem {
 public:
  TAdapterItem(std::string Name, std::string Description, uint8_t Kind);
  virtual ~TAdapterItem();
  TAdapterItem(const TAdapterItem&) = delete;
  TAdapterItem& operator=(const TAdapterItem&) = delete;

  std::string Name;
  std::string Description;
  // Counted in the current clock hour and not saved yet.
  uint64_t UnsavedIn = 0, UnsavedOut = 0;
  // Counted in earlier clock hours and not saved yet (saves failed, or the
  // database was busy): each is written into its own hour's row.
  struct THourCount {
    TDateTime Day;
    int Hour;
    uint64_t In, Out;
  };
  std::vector<THourCount> EarlierHours;
  uint64_t SessionIn = 0, SessionOut = 0;
  uint8_t Kind = akAdapter;
  // The previous readings.  Whether there is one is kept apart from its
  // value: a link of this computer starts with its counters at zero, and
  // its first second of traffic counts from that zero.  Links of this
  // computer read 64-bit counters; remote devices say their width.
  uint64_t LastInOctets = 0, LastOutOctets = 0;
  uint64_t LastInPackets = 0, LastOutPackets = 0;
  bool HasInReading = false, HasOutReading = false;
  // The discontinuity count of a remote device's previous reading.
  uint32_t LastDiscontinuities = 0;
  // The link's interface index at the last reading (0: none yet), and the
  // index a reading handed over from an ending instance was taken on: at
  // the next reading a different index means the link was made again, and
  // that handed-over reading is dropped.
  uint32_t IfIndex = 0;
  uint32_t HandOverIfIndex = 0;
  // The system reported the link at the last reading, so the reading gave
  // it a second: a second passed in quiet gives it one too.
  bool Reported = false;
  TRateHistory InHistory, OutHistory;
  // The adapter has its row in table ADAPTER: loaded from it, or written by
  // a committed save.  The row keeps the user's choice of Active, so such
  // an item outlives its link.
  bool HasRow = false;

  bool Active() const { return FActive; }
  virtual void SetActive(bool Value);
  std::string GetDisplayName() const;

  // A 32-bit counter of a remote device: one wrap per reading is allowed.
  static uint32_t CounterDelta(uint32_t Old, uint32_t New);
  // Like CounterDelta, but tells a counter that went back without wrapping
  // (a reset: false) apart from one that stood still.
  static bool CounterStep(uint32_t Old, uint32_t New, uint32_t& Delta);
  // A link of this computer gives the kernel's 64-bit counters, which never
  // wrap in practice: however long the program was stalled (a suspended
  // process, a blocked loop, 10 Gb/s for a few seconds) the whole
  // difference counts.
  void AddSample(uint64_t InOctets, uint64_t OutOctets, uint64_t InPackets, uint64_t OutPackets);
  // A remote device's reading.  An invalid one, the first, or one whose
  // discontinuity count changed is a new baseline and books nothing.  At
  // width 64 the difference counts; at width 32 one wrap of the byte or the
  // packet counter is allowed.  A counter that went back otherwise is a
  // reset: that direction books nothing and counts on from the new reading.
  void AddSample(const TDeviceReading& Reading);
  // The device's tick, one second from it, then the check of its identity.
  // Raises when the adapter's row could not follow a new identity; the
  // same failed rename is reported once, not every second.
  void PollDevice(TMeterixDB& Db);
  bool IsDeviceFailed() const;
  TRemoteDevice* Device() const { return FDevice.get(); }
  void GetHistories(TRateHistory& In, TRateHistory& Out) const;
  void SetUnsaved(uint64_t In, uint64_t Out);
  // Forgets every unsaved count, of earlier hours too.
  void ClearUnsaved();
  // The current counts become those of the hour Day/Hour, which ended.
  void CloseHour(TDateTime Day, int Hour);
  // Unsaved traffic of every hour.
  uint64_t AllUnsavedIn() const;
  uint64_t AllUnsavedOut() const;
  // The next reading is a first one.
  void ForgetReadings();
  // The next reading books what the counters grew by since the last one,
  // however long ago that was, but draws it as a quiet second: a wait
  // (the first-run welcome) is counted without a spike in the graphs.
  void CatchUpQuietly() { FQuietCatchUp = true; }
  void Reset();

  // The graph window hooks of the desktop layer; without it there is none.
  virtual bool HasGraph() const { return false; }
  virtual void CloseGraph() {}
  std::function<void(TAdapterItem&)> OnGraphChange;

 private:
  void CheckDeviceName(TMeterixDB& Db);
  bool FActive = false;
  bool FQuietCatchUp = false;
  std::unique_ptr<TRemoteDevice> FDevice;
  std::string FFailedRename;  // the identity a rename already failed for
  bool FDeviceChecked = false;  // FCheckedChanges is the device's count Name was checked against
  uint32_t FCheckedChanges = 0;
};

}  // namespace Meterix
