// Differential test of the XML reader against two independent parsers:
// xmllint (libxml2) and Python's xml.dom.minidom (expat).  Every document of
// the corpus is tried in UTF-8 with and without a mark and in UTF-16 LE/BE
// with a mark and, where it starts with a declaration, without one.  Where we
// accept, the canonical dump of elements, attributes and text must equal
// theirs; where we refuse, they must refuse too.  The few places where our
// reader differs on purpose are listed below with the reason, so that nobody
// "fixes" it toward libxml2; a listed difference that no longer shows fails
// the test as well, so the list stays true.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "core/formats/xml_document.h"
#include "core/formats/xml_json_unicode.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::ReadFile;
using Testing::RunProgram;
using Testing::WriteFile;

// The values are bits: Xmllint and Minidom can be combined with a bitwise or, and Both is 1 | 2 =
// 3.
enum TOracle { Xmllint = 1, Minidom = 2, Both = 3 };

// An entry permits a difference and also demands it. The oracles that differ in at least one
// variant of the file, taken together, must equal Oracles exactly.
struct TDeviation {
  // The full corpus file name with its extension; one entry covers all variants made from that
  // file.
  const char* File;
  int Oracles;
  const char* Why;
};

// Expected deviations: our reader differs from the reference parsers here on
// purpose.  Do not change the reader to remove one of these.
const TDeviation Deviations[] = {
    {"ok_lt_in_attribute.xml", Both, "\"<\" is accepted inside attribute values"},
    {"ok_cdata_end_in_text.xml", Both, "\"]]>\" is accepted in text"},
    {"ok_wide_name_chars.xml", Both, "every character from U+00C0 up may start and continue a name"},
    {"ok_internal_subset_ignored.xml", Xmllint,
     "the internal DOCTYPE subset is kept as text, never interpreted (libxml2 adds attribute defaults)"},
    {"ok_unbound_prefix.xml", Minidom, "prefixes need no declaration; names are matched as written"},
    {"ok_attributes_without_space.xml", Both, "no whitespace is required between attributes"},
    {"ok_uppercase_hex_reference.xml", Both, "\"&#X\" is accepted like \"&#x\""},
    {"ok_comment_ending_in_dash.xml", Both, "only \"--\" inside the comment text is refused, \"--->\" ends it"},
    {"ok_control_character_in_comment.xml", Both, "characters are checked in text and attribute values only"},
    {"ok_version_not_examined.xml", Xmllint, "the version in the declaration is not examined"},
    {"ok_declaration_without_version.xml", Both, "the declaration needs no version"},
    {"ok_whitespace_before_declaration.xml", Both, "whitespace may precede the declaration"},
    {"ok_two_doctypes.xml", Both, "DOCTYPE declarations are not counted"},
    {"bad_two_colons_in_name.xml", Xmllint, "a name with two colons is refused (libxml2 only warns)"},
    {"bad_colon_at_name_end.xml", Xmllint, "a name ending in a colon is refused (libxml2 only warns)"},
    {"bad_depth_257.xml", Both, "more than 256 open elements are refused"},
    {"bad_declared_utf7.bin", Xmllint, "an encoding the reader does not know is refused, never guessed"},
    {"bad_utf16le_odd_length.bin", Xmllint, "UTF-16 with an odd byte count is refused (libxml2 drops the byte)"},
    {"bad_utf16le_without_mark_or_declaration.bin", Minidom,
     "UTF-16 without a mark is recognised only by \"<?\" at the start"},
};

// Dump has meaning only when Accepted is true. Error is filled by OurVerdict alone; the verdicts
// of the two oracles leave it empty.
struct TVerdict {
  bool Accepted = false;
  std::string Dump;
  std::string Error;
};

