// The tree control with a million rows, set up as a list window sets it up
// (8 bytes of user data, default options, so the end of an update bracket
// sorts and initialises the whole list).  Each figure is the best of a few
// runs, printed beside its budget and, where there is one, beside a
// reference measured in the same run:
//   fill by RootNodeCount and by AddChild, beside calloc of as many blocks;
//   Clear; resident memory per node;
//   SortTree by a 64-bit key in the user data, beside std::stable_sort of
//   the same node pointers with the same comparer;
//   the striped-row index of the last row right after an invalidation;
//   the worker's position-cache build, and the node at a position and a
//   row's rectangle at the end of the list with the cache, beside the same
//   calls at the end of a 2000-row list, which walks (the same bound), and
//   the same with eight columns for a cell's text rectangle;
//   a list window's refresh of 10,000 rows of a string tree (re-count,
//   re-initialise every row, sort at the end of the bracket) by a number
//   and by a text column compared logically;
//   the text filter over 10,000 and 1,000,000 rows of 8 columns;
//   a rubber-band move over 1,000 rows without columns, beside the same
//   move with a column; a refill of 100,000 rows by AddChild that selects
//   1,000 of them again by their texts, beside the same refill without;
//   the widget (offscreen): a full 1920 x 1080 viewport of 8 text columns
//   painted with its rows at the top, middle and end of 1,000,000 rows
//   (position cache in use), beside the same viewport over 1,000 rows, and
//   with striped rows; beside plain QPainter fills and texts of the same
//   cells into a row image (each pair painted in turns, so that both see
//   the same load); and one row's scroll in the middle of the
//   million, which paints only the row it uncovers;
//   the first paint at the end of 1,000,000 rows right after a change of
//   the sort column, a refresh and a text filter (before the worker's cache
//   arrives), beside a paint there with the cache in use;
//   a list window's widget as a person uses it: 1,000,000 rows filled and
//   first painted, beside the core's fill without a window; a header click
//   sorting them by a key column, repaint included, beside std::stable_sort
//   with the same comparer; End and the paint that follows, beside a full
//   repaint there; the pointer moved over the last rows (hit test and hot
//   tracking), beside the same over the top of 1,000 rows; an incremental
//   search that finds nothing, beside reading the texts in a loop; the
//   rows a change of the hot row repaints; and the
//   refresh of 10,000 rows with the viewport repainted, beside the core's
//   refresh, with the resident memory after a thousand more.
// Everything is printed at the end as one table: what, ours, reference,
// ratio, budget, and whether the budget was met.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

#include <thread>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/system/gui_dispatcher.h"
#include "platform/ui/palette_colors.h"
#include "shell/gui_dispatcher_qt.h"
#include "vellum/qt/vellum_string_tree.h"
#include "core/settings/natural_sort.h"
#include "vellum/core/vellum_string_tree.h"
#include "vellum/core/vellum_tree.h"

