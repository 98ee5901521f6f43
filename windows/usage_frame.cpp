// The base usage frame; see usage_frame.h.
#include "windows/usage_frame.h"

#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "core/formats/date_format.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/graphics/svg_renderer.h"
#include "platform/os/readable_color.h"
#include "platform/ui/action_list.h"
#include "platform/ui/multi_res_image_list.h"
#include "windows/usage_chart_base.h"
#include "windows/usage_time_chart.h"

namespace Meterix {

namespace Artwork {
std::string_view UsageFrameRowSvg();
std::string_view UsageFrameTotalSvg();
}  // namespace Artwork

using namespace Vellum;

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// Row and Total pictures at the sizes a list asks for on ordinary and
// doubled screens.
std::unique_ptr<Platform::TMultiResImageList> MakeRowPictures() {
  // The order of the two pictures is fixed: index 0 is the ordinary row and 1 the total, as
  // GetImageIndex answers.
  auto List = std::make_unique<Platform::TMultiResImageList>(16, 16);
  for (std::string_view Svg : {Artwork::UsageFrameRowSvg(), Artwork::UsageFrameTotalSvg()}) {
    std::vector<QImage> Pictures;
    for (int Size : {16, 20, 24, 32, 48}) {
      QImage Picture(Size, Size, QImage::Format_ARGB32_Premultiplied);
      Picture.fill(Qt::transparent);
      QPainter P(&Picture);
      Platform::SVGRenderer().Draw(P, Svg, QRect(0, 0, Size, Size), 1, false);
      // The painter must let go before the picture is copied into the vector, because QImage
      // copies share their pixels.
      P.end();
      Pictures.push_back(Picture);
    }
    List->AddMultipleResolutions(Pictures);
  }
  return List;
}

// The same day a calendar year later (28 February for 29 February).
TDateTime OneYearAfter(TDateTime Day) {
  const TDateParts D = DecodeDate(Day);
  return EncodeDate(D.Year + 1, D.Month, std::min(D.Day, DaysInMonth(D.Year + 1, D.Month)));
}

}  // namespace

