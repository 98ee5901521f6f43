// The frame of the Applications tab; see process_usage_frame.h.
#include "windows/process_usage_frame.h"

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/usage_frame_store.h"
#include "platform/ui/action_list.h"
#include "shell/process_icon_cache.h"
#include "shell/process_lookup.h"
#include "shell/process_properties.h"
#include "windows/usage_rank_chart.h"

namespace Meterix {

using namespace Vellum;

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// Gives null both for null data and for data of another type, so callers need a single test.
const TProcessData* ProcessOf(const TTableData* Data) { return dynamic_cast<const TProcessData*>(Data); }

}  // namespace

TfmProcessUsageFrame::TfmProcessUsageFrame(QWidget* Parent, const Platform::TDesktopEntryIndex* Entries)
    : TfmUsageFrame(Parent), FEntries(Entries) {
  FOpenLocation = alMain->Add("Open File Location");
  FOpenLocation->setObjectName(QStringLiteral("acOpenLocation"));
  FSearchWeb = alMain->Add("Search the Web");
  FSearchWeb->setObjectName(QStringLiteral("acSearchWeb"));
  FProperties = alMain->Add("Properties");
  FProperties->setObjectName(QStringLiteral("acProperties"));
  FExcluded = alMain->Add("Exclude Application");
  FExcluded->setObjectName(QStringLiteral("acExcluded"));
  FExcluded->setCheckable(true);

  // Needs a selected row whose data is marked IsApplication; with other rows, or none, the
  // commands are disabled.
  const auto EnabledWhenSelected = [this](Platform::TAction& A) {
    const TProcessData* Process = SelectedProcess();
    A.setEnabled(Process && Process->IsApplication);
  };
  FOpenLocation->OnUpdate = EnabledWhenSelected;
  FSearchWeb->OnUpdate = EnabledWhenSelected;
  FProperties->OnUpdate = EnabledWhenSelected;
  FOpenLocation->OnExecute = [this](Platform::TAction&) {
    if (const TProcessData* Process = SelectedProcess()) ProcessLookup().OpenFileLocation(Process->FileName);
  };
  FSearchWeb->OnExecute = [this](Platform::TAction&) {
    if (const TProcessData* Process = SelectedProcess()) ProcessLookup().SearchWeb(Process->ToString());
  };
  FProperties->OnExecute = [this](Platform::TAction&) {
    const TProcessData* Process = SelectedProcess();
    if (!Process) return;
    auto* Window = new TfmProcessProperties(window());
    Window->AddProperty(Tr("Application"), Process->FileName);
    Window->AddProperty(Tr("Description"), Process->ToString());
    Window->show();
  };
  // The check mark follows the selected row at each update, and is cleared when no process is
  // selected.
  FExcluded->OnUpdate = [this](Platform::TAction& A) {
    const TProcessData* Process = SelectedProcess();
    A.setEnabled(Process && Process->IsApplication);
    A.setChecked(Process && Process->Excluded);
  };
  FExcluded->OnExecute = [this](Platform::TAction&) { ExcludedExecute(); };
  alMain->Translate(Tr);
  for (Platform::TAction* A : {FProperties, FOpenLocation, FSearchWeb, FExcluded}) pmUsage->addAction(A);
}

TfmProcessUsageFrame::~TfmProcessUsageFrame() {
  // The rows go while the icons they were drawn with still exist.
  stUsage->Clear();
}

// The icon cache is made here and not in the constructor, so FIcons is null until this has run;
// GetImageIndex tests for that.
void TfmProcessUsageFrame::Initialize(const std::string& FirstColumnCaption, TUsageFilterEvent Filter) {
  TfmUsageFrame::Initialize(FirstColumnCaption, std::move(Filter));
  FIcons = std::make_unique<TProcessIconCache>(this, FEntries);
}

TUsageChartBase* TfmProcessUsageFrame::CreateChart() { return new TUsageRankChart(&BottomPanel()); }

// Null when nothing is selected or when the selected row does not hold process data.
TProcessData* TfmProcessUsageFrame::SelectedProcess() const {
  TTreeUsageItem* Item = FirstSelectedItem();
  return Item ? dynamic_cast<TProcessData*>(Item->Data.get()) : nullptr;
}

// Only process rows marked as excluded are left out; data of another type counts.
bool TfmProcessUsageFrame::IsCounted(const TTableData* Data) const {
  const TProcessData* Process = ProcessOf(Data);
  return !Process || !Process->Excluded;
}

bool TfmProcessUsageFrame::IsCountedInChart(const TTableData* Data) const { return IsCounted(Data); }

// Only the caption column is ordered here, by its text; the others go to the base class. A node
// without an item compares as equal.
int TfmProcessUsageFrame::CompareRows(PVellumNode Node1, PVellumNode Node2, TColumnIndex Column) {
  if (Column != ColCaption) return TfmUsageFrame::CompareRows(Node1, Node2, Column);
  const TTreeUsageItem* A = ItemOf(Node1);
  const TTreeUsageItem* B = ItemOf(Node2);
  if (!A || !B) return 0;
  return CompareCaptions(A->ToString(), B->ToString());
}

