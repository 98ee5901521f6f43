/*
 * Shows the open connections in a tree that is brought up to date from periodic reads of the
 * connection table. Each timer tick starts a read, and its callback hands the result to ApplyRows,
 * which adds, keeps or drops rows. FRows owns the row objects while the tree's nodes only refer to
 * them, so a node has to go before its entry does. The tree asks for texts, colours and icons
 * through callbacks set in BuildList, which needs the icon cache and the popup menu to exist
 * already. The IP database download runs beside this, and a non-null FFetcher marks it as running.
 */
#include "windows/net_stat_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/system/os_util.h"
#include "core/system/version.h"
#include "platform/os/desktop_entry_index.h"
#include "platform/os/locale_info.h"
#include "platform/ui/action_list.h"
#include "services/geo_location_fetcher.h"
#include "services/xxhash64.h"
#include "shell/process_icon_cache.h"
#include "shell/process_lookup.h"
#include "shell/process_properties.h"
#include "shell/vellum_string_tree.h"
#include "traffic/ip_addr.h"
#include "traffic/ip_addr_text.h"
#include "traffic/process_track.h"
#include "windows/center_on_screen.h"
#include "windows/geo_location_cache.h"
#include "windows/net_stat_reader.h"

namespace Meterix {

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// Bits 2 and 5 of the table's TCP state numbers: listening and established.
constexpr uint16_t ListenAndEstablished = (1u << NetStatListen) | (1u << NetStatEstablished);

// Takes over the given table or creates the platform's own. The filter and sort settings are
// applied to either, so a table passed in is read under the same rules.
std::unique_ptr<TNetStat> MonitorTable(std::unique_ptr<TNetStat> Given) {
  std::unique_ptr<TNetStat> Table = Given ? std::move(Given) : TNetStat::CreatePlatform();
  Table->HideUnnamed = true;
  Table->SortMode = 1;
  Table->StateMask = ListenAndEstablished;
  return Table;
}

struct TColumnSpec {
  const char* Caption;
  int Width;
};
// The entries stand in the order of TNetStatColumn, because BuildList adds the columns in this
// order and the callbacks then compare column indexes with the enum. A new column needs its place
// in both; an entry left out would be zero-filled and give a null caption.
constexpr TColumnSpec ColumnSpecs[ncColumnCount] = {
    {"Application", 220}, {"Protocol", 100}, {"Local Address", 150}, {"Remote Address", 150},
    {"State", 120},       {"Upload", 100},   {"Download", 100}};

}  // namespace

TfmNetStat::TfmNetStat(std::unique_ptr<TNetStat> Table, const std::string& GeoFolder)
    : QWidget(nullptr, Qt::Window), FGeoFolder(GeoFolder) {
  // Qt deletes the window once it is closed, so it has to be created with new and a pointer to it
  // must not be used after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("fmNetStat"));
  setWindowTitle(QString::fromStdString(Tr("Netstat")));
  resize(FormWidth, FormHeight);

  edFind = new QLineEdit(this);
  edFind->setObjectName(QStringLiteral("edFind"));
  edFind->setPlaceholderText(QString::fromStdString(Tr("Find...")));
  edFind->setClearButtonEnabled(true);

  stNetStat = new TVellumStringTree(this);
  stNetStat->setObjectName(QStringLiteral("stNetStat"));

  lbEnableGeolocation = new QLabel(this);
  lbEnableGeolocation->setObjectName(QStringLiteral("lbEnableGeolocation"));
  // A QLabel has no click signal, so eventFilter picks the mouse release out of the label's
  // events.
  lbEnableGeolocation->installEventFilter(this);

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(edFind);
  Layout->addWidget(stNetStat, 1);
  Layout->addWidget(lbEnableGeolocation);
  setTabOrder(edFind, stNetStat);

  // These three come before the build steps: BuildList gives FIcons to the tree, and UpdateGeoLink
  // asks FGeo whether a database is there.
  FReader = std::make_unique<TNetStatReader>(MonitorTable(std::move(Table)));
  FIcons = std::make_unique<TProcessIconCache>(this);
  FGeo = std::make_unique<TGeoLocationCache>(this, FGeoFolder);

  BuildActions();
  BuildList();
  UpdateGeoLink();

  // An edit filters the whole list again. Between edits ApplyRows applies the same text to the
  // rows that are new or whose rates changed.
  connect(edFind, &QLineEdit::textChanged, this, [this](const QString& Text) {
    stNetStat->FilterByText(Text.toStdString());
  });
  tmUpdate = new QTimer(this);
  tmUpdate->setInterval(1000);
  connect(tmUpdate, &QTimer::timeout, this, [this] { RefreshConnections(); });
  tmUpdate->start();
  // The first read starts at once; the timer alone would leave the list empty for its first
  // second.
  RefreshConnections();
}

