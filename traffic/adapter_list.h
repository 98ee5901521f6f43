// The program's one live list of adapters.  It loads the adapters from the
// ADAPTER table, samples them once a second for the main loop, keeps the
// total histories the tray shows, and once a minute writes the traffic
// counted since the previous save into the hourly usage rows, per adapter
// and user (and per application), in one transaction.
//
// A save that fails loses nothing: the unsaved counters of active adapters
// are reduced only by what a committed transaction wrote.  Inactive ones
// are cleared by every committed save, since they are never written.
//
// Items of links that vanished are freed when nothing needs them any more
// (see FreeVanished): nobody may keep an item across a sampling.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "core/storage/usage_totals.h"
#include "traffic/adapter_item.h"
#include "traffic/application_usage_writer.h"
#include "traffic/if_list.h"
#include "traffic/link_probe.h"

namespace Meterix {

class TMeterixDB;

THourKey HourKeyOf(TDateTime Time);

class TAdapterList {
 public:
  // Without a writer the applications' own rows are not written (their
  // hourly sum still is).
  explicit TAdapterList(std::unique_ptr<TApplicationUsageWriter> ApplicationUsage = nullptr);
  virtual ~TAdapterList();
  TAdapterList(const TAdapterList&) = delete;
  TAdapterList& operator=(const TAdapterList&) = delete;

  bool DeviceError = false;
  TRateHistory TotalIn, TotalOut;
  TDateTime ResetTime = 0;
  std::function<void(TAdapterItem&)> OnGraphChange;

  int Count() const { return static_cast<int>(FItems.size()); }
  TAdapterItem& operator[](int Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  TAdapterItem& Add(std::unique_ptr<TAdapterItem> Item);
  // Frees Item (a remote device stops with it) and tells OnListChange;
  // false when Item is not in the list.
  bool Remove(const TAdapterItem* Item);
  // Whoever shows the list (the tray's adapter menu) rebuilds it.
  std::function<void()> OnListChange;
  void ListChanged() {
    if (OnListChange) OnListChange();
  }
  void Clear() { FItems.clear(); }

  void Load(TMeterixDB& Db);
  // The stored adapters over the items there are: an item keeps what it
  // counted and takes the row's choice of Active (the database was busy
  // when the list was first loaded).
  void MergeRows(TMeterixDB& Db);
  // Raises the first error of a device rename after sampling everything.
  // Frees the items of inactive links that the system no longer reports.
  void UpdateCounters(TMeterixDB& Db);
  // One second in which no counter moved, booked as a reading that found
  // every link as the last one left it would book it, without asking the
  // system: the reported links' histories and the totals take a zero.
  void PassQuietSecond();
  // Whether the system's links still read as Baseline, asked on a thread
  // of its own while the one-second step rests.  This computer's links
  // unless the list is injected; beside an injected list, whoever injects
  // it says (unset there: no rest).
  std::function<bool(const TLinkBaseline& Baseline)> LinksUnchanged;
  // What a resting step probes with, on the watch's thread; null when there
  // is nothing to ask with.  The first call starts listening for changes
  // to the links and has nothing yet: a rest may begin only after a reading
  // that came after the listening, so that no change falls between.
  std::shared_ptr<TRestProbe> RestProbe();
  // TotalIn and TotalOut over the active items' histories, made afresh.
  void UpdateTotals();
  // How many times the totals were made afresh; between two remakes they
  // change only by whole new seconds (a copy of them may take just those).
  uint64_t TotalsRemade() const { return FTotalsRemade; }
  void Save(TMeterixDB& Db);
  // What committed saves repaired on the way, for the user to be told;
  // taking them empties the list.
  std::vector<std::string> TakeNotices() { return std::exchange(FNotices, {}); }
  // What committed saves wrote, hour by hour, for the live totals; taking
  // them empties the list.  The applications adapter's row is recomputed
  // from the applications: its entry is what its own counters held.
  struct TCommittedCount {
    std::string Name;
    TDateTime Day;
    int Hour;
    uint64_t In, Out;
  };
  std::vector<TCommittedCount> TakeCommitted() { return std::exchange(FCommitted, {}); }
  // Every item starts afresh: its unsaved counts of every hour, session,
  // readings and histories, a device its counters (the applications'
  // tracker its programs).  The applications' ended hours not yet written
  // and what committed saves left for the live totals go too, so nothing
  // counted before reaches the file or the totals afterwards.
  void ResetAll();
  // The amounts a reset starts from, as counted now by the first active
  // item.  The applications' item keeps its counts in the tracker: there
  // they become this program's own traffic.  False when no item is active.
  bool CreditInitial(uint64_t In, uint64_t Out);
  bool HasKind(uint8_t Kind) const;
  // Some item, of whatever kind, has its row in the database.
  bool HasStoredRow() const;
  int ActiveCount() const;
  TUsageTotals GetSessionTotals() const;
  TUsageTotals GetUnsavedTotals() const;
  bool AnyGraphShown() const;
  // Whether the items can open graph windows: only the desktop layer's
  // list makes such items.
  virtual bool SupportsGraphs() const { return false; }

  // Where the system's adapters come from (tests inject a list, made anew
  // for each reading).  Unset, the list of this machine is kept and
  // refreshed from reading to reading.
  std::function<std::unique_ptr<TIfList>()> CreateIfList;
  // The per-application step handed in by whoever made the list.
  TApplicationUsageWriter* ApplicationUsage() const { return FApplicationUsage.get(); }

 protected:
  // The desktop layer makes items that own graph windows.
  virtual std::unique_ptr<TAdapterItem> NewItem(std::string Name, std::string Description, uint8_t Kind);

 private:
  // The last reading's counters of the active links of this computer.
  TLinkBaseline ActiveLinkBaseline() const;
  // Seen[I]: the system reported FItems[I] this second.
  void FreeVanished(const std::vector<bool>& Seen);
  // The unsaved counts of an hour that has ended are set apart as that
  // hour's, so that every save books traffic into the hour it was counted in.
  void RollHour(TDateTime Time);
  // After a reading: when the same active items each took exactly one new
  // second since the totals were made, the totals take their sum as one
  // new second too (what UpdateTotals would make, without reading two
  // hours per item); otherwise UpdateTotals.
  void AdvanceTotals();
  // What the totals were made of: the active items and their pushes then,
  // and the totals' own pushes (anything else that touched them is seen).
  struct TTotalSource {
    const TAdapterItem* Item;
    uint32_t InPushes, OutPushes;
  };
  std::vector<TTotalSource> FTotalSources;
  uint32_t FTotalInPushes = 0, FTotalOutPushes = 0;
  bool FTotalsMade = false;
  uint64_t FTotalsRemade = 0;
  THourKey FUnsavedHour;  // the hour the items' current unsaved counts belong to
  std::vector<std::unique_ptr<TAdapterItem>> FItems;
  std::unique_ptr<TIfList> FSystem;  // this machine's links, kept between readings
  // Changes to the links, heard since the last reading; made by the first
  // RestProbe and drained before each reading.
  std::shared_ptr<Platform::TLinkAnnouncements> FAnnouncements;
  std::vector<bool> FSeen;
  std::unique_ptr<TApplicationUsageWriter> FApplicationUsage;
  std::vector<std::string> FNotices;
  std::vector<TCommittedCount> FCommitted;
};

// The process-wide list; the desktop layer may install its own subclass
// before the first use.  Made on first use, it counts the applications
// through the program's tracker.
TAdapterList& AdapterList();
void SetAdapterList(std::unique_ptr<TAdapterList> List);
void FreeAdapterList();

}  // namespace Meterix
