// The five report writers on one table of awkward values: each output is
// compared byte for byte with a golden file and read back by a real parser
// (jq and Python's json, xmllint and ElementTree, xmllint's HTML parser and
// Python's html.parser, Python's csv) to the same cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/formats/json_document.h"
#include "core/formats/json_writer.h"
#include "core/formats/report_writer_csv.h"
#include "core/formats/report_writer_html.h"
#include "core/formats/report_writer_json.h"
#include "core/formats/report_writer_text.h"
#include "core/formats/report_writer_xml.h"
#include "core/tests/pinned_report_locale.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::ReadFile;
using Testing::RunProgram;

// A cell is a text, or a date or time the writer formats itself.
struct TValue {
  // The private constructor alone sets Date or Time, so When has a meaning for those two kinds and
  // Text stays empty for them.
  enum class TKind { Text, Date, Time } Kind = TKind::Text;
  std::string Text;
  TDateTime When = 0;
  // Both text constructors are implicit on purpose of use: the tables below can mix plain literals
  // with Date and Time values in one braced row.
  TValue(const char* T) : Text(T) {}
  TValue(std::string T) : Text(std::move(T)) {}
  static TValue Date(int Y, int M, int D) { return TValue(TKind::Date, EncodeDate(Y, M, D)); }
  static TValue Time(int H, int N, int S) { return TValue(TKind::Time, EncodeTime(H, N, S)); }

  // What a reader finds in the file.
  std::string Shown(bool Formatted) const {
    // Formatted selects the display text of the pinned locale, otherwise the neutral form. March
    // 1, 2026 is 01.03.2026 or 2026-03-01, and five seconds past midnight is "0:00:05 Uhr" or
    // "00:00:05". A text is the same in both.
    const TDateParts D = DecodeDate(When);
    const TTimeParts T = DecodeTime(When);
    char Buf[32];
    switch (Kind) {
      case TKind::Text: return Text;
      case TKind::Date:
        if (Formatted) return Testing::PinnedShortDate(When);
        snprintf(Buf, sizeof Buf, "%04d-%02d-%02d", D.Year, D.Month, D.Day);
        return Buf;
      case TKind::Time:
        if (Formatted) return Testing::PinnedLongTime(When);
        snprintf(Buf, sizeof Buf, "%02d:%02d:%02d", T.Hour, T.Minute, T.Second);
        return Buf;
    }
    return {};
  }
  // Passes the raw date or time on, so the writer under test does the formatting and Shown
  // predicts the result independently.
  void WriteTo(TReportWriter& W) const {
    if (Kind == TKind::Date) W.WriteDate(When);
    else if (Kind == TKind::Time) W.WriteTime(When);
    else W.WriteValue(Text);
  }

 private:
  TValue(TKind K, TDateTime W) : Kind(K), When(W) {}
};

// XmlNames, the cells of each row and the Summary follow the order of Headers, and the helpers
// below match them by index. A new column needs an entry in each of them.
struct TTable {
  std::string Id, Caption;
  std::vector<std::string> Headers;
  std::vector<std::string> XmlNames;  // expected element names
  std::vector<std::vector<TValue>> Rows;
  std::vector<TValue> Summary;  // empty: none
};

// Built at the first call and shared by reference afterwards. The first table holds the limits of
// 64-bit integers and one value past them, numbers in odd spelling, quotes, separators, markup,
// line breaks and non-ASCII text. The second has no caption and no summary, to cover both gaps.
// Literals such as "\x9F" "e" are split because a hex escape would otherwise take the following e
// as another digit.
const std::vector<TTable>& AwkwardTables() {
  static const std::vector<TTable> Tables = {
      {"usage",
       "Usage of \"May\" <2026>, all; users",
       {"Application", "Bytes Received", "Comment", "Gr\xC3\xB6\xC3\x9F" "e", "2nd <Col> & \"x\"", "Day", "Time"},
       {"application", "bytes-received", "comment", "gr\xC3\xB6\xC3\x9F" "e", "_2nd-_col_-_-_x_", "day", "time"},
       {{"firefox", "18446744073709551615", "said \"hi\", then left", "\xC3\x84pfel; \xC3\x96l", "007",
         TValue::Date(2026, 3, 1), TValue::Time(13, 15, 0)},
        {"a,b;c", "-9223372036854775808", "line1\r\nline2", "", "<&>'", TValue::Date(1999, 12, 31),
         TValue::Time(0, 0, 5)},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "18446744073709551616", " leading blank", "tab\there", "-0",
         TValue::Date(2026, 12, 14), TValue::Time(23, 59, 59)}},
       {"Total", "12", "", "\xE2\x82\xAC", "+1", "", ""}},
      {"x\"y&z", "", {"Name", "VALUE"}, {"name", "value"}, {{"a", "0"}, {"b", "-1"}}, {}},
  };
  return Tables;
}

