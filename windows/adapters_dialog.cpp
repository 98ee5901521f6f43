/*
 * Shows the live adapters as rows with check boxes and carries out the actions on them. Each row
 * keeps a copy of its adapter's name, and ItemOf looks that name up in the live list whenever the
 * item is needed, so a row whose adapter has vanished simply yields nullptr. Renaming, deleting
 * and adding routers change the live list and, where needed, the database and the stored
 * credentials at once. The ticks wait in the tree until ValidateInput compares them with the
 * running state and switches the adapters that differ.
 */
#include "windows/adapters_dialog.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/storage/adapter_store.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "services/router_secrets.h"
#include "services/snmp_config.h"
#include "services/upnp_config.h"
#include "shell/adapter_item_ex.h"
#include "traffic/adapter_list.h"
#include "windows/dialog_form.h"
#include "windows/router_select.h"

namespace Meterix {

using Vellum::PVellumNode;

namespace {

// A plain search by exact name. The pointer holds only as long as the list keeps the item, so look
// it up again after anything that lets the event loop run, such as a question to the user.
TAdapterItem* FindAdapter(const std::string& Name) {
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I)
    if (L[I].Name == Name) return &L[I];
  return nullptr;
}

bool IsRouter(uint8_t Kind) { return Kind == akSNMPRouter || Kind == akUPnPRouter; }

// The UPnP router adapter that counts the gateway of Config without being
// bound to an address: stored before the address was kept, or never bound
// because several devices claim its UDN.
TAdapterItem* UnboundGateway(const std::string& Config) {
  // A router's name in the list is its configuration text, so both sides can be parsed and
  // compared by UDN.
  TUPnPConfig Picked;
  Picked.FromJson(Config);
  // Without this test, a configuration lacking a UDN would match any unbound router that lacks one
  // too.
  if (Picked.UDN.empty()) return nullptr;
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I) {
    if (L[I].Kind != akUPnPRouter) continue;
    TUPnPConfig Had;
    Had.FromJson(L[I].Name);
    // A router that already has a host is bound and never matches, even with the same UDN.
    if (Had.Host.empty() && Had.UDN == Picked.UDN) return &L[I];
  }
  return nullptr;
}

}  // namespace