// Quoting keeps each value on one line of the dump. A line feed inside a text becomes a backslash
// and n, so it can't be taken for the start of another record. The escapes must match those of the
// script, as dumps are compared as strings.
std::string JsonString(std::string_view S) {
  std::string Out = "\"";
  // With a signed char a UTF-8 byte such as 0xE9 would be -23, fall below 0x20 and be escaped as a
  // control character. Unsigned, bytes from 0x80 up are copied as they are.
  for (unsigned char C : S) {
    switch (C) {
      case '"': Out += "\\\""; break;
      case '\\': Out += "\\\\"; break;
      case '\n': Out += "\\n"; break;
      case '\r': Out += "\\r"; break;
      case '\t': Out += "\\t"; break;
      case '\b': Out += "\\b"; break;
      case '\f': Out += "\\f"; break;
      default:
        if (C < 0x20) {
          // The escape takes six characters and the terminating null, so seven of the eight bytes;
          // byte 1 gives a backslash followed by u0001.
          char Buf[8];
          std::snprintf(Buf, sizeof Buf, "\\u%04x", C);
          Out += Buf;
        } else {
          Out.push_back(static_cast<char>(C));
        }
    }
  }
  return Out + "\"";
}

// Same format as minidom_dump.py.
void Dump(const TXmlNode* E, std::string& Out) {
  Out += "E " + E->Name() + "\n";
  std::vector<std::pair<std::string, std::string>> Attrs;
  // Namespace declarations are left out of the dump. The second test includes the colon, so a name
  // that merely begins with xmlns still counts as an ordinary attribute.
  for (const TXmlNode* A = E->FirstAttribute(); A; A = A->NextSibling())
    if (A->Name() != "xmlns" && A->Name().rfind("xmlns:", 0) != 0) Attrs.emplace_back(A->Name(), A->Value());
  // Attribute order carries no meaning in XML and parsers may report it differently, so each dump
  // uses the sorted order.
  std::sort(Attrs.begin(), Attrs.end());
  for (const auto& [N, V] : Attrs) Out += "A " + N + "=" + JsonString(V) + "\n";
  // Neighbouring text and CDATA are gathered into one T line, even across a comment or
  // instruction: a, then CDATA b, then a comment, then c gives a single "abc". HaveText is kept
  // apart from Text because a node with an empty value still yields a line.
  bool HaveText = false;
  std::string Text;
  for (const TXmlNode* C = E->FirstChild(); C; C = C->NextSibling()) {
    if (C->Kind() == TXmlNodeKind::xnText || C->Kind() == TXmlNodeKind::xnCData) {
      Text += C->Value();
      HaveText = true;
    } else if (C->Kind() == TXmlNodeKind::xnElement) {
      // Pending text must be written before the child, or it would appear after the element it
      // precedes.
      if (HaveText) Out += "T " + JsonString(Text) + "\n";
      HaveText = false;
      Text.clear();
      Dump(C, Out);
    }
  }
  if (HaveText) Out += "T " + JsonString(Text) + "\n";
  // The slash closes the element. Without it a child and a following sibling would give the same
  // dump.
  Out += "/\n";
}

// Turns an exception into a refusal with its message, so that the corpus loop can go on and treat
// our reader like the two oracles.
TVerdict OurVerdict(const std::string& Bytes) {
  TVerdict V;
  try {
    TXmlDocument Doc;
    Doc.LoadFromBytes(Bytes);
    V.Accepted = true;
    Dump(Doc.DocumentElement(), V.Dump);
  } catch (const std::exception& E) {
    V.Error = E.what();
  }
  return V;
}

// Parses the "=== path / OK|ERR / dump" blocks of minidom_dump.py.
std::map<std::string, TVerdict> ParseOracleOutput(const std::string& Output) {
  std::map<std::string, TVerdict> Result;
  std::istringstream In(Output);
  std::string Line;
  // Points into the map. It stays valid while further blocks are added, since a std::map does not
  // move its elements.
  TVerdict* Current = nullptr;
  while (std::getline(In, Line)) {
    if (Line.rfind("=== ", 0) == 0) {
      // A header opens the block of one path. Lines ahead of the first header find Current null
      // and are ignored.
      Current = &Result[Line.substr(4)];
    } else if (Current && Line == "OK" && Current->Dump.empty()) {
      // OK is a status only while the dump is still empty; later it would be appended like any
      // other line.
      Current->Accepted = true;
    } else if (Current && Line == "ERR") {
      Current->Accepted = false;
    } else if (Current) {
      // std::getline removes the line feed. It is put back so that the result can equal the text
      // built by Dump, character for character.
      Current->Dump += Line + "\n";
    }
  }
  return Result;
}

