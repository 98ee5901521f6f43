// Where traffic is counted: on every network, or only on the known
// networks ticked in the list (a network is its default gateway's hardware
// address).  The caller sets and reads the choice and saves the known
// networks after OK; ticks reach the networks only on OK, a new name at
// once.  While open, the list follows the computer's gateways: the
// networks it is on now are bold, and a gateway met for the first time
// joins the list unticked.
//
// GUI thread only.
#pragma once

#include <vector>

#include "shell/base_dialog.h"
#include "traffic/hw_addr.h"

class QRadioButton;

namespace Meterix {

class TNetConfigMonitor;
class TNetSelectionDict;
struct TNetSelectionItem;
class TVellumStringTree;

class TfmNetSelection : public TfmBaseDialog {
  Q_OBJECT
 public:
  // The program's known networks and configuration monitor unless a test
  // gives others.
  explicit TfmNetSelection(QWidget* Owner = nullptr, TNetSelectionDict* Dict = nullptr,
                           TNetConfigMonitor* Monitor = nullptr);
  ~TfmNetSelection() override;

  static constexpr int FormWidth = 550;
  static constexpr int FormHeight = 400;

  // The "Monitor usage in" choice: 0 all networks, 1 the ticked ones.
  void SetSelection(int Index);
  int Selection() const;

  // Reads the gateways again and lets the known networks meet a new one.
  void ConfigChange();
  // Asks for row Index's name and renames its network when confirmed.
  void RenameRow(size_t Index);

  TVellumStringTree& List() { return *stNetworks; }
  const std::vector<TNetSelectionItem*>& Networks() const { return FItems; }
  bool RowBold(size_t Index) const;

 protected:
  void done(int Result) override;

 private:
  void LoadNetworks();

  QRadioButton* rbAll;
  QRadioButton* rbSelected;
  TVellumStringTree* stNetworks;
  TNetSelectionDict& FDict;
  TNetConfigMonitor& FMonitor;
  std::vector<THWAddr> FGateways;
  std::vector<TNetSelectionItem*> FItems;
};

}  // namespace Meterix