namespace {

using namespace Vellum;
using TClock = std::chrono::steady_clock;

constexpr uint32_t Rows = 1000000;
constexpr int Runs = 5;

double Ms(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

double Best(const std::function<double()>& Run) {
  double Best = 1e300;
  for (int I = 0; I < Runs; ++I) Best = std::min(Best, Run());
  return Best;
}

long ResidentBytes() {
  std::ifstream Statm("/proc/self/statm");
  long Pages = 0, Resident = 0;
  Statm >> Pages >> Resident;
  return Resident * 4096;
}

// One line of the closing table.  A budget is an upper bound on our
// figure, on its ratio to the reference, or both; a figure without either
// is only reported.
struct TBudget {
  double Max = 0;
  double MaxRatio = 0;
};

struct TFigure {
  std::string What;
  double Ours = 0;
  std::string Unit;
  std::string Reference;
  double ReferenceValue = 0;
  TBudget Budget;
};

std::vector<TFigure>& Table() {
  static std::vector<TFigure> Figures;
  return Figures;
}

void Row(const std::string& What, double Value, const char* Unit, TBudget Budget, const char* Reference = "",
         double ReferenceValue = 0) {
  Table().push_back({What, Value, Unit, Reference, ReferenceValue, Budget});
  // A long run shows its progress; the table at the end is the result.
  std::fprintf(stderr, "  measured: %s\n", What.c_str());
}

std::string BudgetText(const TFigure& F) {
  char Text[64];
  if (F.Budget.Max > 0 && F.Budget.MaxRatio > 0)
    std::snprintf(Text, sizeof Text, "<= %g %s, <= %gx", F.Budget.Max, F.Unit.c_str(), F.Budget.MaxRatio);
  else if (F.Budget.Max > 0)
    std::snprintf(Text, sizeof Text, "<= %g %s", F.Budget.Max, F.Unit.c_str());
  else if (F.Budget.MaxRatio > 0)
    std::snprintf(Text, sizeof Text, "<= %gx ref", F.Budget.MaxRatio);
  else
    std::snprintf(Text, sizeof Text, "(reported)");
  return Text;
}

// Answers the number of budgets missed.
int PrintTable() {
  std::printf("%-50s %16s  %-30s %12s %7s  %-17s %s\n", "what", "ours", "reference", "", "ratio", "budget", "ok");
  int Missed = 0;
  for (const TFigure& F : Table()) {
    const bool HasReference = !F.Reference.empty();
    const double Ratio = HasReference && F.ReferenceValue > 0 ? F.Ours / F.ReferenceValue : 0;
    const bool Checked = F.Budget.Max > 0 || F.Budget.MaxRatio > 0;
    const bool Ok = (F.Budget.Max <= 0 || F.Ours <= F.Budget.Max) &&
                    (F.Budget.MaxRatio <= 0 || (HasReference && Ratio <= F.Budget.MaxRatio));
    if (Checked && !Ok) ++Missed;
    char Ours[32], Reference[32] = "", RatioText[16] = "";
    std::snprintf(Ours, sizeof Ours, "%10.3f %-5s", F.Ours, F.Unit.c_str());
    if (HasReference) {
      std::snprintf(Reference, sizeof Reference, "%10.3f %-5s", F.ReferenceValue, F.Unit.c_str());
      std::snprintf(RatioText, sizeof RatioText, "%7.2f", Ratio);
    }
    std::printf("%-50s %16s  %-30s %12s %7s  %-17s %s\n", F.What.c_str(), Ours, F.Reference.c_str(), Reference,
                RatioText, BudgetText(F).c_str(), Checked ? (Ok ? "yes" : "NO") : "-");
  }
  if (Missed) std::printf("%d budget(s) missed\n", Missed);
  else std::printf("every budget met\n");
  return Missed;
}

struct TListTree : TBaseVellumTree {
  explicit TListTree(TVellumHost* Host = nullptr) : TBaseVellumTree(Host) { SetNodeDataSize(8); }
};

// A window that exists and does nothing: the cache is built only for trees
// with a window.
struct TSilentHost : TVellumHost {
  bool WindowExists() const override { return true; }
  TSize ClientSize() const override { return {400, 300}; }
  bool Focused() const override { return false; }
  void InvalidateRect(const TRect&) override {}
  void InvalidateAll() override {}
  void InvalidateFrame() override {}
  void UpdateNow() override {}
  void SetRedraw(bool) override {}
  void RecreateWindow() override {}
  void SetScrollInfo(TVellumScrollBar, const TVellumScrollInfo&) override {}
  void StartTimer(TVellumTimerId, uint32_t) override {}
  void StopTimer(TVellumTimerId) override {}
  int32_t FontPixelsPerInch() const override { return 96; }
  double CanvasScale() const override { return 1.0; }
  TSize TextExtent(std::string_view, const TVellumFont&) const override { return {}; }
  void SetMouseCapture(bool) override {}
  void SetCursor(TCursor) override {}
  TShiftState PhysicalMouseButtons() const override { return {}; }
  TPoint CursorPosition() const override { return {-1, -1}; }
  int32_t DragThreshold() const override { return 4; }
  int32_t WheelScrollLines() const override { return 3; }
  void Beep() override {}
  void PopupMenu(TVellumPopupMenu*, TPoint) override {}
  void ShowHintWindow(const TRect&, const std::string&) override {}
  void HideHintWindow() override {}
};

// A window as tall as a band over a thousand rows, with text of 7 pixels
// a character: every row the band crosses is on screen, as in a tall list
// window.
struct TTallHost : TSilentHost {
  TSize Client{400, 300};
  TSize ClientSize() const override { return Client; }
  TSize TextExtent(std::string_view Text, const TVellumFont&) const override {
    return {static_cast<int32_t>(Text.size()) * 7, 16};
  }
  TShiftState PhysicalMouseButtons() const override { return {ssLeft}; }
};

// A string tree whose rows are named after their position in the fill
// (nothing sorts them), known as soon as AddChild has made them.
class TNamedRowsTree : public TCustomVellumStringTree {
 public:
  explicit TNamedRowsTree(TVellumHost* Host) : TCustomVellumStringTree(Host, true) {
    SetNodeDataSize(8);
    OnGetText = [](TBaseVellumTree*, PVellumNode Node, TColumnIndex, TVSTTextType, std::string& Text) {
      Text = "row " + std::to_string(Node->Index);
    };
  }
  void Refill(uint32_t Count) {
    BeginUpdate();
    Clear();
    for (uint32_t I = 0; I < Count; ++I) AddChild(nullptr);
    EndUpdate();
  }
};

// Fills a list of Count rows and waits until the worker's cache is in use;
// answers the time from the request to the build's closing report.
double FillAndBuildCache(TListTree& Tree, Meterix::TManualDispatcher& Dispatcher, uint32_t Count) {
  Tree.BeginUpdate();
  Tree.SetRootNodeCount(Count);
  Tree.EndUpdate();  // sorts (auto-sort), then asks for the build
  const auto Start = TClock::now();
  while (Dispatcher.Pending() < 2) std::this_thread::yield();
  const double T = Ms(Start);
  Dispatcher.Drain();
  return T;
}

// Two runs compared by their ratio take turns, many times over, and the
// best of each is kept: the load of a shared machine changes within a
// second, and taken side by side the ratio is left to what the runs do.
void InTurns(const std::function<double()>& Ours, const std::function<double()>& Reference, double& BestOurs,
             double& BestReference) {
  constexpr int Turns = 15;
  BestOurs = BestReference = 1e300;
  for (int I = 0; I < Turns; ++I) {
    BestReference = std::min(BestReference, Reference());
    BestOurs = std::min(BestOurs, Ours());
  }
}

// Microseconds per call, best of a few batches.
double MicrosPerCall(const std::function<void()>& Call) {
  constexpr int Calls = 200;
  return Best([&] {
           const auto Start = TClock::now();
           for (int I = 0; I < Calls; ++I) Call();
           return Ms(Start);
         }) *
         1000.0 / Calls;
}

uint64_t KeyOf(TBaseVellumTree& Tree, PVellumNode Node) {
  uint64_t Key;
  std::memcpy(&Key, Tree.GetNodeData(Node), sizeof Key);
  return Key;
}

// A row of a connection list: a number to sort by and eight texts.
struct TListRecord {
  uint64_t Number = 0;
  std::string Cells[8];
};

std::vector<TListRecord> MakeRecords(size_t Count) {
  static const char* const Names[] = {"firefox", "svchost", "chrome", "thunderbird", "sshd", "systemd-resolved",
                                      "curl", "dropbox", "steam", "code"};
  static const char* const States[] = {"ESTABLISHED", "LISTEN", "TIME_WAIT", "CLOSE_WAIT", "SYN_SENT"};
  std::mt19937_64 Random(7);
  std::vector<TListRecord> Records(Count);
  for (TListRecord& R : Records) {
    R.Number = Random();
    R.Cells[0] = std::string(Names[Random() % 10]) + "-" + std::to_string(Random() % 5000);
    R.Cells[1] = Random() % 2 ? "TCP" : "UDP";
    R.Cells[2] = "192.168." + std::to_string(Random() % 256) + "." + std::to_string(Random() % 256);
    R.Cells[3] = std::to_string(Random() % 65536);
    R.Cells[4] = "10.0." + std::to_string(Random() % 256) + "." + std::to_string(Random() % 256);
    R.Cells[5] = std::to_string(Random() % 65536);
    R.Cells[6] = States[Random() % 5];
    R.Cells[7] = std::to_string(Random() % 100000) + " KB";
  }
  return Records;
}

// The tree of a list window: the owner copies its record number into the
// node when the node is initialised and answers texts from its records;
// column 0 sorts by the number, any other column by its text compared
// logically.  It has eight columns, as the connection list has.
class TListWindowTree : public TCustomVellumStringTree {
 public:
  TListWindowTree(TVellumHost* Host, const std::vector<TListRecord>& Records)
      : TCustomVellumStringTree(Host, true), FRecords(Records) {
    SetNodeDataSize(8);
    for (int I = 0; I < 8; ++I) Header().Columns().Add().SetWidth(90);
    OnInitNode = [this](TBaseVellumTree*, PVellumNode, PVellumNode Node, TVellumNodeInitStates&) {
      const uint64_t Index = Node->Index % FRecords.size();
      std::memcpy(GetNodeData(Node), &Index, sizeof Index);
    };
    OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
      Text = Record(Node).Cells[Column < 0 ? 0 : Column];
    };
    OnCompareNodes = [this](TBaseVellumTree*, PVellumNode A, PVellumNode B, TColumnIndex Column, int32_t& Result) {
      if (Column <= 0) {
        const uint64_t KA = Record(A).Number, KB = Record(B).Number;
        Result = KA < KB ? -1 : KA > KB ? 1 : 0;
      } else {
        Result = Meterix::CompareLogical(GetText(A, Column), GetText(B, Column));
      }
    };
  }
  const TListRecord& Record(PVellumNode Node) { return FRecords[KeyOf(*this, Node)]; }

 private:
  const std::vector<TListRecord>& FRecords;
};

// BeginUpdate, RootNodeCount, ReinitChildren (nil, recursive), EndUpdate:
// the closing auto-sort orders the list by the header's sort column.
double ListRefresh(TBaseVellumTree& Tree, uint32_t Count) {
  const auto Start = TClock::now();
  Tree.BeginUpdate();
  Tree.SetRootNodeCount(Count);
  Tree.ReinitChildren(nullptr, true);
  Tree.EndUpdate();
  return Ms(Start);
}

bool SortedBy(TBaseVellumTree& Tree, TColumnIndex Column) {
  PVellumNode Previous = nullptr;
  for (PVellumNode N = Tree.GetFirstNoInit(); N; Previous = N, N = N->NextSibling)
    if (Previous && Tree.DoCompare(Previous, N, Column) > 0) return false;
  return true;
}

// A list window's widget over the same records: eight text columns of
// 240 pixels, the record number in the node, texts from the records.
class TListWidget : public TVellumStringTree {
 public:
  explicit TListWidget(const std::vector<TListRecord>& Records) : FRecords(Records) {
    SetNodeDataSize(8);
    for (int I = 0; I < 8; ++I) Header().Columns().Add().SetWidth(240);
    Header().Options.Include(hoVisible);
    OnInitNode = [this](TBaseVellumTree*, PVellumNode, PVellumNode Node, TVellumNodeInitStates&) {
      const uint64_t Index = Node->Index % FRecords.size();
      std::memcpy(GetNodeData(Node), &Index, sizeof Index);
    };
    OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
      uint64_t Index;
      std::memcpy(&Index, GetNodeData(Node), sizeof Index);
      Text = FRecords[Index].Cells[Column < 0 ? 0 : Column];
    };
  }

