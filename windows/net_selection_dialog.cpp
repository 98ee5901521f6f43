/*
 * Offers the choice between all networks and the ticked ones, and edits the known networks in
 * place. FItems holds plain pointers to items owned by FDict, and a tree row's index is its place
 * in FItems. Pending ticks live in the tree: rows start from each item's Enabled, and done copies
 * the ticks back on acceptance. A change reported by the monitor runs ConfigChange, which rebuilds
 * the rows and puts the pending ticks back.
 */
#include "windows/net_selection_dialog.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "platform/ui/dialogs.h"
#include "shell/vellum_string_tree.h"
#include "traffic/net_config_monitor.h"
#include "traffic/net_selection.h"

namespace Meterix {

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// The order must match the captions added in the constructor, since the tree reports a column by
// its position.
enum : int { colName, colGateway, colLastConnected };

// A missing node becomes the largest size_t, so the bounds tests against FItems.size() reject it
// without a separate null check.
size_t IndexOf(Vellum::PVellumNode Node) { return Node ? Node->Index : size_t(-1); }

}  // namespace

// The tree's handlers are installed before LoadNetworks creates the rows they fill. Only
// references are kept, so a Dict or Monitor passed in must outlive the dialog.
TfmNetSelection::TfmNetSelection(QWidget* Owner, TNetSelectionDict* Dict, TNetConfigMonitor* Monitor)
    : TfmBaseDialog(Owner),
      FDict(Dict ? *Dict : KnownNetworks()),
      FMonitor(Monitor ? *Monitor : NetConfigMonitor()) {
  setObjectName(QStringLiteral("fmNetSelection"));
  setWindowTitle(QString::fromStdString(Tr("Networks")));
  resize(FormWidth, FormHeight);

  auto* rgNetSelection = new QGroupBox(QString::fromStdString(Tr("Monitor usage in")), ClientArea());
  rgNetSelection->setObjectName(QStringLiteral("rgNetSelection"));
  rbAll = new QRadioButton(QString::fromStdString(Tr("All networks I connect to")), rgNetSelection);
  rbSelected = new QRadioButton(QString::fromStdString(Tr("Only networks selected below")), rgNetSelection);
  auto* Choice = new QVBoxLayout(rgNetSelection);
  Choice->addWidget(rbAll);
  Choice->addWidget(rbSelected);
  rbAll->setChecked(true);

  stNetworks = new TVellumStringTree(ClientArea());
  stNetworks->setObjectName(QStringLiteral("stNetworks"));
  auto& Columns = stNetworks->Header().Columns();
  for (const char* Caption : {"Name", "Gateway MAC Address", "Last Connected"}) {
    Columns.Add().SetText(Tr(Caption));
    Columns[Columns.Count() - 1].SetWidth(150);
  }
  stNetworks->Header().SetAutoSizeIndex(colName);
  stNetworks->SetupTree(clHeader | clCheckBoxes);

  auto* Layout = new QVBoxLayout(ClientArea());
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(rgNetSelection);
  Layout->addWidget(stNetworks, 1);

  stNetworks->OnInitNode = [this](Vellum::TBaseVellumTree* Sender, Vellum::PVellumNode, Vellum::PVellumNode Node,
                                  Vellum::TVellumNodeInitStates&) {
    const size_t I = IndexOf(Node);
    if (I >= FItems.size()) return;
    Sender->SetCheckType(Node, Vellum::ctCheckBox);
    Sender->SetCheckState(Node, FItems[I]->Enabled ? Vellum::csCheckedNormal : Vellum::csUncheckedNormal);
  };
  stNetworks->OnGetText = [this](Vellum::TBaseVellumTree*, Vellum::PVellumNode Node, Vellum::TColumnIndex Column,
                                 Vellum::TVSTTextType, std::string& Text) {
    const size_t I = IndexOf(Node);
    if (I >= FItems.size()) return;
    const TNetSelectionItem& Item = *FItems[I];
    // The name is the fallback for the remaining column values. "Unnamed" is display only; the
    // stored name stays empty.
    if (Column == colGateway) Text = HWAddrToStr(Item.HWAddr, '-');
    else if (Column == colLastConnected) Text = Formatter().FormatDay(Item.LastSeen, true);
    else Text = Item.Name.empty() ? Tr("Unnamed") : Item.Name;
  };
  stNetworks->OnPaintText = [this](Vellum::TBaseVellumTree*, Vellum::TVellumCanvas*, Vellum::PVellumNode Node,
                                   Vellum::TColumnIndex, Vellum::TVSTTextType, Vellum::TVellumFont& Font) {
    if (RowBold(IndexOf(Node))) Font.Bold = true;
  };
  stNetworks->OnNodeDblClick = [this](Vellum::TBaseVellumTree*, const Vellum::THitInfo& Hit) {
    RenameRow(IndexOf(Hit.HitNode));
  };

  FGateways = FMonitor.GetGateways();
  FMonitor.SetOnChange([this](TNetConfigMonitor&) { ConfigChange(); });
  LoadNetworks();
}

