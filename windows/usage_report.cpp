/*
 * Builds the usage report window and fills its tabs from the database, one tab at a time. A change
 * of tab, filter, date or period ends in LoadActiveTab, which first has the traffic monitor save
 * its counters, then refreshes the shared day totals where the tab uses them, and runs that tab's
 * loader. The loaders for the lists put their rows between BeginLoad and FinishLoad of a frame,
 * while the General tab writes straight into labels. The chosen user, adapter and hour filter are
 * kept by the window and handed to the frames through a callback. Reset, backup and restore ask
 * for the password first, and reset and restore rebuild the menus before they load again.
 */
#include "windows/usage_report.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

#include "core/formats/date_format.h"
#include "core/settings/color_util.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/period_usage.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/storage/meterix_db.h"
#include "core/storage/usage_days.h"
#include "core/storage/usage_report_store.h"
#include "core/system/version.h"
#include "platform/os/locale_info.h"
#include "platform/os/readable_color.h"
#include "platform/os/system_color.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/run_guarded.h"
#include "shell/pass_prompt.h"
#include "shell/vellum_string_tree.h"
#include "traffic/traffic_monitor.h"
#include "windows/computer_usage_frame.h"
#include "windows/general_usage_frame.h"
#include "windows/process_usage_frame.h"
#include "windows/reset_init.h"