// The order of calls a writer expects: table, header, records, summary, end of table, and Close
// once at the end. The header comes before any cell because JSON and XML name their cells after
// it.
void WriteTables(TReportWriter& W, const std::vector<TTable>& Tables) {
  for (const auto& T : Tables) {
    W.BeginTable(T.Id, T.Caption);
    W.WriteHeader(T.Headers);
    for (const auto& Row : T.Rows) {
      W.BeginRecord();
      for (const auto& V : Row) V.WriteTo(W);
      W.EndRecord();
    }
    if (!T.Summary.empty()) {
      W.BeginSummary();
      for (const auto& V : T.Summary) V.WriteTo(W);
      W.EndSummary();
    }
    W.EndTable();
  }
  W.Close();
}

// Writes the tables into a file of the test folder with the writer Make
// returns, and returns the file's path.
class ReportWriters : public Testing::TempDataFolderTest {
 protected:
  // Encoding 1 is UTF-8 with a mark, and separator 0 leaves the choice to the locale's list
  // separator, here a semicolon. The title holds markup characters, so the HTML test also covers
  // its escaping.
  void SetUp() override {
    CSVEncoding = 1;
    CSVSeparator = 0;
    SetHTMLReportTitle("Meterix <report> & \"more\"");
  }
  // These are process-wide settings that tests change midway, so they are put back for whatever
  // runs next.
  void TearDown() override {
    CSVEncoding = 0;
    CSVSeparator = 0;
    SetHTMLReportTitle("");
  }

  // The writer is declared after the stream and therefore destroyed before it, as it still refers
  // to it. Both are gone when the caller gets the path, so the file is closed before it is read.
  std::string Write(const std::string& Name, const std::function<std::unique_ptr<TReportWriter>(TStream&)>& Make,
                    const std::vector<TTable>& Tables = AwkwardTables()) {
    const std::string Path = DataFolder.File(Name);
    TFileStream F(Path, TFileStream::TMode::Create);
    auto W = Make(F);
    WriteTables(*W, Tables);
    return Path;
  }

  static void ExpectGolden(const std::string& Path, const std::string& Golden) {
    const std::string Want = ReadFile(std::string(METERIX_SOURCE_DIR) + "/core/tests/data/" + Golden);
    const std::string Got = ReadFile(Path);
    // Does not stop the test, so with an empty golden file the output is still saved below and can
    // be inspected.
    EXPECT_FALSE(Want.empty()) << "golden file " << Golden << " is missing";
    // The copy gets the golden file's name, which makes the two easy to compare. An older copy is
    // overwritten.
    if (Got != Want) {
      std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
      std::filesystem::copy_file(Path, std::string(METERIX_ARTIFACT_DIR) + "/" + Golden,
                                 std::filesystem::copy_options::overwrite_existing);
      ADD_FAILURE() << Golden << " differs; the output was saved under " << METERIX_ARTIFACT_DIR;
    }
  }

  // The expected cells go to the reader script as JSON text, and exit status 0 means success;
  // whatever the script printed becomes the failure message.
  static void ExpectReadBack(const std::vector<std::string>& Args, const TJsonDocument& Expected) {
    std::vector<std::string> Command = {"/usr/bin/python3",
                                        std::string(METERIX_SOURCE_DIR) + "/core/tests/data/read_report.py"};
    Command.insert(Command.end(), Args.begin(), Args.end());
    std::string Out;
    EXPECT_EQ(RunProgram(Command, &Out, Expected.SaveToString(false)), 0) << Out;
  }