TfmAdapters::TfmAdapters(QWidget* Owner, uint16_t AgentPort) : TfmBaseDialog(Owner), FAgentPort(AgentPort) {
  setWindowTitle(Tr("All Connections"));
  auto* Layout = new QVBoxLayout(ClientArea());
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  clAdapters = new TVellumStringTree(ClientArea());
  clAdapters->setObjectName(QStringLiteral("clAdapters"));
  clAdapters->SetupTree(clCheckBoxes);
  // The rows keep the live list's order.
  Vellum::TVellumAutoOptions Auto = clAdapters->TreeOptions().AutoOptions();
  Auto.Exclude(Vellum::toAutoSort);
  clAdapters->TreeOptions().SetAutoOptions(Auto);
  clAdapters->OnGetText = [this](Vellum::TBaseVellumTree*, PVellumNode Node, Vellum::TColumnIndex,
                                 Vellum::TVSTTextType, std::string& Text) {
    // The text is asked from the live item, not stored in the row, so a rename needs no more than
    // a repaint.
    if (TAdapterItem* Item = ItemOf(Node)) Text = Item->GetDisplayName();
  };
  clAdapters->OnFocusChanged = [this](Vellum::TBaseVellumTree*, PVellumNode, Vellum::TColumnIndex) {
    clAdaptersSelectionChange();
    FActions->UpdateAll();
  };
  Layout->addWidget(clAdapters, 1);
  Layout->addSpacing(BorderWidth);
  auto* pnDetails = new QFrame(ClientArea());
  pnDetails->setObjectName(QStringLiteral("pnDetails"));
  pnDetails->setFrameShape(QFrame::Panel);
  pnDetails->setFrameShadow(QFrame::Sunken);
  pnDetails->setFixedHeight(30);
  auto* DetailsLayout = new QVBoxLayout(pnDetails);
  DetailsLayout->setContentsMargins(5, 0, 5, 0);
  lbDetails = new QLabel(pnDetails);
  lbDetails->setObjectName(QStringLiteral("lbDetails"));
  lbDetails->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  DetailsLayout->addWidget(lbDetails);
  Layout->addWidget(pnDetails);
  Layout->addSpacing(BorderWidth);

  // The actions must exist before the first row is focused below, because the focus handler calls
  // UpdateAll on them.
  FActions = new Platform::TActionList(this);
  acRename = FActions->Add("Rename...");
  acRename->setText(Tr("Rename..."));
  acRename->OnUpdate = [this](Platform::TAction& A) { A.setEnabled(clAdapters->FocusedNode() != nullptr); };
  acRename->OnExecute = [this](Platform::TAction&) { acRenameExecute(); };
  acDeleteAdapter = FActions->Add("Delete");
  acDeleteAdapter->setText(Tr("Delete"));
  acDeleteAdapter->OnUpdate = [this](Platform::TAction& A) {
    TAdapterItem* Item = ItemOf(clAdapters->FocusedNode());
    // Any focused row can be renamed, but only routers can be deleted.
    A.setEnabled(Item && IsRouter(Item->Kind));
  };
  acDeleteAdapter->OnExecute = [this](Platform::TAction&) { acDeleteAdapterExecute(); };
  pmAdapterActions = new QMenu(this);
  pmAdapterActions->setObjectName(QStringLiteral("pmAdapterActions"));
  pmAdapterActions->addAction(acRename);
  pmAdapterActions->addAction(acDeleteAdapter);
  FActions->Watch(pmAdapterActions);
  FPopup.Menu = pmAdapterActions;
  clAdapters->SetPopupMenu(&FPopup);

  LoadAdapters();
  // The first row is focused here, through the tree's own call, so that
  // its details show from the start: the tree would focus it on its own
  // when it gets the keyboard, but without telling anyone.
  if (PVellumNode First = clAdapters->GetFirst()) {
    clAdapters->SetFocusedNode(First);
    clAdapters->SetSelected(First, true);
  }
  btRouterMonitoring = AddButton(Language().Translate("Router Monitoring"));
  btRouterMonitoring->setObjectName(QStringLiteral("btRouterMonitoring"));
  connect(btRouterMonitoring, &QPushButton::clicked, this, [this] { RouterMonitoringClick(); });
  OrderTabs(this, {clAdapters});
  FActions->UpdateAll();
  resize(DesignWidth, DesignHeight);
}

// FPopup is a member and dies before the base class deletes the child widgets, so the tree has to
// let go of it while both still exist.
TfmAdapters::~TfmAdapters() { clAdapters->SetPopupMenu(nullptr); }

void TfmAdapters::showEvent(QShowEvent* Event) {
  TfmBaseDialog::showEvent(Event);
  clAdapters->setFocus(Qt::OtherFocusReason);
}

// The record goes into FRows first because the node keeps its address. Adding at the end of a
// deque leaves the addresses of earlier records valid; a vector could move them.
PVellumNode TfmAdapters::AddRow(const TAdapterItem& Item) {
  FRows.push_back({Item.Name, Item.Kind});
  PVellumNode Node = clAdapters->AddChild(nullptr);
  clAdapters->SetNodeObject(Node, &FRows.back());
  clAdapters->SetCheckType(Node, Vellum::ctCheckBox);
  clAdapters->SetCheckState(Node, Item.Active() ? Vellum::csCheckedNormal : Vellum::csUncheckedNormal);
  return Node;
}

// Adds to the rows already present and removes none; the constructor calls it once, on an empty
// tree.
void TfmAdapters::LoadAdapters() {
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I)
    if (L[I].Kind != akApplications) AddRow(L[I]);
}

// Gives nullptr for no node as well as for a row whose adapter has left the live list, so callers
// need one test for both.
TAdapterItem* TfmAdapters::ItemOf(PVellumNode Node) {
  if (!Node) return nullptr;
  const TRow* Row = clAdapters->GetNodeObjectAs<TRow>(Node);
  return Row ? FindAdapter(Row->Name) : nullptr;
}

PVellumNode TfmAdapters::NodeOf(const std::string& Name) {
  for (PVellumNode Node = clAdapters->GetFirst(); Node; Node = clAdapters->GetNext(Node))
    if (const TRow* Row = clAdapters->GetNodeObjectAs<TRow>(Node); Row && Row->Name == Name) return Node;
  return nullptr;
}

