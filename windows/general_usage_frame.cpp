// The frame of the dated tabs; see general_usage_frame.h.
#include "windows/general_usage_frame.h"

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "platform/ui/action_list.h"
#include "windows/usage_time_chart.h"

namespace Meterix {

using namespace Vellum;

TfmGeneralUsageFrame::TfmGeneralUsageFrame(QWidget* Parent) : TfmUsageFrame(Parent) {
  FProcessInfo = alMain->Add("Applications");
  FProcessInfo->setObjectName(QStringLiteral("acProcessInfo"));
  // The action needs exactly one selected row that is not the total, and a callback to hand its
  // period to.
  FProcessInfo->OnUpdate = [this](Platform::TAction& A) {
    const TTreeUsageItem* Item = FirstSelectedItem();
    A.setEnabled(stUsage->SelectedCount() == 1 && Item && !Item->IsTotal && OnShowApplications);
    // Only the per-application mode has applications to show.
    A.setVisible(Settings().TrackMode == 1);
  };
  FProcessInfo->OnExecute = [this](Platform::TAction&) {
    // The row and the callback are tested again because this handler runs apart from OnUpdate. The
    // period comes from the row's own totals, so one action serves rows of every level.
    const TTreeUsageItem* Item = FirstSelectedItem();
    if (Item && OnShowApplications) OnShowApplications(Item->Totals.PeriodStart, Item->Totals.PeriodEnd);
  };
  // Runs after Add, so the new caption is in the list when it is translated.
  alMain->Translate([](const std::string& Text) { return Language().Translate(Text); });
  pmUsage->addAction(FProcessInfo);
}

TfmGeneralUsageFrame::~TfmGeneralUsageFrame() = default;

// The caption is formatted text, so its column is ordered by FirstDay instead: a later period
// counts as greater, and periods with the same first day tie. Other columns keep the base order.
int TfmGeneralUsageFrame::CompareRows(PVellumNode Node1, PVellumNode Node2, TColumnIndex Column) {
  if (Column != ColCaption) return TfmUsageFrame::CompareRows(Node1, Node2, Column);
  const TTreeUsageItem* A = ItemOf(Node1);
  const TTreeUsageItem* B = ItemOf(Node2);
  if (!A || !B) return 0;
  return A->Totals.FirstDay == B->Totals.FirstDay ? 0 : A->Totals.FirstDay > B->Totals.FirstDay ? 1 : -1;
}

void TfmGeneralUsageFrame::FinishLoad() {
  // The sort compares through CompareRows, so descending on the caption column means the latest
  // first day on top. A chart of another kind, or none, makes the cast below null and is left as
  // it is.
  stUsage->Sort(nullptr, ColCaption, sdDescending);
  // The chart runs as the rows do: newest first.
  if (auto* Time = dynamic_cast<TUsageTimeChart*>(Chart())) Time->ReversePoints();
  TfmUsageFrame::FinishLoad();
}

// Makes one row for each day the query returns. The unnamed table data is ignored, because these
// rows cover all applications together.
void TfmGeneralUsageFrame::LoadDays(TDateTime PeriodStart, TDateTime PeriodEnd, const TTableData*,
                                    TUsageItemList& List) {
  for (const TUsageDay& Day : GetUsageDays(Db(), PeriodStart, PeriodEnd, Filter()))
    List.push_back(std::make_unique<TTreeUsageItem>(
        DayTotals(Day), std::make_unique<TTableData>(Formatter().FormatDay(Day.Day, true)), false));
}

void TfmGeneralUsageFrame::LoadHours(TDateTime Day, TDateTime DayEnd, const TTableData*, TUsageItemList& List) {
  for (const TUsageHourSum& Hour : GetUsageHours(Db(), Day, Filter())) {
    // The totals are made first because the row's caption, its time range, is read from them.
    const TUsageTotals Totals = HourTotals(Day, Hour, Day, DayEnd);
    List.push_back(
        std::make_unique<TTreeUsageItem>(Totals, std::make_unique<TTableData>(Totals.TimeRangeText()), false));
  }
}

}  // namespace Meterix