  // The fixture is built anew for each test, so the locale is installed before SetUp and removed
  // after TearDown.
  Testing::TPinnedReportLocale Locale{';'};
};

// Appends to what the array already holds and returns it, so calls can be nested; with no texts
// the array stays as it is.
TJsonNode* AddStrings(TJsonNode* Array, const std::vector<std::string>& Texts) {
  for (const auto& T : Texts) Array->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkString))->SetString(T);
  return Array;
}

std::vector<std::string> Shown(const std::vector<TValue>& Row, bool Formatted) {
  std::vector<std::string> R;
  for (const auto& V : Row) R.push_back(V.Shown(Formatted));
  return R;
}

// Plain text has no parser to read it back, so the golden file decides alone;
// TextLayoutCountsCharacters spells out the column rules.
TEST_F(ReportWriters, Text) {
  const std::string Path = Write("report.txt", [](TStream& S) { return std::make_unique<TTextReportWriter>(S); });
  ExpectGolden(Path, "report.txt");
}

TEST_F(ReportWriters, CsvReadsBackToTheSameCells) {
  const std::string Path = Write("report.csv", [](TStream& S) { return std::make_unique<TCSVReportWriter>(S); });
  ExpectGolden(Path, "report.csv");

  // Expected rows: each table's caption line, the header, the rows, the
  // summary and the empty line that ends the table.
  TJsonDocument Want;
  // One flat list of rows for both tables, as a CSV reader does not know where a table ends.
  TJsonNode* Rows = Want.NewRoot(TJsonKind::jkArray);
  for (const auto& T : AwkwardTables()) {
    // With UTF-8 an empty caption still takes a line, which reads back as a row without cells.
    if (T.Caption.empty()) AddStrings(Rows->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkArray)), {});
    else AddStrings(Rows->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkArray)), {T.Caption});
    AddStrings(Rows->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkArray)), T.Headers);
    for (const auto& R : T.Rows) {
      AddStrings(Rows->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkArray)), Shown(R, false));
    }
    if (!T.Summary.empty()) {
      AddStrings(Rows->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkArray)), Shown(T.Summary, false));
    }
    Rows->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkArray));
  }
  // Python's utf-8-sig codec drops the mark; with plain utf-8 it would stick to the first cell.
  ExpectReadBack({"csv", Path, "utf-8-sig", ";"}, Want);

  // The same cells in UTF-16 with a comma as separator.
  CSVEncoding = 2;
  CSVSeparator = ',';
  const std::string Utf16 = Write("utf16.csv", [](TStream& S) { return std::make_unique<TCSVReportWriter>(S); });
  // The little-endian mark, then the opening quote and the U of "Usage" in two bytes each. The
  // length is given because the text contains zero bytes, which would end a C string early.
  EXPECT_EQ(ReadFile(Utf16).substr(0, 6), std::string("\xFF\xFE\"\0U\0", 6));
  // The same expected rows still hold: another separator changes which cells are quoted, and the
  // reader undoes the quoting.
  ExpectReadBack({"csv", Utf16, "utf-16", ","}, Want);
}

TEST_F(ReportWriters, CsvInTheSystemCodePage) {
  // The C locale's code page is ASCII: no mark, the header first (the
  // caption is empty), characters ASCII cannot hold as '?'.
  ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
  CSVEncoding = 0;
  // Empty id and caption, so the output shows what each encoding does with a missing caption.
  const std::vector<TTable> Tables = {{"", "", {"Name", "Size"}, {}, {{"Gr\xC3\xBC\xC3\x9F" "e", "1"}}, {}}};
  const std::string Path =
      Write("ascii.csv", [](TStream& S) { return std::make_unique<TCSVReportWriter>(S); }, Tables);
  // The u with umlaut turns into a question mark, while the sharp s is written as "ss".
  EXPECT_EQ(ReadFile(Path), "\"Name\";\"Size\"\r\nGr?sse;1\r\n\r\n");
  // With UTF-8 the file starts with the mark and the empty caption line.
  CSVEncoding = 1;
  const std::string Marked =
      Write("marked.csv", [](TStream& S) { return std::make_unique<TCSVReportWriter>(S); }, Tables);
  EXPECT_EQ(ReadFile(Marked), "\xEF\xBB\xBF\r\n\"Name\";\"Size\"\r\nGr\xC3\xBC\xC3\x9F" "e;1\r\n\r\n");
}