 private:
  const std::vector<TListRecord>& FRecords;
};

bool WaitForCache(TBaseVellumTree& Tree) {
  const auto Start = TClock::now();
  while (!Tree.TreeStates().Contains(tsUseCache)) {
    if (Ms(Start) > 20000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A key for a row that does not follow the fill order, so a sort by it
// moves every row (the splitmix64 finaliser).
uint64_t MixedKey(uint64_t X) {
  X += 0x9E3779B97F4A7C15ull;
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ull;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBull;
  return X ^ (X >> 31);
}

// A list window as it is used: eight text columns with a visible header
// that sorts on a click, hot tracking, incremental search over the shown
// rows.  The node keeps its row's number from the fill; texts come from
// the records, column 0 sorts by a 64-bit key of the row and every other
// column by its text compared logically.
class TListWindowWidget : public TVellumStringTree {
 public:
  explicit TListWindowWidget(const std::vector<TListRecord>& Records) : FRecords(Records) {
    SetNodeDataSize(8);
    for (int I = 0; I < 8; ++I) Header().Columns().Add().SetWidth(240);
    auto H = Header().Options.Value();
    H.Include(hoVisible);
    H.Include(hoHeaderClickAutoSort);
    Header().Options = H;
    auto Paint = TreeOptions().PaintOptions();
    Paint.Include(toHotTrack);
    TreeOptions().SetPaintOptions(Paint);
    SetIncrementalSearch(isVisibleOnly);
    OnInitNode = [this](TBaseVellumTree*, PVellumNode, PVellumNode Node, TVellumNodeInitStates&) {
      const uint64_t Row = Node->Index;
      std::memcpy(GetNodeData(Node), &Row, sizeof Row);
    };
    OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
      Text = Record(Node).Cells[Column < 0 ? 0 : Column];
    };
    OnCompareNodes = [this](TBaseVellumTree*, PVellumNode A, PVellumNode B, TColumnIndex Column, int32_t& Result) {
      Result = Compare(A, B, Column);
    };
    OnAfterItemPaint = [this](TBaseVellumTree*, TVellumCanvas*, PVellumNode, const TRect&) { ++PaintedRows; };
  }
  uint64_t RowOf(PVellumNode Node) {
    uint64_t Row;
    std::memcpy(&Row, GetNodeData(Node), sizeof Row);
    return Row;
  }
  const TListRecord& Record(PVellumNode Node) { return FRecords[RowOf(Node) % FRecords.size()]; }
  int32_t Compare(PVellumNode A, PVellumNode B, TColumnIndex Column) {
    if (Column <= 0) {
      const uint64_t KA = MixedKey(RowOf(A)), KB = MixedKey(RowOf(B));
      return KA < KB ? -1 : KA > KB ? 1 : 0;
    }
    return Meterix::CompareLogical(GetText(A, Column), GetText(B, Column));
  }
  size_t PaintedRows = 0;

 private:
  const std::vector<TListRecord>& FRecords;
};

void SendKey(QWidget* Target, int Key, const QString& Text = {}) {
  QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier, Text);
  QApplication::sendEvent(Target, &Press);
  QKeyEvent Release(QEvent::KeyRelease, Key, Qt::NoModifier, Text);
  QApplication::sendEvent(Target, &Release);
}

void SendMouse(QWidget* Viewport, QEvent::Type Type, QPoint At, Qt::MouseButton Button) {
  const Qt::MouseButtons Held = Type == QEvent::MouseButtonPress ? Qt::MouseButtons(Button) : Qt::NoButton;
  QMouseEvent Event(Type, QPointF(At), QPointF(Viewport->mapToGlobal(At)), Button, Held, Qt::NoModifier);
  QApplication::sendEvent(Viewport, &Event);
}

std::unique_ptr<TListWindowWidget> MakeListWindow(const std::vector<TListRecord>& Records) {
  auto W = std::make_unique<TListWindowWidget>(Records);
  W->resize(1920, 1080);
  return W;
}

// Shows and fills, and answers the time from the fill to the end of the
// first paint; 0 when nothing was painted.
double FillAndFirstPaint(TListWindowWidget& W, uint32_t Count) {
  W.PaintedRows = 0;
  const auto Start = TClock::now();
  W.BeginUpdate();
  W.SetRootNodeCount(Count);
  W.EndUpdate();
  W.show();
  QApplication::processEvents();
  const double T = Ms(Start);
  return W.PaintedRows > 0 ? T : 0;
}

// The first paint at the end of the million right after a change - the
// sort column, a refresh, a text filter - while the worker's report of the
// new cache is still on its way, beside a paint there with the cache in use.
bool FirstPaintFigures(const std::vector<TListRecord>& Records) {
  auto W = MakeListWindow(Records);
  if (FillAndFirstPaint(*W, Rows) == 0 || !WaitForCache(*W)) {
    std::printf("the list was not painted or its cache never used\n");
    return false;
  }
  auto EndOffset = [&] { return W->RowAreaHeight() - int32_t(W->RangeY()); };
  auto Repaint = [&] {
    W->PaintedRows = 0;
    const auto Start = TClock::now();
    W->viewport()->repaint();
    const double T = Ms(Start);
    return W->PaintedRows > 0 ? T : 1e300;
  };
  auto FirstPaint = [&](const std::function<void()>& Change) {
    return Best([&] {
      if (!WaitForCache(*W)) return 1e300;
      W->SetOffsetY(EndOffset());
      QApplication::processEvents();
      Change();
      W->SetOffsetY(EndOffset());  // a filter shortens the list
      const bool Stale = !W->TreeStates().Contains(tsUseCache);
      const double T = Repaint();
      return Stale && W->OffsetY() == EndOffset() ? T : 1e300;
    });
  };
  auto WithCache = [&] {
    if (!WaitForCache(*W)) return 1e300;
    W->SetOffsetY(EndOffset());
    QApplication::processEvents();
    return Best(Repaint);
  };
  struct TChange {
    const char* What;
    std::function<void()> Change;
    std::function<void()> Undo;
  };
  bool Tcp = false;
  const TChange Changes[] = {
      {"sort column changed", [&] { W->Header().SortColumn = W->Header().SortColumn == 0 ? 1 : 0; }, [] {}},
      {"refresh", [&] { ListRefresh(*W, Rows); }, [] {}},
      {"FilterByText", [&] {
         Tcp = !Tcp;
         W->FilterByText(Tcp ? "tcp" : "udp");
       },
       [&] { W->FilterByText(""); }},
  };
  for (const TChange& C : Changes) {
    const double First = FirstPaint(C.Change);
    const double Cached = WithCache();
    if (First >= 1e300 || Cached >= 1e300) {
      std::printf("no first paint at the end with a stale cache after: %s\n", C.What);
      return false;
    }
    char Label[80];
    std::snprintf(Label, sizeof Label, "first paint at the end of 1M, %s", C.What);
    Row(Label, First, "ms", {.MaxRatio = 2}, "paint with the cache", Cached);
    C.Undo();
  }
  return true;
}

// The list as a person meets it: filled and shown, sorted by a click on
// a header, End pressed, the pointer moved over the rows, a letter typed;
// and the window's refresh of a smaller list, a thousand times over.
bool InputFigures(const std::vector<TListRecord>& Records) {
  double FillPaint = 1e300, CoreFill = 1e300, Click = 1e300, StableSort = 1e300;
  std::unique_ptr<TListWindowWidget> W;
  for (int Run = 0; Run < Runs; ++Run) {
    {
      TListTree Core;
      const auto Start = TClock::now();
      Core.BeginUpdate();
      Core.SetRootNodeCount(Rows);
      Core.EndUpdate();
      CoreFill = std::min(CoreFill, Ms(Start));
    }
    W.reset();
    W = MakeListWindow(Records);
    const double T = FillAndFirstPaint(*W, Rows);
    if (T == 0) {
      std::printf("the first paint painted no rows\n");
      return false;
    }
    FillPaint = std::min(FillPaint, T);
    // The click comes once the list is on screen and its cache is built.
    if (!WaitForCache(*W)) {
      std::printf("the position cache was never used\n");
      return false;
    }
    std::vector<PVellumNode> Nodes;
    Nodes.reserve(Rows);
    for (PVellumNode N = W->GetFirstNoInit(); N; N = N->NextSibling) Nodes.push_back(N);
    const QPoint OnHeader(120, W->Header().GetHeight() / 2);
    W->PaintedRows = 0;
    const auto Start = TClock::now();
    SendMouse(W->viewport(), QEvent::MouseButtonPress, OnHeader, Qt::LeftButton);
    SendMouse(W->viewport(), QEvent::MouseButtonRelease, OnHeader, Qt::LeftButton);
    QApplication::processEvents();
    Click = std::min(Click, Ms(Start));
    if (W->Header().SortColumn != 0 || !SortedBy(*W, 0) || W->PaintedRows == 0) {
      std::printf("the header click did not sort and repaint the list\n");
      return false;
    }
    const auto SortStart = TClock::now();
    std::stable_sort(Nodes.begin(), Nodes.end(),
                     [&](PVellumNode A, PVellumNode B) { return W->Compare(A, B, 0) < 0; });
    StableSort = std::min(StableSort, Ms(SortStart));
  }
  Row("widget: 1M rows filled and first painted", FillPaint, "ms", {.Max = 500}, "core fill, no window", CoreFill);
  Row("widget: header click sorts 1M by a key, repainted", Click, "ms", {.Max = 1200}, "std::stable_sort", StableSort);

  // End, with the cache built again after the sort.
  if (!WaitForCache(*W)) return false;
  W->setFocus();
  PVellumNode Last = W->GetLastVisible(nullptr, true);
  const double End = Best([&] {
    SendKey(W.get(), Qt::Key_Home);
    QApplication::processEvents();
    W->PaintedRows = 0;
    const auto Start = TClock::now();
    SendKey(W.get(), Qt::Key_End);
    QApplication::processEvents();
    const double T = Ms(Start);
    return W->FocusedNode() == Last && W->PaintedRows > 0 ? T : 1e300;
  });
  if (End >= 1e300 || !W->TreeStates().Contains(tsUseCache)) {
    std::printf("End did not focus and paint the last row with the cache in use\n");
    return false;
  }
  const double EndRepaint = Best([&] {
    const auto Start = TClock::now();
    W->viewport()->repaint();
    return Ms(Start);
  });
  Row("widget: End on 1M rows, then the paint", End, "ms", {.Max = 20}, "repaint at the end", EndRepaint);

  // The pointer goes back and forth between the last two rows: each move
  // hit-tests a row among the last of the million and hands the hot row on.
  auto HotMoves = [](TListWindowWidget& Tree, int32_t YA, int32_t YB) {
    bool Second = false;
    PVellumNode Hot[2] = {nullptr, nullptr};
    const double Micros = MicrosPerCall([&] {
      SendMouse(Tree.viewport(), QEvent::MouseMove, QPoint(40, Second ? YB : YA), Qt::NoButton);
      Hot[Second] = Tree.HotNode();
      Second = !Second;
    });
    QApplication::processEvents();
    return Hot[0] && Hot[1] && Hot[0] != Hot[1] ? Micros : 0.0;
  };
  const int32_t RowH = int32_t(W->DefaultNodeHeight());
  const int32_t Bottom = W->viewport()->height();
  const double Moves = HotMoves(*W, Bottom - RowH / 2 - 1, Bottom - RowH - RowH / 2 - 1);
  // What a change of the hot row repaints: the row it leaves and the row
  // it comes to.
  size_t MostHotPainted = 0;
  for (int I = 0; I < Runs; ++I)
    for (int32_t Y : {Bottom - RowH / 2 - 1, Bottom - RowH - RowH / 2 - 1}) {
      W->PaintedRows = 0;
      SendMouse(W->viewport(), QEvent::MouseMove, QPoint(40, Y), Qt::NoButton);
      QApplication::processEvents();
      MostHotPainted = std::max(MostHotPainted, W->PaintedRows);
    }
  {
    auto Small = MakeListWindow(Records);
    FillAndFirstPaint(*Small, 1000);
    const int32_t Top = Small->Header().GetHeight();
    const double SmallMoves = HotMoves(*Small, Top + RowH / 2, Top + RowH + RowH / 2);
    if (Moves == 0 || SmallMoves == 0) {
      std::printf("the pointer's moves did not change the hot row\n");
      return false;
    }
    Row("widget: mouse move over the last of 1M rows", Moves / 1000, "ms", {.Max = 0.5},
        "top rows of 1,000", SmallMoves / 1000);
    Row("  rows painted by a hot-row change (most)", double(MostHotPainted), "rows", {.Max = 2});
  }

  // A letter no row's first column starts with: the search walks every
  // shown row once and leaves the focus where it was.
  PVellumNode First = W->GetFirstVisible(nullptr, true);
  W->SetFocusedNode(First);
  const double Search = Best([&] {
    const auto Start = TClock::now();
    SendKey(W.get(), Qt::Key_Q, QStringLiteral("q"));
    const double T = Ms(Start);
    return W->FocusedNode() == First ? T : 1e300;
  });
  if (Search >= 1e300) {
    std::printf("the incremental search moved the focus\n");
    return false;
  }
  const double Scan = Best([&] {
    const auto Start = TClock::now();
    size_t Hits = 0;
    std::string Text;
    for (PVellumNode N = W->GetFirstNoInit(); N; N = N->NextSibling) {
      W->OnGetText(W.get(), N, 0, ttNormal, Text);
      Hits += Text.starts_with("q");
    }
    const double T = Ms(Start);
    return Hits == 0 ? T : 1e300;
  });
  Row("widget: incremental search, 1M rows, no match", Search, "ms", {}, "texts read in a loop", Scan);
  W.reset();

  // The window's refresh of a 10,000-row list sorted by column 0, with
  // the viewport repainted; then a thousand more of them.
  {
    TSilentHost Host;
    TListWindowTree Core(&Host, Records);
    Core.Header().SortColumn = 0;
    ListRefresh(Core, 10000);
    const double CoreRefresh = Best([&] { return ListRefresh(Core, 10000); });

    auto List = MakeListWindow(Records);
    List->show();
    List->Header().SortColumn = 0;
    auto Refresh = [&] {
      const auto Start = TClock::now();
      ListRefresh(*List, 10000);
      List->viewport()->repaint();
      return Ms(Start);
    };
    Refresh();
    QApplication::processEvents();
    const double Widget = Best(Refresh);
    if (!SortedBy(*List, 0)) {
      std::printf("list not sorted after the refresh\n");
      return false;
    }
    Row("widget: list refresh, 10,000 rows, repainted", Widget, "ms", {.Max = 50}, "core refresh, no window",
        CoreRefresh);
    for (int I = 0; I < 50; ++I) {
      Refresh();
      QApplication::processEvents();
    }
    malloc_trim(0);
    const long Before = ResidentBytes();
    for (int I = 0; I < 1000; ++I) {
      Refresh();
      QApplication::processEvents();
    }
    malloc_trim(0);
    const long After = ResidentBytes();
    Row("  resident memory growth over 1,000 more", double(After - Before) / 1024, "KiB", {.Max = 256});
  }
  return true;
}

// The widget's figures; false when a precondition failed.
bool WidgetFigures() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int Argc = 1;
  char Name[] = "bench_vellum_tree";
  char* Argv[] = {Name, nullptr};
  QApplication App(Argc, Argv);
  Meterix::TQtGuiDispatcher Dispatcher;
  Meterix::Platform::InstallPaletteColorResolver();
  const std::vector<TListRecord> Records = MakeRecords(10000);

  auto Make = [&](uint32_t Count, bool Stripes) {
    auto W = std::make_unique<TListWidget>(Records);
    W->resize(1920, 1080);
    if (Stripes) W->Colors().Set(ciOddRowColor, Meterix::Platform::RGBToColor(240, 240, 250));
    W->show();
    W->BeginUpdate();
    W->SetRootNodeCount(Count);
    W->EndUpdate();
    QApplication::processEvents();
    return W;
  };
  auto FullPaint = [](TListWidget& W) {
    return Best([&] {
      const auto Start = TClock::now();
      W.viewport()->repaint();
      return Ms(Start);
    });
  };
  // Two paints compared by their ratio take turns, many times over: on a
  // shared machine the load changes within a second, and the best of
  // each, taken side by side, leaves the ratio to what the paints do.
  auto PaintPair = [](const std::function<double()>& Ours, const std::function<double()>& Reference,
                      double& BestOurs, double& BestReference) {
    constexpr int Turns = 15;
    BestOurs = BestReference = 1e300;
    for (int I = 0; I < Turns; ++I) {
      BestReference = std::min(BestReference, Reference());
      BestOurs = std::min(BestOurs, Ours());
    }
  };
  auto Repaint = [](TListWidget& W) {
    return [&W] {
      const auto Start = TClock::now();
      W.viewport()->repaint();
      return Ms(Start);
    };
  };

  for (bool Stripes : {false, true}) {
    auto Small = Make(1000, Stripes);
    auto Big = Make(Rows, Stripes);
    if (!WaitForCache(*Big)) {
      std::printf("the position cache was never used\n");
      return false;
    }
    const int32_t Bottom = Big->RowAreaHeight() - int32_t(Big->RangeY());
    const struct {
      const char* Where;
      int32_t Offset;
    } Places[] = {{"top", 0}, {"middle", Bottom / 2}, {"end", Bottom}};
    for (const auto& P : Places) {
      Big->SetOffsetY(P.Offset);
      QApplication::processEvents();
      double Ours = 0, Reference = 0;
      PaintPair(Repaint(*Big), Repaint(*Small), Ours, Reference);
      char Label[80];
      std::snprintf(Label, sizeof Label, "paint 1920x1080, 8 columns, %s of 1M%s", P.Where, Stripes ? ", striped" : "");
      Row(Label, Ours, "ms", {.MaxRatio = 1.5}, "1,000 rows", Reference);
    }
  }

  // The same cells with plain QPainter calls: a row image filled and
  // written cell by cell, copied into a picture of the viewport.
  {
    auto W = Make(1000, false);
    const int RowH = int(W->DefaultNodeHeight());
    const int Visible = (W->RowAreaHeight() + RowH - 1) / RowH;
    QImage RowImage(1920, RowH, QImage::Format_ARGB32_Premultiplied);
    QImage Picture(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QFont Font = W->font();
    auto PlainRun = [&] {
      const auto Start = TClock::now();
      QPainter Target(&Picture);
      for (int R = 0; R < Visible; ++R) {
        QPainter P(&RowImage);
        P.setFont(Font);
        for (int C = 0; C < 8; ++C) {
          const QRect Cell(C * 240, 0, 240, RowH);
          P.fillRect(Cell, Qt::white);
          P.setPen(Qt::black);
          P.drawText(Cell.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QString::fromStdString(Records[size_t(R)].Cells[C]));
        }
        P.end();
        Target.drawImage(0, W->Header().GetHeight() + R * RowH, RowImage);
      }
      return Ms(Start);
    };
    double Widget = 0, Plain = 0;
    PaintPair(Repaint(*W), PlainRun, Widget, Plain);
    Row("paint 1920x1080, 8 columns, 1,000 rows", Widget, "ms", {.Max = 16, .MaxRatio = 4}, "plain QPainter cells", Plain);
  }

  // One row's scroll in the middle of the million: the rows already on
  // screen move, only the uncovered one is painted.
  {
    auto Big = Make(Rows, false);
    if (!WaitForCache(*Big)) return false;
    const int32_t Middle = (Big->RowAreaHeight() - int32_t(Big->RangeY())) / 2;
    const int32_t RowH = int32_t(Big->DefaultNodeHeight());
    Big->SetOffsetY(Middle);
    QApplication::processEvents();
    size_t Painted = 0, MostPainted = 0;
    Big->OnAfterItemPaint = [&](TBaseVellumTree*, TVellumCanvas*, PVellumNode, const TRect&) { ++Painted; };
    bool Down = true;
    const double Scroll = Best([&] {
      Painted = 0;
      const auto Start = TClock::now();
      Big->SetOffsetY(Big->OffsetY() + (Down ? -RowH : RowH));
      QApplication::processEvents();
      const double T = Ms(Start);
      Down = !Down;
      MostPainted = std::max(MostPainted, Painted);
      return T;
    });
    Big->OnAfterItemPaint = nullptr;
    const double Full = FullPaint(*Big);
    Row("one-row scroll, middle of 1M", Scroll, "ms", {.MaxRatio = 1}, "full paint", Full);
    Row("  rows painted by that scroll (most)", double(MostPainted), "rows", {.Max = 2});
  }
  return FirstPaintFigures(Records) && InputFigures(Records);
}

}  // namespace

