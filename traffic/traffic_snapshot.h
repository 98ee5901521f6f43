// What the views show, as the traffic monitor publishes it once a tick:
// the rates, the hour histories and the totals of the adapters, read-only.
//
// A view keeps the snapshot it was fed (shared) and reads nothing else: no
// adapter list, no database.  A published snapshot never changes, so it
// may be kept across ticks and painted from at any time.  Its histories
// are shared blocks that later snapshots do not touch: a view copies them
// into its own chart at most once per tick, and the pushes counted in them
// let the chart tell which points only moved along.
//
// Period totals are the monitor's stored totals (read from the database at
// start, when a period begins, when the database file opens, after a reset,
// and then advanced by what each save wrote) plus what is not saved yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "core/storage/usage_totals.h"
#include "traffic/rate_history.h"

namespace Meterix {

class TAdapterItem;
class TAdapterList;

struct TAdapterSnapshot {
  std::string Name;
  std::string Description;  // the display name
  uint8_t Kind = 0;
  bool Active = false;
  // The means of the newest MeanSamples seconds, as the settings were at
  // the tick.
  uint64_t RateIn = 0, RateOut = 0;
  // Never null; the shared empty history for an adapter without a graph
  // window.
  std::shared_ptr<const TRateHistory> InHistory, OutHistory;
  TUsageTotals Session, Day, Week, Month;
};

struct TTrafficSnapshot {
  uint32_t Tick = 0;      // the monitor's tick count at publishing
  TDateTime Time = 0;     // the clock at publishing
  TDateTime ResetTime = 0;  // when the session began
  bool Paused = false;
  // Over the active adapters.
  uint64_t RateIn = 0, RateOut = 0;
  std::shared_ptr<const TRateHistory> TotalIn, TotalOut;  // never null
  TUsageTotals Session, Day, Week, Month;
  // The periods of the settings around today, as the settings name them.
  std::string DayCaption, WeekCaption, MonthCaption;
  std::vector<TAdapterSnapshot> Adapters;

  // The adapter called Name, or nullptr.
  const TAdapterSnapshot* Find(const std::string& Name) const;
  // Day, week or month by the period kinds of the settings (0, 2, 3).
  const TUsageTotals& Period(int Kind) const;

  // One shared empty history, for views that have nothing yet.
  static std::shared_ptr<const TRateHistory> EmptyHistory();
  // A snapshot with nothing in it: what a view holds before its first feed.
  static std::shared_ptr<const TTrafficSnapshot> Empty();
};

// The mean of a history's newest MeanSamples seconds, never below zero.
uint64_t MeanRate(const TRateHistory& History, int32_t MeanSamples);
// What a snapshot says of an adapter by itself: names, kind, state, rates,
// session.  Histories and period totals are the caller's.
TAdapterSnapshot AdapterFacts(const TAdapterItem& Item, int32_t MeanSamples);

// The list's rates, histories and sessions, with no stored totals (the
// periods hold the unsaved counts alone), taken with MeanSamples: for
// benchmarks and tests that feed a view without the loop.
std::shared_ptr<const TTrafficSnapshot> SnapshotOfList(const TAdapterList& List, int32_t MeanSamples);

}  // namespace Meterix