namespace Meterix {

namespace {

QString Tr(const char* Text) { return QString::fromStdString(Language().Translate(Text)); }
QString ToQt(const std::string& Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

// Together with FromQDate this is the bridge between the database's day numbers and the date
// edits; the time of day plays no part in either direction.
QDate ToQDate(TDateTime Day) {
  const TDateParts P = DecodeDate(Day);
  return QDate(P.Year, P.Month, P.Day);
}

TDateTime FromQDate(const QDate& D) { return EncodeDate(D.year(), D.month(), D.day()); }

// A system colour is resolved to a concrete one first, since its red, green and blue parts depend
// on the desktop's scheme.
QColor ToQColor(Platform::TColor Color) {
  const Platform::TRGB C = Platform::ColorToRGB(Platform::ResolveSystemColor(Color));
  return QColor(C.R, C.G, C.B);
}

// Indexed by the pane type that the settings store, so the order is fixed: moving an entry would
// give saved choices another caption.
const char* const PaneTexts[] = {"Today", "This Week", "This Month", "This Year", "Last %d hours", "Since",
                                 "Current session"};

QString PaneText(int Type) {
  // A stored type outside the table is shown as Today, the same fallback PaneTotals uses for the
  // figures, so caption and values agree.
  if (Type < 0 || Type > 6) Type = 0;
  // The number of hours is put in after translation, so the lookup uses the text with its
  // placeholder and a language may place the number where it likes.
  if (Type == TfmUsageReport::ptLastHours)
    return ToQt(FormatText(Language().Translate(PaneTexts[Type]), {int64_t(Settings().SlidingWindowHours.Get())}));
  return Tr(PaneTexts[Type]);
}

// The settings' period kind (0 day, 2 week, 3 month, 4 year) of a pane.
int PeriodKindOf(int PaneType) {
  // PaneType must be 0 to 3, as nothing checks it here; PaneTotals calls this for the four
  // calendar types alone. Kind 1 is missing because no pane shows yesterday.
  static const int Kinds[] = {0, 2, 3, 4};
  return Kinds[PaneType];
}

QLabel* ValueLabel(QWidget* Parent, const char* Name) {
  auto* L = new QLabel(Parent);
  L->setObjectName(QString::fromLatin1(Name));
  L->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont F = L->font();
  F.setBold(true);
  L->setFont(F);
  return L;
}

// The locale's short date pattern in the date editor's letters, so that the
// edits show a date as the rows do.  A pattern with a conversion the editor
// has no letters for falls back to the year first.
QString EditorDateFormat(const std::string& Pattern) {
  // Conversion letters on the left, the date editor's fields on the right. For example "%d.%m.%Y"
  // becomes "dd.MM.yyyy", and "%d de %B" becomes "dd 'de' MMMM".
  static const std::pair<char, const char*> Letters[] = {
      {'d', "dd"},  {'e', "d"},   {'m', "MM"},   {'y', "yy"},         {'Y', "yyyy"},
      {'b', "MMM"}, {'h', "MMM"}, {'B', "MMMM"}, {'F', "yyyy-MM-dd"}, {'D', "MM/dd/yy"}};
  QString Out, Literal;
  // Letters that stand for themselves are collected and quoted as one run, as the editor would
  // otherwise read a plain d or M as a field.
  const auto FlushLiteral = [&] {
    if (Literal.isEmpty()) return;
    Out += QLatin1Char('\'') + Literal + QLatin1Char('\'');
    Literal.clear();
  };
  for (size_t I = 0; I < Pattern.size(); ++I) {
    const char C = Pattern[I];
    if (C != '%') {
      if (std::isalpha(static_cast<unsigned char>(C))) Literal += QLatin1Char(C);
      else if (C == '\'') {
        FlushLiteral();
        Out += QStringLiteral("''");
      } else {
        FlushLiteral();
        Out += QLatin1Char(C);
      }
      continue;
    }
    // A single percent sign at the very end has no conversion after it and is dropped.
    if (++I >= Pattern.size()) break;
    char Spec = Pattern[I];
    // A modifier is skipped and the letter after it decides, so "%-d" gives the same "dd" as "%d".
    if ((Spec == 'E' || Spec == 'O' || Spec == '-') && I + 1 < Pattern.size()) Spec = Pattern[++I];
    const char* Letter = nullptr;
    for (const auto& [Key, Value] : Letters)
      if (Key == Spec) Letter = Value;
    if (!Letter) return QStringLiteral("yyyy-MM-dd");
    FlushLiteral();
    Out += QLatin1String(Letter);
  }
  FlushLiteral();
  return Out;
}

QDateEdit* DateEdit(QWidget* Parent, const char* Name) {
  auto* E = new QDateEdit(Parent);
  E->setObjectName(QString::fromLatin1(Name));
  E->setCalendarPopup(true);
  E->setDisplayFormat(EditorDateFormat(Platform::LocaleDatePattern()));
  return E;
}

// The top row of a dated tab: Lead (a period list) when given, then the
// "Date From" and "Date To" edits.
QHBoxLayout* DateRow(QWidget* Tab, QWidget* Lead, QDateEdit*& Lo, QDateEdit*& Hi, const char* LoName,
                     const char* HiName) {
  auto* Row = new QHBoxLayout;
  // The edits are children of Tab, which destroys them; Lo and Hi only hand the pointers back for
  // the window's fields.
  Lo = DateEdit(Tab, LoName);
  Hi = DateEdit(Tab, HiName);
  if (Lead) Row->addWidget(Lead);
  Row->addWidget(new QLabel(Tr("Date From"), Tab));
  Row->addWidget(Lo);
  Row->addWidget(new QLabel(Tr("Date To"), Tab));
  Row->addWidget(Hi);
  Row->addStretch(1);
  return Row;
}

}  // namespace

// Builds every widget first, then sets up the frames, then applies the settings, and connects the
// edits, lists and tabs last, so that filling them in does not start loads. The first load is run
// explicitly at the end.
TfmUsageReport::TfmUsageReport(QWidget* Parent)
    : QWidget(Parent, Qt::Window), FDb(Database()), FDays(std::make_unique<TUsageDays>(FDb)) {
  setObjectName(QStringLiteral("fmUsageReport"));
  // Closing only hides the window; the object, with its filters and menus, stays until its owner
  // destroys it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(820, 560);
  auto* Layout = new QVBoxLayout(this);
  // Has to come before the tabs are filled in: it creates the menus that PaneCaptions,
  // BuildAdapterMenu and BuildUserMenu write into later.
  CreateToolbar();
  Layout->addWidget(tbMain);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  Layout->addWidget(pcMain);

  // Tabs are added in the order of TTab. ActiveTab casts the page index to that type and
  // TabChanged uses it to pick a frame, so a tab inserted here needs the same place in both.
  pcMain->addTab(CreateGeneralTab(), Tr("General"));
  const auto DateFrame = [&](TfmGeneralUsageFrame*& Frame, const char* Name, const char* Tab) {
    Frame = new TfmGeneralUsageFrame(pcMain);
    Frame->setObjectName(QString::fromLatin1(Name));
    pcMain->addTab(Frame, Tr(Tab));
  };
  DateFrame(fmPerDay, "fmPerDay", "Per Day");
  DateFrame(fmPerWeek, "fmPerWeek", "Per Week");
  DateFrame(fmPerMonth, "fmPerMonth", "Per Month");
  DateFrame(fmPerYear, "fmPerYear", "Per Year");

  // The Custom tab is a plain page holding the date row above its frame, so the page and not the
  // frame is what the tab widget knows.
  auto* Custom = new QWidget(pcMain);
  auto* CustomLayout = new QVBoxLayout(Custom);
  CustomLayout->addLayout(DateRow(Custom, nullptr, deCustomDateLo, deCustomDateHi, "deCustomDateLo", "deCustomDateHi"));
  fmCustom = new TfmGeneralUsageFrame(Custom);
  fmCustom->setObjectName(QStringLiteral("fmCustom"));
  CustomLayout->addWidget(fmCustom);
  pcMain->addTab(Custom, Tr("Custom"));

  auto* Process = new QWidget(pcMain);
  auto* ProcessLayout = new QVBoxLayout(Process);
  cmbProcessPeriod = new QComboBox(Process);
  cmbProcessPeriod->setObjectName(QStringLiteral("cmbProcessPeriod"));
  // The position in this list is the period kind passed to Settings().GetPeriod: 0 today, 1
  // yesterday, 2 week, 3 month, 4 year. Custom, at 5, has no kind and takes its dates from the
  // edits.
  for (const char* T : {"Today", "Yesterday", "This Week", "This Month", "This Year", "Custom"})
    cmbProcessPeriod->addItem(Tr(T));
  ProcessLayout->addLayout(
      DateRow(Process, cmbProcessPeriod, deProcessDateLo, deProcessDateHi, "deProcessDateLo", "deProcessDateHi"));
  fmProcess = new TfmProcessUsageFrame(Process);
  fmProcess->setObjectName(QStringLiteral("fmProcess"));
  ProcessLayout->addWidget(fmProcess);
  pcMain->addTab(Process, Tr("Applications"));

  auto* Computer = new QWidget(pcMain);
  auto* ComputerLayout = new QVBoxLayout(Computer);
  cmbComputerPeriod = new QComboBox(Computer);
  cmbComputerPeriod->setObjectName(QStringLiteral("cmbComputerPeriod"));
  // The same first five positions as in the list for applications, without Custom, as this tab has
  // no date edits.
  for (const char* T : {"Today", "Yesterday", "This Week", "This Month", "This Year"}) cmbComputerPeriod->addItem(Tr(T));
  auto* ComputerTop = new QHBoxLayout;
  ComputerTop->addWidget(cmbComputerPeriod);
  ComputerTop->addStretch(1);
  ComputerLayout->addLayout(ComputerTop);
  fmComputer = new TfmComputerUsageFrame(Computer);
  fmComputer->setObjectName(QStringLiteral("fmComputer"));
  ComputerLayout->addWidget(fmComputer);
  pcMain->addTab(Computer, Tr("Computers"));

  tmGeneral = new QTimer(this);
  tmGeneral->setInterval(2000);

  // Creation, in the designed order.
  PaneCaptions();
  // The frames get a callback and not a copy of the filter, so whenever they ask they see the
  // user, adapter and hours chosen at that moment.
  const auto Filter = [this] { return GetFrameFilter(); };
  const auto Apps = [this](TDateTime Lo, TDateTime Hi) { ShowApplicationsFor(Lo, Hi); };
  const std::pair<TfmUsageFrame*, const char*> Captions[] = {
      {fmPerDay, "Date"},    {fmPerWeek, "Week"},          {fmPerMonth, "Month"},      {fmPerYear, "Year"},
      {fmCustom, "Custom"}, {fmProcess, "Application"}, {fmComputer, "Computer"}};
  for (const auto& [Frame, Caption] : Captions) Frame->Initialize(Language().Translate(Caption), Filter);
  for (TfmGeneralUsageFrame* F : {fmPerDay, fmPerWeek, fmPerMonth, fmPerYear, fmCustom}) F->OnShowApplications = Apps;
  // A change made from the applications list itself reloads the tab, so the rows follow the
  // database.
  fmProcess->OnDataChanged = [this] { LoadActiveTab(); };

  acShowChart->setChecked(Settings().ShowUsageChart.Get());
  // Setting the check mark emits toggled only when its state changes. With the setting off nothing
  // is emitted, so the frames are told here as well.
  for (TfmUsageFrame* F : {static_cast<TfmUsageFrame*>(fmPerDay), static_cast<TfmUsageFrame*>(fmPerWeek),
                           static_cast<TfmUsageFrame*>(fmPerMonth), static_cast<TfmUsageFrame*>(fmPerYear),
                           static_cast<TfmUsageFrame*>(fmCustom), static_cast<TfmUsageFrame*>(fmProcess),
                           static_cast<TfmUsageFrame*>(fmComputer)})
    F->SetChartVisible(acShowChart->isChecked());
  // A stored date of 0 means none was saved yet; the edit then starts at today.
  deCustomDateLo->setDate(ToQDate(Settings().CustomDateFrom.Get() != 0 ? Settings().CustomDateFrom.Get() : Today()));
  deCustomDateHi->setDate(ToQDate(Settings().CustomDateTo.Get() != 0 ? Settings().CustomDateTo.Get() : Today()));
  deProcessDateLo->setDate(ToQDate(Today()));
  deProcessDateHi->setDate(ToQDate(Today()));
  // The list starts at its first entry, Today, so this fills in today's dates and disables the
  // edits. Its signal is not connected yet, so the call is made by hand.
  ApplyProcessPeriod();
  // The graph colours are chosen for bars, and many (the default orange and
  // yellow-green among them) do not read as text on the window: the values
  // take the readable shade of the same hue.
  const QColor Window = lbLeftRecvValue->parentWidget()->palette().color(QPalette::Window);
  const Platform::TColor Ground = Platform::RGBToColor(uint8_t(Window.red()), uint8_t(Window.green()), uint8_t(Window.blue()));
  const auto Ink = [Ground](Platform::TColor C) { return ToQColor(Platform::ReadableShade(C, Ground)); };
  const QColor Recv = Ink(Settings().RecvColor.Get()), Send = Ink(Settings().SendColor.Get());
  // The total takes an even mix of the two graph colours, made readable only after mixing.
  const QColor Both = Ink(BlendColors(Settings().RecvColor.Get(), Settings().SendColor.Get(), 50));
  for (auto [Label, Color] : {std::pair{lbLeftRecvValue, Recv}, std::pair{lbRightRecvValue, Recv},
                              std::pair{lbLeftSentValue, Send}, std::pair{lbRightSentValue, Send},
                              std::pair{lbLeftTotalValue, Both}, std::pair{lbRightTotalValue, Both}}) {
    // A changed copy of the label's palette is set back, so that every role but the text colour
    // stays as it was.
    QPalette P = Label->palette();
    P.setColor(QPalette::WindowText, Color);
    Label->setPalette(P);
  }
  // Hidden tabs keep their index, so the TTab values of the others hold whether or not these two
  // are shown.
  pcMain->setTabVisible(tbProcess, Settings().TrackMode.Get() == 1);
  pcMain->setTabVisible(tbComputer, Settings().EnablePeerSync.Get());
  BuildAdapterMenu();
  BuildUserMenu();

  connect(pcMain, &QTabWidget::currentChanged, this, [this] { Platform::RunGuarded([this] { TabChanged(); }); });
  // Only the General tab follows the traffic by itself. A reload of a list removes all its rows,
  // which would close whatever the user has expanded every two seconds.
  connect(tmGeneral, &QTimer::timeout, this, [this] {
    if (ActiveTab() == tbGeneral) Platform::RunGuarded([this] { LoadActiveTab(); });
  });
  // Wraps a method of this class as a slot that runs through RunGuarded, as the other handlers do.
  const auto Guarded = [this](auto Call) { return [this, Call] { Platform::RunGuarded([this, Call] { (this->*Call)(); }); }; };
  // A date edit loads only while its own tab is in front; otherwise the new date is picked up when
  // the tab is next opened.
  const auto Custom_ = [this] {
    if (isEnabled() && ActiveTab() == tbCustom) Platform::RunGuarded([this] { LoadActiveTab(); });
  };
  connect(deCustomDateLo, &QDateEdit::dateChanged, this, Custom_);
  connect(deCustomDateHi, &QDateEdit::dateChanged, this, Custom_);
  const auto ProcessDates_ = [this] {
    if (isEnabled() && ActiveTab() == tbProcess) Platform::RunGuarded([this] { LoadActiveTab(); });
  };
  connect(deProcessDateLo, &QDateEdit::dateChanged, this, ProcessDates_);
  connect(deProcessDateHi, &QDateEdit::dateChanged, this, ProcessDates_);
  // The dates are brought in line with the period first and then loaded once; ApplyProcessPeriod
  // blocks the edits' signals, so they do not add loads of their own.
  connect(cmbProcessPeriod, &QComboBox::currentIndexChanged, this, [this, ProcessDates_] {
    ApplyProcessPeriod();
    ProcessDates_();
  });
  connect(cmbComputerPeriod, &QComboBox::currentIndexChanged, this, Guarded(&TfmUsageReport::LoadActiveTab));
  // The first page added is already the current one, so this emits no change and TabChanged is
  // called directly to load it.
  pcMain->setCurrentIndex(tbGeneral);
  TabChanged();
  tmGeneral->start();
}

TfmUsageReport::~TfmUsageReport() = default;

// Runs before the frames exist, so its handlers look up frames and state when they fire, not when
// they are connected. It leaves the adapter and user entries and the captions of the pane menu to
// later calls.
void TfmUsageReport::CreateToolbar() {
  tbMain = new QToolBar(this);
  tbMain->setObjectName(QStringLiteral("tbMain"));
  tbMain->setToolButtonStyle(Qt::ToolButtonTextOnly);

  pmDisplay = new QMenu(this);
  acShowChart = pmDisplay->addAction(Tr("Show Graph"));
  acShowChart->setCheckable(true);
  // One switch governs the charts of all list tabs, so a tab opened later already has the right
  // state. A frame not created yet is skipped.
  connect(acShowChart, &QAction::toggled, this, [this](bool On) {
    for (TfmUsageFrame* F : {static_cast<TfmUsageFrame*>(fmPerDay), static_cast<TfmUsageFrame*>(fmPerWeek),
                             static_cast<TfmUsageFrame*>(fmPerMonth), static_cast<TfmUsageFrame*>(fmPerYear),
                             static_cast<TfmUsageFrame*>(fmCustom), static_cast<TfmUsageFrame*>(fmProcess),
                             static_cast<TfmUsageFrame*>(fmComputer)})
      if (F) F->SetChartVisible(On);
  });
  pmDisplay->addSeparator();
  // The group is exclusive: one of the three hour choices is checked at a time, which
  // GetFrameFilter relies on.
  auto* Hours = new QActionGroup(this);
  for (auto [Action, Text] : {std::pair{&acAllHours, "All Hours"}, std::pair{&acOnPeak, "Peak Hours"},
                              std::pair{&acOffPeak, "Off-peak Hours"}}) {
    *Action = pmDisplay->addAction(Tr(Text));
    (*Action)->setCheckable(true);
    Hours->addAction(*Action);
    // The triggered signal comes from the user's click alone. With toggled, one choice would fire
    // twice, for the entry that goes off and the one that goes on.
    connect(*Action, &QAction::triggered, this, [this] { Platform::RunGuarded([this] { LoadActiveTab(); }); });
  }
  acAllHours->setChecked(true);
  // The adapters follow this separator. BuildAdapterMenu deletes everything from its first entry
  // to the end of the menu, so a fixed entry must be added above.
  pmDisplay->addSeparator();

  pmUsers = new QMenu(this);
  const auto MenuButton = [this](const char* Name, const char* Caption, QMenu* Menu) {
    auto* B = new QToolButton(tbMain);
    B->setObjectName(QString::fromLatin1(Name));
    B->setText(Tr(Caption));
    B->setMenu(Menu);
    B->setPopupMode(QToolButton::InstantPopup);
    tbMain->addWidget(B);
    return B;
  };
  tbDisplay = MenuButton("tbDisplay", "Display", pmDisplay);
  tbUsers = MenuButton("tbUsers", "Users", pmUsers);
  acReset = tbMain->addAction(Tr("Reset"));
  acReset->setToolTip(Tr("Reset usage data"));
  acBackup = tbMain->addAction(Tr("Backup"));
  acRestore = tbMain->addAction(Tr("Restore"));
  acExport = tbMain->addAction(Tr("Export"));
  connect(acReset, &QAction::triggered, this, [this] { Platform::RunGuarded([this] { ResetExecute(); }); });
  connect(acBackup, &QAction::triggered, this, [this] { Platform::RunGuarded([this] { BackupExecute(); }); });
  connect(acRestore, &QAction::triggered, this, [this] { Platform::RunGuarded([this] { RestoreExecute(); }); });
  // Exports the list of the tab in front; on the General tab there is no frame and the click does
  // nothing.
  connect(acExport, &QAction::triggered, this, [this] {
    if (FExportFrame) Platform::RunGuarded([this] { FExportFrame->Tree().SaveWithDialog(); });
  });

  pmPaneType = new QMenu(this);
  auto* Types = new QActionGroup(this);
  // The order on screen, where -1 stands for a separator; the numbers are the stored pane types.
  // Session, 6, is shown before Since, 5, without changing what either value means.
  for (int Type : {0, 1, 2, 3, -1, 4, 6, 5}) {
    if (Type < 0) {
      pmPaneType->addSeparator();
      continue;
    }
    // Created without a text: PaneCaptions writes it from the type kept in the action's data, and
    // writes it again when the language or the number of hours changes.
    QAction* A = pmPaneType->addAction(QString());
    A->setData(Type);
    A->setCheckable(true);
    Types->addAction(A);
    connect(A, &QAction::triggered, this, [this, Type] { Platform::RunGuarded([this, Type] { PaneTypeClicked(Type); }); });
  }
}

// Lays out two panes side by side: column 0 names the rows, columns 1 and 2 hold the left and
// right pane. The pane captions stay empty until PaneCaptions, the figures until LoadPanes.
QWidget* TfmUsageReport::CreateGeneralTab() {
  auto* Tab = new QWidget(this);
  auto* Grid = new QGridLayout(Tab);
  const auto PaneLabel = [&](const char* Name) {
    auto* L = new QLabel(Tab);
    L->setObjectName(QString::fromLatin1(Name));
    L->setCursor(Qt::PointingHandCursor);
    L->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont F = L->font();
    F.setBold(true);
    L->setFont(F);
    // A plain label has no click signal, so its mouse events come to eventFilter of this window,
    // which opens the menu of pane types.
    L->installEventFilter(this);
    return L;
  };
  lbLeftPane = PaneLabel("lbLeftPane");
  lbRightPane = PaneLabel("lbRightPane");
  lbLeftPaneSub = new QLabel(Tab);
  lbRightPaneSub = new QLabel(Tab);
  lbLeftPaneSub->setAlignment(Qt::AlignRight);
  lbRightPaneSub->setAlignment(Qt::AlignRight);
  Grid->addWidget(lbLeftPane, 0, 1);
  Grid->addWidget(lbRightPane, 0, 2);
  Grid->addWidget(lbLeftPaneSub, 1, 1);
  Grid->addWidget(lbRightPaneSub, 1, 2);
  auto* Line = new QFrame(Tab);
  Line->setObjectName(QStringLiteral("blTopLine"));
  Line->setFrameShape(QFrame::HLine);
  Grid->addWidget(Line, 2, 0, 1, 3);
  auto* lbSend = new QLabel(Tr("Sent"), Tab);
  auto* lbRecv = new QLabel(Tr("Received"), Tab);
  auto* lbBoth = new QLabel(Tr("Total"), Tab);
  QFont Bold = lbBoth->font();
  Bold.setBold(true);
  lbBoth->setFont(Bold);
  Grid->addWidget(lbSend, 3, 0);
  Grid->addWidget(lbRecv, 4, 0);
  Grid->addWidget(lbBoth, 5, 0);
  lbLeftSentValue = ValueLabel(Tab, "lbLeftSentValue");
  lbLeftRecvValue = ValueLabel(Tab, "lbLeftRecvValue");
  lbLeftTotalValue = ValueLabel(Tab, "lbLeftTotalValue");
  lbRightSentValue = ValueLabel(Tab, "lbRightSentValue");
  lbRightRecvValue = ValueLabel(Tab, "lbRightRecvValue");
  lbRightTotalValue = ValueLabel(Tab, "lbRightTotalValue");
  Grid->addWidget(lbLeftSentValue, 3, 1);
  Grid->addWidget(lbLeftRecvValue, 4, 1);
  Grid->addWidget(lbLeftTotalValue, 5, 1);
  Grid->addWidget(lbRightSentValue, 3, 2);
  Grid->addWidget(lbRightRecvValue, 4, 2);
  Grid->addWidget(lbRightTotalValue, 5, 2);
  // The empty last row takes all spare height, which keeps the figures together at the top.
  Grid->setRowStretch(6, 1);
  Grid->setColumnStretch(0, 1);
  Grid->setColumnStretch(1, 1);
  Grid->setColumnStretch(2, 1);
  return Tab;
}

void TfmUsageReport::BuildAdapterMenu() {
  // Built again after a restore, which brings the copy's adapters: the
  // adapter shown stays when still listed, else the report counts all.
  if (pmiAllAdapters) {
    // Works on a copy of the action list, since each removal changes the menu's own. All
    // Connections and everything after it go; the chart and hour entries before it stay.
    const QList<QAction*> Items = pmDisplay->actions();
    for (qsizetype I = Items.indexOf(pmiAllAdapters); I >= 0 && I < Items.size(); ++I) {
      pmDisplay->removeAction(Items[I]);
      delete Items[I];
    }
    // Deleted after its actions, so that a rebuilt menu does not leave an unused group on the
    // window each time.
    delete FAdapterGroup;
  }
  FAdapterGroup = new QActionGroup(this);
  pmiAllAdapters = pmDisplay->addAction(Tr("All Connections"));
  const std::string AllCaption = pmiAllAdapters->text().toStdString();
  bool Kept = false;
  // Adds one choice to the exclusive group and marks it when it is the adapter shown. The empty
  // name of All Connections never counts as kept, so that entry is checked by the fallback at the
  // end.
  const auto Add = [&](QAction* A, std::string Name, std::string Caption) {
    A->setCheckable(true);
    FAdapterGroup->addAction(A);
    if (!Name.empty() && Name == FAdapterName) {
      A->setChecked(true);
      FAdapterCaption = Caption;
      Kept = true;
    }
    // The action outlives this call, so it holds its own copies of the name, which filters, and
    // the caption, which the window title shows.
    connect(A, &QAction::triggered, this, [this, Name = std::move(Name), Caption = std::move(Caption)] {
      FAdapterName = Name;
      FAdapterCaption = Caption;
      Platform::RunGuarded([this] { LoadActiveTab(); });
    });
  };
  Add(pmiAllAdapters, "", AllCaption);
  // Active adapters only; the "Applications" pseudo-adapter is no filter.
  for (const TAdapterSnapshot& A : PublishedSnapshot()->Adapters) {
    if (!A.Active || A.Kind == 3) continue;
    QString Caption = ToQt(A.Description);
    // A single ampersand in a menu text marks a shortcut letter; doubled, it is shown as it is, so
    // "R&D" has to be passed as "R&&D". The title gets the description without the doubling.
    Caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    Add(pmDisplay->addAction(Caption), A.Name, A.Description);
  }
  // Reached when no adapter was chosen and also when the chosen one is no longer listed. Name,
  // caption and check mark are set together, so the filter and what is shown agree.
  if (!Kept) {
    FAdapterName.clear();
    FAdapterCaption = AllCaption;
    pmiAllAdapters->setChecked(true);
  }
}

void TfmUsageReport::BuildUserMenu() {
  // Built again after a reset, which may have taken users away: the user
  // shown stays when still stored, else the report falls back to all.
  const std::vector<std::string> Names = GetUserNames(FDb);
  // For an empty name, which stands for all users, clearing changes nothing, so one test serves
  // both cases.
  if (std::find(Names.begin(), Names.end(), FUserName) == Names.end()) FUserName.clear();
  FUserCaption = FUserName.empty() ? Language().Translate("All Users Combined") : FUserName;
  // Clearing the menu removes its actions but not the group, which is a separate child of the
  // menu; without this, one would be left behind at each rebuild.
  for (QActionGroup* Old : pmUsers->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly)) delete Old;
  pmUsers->clear();
  pmiAllUsers = pmUsers->addAction(ToQt(Language().Translate("All Users Combined")));
  auto* Group = new QActionGroup(pmUsers);
  const auto Add = [&](QAction* A, std::string Name) {
    A->setCheckable(true);
    A->setChecked(Name == FUserName);
    Group->addAction(A);
    // FUserName filters and is empty for all users; FUserCaption is for reading only and is also
    // what the reset dialog is given.
    connect(A, &QAction::triggered, this, [this, Name = std::move(Name)] {
      FUserName = Name;
      FUserCaption = Name.empty() ? Language().Translate("All Users Combined") : Name;
      Platform::RunGuarded([this] { LoadActiveTab(); });
    });
  };
  Add(pmiAllUsers, "");
  for (const std::string& Name : Names) {
    // The name is a caption, never a mnemonic or markup.
    QString Caption = ToQt(Name);
    Caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    Add(pmUsers->addAction(Caption), Name);
  }
}

// Read from the menu's check marks at each call, so there is no second copy of the hour choice to
// keep in step. With none checked the hours are ignored.
TUsageFilter TfmUsageReport::GetFrameFilter() const {
  TUsageFilter F;
  F.Status = acAllHours->isChecked() ? hsIgnoreHour
             : acOnPeak->isChecked() ? hsOnPeakHour
             : acOffPeak->isChecked() ? hsOffPeakHour
                                      : hsIgnoreHour;
  F.UserName = FUserName;
  F.AdapterName = FAdapterName;
  return F;
}

TfmUsageReport::TTab TfmUsageReport::ActiveTab() const { return static_cast<TTab>(pcMain->currentIndex()); }

void TfmUsageReport::SelectTab(TTab Tab) { pcMain->setCurrentIndex(Tab); }

// Loads the page now in front, then points the export at its frame. UpdateToolbar comes last
// because it enables Export by that pointer.
void TfmUsageReport::TabChanged() {
  LoadActiveTab();
  const TTab Tab = ActiveTab();
  // One entry for each TTab value, in the same order; the null for General turns the export off
  // there.
  TfmUsageFrame* Frames[] = {nullptr, fmPerDay, fmPerWeek, fmPerMonth, fmPerYear, fmCustom, fmProcess, fmComputer};
  FExportFrame = Frames[Tab];
  UpdateToolbar();
}

void TfmUsageReport::UpdateToolbar() {
  const TTab Tab = ActiveTab();
  // LoadComputers ignores hour, user and adapter, so the menus that choose them, and the reset by
  // user, are off on that tab.
  tbUsers->setEnabled(Tab != tbComputer);
  tbDisplay->setEnabled(Tab != tbComputer);
  acReset->setEnabled(Tab != tbComputer);
  // The General tab has labels and no frame, hence no chart to show.
  acShowChart->setEnabled(Tab != tbGeneral);
  acExport->setEnabled(FExportFrame != nullptr);
}

// Opens the Applications tab for a given range of days, as asked for by a row of one of the date
// lists.
void TfmUsageReport::ShowApplicationsFor(TDateTime DateFrom, TDateTime DateTo) {
  // With the three signals blocked, the steps below cause one load at the end and not one for each
  // changed control.
  const QSignalBlocker B1(deProcessDateLo), B2(deProcessDateHi), B3(cmbProcessPeriod);
  deProcessDateLo->setDate(ToQDate(DateFrom));
  deProcessDateHi->setDate(ToQDate(DateTo));
  // Entry 5 is Custom, for which ApplyProcessPeriod leaves the dates just set alone and enables
  // the edits.
  cmbProcessPeriod->setCurrentIndex(5);
  ApplyProcessPeriod();
  // The page change runs the tab handling too, so Export saves this list.
  if (ActiveTab() == tbProcess)
    TabChanged();
  else
    SelectTab(tbProcess);
}

// Brings the two date edits in line with the chosen period. For a fixed period they show its first
// and last day and are disabled; for Custom, or no selection, they keep their dates and can be
// edited. It does not load anything.
void TfmUsageReport::ApplyProcessPeriod() {
  const int Index = cmbProcessPeriod->currentIndex();
  const bool Custom = Index < 0 || Index > 4;
  if (!Custom) {
    TDateTime First = 0, Last = 0;
    std::string Caption;
    Settings().GetPeriod(Index, Today(), First, Last, Caption);
    // Otherwise each date that changes would start a load, the first of them with a new start and
    // the old end.
    const QSignalBlocker B1(deProcessDateLo), B2(deProcessDateHi);
    deProcessDateLo->setDate(ToQDate(First));
    deProcessDateHi->setDate(ToQDate(Last));
  }
  deProcessDateLo->setEnabled(Custom);
  deProcessDateHi->setEnabled(Custom);
}

// The one way to refresh what is shown. A call that arrives while a load is running is dropped,
// not queued, so an event handled during the load cannot start filling the same tree again.
void TfmUsageReport::LoadActiveTab() {
  if (FLoading) return;
  FLoading = true;
  // Clears the flag on every way out, also when a loader throws; a flag left set would block all
  // later loads.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } Done{FLoading};
  // The monitor's unsaved counts are written first, so the figures read below include the latest
  // traffic. A hook, when set, takes the place of that save.
  if (SaveUsageHook)
    SaveUsageHook();
  else
    TrafficMonitor().SaveNow();
  ShowCaption();
  const TTab Tab = ActiveTab();
  // The day totals are gathered for one user and adapter, which is why the loaders that use them
  // pass only the hour status. Applications and computers are read from the database directly.
  if (Tab != tbProcess && Tab != tbComputer) FDays->Refresh(FUserName, FAdapterName);
  switch (Tab) {
    case tbGeneral: LoadPanes(); break;
    case tbPerDay: LoadDays(); break;
    case tbPerWeek: LoadPeriods(*fmPerWeek, 2); break;
    case tbPerMonth: LoadPeriods(*fmPerMonth, 3); break;
    case tbPerYear: LoadPeriods(*fmPerYear, 4); break;
    case tbCustom: LoadCustom(); break;
    case tbProcess: LoadProcesses(); break;
    case tbComputer: LoadComputers(); break;
  }
}

// For the user "Guest" and an adapter described as "Ethernet" the title reads "Usage Report for
// Guest [Ethernet]"; without an adapter filter the bracket is left out.
void TfmUsageReport::ShowCaption() {
  // All users as one sentence: a language may write them otherwise inside
  // a sentence than as a menu item (German "alle", not "Alle").
  std::string Caption = FUserName.empty() ? Language().Translate("Usage Report for All Users Combined")
                                          : Language().Translate("Usage Report for") + " " + FUserCaption;
  if (!FAdapterName.empty()) Caption += " [" + FAdapterCaption + "]";
  setWindowTitle(ToQt(Caption));
}

// The title and the panes' captions are put together from several texts,
// so a switch of language composes them again.
void TfmUsageReport::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() != QEvent::LanguageChange) return;
  ShowCaption();
  PaneCaptions();
}