int main() {
  std::printf("tree control, %u rows (best of %d)\n", Rows, Runs);

  // First, before any other run has left freed memory in the heap.
  {
    const long Before = ResidentBytes();
    TListTree Tree;
    Tree.SetRootNodeCount(Rows);
    const long After = ResidentBytes();
    Row("resident memory per node", static_cast<double>(After - Before) / Rows, "bytes", {.Max = 128});
  }


  // A fill costs a page fault per 4 KiB the first time its memory is
  // touched; on this machine that alone is about as much as the fill.  The
  // cold rows show a process's first fill, beside calloc in the same state;
  // the warm rows show a window refilling its list, with the heap keeping
  // the memory it had (as it does between refreshes of a long-running
  // program), beside calloc again.
  auto CallocRun = [] {
    std::vector<void*> Blocks(Rows);
    const auto Start = TClock::now();
    for (void*& B : Blocks) B = std::calloc(1, NodeRecordSize + 8);
    const double T = Ms(Start);
    for (void* B : Blocks) std::free(B);
    return T;
  };
  auto RootCountRun = [] {
    TListTree Tree;
    const auto Start = TClock::now();
    Tree.BeginUpdate();
    Tree.SetRootNodeCount(Rows);
    Tree.EndUpdate();
    return Ms(Start);
  };
  auto AddChildRun = [] {
    TListTree Tree;
    const auto Start = TClock::now();
    Tree.BeginUpdate();
    for (uint32_t I = 0; I < Rows; ++I) Tree.AddChild(nullptr);
    Tree.EndUpdate();
    return Ms(Start);
  };
  const double ColdCalloc = CallocRun();
  Row("cold: RootNodeCount := 1M in a bracket", RootCountRun(), "ms", {.Max = 400}, "calloc of 1M blocks", ColdCalloc);
  Row("cold: 1M x AddChild in a bracket", AddChildRun(), "ms", {.Max = 800}, "calloc of 1M blocks", ColdCalloc);

  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const double Calloc = Best(CallocRun);
  Row("warm: RootNodeCount := 1M in a bracket", Best(RootCountRun), "ms", {.Max = 400}, "calloc of 1M blocks", Calloc);
  Row("warm: 1M x AddChild in a bracket", Best(AddChildRun), "ms", {.Max = 800}, "calloc of 1M blocks", Calloc);

  const double Clear = Best([] {
    TListTree Tree;
    Tree.SetRootNodeCount(Rows);
    const auto Start = TClock::now();
    Tree.Clear();
    return Ms(Start);
  });
  Row("Clear of 1M rows", Clear, "ms", {.Max = 400});

  {
    TListTree Tree;
    Tree.SetRootNodeCount(Rows);
    std::vector<uint64_t> Keys(Rows);
    std::mt19937_64 Random(42);
    for (uint64_t& K : Keys) K = Random();
    auto Reset = [&] {
      uint32_t I = 0;
      for (PVellumNode N = Tree.GetFirstNoInit(); N; N = Tree.GetNextNoInit(N)) std::memcpy(Tree.GetNodeData(N), &Keys[I++], 8);
    };
    Tree.OnCompareNodes = [](TBaseVellumTree* Sender, PVellumNode A, PVellumNode B, TColumnIndex, int32_t& Result) {
      const uint64_t KA = KeyOf(*Sender, A), KB = KeyOf(*Sender, B);
      Result = KA < KB ? -1 : KA > KB ? 1 : 0;
    };
    const double Sort = Best([&] {
      Reset();
      const auto Start = TClock::now();
      Tree.SortTree(0, sdAscending, false);
      return Ms(Start);
    });
    const double StableSort = Best([&] {
      Reset();
      std::vector<PVellumNode> Nodes;
      Nodes.reserve(Rows);
      for (PVellumNode N = Tree.GetFirstNoInit(); N; N = Tree.GetNextNoInit(N)) Nodes.push_back(N);
      const auto Start = TClock::now();
      std::stable_sort(Nodes.begin(), Nodes.end(), [&](PVellumNode A, PVellumNode B) {
        int32_t Result = 0;
        Tree.OnCompareNodes(&Tree, A, B, 0, Result);
        return Result < 0;
      });
      return Ms(Start);
    });
    Row("SortTree by a 64-bit key, random", Sort, "ms", {.Max = 1000, .MaxRatio = 2}, "std::stable_sort", StableSort);
    Reset();
    Tree.SortTree(0, sdAscending, false);
    const double Sorted = Best([&] {
      const auto Start = TClock::now();
      Tree.SortTree(0, sdAscending, false);
      return Ms(Start);
    });
    Row("SortTree of the sorted list again", Sorted, "ms", {});
  }

  {
    TListTree Tree;
    Tree.SetRootNodeCount(Rows);
    PVellumNode Last = Tree.GetLastChildNoInit(nullptr);
    const double Plain = Best([&] {
      Tree.InvalidateCache();
      const auto Start = TClock::now();
      volatile uint32_t Index = Tree.GetRootRowIndex(Last);
      (void)Index;
      return Ms(Start);
    });
    Row("GetRootRowIndex(last) after an invalidation", Plain, "ms", {.Max = 1});
    uint32_t Hidden = 0;
    for (PVellumNode N = Tree.GetFirstNoInit(); N; N = N->NextSibling)
      if (N->Index % 1000 == 0) {
        Tree.SetVisible(N, false);
        ++Hidden;
      }
    const double WithHidden = Best([&] {
      Tree.InvalidateCache();
      const auto Start = TClock::now();
      volatile uint32_t Index = Tree.GetRootRowIndex(Last);
      (void)Index;
      return Ms(Start);
    });
    char Label[64];
    std::snprintf(Label, sizeof Label, "  the same with %u hidden top-level rows", Hidden);
    Row(Label, WithHidden, "ms", {.Max = 1});
  }

  {
    Meterix::TManualDispatcher Dispatcher;
    Meterix::SetGuiDispatcher(&Dispatcher);
    TSilentHost Host;
    {
      double Build = 1e300;
      for (int I = 0; I < Runs; ++I) {
        TListTree Tree(&Host);
        Build = std::min(Build, FillAndBuildCache(Tree, Dispatcher, Rows));
      }
      Row("worker cache build, 1M visible rows", Build, "ms", {.Max = 300});
    }
    TListTree Big(&Host), Small(&Host);
    FillAndBuildCache(Big, Dispatcher, Rows);
    Small.BeginUpdate();
    Small.SetRootNodeCount(CacheThreshold);  // no cache at this size
    Small.EndUpdate();
    if (!Big.TreeStates().Contains(tsUseCache) || Small.TreeStates().Contains(tsUseCache)) {
      std::printf("cache states not as expected\n");
      return 1;
    }
    auto AtEnd = [](TListTree& Tree) {
      PVellumNode Last = Tree.GetLastChildNoInit(nullptr);
      const int32_t Y = static_cast<int32_t>(Tree.VerticalRange()) - 1;
      return MicrosPerCall([&Tree, Last, Y] {
        int32_t Top = 0;
        volatile PVellumNode Hit = Tree.GetNodeAt(0, Y, false, Top);
        volatile int Bottom = Tree.GetDisplayRect(Last).Bottom;
        (void)Hit;
        (void)Bottom;
      });
    };
    const double WithCache = AtEnd(Big), Walking = AtEnd(Small);
    Row("GetNodeAt + GetDisplayRect, last of 1M", WithCache, "us", {.MaxRatio = 2}, "last of 2000, walking", Walking);
    // As the list windows have them: a visible header over eight columns,
    // and the text rectangle of a cell that is not the main column.
    for (TListTree* Tree : {&Big, &Small}) {
      Tree->Header().Options.Include(hoVisible);
      for (int I = 0; I < 8; ++I) Tree->Header().Columns().Add().SetWidth(90);
    }
    auto CellAtEnd = [](TListTree& Tree) {
      PVellumNode Last = Tree.GetLastChildNoInit(nullptr);
      const int32_t Y = static_cast<int32_t>(Tree.VerticalRange()) - 1;
      return MicrosPerCall([&Tree, Last, Y] {
        int32_t Top = 0;
        volatile PVellumNode Hit = Tree.GetNodeAt(0, Y, false, Top);
        volatile int Right = Tree.GetDisplayRect(Last, 3, true).Right;
        (void)Hit;
        (void)Right;
      });
    };
    const double CellWithCache = CellAtEnd(Big), CellWalking = CellAtEnd(Small);
    Row("  the same, a cell's text among 8 columns", CellWithCache, "us", {.MaxRatio = 2}, "last of 2000, walking",
        CellWalking);
    Meterix::SetGuiDispatcher(nullptr);
  }

  {
    const std::vector<TListRecord> Records = MakeRecords(10000);
    TSilentHost Host;
    for (TColumnIndex Column : {0, 2}) {
      TListWindowTree Tree(&Host, Records);
      Tree.Header().SortColumn = Column;
      ListRefresh(Tree, 10000);  // the window's first fill
      const double Refresh = Best([&] { return ListRefresh(Tree, 10000); });
      if (!SortedBy(Tree, Column)) {
        std::printf("list not sorted after the refresh\n");
        return 1;
      }
      if (Column == 0)
        Row("list refresh, 10,000 rows, numeric sort", Refresh, "ms", {.Max = 40});
      else
        Row("list refresh, 10,000 rows, text sort (logical)", Refresh, "ms", {});
    }
    for (uint32_t Count : {10000u, 1000000u}) {
      TListWindowTree Tree(&Host, Records);
      Tree.BeginUpdate();
      Tree.SetRootNodeCount(Count);
      Tree.ReinitChildren(nullptr, true);
      Tree.EndUpdate();
      // A text no cell holds: every cell of every row is folded and searched.
      auto Filter = [&](const char* Text) {
        return Best([&] {
          Tree.FilterByText("");
          const auto Start = TClock::now();
          Tree.FilterByText(Text);
          return Ms(Start);
        });
      };
      const double Missing = Filter("zzz"), Matching = Filter("tcp");
      if (Tree.VisibleCount() == 0 || Tree.VisibleCount() == Count) {
        std::printf("filter kept %u of %u rows\n", Tree.VisibleCount(), Count);
        return 1;
      }
      char Label[64];
      std::snprintf(Label, sizeof Label, "FilterByText, %u rows x 8, no match", Count);
      Row(Label, Missing, "ms", Count == 10000 ? TBudget{.Max = 50} : TBudget{});
      std::snprintf(Label, sizeof Label, "FilterByText, %u rows x 8, \"tcp\"", Count);
      Row(Label, Matching, "ms", Count == 10000 ? TBudget{.Max = 50} : TBudget{});
    }
  }
  {
    // A band from the first row's right down to the thousandth, moved in
    // one step: each crossed row's extent is tested once.
    constexpr int32_t BandRows = 1000;
    TTallHost Host;
    TNamedRowsTree Plain(&Host), Columned(&Host);
    const int32_t RowH = int32_t(Plain.DefaultNodeHeight());
    Host.Client = {400, BandRows * RowH};
    for (TNamedRowsTree* Tree : {&Plain, &Columned}) {
      auto Selection = Tree->TreeOptions().SelectionOptions();
      Selection.Include(toMultiSelect);
      Selection.Exclude(toFullRowSelect);
      Tree->TreeOptions().SetSelectionOptions(Selection);
      Tree->SetRootNodeCount(BandRows);
      Tree->ReinitChildren(nullptr, false);
    }
    Columned.Header().Columns().Add().SetWidth(400);
    auto BandMove = [&](TNamedRowsTree& Tree, uint32_t& Selected) {
      return [&] {
        Tree.ClearSelection();
        Tree.MouseDown(mbLeft, {}, {300, 2});
        Tree.MouseMove({ssLeft}, {40, 2 + RowH});
        const auto Start = TClock::now();
        Tree.MouseMove({ssLeft}, {40, BandRows * RowH - 2});
        const double T = Ms(Start);
        Selected = Tree.SelectedCount();
        Tree.MouseUp(mbLeft, {}, {40, BandRows * RowH - 2});
        return T;
      };
    };
    uint32_t Without = 0, With = 0;
    double BandWithout = 0, BandWith = 0;
    InTurns(BandMove(Plain, Without), BandMove(Columned, With), BandWithout, BandWith);
    if (Without != BandRows || With != BandRows) {
      std::printf("the band selected %u and %u of %d rows\n", Without, With, BandRows);
      return 1;
    }
    Row("rubber band over 1,000 rows, no columns", BandWithout, "ms", {.MaxRatio = 2}, "with a column", BandWith);
  }

  {
    // A list window's refill: its 100,000 rows cleared and added again in a
    // bracket, 1,000 of them in the second half selected before and found
    // again by their texts.
    constexpr uint32_t RefillRows = 100000;
    TSilentHost Host;
    TNamedRowsTree Restoring(&Host), Forgetting(&Host);
    for (TNamedRowsTree* Tree : {&Restoring, &Forgetting}) {
      auto Selection = Tree->TreeOptions().SelectionOptions();
      Selection.Include(toMultiSelect);
      Selection.Set(toRestoreSelection, Tree == &Restoring);
      Tree->TreeOptions().SetSelectionOptions(Selection);
      Tree->Refill(RefillRows);
      std::vector<PVellumNode> Chosen;
      for (PVellumNode N = Tree->GetFirst(); N; N = Tree->GetNext(N))
        if (N->Index >= RefillRows / 2 && N->Index % 50 == 0) Chosen.push_back(N);
      Tree->AddToSelection(Chosen.data(), static_cast<uint32_t>(Chosen.size()));
    }
    auto Refill = [&](TNamedRowsTree& Tree) {
      return [&] {
        const auto Start = TClock::now();
        Tree.Refill(RefillRows);
        return Ms(Start);
      };
    };
    double WithRestore = 0, Plain = 0;
    InTurns(Refill(Restoring), Refill(Forgetting), WithRestore, Plain);
    const uint32_t Restored = Restoring.SelectedCount(), NotRestored = Forgetting.SelectedCount();
    if (Restored != 1000 || NotRestored != 0) {
      std::printf("the refill selected %u rows again (1000 expected) and %u without restoring\n", Restored,
                  NotRestored);
      return 1;
    }
    Row("refill of 100,000 rows restoring 1,000 selected", WithRestore, "ms", {.MaxRatio = 2},
        "the refill without", Plain);
  }
  if (!WidgetFigures()) return 1;
  PrintTable();
  // A missed budget is in the table; the program fails only when a
  // precondition of a measurement did not hold.
  return 0;
}
