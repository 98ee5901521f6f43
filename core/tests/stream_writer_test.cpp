/*
 * Pins down, byte for byte, what the stream writers, the tag writer and the CSV and text report
 * writers put into a stream. Most tests run a writer inside a lambda on a memory stream and
 * compare the finished bytes; the error test writes to a full device instead. The process's
 * LC_CTYPE locale and the global CSVSeparator are shared by all tests, so a test that changes one
 * sets it back to "C" or 0 before it ends.
 */
#include "core/formats/stream_writer.h"

#include <gtest/gtest.h>

#include <clocale>

#include "core/formats/report_writer_csv.h"
#include "core/formats/report_writer_text.h"
#include "core/tests/pinned_report_locale.h"

namespace Meterix {
namespace {

// The writer is a local of the lambda, so its destructor has run before the data is read. Whatever
// a writer adds on destruction is therefore part of the result.
std::string Written(const std::function<void(TStream&)>& Write) {
  TMemoryStream S;
  Write(S);
  return S.Data();
}

TEST(StreamWriter, ByteOrderMarkOnlyAtTheStartOfAStream) {
  // No text is written in these four checks, so the mark, where there is one, is the entire
  // output.
  EXPECT_EQ(Written([](TStream& S) { TBOMStreamWriter W(S, TTextEncoding::UTF8()); }), "\xEF\xBB\xBF");
  EXPECT_EQ(Written([](TStream& S) { TBOMStreamWriter W(S, TTextEncoding::Unicode()); }), std::string("\xFF\xFE", 2));
  EXPECT_EQ(Written([](TStream& S) { TBOMStreamWriter W(S, TTextEncoding::Default()); }), "");
  EXPECT_EQ(Written([](TStream& S) { TStreamWriter W(S, TTextEncoding::UTF8()); }), "");
  // A stream that already holds data at the writer's position gets no mark.
  TMemoryStream S(std::string("old"));
  // Position 3 is the end of "old", so the new text is appended there.
  S.SetPosition(3);
  {
    TBOMStreamWriter W(S, TTextEncoding::UTF8());
    W.Write("new");
    W.Flush();
  }
  EXPECT_EQ(S.Data(), "oldnew");
}

TEST(StreamWriter, EncodingsAndLineEnds) {
  // The literal is split before the "e" because that letter is a hex digit and would otherwise be
  // read as part of the \x9F escape.
  const std::string Text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80";  // Grüße € 😀
  const auto Encode = [&](const TTextEncoding& E) {
    return Written([&](TStream& S) {
      TStreamWriter W(S, E);
      W.WriteLine(Text);
      W.Write("x");
      W.WriteNewLine();
      // Raw bytes bypass the encoding: the same 00 01 ends the output in every encoding below. The
      // length is given because the leading zero would otherwise end the string.
      W.WriteBytes(std::string("\0\x01", 2));
      W.Flush();
    });
  };
  EXPECT_EQ(Encode(TTextEncoding::UTF8()), Text + "\r\nx\r\n" + std::string("\0\x01", 2));
  // The emoji U+1F600 lies beyond 16 bits and becomes the surrogate pair D83D DE00, so it takes
  // four bytes in the output.
  const std::u16string Units = u"Gr\u00FC\u00DFe \u20AC \U0001F600\r\nx\r\n";
  std::string Le;
  for (char16_t U : Units) {
    // Low byte first: U+20AC becomes AC 20.
    Le.push_back(static_cast<char>(U & 0xFF));
    Le.push_back(static_cast<char>(U >> 8));
  }
  EXPECT_EQ(Encode(TTextEncoding::Unicode()), Le + std::string("\0\x01", 2));

  // The system code page is the one of the locale in force: plain ASCII in
  // the C locale (through iconv, with glibc's transliteration), UTF-8 in a
  // UTF-8 locale.
  ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
  EXPECT_EQ(Encode(TTextEncoding::Default()), "Gr?sse EUR ?\r\nx\r\n" + std::string("\0\x01", 2));
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(Encode(TTextEncoding::Default()), Text + "\r\nx\r\n" + std::string("\0\x01", 2));
  // Later tests in the same process must not inherit the UTF-8 locale.
  setlocale(LC_CTYPE, "C");
}

TEST(StreamWriter, InvalidUtf8IsWrittenAsReplacementCharacters) {
  // C3 lacks its continuation byte, ED A0 80 encodes a surrogate, which UTF-8 forbids, and FF can
  // never occur. Each bad byte gets its own replacement character, 1 + 3 + 1 = 5 in all, and the
  // "(" after C3 survives.
  const std::string Bad = "a\xC3(b\xED\xA0\x80" "c\xFF";
  EXPECT_EQ(Written([&](TStream& S) {
              TStreamWriter W(S, TTextEncoding::UTF8());
              W.Write(Bad);
              W.Flush();
            }),
            "a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD");
  EXPECT_EQ(Written([&](TStream& S) {
              TStreamWriter W(S, TTextEncoding::Unicode());
              W.Write("\xC3(");
              W.Flush();
            }),
            std::string("\xFD\xFF(\0", 4));
}

TEST(StreamWriter, LargeOutputReachesTheStreamWhole) {
  std::string Expected;
  const std::string Out = Written([&](TStream& S) {
    TStreamWriter W(S, TTextEncoding::UTF8());
    // The lines add up to 588,890 bytes, line ends included, so a part lost or doubled between
    // writer and stream would show.
    for (int I = 0; I < 50000; ++I) {
      const std::string Line = "line " + std::to_string(I);
      W.WriteLine(Line);
      Expected += Line + "\r\n";
    }
    // Checked before Flush: StreamSize must already count everything written, whereas the size of
    // the stream itself is only compared afterwards.
    EXPECT_EQ(W.StreamSize(), static_cast<int64_t>(Expected.size()));
    W.Flush();
    EXPECT_EQ(S.Size(), static_cast<int64_t>(Expected.size()));
  });
  EXPECT_EQ(Out, Expected);
}

TEST(StreamWriter, EscapeMarkup) {
  EXPECT_EQ(EscapeMarkup("a&b\"c'd<e>f"), "a&amp;b&quot;c&apos;d&lt;e&gt;f");
  EXPECT_EQ(EscapeMarkup("\xC3\x84pfel \xC3\xB6l\r\n\t"), "\xC3\x84pfel \xC3\xB6l\r\n\t");
  // Text that is already escaped is escaped again, so callers must pass raw text and do so once.
  EXPECT_EQ(EscapeMarkup("&amp;"), "&amp;amp;");
  EXPECT_EQ(EscapeMarkup(""), "");
}

TEST(StreamWriter, TagWriterIndentsOneBlankPerOpenElement) {
  const std::string Out = Written([](TStream& S) {
    TTagStreamWriter W(S, TTextEncoding::UTF8());
    W.OpenTag("a");
    W.OpenTag("b", "x=\"1\"");
    W.WriteTag("meta", "charset=\"UTF-8\"");
    W.OpenTag("c");
    // The element's text is escaped but its attributes are written as given, so a caller has to
    // escape attribute values itself.
    W.WriteElement("v", "1 < 2 & \"q\"", "k='v'");
    // Only a, b and c are open. WriteTag and WriteElement leave the depth as it was.
    EXPECT_EQ(W.Depth(), 3);
    W.CloseAllTags();
    EXPECT_EQ(W.Depth(), 0);
    W.Flush();
  });
  EXPECT_EQ(Out,
            "<a>\r\n"
            " <b x=\"1\">\r\n"
            "  <meta charset=\"UTF-8\">\r\n"
            "  <c>\r\n"
            "   <v k='v'>1 &lt; 2 &amp; &quot;q&quot;</v>\r\n"
            "  </c>\r\n"
            " </b>\r\n"
            "</a>\r\n");
  // Destruction closes what is still open.
  EXPECT_EQ(Written([](TStream& S) {
              TTagStreamWriter W(S, TTextEncoding::UTF8());
              W.OpenTag("x");
              W.OpenTag("y");
            }),
            "<x>\r\n <y>\r\n </y>\r\n</x>\r\n");
}

TEST(StreamWriter, StreamErrorsReachTheCaller) {
  // On Linux every write to /dev/full fails with "No space left on device".
  TFileStream Full("/dev/full", TFileStream::TMode::OpenReadWrite);
  TStreamWriter W(Full, TTextEncoding::UTF8());
  // This stands outside the try block: the line is expected to be buffered, with the error coming
  // up at Flush.
  W.WriteLine("does not fit");
  try {
    W.Flush();
    FAIL() << "write to a full device reported success";
  } catch (const EStreamError& E) {
    EXPECT_NE(std::string(E.what()).find("No space left on device"), std::string::npos) << E.what();
  }
  // The report writers' Close hands the error on as well.
  CSVSeparator = ',';
  TCSVReportWriter Csv(Full);
  Csv.BeginTable("", "caption");
  EXPECT_THROW(Csv.Close(), EStreamError);
  CSVSeparator = 0;
  // Here the constructor itself raises, because the folder does not exist.
  EXPECT_THROW(TFileStream("/nonexistent/dir/file", TFileStream::TMode::Create), EStreamError);
}

TEST(ReportWriter, DatesTimesAndIntegers) {
  // The text writer needs a report locale for dates and times; without one WriteDate raises, as
  // the last test shows.
  Testing::TPinnedReportLocale Locale;
  const TDateTime Day = EncodeDate(2026, 3, 1);
  const TDateTime Time = EncodeTime(13, 15, 0);
  // CSV wants raw values, the text writer display text.
  CSVSeparator = ',';
  const std::string Raw = Written([&](TStream& S) {
    TCSVReportWriter W(S);
    W.BeginTable("", "");
    W.WriteHeader({"d", "t", "i", "l", "u"});
    W.BeginRecord();
    W.WriteDate(Day);
    W.WriteTime(Time);
    // Written as a subtraction because 2147483648 does not fit an int, so a plain minus sign
    // before it would not give an int. The 64-bit minimum below follows the same pattern.
    W.WriteInteger(-2147483647 - 1);
    W.WriteInt64(-9223372036854775807 - 1);
    W.WriteUInt64(18446744073709551615ull);
    W.EndRecord();
    W.Close();
  });
  CSVSeparator = 0;
  EXPECT_EQ(Raw,
            "\"d\",\"t\",\"i\",\"l\",\"u\"\r\n"
            "2026-03-01,13:15:00,-2147483648,-9223372036854775808,18446744073709551615\r\n");
  const std::string Shown = Written([&](TStream& S) {
    TTextReportWriter W(S);
    W.BeginTable("", "");
    W.WriteHeader({"d", "t", "n"});
    W.BeginRecord();
    W.WriteDate(Day);
    W.WriteTime(Time);
    W.WriteInt64(1234567);
    W.EndRecord();
    W.EndTable();
    W.Close();
  });
  // Each column is as wide as its widest cell, 10, 12 and 7 here, and the headings are aligned to
  // the right. The integer gets no thousands separator.
  EXPECT_EQ(Shown,
            "\xEF\xBB\xBF\r\n"
            "         d            t       n\r\n"
            "========== ============ =======\r\n"
            "01.03.2026 13:15:00 Uhr 1234567\r\n");
}

TEST(ReportWriter, FormattedDatesNeedALocale) {
  TMemoryStream S;
  TTextReportWriter W(S);
  W.BeginTable("", "");
  W.WriteHeader({"d"});
  W.BeginRecord();
  // A missing locale is reported as a logic_error, a mistake of the caller, and not as a stream
  // error.
  EXPECT_THROW(W.WriteDate(EncodeDate(2026, 3, 1)), std::logic_error);
}

}  // namespace
}  // namespace Meterix
