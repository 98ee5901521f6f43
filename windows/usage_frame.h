// The content of one tab of the usage report: a list of period rows with
// received, sent and total bytes, a Total row, day and hour children read
// from the database when a row is expanded, value bars in the cells, and a
// chart under the list.
//
// The report window decides which top-level rows a frame gets (BeginLoad,
// AddRow or AddRowData, FinishLoad); the frame loads the children of a row
// itself, under the database lock, when the user expands it, and drops them
// again when the row is collapsed, so the next expansion reads the file
// anew.  Each node owns its TTreeUsageItem, which owns the row's data.
//
// Sums of byte counts stop at the largest count: a damaged stored row must
// not wrap a total round to a small number.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/usage_frame_store.h"
#include "core/storage/usage_totals.h"
#include "shell/vellum_string_tree.h"

class QMenu;
class QSplitter;

namespace Meterix {

namespace Platform {
class TActionList;
class TMultiResImageList;
}  // namespace Platform

class TMeterixDB;
class TUsageChartBase;

// The label object of a row: its caption in column 0.
class TTableData {
 public:
  explicit TTableData(std::string Text) : Text(std::move(Text)) {}
  virtual ~TTableData() = default;
  virtual std::string ToString() const { return Text; }

  std::string Text;
};

// The hour filter, user and adapter the report window has chosen.
using TUsageFilterEvent = std::function<TUsageFilter()>;

class TfmUsageFrame : public QWidget {
  Q_OBJECT

 public:
  // The object behind each node; the node owns it, it owns its data.
  class TTreeUsageItem {
   public:
    TTreeUsageItem(const TUsageTotals& Totals, std::unique_ptr<TTableData> Data, bool IsTotal)
        : Data(std::move(Data)), IsTotal(IsTotal), Totals(Totals) {}
    std::string ToString() const { return Data ? Data->ToString() : std::string(); }

    std::unique_ptr<TTableData> Data;
    bool IsTotal = false;
    TUsageTotals Totals;
  };
  using TUsageItemList = std::vector<std::unique_ptr<TTreeUsageItem>>;

  explicit TfmUsageFrame(QWidget* Parent = nullptr);
  ~TfmUsageFrame() override;

  // Column 0's caption (translated by the caller), the filter, the chart
  // and the tree's set-up.  Call once, before the first load.
  virtual void Initialize(const std::string& FirstColumnCaption, TUsageFilterEvent Filter);

  // --- loading, by the report window ------------------------------------------
  // Counted totals to zero, the chart cleared, every row removed; the tree
  // stays in an update until FinishLoad.
  void BeginLoad();
  // A row captioned Caption; nothing for a row without traffic.
  void AddRow(const std::string& Caption, const std::string& ChartLabel, const TUsageTotals& Totals);
  // A row carrying Data (which the row then owns); nothing for a row
  // without traffic.  The chart's label is ChartLabel, or the caption when
  // that is empty.
  void AddRowData(std::unique_ptr<TTableData> Data, const std::string& ChartLabel, const TUsageTotals& Totals);
  // Adds the Total row, ends the update and repaints the chart.
  virtual void FinishLoad();
  // Shows or hides the chart and the splitter above it together.
  void SetChartVisible(bool Visible);
  // The Total row's figures again from the counted rows.
  void RecalcTotal();

  // The database the frame reads and changes; the program's own unless a
  // test gives another.
  void SetDatabase(TMeterixDB* Db) { FDb = Db; }
  TMeterixDB& Db() const;

  // --- parts, for the report window and tests ------------------------------------
  TVellumStringTree& Tree() const { return *stUsage; }
  TUsageChartBase* Chart() const { return FChart; }
  QWidget& BottomPanel() const { return *FBottomPanel; }
  QSplitter& Splitter() const { return *FSplitter; }
  QMenu& PopupMenu() const { return *pmUsage; }
  Platform::TActionList& Actions() const { return *alMain; }
  uint64_t CountedReceived() const { return FCountedIn; }
  uint64_t CountedSent() const { return FCountedOut; }

