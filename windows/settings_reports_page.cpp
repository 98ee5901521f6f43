/*
 * Lists the automatic report jobs and lets the user add, edit, delete and test them. Each row
 * holds a plain pointer to a job owned by AutoReports().Items, so rows must be bound again through
 * Fill once a job is removed. Additions and edits are saved as soon as their editor is accepted,
 * and a deletion goes to the database before the list. A test runs on a copy in FWorker, which
 * also keeps a second test from starting meanwhile. Build must come before any other method.
 */
#include "windows/settings_reports_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "core/formats/date_format.h"
#include "core/settings/language.h"
#include "core/storage/auto_report_store.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "services/auto_report.h"
#include "shell/vellum_string_tree.h"
#include "windows/auto_reports_edit.h"
#include "windows/dialog_form.h"
#include "windows/dialog_worker.h"
#include "windows/settings_page_tools.h"

namespace Meterix {

namespace {

// The positions in these three lists must match a job's Output, Period and Format values, which
// index them directly when a cell is drawn.
const char* const TypeTexts[] = {"Email", "File", "HTTP POST"};
const char* const FrequencyTexts[] = {"Daily", "Weekly", "Monthly"};
const char* const FormatTexts[] = {"HTML", "CSV", "TXT", "XML", "JSON"};

std::string T(const std::string& English) { return Language().Translate(English); }

// An index outside the list gives an empty cell instead of reading past the array: with the three
// types, index 3 or -1 returns an empty string.
template <size_t N>
std::string ItemText(const char* const (&Texts)[N], int Index, bool Translated) {
  if (Index < 0 || size_t(Index) >= N) return {};
  return Translated ? T(Texts[Index]) : Texts[Index];
}

}  // namespace

TSettingsReportsPage::TSettingsReportsPage(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("tsReports"));
  Build();
}

// Makes no tree, actions or worker; Build has to run before Fill or any action.
TSettingsReportsPage::TSettingsReportsPage(const TBuildLater&) : QWidget(nullptr) {
  setObjectName(QStringLiteral("tsReports"));
}

