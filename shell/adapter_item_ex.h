// The adapter item of the desktop: it owns the adapter's graph window.  At
// most one window per item; the window tells the item when it goes, so
// the item never holds a freed window and the tray menu's check mark can
// follow through OnGraphChange.
#pragma once

#include <QPointer>

#include "shell/graph_window.h"
#include "traffic/adapter_item.h"

namespace Meterix {

class TAdapterItemEx : public TAdapterItem {
 public:
  using TAdapterItem::TAdapterItem;
  ~TAdapterItemEx() override;

  // Brings the window to the front, or opens it.
  void ShowGraph();
  bool HasGraph() const override { return !FGraph.isNull(); }
  // Closes the window as the user would (its place and state are saved).
  void CloseGraph() override;
  TfmGraph* Graph() const { return FGraph.data(); }
  // What the adapters dialog shows beside the adapter: a local adapter's
  // IPv4 then IPv6 addresses (", " between them), an active router's
  // device name; empty otherwise (an inactive router has no device).
  std::string GetAddressText() const;

  // The main form's actions offered in every window's popup menu.
  static TGraphMainActions MainActions;

 private:
  QPointer<TfmGraph> FGraph;
};

}  // namespace Meterix