std::vector<std::string> TfmAdapters::ListedNames() {
  std::vector<std::string> Names;
  for (PVellumNode Node = clAdapters->GetFirst(); Node; Node = clAdapters->GetNext(Node))
    Names.push_back(clAdapters->GetNodeObjectAs<TRow>(Node)->Name);
  return Names;
}

bool TfmAdapters::IsChecked(const std::string& Name) {
  return clAdapters->GetCheckState(NodeOf(Name)) == Vellum::csCheckedNormal;
}

void TfmAdapters::SetChecked(const std::string& Name, bool Checked) {
  if (PVellumNode Node = NodeOf(Name))
    clAdapters->SetCheckState(Node, Checked ? Vellum::csCheckedNormal : Vellum::csUncheckedNormal);
}

void TfmAdapters::Select(const std::string& Name) {
  PVellumNode Node = NodeOf(Name);
  if (!Node) return;
  // Cleared first so that the named row ends up as the only one selected. Setting the focus also
  // brings the details up to date through OnFocusChanged.
  clAdapters->ClearSelection();
  clAdapters->SetSelected(Node, true);
  clAdapters->SetFocusedNode(Node);
  clAdapters->ScrollIntoView(Node, false);
}

std::string TfmAdapters::SelectedName() {
  PVellumNode Node = clAdapters->FocusedNode();
  return Node ? clAdapters->GetNodeObjectAs<TRow>(Node)->Name : std::string();
}

void TfmAdapters::clAdaptersSelectionChange() {
  // Cleared before the tests, so each early return leaves an empty line rather than the details of
  // the row focused before.
  lbDetails->clear();
  TAdapterItem* Item = ItemOf(clAdapters->FocusedNode());
  // The cast of a null pointer gives null, so this one test covers no focus, a vanished adapter
  // and an item without address text.
  auto* Ex = dynamic_cast<TAdapterItemEx*>(Item);
  if (!Ex) return;
  const std::string Text = Ex->GetAddressText();
  if (Text.empty()) return;
  const std::string Caption = Language().Translate(Item->Kind == akAdapter ? "IP address" : "Name");
  lbDetails->setText(QString::fromStdString(FormatText("%s: %s", {Caption, Text})));
}

void TfmAdapters::acRenameExecute() {
  PVellumNode Node = clAdapters->FocusedNode();
  TAdapterItem* Item = ItemOf(Node);
  if (!Item) return;
  // A copy, since the item and its name may be gone when the question returns.
  const std::string Name = Item->Name;
  std::string Text = Item->GetDisplayName();
  const bool Ok =
      Platform::InputQuery(Language().Translate("Rename"), Language().Translate("Connection"), Text);
  // The step may have freed the item while the question was up.
  Item = FindAdapter(Name);
  // The node is still good here although the item may not be: rows of vanished adapters stay in
  // the tree, and only deleting removes one.
  if (!Ok || !Item) return;
  Item->Description = Text;
  clAdapters->InvalidateNode(Node);
  AdapterList().ListChanged();
}

// After the answer the steps run in order: live item, database, row, then credentials. The name
// and kind are copied beforehand because the later steps need them when the item no longer exists.
void TfmAdapters::acDeleteAdapterExecute() {
  PVellumNode Node = clAdapters->FocusedNode();
  TAdapterItem* Item = ItemOf(Node);
  if (!Item || !IsRouter(Item->Kind)) return;
  const std::string Name = Item->Name;
  const uint8_t Kind = Item->Kind;
  if (!Platform::AskWarningYesNo(windowTitle().toStdString(), Language().Translate(
          "This will delete all usage data associated with this network interface. Do you want to continue?")))
    return;
  // Looked up again after the question. If the adapter has vanished meanwhile, its usage and its
  // row are still deleted.
  if (TAdapterItem* Gone = FindAdapter(Name)) AdapterList().Remove(Gone);
  DeleteAdapter(Database(), Name);
  // Only the node goes; its record stays in FRows until the dialog ends, so the addresses held by
  // the other nodes remain valid.
  clAdapters->DeleteNode(Node);
  lbDetails->clear();
  if (Kind == akSNMPRouter) {
    // A failure here is shown but undoes nothing, as the router and its usage are already deleted.
    try {
      RemoveRouterSecret(Name);
    } catch (const std::exception& E) {
      Platform::ShowError(E.what());
    }
  }
  FActions->UpdateAll();
}