// Writes both pane headings and the entries of the menu they open from the same function, so a
// heading reads like its entry. The triangle tells the user that the heading opens a menu.
void TfmUsageReport::PaneCaptions() {
  lbLeftPane->setText(PaneText(Settings().GeneralLeftPane.Get()) + QStringLiteral(" \u25BC"));
  lbRightPane->setText(PaneText(Settings().GeneralRightPane.Get()) + QStringLiteral(" \u25BC"));
  for (QAction* A : pmPaneType->actions())
    if (!A->isSeparator()) A->setText(PaneText(A->data().toInt()));
}

// Gives the figures for one pane and the smaller text under its heading, which is empty where
// there is nothing to add. FDays must have been refreshed for the current user and adapter before,
// as LoadActiveTab does.
TUsageTotals TfmUsageReport::PaneTotals(int Type, std::string& SubCaption) {
  const THourStatus Status = GetFrameFilter().Status;
  SubCaption.clear();
  switch (Type) {
    case ptThisWeek:
    case ptThisMonth:
    case ptThisYear:
    case ptToday: {
      TDateTime First = 0, Last = 0;
      // GetPeriod gives the first and last day of the period around today, and its caption goes
      // straight to the caller.
      Settings().GetPeriod(PeriodKindOf(Type), Today(), First, Last, SubCaption);
      return FDays->Totals(First, Last, Status);
    }
    case ptLastHours:
      // A sliding span of hours can begin in the middle of a day, so it is read from the database
      // and needs the user and adapter passed along.
      return GetRecentUsage(FDb, Status, FUserName, FAdapterName);
    case ptSince: {
      // Asks from day 0, before any data; the returned FirstDay then tells where the data really
      // begins.
      const TUsageTotals T = FDays->Totals(0, Today(), Status);
      // No day with data has no first day to name.
      if (T.FirstDay != 0) SubCaption = FormatShortDate(T.FirstDay);
      return T;
    }
    case ptSession:
      // The running session comes from the monitor's published state; the hour, user and adapter
      // filters do not apply to it.
      return PublishedSnapshot()->Session;
    default:
      // An unknown stored type is counted as today. The call goes one level deep, as ptToday has a
      // case of its own.
      return PaneTotals(ptToday, SubCaption);
  }
}