// A cell is quoted when it holds a space, a quote, a line break character or the separator in
// force, and inner quotes are doubled. So a;b is quoted here and a,b is not.
TEST_F(ReportWriters, CsvQuoting) {
  struct TCase {
    std::string Value, Written;
  };
  const TCase Cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"two words", "\"two words\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"a;b", "\"a;b\""},  // the separator
      {"a,b", "a,b"},      // not the separator here
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
      {"\"", "\"\"\"\""},
  };
  for (const auto& C : Cases) {
    TMemoryStream S;
    {
      // Neither BeginTable nor EndTable is called, so there is no caption line and no empty line
      // at the end. Header cells are quoted even when they are plain words.
      TCSVReportWriter W(S);
      W.WriteHeader({"h", "i"});
      W.BeginRecord();
      W.WriteValue(C.Value);
      W.WriteValue("end");
      W.EndRecord();
      W.Close();
    }
    EXPECT_EQ(S.Data(), "\xEF\xBB\xBF\"h\";\"i\"\r\n" + C.Written + ";end\r\n") << C.Value;
  }
}

TEST_F(ReportWriters, HtmlReadsBackToTheSameCells) {
  const std::string Path = Write("report.htm", [](TStream& S) { return std::make_unique<THTMLReportWriter>(S); });
  ExpectGolden(Path, "report.htm");
  TJsonDocument Want;
  TJsonNode* Root = Want.NewRoot(TJsonKind::jkObject);
  Root->AddString("title", "Meterix <report> & \"more\"");
  TJsonNode* Tables = Root->AddArray("tables");
  for (const auto& T : AwkwardTables()) {
    TJsonNode* O = Tables->AppendObject();
    O->AddString("id", T.Id);
    O->AddString("caption", T.Caption);
    AddStrings(O->AddArray("header"), T.Headers);
    TJsonNode* Rows = O->AddArray("rows");
    for (const auto& R : T.Rows) {
      // HTML is meant for display, so dates and times are expected in the locale's form, unlike in
      // CSV, XML and JSON.
      AddStrings(Rows->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkArray)), Shown(R, true));
    }
    // A missing summary is an explicit null, which keeps it apart from a summary without cells.
    if (T.Summary.empty()) O->AddValue(TJsonKind::jkNull, "summary", true);
    else AddStrings(O->AddArray("summary"), Shown(T.Summary, true));
  }
  ExpectReadBack({"html", Path}, Want);
}

// Removes the CR of each CRLF pair, so "line1\r\nline2" becomes "line1\nline2". A CR standing
// alone is left as it is; the tables contain none.
std::string XmlText(std::string S) {
  // XML parsers hand line ends over as LF.
  for (size_t P; (P = S.find("\r\n")) != std::string::npos;) S.erase(P, 1);
  return S;
}

// Each cell becomes a pair of element name and text. The names come from the handwritten XmlNames,
// so a mistake in the name conversion cannot hide by appearing on both sides.
TJsonNode* AddXmlCells(TJsonNode* Array, const TTable& T, const std::vector<TValue>& Row) {
  for (size_t I = 0; I < Row.size(); ++I) {
    AddStrings(Array->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkArray)),
               {T.XmlNames[I], XmlText(Row[I].Shown(false))});
  }
  return Array;
}

TEST_F(ReportWriters, XmlReadsBackToTheSameCells) {
  const std::string Path = Write("report.xml", [](TStream& S) { return std::make_unique<TXMLReportWriter>(S); });
  ExpectGolden(Path, "report.xml");
  std::string Out;
  // A separate check that the file is well-formed, with a parser other than the one the script
  // uses.
  EXPECT_EQ(RunProgram({"xmllint", "--noout", Path}, &Out), 0) << "xmllint refused the report";

  TJsonDocument Want;
  TJsonNode* Tables = Want.NewRoot(TJsonKind::jkArray);
  for (const auto& T : AwkwardTables()) {
    TJsonNode* O = Tables->AppendObject();
    O->AddString("id", T.Id);
    O->AddString("caption", T.Caption);
    TJsonNode* Rows = O->AddArray("rows");
    for (const auto& R : T.Rows) AddXmlCells(Rows->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkArray)), T, R);
    // Id and caption are expected even when empty, while a missing summary reads back as null.
    if (T.Summary.empty()) O->AddValue(TJsonKind::jkNull, "summary", true);
    else AddXmlCells(O->AddArray("summary"), T, T.Summary);
  }
  ExpectReadBack({"xml", Path}, Want);
}