// Variants calls this only after ValidateUtf8 has let the same bytes pass, so a failing conversion
// is not expected here.
std::string Utf16Bytes(const std::string& Utf8, bool BigEndian, bool Mark) {
  std::u16string Units = DecodeUtf8(Utf8, false);
  std::string Out;
  if (Mark) Out = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t U : Units) {
    char Hi = static_cast<char>(U >> 8), Lo = static_cast<char>(U & 0xFF);
    Out += BigEndian ? std::string{Hi, Lo} : std::string{Lo, Hi};
  }
  return Out;
}

// The variants of one corpus file: name suffix and bytes.
std::vector<std::pair<std::string, std::string>> Variants(const std::string& FileName, const std::string& Bytes) {
  // These files are taken byte for byte as one variant, because their encoding is itself what is
  // tested.
  if (FileName.ends_with(".bin")) return {{"raw", Bytes}};
  std::vector<std::pair<std::string, std::string>> Out{{"utf8", Bytes}, {"utf8-mark", "\xEF\xBB\xBF" + Bytes}};
  try {
    // A file that isn't valid UTF-8 has no UTF-16 form. It keeps the two variants made so far, so
    // that its refusal is still compared.
    ValidateUtf8(Bytes, false);
  } catch (const EXmlJsonUnicodeError&) {
    return Out;
  }
  // A UTF-16 document says so in its declaration, as real ones do.
  std::string Text = Bytes;
  // Just these two spellings are replaced, and only ahead of the first closing of an instruction,
  // so the same words in the content stay. A declaration that named UTF-8 in single quotes comes
  // out naming UTF-16 in double quotes.
  for (const char* Label : {"encoding=\"UTF-8\"", "encoding='utf-8'"}) {
    size_t At = Text.find(Label);
    if (At != std::string::npos && At < Text.find("?>"))
      Text.replace(At, std::string_view(Label).size(), "encoding=\"UTF-16\"");
  }
  Out.emplace_back("utf16le-mark", Utf16Bytes(Text, false, true));
  Out.emplace_back("utf16be-mark", Utf16Bytes(Text, true, true));
  // Without a mark, UTF-16 can be told only by the opening of a declaration, so other texts get no
  // such variant.
  if (Text.rfind("<?xml", 0) == 0) {
    Out.emplace_back("utf16le", Utf16Bytes(Text, false, false));
    Out.emplace_back("utf16be", Utf16Bytes(Text, true, false));
  }
  return Out;
}

class XmlDifferentialTest : public Testing::TempDataFolderTest {};

