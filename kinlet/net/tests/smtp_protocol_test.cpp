// What the SMTP client does without I/O: the reply parser fed in every
// split, the capability list, the SASL answers (CRAM against the RFC 2195
// example and Python's hmac module), the strict challenge decoder and the
// command-line guard.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "kinlet/net/socket/base64.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/smtp/smtp_auth.h"
#include "kinlet/net/smtp/smtp_capabilities.h"
#include "kinlet/net/smtp/smtp_command.h"
#include "kinlet/net/smtp/smtp_error.h"
#include "kinlet/net/smtp/smtp_reply.h"
#include "tests/support/temp_data_folder.h"

namespace Kinlet {
namespace {

using M = TKinletSmtpAuthMechanism;

// Every reply the bytes hold, fed in reads whose ends are given.
std::vector<TKinletSmtpReply> ParseInReads(const std::string& Bytes, const std::vector<size_t>& Cuts) {
  TKinletSmtpReplyParser P;
  std::vector<TKinletSmtpReply> Out;
  size_t From = 0;
  // Cuts are end offsets into Bytes and must not descend, since Cut - From is unsigned and would
  // wrap. The last one must be Bytes.size(), or the tail is never fed.
  for (size_t Cut : Cuts) {
    P.Append(Bytes.data() + From, Cut - From);
    From = Cut;
    // One read can complete several replies, so the parser is drained before the next Append. A
    // reply still open at the cut stays in the parser and comes out after a later read.
    std::unique_ptr<TKinletSmtpReply> R;
    while (P.TryTakeReply(R)) Out.push_back(*R);
  }
  return Out;
}

TEST(SmtpReplyParser, AssemblesTheSameRepliesWhereverTheBytesAreCut) {
  // Four replies, each with its own difficulty: a single line, a multi-line reply with one line
  // that lacks the code, a code with no text, and a reply whose first line ends in a lone LF.
  const std::string Bytes =
      "220 mail.test ESMTP\r\n"
      "250-mail.test greets you\r\n250-PIPELINING\r\n  continued without code\r\n250 AUTH PLAIN\r\n"
      "354\r\n"
      "550-first\n550 second\r\n";
  const std::vector<TKinletSmtpReply> Whole = ParseInReads(Bytes, {Bytes.size()});
  ASSERT_EQ(Whole.size(), 4u);
  EXPECT_EQ(Whole[0].Code, 220);
  EXPECT_EQ(Whole[0].Lines, std::vector<std::string>{"mail.test ESMTP"});
  EXPECT_EQ(Whole[1].Code, 250);
  EXPECT_EQ(Whole[1].Lines,
            (std::vector<std::string>{"mail.test greets you", "PIPELINING", "continued without code", "AUTH PLAIN"}));
  EXPECT_EQ(Whole[2].Code, 354);
  // A code without text still yields one line, an empty one, so Lines is not empty here.
  EXPECT_EQ(Whole[2].Lines, std::vector<std::string>{""});
  // Text() ends each line with CR LF, even the one that arrived with a lone LF.
  EXPECT_EQ(Whole[3].Text(), "first\r\nsecond\r\n");
  // The cut visits each position, between CR and LF and inside the codes too. At 0 and at
  // Bytes.size() one of the two reads is empty, which must change nothing.
  for (size_t Cut = 0; Cut <= Bytes.size(); ++Cut) {
    const auto Split = ParseInReads(Bytes, {Cut, Bytes.size()});
    ASSERT_EQ(Split.size(), Whole.size()) << Cut;
    for (size_t I = 0; I < Whole.size(); ++I) {
      EXPECT_EQ(Split[I].Code, Whole[I].Code) << Cut;
      EXPECT_EQ(Split[I].Lines, Whole[I].Lines) << Cut;
    }
  }
  std::vector<size_t> Bytewise;
  for (size_t I = 1; I <= Bytes.size(); ++I) Bytewise.push_back(I);
  EXPECT_EQ(ParseInReads(Bytes, Bytewise).size(), Whole.size());
}

TEST(SmtpReplyParser, KeepsBytesAfterAReplyForTheNextOne) {
  TKinletSmtpReplyParser P;
  const std::string Two = "220 go ahead\r\n250 extra";
  P.Append(Two.data(), Two.size());
  std::unique_ptr<TKinletSmtpReply> R;
  ASSERT_TRUE(P.TryTakeReply(R));
  EXPECT_EQ(R->Code, 220);
  // The first reply takes 14 of the 23 bytes with its CR LF. The 9 left over are "250 extra",
  // which has no line end yet and so cannot be taken.
  EXPECT_EQ(P.Buffered(), 9u);
  EXPECT_FALSE(P.TryTakeReply(R));
  P.Reset();
  EXPECT_EQ(P.Buffered(), 0u);
}

TEST(SmtpReplyParser, RefusesWhatNoServerShouldSend) {
  struct TCase {
    const char* Name;
    std::function<std::string()> Bytes;
    const char* Error;
  };
  // The two long-line rows sit just past the limit of 8192: 4 + 8189 is 8193 bytes before the CR
  // LF. With no line end, 4 + 8190 is 8194, too many even if the last byte were the CR of a
  // pending line end, so the parser must refuse without waiting for an LF.
  const TCase Cases[] = {
      {"no code", [] { return std::string("hello\r\n"); }, "SMTP reply has an invalid code"},
      {"code 600", [] { return std::string("600 x\r\n"); }, "SMTP reply has an invalid code"},
      {"code 099", [] { return std::string("099 x\r\n"); }, "SMTP reply has an invalid code"},
      {"short line", [] { return std::string("25\r\n"); }, "SMTP reply has an invalid code"},
      {"bad separator", [] { return std::string("250+x\r\n"); }, "SMTP reply has an invalid separator"},
      {"line of 8193", [] { return "250 " + std::string(8189, 'x') + "\r\n"; }, "SMTP reply line is too long"},
      {"no line end in 8194", [] { return "250 " + std::string(8190, 'x'); }, "SMTP reply line is too long"},
      {"257 lines", [] {
         // 256 continued lines and the final one make 257. At 7 bytes each plus 9 they come to
         // only 1801 bytes, so no size limit can trip first.
         std::string S;
         for (int I = 0; I < 256; ++I) S += "250-x\r\n";
         return S + "250 end\r\n";
       }, "SMTP reply has too many lines"},
      {"reply over 64 KiB", [] {
         // Each line is 4 + 990 + 2 = 996 bytes, so 70 of them and the 9-byte end make 69729, over
         // 65536. With 71 short lines, neither the line count nor the line length can be the
         // cause.
         std::string S;
         for (int I = 0; I < 70; ++I) S += "250-" + std::string(990, 'y') + "\r\n";
         return S + "250 end\r\n";
       }, "SMTP reply exceeds its size limit"},
  };
  for (const TCase& C : Cases) {
    TKinletSmtpReplyParser P;
    const std::string Bytes = C.Bytes();
    try {
      // Fed in reads of at most 16 KiB, as the client does.
      for (size_t Pos = 0; Pos < Bytes.size(); Pos += 16384) {
        const size_t N = std::min<size_t>(16384, Bytes.size() - Pos);
        P.Append(Bytes.data() + Pos, N);
        std::unique_ptr<TKinletSmtpReply> R;
        // The replies themselves do not matter here; the loop only drives the parser until Append
        // or TryTakeReply throws.
        while (P.TryTakeReply(R)) {
        }
      }
      ADD_FAILURE() << C.Name << ": accepted";
    } catch (const EKinletException& E) {
      // The exact text is compared so that a row cannot pass because a different limit refused it.
      EXPECT_STREQ(E.what(), C.Error) << C.Name;
    }
  }
  // A line of exactly 8192 bytes before its CR LF is still a line.
  TKinletSmtpReplyParser P;
  const std::string Edge = "250 " + std::string(8188, 'x') + "\r\n";
  P.Append(Edge.data(), Edge.size());
  std::unique_ptr<TKinletSmtpReply> R;
  EXPECT_TRUE(P.TryTakeReply(R));
  // The buffer bound holds across reads, not only within one.
  TKinletSmtpReplyParser Full;
  // Two chunks of 36864 bytes make 73728, and both must be accepted with nothing taken in between.
  // Only the single byte after them is one too many.
  const std::string Chunk(36864, '\n');
  Full.Append(Chunk.data(), Chunk.size());
  Full.Append(Chunk.data(), Chunk.size());
  EXPECT_THROW(Full.Append("x", 1), EKinletException);
  // A null pointer with a length is a caller's mistake and is expected as std::invalid_argument,
  // even though the buffer has just been filled.
  EXPECT_THROW(Full.Append(nullptr, 1), std::invalid_argument);
}

TEST(SmtpCapabilities, ReadsKeywordsAndBothAuthForms) {
  TKinletSmtpReply R;
  R.Code = 250;
  R.Lines = {"mail.test AUTH CRAM-SHA1", "AUTH=LOGIN PLAIN", " auth cram-md5 ", "size 1000", "", "STARTTLS"};
  TKinletSmtpCapabilities C;
  C.Load(R);
  // Six lines go in; the greeting and the empty line are dropped. CRAM-SHA1 stands only in the
  // greeting, so it must not count as offered below.
  EXPECT_EQ(C.Lines().size(), 4u);
  EXPECT_TRUE(C.Has("SIZE"));
  EXPECT_TRUE(C.Has("starttls"));
  EXPECT_TRUE(C.Has("AUTH"));
  EXPECT_FALSE(C.Has("PIPELINING"));
  EXPECT_FALSE(C.Has("mail.test")) << "the greeting line is no capability";
  // LOGIN and PLAIN come from the "AUTH=" form and CRAM-MD5 from the lower-case line with spaces
  // around it: the two lines add up, the later one does not replace the earlier.
  const std::pair<M, bool> Expected[] = {{M::samLogin, true},     {M::samPlain, true},  {M::samCramMd5, true},
                                         {M::samCramSha1, false}, {M::samXOAuth2, false}, {M::samAuto, false}};
  for (const auto& [Mech, Advertised] : Expected) EXPECT_EQ(C.Advertises(Mech), Advertised) << int(Mech);
  EXPECT_EQ(ChooseMechanism(AllSmtpAuthMechanisms, M::samLogin, C), M::samLogin);
  // A mechanism must be both allowed by the mask and advertised. Here the mask lacks LOGIN; in the
  // next check the server lacks CRAM-SHA1. Either way the result is samNone, not a substitute.
  EXPECT_EQ(ChooseMechanism(AllSmtpAuthMechanisms & ~MechanismBit(M::samLogin), M::samLogin, C), M::samNone);
  EXPECT_EQ(ChooseMechanism(AllSmtpAuthMechanisms, M::samCramSha1, C), M::samNone);
  // samAuto gives samNone although three mechanisms are allowed and advertised, so a caller has to
  // pass a concrete one.
  EXPECT_EQ(ChooseMechanism(AllSmtpAuthMechanisms, M::samAuto, C), M::samNone);
  C.Clear();
  EXPECT_FALSE(C.Advertises(M::samLogin));
}

// Key and data go through stdin, split at the first zero byte: Key must not contain one, while
// Data may. Digest is pasted into the Python source, so it has to be a plain hash name.
std::string PythonHmacHex(const std::string& Digest, const std::string& Key, const std::string& Data) {
  std::string Out;
  const int Rc = Meterix::Testing::RunProgram(
      {"/usr/bin/python3", "-c",
       "import hmac,sys;k,d=sys.stdin.buffer.read().split(b'\\0',1);print(hmac.new(k,d,'" + Digest + "').hexdigest())"},
      &Out, Key + std::string(1, '\0') + Data);
  EXPECT_EQ(Rc, 0);
  while (!Out.empty() && Out.back() == '\n') Out.pop_back();
  return Out;
}

TEST(SmtpAuth, CramAnswersFollowRfc2195AndMatchPythonsHmac) {
  // The worked example of RFC 2195.
  EXPECT_EQ(ChallengeResponse(M::samCramMd5, 0, " PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+ ", "tim",
                              "tanstaaftanstaaf"),
            "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  const std::string Challenge = "<12345.678@mail.test>";
  // 79 bytes, so HMAC must hash the key down before use. The 16-byte key of the RFC example does
  // not reach that path.
  const std::string Password = "p\xC3\xA4ss word with a long tail that passes the HMAC block size of sixty-four bytes";
  for (const auto& [Mech, Digest, Digits] :
       {std::tuple{M::samCramMd5, "md5", 32u}, std::tuple{M::samCramSha1, "sha1", 40u}}) {
    std::string Decoded;
    ASSERT_TRUE(Base64Decode(ChallengeResponse(Mech, 0, Base64Encode(Challenge), "ann", Password), Decoded));
    const std::string Hex = PythonHmacHex(Digest, Password, Challenge);
    // Also catches a Python run that failed and left Hex empty.
    EXPECT_EQ(Hex.size(), Digits);
    EXPECT_EQ(Decoded, "ann " + Hex) << Digest;
  }
}

TEST(SmtpAuth, ResponsesOfEachMechanismAndStep) {
  auto Decoded = [](const std::string& B64) {
    std::string Out;
    EXPECT_TRUE(Base64Decode(B64, Out)) << B64;
    return Out;
  };
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; as a plain C string the expected value would end before its
  // first character. The leading zero follows an empty authorization identity.
  EXPECT_EQ(Decoded(InitialResponse(M::samPlain, "ann", "pw")), "\0ann\0pw"s);
  EXPECT_EQ(ChallengeResponse(M::samPlain, 0, "", "ann", "pw"), InitialResponse(M::samPlain, "ann", "pw"));
  // The literal is split after \x01 because the "a" of "auth" would otherwise be read as another
  // hex digit.
  EXPECT_EQ(Decoded(InitialResponse(M::samXOAuth2, "ann", "tok")), "user=ann\x01" "auth=Bearer tok\x01\x01"s);
  // In XOAUTH2 a challenge after the initial response carries an error, and the client answers it
  // with an empty response so that the server can send its final reply.
  EXPECT_EQ(ChallengeResponse(M::samXOAuth2, 0, "eyJzdGF0dXMiOiI0MDEifQ==", "ann", "tok"), "");
  EXPECT_EQ(InitialResponse(M::samLogin, "ann", "pw"), "");
  EXPECT_EQ(InitialResponse(M::samCramMd5, "ann", "pw"), "");
  // LOGIN goes by the step number, 0 for the user and 1 for the password. The prompt is not
  // decoded, so a malformed one does no harm.
  EXPECT_EQ(Decoded(ChallengeResponse(M::samLogin, 0, "not even base64 !", "ann", "pw")), "ann");
  EXPECT_EQ(Decoded(ChallengeResponse(M::samLogin, 1, "", "ann", "pw")), "pw");

  struct TCase {
    std::function<void()> Call;
    const char* Error;
  };
  // Steps count from 0: LOGIN has two, the others one, so the first step past the end must throw.
  // M(9) is a value outside the named mechanisms.
  const TCase Cases[] = {
      {[] { ChallengeResponse(M::samLogin, 2, "", "a", "b"); }, "SMTP LOGIN sent too many challenges"},
      {[] { ChallengeResponse(M::samPlain, 1, "", "a", "b"); }, "SMTP AUTH sent too many challenges"},
      {[] { ChallengeResponse(M::samXOAuth2, 1, "", "a", "b"); }, "SMTP AUTH sent too many challenges"},
      {[] { ChallengeResponse(M::samCramSha1, 1, "", "a", "b"); }, "SMTP CRAM sent too many challenges"},
      {[] { InitialResponse(M::samAuto, "a", "b"); }, "SMTP authentication mechanism is invalid"},
      {[] { ChallengeResponse(M::samNone, 0, "", "a", "b"); }, "SMTP authentication mechanism is invalid"},
      {[] { InitialResponse(M(9), "a", "b"); }, "SMTP authentication mechanism is invalid"},
      {[] { InitialResponse(M::samPlain, "a\rb", "b"); }, "SMTP username contains a line break"},
      {[] { ChallengeResponse(M::samLogin, 1, "", "a", "b\nRSET"); }, "SMTP password contains a line break"},
      {[] { ChallengeResponse(M::samCramMd5, 0, "abcde", "a", "b"); }, "invalid SMTP base64 challenge"},
  };
  for (const TCase& C : Cases) {
    try {
      C.Call();
      ADD_FAILURE() << C.Error << ": no error";
    } catch (const EKinletException& E) {
      EXPECT_STREQ(E.what(), C.Error);
    }
  }
}

TEST(SmtpAuth, TheChallengeDecoderIsStrict) {
  struct TCase {
    const char* Text;
    const char* Decoded;  // null: Error expected
    const char* Error;
  };
  // Blanks are trimmed at both ends but not skipped inside. A "=" in the first two places of a
  // group is an invalid challenge; one that is followed by data, in the group or after it, is a
  // padding error.
  const TCase Cases[] = {
      {"", "", nullptr},
      {"  \t", "", nullptr},
      {" aGVsbG8= ", "hello", nullptr},
      {"aGVsbA==", "hell", nullptr},
      {"aGVs", "hel", nullptr},
      {"abcde", nullptr, "invalid SMTP base64 challenge"},
      {"aGV", nullptr, "invalid SMTP base64 challenge"},
      {"aG!s", nullptr, "invalid SMTP base64 challenge"},
      {"=GVs", nullptr, "invalid SMTP base64 challenge"},
      {"a=Vs", nullptr, "invalid SMTP base64 challenge"},
      {"aGVs bG8=", nullptr, "invalid SMTP base64 challenge"},
      {"aG=s", nullptr, "invalid SMTP base64 padding"},
      {"aGV=aGVs", nullptr, "invalid SMTP base64 padding"},
      {"aG==aGVs", nullptr, "invalid SMTP base64 padding"},
  };
  for (const TCase& C : Cases) {
    try {
      const std::string Out = Base64DecodeChallenge(C.Text);
      if (C.Decoded) {
        EXPECT_EQ(Out, C.Decoded) << C.Text;
      } else {
        ADD_FAILURE() << C.Text << ": decoded";
      }
    } catch (const EKinletException& E) {
      // Reports a row that should have decoded but threw; such rows have no Error text to compare.
      EXPECT_EQ(C.Decoded, nullptr) << C.Text << ": " << E.what();
      if (C.Error) {
        EXPECT_STREQ(E.what(), C.Error) << C.Text;
      }
    }
  }
  // Whatever the encoder writes, the decoder reads back.
  std::mt19937 Rng(7);
  // Lengths 0 to 39 cover each remainder by three, so encodings with no, one and two padding
  // characters all occur, and the empty string too. The fixed seed repeats the same bytes in each
  // run.
  for (int Length = 0; Length < 40; ++Length) {
    std::string Bytes(size_t(Length), '\0');
    for (char& B : Bytes) B = char(Rng());
    EXPECT_EQ(Base64DecodeChallenge(Base64Encode(Bytes)), Bytes);
  }
}

TEST(SmtpCommand, LineBreaksNeverReachTheCommandLine) {
  EXPECT_EQ(CommandBytes("MAIL FROM:<a@b>"), "MAIL FROM:<a@b>\r\n");
  // The length 3 is needed to keep the zero byte, which is refused with the same message as a line
  // break.
  for (const std::string& Bad : {std::string("RCPT TO:<a@b>\r\nDATA"), std::string("x\ny"), std::string("x\0y", 3)}) {
    try {
      CommandBytes(Bad);
      ADD_FAILURE() << "accepted";
    } catch (const EKinletException& E) {
      EXPECT_STREQ(E.what(), "SMTP command contains a line break");
    }
  }
  EXPECT_NO_THROW(CheckNoLineBreak("tab\tis fine", "x"));
}

TEST(SmtpError, FormatsCodeAndTrimmedText) {
  const EKinletSmtpError E(550, "5.1.1 no such user \r\n\t");
  EXPECT_STREQ(E.what(), "SMTP 550: 5.1.1 no such user");
  EXPECT_EQ(E.ReplyCode, 550);
  // The SMTP number is kept in ReplyCode alone; Code stays 0, so a handler that looks only at Code
  // does not see the 550.
  EXPECT_EQ(E.Code, 0);
}

}  // namespace
}  // namespace Kinlet