TfmNetStat::~TfmNetStat() {
  tmUpdate->stop();
  // The rows and the icons go before the list that names them.
  stNetStat->Clear();
  // Members are destroyed before QWidget deletes its child widgets, so the tree outlives FIcons
  // and must let go of it here.
  stNetStat->SetImageList(nullptr);
  FRows.clear();
  FReader.reset();
  if (FFetcher) {
    // The download outlives the window only as a thread that reports to no
    // one: its handlers find the window gone.
    TGeoLocationFetcher* Fetcher = FFetcher;
    FFetcher = nullptr;
    Fetcher->Terminate();
    // Waiting here would hold up the GUI thread until the fetcher stops. The thread becomes its
    // owner instead and deletes it after the wait, which is why FFetcher is cleared first.
    std::thread([Fetcher] {
      Fetcher->WaitFor();
      delete Fetcher;
    }).detach();
  }
}

void TfmNetStat::BuildActions() {
  FActions = new Platform::TActionList(this);
  // The commands are enabled by any selection, but with several rows selected they act on the
  // first one only.
  auto OnRow = [this](Platform::TAction& A) { A.setEnabled(stNetStat->GetFirstSelected() != nullptr); };
  acProperties = FActions->Add("Properties");
  acProperties->OnUpdate = OnRow;
  acProperties->OnExecute = [this](Platform::TAction&) { ShowProperties(); };
  acOpenLocation = FActions->Add("Open File Location");
  acOpenLocation->OnUpdate = OnRow;
  acOpenLocation->OnExecute = [this](Platform::TAction&) {
    if (TNetStatItemEx* Row = FirstSelected()) Lookup().OpenFileLocation(Row->ModulePath);
  };
  acSearchWeb = FActions->Add("Search the Web");
  acSearchWeb->OnUpdate = OnRow;
  acSearchWeb->OnExecute = [this](Platform::TAction&) {
    if (TNetStatItemEx* Row = FirstSelected()) Lookup().SearchWeb(Row->ModuleName);
  };
  // Runs after the last Add, so that all three actions are there to be translated.
  FActions->Translate([](const std::string& Key) { return Tr(Key); });
  pmNetstat = new QMenu(this);
  pmNetstat->setObjectName(QStringLiteral("pmNetstat"));
  for (auto* A : {acProperties, acOpenLocation, acSearchWeb}) pmNetstat->addAction(A);
  FActions->Watch(pmNetstat);
  FPopupHandle.Menu = pmNetstat;
}

