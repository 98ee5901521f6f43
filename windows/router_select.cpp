/*
 * Lets the user pick a router by SNMP address or by discovered UPnP gateway, and turns the choice
 * into a configuration text, a name and a mode. A changed address empties the interface list and
 * starts a countdown, after which StartWork queries the router on the worker. The worker's part
 * uses copies of the dialog's state, and the function it returns puts the results into the
 * widgets. Discovered gateways come from a table shared with the discovery service, which is read
 * under its lock. FGateways mirrors the entries of cmbUPnPTarget by index, so the two must change
 * together.
 */
#include "windows/router_select.h"

#include <arpa/inet.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/settings/language.h"
#include "core/settings/natural_sort.h"
#include "core/settings/text_format.h"
#include "core/system/tick_count.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "services/snmp_config.h"
#include "services/upnp_config.h"
#include "services/upnp_discovery.h"
#include "shell/modal_buttons.h"
#include "traffic/if_list.h"
#include "windows/dialog_form.h"
#include "windows/dialog_worker.h"
#include "windows/snmp_settings_dialog.h"

namespace Meterix {

namespace {

// Takes the table lock itself, so a caller must not already hold it. It is called by the
// constructor and, while waiting, by the worker.
bool DiscoveryEmpty() {
  TUPnPDiscovery& D = UPnPDiscovery();
  std::lock_guard<std::mutex> Lock(D.TableLock());
  return D.Table().empty();
}

std::string IPv4Text(uint32_t Value) {
  char Text[INET_ADDRSTRLEN] = {};
  in_addr A{};
  A.s_addr = Value;  // the first octet in the lowest byte is network order
  inet_ntop(AF_INET, &A, Text, sizeof Text);
  return Text;
}

}  // namespace

// The order matters here: the widgets come first, then FActions and FWorker, then the signals that
// use them. The address is suggested before StartWork, so that one run can query the router and
// wait for discovery together.
TfmRouterSelect::TfmRouterSelect(QWidget* Owner, uint16_t AgentPort) : TfmBaseDialog(Owner), FAgentPort(AgentPort) {
  setWindowTitle(Tr("Router"));
  auto* Grid = new QGridLayout(ClientArea());
  Grid->setContentsMargins(0, 0, 0, BorderWidth);
  lbRouterInfo = new QLabel(Tr("In order to monitor your router, Meterix needs to know its IP address and its interface "
                               "connected to the Internet. You may need to experiment to choose the correct interface."),
                            ClientArea());
  lbRouterInfo->setObjectName(QStringLiteral("lbRouterInfo"));
  lbRouterInfo->setWordWrap(true);
  Grid->addWidget(lbRouterInfo, 0, 0, 1, 2);
  rbSNMP = new QRadioButton(QStringLiteral("SNMP"), ClientArea());
  rbSNMP->setObjectName(QStringLiteral("rbSNMP"));
  rbSNMP->setChecked(true);
  Grid->addWidget(rbSNMP, 1, 0, 1, 2);
  leSNMPTarget = AddLabelledEdit(Grid, 2, "leSNMPTarget", "IP address");
  auto MakeList = [this](const char* Name) {
    auto* C = new QComboBox(ClientArea());
    C->setObjectName(QString::fromLatin1(Name));
    C->setMinimumWidth(250);
    return C;
  };
  cmbSNMPWanIf = MakeList("cmbSNMPWanIf");
  lbSNMPWanIf = AddLabel(Grid, 3, "lbSNMPWanIf", "WAN interface", cmbSNMPWanIf);
  Grid->addWidget(cmbSNMPWanIf, 3, 1, Qt::AlignLeft);
  rbUPnP = new QRadioButton(QStringLiteral("UPnP"), ClientArea());
  rbUPnP->setObjectName(QStringLiteral("rbUPnP"));
  Grid->addWidget(rbUPnP, 4, 0, 1, 2);
  cmbUPnPTarget = MakeList("cmbUPnPTarget");
  lbUPnPTarget = AddLabel(Grid, 5, "lbUPnPTarget", "Gateway name", cmbUPnPTarget);
  Grid->addWidget(cmbUPnPTarget, 5, 1, Qt::AlignLeft);
  cmbUPnPWanIf = MakeList("cmbUPnPWanIf");
  lbUPnPWanIf = AddLabel(Grid, 6, "lbUPnPWanIf", "WAN interface", cmbUPnPWanIf);
  Grid->addWidget(cmbUPnPWanIf, 6, 1, Qt::AlignLeft);
  Grid->setRowStretch(7, 1);
  Grid->setColumnStretch(1, 1);

  FActions = new Platform::TActionList(this);
  FWorker = new TDialogWorker(this);
  acSettings = FWorker->AddAction(
      FActions, "SNMP settings", [this] { return rbSNMP->isChecked(); }, [this] { acSettingsExecute(); });

  connect(rbSNMP, &QRadioButton::toggled, this, [this] { UpdateControls(); });
  connect(leSNMPTarget, &QLineEdit::textChanged, this, [this] {
    // The interfaces listed are those of the address that answered; another
    // address has none until it answers in turn.
    cmbSNMPWanIf->clear();
    // The text set by the constructor arrives while the dialog is hidden and starts no countdown,
    // since the constructor calls StartWork itself. Each later edit sets the countdown back to 2,
    // so fast typing causes one query and not one per key.
    if (isVisible()) FCountdown = 2;
  });
  connect(cmbUPnPTarget, &QComboBox::currentIndexChanged, this, [this] { LoadUPnPWanInterfaces(); });
  tmGetSnmpWan.setInterval(1000);
  connect(&tmGetSnmpWan, &QTimer::timeout, this, [this] { tmGetSnmpWanTimer(); });

  // The first use of discovery starts it; an empty table is waited for.
  FGatewaysPending = DiscoveryEmpty();
  // The deadline counts from here, so the time an SNMP query takes in the same run is part of the
  // wait and is not added to it.
  FDiscoveryDeadline = GetTickCount64() + DiscoveryWaitMs;
  SuggestSnmpTarget();
  btSettings = FWorker->AddButton("btSettings", "Settings", acSettings);
  if (FGatewaysPending || !leSNMPTarget->text().isEmpty()) StartWork();
  // With gateways already known the lists are filled at once; otherwise the function returned by
  // the worker fills them.
  if (!FGatewaysPending) {
    LoadUPnPGateways();
    LoadUPnPWanInterfaces();
  }
  OrderTabs(this, {rbSNMP, leSNMPTarget, cmbSNMPWanIf, rbUPnP, cmbUPnPTarget, cmbUPnPWanIf});
  // rbSNMP was checked before its signal was connected, so the first enabling and disabling has to
  // be done by hand.
  UpdateControls();
  tmGetSnmpWan.start();
  resize(DesignWidth, DesignHeight);
}

void TfmRouterSelect::showEvent(QShowEvent* Event) {
  TfmBaseDialog::showEvent(Event);
  FocusFirst({rbSNMP->isChecked() ? static_cast<QWidget*>(rbSNMP) : rbUPnP});
}

// Takes the first IPv4 gateway in the order of the interface list. Without one the address stays
// empty, and the constructor then starts no SNMP query.
void TfmRouterSelect::SuggestSnmpTarget() {
  leSNMPTarget->clear();
  std::unique_ptr<TIfList> List = TIfList::CreatePlatform();
  for (int I = 0; I < List->Count(); ++I)
    for (const TIPAddr& G : (*List)[I].Gateways)
      if (G.Family == IPAddrFamilyIPv4) {
        leSNMPTarget->setText(QString::fromStdString(IPv4Text(IPv4Value(G))));
        return;
      }
}

void TfmRouterSelect::LoadSnmpInterfaces() {
  if (leSNMPTarget->text().isEmpty()) return;
  StartWork();
}

// Copies what the worker needs, because the fields can change while it runs. An empty address
// skips the query but still allows the wait for discovery. The dialog may be gone by the time the
// result is delivered, hence the QPointer.
void TfmRouterSelect::StartWork() {
  TCommInfo Info = FCommInfo;
  Info.Target = leSNMPTarget->text().toStdString();
  FCommInfo.Target = Info.Target;
  const bool Query = !Info.Target.empty();
  const bool Wait = FGatewaysPending;
  const uint64_t Deadline = FDiscoveryDeadline;
  const uint16_t Port = FAgentPort;
  QPointer<TfmRouterSelect> Self(this);
  FWorker->Run([Self, Info, Query, Wait, Deadline, Port]() -> TDialogWorker::TFinish {
    auto Found = std::make_shared<std::vector<std::string>>();
    auto Worked = std::make_shared<TCommInfo>(Info);
    bool Answered = false;
    if (Query) {
      Answered = NewSnmpQuery(Info, Port)->GetInterfaces(*Found);
      if (!Answered && Info.Version == 1) {
        // An SNMPv2c-only router ignores v1: try once more with v2c.
        Worked->Version = 2;
        Answered = NewSnmpQuery(*Worked, Port)->GetInterfaces(*Found);
      }
    }
    if (Wait) {
      // Ends at the first table entry or at the deadline, whichever comes first. Polling every 50
      // ms holds the lock just for each look at the table.
      while (GetTickCount64() < Deadline && DiscoveryEmpty())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return [Self, Found, Worked, Answered, Query, Wait] {
      if (!Self) return;
      // An answer for an address no longer typed is not this one's.
      const bool Current = Self->leSNMPTarget->text().toStdString() == Worked->Target;
      // An emptied list makes ValidateInput refuse OK, so interfaces from an earlier answer cannot
      // be saved for a router that has stopped answering.
      if (Query && !Answered && Current) Self->cmbSNMPWanIf->clear();
      if (Answered && Current) {
        // Keeps the version that worked: after a v1 query failed and v2c answered, later queries
        // and the saved configuration use version 2.
        Self->FCommInfo = *Worked;
        SortStringsNatural(*Found, 0);
        const QString Previous = Self->cmbSNMPWanIf->currentText();
        Self->cmbSNMPWanIf->clear();
        for (const std::string& Name : *Found) Self->cmbSNMPWanIf->addItem(QString::fromStdString(Name));
        // Keeps the user's choice when the same router is asked again, for instance after new
        // credentials; findText gives -1 for a name that is gone, and the first entry is taken.
        const int Again = Self->cmbSNMPWanIf->findText(Previous);
        Self->cmbSNMPWanIf->setCurrentIndex(Again >= 0 ? Again : 0);
      }
      // Several runs may have been started while the gateways were pending. The flag is tested
      // again so that a later one does not refill the lists and lose a selection made meanwhile.
      if (Wait && Self->FGatewaysPending) {
        Self->FGatewaysPending = false;
        Self->LoadUPnPGateways();
        Self->LoadUPnPWanInterfaces();
      }
    };
  });
}

// A countdown of 0 means idle. From 2, the first tick leaves 1 and the second reaches 0 and sends
// the query.
void TfmRouterSelect::tmGetSnmpWanTimer() {
  if (FCountdown == 0) return;
  if (--FCountdown == 0) LoadSnmpInterfaces();
}

void TfmRouterSelect::LoadUPnPGateways() {
  FGateways.clear();
  // Adding the first item makes it current, and the signal would call LoadUPnPWanInterfaces, which
  // takes the table lock held below; std::mutex cannot be locked twice by one thread. Since the
  // signal is blocked, callers must load the WAN interfaces themselves afterwards.
  cmbUPnPTarget->blockSignals(true);
  cmbUPnPTarget->clear();
  {
    TUPnPDiscovery& D = UPnPDiscovery();
    std::lock_guard<std::mutex> Lock(D.TableLock());
    for (const auto& [Usn, List] : D.Table())
      for (const auto& [UDN, Service] : List->Items) {
        // One device answering under several USNs is one entry.
        const TGateway G{UDN, Service.FriendlyName, Service.Host};
        if (std::any_of(FGateways.begin(), FGateways.end(),
                        [&](const TGateway& E) { return E.UDN == G.UDN && E.Host == G.Host; }))
          continue;
        // Pushed in step with addItem, as SelectedGateway uses the list index to look up this
        // vector. The host in the text tells apart two devices with the same name.
        FGateways.push_back(G);
        const std::string Text = G.Host.empty() ? G.Name : G.Name + " (" + G.Host + ")";
        cmbUPnPTarget->addItem(QString::fromStdString(Text));
      }
  }
  if (cmbUPnPTarget->count() > 0) cmbUPnPTarget->setCurrentIndex(0);
  cmbUPnPTarget->blockSignals(false);
}

// Collects the services of the selected device from every USN it answers under. UDN and Host must
// both match, so another device claiming the same UDN adds nothing. Without a selected gateway the
// list is left as it is.
void TfmRouterSelect::LoadUPnPWanInterfaces() {
  const TGateway* G = SelectedGateway();
  if (!G) return;
  cmbUPnPWanIf->clear();
  TUPnPDiscovery& D = UPnPDiscovery();
  std::lock_guard<std::mutex> Lock(D.TableLock());
  std::set<std::string> Listed;
  for (const auto& [Usn, List] : D.Table())
    if (const TUPnPServiceItem* S = List->Find(G->UDN); S && S->Host == G->Host) {
      std::string Id = S->ServiceId;
      // Shows the part after the last colon: "urn:upnp-org:serviceId:WANIPConn1" becomes
      // "WANIPConn1". An id without a colon is shown whole.
      if (const size_t Colon = Id.rfind(':'); Colon != std::string::npos) Id = Id.substr(Colon + 1);
      if (Listed.insert(Id).second) cmbUPnPWanIf->addItem(QString::fromStdString(Id));
    }
  if (cmbUPnPWanIf->count() > 0) cmbUPnPWanIf->setCurrentIndex(0);
}

// The pointer leads into FGateways and is valid until LoadUPnPGateways next rebuilds it, so use it
// at once and do not store it. An empty list has index -1 and gives null.
const TfmRouterSelect::TGateway* TfmRouterSelect::SelectedGateway() const {
  const int Index = cmbUPnPTarget->currentIndex();
  return Index >= 0 && size_t(Index) < FGateways.size() ? &FGateways[size_t(Index)] : nullptr;
}

void TfmRouterSelect::UpdateControls() {
  const bool Snmp = rbSNMP->isChecked();
  for (QWidget* W : std::initializer_list<QWidget*>{leSNMPTarget, cmbSNMPWanIf, lbSNMPWanIf}) W->setEnabled(Snmp);
  if (QLabel* L = LabelOf(leSNMPTarget)) L->setEnabled(Snmp);
  for (QWidget* W : std::initializer_list<QWidget*>{cmbUPnPTarget, cmbUPnPWanIf, lbUPnPTarget, lbUPnPWanIf})
    W->setEnabled(!Snmp);
  // The condition of acSettings depends on rbSNMP, so the actions are refreshed along with the
  // widgets.
  FActions->UpdateAll();
}

// The typed address goes in first, so the settings dialog works on the router shown here.
// Cancelling keeps the old credentials; accepting queries the router again, because new
// credentials may change the answer.
void TfmRouterSelect::acSettingsExecute() {
  FCommInfo.Target = leSNMPTarget->text().toStdString();
  TfmSnmpSettings Dialog(this);
  Dialog.AgentPort = FAgentPort;
  Dialog.WriteCommInfo(FCommInfo);
  if (Dialog.exec() != QDialog::Accepted) return;
  FCommInfo = Dialog.ReadCommInfo();
  LoadSnmpInterfaces();
}

std::string TfmRouterSelect::CreateRouterConfig() const {
  if (rbSNMP->isChecked()) {
    TSNMPConfig C;
    C.CommInfo = FCommInfo;
    // FCommInfo.Target is brought up to date by StartWork and acSettingsExecute, not by each key
    // stroke, so the address is read from the field again.
    C.CommInfo.Target = leSNMPTarget->text().toStdString();
    C.WanIfName = cmbSNMPWanIf->currentText().toStdString();
    return C.ToJson();
  }
  if (rbUPnP->isChecked()) {
    TUPnPConfig C;
    if (const TGateway* G = SelectedGateway()) {
      C.UDN = G->UDN;
      C.Name = G->Name;
      // The claimant picked is the one read, whoever else claims its UDN.
      C.Host = G->Host;
    }
    return C.ToJson();
  }
  return {};
}

std::string TfmRouterSelect::GetRouterName() const {
  if (rbSNMP->isChecked()) return leSNMPTarget->text().toStdString() + " " + cmbSNMPWanIf->currentText().toStdString();
  if (rbUPnP->isChecked()) {
    const TGateway* G = SelectedGateway();
    return (G ? G->Name : std::string()) + " " + cmbUPnPWanIf->currentText().toStdString();
  }
  return {};
}

// 1 is SNMP, 2 is UPnP, and 0 means neither button is checked.
int TfmRouterSelect::GetMode() const { return rbSNMP->isChecked() ? 1 : rbUPnP->isChecked() ? 2 : 0; }

// Reports one problem at a time, after the base class has agreed. As editing the address empties
// cmbSNMPWanIf, an address that has not answered yet is refused too.
void TfmRouterSelect::ValidateInput(bool& Valid) {
  TfmBaseDialog::ValidateInput(Valid);
  if (!Valid) return;
  TLanguage& L = Language();
  auto Refuse = [&](const char* What, const char* Protocol) {
    const std::string Sentence = FormatText(
        L.Translate("Your router probably does not support the %s protocol, which is required for this feature."),
        {std::string(Protocol)});
    Platform::ShowError(L.Translate(What) + ". " + Sentence);
    Valid = false;
  };
  if (rbSNMP->isChecked() && cmbSNMPWanIf->count() == 0) Refuse("Router interface cannot be empty", "SNMP");
  else if (rbUPnP->isChecked() && cmbUPnPTarget->count() == 0) Refuse("Gateway name cannot be empty", "UPnP");
  else if (rbUPnP->isChecked() && cmbUPnPWanIf->count() == 0) Refuse("Gateway WAN interface cannot be empty", "UPnP");
}

}  // namespace Meterix
