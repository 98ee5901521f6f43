// The graph window's second view: the programs transferring data right
// now, with their current download and upload rates, busiest first.
//
// The rows are a snapshot: Refresh, which the window calls once a second
// while this view is shown, rebuilds them from the per-application tracker
// (under its lock, copying what the rows need), and every node takes its
// row again by position.  Between refreshes nothing here looks at the
// tracker, so a hidden list keeps what it showed last.
//
// Each node carries a pointer to its row in Rates; the rows belong to
// Rates, never to the nodes, so nothing is freed with a node.
//
// GUI thread only.
#pragma once

#include <memory>

#include "shell/vellum_string_tree.h"
#include "traffic/process_rate_list.h"

namespace Meterix {

namespace Platform {
class TDesktopEntryIndex;
}
class TProcessIconCache;

class TProcesses : public TVellumStringTree {
 public:
  // Track: where the rows come from (the program's tracker unless a test
  // gives another); Entries: where program icons are looked up.
  explicit TProcesses(QWidget* Owner, TProcessTrack& Track = ProcessTracker(),
                      const Platform::TDesktopEntryIndex* Entries = nullptr);
  ~TProcesses() override;

  // Takes the tracker's rows again and shows them.
  void Refresh();
  // The row of Node; null for a node without one.
  const TProcessRateItem* GetItem(Vellum::PVellumNode Node);
  // The row of the first selected node, or null.
  const TProcessRateItem* GetSelectedItem();

  const TProcessRateList& Rates() const { return FRates; }
  TProcessIconCache& Icons() const { return *FIcons; }

  // Column indexes, in the order they were added.
  static constexpr Vellum::TColumnIndex ColApplication = 0, ColDownload = 1, ColUpload = 2;

  int32_t DoCompare(Vellum::PVellumNode Node1, Vellum::PVellumNode Node2, Vellum::TColumnIndex Column) override;
  Vellum::TVellumImageList* DoGetImageIndex(Vellum::PVellumNode Node, Vellum::TVellumImageKind Kind,
                                            Vellum::TColumnIndex Column, bool& Ghosted, int32_t& Index) override;
  void DoGetText(Vellum::PVellumNode Node, Vellum::TColumnIndex Column, Vellum::TVSTTextType TextType,
                 std::string& Text) override;

 protected:
  void DoInitNode(Vellum::PVellumNode Parent, Vellum::PVellumNode Node,
                  Vellum::TVellumNodeInitStates& InitStates) override;
  void DoPaintText(Vellum::PVellumNode Node, Vellum::TVellumCanvas* Canvas, Vellum::TColumnIndex Column,
                   Vellum::TVSTTextType TextType, Vellum::TVellumFont& Font) override;

 private:
  // The cell is painted on the selection's ground, and that ground has its
  // focused colours.
  bool ShowsSelection(Vellum::PVellumNode Node, Vellum::TColumnIndex Column) const;
  bool SelectionActive() const;

  TProcessTrack& FTrack;
  TProcessRateList FRates;
  std::unique_ptr<TProcessIconCache> FIcons;
};

}  // namespace Meterix