void TfmNetStat::BuildList() {
  const TSettings& S = Settings();
  // The mode is read once, when the list is built. A later change of TrackMode does not reach a
  // window that is already open.
  FRatesShown = S.TrackMode == 1;
  Vellum::TVellumTreeColumns& Columns = stNetStat->Header().Columns();
  // A column is never narrower than its caption, not even the one that
  // fills the rest of the row: some languages' captions are longer than
  // the English widths allow.
  const QFontMetrics Metrics(stNetStat->font());
  for (const TColumnSpec& Spec : ColumnSpecs) {
    Vellum::TVellumTreeColumn& Column = Columns.Add();
    const std::string Caption = Tr(Spec.Caption);
    // The caption needs its text width plus a margin on either side. With a text of 130 pixels and
    // a margin of 4, Needed is 138, so a column specified at 100 becomes 138 wide; a text of 60
    // needs 68 and the column keeps its 100.
    const int Needed = Metrics.horizontalAdvance(QString::fromStdString(Caption)) + 2 * Column.Margin();
    Column.SetText(Caption);
    Column.SetMinWidth(Needed);
    Column.SetWidth(std::max(Spec.Width, Needed));
  }
  for (int C : {ncApplication, ncLocalAddress, ncRemoteAddress}) {
    auto Options = Columns[C].Options();
    Options.Include(Vellum::coAutoSpring);
    Columns[C].SetOptions(Options);
  }
  for (int C : {ncProtocol, ncState}) {
    auto Options = Columns[C].Options();
    Options.Include(Vellum::coSmartResize);
    Columns[C].SetOptions(Options);
  }
  // Rates exist only while applications are counted.
  Columns[ncUpload].SetVisible(FRatesShown);
  Columns[ncDownload].SetVisible(FRatesShown);
  // Order 0 puts download before upload. Only the positions are swapped: the column indexes stay
  // as in the enum, so the text and colour callbacks need no change.
  if (S.DisplayOrder == 0) {
    Columns[ncDownload].SetPosition(ncUpload);
    Columns[ncUpload].SetPosition(ncDownload);
  }
  stNetStat->Header().Options.Include(Vellum::hoAutoSpring);
  stNetStat->SetPopupMenu(&FPopupHandle);
  stNetStat->SetupTree(clSortHeader | clMultiSelect | clCopy | clSave);
  // The menu's commands act on the row under the pointer, as in the usage
  // lists: a right-click selects it.
  Vellum::TVellumSelectionOptions Selection = stNetStat->TreeOptions().SelectionOptions();
  // One option is added to those read back after SetupTree, so the others stay as they were.
  Selection.Include(Vellum::toRightClickSelect);
  stNetStat->TreeOptions().SetSelectionOptions(Selection);
  // The rest of the row goes to the last column shown: in adapter mode the
  // rate columns, the last ones, are hidden.
  if (!FRatesShown) stNetStat->Header().SetAutoSizeIndex(ncState);
  stNetStat->SetImageList(FIcons.get());

  // A node without a row leaves Text as the tree passed it in.
  stNetStat->OnGetText = [this](Vellum::TBaseVellumTree*, Vellum::PVellumNode Node, Vellum::TColumnIndex Column,
                                Vellum::TVSTTextType, std::string& Text) {
    if (const TNetStatItemEx* Row = RowOf(Node)) Text = Row->CellText(Column);
  };
  // The colours are copied into the callback, so an open window keeps the ones it was built with.
  const Platform::TColor SendColor = S.SendColor, RecvColor = S.RecvColor;
  stNetStat->OnPaintText = [SendColor, RecvColor](Vellum::TBaseVellumTree*, Vellum::TVellumCanvas* Canvas,
                                                  Vellum::PVellumNode, Vellum::TColumnIndex Column,
                                                  Vellum::TVSTTextType, Vellum::TVellumFont&) {
    if (!Canvas) return;
    if (Column == ncUpload) Canvas->FontColor = SendColor;
    else if (Column == ncDownload) Canvas->FontColor = RecvColor;
  };
  // Program icons come from the list set with SetImageList, so that branch sets only Index. Flags
  // live in another list, so their branch has to set List as well.
  stNetStat->OnGetImageIndexEx = [this](Vellum::TBaseVellumTree*, Vellum::PVellumNode Node,
                                        Vellum::TVellumImageKind Kind, Vellum::TColumnIndex Column, bool&,
                                        int32_t& Index, Vellum::TVellumImageList*& List) {
    if (Kind != Vellum::ikNormal && Kind != Vellum::ikSelected) return;
    const TNetStatItemEx* Row = RowOf(Node);
    if (!Row) return;
    if (Column == ncApplication) {
      Index = FIcons->GetImageIndex(Row->ModulePath);
    } else if (Column == ncRemoteAddress && IsInternetAddr(Row->RemoteAddr)) {
      Index = FlagIndex(Row->RemoteAddr);
      List = TVellumStringTree::AsTreeImages(FGeo.get());
    }
  };
}

