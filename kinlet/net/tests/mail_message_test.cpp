// The message builder against Python's own e-mail parser: every message of
// the edge-case table is built, handed to the parser, and what the parser
// reads back (headers, addresses, text, attachments, defects) is compared
// with what went in.  The exact forms the wire format fixes (quoting,
// quoted-printable, Base64 lines) are checked beside it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "kinlet/net/socket/base64.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/smtp/mail_message.h"
#include "kinlet/net/smtp/mime_text.h"
#include "tests/support/temp_data_folder.h"

namespace Kinlet {
namespace {

// A lone "-" stands for an empty value, since fields split at blanks could not show one. Otherwise
// two digits make one byte: "4a42" gives "JB". A single digit left at the end is ignored.
std::string Unhex(const std::string& Hex) {
  if (Hex == "-") return {};
  std::string Out;
  for (size_t I = 0; I + 1 < Hex.size(); I += 2) Out += char(std::stoi(Hex.substr(I, 2), nullptr, 16));
  return Out;
}

// What the script reported, in the order of its lines. Addresses is keyed by the header name just
// as printed, and the table test looks it up in lower case.
struct TParsed {
  std::vector<std::string> Defects;
  size_t Longest = 0;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> Addresses;
  std::vector<std::pair<std::string, std::string>> Texts;  // type, text
  struct TAttachment {
    std::string Type, FileName, Disposition, Data;
  };
  std::vector<TAttachment> Attachments;

