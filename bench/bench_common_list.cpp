// The list windows' tree (offscreen), each figure the best of a few runs,
// printed beside its reference from the same run and its budget:
//   1,000,000 rows sorted by the default comparison (natural order of the
//   shown texts, fetched through the text event), beside std::stable_sort
//   of the same texts with StrCmpLogical; both orders must agree;
//   Save to File of 100,000 rows of 8 columns in each of the five formats
//   (text event per cell, number test, a new file put in place by rename
//   after fsync), beside the report writer alone writing the same cells
//   through the same replacing file stream in the same folder: both sides
//   do the same durable work (fsync, rename, the folder's fsync), which on
//   a disk takes as long as the formatting itself, so the ratio shows what
//   the list adds (text events, number test), not the disk's flush;
//   Copy All of those 100,000 rows onto the clipboard.
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/formats/report_writer_csv.h"
#include "core/formats/report_writer_html.h"
#include "core/formats/report_writer_json.h"
#include "core/formats/report_writer_text.h"
#include "core/formats/report_writer_xml.h"
#include "core/formats/replacing_file_stream.h"
#include "core/formats/stream.h"
#include "core/settings/natural_sort.h"
#include "core/system/gui_dispatcher.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/vellum_string_tree.h"

namespace {

using namespace Meterix;
using TClock = std::chrono::steady_clock;

constexpr uint32_t SortRows = 1000000;
constexpr uint32_t SaveRows = 100000;
constexpr int Columns = 8;
constexpr int Runs = 3;

double Ms(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

double Best(const std::function<double()>& Run) {
  double B = 1e300;
  for (int I = 0; I < Runs; ++I) B = std::min(B, Run());
  return B;
}

void Row(const char* What, double Value, const char* Budget, const char* Reference, double ReferenceValue) {
  std::printf("%-34s %9.1f ms  %-26s %9.1f ms  ratio %.2f  budget %s\n", What, Value, Reference, ReferenceValue,
              ReferenceValue > 0 ? Value / ReferenceValue : 0.0, Budget);
}

// Texts the way list windows show them: names with numbers in them,
// numbers, sizes; some repeat, so the sort's stability shows.
std::vector<std::string> MakeTexts(uint32_t Count, uint32_t Seed) {
  std::mt19937 Random(Seed);
  static const char* Stems[] = {"chrome", "firefox", "ssh", "Update Service", "svchost", "item", "host-", ""};
  std::vector<std::string> Out;
  Out.reserve(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    const uint32_t R = Random();
    switch (R % 4) {
      case 0: Out.push_back(std::string(Stems[R / 4 % 8]) + std::to_string(R / 32 % 5000)); break;
      case 1: Out.push_back(std::to_string(R / 4 % 10000000)); break;
      case 2: Out.push_back(std::to_string(R / 4 % 1000) + "." + std::to_string(R / 4000 % 10) + " MB"); break;
      default: Out.push_back("10.0." + std::to_string(R / 4 % 256) + "." + std::to_string(R / 1024 % 256)); break;
    }
  }
  return Out;
}

void SortBench() {
  const std::vector<std::string> Texts = MakeTexts(SortRows, 7);
  std::vector<std::string> Reference;
  const double Ref = Best([&] {
    Reference = Texts;
    const auto Start = TClock::now();
    std::stable_sort(Reference.begin(), Reference.end(),
                     [](const std::string& A, const std::string& B) { return StrCmpLogical(A, B) < 0; });
    return Ms(Start);
  });
  bool SameOrder = true;
  const double Ours = Best([&] {
    TVellumStringTree Tree;
    Tree.SetupTree(0x37);
    Tree.Header().Columns().Add().SetText("Name");
    // Texts for the one column only, as a window answers: the sort by "no
    // column" at the end of the fill bracket must not order the list.
    Tree.OnGetText = [&Tree](Vellum::TBaseVellumTree*, Vellum::PVellumNode Node, Vellum::TColumnIndex Column,
                             Vellum::TVSTTextType, std::string& Text) {
      if (Column == 0) Text = *Tree.GetNodeObjectAs<const std::string>(Node);
    };
    Tree.BeginUpdate();
    for (const std::string& T : Texts) Tree.SetNodeObject(Tree.AddChild(nullptr), const_cast<std::string*>(&T));
    Tree.EndUpdate();
    if (*Tree.GetNodeObjectAs<const std::string>(Tree.GetFirst()) != Texts.front()) SameOrder = false;
    const auto Start = TClock::now();
    Tree.SortTree(0, Vellum::sdAscending);
    const double T = Ms(Start);
    size_t I = 0;
    for (Vellum::PVellumNode N = Tree.GetFirst(); N; N = Tree.GetNextSibling(N), ++I)
      SameOrder = SameOrder && *Tree.GetNodeObjectAs<const std::string>(N) == Reference[I];
    return T;
  });
  Row("sort 1,000,000 rows (natural)", Ours, "<= 2x", "std::stable_sort", Ref);
  std::printf("%-34s %s\n", "  same order as the reference", SameOrder ? "yes" : "NO");
}

struct TCells {
  std::string Cell[Columns];
};

void SaveAndCopyBench(const std::string& Folder) {
  const std::vector<std::string> Texts = MakeTexts(SaveRows * Columns, 11);
  std::vector<TCells> Rows(SaveRows);
  for (uint32_t R = 0; R < SaveRows; ++R)
    for (int C = 0; C < Columns; ++C) Rows[R].Cell[C] = Texts[size_t(R) * Columns + size_t(C)];
  std::vector<std::string> Names;
  for (int C = 0; C < Columns; ++C) Names.push_back("Column " + std::to_string(C + 1));

  QWidget Form;
  Form.setWindowTitle("Connections");
  auto* Tree = new TVellumStringTree(&Form);
  Tree->SetupTree(0x37);
  for (const auto& N : Names) Tree->Header().Columns().Add().SetText(N);
  Tree->OnGetText = [Tree](Vellum::TBaseVellumTree*, Vellum::PVellumNode Node, Vellum::TColumnIndex Column,
                           Vellum::TVSTTextType, std::string& Text) {
    if (Column >= 0 && Column < Columns) Text = Tree->GetNodeObjectAs<const TCells>(Node)->Cell[Column];
  };
  Tree->BeginUpdate();
  for (const TCells& R : Rows) Tree->SetNodeObject(Tree->AddChild(nullptr), const_cast<TCells*>(&R));
  Tree->EndUpdate();

  using TMake = std::function<std::unique_ptr<TReportWriter>(TStream&)>;
  const std::pair<const char*, TMake> Formats[] = {
      {"txt", [](TStream& S) { return std::make_unique<TTextReportWriter>(S); }},
      {"csv", [](TStream& S) { return std::make_unique<TCSVReportWriter>(S); }},
      {"htm", [](TStream& S) { return std::make_unique<THTMLReportWriter>(S); }},
      {"xml", [](TStream& S) { return std::make_unique<TXMLReportWriter>(S); }},
      {"json", [](TStream& S) { return std::make_unique<TJSONReportWriter>(S); }},
  };
  for (const auto& [Ext, Make] : Formats) {
    const std::string Ours = Folder + "/list." + Ext, Alone = Folder + "/alone." + Ext;
    const double Writer = Best([&] {
      const auto Start = TClock::now();
      TReplacingFileStream F(Alone);
      auto W = Make(F);
      W->BeginTable("export", "Connections");
      W->WriteHeader(Names);
      for (const TCells& R : Rows) {
        W->BeginRecord();
        for (const std::string& Cell : R.Cell) W->WriteValue(Cell);
        W->EndRecord();
      }
      W->EndTable();
      W->Close();
      W.reset();
      F.Commit();
      return Ms(Start);
    });
    const double Save = Best([&] {
      const auto Start = TClock::now();
      Tree->SaveToFile(Ours);
      return Ms(Start);
    });
    const std::string What = std::string("save 100,000 x 8 as .") + Ext;
    Row(What.c_str(), Save, "<= 1.5x", "the writer alone", Writer);
    std::filesystem::remove(Ours);
    std::filesystem::remove(Alone);
  }

  const double Copy = Best([&] {
    const auto Start = TClock::now();
    Tree->CopyRows(false);
    return Ms(Start);
  });
  std::printf("%-34s %9.1f ms  budget <= 500 ms\n", "Copy All of 100,000 x 8", Copy);
}

}  // namespace

int main(int Argc, char** Argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(Argc, Argv);
  // As the program does: the tree's background work reports through it.
  TQtGuiDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  // The writers need the locale's list separator and date forms.
  struct TBenchLocale : TReportLocale {
    char ListSeparator() const override { return ','; }
    std::string ShortDate(TDateTime) const override { return "01.01.2026"; }
    std::string LongTime(TDateTime) const override { return "12:00:00"; }
  } Locale;
  SetReportLocale(&Locale);
  const std::string Folder = std::filesystem::temp_directory_path() / ("bench_common_list." + std::to_string(getpid()));
  std::filesystem::create_directories(Folder);
  std::printf("list windows' tree (best of %d)\n", Runs);
  SortBench();
  SaveAndCopyBench(Folder);
  std::filesystem::remove_all(Folder);
  SetReportLocale(nullptr);
  SetGuiDispatcher(nullptr);
  return 0;
}