// A lookup given through SetLookup takes precedence over the shared one.
TProcessLookup& TfmNetStat::Lookup() { return FLookup ? *FLookup : ProcessLookup(); }

TNetStatItemEx* TfmNetStat::RowOf(Vellum::PVellumNode Node) {
  return Node ? stNetStat->GetNodeObjectAs<TNetStatItemEx>(Node) : nullptr;
}

TNetStatItemEx* TfmNetStat::FirstSelected() { return RowOf(stNetStat->GetFirstSelected()); }

void TfmNetStat::RefreshConnections() {
  // Rows is a shared pointer that the callback holds for the whole call, so the pointers ApplyRows
  // takes into the vector stay valid until it returns.
  FReader->Start(this, [this](TNetStatReader::TSharedRows Rows, bool Changed) { ApplyRows(*Rows, Changed); });
}

// Folded must already be in lower case, since only the cell texts are folded here. One matching
// column is enough: "udp" finds a row whose protocol cell contains "UDP".
bool TfmNetStat::Matches(const TNetStatItemEx& Row, const std::string& Folded) const {
  for (int C = 0; C < ncColumnCount; ++C)
    if (Platform::UnicodeLower(Row.CellText(C)).find(Folded) != std::string::npos) return true;
  return false;
}

// Works by stamping: each listed connection found in the read gets this pass's number, and entries
// without it are removed afterwards. If the list holds A and B and the read gives B, C and C, then
// B is stamped, A is removed and C is added once.
void TfmNetStat::ApplyRows(const std::vector<TNetStatItem>& Rows, bool RowsChanged) {
  // Counts up before use, so the first pass is 1 and never equals the initial Seen of 0.
  const uint64_t Pass = ++FRefreshCount;
  // One pass over the tracker, under its lock once, for every row.
  if (FRatesShown) FRates.Read(ProcessTracker());
  const std::string Find = edFind->text().toStdString();
  // The search text is folded once per refresh; an empty result means that no filter is set.
  const std::string Folded = Find.empty() ? std::string() : Platform::UnicodeLower(Find);
  std::vector<const TNetStatItem*> Fresh;
  std::vector<TNetStatItemEx*> Changed;
  // This path leaves the Seen stamps alone. That does no harm, as a later full pass compares them
  // only with its own new number.
  if (!RowsChanged) {
    // The list holds these connections already: only their rates move.
    if (!FRatesShown) return;
    for (auto& [Key, Entry] : FRows)
      if (const auto [Recv, Sent] = FRates.Find(*Entry.Row); Entry.Row->SetRates(Recv, Sent)) {
        stNetStat->InvalidateNode(Entry.Node);
        Changed.push_back(Entry.Row.get());
      }
    if (!Folded.empty())
      for (TNetStatItemEx* Row : Changed) stNetStat->SetIsFiltered(FRows.find(Row)->second.Node, !Matches(*Row, Folded));
    return;
  }
  for (const TNetStatItem& Item : Rows) {
    // The key is a pointer, but hash and equality look at the content behind it. An item in the
    // read therefore finds the entry whose key points to its own row object.
    auto It = FRows.find(&Item);
    if (It == FRows.end()) {
      Fresh.push_back(&Item);
      continue;
    }
    if (It->second.Seen == Pass) continue;  // the same connection twice in one read
    It->second.Seen = Pass;
    if (FRatesShown) {
      const auto [Recv, Sent] = FRates.Find(Item);
      if (It->second.Row->SetRates(Recv, Sent)) {
        stNetStat->InvalidateNode(It->second.Node);
        Changed.push_back(It->second.Row.get());
      }
    }
  }
  // The removals, additions and filter changes are bracketed as one update of the tree; a return
  // added before EndUpdate would leave the bracket open.
  stNetStat->BeginUpdate();
  for (auto It = FRows.begin(); It != FRows.end();) {
    if (It->second.Seen == Pass) {
      ++It;
      continue;
    }
    // The node goes first, because it refers to the row object that erasing the entry frees.
    stNetStat->DeleteNode(It->second.Node);
    It = FRows.erase(It);
  }
  for (const TNetStatItem* Item : Fresh) {
    // Catches a new connection that occurs twice in one read: both copies went into Fresh, and the
    // first has been added by now.
    if (FRows.count(Item)) continue;
    auto Row = std::make_unique<TNetStatItemEx>(*Item);
    if (FRatesShown) {
      const auto [Recv, Sent] = FRates.Find(*Item);
      Row->SetRates(Recv, Sent);
    }
    Vellum::PVellumNode Node = stNetStat->AddChild(nullptr, Row.get());
    // Without a node the row is freed here, and the connection counts as new again at the next
    // full pass.
    if (!Node) continue;
    if (!Folded.empty()) stNetStat->SetIsFiltered(Node, !Matches(*Row, Folded));
    // Taken before Row is moved from. Moving the unique_ptr leaves the object where it is, so the
    // key stays valid for as long as the entry owns the row.
    const TNetStatItem* Key = Row.get();
    FRows.emplace(Key, TRowEntry{std::move(Row), Node, Pass});
  }
  // Only a rate text can change a kept row's match.
  if (!Folded.empty())
    for (TNetStatItemEx* Row : Changed) {
      auto It = FRows.find(Row);
      if (It != FRows.end()) stNetStat->SetIsFiltered(It->second.Node, !Matches(*Row, Folded));
    }
  stNetStat->EndUpdate();
}