// Three stages: our reader and xmllint judge each variant one at a time, Python then dumps all
// files in two batch runs, and the last loop compares the verdicts by path.
TEST_F(XmlDifferentialTest, AgreesWithXmllintAndMinidomExceptListedDeviations) {
  const std::filesystem::path DataDir = std::filesystem::path(METERIX_SOURCE_DIR) / "core/tests/data/xml";
  const std::string Script = (DataDir / "minidom_dump.py").string();

  struct TCase {
    std::string File, Variant, Path;
    TVerdict Ours, Lint, Mini;
  };
  std::vector<TCase> Cases;
  std::vector<std::string> Paths, C14nPaths;
  std::vector<std::filesystem::path> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(DataDir / "corpus")) Files.push_back(Entry.path());
  // A directory iterator promises no order; sorting makes each run report in the same sequence.
  std::sort(Files.begin(), Files.end());
  // Guards against a test that passes because the corpus folder is almost empty.
  ASSERT_GT(Files.size(), 50u);

  for (const auto& F : Files) {
    const std::string Name = F.filename().string();
    for (const auto& [Variant, Bytes] : Variants(Name, ReadFile(F.string()))) {
      // Our verdict is taken from the bytes in memory, the same ones that go to the file for the
      // oracles. Path later serves as the key into their output.
      TCase C{Name, Variant, DataFolder.File(Name + "." + Variant), OurVerdict(Bytes), {}, {}};
      WriteFile(C.Path, Bytes);
      std::string Canonical;
      int Rc = RunProgram({"xmllint", "--nonet", "--c14n", C.Path}, &Canonical);
      ASSERT_GE(Rc, 0) << "xmllint did not start";
      C.Lint.Accepted = Rc == 0;
      if (C.Lint.Accepted) {
        // xmllint prints canonical XML, not our dump format. Its output is saved so that the
        // Python script can turn it into a comparable dump.
        WriteFile(C.Path + ".c14n", Canonical);
        C14nPaths.push_back(C.Path + ".c14n");
      }
      Paths.push_back(C.Path);
      Cases.push_back(std::move(C));
    }
  }

  std::vector<std::string> Args{"/usr/bin/python3", Script};
  Args.insert(Args.end(), Paths.begin(), Paths.end());
  std::string Output;
  // The exit status must be zero although the batch holds malformed files: a refused document is
  // reported in its ERR block.
  ASSERT_EQ(RunProgram(Args, &Output), 0);
  auto Mini = ParseOracleOutput(Output);
  // xmllint accepts prefixes that are not declared, and they survive in its canonical output. A
  // namespace-aware parser would refuse that output and fail the check on Back below.
  Args = {"/usr/bin/python3", Script, "--no-namespaces"};
  Args.insert(Args.end(), C14nPaths.begin(), C14nPaths.end());
  ASSERT_EQ(RunProgram(Args, &Output), 0);
  auto LintDumps = ParseOracleOutput(Output);

  std::map<std::string, int> Differing;  // file -> oracles that differed
  size_t SameTree = 0;                    // accepted by all three, same dump
  for (TCase& C : Cases) {
    // A path without a block means the script lost a document. Checked first, because the map
    // access below would otherwise create an empty verdict that looks like a refusal.
    ASSERT_TRUE(Mini.count(C.Path)) << C.Path;
    C.Mini = Mini[C.Path];
    if (C.Lint.Accepted) {
      // A missing block would be created here as not accepted, and the next check reports it.
      const TVerdict& Back = LintDumps[C.Path + ".c14n"];
      ASSERT_TRUE(Back.Accepted) << "canonical output of xmllint unreadable: " << C.Path;
      C.Lint.Dump = Back.Dump;
    }
    // Our own verdict follows the file name.
    EXPECT_EQ(C.Ours.Accepted, C.File.rfind("ok_", 0) == 0)
        << C.File << " (" << C.Variant << "): " << (C.Ours.Accepted ? "accepted" : C.Ours.Error);

    // Two refusals agree whatever their messages. Dumps are compared only when both sides
    // accepted.
    auto Differs = [&](const TVerdict& Ref) {
      return Ref.Accepted != C.Ours.Accepted || (Ref.Accepted && Ref.Dump != C.Ours.Dump);
    };
    // Counts variants, not files, and leaves out agreement in refusal, where no tree was compared.
    if (C.Ours.Accepted && !Differs(C.Lint) && !Differs(C.Mini)) ++SameTree;
    // Stays 0 for an unlisted file, so the bit test below fails for either oracle.
    int Listed = 0;
    for (const auto& D : Deviations)
      if (C.File == D.File) Listed = D.Oracles;
    for (auto [Oracle, Ref] : {std::pair{Xmllint, &C.Lint}, std::pair{Minidom, &C.Mini}}) {
      if (!Differs(*Ref)) continue;
      // Noted whether listed or not, and collected over all variants of the file, for the closing
      // check of the list.
      Differing[C.File] |= Oracle;
      EXPECT_TRUE(Listed & Oracle) << C.File << " (" << C.Variant << ") differs from "
                                   << (Oracle == Xmllint ? "xmllint" : "minidom") << ": ours "
                                   << (C.Ours.Accepted ? "accepts" : "refuses (" + C.Ours.Error + ")")
                                   << ", theirs " << (Ref->Accepted ? "accepts" : "refuses") << "\nours:\n"
                                   << C.Ours.Dump << "theirs:\n"
                                   << Ref->Dump;
    }
  }
  EXPECT_GE(SameTree, 70u) << "too few documents compared tree against tree";
  for (const auto& D : Deviations) {
    // A file listed for Both that differs from one oracle only fails here. So does a listed name
    // absent from the corpus, since the map then yields 0.
    EXPECT_EQ(Differing[D.File], D.Oracles) << "listed deviation does not show as listed: " << D.File << " ("
                                            << D.Why << ")";
  }
}

}  // namespace
}  // namespace Meterix