// Excluded rows are drawn in grey, with a shade for dark and one for light mode. For other rows
// the result is false and Color is left untouched.
bool TfmProcessUsageFrame::GetRowColor(const TTreeUsageItem& Item, Platform::TColor& Color) const {
  const TProcessData* Process = ProcessOf(Item.Data.get());
  if (!Process || !Process->Excluded) return false;
  Color = Settings().DarkMode ? 0x808080 : 0xC0C0C0;
  return true;
}

void TfmProcessUsageFrame::LoadDays(TDateTime PeriodStart, TDateTime PeriodEnd, const TTableData* Data,
                                    TUsageItemList& List) {
  const TProcessData* Parent = ProcessOf(Data);
  if (!Parent) return;
  // The stored description, blank or not, is the key of the rows.
  const TProcessKey Key{Parent->FileBase, Parent->FileDesc};
  // Each day row carries its parent's file name, base, description and Excluded flag. The hours
  // below it can thus be looked up with the same key, and rows loaded after a change of the flag
  // start with the current value.
  for (const TUsageDay& Day : GetProcessUsageDays(Db(), PeriodStart, PeriodEnd, Key, Filter()))
    List.push_back(std::make_unique<TTreeUsageItem>(
        DayTotals(Day),
        std::make_unique<TProcessData>(Formatter().FormatDay(Day.Day, true), Parent->FileName, Parent->FileBase,
                                       Parent->FileDesc, Parent->Excluded, false),
        false));
}

void TfmProcessUsageFrame::LoadHours(TDateTime Day, TDateTime DayEnd, const TTableData* Data,
                                     TUsageItemList& List) {
  const TProcessData* Parent = ProcessOf(Data);
  if (!Parent) return;
  const TProcessKey Key{Parent->FileBase, Parent->FileDesc};
  for (const TUsageHourSum& Hour : GetProcessUsageHours(Db(), Day, Key, Filter())) {
    // Held in a variable because it supplies both the row's sums and, through TimeRangeText, its
    // caption.
    const TUsageTotals Totals = HourTotals(Day, Hour, Day, DayEnd);
    List.push_back(std::make_unique<TTreeUsageItem>(
        Totals,
        std::make_unique<TProcessData>(Totals.TimeRangeText(), Parent->FileName, Parent->FileBase,
                                       Parent->FileDesc, Parent->Excluded, false),
        false));
  }
}

TVellumImageList* TfmProcessUsageFrame::GetImageIndex(PVellumNode Node, TVellumImageKind Kind, TColumnIndex Column,
                                                      int32_t& Index) {
  // The base class answers first, so Index and Base are a complete fallback. The returns below
  // hand that answer on unchanged, and Index is overwritten only once a usable icon has been
  // found.
  TVellumImageList* Base = TfmUsageFrame::GetImageIndex(Node, Kind, Column, Index);
  if (Column != ColCaption || (Kind != ikNormal && Kind != ikSelected) || !FIcons) return Base;
  const TTreeUsageItem* Item = ItemOf(Node);
  // A total row is passed over before its data is looked at, so it keeps the base class's image.
  const TProcessData* Process = Item && !Item->IsTotal ? ProcessOf(Item->Data.get()) : nullptr;
  if (!Process || !Process->IsApplication) return Base;
  // Asked at every paint: the cache may have started over since the last.
  const int IconIndex = FIcons->GetImageIndex(Process->FileName);
  if (IconIndex < 0) return Base;
  Index = IconIndex;
  return TVellumStringTree::AsTreeImages(FIcons.get());
}

// Applies the new state to the database, then to the selected row and the rows loaded below it,
// and last to the totals and the listeners.
void TfmProcessUsageFrame::ExcludedExecute() {
  PVellumNode Node = stUsage->GetFirstSelected();
  TTreeUsageItem* Item = ItemOf(Node);
  auto* Process = Item ? dynamic_cast<TProcessData*>(Item->Data.get()) : nullptr;
  if (!Process) return;
  // The check mark already shows the state the user asked for, so it is read here and not
  // inverted.
  const bool Excluded = FExcluded->isChecked();
  // The file first: when it cannot be changed, the rows keep showing what
  // it holds.
  SetProcessExcluded(Db(), Process->FileName, Excluded);
  Process->Excluded = Excluded;
  // GetNext goes through the tree in order, so the rows below Node follow it directly, each at a
  // deeper level. With levels 0, 1, 2, 1, 0 and Node at the first, the loop updates the next three
  // and stops at the last, which is another application.
  for (PVellumNode Child = stUsage->GetNext(Node); Child && stUsage->GetNodeLevel(Child) > stUsage->GetNodeLevel(Node);
       Child = stUsage->GetNext(Child)) {
    if (TTreeUsageItem* ChildItem = ItemOf(Child))
      if (auto* ChildProcess = dynamic_cast<TProcessData*>(ChildItem->Data.get())) ChildProcess->Excluded = Excluded;
  }
  // Has to follow the flag changes, as IsCounted reads them when deciding which rows enter the
  // total. The repaint then brings the grey in or out.
  RecalcTotal();
  stUsage->Invalidate();
  if (OnDataChanged) OnDataChanged();
}

}  // namespace Meterix
