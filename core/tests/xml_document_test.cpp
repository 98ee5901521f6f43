// Loading XML documents: encodings, declaration facts, the tree built, the
// error texts with their positions, the nesting limit, and that a failed
// load keeps the previous tree.
#include <gtest/gtest.h>

#include <sstream>

#include "core/formats/xml_document.h"
#include "core/formats/xml_json_unicode.h"

namespace Meterix {
namespace {

using namespace std::string_literals;

// Takes code units as they are and does not check surrogate pairs. U+1F600, the units D83D and
// DE00, becomes 3D D8 00 DE in little endian and D8 3D DE 00 in big endian.
std::string Utf16(std::u16string_view Text, bool BigEndian) {
  std::string Out;
  for (char16_t U : Text) {
    char Hi = static_cast<char>(U >> 8), Lo = static_cast<char>(U & 0xFF);
    Out += BigEndian ? std::string{Hi, Lo} : std::string{Lo, Hi};
  }
  return Out;
}

struct TParseErrorCase {
  // A std::string, so that a case can hold a null character. Such literals need the s suffix,
  // since a plain literal would end at the null.
  std::string Text;
  std::string Reason;
  int64_t Position, Line, Column;
};

// Each text has one expected error, and the position shows where the reader noticed it: for a
// closing tag with the wrong name that is after the name, at the angle bracket, character 7 of 7.
TEST(XmlDocumentTest, SyntaxErrorsTellReasonPositionLineAndColumn) {
  const TParseErrorCase Cases[] = {
      {"", "XML has no document element", 1, 1, 1},
      {"  <!-- only a comment -->\n", "XML has no document element", 27, 2, 1},
      {"<a>", "Unterminated element", 4, 1, 4},
      {"<a></b>", "Closing element does not match opening element", 7, 1, 7},
      {"<a></a x>", "Expected closing angle bracket", 8, 1, 8},
      {"<a/><b/>", "XML can contain only one document element", 5, 1, 5},
      {"<a/>x", "Text is not allowed outside the document element", 5, 1, 5},
      {"<a/><!DOCTYPE a>", "DOCTYPE must precede the document element", 5, 1, 5},
      {"<a><!DOCTYPE a></a>", "DOCTYPE is only allowed before the document element", 4, 1, 4},
      {"<a><!ELEMENT a ANY></a>", "Unsupported declaration inside element", 4, 1, 4},
      {"<1/>", "Expected XML name", 2, 1, 2},
      {"<\xC2\xB7" "a/>", "Expected XML name", 2, 1, 2},  // U+00B7 is an inner name character only
      {"<a b", "Expected equals after attribute name", 5, 1, 5},
      {"<a:b:c/>", "Invalid qualified XML name", 7, 1, 7},
      {"<a: x='1'/>", "Invalid qualified XML name", 4, 1, 4},
      {"<a x/>", "Expected equals after attribute name", 5, 1, 5},
      {"<a x=1/>", "Expected quoted attribute value", 6, 1, 6},
      {"<a x=\"1", "Unterminated attribute value", 8, 1, 8},
      {"<a x=\"1\" x='2'/>", "Duplicate attribute", 11, 1, 11},
      {"<a>&bogus;</a>", "Unknown entity reference", 4, 1, 4},
      {"<a>&;</a>", "Unknown entity reference", 4, 1, 4},
      {"<a>&amp</a>", "Unterminated entity reference", 8, 1, 8},
      {"<a>&amp x;</a>", "Unterminated entity reference", 8, 1, 8},
      {"<a>&#;</a>", "Empty numeric character reference", 4, 1, 4},
      {"<a>&#x;</a>", "Empty numeric character reference", 4, 1, 4},
      {"<a>&#1a;</a>", "Invalid numeric character reference", 4, 1, 4},
      {"<a>&#xG;</a>", "Invalid numeric character reference", 4, 1, 4},
      {"<a>&#x110000;</a>", "Numeric character reference is out of range", 4, 1, 4},
      {"<a>&#99999999999999999999;</a>", "Numeric character reference is out of range", 4, 1, 4},
      {"<a>\x01</a>", "Invalid XML character", 4, 1, 4},
      {"<a x='\x1F'/>", "Invalid XML character", 7, 1, 7},
      {"<a>\xEF\xBF\xBE</a>", "Invalid XML character", 4, 1, 4},
      {"<a><!-- a -- b --></a>", "Comment contains --", 11, 1, 11},
      {"<a><!-- x", "Unterminated comment", 10, 1, 10},
      {"<a><![CDATA[x", "Unterminated CDATA section", 14, 1, 14},
      {"<a><?pi x", "Unterminated processing instruction", 10, 1, 10},
      {"<a><?pi\"x\"?></a>", "Expected whitespace in processing instruction", 8, 1, 8},
      {"<!-- c --><?xml version='1.0'?><a/>", "XML declaration is not allowed here", 16, 1, 16},
      {"<?XML version='1.0'?><a/>", "XML declaration is not allowed here", 6, 1, 6},
      {"<a><?xml version='1.0'?></a>", "XML declaration is not allowed here", 9, 1, 9},
      {"<!DOCTYPE a [", "Unterminated DOCTYPE", 14, 1, 14},
      {"<!DOCTYPE a [ '>]' ", "Unterminated DOCTYPE", 20, 1, 20},
      // Comments and processing instructions of the internal subset follow
      // the rules they have everywhere else.
      {"<!DOCTYPE r [<!-- a -- b -->]><r/>", "Comment contains --", 21, 1, 21},
      {"<!DOCTYPE r [<!-- ]><r/>", "Unterminated comment", 25, 1, 25},
      {"<!DOCTYPE r [<? x ?>]><r/>", "Expected XML name", 16, 1, 16},
      {"<!DOCTYPE r [<?xml version='1.0'?>]><r/>", "XML declaration is not allowed here", 19, 1, 19},
      {"<!DOCTYPE r [<?p ]><r/>", "Unterminated processing instruction", 24, 1, 24},
      {"<a>\0</a>"s, "Null character is not allowed", 4, 1, 4},
      // Lines: CR, CR LF and LF each start one line; columns count UTF-16
      // units, so a character above U+FFFF takes two.
      {"<a>\r\r\n\n&x;</a>", "Unknown entity reference", 8, 4, 1},
      {"<a>\xF0\x9F\x98\x80&x;</a>", "Unknown entity reference", 6, 1, 6},
      {"<a>\xC3\xA9\xE2\x82\xAC&x;</a>", "Unknown entity reference", 6, 1, 6},
      // The null check runs first and counts line feeds only.
      {"<a>\r\n  x\r \0</a>"s, "Null character is not allowed", 11, 2, 6},
      // The mark counts as a character of the text.
      {"\xEF\xBB\xBF<a>", "Unterminated element", 5, 1, 5},
  };
  for (const auto& C : Cases) {
    // A new document for each case, so no earlier load can influence the result.
    TXmlDocument Doc;
    try {
      // Only EXmlParseError is caught below. An exception of another type leaves the test body and
      // fails it, so the type is checked as well.
      Doc.LoadFromString(C.Text);
      ADD_FAILURE() << "accepted: " << C.Text;
    } catch (const EXmlParseError& E) {
      EXPECT_EQ(E.Reason(), C.Reason) << C.Text;
      EXPECT_EQ(E.Position(), C.Position) << C.Text;
      EXPECT_EQ(E.Line(), C.Line) << C.Text;
      EXPECT_EQ(E.Column(), C.Column) << C.Text;
      // The message is put together from the reason, line and column; Position is available only
      // through its accessor.
      EXPECT_EQ(std::string(E.what()), C.Reason + " at line " + std::to_string(C.Line) + ", column " +
                                           std::to_string(C.Column));
    }
  }
}

// These references are well formed and within the Unicode range, yet name characters XML doesn't
// allow. They raise an error without a position, whereas a reference beyond U+10FFFF is a parse
// error in the table above. The message gives the code in hexadecimal with at least four digits,
// so decimal 27 shows as U+001B.
TEST(XmlDocumentTest, ReferencesToCharactersXmlForbidsAreTreeErrors) {
  for (auto [Text, Message] : {std::pair{"<a>&#0;</a>", "Invalid XML character U+0000"},
                               std::pair{"<a x='&#xD800;'/>", "Invalid XML character U+D800"},
                               std::pair{"<a>&#xFFFE;</a>", "Invalid XML character U+FFFE"},
                               std::pair{"<a>&#27;</a>", "Invalid XML character U+001B"}}) {
    TXmlDocument Doc;
    try {
      Doc.LoadFromString(Text);
      ADD_FAILURE() << "accepted: " << Text;
    } catch (const EXmlParseError& E) {
      // This handler comes ahead of the one for EXmlError, so a parse error can't pass as the
      // plain kind.
      ADD_FAILURE() << "expected a plain EXmlError: " << E.what();
    } catch (const EXmlError& E) {
      EXPECT_EQ(std::string(E.what()), Message);
    }
  }
}

// One document holds each kind of node and each kind of line end, and the checks below walk
// through it in document order.
TEST(XmlDocumentTest, BuildsTheTreeWithValuesNormalised) {
  TXmlDocument Doc;
  Doc.LoadFromString(
      "<?xml version='1.0'?>\n<!DOCTYPE r [<!ENTITY e 'x'>]>\n<?pi data here ?>\n"
      "<r a='1\n2\t3\r\n4\r5' b=\"&lt;&#x1F600;&#65;&#10;\" c='<'>\r\n"
      "x&amp;y<![CDATA[<&>\r\n]]><e/><!--c--><f>\r</f>  </r>");
  TXmlNode* DocNode = Doc.DocumentNode();
  // The document type, the instruction and the root element. The XML declaration makes no node,
  // and neither do the line feeds between these parts.
  ASSERT_EQ(DocNode->ChildCount(), 3);
  EXPECT_EQ(DocNode->FirstChild()->Kind(), TXmlNodeKind::xnDocumentType);
  EXPECT_EQ(DocNode->FirstChild()->Value(), "<!DOCTYPE r [<!ENTITY e 'x'>]>");
  TXmlNode* Pi = DocNode->FirstChild()->NextSibling();
  EXPECT_EQ(Pi->Kind(), TXmlNodeKind::xnProcessingInstruction);
  EXPECT_EQ(Pi->Name(), "pi");
  // The blank after the target is dropped as a separator, while the one before the closing mark
  // belongs to the data.
  EXPECT_EQ(Pi->Value(), "data here ");

  TXmlNode* R = Doc.DocumentElement();
  // CR LF counts as one line end and gives one blank, not two. The four separators in the source
  // therefore leave four blanks.
  EXPECT_EQ(R->FindAttribute("a")->Value(), "1 2 3 4 5") << "tab, line feed and carriage return become blanks";
  // The line feed here comes from a character reference and so escapes the conversion to a blank
  // seen in attribute a. The literal is split before the A because a hexadecimal escape would take
  // that letter in as another digit.
  EXPECT_EQ(R->FindAttribute("b")->Value(), "<\xF0\x9F\x98\x80" "A\n") << "references are not normalised";
  EXPECT_EQ(R->FindAttribute("c")->Value(), "<");
  const TXmlNode* N = R->FirstChild();
  EXPECT_EQ(N->Kind(), TXmlNodeKind::xnText);
  // The reference to the ampersand does not split the text: the characters before and after it and
  // its replacement form one node.
  EXPECT_EQ(N->Value(), "\nx&y") << "CR LF becomes one line feed";
  N = N->NextSibling();
  EXPECT_EQ(N->Kind(), TXmlNodeKind::xnCData);
  // Markup characters in a CDATA section are kept literally, but its line ends are normalised as
  // elsewhere. The section remains a node of its own beside the text.
  EXPECT_EQ(N->Value(), "<&>\n");
  N = N->NextSibling();
  EXPECT_EQ(N->Name(), "e");
  EXPECT_EQ(N->ChildCount(), 0);
  N = N->NextSibling();
  EXPECT_EQ(N->Kind(), TXmlNodeKind::xnComment);
  EXPECT_EQ(N->Value(), "c");
  N = N->NextSibling();
  EXPECT_EQ(N->FirstChild()->Value(), "\n") << "a lone CR becomes a line feed";
  N = N->NextSibling();
  EXPECT_EQ(N->Kind(), TXmlNodeKind::xnText) << "whitespace-only text is kept";
  EXPECT_EQ(N->Value(), "  ");
  EXPECT_EQ(N->NextSibling(), nullptr);
}

TEST(XmlDocumentTest, TheInternalSubsetEndsWhereXmlEndsIt) {
  // A quote or bracket inside a comment or processing instruction of the
  // subset is text, not markup: read otherwise, the same bytes would give
  // another document element than other parsers see.
  struct {
    const char* Text;
    const char* DocumentType;
    // This shows which root was found. In the first case a reader that took the apostrophe for the
    // start of a literal would run on to the apostrophe in the second comment, end the subset
    // there and report B.
    const char* RootText;
  } Cases[] = {
      {"<!DOCTYPE r [<!-- ' -->]><r>A</r><!-- ' ]><r>B</r><?x --><?y ?>", "<!DOCTYPE r [<!-- ' -->]>", "A"},
      {"<!DOCTYPE r [<?p ' ?>]><r>A</r><?q ' ]><r>B</r><?z ?>", "<!DOCTYPE r [<?p ' ?>]>", "A"},
      {"<!DOCTYPE r [<!-- \" -->]><r>A</r><!-- \" ]><r>B</r><?x --><?y ?>", "<!DOCTYPE r [<!-- \" -->]>", "A"},
      {"<!DOCTYPE r [\n <!-- ] > [ -->\n <?p ]>?>\n]>\n<r>A</r>", "<!DOCTYPE r [\n <!-- ] > [ -->\n <?p ]>?>\n]>",
       "A"},
      // Inside literals, comment and instruction openers are text.
      {"<!DOCTYPE r [<!ENTITY e \"<!--\">]><r>A</r><!-- -->", "<!DOCTYPE r [<!ENTITY e \"<!--\">]>", "A"},
      {"<!DOCTYPE r SYSTEM 'x[<?' [<!ATTLIST r a CDATA '-->'>]><r>A</r>",
       "<!DOCTYPE r SYSTEM 'x[<?' [<!ATTLIST r a CDATA '-->'>]>", "A"},
  };
  for (const auto& C : Cases) {
    TXmlDocument Doc;
    try {
      Doc.LoadFromString(C.Text);
    } catch (const EXmlError& E) {
      // The failure is recorded and the loop goes on, so one refused case doesn't hide the results
      // of the others.
      ADD_FAILURE() << C.Text << ": " << E.what();
      continue;
    }
    const TXmlNode* First = Doc.DocumentNode()->FirstChild();
    ASSERT_EQ(First->Kind(), TXmlNodeKind::xnDocumentType) << C.Text;
    // The value is the exact source text of the declaration, so it shows where the subset was
    // taken to end.
    EXPECT_EQ(First->Value(), C.DocumentType);
    EXPECT_EQ(Doc.DocumentElement()->GetText(), C.RootText) << C.Text;
  }
  // What follows the document element of the first case is one comment and
  // one instruction.
  TXmlDocument Doc;
  // Relies on the first entry staying first, since the checks below are written for its text.
  Doc.LoadFromString(Cases[0].Text);
  const TXmlNode* Comment = Doc.DocumentElement()->NextSibling();
  ASSERT_NE(Comment, nullptr);
  EXPECT_EQ(Comment->Kind(), TXmlNodeKind::xnComment);
  // The comment ends at the first closing sequence, which stands where an instruction named x
  // seems to end. The second root and the opening of that instruction are therefore comment text,
  // and y is the only instruction left.
  EXPECT_EQ(Comment->Value(), " ' ]><r>B</r><?x ");
  ASSERT_NE(Comment->NextSibling(), nullptr);
  EXPECT_EQ(Comment->NextSibling()->Name(), "y");
  // The document type, the root, the comment and the instruction; a second root would have raised
  // an error.
  EXPECT_EQ(Doc.DocumentNode()->ChildCount(), 4);
}

TEST(XmlDocumentTest, RecordsWhatTheDeclarationSays) {
  struct {
    const char* Text;
    bool HasDeclaration;
    // Reported in the spelling of the declaration when it names UTF-8, and as UTF-8 when nothing
    // is named. For text loaded as a string a declared ISO-8859-1 is reported as UTF-8 too.
    const char* Encoding;
    // 0 stands for not stated, 1 for yes and 2 for no. The attribute names are matched without
    // regard to case but the value isn't, so YES in capitals gives 0. A malformed pair stops the
    // scan, and a standalone after it isn't seen.
    int Standalone;
  } Cases[] = {
      {"<a/>", false, "UTF-8", 0},
      {"<?xml version='1.0'?><a/>", true, "UTF-8", 0},
      {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a/>", true, "utf-8", 1},
      {"<?xml version='1.0' ENCODING = 'Utf-8' Standalone='no'?><a/>", true, "Utf-8", 2},
      {"<?xml version='1.0' encoding='ISO-8859-1' standalone='YES'?><a/>", true, "UTF-8", 0},
      {"<?xml version='1.0' encoding utf-8 standalone='yes'?><a/>", true, "UTF-8", 0},  // malformed pair ends it
      {"\xEF\xBB\xBF \n<?xml version='1.0' standalone='yes'?><a/>", true, "UTF-8", 1},
  };
  for (const auto& C : Cases) {
    TXmlDocument Doc;
    Doc.LoadFromString(C.Text);
    EXPECT_EQ(Doc.HasDeclaration(), C.HasDeclaration) << C.Text;
    EXPECT_EQ(Doc.Encoding(), C.Encoding) << C.Text;
    EXPECT_EQ(Doc.Standalone(), C.Standalone) << C.Text;
  }
  // A processing instruction whose name only begins with xml is no declaration.
  TXmlDocument Doc;
  Doc.LoadFromString("<?xml-stylesheet href='s.xsl'?><a/>");
  // The name has to be xml as a whole; here the instruction stays in the tree as an ordinary node.
  EXPECT_FALSE(Doc.HasDeclaration());
  EXPECT_EQ(Doc.DocumentNode()->FirstChild()->Name(), "xml-stylesheet");
}

TEST(XmlDocumentTest, DetectsTheEncodingFromTheFirstBytes) {
  // The declaration names no encoding, as a name would contradict some of the six forms below. The
  // characters take one unit in the attribute and, in the text, a surrogate pair and a single
  // unit, so swapped bytes or a broken pair would show.
  const std::u16string Text = u"<?xml version=\"1.0\"?><r a=\"\u00E9\">\U0001F600\u20AC</r>";
  const std::string Expected = "\xF0\x9F\x98\x80\xE2\x82\xAC";
  // UTF-16 with a mark, UTF-16 without one and UTF-8 with and without a mark must all give the
  // same tree. The unmarked UTF-16 forms depend on the text beginning with a declaration.
  for (const std::string& Bytes : {std::string("\xFF\xFE") + Utf16(Text, false), std::string("\xFE\xFF") + Utf16(Text, true),
                                   Utf16(Text, false), Utf16(Text, true), EncodeUtf8(Text),
                                   "\xEF\xBB\xBF" + EncodeUtf8(Text)}) {
    TXmlDocument Doc;
    Doc.LoadFromBytes(Bytes);
    EXPECT_EQ(Doc.DocumentElement()->GetText(), Expected);
    EXPECT_EQ(Doc.DocumentElement()->FindAttribute("a")->Value(), "\xC3\xA9");
    EXPECT_TRUE(Doc.HasDeclaration());
  }
  // Through a stream, from its current position.
  std::istringstream In("junk" + std::string("\xFF\xFE") + Utf16(u"<a>s</a>", false));
  // Skips the four bytes in front. A loader that went back to the start of the stream would not
  // find the mark first and would misread the rest.
  In.seekg(4);
  TXmlDocument Doc;
  Doc.LoadFromStream(In);
  EXPECT_EQ(Doc.DocumentElement()->GetText(), "s");
}

TEST(XmlDocumentTest, RefusesBytesThatAreNeitherUtf8NorUtf16) {
  // Returns the message, with a prefix for parse errors so that they can be told from decoding
  // errors. An empty result means that the bytes were accepted.
  auto Error = [](const std::string& Bytes) -> std::string {
    TXmlDocument Doc;
    try {
      Doc.LoadFromBytes(Bytes);
    } catch (const EXmlParseError& E) {
      return std::string("parse: ") + E.what();
    } catch (const std::exception& E) {
      return E.what();
    }
    return "";
  };
  // The byte is counted from 0 and the mark is included: three bytes of mark and three of the
  // start tag put the bad one at 6. C0 80 is an overlong form of the null character, which UTF-8
  // forbids.
  EXPECT_EQ(Error("\xEF\xBB\xBF<a>\xC0\x80</a>"), "Invalid UTF-8 at byte 6");
  // No mark and no declaration, so the bytes are taken as UTF-8. E9 opens a sequence of three
  // bytes there, and the less-than sign after it can't continue it.
  EXPECT_EQ(Error("<a>caf\xE9</a>"), "Invalid UTF-8 at byte 6");
  EXPECT_EQ(Error("\xFF\xFE<\0a\0/\0>\0\0"), "UTF-16 XML has an odd byte count");
  // The explicit length keeps the zero bytes of the literal. The first four bytes are recognised
  // as UTF-16 little endian, and the fifth makes the count odd.
  EXPECT_EQ(Error(std::string("<\0?\0", 4) + "x"), "UTF-16 XML has an odd byte count");
  // The high surrogate D83D is followed by an ordinary character; the next check has it at the
  // very end of the input, where no following unit exists to look at.
  EXPECT_EQ(Error("\xFE\xFF" + Utf16(u"<a>", true) + "\xD8\x3D" + Utf16(u"</a>", true)),
            "Unpaired UTF-16 high surrogate");
  EXPECT_EQ(Error("\xFE\xFF" + Utf16(u"<a/>", true) + "\xD8\x3D"), "Unpaired UTF-16 high surrogate");
  // The unit DC00 is a low surrogate with no high one before it, written low byte first.
  EXPECT_EQ(Error("\xFF\xFE" + Utf16(u"<a>", false) + std::string("\x00\xDC", 2) + Utf16(u"</a>", false)),
            "Unpaired UTF-16 low surrogate");
  // UTF-16 without a mark is recognised only by "<?": anything else is UTF-8.
  EXPECT_EQ(Error(Utf16(u"<a/>", false)), "parse: Null character is not allowed at line 1, column 2");
  // EXmlJsonUnicodeError for UTF-8 given as text, too.
  TXmlDocument Doc;
  // ED A0 80 is what U+D800 would look like in UTF-8. Surrogates have no valid UTF-8 form, so the
  // text is refused before parsing.
  EXPECT_THROW(Doc.LoadFromString("<a>\xED\xA0\x80</a>"), EXmlJsonUnicodeError);
}

// Nested(2, "x") gives two start tags, x and two end tags. Each start tag is three characters
// long, which the column check below relies on.
std::string Nested(int Depth, const std::string& Leaf = "") {
  std::string S;
  for (int I = 0; I < Depth; ++I) S += "<e>";
  S += Leaf;
  for (int I = 0; I < Depth; ++I) S += "</e>";
  return S;
}

TEST(XmlDocumentTest, NestingIsLimitedToMaxDepthOpenElements) {
  TXmlDocument Doc;
  EXPECT_EQ(Doc.MaxDepth(), 256);
  // The same document is loaded again and again in this test, so a changed MaxDepth applies to the
  // loads after it.
  EXPECT_NO_THROW(Doc.LoadFromString(Nested(256)));
  EXPECT_NO_THROW(Doc.LoadFromString(Nested(256, "<leaf/>"))) << "empty elements do not count";
  try {
    Doc.LoadFromString(Nested(257));
    ADD_FAILURE() << "257 open elements accepted";
  } catch (const EXmlParseError& E) {
    EXPECT_EQ(E.Reason(), "Maximum nesting depth exceeded");
    // 257 start tags of three characters fill columns 1 to 771, so the error stands at 772. The
    // reader doesn't wait for the content of the element that is too deep.
    EXPECT_EQ(E.Column(), 257 * 3 + 1) << "raised right after the 257th start tag";
  }
  // With a limit of 1 the empty-element form of b passes inside a, because it is never open. The
  // same b with a separate end tag counts as a second open element and is refused, although it has
  // no content either.
  Doc.SetMaxDepth(1);
  EXPECT_NO_THROW(Doc.LoadFromString("<a><b/></a>"));
  EXPECT_THROW(Doc.LoadFromString("<a><b></b></a>"), EXmlParseError);
  // A raised limit works without recursion, however deep.
  Doc.SetMaxDepth(200000);
  // Building the tree with one call per level would risk exhausting the stack at this depth.
  // GetText is held to the same, since the x it returns for the root lies 200000 levels down.
  Doc.LoadFromString(Nested(200000, "x"));
  EXPECT_EQ(Doc.DocumentElement()->GetText(), "x");
  // Setting the value raises nothing, as this call stands outside the try block; the load is what
  // refuses it.
  Doc.SetMaxDepth(0);
  try {
    Doc.LoadFromString("<a/>");
    ADD_FAILURE();
  } catch (const EXmlError& E) {
    EXPECT_STREQ(E.what(), "MaxDepth must be at least one");
  }
}

TEST(XmlDocumentTest, FailedLoadKeepsThePreviousTree) {
  TXmlDocument Doc;
  // A new document already has its document node, but no element below it.
  EXPECT_EQ(Doc.DocumentNode()->Kind(), TXmlNodeKind::xnDocument);
  EXPECT_EQ(Doc.DocumentElement(), nullptr);
  Doc.LoadFromString("<?xml version='1.0' standalone='yes'?><first/>");
  // The pointer is kept to show that the very same node survives, not just an equal one. Code
  // holding nodes can rely on them after a failed load.
  TXmlNode* Before = Doc.DocumentElement();
  // This text is well formed up to the closing tag that doesn't match, so its declaration and part
  // of its tree have been read when the error comes.
  EXPECT_THROW(Doc.LoadFromString("<?xml version='1.0' standalone='no'?><second><broken></second>"), EXmlParseError);
  // Three bytes are an odd count for UTF-16, so this load fails while decoding, before any
  // parsing.
  EXPECT_THROW(Doc.LoadFromBytes("\xFF\xFE<"), EXmlError);
  EXPECT_EQ(Doc.DocumentElement(), Before);
  EXPECT_EQ(Doc.DocumentElement()->Name(), "first");
  // Still the yes of the first load. The no of the failed one would have given 2, so the
  // declaration facts must be replaced together with the tree, on success only.
  EXPECT_EQ(Doc.Standalone(), 1);
}

// No time is measured. Comparing each name with all earlier ones would take about 1.25 billion
// comparisons for 50000 attributes, which would show as a very slow test.
TEST(XmlDocumentTest, ManyAttributesAreCheckedForDuplicatesInLinearTime) {
  std::string Text = "<a";
  for (int I = 0; I < 50000; ++I) Text += " n" + std::to_string(I) + "='v'";
  TXmlDocument Doc;
  Doc.LoadFromString(Text + "/>");
  EXPECT_EQ(Doc.DocumentElement()->AttributeCount(), 50000);
  try {
    // Repeats the last name of the list, so the reader has to have recorded all 50000 names to
    // notice it.
    Doc.LoadFromString(Text + " n49999='again'/>");
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EXmlParseError& E) {
    EXPECT_EQ(E.Reason(), "Duplicate attribute");
  }
}

}  // namespace
}  // namespace Meterix