// The value as the JSON writer must give it: a number only for the
// canonical text of a 64-bit integer.  Decided here by hand for each cell of
// the table, not by the writer's own rule.
bool IsNumberCell(const std::string& Text) {
  // "007", "-0", "+1" and 18446744073709551616 are left out because they must stay strings. A new
  // number in AwkwardTables has to be added here as well.
  static const std::vector<std::string> Numbers = {"18446744073709551615", "-9223372036854775808", "12", "0", "-1"};
  return std::find(Numbers.begin(), Numbers.end(), Text) != Numbers.end();
}

void AddJsonCells(TJsonNode* Object, const TTable& T, const std::vector<TValue>& Row) {
  for (size_t I = 0; I < Row.size(); ++I) {
    const std::string Text = Row[I].Shown(false);
    const std::string Name = ReportElementName(T.Headers[I]);
    // The number is handed over as text, so its digits do not depend on a conversion; a double
    // could not hold 18446744073709551615 exactly.
    if (IsNumberCell(Text)) Object->AddValue(TJsonKind::jkNumber, Name, true)->SetNumber(Text);
    else Object->AddString(Name, Text);
  }
}

TEST_F(ReportWriters, JsonReadsBackToTheSameValues) {
  const std::string Path = Write("report.json", [](TStream& S) { return std::make_unique<TJSONReportWriter>(S); });
  ExpectGolden(Path, "report.json");
  std::string Out;
  // With -e jq's exit status follows the result, so a wrong number of tables fails as well as a
  // syntax error.
  EXPECT_EQ(RunProgram({"jq", "-e", ".tables | length == 2", Path}, &Out), 0) << "jq refused the report: " << Out;

  TJsonDocument Want;
  TJsonNode* Tables = Want.NewRoot(TJsonKind::jkObject)->AddArray("tables");
  for (const auto& T : AwkwardTables()) {
    TJsonNode* O = Tables->AppendObject();
    // JSON leaves out an empty id, an empty caption and a missing summary altogether, where the
    // XML reader reports empty strings and null.
    if (!T.Id.empty()) O->AddString("id", T.Id);
    if (!T.Caption.empty()) O->AddString("caption", T.Caption);
    TJsonNode* Records = O->AddArray("records");
    for (const auto& R : T.Rows) AddJsonCells(Records->AppendObject(), T, R);
    if (!T.Summary.empty()) AddJsonCells(O->AddObject("summary"), T, T.Summary);
  }
  ExpectReadBack({"json", Path}, Want);
}

// Numbers run from -9223372036854775808 to 18446744073709551615, the signed minimum to the
// unsigned maximum; one step beyond either end is a string. So is any spelling that would not come
// back the same, such as 007 or +1. Each case is put to the rule itself and to the writer's
// output.
TEST(JsonWriter, NumbersOnlyForCanonicalIntegers) {
  struct TCase {
    const char* Text;
    bool Number;
  };
  const TCase Cases[] = {
      {"12", true}, {"-3", true}, {"0", true}, {"18446744073709551615", true}, {"-9223372036854775808", true},
      {"9223372036854775808", true}, {"18446744073709551616", false}, {"-9223372036854775809", false},
      {"007", false}, {"-0", false}, {"+1", false}, {" 5", false}, {"5 ", false}, {"1.5", false},
      {"2026-03-01", false}, {"", false}, {"-", false}, {"1e3", false}, {"99999999999999999999", false},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(IsCanonicalInteger(C.Text), C.Number) << C.Text;
    TMemoryStream S;
    {
      TJsonWriter W(S);
      W.OpenObject({});
      W.WriteValue("v", C.Text);
      W.Close();
    }
    // None of the cases contains a character that needs escaping, so quotes around the text are
    // enough.
    const std::string Value = C.Number ? std::string(C.Text) : std::string("\"") + C.Text + "\"";
    EXPECT_EQ(S.Data(), "{\r\n \"v\": " + Value + "\r\n}");
  }
}