void TfmUsageReport::LoadPanes() {
  // The captions are read with the values: a restore or another window
  // may have changed the pane types since they were last set.
  PaneCaptions();
  // Pairs each pane's type with its own labels, so one loop fills both sides and they cannot drift
  // apart.
  const struct {
    int Type;
    QLabel *Sub, *Sent, *Recv, *Total;
  } Panes[] = {
      {Settings().GeneralLeftPane.Get(), lbLeftPaneSub, lbLeftSentValue, lbLeftRecvValue, lbLeftTotalValue},
      {Settings().GeneralRightPane.Get(), lbRightPaneSub, lbRightSentValue, lbRightRecvValue, lbRightTotalValue},
  };
  for (const auto& P : Panes) {
    std::string Sub;
    const TUsageTotals T = PaneTotals(P.Type, Sub);
    P.Recv->setText(QStringLiteral("\u25BC ") + ToQt(Formatter().FormatBytes(T.DataIn)));
    P.Sent->setText(QStringLiteral("\u25B2 ") + ToQt(Formatter().FormatBytes(T.DataOut)));
    P.Total->setText(ToQt(Formatter().FormatBytes(T.Total())));
    P.Sub->setText(ToQt(Sub));
  }
}

// Adds one row for each day with data. Day 0 to today is asked first, only to learn the first and
// last day holding data; with none the list stays empty.
void TfmUsageReport::LoadDays() {
  const THourStatus Status = GetFrameFilter().Status;
  // From here the tree is in an update until FinishLoad, so FinishLoad has to run even when no row
  // is added.
  fmPerDay->BeginLoad();
  const TUsageTotals All = FDays->Totals(0, Today(), Status);
  if (All.FirstDay != 0) {
    // Days without rows would be skipped by the frame anyway.
    for (TDateTime Day : FDays->DaysWithData(All.FirstDay, All.LastDay, Status))
      fmPerDay->AddRow(Formatter().FormatDay(Day, true), FormatDateTime("dd mmm", Day),
                       FDays->Totals(Day, Day, Status));
  }
  fmPerDay->FinishLoad();
}

