// Cells are assembled in one reused string and written with their separator
// in one call.
#include "core/formats/report_writer_csv.h"

namespace Meterix {

std::atomic<int> CSVEncoding{0};
std::atomic<char> CSVSeparator{0};

namespace {

const TTextEncoding& ChosenEncoding() {
  switch (CSVEncoding.load()) {
    case 1: return TTextEncoding::UTF8();
    case 2: return TTextEncoding::Unicode();
    default: return TTextEncoding::Default();
  }
}

char ChosenSeparator() {
  const char S = CSVSeparator.load();
  return S != 0 ? S : ReportLocale().ListSeparator();
}

}  // namespace

TCSVReportWriter::TCSVReportWriter(TStream& Stream)
    : FSeparator(ChosenSeparator()), FWriter(Stream, ChosenEncoding()) {}

TCSVReportWriter::~TCSVReportWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; callers who need to know call Close.
  }
}

void TCSVReportWriter::Close() {
  if (FClosed) return;
  FClosed = true;
  FWriter.Flush();
}

void TCSVReportWriter::BeginTable(std::string_view, std::string_view Caption) {
  if (FWriter.StreamSize() == 0 && Caption.empty()) return;
  // The caption is one cell of its own line, quoted like any value.
  FCell.clear();
  AppendValue(Caption);
  FWriter.WriteLine(FCell);
}

void TCSVReportWriter::AppendValue(std::string_view Value) {
  const char Special[] = {'"', ' ', '\r', '\n', FSeparator};
  if (Value.find_first_of(std::string_view(Special, sizeof Special)) != std::string_view::npos) AppendQuoted(Value);
  else FCell.append(Value);
}

void TCSVReportWriter::AppendQuoted(std::string_view Value) {
  FCell += '"';
  size_t Run = 0;
  for (size_t I = 0; I < Value.size(); ++I) {
    if (Value[I] != '"') continue;
    FCell.append(Value.data() + Run, I + 1 - Run);
    FCell += '"';
    Run = I + 1;
  }
  FCell.append(Value.data() + Run, Value.size() - Run);
  FCell += '"';
}

void TCSVReportWriter::WriteHeader(const std::vector<std::string>& Names) {
  FColumn = 0;
  FColumnCount = static_cast<int32_t>(Names.size());
  FCell.clear();
  for (size_t I = 0; I < Names.size(); ++I) {
    if (I > 0) FCell += FSeparator;
    AppendQuoted(Names[I]);
  }
  FWriter.WriteLine(FCell);
}

void TCSVReportWriter::WriteValue(std::string_view Value) {
  FCell.clear();
  AppendValue(Value);
  ++FColumn;
  if (FColumn < FColumnCount) FCell += FSeparator;
  FWriter.Write(FCell);
}

}  // namespace Meterix
