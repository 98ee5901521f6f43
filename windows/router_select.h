// How a router is monitored: by SNMP (its address, credentials and the
// interface that faces the Internet) or by UPnP (a gateway found on the
// network and its WAN service).  On OK the adapters dialog takes the
// configuration text, a display name, the mode and, for SNMP, the
// credentials, which it keeps in the user's private file.
//
// A gateway is listed once per device that claims it, with the address it
// answers from: a clone of the gateway's description on the LAN shows as a
// second entry under the same name, and the entry picked is the address
// the new adapter is bound to (its configuration's "host").
//
// The router is asked for its interfaces one to two seconds after the last
// key stroke in the address, and the first opening waits up to three
// seconds for UPnP discovery; both on a thread of their own, since the GUI
// thread drives the one-second step.
#pragma once

#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "services/snmp_query.h"
#include "shell/base_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace Meterix {

namespace Platform {
class TAction;
class TActionList;
}  // namespace Platform

class TDialogWorker;

class TfmRouterSelect : public TfmBaseDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 600;
  static constexpr int DesignHeight = 470;
  static constexpr uint64_t DiscoveryWaitMs = 3000;

  // AgentPort: the routers' SNMP port; 0 the standard one.
  explicit TfmRouterSelect(QWidget* Owner = nullptr, uint16_t AgentPort = 0);

  std::string CreateRouterConfig() const;
  std::string GetRouterName() const;
  int GetMode() const;
  const TCommInfo& CommInfo() const { return FCommInfo; }

  void SuggestSnmpTarget();
  void LoadSnmpInterfaces();
  void LoadUPnPGateways();
  void LoadUPnPWanInterfaces();
  void UpdateControls();

  QLabel* lbRouterInfo = nullptr;
  QRadioButton* rbSNMP = nullptr;
  QLineEdit* leSNMPTarget = nullptr;
  QLabel* lbSNMPWanIf = nullptr;
  QComboBox* cmbSNMPWanIf = nullptr;
  QRadioButton* rbUPnP = nullptr;
  QLabel* lbUPnPTarget = nullptr;
  QComboBox* cmbUPnPTarget = nullptr;
  QLabel* lbUPnPWanIf = nullptr;
  QComboBox* cmbUPnPWanIf = nullptr;
  QPushButton* btSettings = nullptr;
  Platform::TAction* acSettings = nullptr;
  QTimer tmGetSnmpWan;
  TDialogWorker* Worker() const { return FWorker; }
  // Set while the first wait for discovery has not filled the gateways.
  bool GatewaysPending() const { return FGatewaysPending; }

 protected:
  void ValidateInput(bool& Valid) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void tmGetSnmpWanTimer();
  void acSettingsExecute();
  // The router's interfaces and, while pending, the rest of the discovery
  // wait, on the worker.
  void StartWork();

  // One per entry of cmbUPnPTarget, same order.
  struct TGateway {
    std::string UDN, Name, Host;
  };
  std::vector<TGateway> FGateways;
  const TGateway* SelectedGateway() const;
  int FCountdown = 0;
  TCommInfo FCommInfo;
  uint16_t FAgentPort = 0;
  uint64_t FDiscoveryDeadline = 0;
  bool FGatewaysPending = false;
  Platform::TActionList* FActions = nullptr;
  TDialogWorker* FWorker = nullptr;
};

}  // namespace Meterix