// Walks from the period holding the first day of data to the one holding the last. With calendar
// months and data from 10 March to 5 May it adds March, April and May, then stops as 1 June is
// past the last day.
void TfmUsageReport::LoadPeriods(TfmGeneralUsageFrame& Frame, int Kind) {
  const THourStatus Status = GetFrameFilter().Status;
  Frame.BeginLoad();
  const TUsageTotals All = FDays->Totals(0, Today(), Status);
  if (All.FirstDay != 0) {
    TDateTime First = 0, Last = 0;
    std::string Caption;
    // The first period is the one around the first day of data, so it can begin before that day.
    Settings().GetPeriod(Kind, All.FirstDay, First, Last, Caption);
    while (First != 0 && First <= All.LastDay) {
      const TUsageTotals T = FDays->Totals(First, Last, Status);
      std::string Row, Label;
      if (Kind == 2) {
        Row = FormatDateTime("mmm dd, yyyy", First) + " - " + FormatDateTime("mmm dd, yyyy", Last);
        Label = FormatDateTime("dd mmm", First);
      } else if (Kind == 3) {
        // A month in the settings need not begin on the 1st. From 1 to 31 March both tests hold
        // and the row reads as month and year; from 15 March to 14 April the range is written out.
        const bool Calendar = DecodeDate(First).Day == 1 && DecodeDate(Last + 1).Day == 1;
        Row = Calendar ? FormatDateTime("mmm yyyy", First)
                       : FormatDateTime("mmm dd, yyyy", First) + " - " + FormatDateTime("mmm dd, yyyy", Last);
        Label = FormatDateTime("mmm yyyy", First);
      } else {
        // A year is named after the calendar year in which it begins.
        Row = Label = std::to_string(DecodeDate(First).Year);
      }
      // Periods without traffic are passed on too; the frame leaves them out of the list.
      Frame.AddRow(Row, Label, T);
      // The day after the last one lies in the following period, so asking for it moves on by
      // exactly one. DateOf drops any time of day first.
      const TDateTime Next = DateOf(Last) + 1;
      Settings().GetPeriod(Kind, Next, First, Last, Caption);
      if (First < Next) break;  // a period that does not move on would never end
    }
  }
  Frame.FinishLoad();
}

