// The connection monitor: the computer's TCP connections (listening and
// established) and UDP end points with the program holding each, its
// icon, and in application mode each connection's rates; a find box, a
// menu of lookups on a row, and country flags on public remote addresses
// once the IP database is there (a link offers its download).
//
// Once a second the table is read on a worker (TNetStatReader); the rows
// are then matched on the GUI thread: a row stays as long as its
// connection does, keeps the texts it was made with, and is repainted only
// when its rates change.  Freed when closed.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vellum/qt/vellum_popup_menu.h"
#include "windows/net_stat_rows.h"

class QLabel;
class QLineEdit;
class QMenu;
class QTimer;

namespace Vellum {
struct TVellumNode;
}

namespace Meterix {

namespace Platform {
class TAction;
class TActionList;
}  // namespace Platform

class TGeoLocationCache;
class TGeoLocationFetcher;
class TNetStatReader;
class TProcessIconCache;
class TProcessLookup;
class TVellumStringTree;

class TfmNetStat : public QWidget {
  Q_OBJECT
 public:
  // Table: the list to read (this machine's unless a test gives one);
  // GeoFolder: where the IP database lives (the data folder unless given).
  explicit TfmNetStat(std::unique_ptr<TNetStat> Table = nullptr, const std::string& GeoFolder = {});
  ~TfmNetStat() override;

  static constexpr int FormWidth = 956;
  static constexpr int FormHeight = 576;
  // The flag cache starts over at this many addresses.
  static constexpr size_t FlagCacheLimit = 65536;

  // Starts a read of the table unless one runs (the timer's work).
  void RefreshConnections();
  // Matches the rows of one read against the list; unchanged rows (the
  // same connections as the read before) only bring the rates up to date.
  void ApplyRows(const std::vector<TNetStatItem>& Rows, bool Changed = true);
  // Reads finished and applied so far.
  uint64_t RefreshCount() const { return FRefreshCount; }

  TVellumStringTree& List() { return *stNetStat; }
  QLineEdit& FindBox() { return *edFind; }
  QLabel& GeoLink() { return *lbEnableGeolocation; }
  QMenu& Popup() { return *pmNetstat; }
  size_t RowCount() const { return FRows.size(); }
  // The row object of a node; null for none.
  TNetStatItemEx* RowOf(Vellum::TVellumNode* Node);
  // Lookups through another bus (tests).
  void SetLookup(TProcessLookup* Lookup) { FLookup = Lookup; }
  TGeoLocationCache& GeoCache() { return *FGeo; }
  TProcessIconCache& Icons() { return *FIcons; }
  bool Downloading() const { return FFetcher != nullptr; }
  // Starts the IP database download (the link's click).
  void StartDownload();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TRowKeyHash {
    size_t operator()(const TNetStatItem* Item) const { return Item->GetHashCode(); }
  };
  struct TRowKeyEqual {
    bool operator()(const TNetStatItem* A, const TNetStatItem* B) const { return A->Equals(*B); }
  };
  struct TRowEntry {
    std::unique_ptr<TNetStatItemEx> Row;
    Vellum::TVellumNode* Node = nullptr;
    uint64_t Seen = 0;
  };

  void BuildList();
  void BuildActions();
  void UpdateGeoLink();
  void ShowProperties();
  TNetStatItemEx* FirstSelected();
  bool Matches(const TNetStatItemEx& Row, const std::string& Folded) const;
  int FlagIndex(const TIPAddr& Address);
  void DownloadProgress(int32_t Received);
  void DownloadDone();
  TProcessLookup& Lookup();

  QLineEdit* edFind;
  TVellumStringTree* stNetStat;
  QLabel* lbEnableGeolocation;
  QTimer* tmUpdate;
  QMenu* pmNetstat;
  Vellum::TVellumPopupMenu FPopupHandle;
  Platform::TActionList* FActions;
  Platform::TAction *acProperties, *acOpenLocation, *acSearchWeb;

  std::unique_ptr<TNetStatReader> FReader;
  std::unique_ptr<TProcessIconCache> FIcons;
  std::unique_ptr<TGeoLocationCache> FGeo;
  std::string FGeoFolder;
  std::unordered_map<uint64_t, int> FFlagIndex;
  std::unordered_map<const TNetStatItem*, TRowEntry, TRowKeyHash, TRowKeyEqual> FRows;
  TConnectionRates FRates;
  TGeoLocationFetcher* FFetcher = nullptr;
  TProcessLookup* FLookup = nullptr;
  uint64_t FRefreshCount = 0;
  bool FPlaced = false;
  bool FRatesShown = false;
};

}  // namespace Meterix
