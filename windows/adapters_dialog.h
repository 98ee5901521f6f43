// "All Connections": the adapters of the live list with a check box each
// (checked = monitored), renaming, deleting a router with all its usage,
// an adapter's addresses, and adding a router through the router
// selection.  Only OK applies the check boxes; renaming, deleting and
// adding act on the live list at once.
//
// The "Applications" adapter is never listed: whether applications are
// counted is the settings' counting mode, so OK never touches it.
//
// The rows name their adapters by identity, never by pointer: the
// one-second step goes on under the dialog and frees the items of links
// that vanished.  A router's credentials are kept in the user's private
// file under its configuration text, never in the shared database, and go
// with the router when it is deleted.
#pragma once

#include <deque>
#include <string>

#include "shell/base_dialog.h"
#include "shell/vellum_string_tree.h"

class QLabel;
class QMenu;
class QPushButton;

namespace Meterix {

namespace Platform {
class TAction;
class TActionList;
}  // namespace Platform

class TAdapterItem;
class TfmRouterSelect;

class TfmAdapters : public TfmBaseDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 600;
  static constexpr int DesignHeight = 450;

  // AgentPort: the routers' SNMP port for the router selection; 0 the
  // standard one.
  explicit TfmAdapters(QWidget* Owner = nullptr, uint16_t AgentPort = 0);
  ~TfmAdapters() override;

  void LoadAdapters();
  void RouterMonitoringClick();
  // After the router selection's OK: adds its router, or selects the one
  // with the same configuration (taking new credentials), or the UPnP
  // gateway stored without an address, which takes the address picked.
  void AddRouter(const TfmRouterSelect& Router);
  void acRenameExecute();
  void acDeleteAdapterExecute();
  void clAdaptersSelectionChange();

  // The listed adapters in order, with their check boxes.
  struct TRow {
    std::string Name;
    uint8_t Kind = 0;
  };
  std::vector<std::string> ListedNames();
  bool IsChecked(const std::string& Name);
  void SetChecked(const std::string& Name, bool Checked);
  void Select(const std::string& Name);
  std::string SelectedName();

  TVellumStringTree* clAdapters = nullptr;
  QLabel* lbDetails = nullptr;
  QMenu* pmAdapterActions = nullptr;
  Platform::TAction* acRename = nullptr;
  Platform::TAction* acDeleteAdapter = nullptr;
  QPushButton* btRouterMonitoring = nullptr;
  // The router selection's test hook: runs on it before it is shown, and
  // may answer it (the tests).
  std::function<void(TfmRouterSelect&)> OnRouterSelect;

 protected:
  void ValidateInput(bool& Valid) override;
  void showEvent(QShowEvent* Event) override;

 private:
  TAdapterItem* ItemOf(Vellum::PVellumNode Node);
  Vellum::PVellumNode NodeOf(const std::string& Name);
  Vellum::PVellumNode AddRow(const TAdapterItem& Item);

  std::deque<TRow> FRows;  // stable addresses for the nodes' objects
  Platform::TActionList* FActions = nullptr;
  Vellum::TVellumPopupMenu FPopup;
  uint16_t FAgentPort = 0;
};

}  // namespace Meterix