void TfmUsageReport::LoadCustom() {
  const THourStatus Status = GetFrameFilter().Status;
  fmCustom->BeginLoad();
  // Only the days holding data: a range of years has millions of days.
  for (TDateTime Day :
       FDays->DaysWithData(FromQDate(deCustomDateLo->date()), FromQDate(deCustomDateHi->date()), Status))
    fmCustom->AddRow(Formatter().FormatDay(Day, true), FormatDateTime("dd mmm", Day), FDays->Totals(Day, Day, Status));
  fmCustom->FinishLoad();
}

void TfmUsageReport::LoadProcesses() {
  // The frame asks for the same filter when a row is expanded, so the children are picked by the
  // same rules as the rows here.
  const TUsageFilter F = GetFrameFilter();
  const TDateTime Lo = FromQDate(deProcessDateLo->date()), Hi = FromQDate(deProcessDateHi->date());
  fmProcess->BeginLoad();
  for (const TProcessUsageItem& P : FDb.GetProcessUsage(Lo, Hi, F.Status, F.UserName, F.AdapterName)) {
    // The totals are where the row's dates are kept: its data object is built from names and flags
    // alone.
    TUsageTotals T;
    T.PeriodStart = Lo;
    T.PeriodEnd = Hi;
    T.DataIn = P.DataIn;
    T.DataOut = P.DataOut;
    fmProcess->AddRowData(
        std::make_unique<TProcessData>(P.FileDesc, P.FileName, P.FileBase, P.StoredDesc, P.Excluded, true),
        P.FileDesc, T);
  }
  fmProcess->FinishLoad();
}

