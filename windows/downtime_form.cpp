/*
 * Shows the hourly ping averages and the outages stored under one day's key. The constructor
 * builds the chart and the list, then reads both sets of rows from the database. The tree is given
 * no texts: its nodes point into FItems, and ItemText formats a cell when it is asked for. FItems
 * therefore must not change while nodes refer to it.
 */
#include "windows/downtime_form.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "core/formats/date_format.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "windows/usage_time_chart.h"

namespace Meterix {

using namespace Vellum;

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

enum : TColumnIndex { ColTime, ColDuration };

QLabel* Divider(const std::string& Caption, QWidget* Parent) {
  auto* L = new QLabel(QString::fromStdString(Caption), Parent);
  QFont F = L->font();
  F.setBold(true);
  L->setFont(F);
  L->setFrameShape(QFrame::NoFrame);
  return L;
}

}  // namespace

TfmDowntime::TfmDowntime(QWidget* Owner, TDateTime Day, std::string Key)
    : QDialog(Owner), FDay(Day), FKey(std::move(Key)) {
  setObjectName(QStringLiteral("fmDowntime"));
  setWindowTitle(QString::fromStdString(Tr("Downtime")));
  resize(FormWidth, FormHeight);
  auto* Layout = new QVBoxLayout(this);
  dbTitle = Divider(Tr("Average ping"), this);
  Layout->addWidget(dbTitle);
  CreatePingChart();
  Layout->addWidget(Chart);
  dbBottom = Divider(Tr("Downtime"), this);
  Layout->addWidget(dbBottom);
  stDowntime = new TVellumStringTree(this);
  stDowntime->setObjectName(QStringLiteral("stDowntime"));
  Layout->addWidget(stDowntime, 1);

  auto& Columns = stDowntime->Header().Columns();
  Columns.Add().SetText(Tr("Time"));
  Columns[ColTime].SetWidth(200);
  Columns.Add().SetText(Tr("Duration"));
  Columns[ColDuration].SetWidth(120);
  stDowntime->Header().SetAutoSizeIndex(ColTime);
  stDowntime->SetupTree(clSortHeader | clMultiSelect);
  // A node without an item gets null, and OnGetText then leaves its text alone.
  stDowntime->OnInitNode = [this](TBaseVellumTree*, PVellumNode, PVellumNode Node, TVellumNodeInitStates&) {
    stDowntime->SetNodeObject(Node, Node->Index < FItems.size() ? &FItems[Node->Index] : nullptr);
  };
  stDowntime->OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType TextType,
                                 std::string& Text) {
    if (const auto* Item = stDowntime->GetNodeObjectAs<TDowntimeItem>(Node)) Text = ItemText(*Item, Column, TextType);
  };
  LoadPingChart();
  LoadOutages();
}

// Members are destroyed before child widgets, so without this the tree would outlive FItems with
// pointers into it.
TfmDowntime::~TfmDowntime() { stDowntime->Clear(); }

std::string TfmDowntime::ItemText(const TDowntimeItem& Item, TColumnIndex Column, TVSTTextType TextType) {
  // Raw export keeps the full date and the bare number, where the list shows a short time and a
  // formatted duration.
  const bool Raw = TextType == ttExportRaw;
  if (Column == ColTime) return Raw ? FormatDateTime("yyyy-mm-dd hh:nn:ss", Item.Started) : FormatShortTime(Item.Started);
  if (Column == ColDuration) {
    if (Raw) return std::to_string(Item.Duration);
    // The 64-bit duration is limited to the range of the 32-bit argument: 3000000000 becomes
    // 2147483647. INT32_MIN, which cannot be negated, is left out too.
    return Formatter().FormatDuration(int32_t(std::clamp<int64_t>(Item.Duration, INT32_MIN + 1, INT32_MAX)));
  }
  return {};
}

void TfmDowntime::CreatePingChart() {
  Chart = new TUsageTimeChart(this);
  Chart->setObjectName(QStringLiteral("PingChart"));
  Chart->ApplySettings(Settings());
  Chart->SetMode(TUsageChartMode::Received);
  Chart->ShowModeIcon = false;
  Chart->DecimalBase = true;
  Chart->ReceivedCaption = Tr("Average ping");
  Chart->ValueFormat = [](const TUsageChartBase&, uint64_t Value) { return std::to_string(Value) + " " + Tr("ms"); };
  Chart->setFixedHeight(FormHeight / 2);
}

void TfmDowntime::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  // The layout does not change a fixed height, so the chart's half is set again at each resize: a
  // height of 480 gives 240.
  Chart->setFixedHeight(std::max(1, height() / 2));
}

// An hour without a ping count (a damaged row) has no average and gives
// no point; a negative average (no reply can take less than nothing)
// shows as 0.
void TfmDowntime::LoadPingChart() {
  for (const TUptimeHourRow& Hour : LoadUptimeHours(Database(), FKey)) {
    if (Hour.PingCount <= 0) continue;
    // Whole milliseconds, the fraction cut off: a total of 250 over 4 pings gives 62.
    const int64_t Mean = Hour.PingTotal / Hour.PingCount;
    TDateTime At;
    // An hour that makes no valid time still gets its point, labelled with the bare number.
    const std::string Label =
        TryEncodeTime(Hour.Hour, 0, 0, 0, At) ? FormatShortTime(At) : std::to_string(Hour.Hour);
    Chart->AddPoint(Mean < 0 ? 0 : uint64_t(Mean), 0, Label);
  }
}

void TfmDowntime::LoadOutages() {
  // The items must be in place before the count is set, as nodes look them up by index.
  FItems = LoadDowntimes(Database(), FKey);
  stDowntime->SetRootNodeCount(uint32_t(FItems.size()));
}

}  // namespace Meterix