// Caches flag indexes by a hash of the address bytes, 16 for IPv6 and 4 otherwise, because
// painting asks for the same addresses over and over. A result of -1 is stored too, so an address
// without a flag is not looked up at every paint.
int TfmNetStat::FlagIndex(const TIPAddr& Address) {
  const size_t Length = Address.Family == IPAddrFamilyIPv6 ? 16 : 4;
  const uint64_t Key = XXHash64(Address.Address.data(), Length, 0);
  if (auto It = FFlagIndex.find(Key); It != FFlagIndex.end()) return It->second;
  // Addresses come and go for as long as the window is open: the cache
  // starts over rather than grow without end.
  if (FFlagIndex.size() >= FlagCacheLimit) FFlagIndex.clear();
  int Index = -1;
  try {
    Index = FGeo->GetImageIndex(IPAddrToStr(Address));
  } catch (...) {
    Index = -1;  // painting never fails for a flag
  }
  FFlagIndex.emplace(Key, Index);
  return Index;
}

void TfmNetStat::ShowProperties() {
  TNetStatItemEx* Row = FirstSelected();
  if (!Row) return;
  auto* Properties = new TfmProcessProperties(this);
  Properties->AddProperty(Tr("Process ID"), std::to_string(Row->PID));
  Properties->AddProperty(Tr("Application"), ShownText(Row->ModulePath));
  std::string Description;
  // The description is left out when there is no path, when the lookup fails or when it yields an
  // empty text.
  if (!Row->ModulePath.empty() && Platform::GetFileDescription(Row->ModulePath, Description) && !Description.empty())
    Properties->AddProperty(Tr("Description"), ShownText(Description));
  Properties->show();
}

void TfmNetStat::UpdateGeoLink() {
  QFont Font = lbEnableGeolocation->font();
  // Nothing is offered when the database is already there or cannot be downloaded.
  if (FGeo->Available() || !FGeo->CanDownload()) {
    lbEnableGeolocation->hide();
    return;
  }
  if (Settings().Hidden().GeoDatabaseUrl.Get().empty()) {
    // No source is set: the reason, not a link that can only fail.
    Font.setBold(false);
    Font.setUnderline(false);
    lbEnableGeolocation->setFont(Font);
    lbEnableGeolocation->unsetCursor();
    lbEnableGeolocation->setText(QString::fromStdString(Tr("The IP database download is not configured")));
  } else {
    Font.setBold(true);
    Font.setUnderline(true);
    lbEnableGeolocation->setFont(Font);
    lbEnableGeolocation->setCursor(Qt::PointingHandCursor);
    lbEnableGeolocation->setText(
        QString::fromStdString(Tr("Download IP address database and enable geolocation")));
  }
  lbEnableGeolocation->show();
}