// Puts this computer first and the peers after it, over the same days. The list position is the
// period kind; with nothing selected both ends stay 0.
void TfmUsageReport::LoadComputers() {
  TDateTime Lo = 0, Hi = 0;
  const int Index = cmbComputerPeriod->currentIndex();
  if (Index >= 0 && Index <= 4) {
    std::string Caption;
    Settings().GetPeriod(Index, Today(), Lo, Hi, Caption);
  }
  fmComputer->BeginLoad();
  const std::string Local = Language().Translate("This Computer");
  // Counted without regard to hours, user or adapter, as the peers' totals below are asked for by
  // dates alone.
  fmComputer->AddRow(Local, Local, FDb.GetUsage(Lo, Hi, hsIgnoreHour));
  for (const TPeerTotals& P : GetPeerTotals(FDb, Lo, Hi)) {
    TUsageTotals T;
    T.PeriodStart = Lo;
    T.PeriodEnd = Hi;
    T.DataIn = P.DataIn;
    T.DataOut = P.DataOut;
    fmComputer->AddRow(P.Name, P.Name, T);
  }
  fmComputer->FinishLoad();
}

// Both panes share one menu, so the label remembered by eventFilter tells which setting to change.
// The choice is saved at once and not left for the window's closing.
void TfmUsageReport::PaneTypeClicked(int Type) {
  if (FPaneMenuLabel == lbLeftPane)
    Settings().GeneralLeftPane = static_cast<uint8_t>(Type);
  else if (FPaneMenuLabel == lbRightPane)
    Settings().GeneralRightPane = static_cast<uint8_t>(Type);
  Settings().Save();
  PaneCaptions();
  LoadActiveTab();
}