// The handler captured this, so the monitor must drop it before the dialog is gone.
TfmNetSelection::~TfmNetSelection() { FMonitor.SetOnChange({}); }

// A value other than 1 selects all networks.
void TfmNetSelection::SetSelection(int Index) { (Index == 1 ? rbSelected : rbAll)->setChecked(true); }

int TfmNetSelection::Selection() const { return rbSelected->isChecked() ? 1 : 0; }

// The pointers are valid only while the dictionary keeps its items, so this must run again after
// items are added or removed. Rebuilding resets the ticks to Enabled; ConfigChange therefore saves
// them first.
void TfmNetSelection::LoadNetworks() {
  FItems.clear();
  for (const auto& [Key, Item] : FDict.Items()) FItems.push_back(Item.get());
  stNetworks->SetRootNodeCount(0);  // the rows start over from the items
  stNetworks->SetRootNodeCount(uint32_t(FItems.size()));
  stNetworks->Invalidate();
}

bool TfmNetSelection::RowBold(size_t Index) const {
  if (Index >= FItems.size()) return false;
  for (const THWAddr& G : FGateways)
    if (SameHWAddr(G, FItems[Index]->HWAddr)) return true;
  return false;
}

void TfmNetSelection::ConfigChange() {
  // Ticks not yet confirmed survive the reload.
  std::vector<std::pair<TNetSelectionItem*, bool>> Ticks;
  // Ticks are remembered by network, not by row, because a network that joins may shift the rows
  // after it.
  for (auto N = stNetworks->GetFirst(); N; N = stNetworks->GetNext(N))
    if (IndexOf(N) < FItems.size())
      Ticks.emplace_back(FItems[IndexOf(N)], stNetworks->GetCheckState(N) == Vellum::csCheckedNormal);
  FGateways = FMonitor.GetGateways();
  // Called for its effect on the known networks; the answer is not used. It precedes LoadNetworks
  // so that a network it adds gets a row.
  FDict.IsMonitored(FGateways);
  LoadNetworks();
  // A network without a saved tick, such as one just added, keeps the state OnInitNode gave it.
  for (auto N = stNetworks->GetFirst(); N; N = stNetworks->GetNext(N))
    for (const auto& [Item, Checked] : Ticks)
      if (IndexOf(N) < FItems.size() && FItems[IndexOf(N)] == Item)
        stNetworks->SetCheckState(N, Checked ? Vellum::csCheckedNormal : Vellum::csUncheckedNormal);
}

// An index out of range, as from a double click that hit no row, does nothing. An empty name is
// accepted.
void TfmNetSelection::RenameRow(size_t Index) {
  if (Index >= FItems.size()) return;
  std::string Name = FItems[Index]->Name;
  if (!Platform::InputQuery(Tr("Name"), Tr("Name"), Name)) return;
  // At once, in memory: a Cancel of the dialog keeps it.
  FItems[Index]->Name = Name;
  stNetworks->Invalidate();
}

// Ticks are stored before the base class finishes the dialog, so a caller that sees Accepted finds
// them in place. They are stored even when all networks are chosen; other results leave Enabled
// alone.
void TfmNetSelection::done(int Result) {
  if (Result == QDialog::Accepted)
    for (auto N = stNetworks->GetFirst(); N; N = stNetworks->GetNext(N))
      if (IndexOf(N) < FItems.size())
        FItems[IndexOf(N)]->Enabled = stNetworks->GetCheckState(N) == Vellum::csCheckedNormal;
  TfmBaseDialog::done(Result);
}

}  // namespace Meterix