void TSettingsReportsPage::Build() {
  lbReportsTitle = new QLabel(Tr("Automatic data export to file, email, or web service"), this);
  lbReportsTitle->setObjectName(QStringLiteral("lbReportsTitle"));

  stAutoReports = new TVellumStringTree(this);
  stAutoReports->setObjectName(QStringLiteral("stAutoReports"));
  auto& Columns = stAutoReports->Header().Columns();
  for (const char* Caption : {"Type", "Target", "Frequency", "Format", "Due"}) {
    Columns.Add().SetText(T(Caption));
    Columns[Columns.Count() - 1].SetWidth(ColumnWidth);
  }
  // A column grows beyond its width only where a language's caption or
  // words would not fit in it.
  auto Fit = [this, &Columns](int Column, std::vector<std::string> Texts) {
    // The caption is measured along with the texts. The larger of the two margins is doubled for
    // both sides: with a column margin of 4, a text margin of 4 and a tree margin of 2, Margin is
    // 12, so a text 100 pixels wide needs 112. The column gets that only if it exceeds
    // ColumnWidth.
    Texts.push_back(Columns[Column].Text());
    const int Margin = 2 * std::max(Columns[Column].Margin(), stAutoReports->TextMargin() + stAutoReports->Margin());
    int Width = ColumnWidth;
    for (const std::string& Text : Texts)
      Width = std::max(Width, stAutoReports->fontMetrics().horizontalAdvance(QString::fromStdString(Text)) + Margin);
    Columns[Column].SetWidth(Width);
  };
  Fit(colType, {T(TypeTexts[0]), T(TypeTexts[1]), T(TypeTexts[2])});
  Fit(colFrequency, {T(FrequencyTexts[0]), T(FrequencyTexts[1]), T(FrequencyTexts[2])});
  // The format names are not translated, so only the caption can outgrow the column.
  Fit(colFormat, {});
  Fit(colDue, {});
  stAutoReports->Header().SetAutoSizeIndex(colTarget);
  stAutoReports->SetupTree(clSortHeader);

  FActions = new Platform::TActionList(this);
  // Execute is a pointer to a member function, called on this page. NeedsRow ties the action's
  // enabled state to the selection; "Add" goes without it, since it must work on an empty list.
  auto AddAction = [this](const char* Caption, auto Execute, bool NeedsRow) {
    Platform::TAction* A = FActions->Add(Caption);
    A->setText(Tr(Caption));
    A->OnExecute = [this, Execute](Platform::TAction&) { (this->*Execute)(); };
    if (NeedsRow) A->OnUpdate = [this](Platform::TAction& Action) { AutoReportSelected(Action); };
    return A;
  };
  acAddReport = AddAction("Add", &TSettingsReportsPage::acAddReportExecute, false);
  acUpdateReport = AddAction("Update", &TSettingsReportsPage::acUpdateReportExecute, true);
  acDeleteReport = AddAction("Delete", &TSettingsReportsPage::acDeleteReportExecute, true);
  acTestReport = AddAction("Test", &TSettingsReportsPage::acTestReportExecute, true);

  auto* Buttons = new QHBoxLayout;
  // The button takes its text from the action, so the actions have to exist before the buttons.
  auto MakeButton = [this, Buttons](const char* Name, Platform::TAction* Action) {
    auto* B = new QPushButton(Action->text(), this);
    B->setObjectName(QString::fromLatin1(Name));
    BindButton(B, Action);
    Buttons->addWidget(B);
    return B;
  };
  btAddReport = MakeButton("btAddReport", acAddReport);
  btUpdateReport = MakeButton("btUpdateReport", acUpdateReport);
  btDeleteReport = MakeButton("btDeleteReport", acDeleteReport);
  btTestReport = MakeButton("btTestReport", acTestReport);
  Buttons->addStretch(1);

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(lbReportsTitle);
  Layout->addWidget(stAutoReports, 1);
  Layout->addLayout(Buttons);

  stAutoReports->OnInitNode = [this](Vellum::TBaseVellumTree*, Vellum::PVellumNode, Vellum::PVellumNode Node,
                                     Vellum::TVellumNodeInitStates&) {
    const auto& Items = AutoReports().Items;
    // Binds the row to the job at the same index. A row beyond the end of the list gets null,
    // which OnGetText leaves without text.
    stAutoReports->SetNodeObject(Node, Node->Index < Items.size() ? Items[Node->Index].get() : nullptr);
  };
  stAutoReports->OnGetText = [this](Vellum::TBaseVellumTree*, Vellum::PVellumNode Node, Vellum::TColumnIndex Column,
                                    Vellum::TVSTTextType, std::string& Text) {
    const TAutoReport* R = stAutoReports->GetNodeObjectAs<TAutoReport>(Node);
    if (!R) return;
    switch (Column) {
      case colType: Text = ItemText(TypeTexts, R->Output, true); break;
      case colTarget: Text = R->Target; break;
      case colFrequency: Text = ItemText(FrequencyTexts, R->Period, true); break;
      case colFormat: Text = ItemText(FormatTexts, int(R->Format), false); break;
      case colDue: Text = FormatShortDate(R->NextRun()); break;
      default: break;
    }
  };
  stAutoReports->OnNodeDblClick = [this](Vellum::TBaseVellumTree*, const Vellum::THitInfo&) {
    // The enabled state may date from before this click selected a row, so it is refreshed before
    // it is tested.
    acUpdateReport->Update();
    if (acUpdateReport->isEnabled()) acUpdateReport->Execute();
  };
  // The Test's answer comes back while the page shows; closing it drops
  // the answer with the page.
  FWorker = new TDialogWorker(this, nullptr);
}

void TSettingsReportsPage::Fill() {
  // The rows start over, so each is bound again to the job of its index.
  stAutoReports->SetRootNodeCount(0);
  stAutoReports->SetRootNodeCount(uint32_t(AutoReports().Items.size()));
  stAutoReports->Invalidate();
  // The old selection went with the old rows, so the actions that need a row have to be updated.
  FActions->UpdateAll();
}