// Opens the pane menu under the heading that was clicked. The event ends here, so the label does
// not handle it too; all other events go on to the base class.
bool TfmUsageReport::eventFilter(QObject* Watched, QEvent* Event) {
  if ((Watched == lbLeftPane || Watched == lbRightPane) && Event->type() == QEvent::MouseButtonRelease) {
    auto* Label = static_cast<QLabel*>(Watched);
    // The menu is shown without waiting for a choice, so the heading has to be remembered for
    // PaneTypeClicked, which runs later.
    FPaneMenuLabel = Label;
    const int Type = Label == lbLeftPane ? Settings().GeneralLeftPane.Get() : Settings().GeneralRightPane.Get();
    // Checking the current type unchecks the one left over from the other pane, as the actions
    // form an exclusive group.
    for (QAction* A : pmPaneType->actions())
      if (!A->isSeparator() && A->data().toInt() == Type) A->setChecked(true);
    pmPaneType->popup(Label->mapToGlobal(QPoint(0, Label->height())));
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

// Keeps the chart switch and the Custom tab's dates for the next time. The user, adapter and hour
// choices are not stored, nor are the dates of the Applications tab.
void TfmUsageReport::StoreViewSettings() {
  Settings().ShowUsageChart = acShowChart->isChecked();
  Settings().CustomDateFrom = FromQDate(deCustomDateLo->date());
  Settings().CustomDateTo = FromQDate(deCustomDateHi->date());
  Settings().Save();
}

void TfmUsageReport::ResetExecute() {
  if (!TfmPassPrompt::CheckPassword(this)) return;
  // Whether an adapter is active is worked out before the dialog opens, as the dialog is given the
  // answer when it is created.
  const auto Adapters = PublishedSnapshot()->Adapters;
  const bool AnyActive =
      std::any_of(Adapters.begin(), Adapters.end(), [](const TAdapterSnapshot& A) { return A.Active; });
  TfmResetInit Dialog(FUserCaption, AnyActive, this);
  if (Dialog.exec() != QDialog::Accepted) return;
  // The monitor deletes first and starts its counters afresh only once the
  // delete has committed: a failure leaves everything as it was.
  TrafficMonitor().ResetUsage(FUserName, Dialog.GetInitialReceived(), Dialog.GetInitialSent(), FDays.get());
  // The menu goes first: it may drop a user who no longer has data, and the load below then
  // already runs with the corrected filter and title.
  BuildUserMenu();
  LoadActiveTab();
}

// Backs up to a given file without a file dialog and returns false when the password is refused.
// BackupExecute calls WriteBackup instead of this, so the user is not asked twice.
bool TfmUsageReport::BackupTo(const std::string& FileName) {
  if (!TfmPassPrompt::CheckPassword(this)) return false;
  WriteBackup(FileName);
  return true;
}

void TfmUsageReport::WriteBackup(const std::string& FileName) {
  // The lock is held for the whole copy, so nothing is written to the database in the middle of it
  // by code that takes the same lock.
  TSQLiteDBEx::TGuard Guard(FDb);
  FDb.BackupTo(FileName, true);
}

// The password is asked before the file: someone without it is not shown
// the folders, and nobody picks a file only to be refused.
void TfmUsageReport::BackupExecute() {
  if (!TfmPassPrompt::CheckPassword(this)) return;
  std::string FileName;
  if (!Platform::ExecuteFileDialog(FileName, "DB3|*.DB3", ".DB3", true)) return;
  WriteBackup(FileName);
}

// The counterpart of BackupTo: the file is given, and false means the password was refused and
// nothing was read.
bool TfmUsageReport::RestoreFrom(const std::string& FileName) {
  if (!TfmPassPrompt::CheckPassword(this)) return false;
  ReadBackup(FileName);
  return true;
}

// Expects the password to have been checked by the caller. The steps build on one another:
// content, day totals, monitor, menus, then the view.
void TfmUsageReport::ReadBackup(const std::string& FileName) {
  {
    // The inner block ends the lock before the monitor, the menus and the message box get their
    // turn.
    TSQLiteDBEx::TGuard Guard(FDb);
    // The live file is never replaced: its content is, after the copy was
    // checked.  Then everything read from the old content is read again.
    FDb.RestoreFrom(FileName);
    // The totals held in memory belong to the old content and are dropped under the same lock that
    // replaced it.
    FDays->Invalidate();
  }
  // The restored adapters, settings and hour grid replace the old ones in
  // the monitor too: its next save would write the old ones back.
  TrafficMonitor().TakeUpRestoredFile();
  // The menus offer the copy's users and adapters, and what is shown is
  // read from the copy under the filters that are left.
  TrafficMonitor().Publish();
  // Both menus may fall back to all when the restored content lacks the chosen adapter or user, so
  // they come before the load that uses these filters.
  BuildAdapterMenu();
  BuildUserMenu();
  LoadActiveTab();
  // Told after the lock is released: the box runs an event loop in which
  // the monitor saves.
  Platform::ShowInformation(Language().Translate("Please restart the app for changes to take effect"));
}

void TfmUsageReport::RestoreExecute() {
  if (!TfmPassPrompt::CheckPassword(this)) return;
  std::string FileName;
  if (!Platform::ExecuteFileDialog(FileName, "DB3|*.DB3", ".DB3", false)) return;
  ReadBackup(FileName);
}

void TfmUsageReport::closeEvent(QCloseEvent* Event) {
  // A hidden window needs no figures, and each tick on the General tab would save the monitor's
  // counters and read the database.
  tmGeneral->stop();
  Platform::RunGuarded([this] { StoreViewSettings(); });
  QWidget::closeEvent(Event);
}

}  // namespace Meterix