// The event is passed on in any case, and StartDownload decides whether the click has an effect.
bool TfmNetStat::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == lbEnableGeolocation && Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
    StartDownload();
  return QWidget::eventFilter(Watched, Event);
}

void TfmNetStat::StartDownload() {
  // Ignores the call while a download runs, without a source, or once the label has been hidden.
  // isHidden is used rather than !isVisible, which would also be true of a label whose window is
  // not shown yet.
  if (FFetcher || Settings().Hidden().GeoDatabaseUrl.Get().empty() || lbEnableGeolocation->isHidden()) return;
  QFont Font = lbEnableGeolocation->font();
  Font.setBold(false);
  Font.setUnderline(false);
  lbEnableGeolocation->setFont(Font);
  lbEnableGeolocation->unsetCursor();
  lbEnableGeolocation->setText(QStringLiteral("..."));
  const std::string Folder =
      FGeoFolder.empty() ? OSUtilities().GetDataFolder(CompanyName, ProductName) : FGeoFolder;
  FFetcher = new TGeoLocationFetcher(Folder, Settings().Hidden().GeoDatabaseUrl.Get());
  // The handlers run queued on this thread; a window closed first is gone
  // for them.
  QPointer<TfmNetStat> Self(this);
  FFetcher->OnProgress = [Self](int32_t Received) {
    if (Self) Self->DownloadProgress(Received);
  };
  FFetcher->OnFinished = [Self] {
    if (Self) Self->DownloadDone();
  };
  // Started only after both handlers are set, so that no report can come before them.
  FFetcher->Start();
}

void TfmNetStat::DownloadProgress(int32_t Received) {
  // A report still queued when the download has been finished finds FFetcher null and is dropped.
  if (!FFetcher) return;
  // The cast through uint32_t keeps counts above 2147483647 readable: 3000000000 bytes arrive as
  // -1294967296 and are turned back into 3000000000 before formatting.
  lbEnableGeolocation->setText(QString::fromStdString(
      FormatText("%s: %s", {Tr("Download"), Formatter().FormatBytes(uint64_t(uint32_t(Received)))})));
}

void TfmNetStat::DownloadDone() {
  if (!FFetcher) return;
  // Ownership moves to this function, so the fetcher is deleted on either way out. With FFetcher
  // cleared, Downloading() turns false and a new download may start.
  std::unique_ptr<TGeoLocationFetcher> Fetcher(FFetcher);
  FFetcher = nullptr;
  Fetcher->WaitFor();
  // After a failure the label stays visible with the error text, and a click on it tries again.
  if (!Fetcher->Done()) {
    lbEnableGeolocation->setText(QString::fromStdString(Fetcher->ErrorText()));
    lbEnableGeolocation->show();
    return;
  }
  // The new database: a new list finds it, and every flag is asked anew.
  FFlagIndex.clear();
  FGeo = std::make_unique<TGeoLocationCache>(this, FGeoFolder);
  lbEnableGeolocation->hide();
  stNetStat->Invalidate();
}

void TfmNetStat::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Show events also come when a window is shown again, and centring it then would undo a move by
  // the user.
  if (FPlaced) return;
  FPlaced = true;
  edFind->setFocus();
  CenterOnScreen(*this);
}

void TfmNetStat::closeEvent(QCloseEvent* Event) {
  // Deletion follows the close with a delay, and no further read should be started in between.
  tmUpdate->stop();
  QWidget::closeEvent(Event);
}

}  // namespace Meterix