  TTreeUsageItem* ItemOf(Vellum::PVellumNode Node) const;
  // The Total row: the first or else the last top-level row, when it is one.
  Vellum::PVellumNode TotalNode() const;

  // Column indexes (identities; DisplayOrder 1 only swaps the positions of
  // Received and Sent).
  static constexpr Vellum::TColumnIndex ColCaption = 0, ColReceived = 1, ColSent = 2, ColTotal = 3;
  static constexpr int Border = 10;
  static constexpr int CaptionWidth = 295, ValueWidth = 120;
  static constexpr int MinPanelHeight = 62, MinPanelWidth = 125, FirstPanelHeight = 200;

 protected:
  // --- what the subclasses supply ---------------------------------------------------
  virtual TUsageChartBase* CreateChart();
  virtual bool IsCounted(const TTableData* Data) const;
  virtual int CompareRows(Vellum::PVellumNode Node1, Vellum::PVellumNode Node2, Vellum::TColumnIndex Column);
  virtual bool GetRowColor(const TTreeUsageItem& Item, Platform::TColor& Color) const;
  virtual bool IsCountedInChart(const TTableData* Data) const;
  virtual bool RowsHaveChildren() const { return false; }
  // Append the day children of a row, or the hour children of a one-day row.
  virtual void LoadDays(TDateTime PeriodStart, TDateTime PeriodEnd, const TTableData* Data,
                        TUsageItemList& List) = 0;
  virtual void LoadHours(TDateTime Day, TDateTime DayEnd, const TTableData* Data, TUsageItemList& List) = 0;
  virtual void ActivateRow(Vellum::PVellumNode Node) { (void)Node; }
  // The image of a cell; the base gives 0 for rows and 1 for the Total row
  // in column 0.
  virtual Vellum::TVellumImageList* GetImageIndex(Vellum::PVellumNode Node, Vellum::TVellumImageKind Kind,
                                                  Vellum::TColumnIndex Column, int32_t& Index);

  // The report's filter, as the filter callback gives it.
  TUsageFilter Filter() const;
  // The first selected row's item, or null.
  TTreeUsageItem* FirstSelectedItem() const;
  // Compares two items by their totals in a value column (−1, 0, 1).
  static int CompareValues(const TTreeUsageItem& A, const TTreeUsageItem& B, Vellum::TColumnIndex Column);
  // Case-insensitive for a to z only, ordinal otherwise.
  static int CompareCaptions(const std::string& A, const std::string& B);
  // Items for days and hours as both frames make them; MakeData names
  // each child.
  static TUsageTotals DayTotals(const TUsageDay& Day);
  static TUsageTotals HourTotals(TDateTime Day, const TUsageHourSum& Hour, TDateTime PeriodStart,
                                 TDateTime PeriodEnd);

  TVellumStringTree* stUsage;
  QMenu* pmUsage;
  Platform::TActionList* alMain;

 private:
  void AddTotalRow();
  void Expanding(Vellum::PVellumNode Node, bool& Allowed);
  void BeforeCellPaint(Vellum::TVellumCanvas* Canvas, Vellum::PVellumNode Node, Vellum::TColumnIndex Column,
                       Vellum::TVellumCellPaintMode Mode, const Vellum::TRect& CellRect);
  void GetText(Vellum::PVellumNode Node, Vellum::TColumnIndex Column, Vellum::TVSTTextType TextType,
               std::string& Text);

  QSplitter* FSplitter;
  QWidget* FBottomPanel;
  std::unique_ptr<Platform::TMultiResImageList> FImageList;
  Vellum::TVellumPopupMenu FPopupHandle;
  TUsageChartBase* FChart = nullptr;
  TUsageFilterEvent FFilter;
  TMeterixDB* FDb = nullptr;
  uint64_t FCountedIn = 0, FCountedOut = 0;
  bool FLoading = false;
};

}  // namespace Meterix
