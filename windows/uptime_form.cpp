/*
 * Shows one row for each day of the stored connection log, under a strip that is repainted every
 * second, with a menu to open a day, clear the log or export it. LoadUptimeDays fills FItems from
 * the database, and the tree's rows hold pointers into that vector, so the two must change
 * together. The monitor's listener, the constructor and ClearLog all reload through that one
 * method. Drawing, sorting and text read the items through the tree's callbacks, while exports
 * read the database and not the rows.
 */
#include "windows/uptime_form.h"

#include <QCheckBox>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/formats/date_format.h"
#include "core/formats/replacing_file_stream.h"
#include "core/formats/report_writer_for_file.h"
#include "core/formats/report_writer_html.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "traffic/uptime.h"
#include "traffic/uptime_export.h"
#include "windows/downtime_form.h"
#include "windows/rating_stars.h"
#include "windows/screen_centre.h"
#include "windows/ratings.h"
#include "windows/uptime_status_strip.h"

namespace Meterix {

using namespace Vellum;

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// The values are column positions: the captions in SetupList must stand in this same order.
enum : TColumnIndex { ColDate, ColDowntime, ColBestPing, ColMeanPing, ColRating };

// Limits a 64-bit count to what FormatDuration is given: 3000000000 becomes 2147483647 instead of
// wrapping to a negative number. The lower bound is one above INT32_MIN, so the result can still
// be negated.
int32_t ClampSeconds(int64_t Seconds) { return int32_t(std::clamp<int64_t>(Seconds, INT32_MIN + 1, INT32_MAX)); }

template <typename T>
int32_t Compare(T A, T B) {
  return A < B ? -1 : A > B ? 1 : 0;
}

// A day that is no date (a damaged row) shows as it is stored.
bool IsDate(const TUptimeItem& Item) { return Item.Day != 0 || Item.Key == "1899-12-30"; }

}  // namespace

TfmUptime::TfmUptime(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  // Closing destroys the window, so it has to be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("fmUptime"));
  setWindowTitle(QString::fromStdString(Tr("Connection Monitor")));
  resize(FormWidth, FormHeight);

  auto* Layout = new QVBoxLayout(this);
  auto* pnTop = new QWidget(this);
  auto* TopLayout = new QHBoxLayout(pnTop);
  TopLayout->setContentsMargins(0, 0, 0, 0);
  cbEnableUptime = new QCheckBox(QString::fromStdString(Tr("Internet connection monitoring")), pnTop);
  cbEnableUptime->setObjectName(QStringLiteral("cbEnableUptime"));
  TopLayout->addWidget(cbEnableUptime);
  Layout->addWidget(pnTop);
  pbStatus = new TUptimeStatusStrip(this);
  Layout->addWidget(pbStatus);
  stUptime = new TVellumStringTree(this);
  stUptime->setObjectName(QStringLiteral("stUptime"));
  Layout->addWidget(stUptime, 1);

  BuildActions();
  // The callback captures this and uses stUptime, so it is added after the tree exists and removed
  // in the destructor.
  FListener = Uptime().Listeners().Add([this](TUptimeMonitor&) { LoadUptimeDays(); });
  SetupList();
  cbEnableUptime->setChecked(Uptime().Enabled());
  // clicked is emitted for the user's action but not by setChecked, so showing the current state
  // above writes no settings.
  connect(cbEnableUptime, &QCheckBox::clicked, this, [this](bool Checked) {
    Settings().EnableUptime = Checked;
    Uptime().SetEnabled(Checked);
    Settings().Save();
    pbStatus->update();
  });
  tmTimer = new QTimer(this);
  tmTimer->setInterval(1000);
  connect(tmTimer, &QTimer::timeout, pbStatus, qOverload<>(&QWidget::update));
  tmTimer->start();
  LoadUptimeDays();
}

// The listener goes first, so no notification can reload a window being torn down. Members such as
// FItems are destroyed before the QWidget base deletes its children, which is why the tree must be
// emptied here.
TfmUptime::~TfmUptime() {
  Uptime().Listeners().Remove(FListener);
  // The rows point into the items: the tree lets go of them first.
  stUptime->Clear();
}