// Builds the list, the panel below it and the list's handlers, but no chart: Initialize makes
// that. The loading methods therefore test FChart before using it.
TfmUsageFrame::TfmUsageFrame(QWidget* Parent) : QWidget(Parent) {
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  FSplitter = new QSplitter(Qt::Vertical, this);
  FSplitter->setObjectName(QStringLiteral("Splitter"));
  FSplitter->setChildrenCollapsible(false);
  Layout->addWidget(FSplitter);

  auto* TreeRoom = new QWidget(FSplitter);
  auto* TreeLayout = new QVBoxLayout(TreeRoom);
  TreeLayout->setContentsMargins(Border, Border, Border, Border);
  stUsage = new TVellumStringTree(TreeRoom);
  stUsage->setObjectName(QStringLiteral("stUsage"));
  TreeLayout->addWidget(stUsage);

  FBottomPanel = new QWidget(FSplitter);
  FBottomPanel->setObjectName(QStringLiteral("BottomPanel"));
  FBottomPanel->setMinimumSize(MinPanelWidth, MinPanelHeight);
  auto* PanelLayout = new QVBoxLayout(FBottomPanel);
  PanelLayout->setContentsMargins(Border, 0, Border, Border);
  // Adding fixes the order, list at index 0 and panel at 1. The stretch factors below and the
  // handle in SetChartVisible count on it.
  FSplitter->addWidget(TreeRoom);
  FSplitter->addWidget(FBottomPanel);
  // Extra height goes to the list, while the chart's panel keeps its own.
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(1, 0);
  // Tall enough at first for a hover box of four lines.
  FSplitter->setSizes({400, FirstPanelHeight});

  pmUsage = new QMenu(this);
  pmUsage->setObjectName(QStringLiteral("pmUsage"));
  FPopupHandle.Menu = pmUsage;
  alMain = new Platform::TActionList(this);
  alMain->setObjectName(QStringLiteral("alMain"));
  alMain->Watch(pmUsage);

  FImageList = MakeRowPictures();
  // The tree gets a bare pointer and the frame stays the owner, which is why the destructor takes
  // the list away from the tree first.
  stUsage->SetImageList(FImageList.get());
  stUsage->SetPopupMenu(&FPopupHandle);

  auto& Header = stUsage->Header();
  // Columns are numbered in the order they are added, so the caption's must come first. They have
  // to exist before the lines below can reach them by index.
  Header.Columns().Add().SetWidth(CaptionWidth);
  Header.Columns().Add().SetWidth(ValueWidth);
  Header.Columns().Add().SetWidth(ValueWidth);
  Header.Columns().Add().SetWidth(ValueWidth);
  // A placeholder until Initialize sets the real caption.
  Header.Columns()[ColCaption].SetText("%TITLE%");
  Header.Columns()[ColReceived].SetText(Tr("Received"));
  Header.Columns()[ColSent].SetText(Tr("Sent"));
  Header.Columns()[ColTotal].SetText(Tr("Total"));
  Header.SetAutoSizeIndex(ColCaption);

  stUsage->OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType TextType,
                              std::string& Text) { GetText(Node, Column, TextType, Text); };
  // GetImageIndex may answer with a list of its own; null leaves the tree's list in place and only
  // the index counts.
  stUsage->OnGetImageIndexEx = [this](TBaseVellumTree*, PVellumNode Node, TVellumImageKind Kind,
                                      TColumnIndex Column, bool&, int32_t& Index, TVellumImageList*& List) {
    if (TVellumImageList* Own = GetImageIndex(Node, Kind, Column, Index)) List = Own;
  };
  stUsage->OnPaintText = [this](TBaseVellumTree*, TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex,
                                TVSTTextType, TVellumFont& Font) {
    const TTreeUsageItem* Item = ItemOf(Node);
    if (!Item) return;
    if (Item->IsTotal) Font.Bold = true;
    Platform::TColor Color = 0;
    // A row's own colour (an excluded application's grey) is drawn in the
    // shade of it that reads on the list.
    if (Canvas && GetRowColor(*Item, Color)) Canvas->FontColor = Platform::ReadableShade(Color, stUsage->Color());
  };
  stUsage->OnBeforeCellPaint = [this](TBaseVellumTree*, TVellumCanvas* Canvas, PVellumNode Node,
                                      TColumnIndex Column, TVellumCellPaintMode Mode, const TRect& CellRect,
                                      TRect&) { BeforeCellPaint(Canvas, Node, Column, Mode, CellRect); };
  stUsage->OnCompareNodes = [this](TBaseVellumTree*, PVellumNode Node1, PVellumNode Node2, TColumnIndex Column,
                                   int32_t& Result) { Result = CompareRows(Node1, Node2, Column); };
  stUsage->OnExpanding = [this](TBaseVellumTree*, PVellumNode Node, bool& Allowed) { Expanding(Node, Allowed); };
  // The children go; the flag stays, so expanding again reads them anew.
  stUsage->OnCollapsing = [this](TBaseVellumTree*, PVellumNode Node, bool&) {
    if (Node) stUsage->DeleteChildren(Node, false);
  };
  // Counterpart of each Item.release() and Child.release() below: the node owns its item as a bare
  // pointer, and here it goes back into a unique_ptr. The node's pointer is cleared before the
  // item is deleted at the end of the handler, so it never points to freed memory.
  stUsage->OnFreeNode = [this](TBaseVellumTree*, PVellumNode Node) {
    std::unique_ptr<TTreeUsageItem> Owned(ItemOf(Node));
    stUsage->SetNodeObject(Node, nullptr);
  };
  // A double click beside the rows has no node and does nothing.
  stUsage->OnNodeDblClick = [this](TBaseVellumTree*, const THitInfo& Hit) {
    if (Hit.HitNode) ActivateRow(Hit.HitNode);
  };
}

TfmUsageFrame::~TfmUsageFrame() {
  // The nodes free their items while the frame's handlers still exist, and
  // the tree lets go of the pictures before they go.
  stUsage->Clear();
  stUsage->SetImageList(nullptr);
}