// A text cell stays a string whatever it reads like; a value cell is a
// number when it is a canonical integer.  Read back by jq, which tells a
// number from a string.
TEST_F(ReportWriters, TextCellsStayTextInJson) {
  struct TCase {
    const char* Text;
    const char* AsValue;  // jq's type of WriteValue's cell
  };
  const TCase Cases[] = {{"-5", "number"}, {"1234", "number"}, {"007", "string"}, {"1,234", "string"},
                         {"", "string"}, {"0", "number"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    const std::string Path = DataFolder.File("cells.json");
    {
      TFileStream F(Path, TFileStream::TMode::Create);
      TJSONReportWriter W(F);
      // The same text goes in through WriteValue and WriteText, so the two cells of the record
      // differ in nothing but the method used.
      W.BeginTable("t", "");
      W.WriteHeader({"Value", "Text"});
      W.BeginRecord();
      W.WriteValue(C.Text);
      W.WriteText(C.Text);
      W.EndRecord();
      W.EndTable();
      W.Close();
    }
    std::string Out;
    // The headers "Value" and "Text" appear as the lower-case members value and text. The filter
    // gives both types and the text cell's content, separated by tabs.
    EXPECT_EQ(RunProgram({"jq", "-r", ".tables[0].records[0] | [(.value | type), (.text | type), .text] | @tsv",
                          Path},
                         &Out),
              0);
    EXPECT_EQ(Out, std::string(C.AsValue) + "\tstring\t" + C.Text + "\n");
    // The other formats have no types: the same text either way.
    TMemoryStream M;
    {
      TXMLReportWriter X(M);
      X.WriteHeader({"a", "b"});
      X.BeginRecord();
      X.WriteValue(C.Text);
      X.WriteText(C.Text);
      X.EndRecord();
      X.Close();
    }
    // The empty case also fixes the form of an empty cell: a start and an end tag, not a
    // self-closing one.
    EXPECT_NE(M.Data().find(std::string("<a>") + C.Text + "</a>"), std::string::npos) << M.Data();
    EXPECT_NE(M.Data().find(std::string("<b>") + C.Text + "</b>"), std::string::npos) << M.Data();
  }
}

TEST(JsonWriter, LayoutEscapesAndRefusals) {
  TMemoryStream S;
  {
    TJsonWriter W(S);
    W.OpenObject({});
    W.WriteValue("na\"me\\", "tab\tline\r\n\x01");
    W.OpenArray("list");
    W.OpenObject({});  // an empty record
    W.CloseContainer();
    W.OpenObject({});
    W.WriteValue("a", "1");
    // The root object, the array "list" and its second record are open at this point.
    EXPECT_EQ(W.Depth(), 3);
    // The two calls run in this order and depend on it. The first closes the record and is refused
    // an array directly inside "list"; the second then finds the array still innermost and may not
    // write a value there.
    const std::pair<std::function<void()>, const char*> Refusals[] = {
        {[&] { W.CloseContainer(), W.OpenArray("x"); }, "Arrays can only contain objects"},
        {[&] { W.WriteValue("x", "y"); }, "Values can only be written within an object."},
    };
    for (const auto& [Call, Message] : Refusals) {
      try {
        Call();
        ADD_FAILURE() << Message;
      } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), Message);
      }
    }
    // After Close nothing is open, so the same kinds of call now fail with messages of their own.
    W.Close();  // closes "list" and the root
    try {
      W.CloseContainer();
      ADD_FAILURE();
    } catch (const std::runtime_error& E) {
      EXPECT_STREQ(E.what(), "No open array or object to close");
    }
    try {
      W.WriteValue("x", "y");
      ADD_FAILURE();
    } catch (const std::runtime_error& E) {
      EXPECT_STREQ(E.what(), "No open container to write a value.");
    }
  }
  EXPECT_EQ(S.Data(),
            "{\r\n"
            " \"na\\\"me\\\\\": \"tab\\tline\\r\\n\\u0001\",\r\n"
            " \"list\": [\r\n"
            "  {\r\n"
            "\r\n"
            "  },\r\n"
            "  {\r\n"
            "   \"a\": 1\r\n"
            "  }\r\n"
            " ]\r\n"
            "}");
}