void TfmAdapters::RouterMonitoringClick() {
  TfmRouterSelect Select(this, FAgentPort);
  if (OnRouterSelect) OnRouterSelect(Select);
  // The hook may already have accepted the selection, in which case it is not shown. Otherwise it
  // runs as a modal dialog, and anything but OK adds nothing.
  if (Select.result() != QDialog::Accepted && Select.exec() != QDialog::Accepted) return;
  AddRouter(Select);
}

// Tries three cases in turn: a router with the very same configuration text, a UPnP gateway stored
// without an address, and a new router. The first two reuse the existing item and return, so no
// second row appears.
void TfmAdapters::AddRouter(const TfmRouterSelect& Router) {
  const std::string Config = Router.CreateRouterConfig();
  if (Config.empty()) return;
  const int Mode = Router.GetMode();
  TRouterSecret Secret;
  if (Mode == akSNMPRouter) {
    TSNMPConfig C;
    C.CommInfo = Router.CommInfo();
    Secret = C.Secret();
  }
  if (TAdapterItem* Existing = FindAdapter(Config)) {
    // The same router with other credentials takes the new ones; a running
    // device starts again with them.
    if (Mode == akSNMPRouter) {
      TRouterSecret Stored;
      const bool Had = GetRouterSecret(Config, Stored);
      // Equal credentials write nothing and leave a running device alone. A missing entry or a
      // difference in any one of the three parts stores all of them.
      if (!Had || Stored.Community != Secret.Community || Stored.AuthPass != Secret.AuthPass ||
          Stored.PrivPass != Secret.PrivPass) {
        PutRouterSecret(Config, Secret);
        if (Existing->Active()) {
          // Switched off and on after the new credentials are stored; the other way round the
          // device could start with the old ones.
          Existing->SetActive(false);
          Existing->SetActive(true);
        }
      }
    }
    Select(Config);
    return;
  }
  if (Mode == akUPnPRouter)
    if (TAdapterItem* Unbound = UnboundGateway(Config)) {
      // The same gateway: it takes the address picked, keeping its row and
      // usage, rather than a second adapter counting it beside it.  A
      // running device starts again bound.
      const std::string Old = Unbound->Name;
      // The usage moves to the new name first, then the item and the row records follow. All must
      // agree, since ItemOf finds the item by the row's name and would return nullptr for a row
      // left with the old one.
      RenameAdapter(Database(), Old, Config);
      Unbound->Name = Config;
      for (TRow& Row : FRows)
        if (Row.Name == Old) Row.Name = Config;
      if (Unbound->Active()) {
        Unbound->SetActive(false);
        Unbound->SetActive(true);
      }
      Select(Config);
      return;
    }
  // Stored before the adapter joins the list, so the credentials are in place by the time it is
  // started.
  if (Mode == akSNMPRouter) PutRouterSecret(Config, Secret);
  TAdapterItem& Item = AdapterList().Add(std::make_unique<TAdapterItemEx>(Config, Router.GetRouterName(), uint8_t(Mode)));
  AddRow(Item);
  // Only ticks the row; the router starts when OK reaches ValidateInput.
  SetChecked(Config, true);
  Select(Config);
}

// Doubles as the step that applies the ticks, so it changes nothing when the base class has
// already refused.
void TfmAdapters::ValidateInput(bool& Valid) {
  TfmBaseDialog::ValidateInput(Valid);
  if (!Valid) return;
  for (PVellumNode Node = clAdapters->GetFirst(); Node; Node = clAdapters->GetNext(Node)) {
    TAdapterItem* Item = ItemOf(Node);
    if (!Item || Item->Kind == akApplications) continue;
    const bool Checked = clAdapters->GetCheckState(Node) == Vellum::csCheckedNormal;
    // Adapters whose state already fits are not touched, so a running one is not restarted. Rows
    // without a live item were skipped above.
    if (Item->Active() != Checked) Item->SetActive(Checked);
  }
  // Told once after the loop, not for each adapter switched.
  AdapterList().ListChanged();
}

}  // namespace Meterix