// The program's database serves unless the frame was given one of its own.
TMeterixDB& TfmUsageFrame::Db() const { return FDb ? *FDb : Database(); }

// Call once, before the first load: each call makes another chart and adds it to the panel.
void TfmUsageFrame::Initialize(const std::string& FirstColumnCaption, TUsageFilterEvent Filter) {
  FFilter = std::move(Filter);
  FChart = CreateChart();
  FChart->setParent(FBottomPanel);
  FBottomPanel->layout()->addWidget(FChart);
  FChart->ValueFormat = [](const TUsageChartBase&, uint64_t Value) { return Formatter().FormatBytes(Value); };
  FChart->ApplySettings(Settings());
  auto& Header = stUsage->Header();
  Header.Columns()[ColCaption].SetText(FirstColumnCaption);
  // Only frames whose rows open into children ask for clShowRoot.
  stUsage->SetupTree(RowsHaveChildren() ? clSortHeader | clCopy | clSave | clHeader | clShowRoot
                                        : clSortHeader | clCopy | clSave | clHeader);
  // Upload first: Sent stands before Received; the columns stay what they are.
  if (Settings().DisplayOrder == 1) {
    Header.Columns()[ColReceived].SetPosition(2);
    Header.Columns()[ColSent].SetPosition(1);
  }
}

TUsageChartBase* TfmUsageFrame::CreateChart() {
  auto* Chart = new TUsageTimeChart(FBottomPanel);
  // A stored number above 3 becomes 3, so the cast can't yield a mode past that. The mode is set
  // before the handler is attached, so restoring it doesn't write the settings back.
  Chart->SetMode(static_cast<TUsageChartMode>(std::min<uint8_t>(Settings().UsageChartType, 3)));
  Chart->OnModeChange = [this](TUsageTimeChart& Sender) {
    Settings().UsageChartType = static_cast<uint8_t>(Sender.Mode());
    Settings().Save(Db());
  };
  return Chart;
}

TUsageFilter TfmUsageFrame::Filter() const { return FFilter ? FFilter() : TUsageFilter{}; }

// --- loading ----------------------------------------------------------------------------

void TfmUsageFrame::BeginLoad() {
  // A load runs BeginLoad, then AddRow or AddRowData for each row, then FinishLoad. The sums start
  // from zero here and become the total row at the end.
  FCountedIn = FCountedOut = 0;
  if (FChart) FChart->Clear();
  // If an earlier load broke off before FinishLoad, the tree is still in its update. FLoading
  // keeps a second BeginUpdate from being added, so the one EndUpdate still balances.
  if (!FLoading) stUsage->BeginUpdate();
  FLoading = true;
  stUsage->Clear();
}

void TfmUsageFrame::AddRow(const std::string& Caption, const std::string& ChartLabel, const TUsageTotals& Totals) {
  // Rows without traffic appear neither in the list nor in the chart. AddRowData tests this again
  // because it can be called directly.
  if (Totals.DataIn == 0 && Totals.DataOut == 0) return;
  AddRowData(std::make_unique<TTableData>(Caption), ChartLabel, Totals);
}

void TfmUsageFrame::AddRowData(std::unique_ptr<TTableData> Data, const std::string& ChartLabel,
                               const TUsageTotals& Totals) {
  if (Totals.DataIn == 0 && Totals.DataOut == 0) return;
  // A row that isn't counted still gets its line and its chart point; it is only left out of the
  // total.
  if (IsCounted(Data.get())) {
    FCountedIn = SaturatingAdd(FCountedIn, Totals.DataIn);
    FCountedOut = SaturatingAdd(FCountedOut, Totals.DataOut);
  }
  // Must come before the std::move below, which leaves Data null. An empty label falls back to the
  // row's own text.
  const std::string Label = ChartLabel.empty() && Data ? Data->ToString() : ChartLabel;
  auto Item = std::make_unique<TTreeUsageItem>(Totals, std::move(Data), false);
  PVellumNode Node = stUsage->AddChild(nullptr);
  if (!Node) return;
  // The item is released only once a node exists to hold it; if AddChild gives none, the
  // unique_ptr deletes it.
  stUsage->SetNodeObject(Node, Item.release());
  // Only marks the row as one that can open. Expanding reads the children when the user asks for
  // them.
  stUsage->SetHasChildren(Node, RowsHaveChildren());
  if (FChart) FChart->AddPoint(Totals.DataIn, Totals.DataOut, Label);
}