// The member name is the header in lower case, beyond ASCII too, with spaces turned into dashes.
// The element name goes further: characters that do not suit an XML name become underscores, and
// one is put in front when the first character may not start a name. So "Rate (kB/s)" gives
// rate-(kb/s) and rate-_kb_s_, and "2nd" gives _2nd.
TEST(ReportNames, ElementAndMemberNames) {
  struct TCase {
    const char* Header;
    const char* Member;
    const char* Element;
  };
  const TCase Cases[] = {
      {"Bytes Received", "bytes-received", "bytes-received"},
      {"\xC3\x84RGER Gro\xC3\x9F", "\xC3\xA4rger-gro\xC3\x9F", "\xC3\xA4rger-gro\xC3\x9F"},
      {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86", "\xCF\x83\xCE\xBF\xCF\x86"},  // Greek capitals
      {"2nd", "2nd", "_2nd"},
      {"a:b", "a:b", "a_b"},
      {"", "", "_"},
      {"x<y>", "x<y>", "x_y_"},
      {"-dash", "-dash", "_-dash"},
      {"Rate (kB/s)", "rate-(kb/s)", "rate-_kb_s_"},
      {"ok_name.1", "ok_name.1", "ok_name.1"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(ReportElementName(C.Header), C.Member) << C.Header;
    EXPECT_EQ(ReportXmlName(C.Header), C.Element) << C.Header;
  }
}

// Padding goes by characters. The first name has five of them, so its column is five wide; counted
// in bytes it would be eleven and push the other rows apart.
TEST_F(ReportWriters, TextLayoutCountsCharacters) {
  TMemoryStream S;
  {
    TTextReportWriter W(S);
    W.BeginTable("ignored", "First");
    W.WriteHeader({"Name", "N"});
    W.BeginRecord();
    W.WriteValue("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC");  // five characters, eleven bytes
    W.WriteValue("12345");
    W.EndRecord();
    W.BeginSummary();
    W.WriteValue("x");
    W.WriteValue("1");
    W.EndSummary();
    W.EndTable();
    W.BeginTable("", "");
    W.WriteHeader({"Only"});
    W.EndTable();
    W.Close();
  }
  // Cells are aligned to the right under a rule as wide as the widest cell. The id does not
  // appear, an empty caption takes no line, and the empty line stands between the tables but not
  // after the last one.
  EXPECT_EQ(S.Data(),
            "\xEF\xBB\xBF" "First\r\n"
            " Name     N\r\n"
            "===== =====\r\n"
            "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC 12345\r\n"
            "    x     1\r\n"
            "\r\n"
            "Only\r\n"
            "====\r\n");
}

// The answers match the forms expected above: HTML cells are compared in the locale's form, those
// of CSV, XML and JSON in the neutral one. Each writer is a temporary that is gone before the next
// uses the same stream.
TEST(ReportWriter, WhichWritersWantDisplayText) {
  Testing::TPinnedReportLocale Locale;
  TMemoryStream S;
  EXPECT_TRUE(TTextReportWriter(S).IsFormatted());
  EXPECT_TRUE(THTMLReportWriter(S).IsFormatted());
  EXPECT_FALSE(TCSVReportWriter(S).IsFormatted());
  EXPECT_FALSE(TXMLReportWriter(S).IsFormatted());
  EXPECT_FALSE(TJSONReportWriter(S).IsFormatted());
}

// No method is called on the writers, so their destructors must complete the document. Build
// returns after its writer is destroyed, and only then is the data read; the lambda returns it by
// value because the stream ends with the call.
TEST(ReportWriter, EmptyDocumentsAreComplete) {
  const auto Make = [](const std::function<void(TStream&)>& Build) {
    TMemoryStream S;
    Build(S);
    return S.Data();
  };
  EXPECT_EQ(Make([](TStream& S) { TJSONReportWriter W(S); }), "{\r\n \"tables\": [\r\n\r\n ]\r\n}");
  EXPECT_EQ(Make([](TStream& S) { TXMLReportWriter W(S); }),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>\r\n</root>\r\n");
}

}  // namespace
}  // namespace Meterix