void TfmUptime::BuildActions() {
  FActions = new Platform::TActionList(this);
  pmUptime = new QMenu(this);
  acDetails = FActions->Add("Details");
  acDetails->OnUpdate = [this](Platform::TAction& A) { A.setEnabled(stUptime->FocusedNode() != nullptr); };
  acDetails->OnExecute = [this](Platform::TAction&) { ShowDayDetails(stUptime->FocusedNode()); };
  acClearLog = FActions->Add("Clear Log");
  acClearLog->OnExecute = [this](Platform::TAction&) { ClearLog(); };
  acExportPingData = FActions->Add("Export Ping Data");
  acExportPingData->OnExecute = [this](Platform::TAction&) { ExportWithDialog(false); };
  acExportDowntimeData = FActions->Add("Export Downtime Data");
  acExportDowntimeData->OnExecute = [this](Platform::TAction&) { ExportWithDialog(true); };
  for (auto* A : {acClearLog, acExportPingData, acExportDowntimeData})
    A->OnUpdate = [this](Platform::TAction& Self) { Self.setEnabled(stUptime->RootNodeCount() > 0); };
  // Runs after the last Add, so that all the captions above are in the list to be translated.
  FActions->Translate(Tr);
  pmUptime->addAction(acDetails);
  pmUptime->addAction(acClearLog);
  pmUptime->addSeparator();
  pmUptime->addAction(acExportPingData);
  pmUptime->addAction(acExportDowntimeData);
  FActions->Watch(pmUptime);
  // The tree receives the address of this handle, hence a member and not a local.
  FMenuHandle.Menu = pmUptime;
  stUptime->SetPopupMenu(&FMenuHandle);
}

void TfmUptime::SetupList() {
  auto& Columns = stUptime->Header().Columns();
  const char* Captions[] = {"Date", "Downtime", "Best ping", "Average ping", "Rating"};
  for (int I = 0; I < 5; ++I) {
    auto& C = Columns.Add();
    C.SetText(Tr(Captions[I]));
    C.SetWidth(I == ColDate ? 200 : 120);
  }
  stUptime->Header().SetAutoSizeIndex(ColDate);
  stUptime->SetupTree(clSortHeader | clCopy | clSave | clMultiSelect);
  // Ties a row to the item at its index. A row past the end gets null, which the callbacks below
  // check for.
  stUptime->OnInitNode = [this](TBaseVellumTree*, PVellumNode, PVellumNode Node, TVellumNodeInitStates&) {
    stUptime->SetNodeObject(Node, Node->Index < FItems.size() ? &FItems[Node->Index] : nullptr);
  };
  stUptime->OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType TextType,
                               std::string& Text) {
    if (const auto* Item = stUptime->GetNodeObjectAs<TUptimeItem>(Node)) Text = ItemText(*Item, Column, TextType);
  };
  stUptime->OnAfterCellPaint = [this](TBaseVellumTree*, TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column,
                                      const TRect& CellRect) {
    const auto* Item = stUptime->GetNodeObjectAs<TUptimeItem>(Node);
    if (Column == ColRating && Item && Canvas)
      PaintRatingStars(*Canvas, CellRect, UptimeRating(Item->MeanPing, Item->Downtime), true);
  };
  // Compares the stored values and not the shown text, since as text "10 ms" would sort before "9
  // ms". Result is left as it came when a row has no item.
  stUptime->OnCompareNodes = [this](TBaseVellumTree*, PVellumNode N1, PVellumNode N2, TColumnIndex Column,
                                    int32_t& Result) {
    const auto* A = stUptime->GetNodeObjectAs<TUptimeItem>(N1);
    const auto* B = stUptime->GetNodeObjectAs<TUptimeItem>(N2);
    if (!A || !B) return;
    switch (Column) {
      case ColDate: Result = Compare(A->Day, B->Day); break;
      case ColDowntime: Result = Compare(A->Downtime, B->Downtime); break;
      case ColBestPing: Result = Compare(A->BestPing, B->BestPing); break;
      case ColMeanPing: Result = Compare(A->MeanPing, B->MeanPing); break;
      case ColRating:
        Result = Compare(UptimeRating(A->MeanPing, A->Downtime), UptimeRating(B->MeanPing, B->Downtime));
        break;
      default: break;
    }
  };
  stUptime->OnNodeDblClick = [this](TBaseVellumTree*, const THitInfo& Hit) { ShowDayDetails(Hit.HitNode); };
}