// Call after the last row, as the total is made from the sums gathered so far. The total row goes
// in before the update ends, so it is part of the same update.
void TfmUsageFrame::FinishLoad() {
  AddTotalRow();
  if (FLoading) stUsage->EndUpdate();
  FLoading = false;
  // The chart draws its picture when it paints.
  if (FChart) FChart->update();
}

void TfmUsageFrame::AddTotalRow() {
  TUsageTotals Totals;
  // A year ahead, so that by date it sorts after every dated row.
  Totals.FirstDay = Totals.LastDay = OneYearAfter(Today());
  Totals.DataIn = FCountedIn;
  Totals.DataOut = FCountedOut;
  // This skips AddRowData and its test for empty rows, so a report without any traffic still ends
  // in a total of zero.
  auto Item = std::make_unique<TTreeUsageItem>(Totals, std::make_unique<TTableData>(Tr("Total")), true);
  PVellumNode Node = stUsage->AddChild(nullptr);
  if (Node) stUsage->SetNodeObject(Node, Item.release());
}

void TfmUsageFrame::SetChartVisible(bool Visible) {
  FBottomPanel->setVisible(Visible);
  // A splitter's handle shows while its lower widget does; hidden, the list
  // takes the whole frame.
  if (FSplitter->count() > 1) FSplitter->handle(1)->setVisible(Visible);
}

// Sums the rows again without reloading, for when the answers of IsCounted have changed. It walks
// the top level only: the children of an opened row repeat that row's traffic and would be counted
// twice.
void TfmUsageFrame::RecalcTotal() {
  uint64_t In = 0, Out = 0;
  PVellumNode Total = nullptr;
  for (PVellumNode Node = stUsage->GetFirstChild(nullptr); Node; Node = stUsage->GetNextSibling(Node)) {
    const TTreeUsageItem* Item = ItemOf(Node);
    if (!Item) continue;
    if (Item->IsTotal) {
      Total = Node;
    } else if (IsCounted(Item->Data.get())) {
      In = SaturatingAdd(In, Item->Totals.DataIn);
      Out = SaturatingAdd(Out, Item->Totals.DataOut);
    }
  }
  // Kept even when no total row exists yet: during a load, AddTotalRow will build the row from
  // these.
  FCountedIn = In;
  FCountedOut = Out;
  if (!Total) return;
  TTreeUsageItem* Item = ItemOf(Total);
  Item->Totals.DataIn = In;
  Item->Totals.DataOut = Out;
  stUsage->InvalidateNode(Total);
}

// --- rows ------------------------------------------------------------------------------------

TfmUsageFrame::TTreeUsageItem* TfmUsageFrame::ItemOf(PVellumNode Node) const {
  // Null for a null node as well as for one without an item, so callers can pass on the result of
  // a lookup unchecked.
  return Node ? stUsage->GetNodeObjectAs<TTreeUsageItem>(Node) : nullptr;
}

// Looks only at the two ends of the top level instead of walking all rows for each cell painted.
// The total is added last, and a sort can bring it to the front. Anywhere else it isn't found, and
// BeforeCellPaint then draws no bars.
PVellumNode TfmUsageFrame::TotalNode() const {
  for (PVellumNode Node : {stUsage->GetFirstChild(nullptr), stUsage->GetLastChild(nullptr)}) {
    const TTreeUsageItem* Item = ItemOf(Node);
    if (Item && Item->IsTotal) return Node;
  }
  return nullptr;
}

TfmUsageFrame::TTreeUsageItem* TfmUsageFrame::FirstSelectedItem() const {
  return ItemOf(stUsage->GetFirstSelected());
}