  // The first header of that name wins, and the comparison is case-sensitive. The marker keeps a
  // missing header apart from one that is present but empty.
  std::string Header(const std::string& Name) const {
    for (const auto& [N, V] : Headers)
      if (N == Name) return V;
    return "<absent>";
  }
};

// Reads one record per output line: a kind word, then fields separated by blanks. Free text such
// as names, bodies and attachment data travels as hex, so its own spaces and line breaks cannot
// disturb the splitting.
TParsed ParseWithPython(const std::string& Message) {
  std::string Output;
  const int Rc = Meterix::Testing::RunProgram(
      {"/usr/bin/python3", std::string(METERIX_SOURCE_DIR) + "/kinlet/net/tests/mail_oracle.py"}, &Output, Message);
  // An ASSERT macro cannot be used in a function that returns a value, so a failed run is recorded
  // here and whatever was printed is still parsed.
  EXPECT_EQ(Rc, 0) << Output;
  TParsed P;
  std::istringstream In(Output);
  for (std::string Line; std::getline(In, Line);) {
    std::istringstream L(Line);
    std::string Kind;
    L >> Kind;
    if (Kind == "defect") {
      std::string Where, What;
      L >> Where >> What;
      P.Defects.push_back(Where + ": " + What);
    } else if (Kind == "longest") {
      L >> P.Longest;
    } else if (Kind == "header") {
      std::string N, V;
      L >> N >> V;
      P.Headers.emplace_back(Unhex(N), Unhex(V));
    } else if (Kind == "address") {
      std::string H, N, A;
      L >> H >> N >> A;
      P.Addresses[H].emplace_back(Unhex(N), Unhex(A));
    } else if (Kind == "text") {
      std::string T, V;
      L >> T >> V;
      P.Texts.emplace_back(T, Unhex(V));
    } else if (Kind == "attachment") {
      TParsed::TAttachment A;
      std::string F, D;
      L >> A.Type >> F >> A.Disposition >> D;
      A.FileName = Unhex(F);
      A.Data = Unhex(D);
      P.Attachments.push_back(A);
    } else {
      // A line of an unknown kind counts as a failure, so stray output from the script is not
      // passed over in silence.
      ADD_FAILURE() << "unexpected oracle line: " << Line;
    }
  }
  return P;
}

// What a reader gets back from our quoted-printable text: every line end
// becomes CR LF.  A single-part text always ends with one; in a multipart
// message the line end before a boundary belongs to the boundary, so the
// text reads back exactly.
std::string AsReadBack(const std::string& Body, bool Multipart) {
  std::string Out;
  for (size_t I = 0; I < Body.size(); ++I) {
    if (Body[I] == '\r') {
      // CR LF is taken as one line end; without this step the LF would be seen again and yield a
      // second one. "a\r\nb\rc" becomes "a\r\nb\r\nc".
      if (I + 1 < Body.size() && Body[I + 1] == '\n') ++I;
      Out += "\r\n";
    } else if (Body[I] == '\n') {
      Out += "\r\n";
    } else {
      Out += Body[I];
    }
  }
  // An empty single-part body therefore reads back as one CR LF, while a body that already ends in
  // a line break gets nothing more.
  if (!Multipart && (Out.empty() || Out.back() != '\n')) Out += "\r\n";
  return Out;
}

// Text of Count characters of 1 to 4 UTF-8 bytes each, in a seeded order,
// so that a cut anywhere would land inside a character sooner or later.
std::string MixedUtf8(size_t Count, unsigned Seed) {
  static const char* const Characters[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x93\xA1", " ", "Z"};
  std::mt19937 Rng(Seed);
  std::string Out;
  // The remainder is taken straight from the generator, whose sequence the C++ standard fixes for
  // a given seed. A library distribution could give other texts on other platforms.
  for (size_t I = 0; I < Count; ++I) Out += Characters[Rng() % 6];
  return Out;
}

// All 256 byte values twice and a tail, 516 bytes in all. NUL, CR and LF are among them, so data
// treated as text anywhere on the way would come back changed.
std::string AllBytes() {
  std::string Out;
  for (int I = 0; I < 256; ++I) Out += char(I);
  return Out + Out + "tail";
}

struct TMimeCase {
  const char* Name;
  std::function<void(TKinletMailMessage&)> Fill;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const TMimeCase& Case, std::ostream* Out) { *Out << Case.Name; }

// A message that builds as it stands. The tables change only what a case is about, so in the
// refusal test an exception can be put down to the one spoiled field.
TKinletMailMessage BaseMessage() {
  TKinletMailMessage M;
  M.From.Address = "meter@example.org";
  M.From.DisplayName = "Meterix";
  M.To.Add().Address = "ann@example.org";
  M.Subject = "Traffic notice";
  M.Body = "Hello.\r\n";
  return M;
}

const TMimeCase MimeCases[] = {
    {"plain", [](TKinletMailMessage&) {}},
    {"accented names and text",
     [](TKinletMailMessage& M) {
       M.From.DisplayName = "Zo\xC3\xAB M\xC3\xBCller";
       M.To.Items(0).DisplayName = "J\xC3\xBCrgen";
       // The literal is cut after \xBC because a hex escape runs on through every hex digit, and
       // the "b" that follows is one. The body below is cut before its "e" for the same reason.
       M.Subject = "Daten\xC3\xBC" "bertragung: 5 GB \xE2\x82\xAC";
       M.Body = "Gr\xC3\xBC\xC3\x9F" "e = 1 + 1\r\n\tTab and trailing space \r\nEnd";
     }},
    {"every line ending",
     [](TKinletMailMessage& M) { M.Body = "cr only\rlf only\ncrlf\r\n\r\nlast line without end"; }},
    {"empty body", [](TKinletMailMessage& M) { M.Body.clear(); }},
    {"long lines and dots",
     [](TKinletMailMessage& M) {
       // Aims at the line breaking of quoted-printable: 80 plain characters pass the limit of 75,
       // each "=" grows to three characters so that 25 fill a line, and after 74 characters the
       // next encoded byte no longer fits. The lines starting with dots must come back with their
       // dots unchanged.
       M.Body = std::string(80, 'x') + "\n" + std::string(300, '=') + "\n.\n..leading dots\n" +
                std::string(74, 'y') + "\xC3\xA9\n" + MixedUtf8(400, 3);
     }},
    {"only a Bcc recipient",
     [](TKinletMailMessage& M) {
       // With To emptied, the test also demands that no To header is written, while the hidden
       // recipient alone is enough for the message to build.
       M.To.Clear();
       M.Bcc.Add().Address = "hidden@example.org";
     }},
    {"Bcc beside To and Cc",
     [](TKinletMailMessage& M) {
       // The comma inside the quotes belongs to the name, and the semicolon separates, so this
       // gives two Cc recipients.
       M.Cc.SetText("\"Doe, Jo\" <jo@example.org>; carl@example.org");
       M.Bcc.SetText("secret-one@example.org, Secret Two <secret-two@example.org>");
     }},
    {"quotes and backslashes in names",
     [](TKinletMailMessage& M) {
       M.From.DisplayName = "The \"Meter\" \\ Tool";
       M.To.Items(0).DisplayName = "a,b;c <d>";
     }},
    {"sender and reply-to",
     [](TKinletMailMessage& M) {
       M.Sender.Address = "relay@example.org";
       M.ReplyTo.SetText("Help Desk <help@example.org>");
       // Custom headers here need exactly one blank after the colon, because the test takes the
       // expected value from two places past it.
       M.Headers = {"X-Meterix-Adapter: eth0", "Auto-Submitted: auto-generated"};
     }},
    {"attachments",
     [](TKinletMailMessage& M) {
       TKinletMailAttachment& Binary = M.Attachments.Add();
       Binary.FileName = "usage \"2026\" \\ report.bin";
       Binary.Data = AllBytes();
       // Each attachment is filled in before the next Add, so the case does not depend on earlier
       // references outliving a growing list.
       TKinletMailAttachment& Empty = M.Attachments.Add();
       Empty.FileName = "empty.txt";
       Empty.ContentType = "text/plain";
       TKinletMailAttachment& Inline = M.Attachments.Add();
       Inline.ContentType = "image/png";
       Inline.Disposition = "inline";
       Inline.FileName = "graph.png";
       Inline.ContentId = "<graph@meterix>";
       Inline.Data = std::string(1000, '\x89');
       // No name, type or disposition is set: the test expects an empty name,
       // application/octet-stream and "attachment" to be read back.
       TKinletMailAttachment& Nameless = M.Attachments.Add();
       Nameless.Data = "no name";
       M.Body = "See the attachments.";
     }},
    {"attachment after a text that ends with a line break",
     [](TKinletMailMessage& M) {
       // Both closing line breaks belong to the text and must survive; only the one written before
       // the boundary is dropped by the reader.
       M.Body = "Two lines\r\nend here\n\n";
       M.Attachments.Add().Data = "x";
     }},
    {"accented attachment name",
     [](TKinletMailMessage& M) {
       TKinletMailAttachment& A = M.Attachments.Add();
       A.FileName = "Verbrauch M\xC3\xA4rz \xE2\x82\xAC.csv";
       A.ContentType = "text/csv";
       A.Data = "a;b\r\n1;2\r\n";
     }},
    {"long attachment names",
     [](TKinletMailMessage& M) {
       // Both names have to come back whole while the longest line stays within MaxMailLine, one
       // needing encoding and the other being plain ASCII.
       M.Attachments.Add().FileName = MixedUtf8(300, 5) + ".bin";
       M.Attachments.Add().FileName = std::string(950, 'n') + ".txt";
       M.Attachments.Items(1).Data = "text";
     }},
    {"long accented subject",
     [](TKinletMailMessage& M) { M.Subject = MixedUtf8(700, 1); }},
    {"long ASCII subject without a space",
     [](TKinletMailMessage& M) { M.Subject = std::string(1500, 'S'); }},
    {"long recipient list",
     [](TKinletMailMessage& M) {
       M.To.Clear();
       // Eighty addresses of at least 17 characters make over 1360, more than one line may hold,
       // so the header has to be folded. Even numbers get an accented name and odd ones a plain
       // name, which mixes encoded and quoted forms in one list.
       for (int I = 0; I < 80; ++I) {
         TKinletMailAddressItem& A = M.To.Add();
         A.Address = "user" + std::to_string(I) + "@example.org";
         A.DisplayName = I % 2 ? "Benutzer Nr. " + std::to_string(I) : "B\xC3\xA9n\xC3\xA9" + std::to_string(I);
       }
       M.Cc.Add().Address = "cc@example.org";
     }},
    {"long subject with attachments",
     [](TKinletMailMessage& M) {
       M.Subject = MixedUtf8(500, 4);
       M.Attachments.Add().Data = "x";
     }},
};

class MimeTable : public ::testing::TestWithParam<TMimeCase> {};

TEST_P(MimeTable, PythonReadsBackWhatWasPutIn) {
  TKinletMailMessage M = BaseMessage();
  GetParam().Fill(M);
  std::string Built;
  ASSERT_NO_THROW(Built = M.Build());
  const TParsed P = ParseWithPython(Built);
  // The parser is lenient and reads on after an error, so its list of defects is checked before
  // the values are compared.
  EXPECT_TRUE(P.Defects.empty()) << ::testing::PrintToString(P.Defects) << "\n" << Built;
  EXPECT_LE(P.Longest, MaxMailLine);

  EXPECT_EQ(P.Header("Subject"), M.Subject);
  EXPECT_EQ(P.Header("MIME-Version"), "1.0");
  EXPECT_EQ(P.Header("Bcc"), "<absent>");
  // The built text is searched too, not just the parsed headers, so an address that slipped into
  // some other place would be found as well.
  for (size_t I = 0; I < M.Bcc.Count(); ++I)
    EXPECT_EQ(Built.find(M.Bcc.Items(I).Address), std::string::npos) << "Bcc address in the text";

  // An empty list must leave its header out altogether. The ASSERT checks in this lambda end only
  // the lambda, so the remaining lists are still compared after a mismatch.
  auto ExpectList = [&](const char* Header, const TKinletMailAddressList& List) {
    const auto Found = P.Addresses.find(Header);
    if (List.Count() == 0) {
      EXPECT_TRUE(Found == P.Addresses.end()) << Header;
      return;
    }
    ASSERT_TRUE(Found != P.Addresses.end()) << Header;
    ASSERT_EQ(Found->second.size(), List.Count()) << Header;
    for (size_t I = 0; I < List.Count(); ++I) {
      EXPECT_EQ(Found->second[I].first, List.Items(I).DisplayName) << Header << " " << I;
      EXPECT_EQ(Found->second[I].second, List.Items(I).Address) << Header << " " << I;
    }
  };
  ExpectList("to", M.To);
  ExpectList("cc", M.Cc);
  ExpectList("reply-to", M.ReplyTo);
  // These two checks must stop the test on failure, because the lines below use at() and index 0.
  ASSERT_EQ(P.Addresses.count("from"), 1u);
  ASSERT_EQ(P.Addresses.at("from").size(), 1u);
  EXPECT_EQ(P.Addresses.at("from")[0].first, M.From.DisplayName);
  EXPECT_EQ(P.Addresses.at("from")[0].second, M.From.Address);
  for (const std::string& H : M.Headers) {
    const size_t Colon = H.find(':');
    EXPECT_EQ(P.Header(H.substr(0, Colon)), H.substr(Colon + 2));
  }

  // Exactly one part may count as text. The attachment of type text/plain must therefore be
  // reported among the attachments, not here.
  ASSERT_EQ(P.Texts.size(), 1u);
  EXPECT_EQ(P.Texts[0].first, "text/plain");
  EXPECT_EQ(P.Texts[0].second, AsReadBack(M.Body, M.Attachments.Count() > 0));
  ASSERT_EQ(P.Attachments.size(), M.Attachments.Count());
  for (size_t I = 0; I < M.Attachments.Count(); ++I) {
    const TKinletMailAttachment& A = M.Attachments.Items(I);
    EXPECT_EQ(P.Attachments[I].Data, A.Data) << I;
    EXPECT_EQ(P.Attachments[I].FileName, A.FileName) << I;
    // The fallback values are spelled out here because the attachment itself keeps its fields
    // empty when the caller sets nothing.
    EXPECT_EQ(P.Attachments[I].Type, A.ContentType.empty() ? "application/octet-stream" : A.ContentType) << I;
    EXPECT_EQ(P.Attachments[I].Disposition, A.Disposition.empty() ? "attachment" : A.Disposition) << I;
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, MimeTable, ::testing::ValuesIn(MimeCases),
                         [](const ::testing::TestParamInfo<TMimeCase>& Info) {
                           std::string Name;
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name: "Bcc beside To and Cc" becomes "Bcc_beside_To_and_Cc". Two
                           // cases must not turn into the same name. The cast is needed because
                           // isalnum is undefined for negative char values.
                           for (const char* C = Info.param.Name; *C; ++C)
                             Name += std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
                           return Name;
                         });

// The header block of a message, up to the empty line.
std::vector<std::string> HeaderLines(const std::string& Built) {
  std::vector<std::string> Out;
  size_t Start = 0;
  for (;;) {
    const size_t End = Built.find("\r\n", Start);
    // A line end right at Start is the empty line that closes the block. Folded headers are not
    // joined, so a continuation would show up as an entry of its own.
    if (End == std::string::npos || End == Start) return Out;
    Out.push_back(Built.substr(Start, End - Start));
    Start = End + 2;
  }
}

TEST(MailMessage, ShortHeadersKeepTheirPlainForm) {
  TKinletMailMessage M = BaseMessage();
  // The whole part counts days and the fraction is the time of day: 3723 seconds are 1 hour, 2
  // minutes and 3 seconds. Fixing the date and the message id makes the complete header block
  // predictable.
  M.Date = 46371.0 + 3723.0 / 86400.0;  // 2026-12-15 01:02:03
  M.MessageId = "<fixed@example.org>";
  M.Subject = "caf\xC3\xA9";
  M.To.Clear();
  // Both separators and three ways to write a recipient go in; the header always comes out joined
  // by a comma and a blank.
  M.To.SetText("Ann <ann@example.org>; bob@example.org, \"J\xC3\xB6rg\" <jorg@example.org>");
  const std::vector<std::string> Lines = HeaderLines(M.Build());
  const std::vector<std::string> Expected = {
      "Date: Tue, 15 Dec 2026 01:02:03 +0000",
      "From: \"Meterix\" <meter@example.org>",
      "To: \"Ann\" <ann@example.org>, bob@example.org, =?UTF-8?B?" + Base64Encode("J\xC3\xB6rg") +
          "?= <jorg@example.org>",
      "Subject: =?UTF-8?B?Y2Fmw6k=?=",
      "Message-ID: <fixed@example.org>",
      "MIME-Version: 1.0",
      "Content-Type: text/plain; charset=UTF-8",
      "Content-Transfer-Encoding: quoted-printable",
  };
  // Comparing the whole list also fixes the order of the headers and rules out extra ones.
  EXPECT_EQ(Lines, Expected);
}

TEST(MailMessage, MultipartLayoutWithShortNamesKeepsItsPlainForm) {
  TKinletMailMessage M = BaseMessage();
  M.Body = "Hi";
  // The quote shows the two forms of a boundary: escaped with a backslash in the Content-Type
  // parameter, but written as it is in the delimiter lines.
  M.Boundary = "b\"q";
  TKinletMailAttachment& A = M.Attachments.Add();
  A.FileName = "g.png";
  A.ContentType = "image/png";
  A.Disposition = "inline";
  A.ContentId = "<g@m>";
  // The length is given because the data starts with a NUL, which would otherwise end the string
  // at once. The bytes 0, 1, 2 become "AAEC".
  A.Data = std::string("\0\1\2", 3);
  const std::string Built = M.Build();
  const std::string Expected =
      "Content-Type: multipart/mixed; boundary=\"b\\\"q\"\r\n\r\n"
      "This is a multipart message in MIME format.\r\n\r\n"
      "--b\"q\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nHi\r\n"
      "--b\"q\r\nContent-Type: image/png; name=\"g.png\"\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: inline; filename=\"g.png\"\r\nContent-ID: <g@m>\r\n\r\nAAEC\r\n"
      "--b\"q--\r\n";
  // Only the end of the message is compared, since the date and id above it change from run to
  // run. The size check comes first because the unsigned subtraction below would wrap around on a
  // shorter text.
  ASSERT_GE(Built.size(), Expected.size());
  EXPECT_EQ(Built.substr(Built.size() - Expected.size()), Expected);
}

TEST(MailMessage, GeneratedIdsAndBoundariesAreFreshRandomHex) {
  TKinletMailMessage M = BaseMessage();
  M.Attachments.Add().Data = "x";
  std::set<std::string> Seen;
  const std::regex Id(R"(\r\nMessage-ID: <kinlet-([0-9a-f]{32})@localhost>\r\n)");
  // The raw string has its own delimiter "re" because the pattern contains a closing bracket
  // followed by a quote, which would end a plain one.
  const std::regex Mark(R"re(boundary="----kinlet-([0-9a-f]{32})")re");
  for (int I = 0; I < 3; ++I) {
    const std::string Built = M.Build();
    std::smatch Match;
    ASSERT_TRUE(std::regex_search(Built, Match, Id)) << Built;
    // Ids and boundaries share one set, so a repeat is caught between builds of the same message
    // and also between the id and the boundary of one build.
    EXPECT_TRUE(Seen.insert(Match[1]).second);
    ASSERT_TRUE(std::regex_search(Built, Match, Mark)) << Built;
    EXPECT_TRUE(Seen.insert(Match[1]).second);
  }
}

TEST(MailMessage, EnvelopeHoldsEveryRecipientInOrderAndTheSender) {
  TKinletMailMessage M = BaseMessage();
  M.To.Items(0).Address = "  ann@example.org ";
  M.Cc.Add().Address = "cc@example.org";
  M.Bcc.Add().Address = "bcc@example.org";
  // The entry already in the list shows that recipients are appended and the caller's content is
  // kept.
  std::vector<std::string> R = {"kept"};
  M.EnvelopeRecipients(R);
  EXPECT_EQ(R, (std::vector<std::string>{"kept", "ann@example.org", "cc@example.org", "bcc@example.org"}));
  EXPECT_EQ(M.EnvelopeFrom(), "meter@example.org");
  // From serves as the envelope sender only while Sender has no address; blanks around either
  // address are trimmed.
  M.Sender.Address = " relay@example.org ";
  EXPECT_EQ(M.EnvelopeFrom(), "relay@example.org");
}

TEST(MailMessage, RefusesWhatWouldBreakTheTextOrTheEnvelope) {
  struct TCase {
    const char* Name;
    std::function<void(TKinletMailMessage&)> Spoil;
    const char* Error;
  };
  const TCase Cases[] = {
      {"subject line feed", [](TKinletMailMessage& M) { M.Subject = "a\nBcc: x@y"; }, "mail header contains a line break"},
      {"custom header without colon", [](TKinletMailMessage& M) { M.Headers = {"X-No-Colon"}; },
       "invalid custom mail header"},
      {"custom header colon first", [](TKinletMailMessage& M) { M.Headers = {": value"}; }, "invalid custom mail header"},
      {"custom header with CR", [](TKinletMailMessage& M) { M.Headers = {"X-A: b\rc"}; },
       "custom mail header contains a line break"},
      {"no recipients", [](TKinletMailMessage& M) { M.To.Clear(); }, "mail message has no recipients"},
      {"empty from", [](TKinletMailMessage& M) { M.From.Address = "   "; }, "SMTP address is empty"},
      {"from with bracket", [](TKinletMailMessage& M) { M.From.Address = "a>@b"; },
       "SMTP address contains an angle bracket"},
      {"from with NUL", [](TKinletMailMessage& M) { M.From.Address = std::string("a\0b", 3); },
       "SMTP address contains a line break"},
      {"display name with LF", [](TKinletMailMessage& M) { M.To.Items(0).DisplayName = "x\ny"; },
       "mail display name contains a line break"},
      {"message id with CR", [](TKinletMailMessage& M) { M.MessageId = "<a\r@b>"; },
       "mail message id contains a line break"},
      {"charset with LF", [](TKinletMailMessage& M) { M.Charset = "UTF-8\nX: y"; }, "mail charset contains a line break"},
      {"attachment name with LF",
       [](TKinletMailMessage& M) { M.Attachments.Add().FileName = "a\nb"; }, "attachment filename contains a line break"},
      {"attachment type with CR",
       [](TKinletMailMessage& M) { M.Attachments.Add().ContentType = "text/plain\r"; },
       "attachment content type contains a line break"},
      {"boundary with LF", [](TKinletMailMessage& M) {
         M.Boundary = "b\n";
         // An attachment makes the message multipart, the form in which the boundary is written.
         M.Attachments.Add();
       }, "MIME boundary contains a line break"},
      {"one address longer than a line",
       [](TKinletMailMessage& M) {
         M.To.Add().Address = "second@example.org";
         // Folding between the two recipients cannot help here, because the first one alone is too
         // long. Building must fail instead of sending an overlong line.
         M.To.Items(0).DisplayName = MixedUtf8(600, 2);
       },
       "mail header line is too long"},
      {"custom header too long", [](TKinletMailMessage& M) { M.Headers = {"X-Long: " + std::string(1000, 'v')}; },
       "mail header line is too long"},
  };
  for (const TCase& C : Cases) {
    TKinletMailMessage M = BaseMessage();
    C.Spoil(M);
    try {
      M.Build();
      ADD_FAILURE() << C.Name << ": built";
    } catch (const EKinletException& E) {
      EXPECT_STREQ(E.what(), C.Error) << C.Name;
      // Code 0 marks an error that did not come from the system, which is also why the text
      // carries no bracketed suffix.
      EXPECT_EQ(E.Code, 0);
    }
  }
}

// Separators inside quotes or angle brackets do not split, empty entries are skipped, and an entry
// whose bracket is never closed is kept whole as the address.
TEST(MailAddress, ParsesListsTheWayPeopleTypeThem) {
  struct TCase {
    const char* Text;
    std::vector<std::pair<std::string, std::string>> Items;  // display, address
  };
  const TCase Cases[] = {
      {"\"Doe, Jo\" <jo@x.org>, <a;b@y.org>", {{"Doe, Jo", "jo@x.org"}, {"", "a;b@y.org"}}},
      {" ann@x.org ;; bob@y.org , ", {{"", "ann@x.org"}, {"", "bob@y.org"}}},
      {"Ann Lee <ann@x.org>", {{"Ann Lee", "ann@x.org"}}},
      {"\"\" <e@x.org>", {{"", "e@x.org"}}},
      {"\"a\" <b", {{"", "\"a\" <b"}}},
      {"", {}},
      {" , ; ", {}},
  };
  for (const TCase& C : Cases) {
    TKinletMailAddressList L;
    // The entry put in first must be gone afterwards: SetText replaces the list, even when the new
    // text holds no address.
    L.Add().Address = "stale@x.org";
    L.SetText(C.Text);
    std::vector<std::pair<std::string, std::string>> Got;
    for (size_t I = 0; I < L.Count(); ++I) Got.emplace_back(L.Items(I).DisplayName, L.Items(I).Address);
    EXPECT_EQ(Got, C.Items) << C.Text;
  }
  TKinletMailAddressList L;
  // A line break inside an address would end the SMTP command it is placed in and start another,
  // so the whole list is refused.
  EXPECT_THROW(L.SetText("a@b\r\nRCPT TO:<c@d>"), EKinletException);
}

// Printable ASCII is quoted, with a backslash before quotes and backslashes. A control character
// such as the tab, or any byte outside ASCII, turns the name into an encoded word, and an empty
// name leaves the bare address.
TEST(MailAddress, DisplayNamesAreQuotedOrEncoded) {
  struct TCase {
    const char* Name;
    const char* Written;
  };
  const TCase Cases[] = {
      {"Plain", "\"Plain\" <a@b>"},
      {"Say \"hi\" \\o/", "\"Say \\\"hi\\\" \\\\o/\" <a@b>"},
      {"\xC3\xA9", "=?UTF-8?B?w6k=?= <a@b>"},
      {"tab\there", "=?UTF-8?B?dGFiCWhlcmU=?= <a@b>"},
      {"", "a@b"},
  };
  for (const TCase& C : Cases) {
    TKinletMailAddressItem I;
    I.Address = "a@b";
    I.DisplayName = C.Name;
    EXPECT_EQ(FormatAddress(I), C.Written) << C.Name;
  }
}

TEST(MimeText, QuotedPrintableLines) {
  struct TCase {
    std::string In;
    std::string Out;
  };
  // A line holds 75 characters before the "=" of a soft break. After 72 letters "=FF" just fits,
  // but after 74 "=3D" does not and moves to the next line as a whole. Blanks and tabs are encoded
  // everywhere, not only at line ends.
  const TCase Cases[] = {
      {std::string(80, 'a'), std::string(75, 'a') + "=\r\n" + std::string(5, 'a') + "\r\n"},
      {"a b\tc=d", "a=20b=09c=3Dd\r\n"},
      {"", "\r\n"},
      {"x\ry\nz\r\n", "x\r\ny\r\nz\r\n"},
      {std::string(74, 'a') + "=", std::string(74, 'a') + "=\r\n=3D\r\n"},
      {std::string(72, 'a') + "\xFF", std::string(72, 'a') + "=FF\r\n"},
      {std::string("\x7F\x00", 2), "=7F=00\r\n"},
      {"~!<>", "~!<>\r\n"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(QuotedPrintable(C.In), C.Out) << C.In;
}

TEST(MimeText, Base64LinesAndEncodedWords) {
  EXPECT_EQ(Base64Lines(""), "\r\n");
  const std::string Lines = Base64Lines(std::string(100, 'z'));
  EXPECT_EQ(Lines.find("\r\n"), 76u);
  // 100 bytes make 34 groups of four, 136 characters, split into lines of 76 and 60, each with its
  // CR LF. Empty input still gives one line end.
  EXPECT_EQ(Lines.size(), 136u + 2 * 2);
  // Encoded words never split a character and never pass 75 characters.
  for (unsigned Seed = 0; Seed < 20; ++Seed) {
    const std::string Text = MixedUtf8(200, Seed);
    std::string Joined;
    for (const std::string& W : EncodedWords(Text)) {
      EXPECT_LE(W.size(), 75u);
      ASSERT_EQ(W.rfind("=?UTF-8?B?", 0), 0u);
      std::string Word;
      // Ten characters of prefix and two of suffix are cut off. Of the 75 allowed, 63 remain, so a
      // word holds at most 60 Base64 characters, or 45 bytes of text.
      ASSERT_TRUE(Base64Decode(W.substr(10, W.size() - 12), Word));
      // Continuation bytes in UTF-8 have the top bits 10, so a first byte of that form would mean
      // the previous word ended in mid-character.
      EXPECT_NE(static_cast<unsigned char>(Word[0]) & 0xC0, 0x80) << "word starts inside a character";
      Joined += Word;
    }
    EXPECT_EQ(Joined, Text);
  }
}

}  // namespace
}  // namespace Kinlet
