// A router's SNMP credentials: the community for SNMPv1 or SNMPv2c, or the
// SNMPv3 user, security level, passphrases and algorithms.  An algorithm
// left on "Auto" is found by asking the router before OK is taken; Test
// reads the router's system group.  Both run off the GUI thread, which
// drives the one-second step: a detection may take thirteen requests.
//
// The communities echo as passwords: they are credentials.  No box shows
// a secret; a failure names its cause in the user's words.
#pragma once

#include <memory>
#include <string>

#include "services/snmp_query.h"
#include "shell/base_dialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace Meterix {

namespace Platform {
class TAction;
class TActionList;
}  // namespace Platform

class TDialogWorker;

// List position ↔ stored index of the two algorithm lists.
int AuthTypeOfPosition(int Position);
int PrivTypeOfPosition(int Position);
int PositionOfAuthType(int Stored);
int PositionOfPrivType(int Stored);
// The sentence that tells a user why an SNMP request failed and what to
// check; empty when there is nothing better than the client's own text.
std::string SnmpFailureAdvice(const TSnmpQuery& Query);
// Text, then the advice after a blank line when there is one.
std::string WithSnmpAdvice(std::string Text, const TSnmpQuery& Query);
// A query for Info on the agent's port (0: the standard one).
std::shared_ptr<TSnmpQuery> NewSnmpQuery(const TCommInfo& Info, uint16_t Port);

class TfmSnmpSettings : public TfmBaseDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 550;
  static constexpr int DesignHeight = 430;

  explicit TfmSnmpSettings(QWidget* Owner = nullptr);

  void WriteCommInfo(const TCommInfo& Info);
  TCommInfo ReadCommInfo() const;
  void ShowAlgorithms(uint8_t AuthPriv, uint8_t AuthType, uint8_t PrivType);
  void UpdateSecurityFields();
  // The first enabled field of the page shown gets the focus.
  void FocusPage();

  QTabWidget* pcDeviceInfo = nullptr;
  QWidget* tsSNMPv1 = nullptr;
  QWidget* tsSNMPv2 = nullptr;
  QWidget* tsSNMPv3 = nullptr;
  QLineEdit* leCommunityV1 = nullptr;
  QLineEdit* leCommunityV2 = nullptr;
  QComboBox* cmbAuthPriv = nullptr;
  QLineEdit* leUserName = nullptr;
  QLineEdit* leAuthPass = nullptr;
  QComboBox* cmbAuthType = nullptr;
  QLineEdit* lePrivPass = nullptr;
  QComboBox* cmbPrivType = nullptr;
  QPushButton* btTest = nullptr;
  Platform::TAction* acTest = nullptr;
  TDialogWorker* Worker() const { return FWorker; }
  // The agent's UDP port; 0 the standard one.
  uint16_t AgentPort = 0;

 protected:
  void ValidateInput(bool& Valid) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void acTestExecute();
  std::string DetectFailedText(const TSnmpQuery& Query) const;

  std::string FTarget;
  Platform::TActionList* FActions = nullptr;
  TDialogWorker* FWorker = nullptr;
};

}  // namespace Meterix