// The defaults count every row. IsCounted decides what enters the total; IsCountedInChart is asked
// here only for the bars behind the cells, not for the chart's points.
bool TfmUsageFrame::IsCounted(const TTableData*) const { return true; }
bool TfmUsageFrame::IsCountedInChart(const TTableData*) const { return true; }
// False means the row has no colour of its own, and Color is then ignored.
bool TfmUsageFrame::GetRowColor(const TTreeUsageItem&, Platform::TColor&) const { return false; }

// Static text is left as the tree passed it in. A raw export gets plain byte counts, such as 1536,
// where the list and other exports get the formatter's text with its unit.
void TfmUsageFrame::GetText(PVellumNode Node, TColumnIndex Column, TVSTTextType TextType, std::string& Text) {
  const TTreeUsageItem* Item = ItemOf(Node);
  if (!Item || TextType == ttStatic) return;
  const uint64_t In = Item->Totals.DataIn, Out = Item->Totals.DataOut;
  const bool Raw = TextType == ttExportRaw;
  auto Value = [&](uint64_t V) { return Raw ? std::to_string(V) : Formatter().FormatBytes(V); };
  switch (Column) {
    case ColCaption: Text = Item->ToString(); break;
    case ColReceived: Text = Value(In); break;
    case ColSent: Text = Value(Out); break;
    case ColTotal: Text = Value(SaturatingAdd(In, Out)); break;
    default: Text.clear();
  }
}

TVellumImageList* TfmUsageFrame::GetImageIndex(PVellumNode Node, TVellumImageKind Kind, TColumnIndex Column,
                                               int32_t& Index) {
  // Other columns and picture kinds leave Index untouched.
  if (Column != ColCaption || (Kind != ikNormal && Kind != ikSelected)) return nullptr;
  const TTreeUsageItem* Item = ItemOf(Node);
  if (!Item) return nullptr;
  Index = Item->IsTotal ? 1 : 0;
  return nullptr;
}

// --- sorting -------------------------------------------------------------------------------

int TfmUsageFrame::CompareValues(const TTreeUsageItem& A, const TTreeUsageItem& B, TColumnIndex Column) {
  // The values are compared, not subtracted: a 64-bit difference doesn't fit the int result, and
  // 4294967296 - 0 cut to 32 bits would read as equal.
  uint64_t X = 0, Y = 0;
  switch (Column) {
    case ColReceived: X = A.Totals.DataIn, Y = B.Totals.DataIn; break;
    case ColSent: X = A.Totals.DataOut, Y = B.Totals.DataOut; break;
    case ColTotal:
      X = SaturatingAdd(A.Totals.DataIn, A.Totals.DataOut);
      Y = SaturatingAdd(B.Totals.DataIn, B.Totals.DataOut);
      break;
    // The caption column compares as equal here, so this base code gives it no order.
    default: return 0;
  }
  return X < Y ? -1 : Y < X ? 1 : 0;
}

int TfmUsageFrame::CompareRows(PVellumNode Node1, PVellumNode Node2, TColumnIndex Column) {
  const TTreeUsageItem* A = ItemOf(Node1);
  const TTreeUsageItem* B = ItemOf(Node2);
  if (!A || !B) return 0;
  return CompareValues(*A, *B, Column);
}

// Only the letters A to Z are folded, so "Beta" comes after "alpha". Other bytes compare as
// unsigned numbers, which puts UTF-8 letters beyond ASCII after the ASCII ones; as signed chars
// they would come first. When one text begins the other, the shorter goes first: "app" before
// "Apple".
int TfmUsageFrame::CompareCaptions(const std::string& A, const std::string& B) {
  auto Fold = [](unsigned char C) { return C >= 'A' && C <= 'Z' ? C + ('a' - 'A') : C; };
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    const int X = Fold(static_cast<unsigned char>(A[I])), Y = Fold(static_cast<unsigned char>(B[I]));
    if (X != Y) return X < Y ? -1 : 1;
  }
  return A.size() < B.size() ? -1 : B.size() < A.size() ? 1 : 0;
}