// The job still belongs to the list: the pointer must not be kept past its removal. Null without a
// selection.
TAutoReport* TSettingsReportsPage::SelectedReport() {
  Vellum::PVellumNode Node = stAutoReports->GetFirstSelected();
  return Node ? stAutoReports->GetNodeObjectAs<TAutoReport>(Node) : nullptr;
}

// Walks from the first row, so row 2 takes two steps. A row past the end gives null.
TAutoReport* TSettingsReportsPage::RowReport(uint32_t Row) {
  Vellum::PVellumNode Node = stAutoReports->GetFirst();
  for (uint32_t I = 0; Node && I < Row; ++I) Node = stAutoReports->GetNext(Node);
  return Node ? stAutoReports->GetNodeObjectAs<TAutoReport>(Node) : nullptr;
}

// Test needs an idle worker as well as a selected row; the other actions stay usable while a test
// runs.
void TSettingsReportsPage::AutoReportSelected(Platform::TAction& Action) {
  Action.setEnabled(stAutoReports->GetFirstSelected() != nullptr && (&Action != acTestReport || !FWorker->Busy()));
}

void TSettingsReportsPage::acAddReportExecute() {
  auto Report = std::make_shared<TAutoReport>();
  // The new identifier is what a later deletion uses to find the job's row in the database.
  Report->Name = TAutoReportGuid::New();
  TfmAutoReportsEdit Editor(this);
  Editor.LoadFrom(*Report);
  if (Editor.exec() != QDialog::Accepted) return;
  Editor.SaveTo(*Report);
  // The job joins the list only after the editor is accepted, so a cancelled one is simply
  // dropped. The list holds shared pointers, so its growth does not move the jobs that existing
  // rows point to.
  AutoReports().Items.push_back(Report);
  AutoReports().Save();
  stAutoReports->SetRootNodeCount(uint32_t(AutoReports().Items.size()));
  stAutoReports->Invalidate();
}

void TSettingsReportsPage::acUpdateReportExecute() {
  TAutoReport* Report = SelectedReport();
  if (!Report) return;
  TfmAutoReportsEdit Editor(this);
  Editor.LoadFrom(*Report);
  if (Editor.exec() != QDialog::Accepted) return;
  Editor.SaveTo(*Report);
  AutoReports().Save();
  // The job was changed in place and its row still points to it, so repainting is enough.
  stAutoReports->Invalidate();
}

void TSettingsReportsPage::acDeleteReportExecute() {
  TAutoReport* Report = SelectedReport();
  if (!Report) return;
  // A job whose row is gone already stays listed: what the list shows is
  // what the table holds.
  if (!DeleteAutoReportRow(Database(), Report->Name.ToString())) return;
  auto& Items = AutoReports().Items;
  // Compares addresses only. Erasing gives up the list's share, which may destroy the job, so
  // Report must not be used afterwards; Fill then removes the rows that still hold the old
  // pointer.
  Items.erase(std::remove_if(Items.begin(), Items.end(), [Report](const TAutoReportPtr& P) { return P.get() == Report; }),
              Items.end());
  Fill();
}

void TSettingsReportsPage::acTestReportExecute() {
  const TAutoReport* Report = SelectedReport();
  if (!Report) return;
  // The worker runs a copy: the job may be edited or deleted meanwhile,
  // and a test leaves its error text and schedule alone.
  auto Copy = std::make_shared<TAutoReport>(*Report);
  // The work returns a second function that shows the outcome. Copy is shared with the lambda, so
  // it outlives this method.
  FWorker->Run([Copy]() -> TDialogWorker::TFinish {
    const bool Success = Copy->Execute();
    // Execute has finished by now, so the error text captured here is the one this run left.
    return [Success, Error = Copy->ErrorText] {
      if (Success) Platform::ShowInformation(T("Report completed"));
      else Platform::ShowError(T("Error running report") + "\r\n\r\n" + Error);
    };
  });
  // Disables Test at once, now that the worker is busy.
  FActions->UpdateAll();
}

}  // namespace Meterix
