// The frame of the Applications tab: one row per application with its
// icon, expanding to days and hours of that application; commands to show
// its file, look it up on the web, list its properties, and exclude it
// from the counted usage.
//
// An application's rows are keyed by its base name and its description as
// stored, which may be blank: the caption shows the base name then, and
// the children must still find the blank description's rows.
#pragma once

#include <functional>
#include <memory>

#include "windows/usage_frame.h"

namespace Meterix {

namespace Platform {
class TAction;
class TDesktopEntryIndex;
}  // namespace Platform

class TProcessIconCache;

// The label object of a row of the Applications tab.
class TProcessData : public TTableData {
 public:
  TProcessData(std::string Text, std::string FileName, std::string FileBase, std::string FileDesc, bool Excluded,
               bool IsApplication)
      : TTableData(std::move(Text)),
        FileName(std::move(FileName)),
        FileBase(std::move(FileBase)),
        FileDesc(std::move(FileDesc)),
        Excluded(Excluded),
        IsApplication(IsApplication) {}

  std::string FileName;  // full path: the application's key in PROCESS
  std::string FileBase;
  std::string FileDesc;  // as stored, blank or not
  bool Excluded = false;
  bool IsApplication = false;  // an application row, not one of its days or hours
};

class TfmProcessUsageFrame : public TfmUsageFrame {
  Q_OBJECT

 public:
  // Entries: where application icons are looked up (the program's index
  // unless a test gives another).
  explicit TfmProcessUsageFrame(QWidget* Parent = nullptr, const Platform::TDesktopEntryIndex* Entries = nullptr);
  ~TfmProcessUsageFrame() override;

  void Initialize(const std::string& FirstColumnCaption, TUsageFilterEvent Filter) override;

  // Told after an exclusion changed the stored usage, so other tabs can
  // load again.
  std::function<void()> OnDataChanged;

  Platform::TAction& acOpenLocation() const { return *FOpenLocation; }
  Platform::TAction& acSearchWeb() const { return *FSearchWeb; }
  Platform::TAction& acProperties() const { return *FProperties; }
  Platform::TAction& acExcluded() const { return *FExcluded; }
  TProcessIconCache* Icons() const { return FIcons.get(); }

 protected:
  TUsageChartBase* CreateChart() override;
  bool IsCounted(const TTableData* Data) const override;
  int CompareRows(Vellum::PVellumNode Node1, Vellum::PVellumNode Node2, Vellum::TColumnIndex Column) override;
  bool GetRowColor(const TTreeUsageItem& Item, Platform::TColor& Color) const override;
  bool IsCountedInChart(const TTableData* Data) const override;
  bool RowsHaveChildren() const override { return true; }
  void LoadDays(TDateTime PeriodStart, TDateTime PeriodEnd, const TTableData* Data, TUsageItemList& List) override;
  void LoadHours(TDateTime Day, TDateTime DayEnd, const TTableData* Data, TUsageItemList& List) override;
  Vellum::TVellumImageList* GetImageIndex(Vellum::PVellumNode Node, Vellum::TVellumImageKind Kind,
                                          Vellum::TColumnIndex Column, int32_t& Index) override;

 private:
  // The first selected row's application data, or null.
  TProcessData* SelectedProcess() const;
  void ExcludedExecute();

  const Platform::TDesktopEntryIndex* FEntries;
  std::unique_ptr<TProcessIconCache> FIcons;
  Platform::TAction* FProperties;
  Platform::TAction* FOpenLocation;
  Platform::TAction* FSearchWeb;
  Platform::TAction* FExcluded;
};

}  // namespace Meterix