// --- value bars ----------------------------------------------------------------------------

void TfmUsageFrame::BeforeCellPaint(TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column,
                                    TVellumCellPaintMode Mode, const TRect& CellRect) {
  // Only the main paint step draws a bar, and only in the two direction columns. Each bar is
  // measured against the total row's value of the same direction, so the total row itself gets
  // none.
  if (Mode != cpmPaint || !Canvas || (Column != ColReceived && Column != ColSent)) return;
  const TTreeUsageItem* Total = ItemOf(TotalNode());
  const TTreeUsageItem* Item = ItemOf(Node);
  if (!Total || !Item || Item->IsTotal || !IsCountedInChart(Item->Data.get())) return;
  if (Column == ColReceived)
    TVellumStringTree::DrawValueBar(*Canvas, CellRect, Item->Totals.DataIn, Total->Totals.DataIn,
                                    Settings().RecvColor);
  else
    TVellumStringTree::DrawValueBar(*Canvas, CellRect, Item->Totals.DataOut, Total->Totals.DataOut,
                                    Settings().SendColor);
}

// --- children ------------------------------------------------------------------------------

void TfmUsageFrame::Expanding(PVellumNode Node, bool& Allowed) {
  // Refusing here keeps a row without children, or without an item, from opening.
  if (!Node || !stUsage->GetHasChildren(Node)) {
    Allowed = false;
    return;
  }
  const TTreeUsageItem* Item = ItemOf(Node);
  if (!Item) {
    Allowed = false;
    return;
  }
  const TDateTime Start = Item->Totals.PeriodStart, End = Item->Totals.PeriodEnd;
  // Decides the next level. A row covering 1 to 31 March opens into days; a day row, whose period
  // starts and ends on the same date, opens into hours.
  const bool OneDay = DateOf(Start) == DateOf(End);
  TUsageItemList List;
  // A failing statement adds no children: the error reaches the program's
  // error box with the tree as it was.
  if (OneDay)
    LoadHours(Start, End, Item->Data.get(), List);
  else
    LoadDays(Start, End, Item->Data.get(), List);
  stUsage->BeginUpdate();
  try {
    for (auto& Child : List) {
      PVellumNode ChildNode = stUsage->AddChild(Node);
      if (!ChildNode) continue;
      // The node takes the item over. A child that got no node stays in List and is deleted with
      // it.
      stUsage->SetNodeObject(ChildNode, Child.release());
      // Day rows can be opened further, hour rows are the last level.
      stUsage->SetHasChildren(ChildNode, !OneDay);
    }
  } catch (...) {
    // The update is ended on failure too, or the tree would stay locked in it; the error then goes
    // on to the caller.
    stUsage->EndUpdate();
    throw;
  }
  stUsage->EndUpdate();
}

// Both ends of the period are the day itself, which is what makes Expanding read hours for this
// row.
TUsageTotals TfmUsageFrame::DayTotals(const TUsageDay& Day) {
  TUsageTotals T;
  T.FirstDay = T.LastDay = T.PeriodStart = T.PeriodEnd = Day.Day;
  T.DataIn = Day.DataIn;
  T.DataOut = Day.DataOut;
  return T;
}

TUsageTotals TfmUsageFrame::HourTotals(TDateTime Day, const TUsageHourSum& Hour, TDateTime PeriodStart,
                                       TDateTime PeriodEnd) {
  TUsageTotals T;
  // Hour 14 runs from 14:00 to 14:59 of the day. Dates count in days with the time as the
  // fraction, so the two can be added.
  T.FirstDay = DateOf(Day) + EncodeTime(Hour.Hour, 0, 0);
  T.LastDay = DateOf(Day) + EncodeTime(Hour.Hour, 59, 0);
  // The period is the one the caller passes in, not the hour's own bounds.
  T.PeriodStart = PeriodStart;
  T.PeriodEnd = PeriodEnd;
  T.DataIn = Hour.DataIn;
  T.DataOut = Hour.DataOut;
  return T;
}

}  // namespace Meterix