// Gives a cell's text in three forms: raw export has bare values, the other export has readable
// text, and the screen leaves the rating to be painted. A best ping of 23 is "23" raw and "23 ms"
// otherwise.
std::string TfmUptime::ItemText(const TUptimeItem& Item, TColumnIndex Column, TVSTTextType TextType) {
  const bool Raw = TextType == ttExportRaw;
  switch (Column) {
    case ColDate:
      if (!IsDate(Item)) return Item.Key;
      if (Raw) return FormatDateTime("yyyy-mm-dd", Item.Day);
      return Formatter().FormatDay(Item.Day, TextType == ttNormal);
    case ColDowntime:
      if (Raw) return std::to_string(Item.Downtime);
      // A day without downtime is blank here, while the raw form above writes 0.
      return Item.Downtime == 0 ? std::string() : Formatter().FormatDuration(ClampSeconds(Item.Downtime));
    case ColBestPing:
      return Raw ? std::to_string(Item.BestPing) : std::to_string(Item.BestPing) + " " + Tr("ms");
    case ColMeanPing:
      return Raw ? std::to_string(Item.MeanPing) : std::to_string(Item.MeanPing) + " " + Tr("ms");
    case ColRating: {
      const int Rating = UptimeRating(Item.MeanPing, Item.Downtime);
      if (Raw) return std::to_string(Rating);
      if (TextType == ttExport) {
        std::string Stars;
        for (int I = 0; I < Rating; ++I) Stars += "\u2605";
        return Stars;
      }
      // Empty on screen because OnAfterCellPaint draws the stars in this cell.
      return {};
    }
    default:
      return {};
  }
}

void TfmUptime::LoadUptimeDays() {
  // Qualified because the method's own name hides the free function.
  std::vector<TUptimeItem> Loaded = Meterix::LoadUptimeDays(Database());
  // With an unchanged number of days the items are assigned in place, so their addresses stay
  // valid and the rows need only a repaint.
  if (Loaded.size() == FItems.size()) {
    for (size_t I = 0; I < Loaded.size(); ++I) FItems[I] = std::move(Loaded[I]);
    stUptime->Invalidate();
    stUptime->update();
    return;
  }
  // Going from 30 days to 31 replaces the vector's storage. The old rows are dropped before that,
  // as they point into it, and the new ones are bound by OnInitNode.
  stUptime->SetRootNodeCount(0);
  FItems = std::move(Loaded);
  stUptime->SetRootNodeCount(uint32_t(FItems.size()));
}

void TfmUptime::ShowDayDetails(PVellumNode Node) {
  const auto* Item = Node ? stUptime->GetNodeObjectAs<TUptimeItem>(Node) : nullptr;
  // Null comes from a double click that hit no row or from a row without an item.
  if (!Item) return;
  TfmDowntime Day(this, Item->Day, Item->Key);
  // exec runs an event loop in which the listener can still reload FItems, so Item must not be
  // read after it returns.
  Day.exec();
}

void TfmUptime::ExportData(bool Downtime, const std::string& FileName) {
  SetHTMLReportTitle(windowTitle().toStdString());
  // Declared first, so it outlives the writer; the old file stays until
  // the new one is complete.
  TReplacingFileStream Stream(FileName);
  {
    std::unique_ptr<TReportWriter> Writer = CreateReportWriterForFile(FileName, Stream);
    Writer->BeginTable("export", windowTitle().toStdString());
    // Reads through the database it is handed by ReadAllDowntime or ReadAllUptime, not through
    // Database() directly.
    auto Write = [&Writer, Downtime](TSQLiteDB& Db) {
      if (Downtime) TDowntimeDataExport(Db).Export(*Writer);
      else TUptimeDataExport(Db).Export(*Writer);
    };
    if (Downtime) ReadAllDowntime(Database(), Write);
    else ReadAllUptime(Database(), Write);
    Writer->EndTable();
    Writer->Close();
  }
  // The inner block has already destroyed the writer, so nothing more is written to the stream. An
  // exception above skips this call.
  Stream.Commit();
}

void TfmUptime::ExportWithDialog(bool Downtime) {
  std::string FileName;
  if (!Platform::ExecuteFileDialog(FileName, TVellumStringTree::SaveFilter(), ".txt", true)) return;
  ExportData(Downtime, FileName);
}

void TfmUptime::ClearLog() {
  if (!Platform::AskOkCancel(Tr("Clear the connection uptime log?"))) return;
  ClearUptimeLog(Database());
  LoadUptimeDays();
}

void TfmUptime::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Centres on the first showing alone, so hiding and showing again keeps the place the user gave
  // the window.
  if (FPlaced) return;
  FPlaced = true;
  CentreOnScreen(*this);
}

}  // namespace Meterix
