/*
 * Turns header text, parameter values, dates and bodies into the text of a mail message, with
 * plain functions that keep no state between calls. EncodedWords yields tokens that FoldTokens can
 * lay out in lines, while CheckLineLengths tests text that is already built. MimeParameter picks
 * between a quoted form and percent-encoded segments. The two body encoders end their last line
 * with CR LF, so a caller can put the next part straight behind them.
 */
#include "kinlet/net/smtp/mime_text.h"

#include <cmath>
#include <ctime>

#include "kinlet/net/socket/base64.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/smtp/smtp_command.h"

namespace Kinlet {

namespace {

// Base64 bytes per word: "=?UTF-8?B?" and "?=" leave 63 characters of the
// 75, which is 15 groups of three bytes.
constexpr size_t WordBytes = 45;
constexpr size_t FoldWidth = 78;
constexpr double UnixEpochDays = 25569.0;

bool IsContinuation(unsigned char C) { return (C & 0xC0) == 0x80; }

}  // namespace

bool IsPrintableAscii(const std::string& Text) {
  for (unsigned char C : Text)
    if (C < 0x20 || C > 0x7E) return false;
  return true;
}

std::string EncodedWord(const std::string& Text) { return "=?UTF-8?B?" + Base64Encode(Text) + "?="; }

std::vector<std::string> EncodedWords(const std::string& Text) {
  std::vector<std::string> Words;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t Take = std::min(WordBytes, Text.size() - Pos);
    if (Pos + Take < Text.size()) {
      // Text[Pos + Cut] is the first byte of the next word, so the cut moves back while that byte
      // is a continuation. With a three-byte letter at offsets 44 to 46, Cut goes from 45 to 44
      // and the whole letter opens the next word.
      size_t Cut = Take;
      while (Cut > 0 && IsContinuation(static_cast<unsigned char>(Text[Pos + Cut]))) --Cut;
      // Bytes that are no UTF-8 at all have no boundary to respect.
      if (Cut > 0) Take = Cut;
    }
    Words.push_back(EncodedWord(Text.substr(Pos, Take)));
    Pos += Take;
  }
  if (Words.empty()) Words.push_back(EncodedWord(""));
  return Words;
}

std::string FoldTokens(size_t PrefixLength, const std::vector<std::string>& Tokens) {
  std::string Out;
  size_t Line = PrefixLength;
  for (size_t I = 0; I < Tokens.size(); ++I) {
    const std::string& T = Tokens[I];
    // The first token stays on the header's own line even past 78. After a prefix of 9 and a token
    // of 60 the line is at 69, so a next token of 8 still fits and one of 9 is folded.
    if (I == 0) {
      Out = T;
      Line += T.size();
    } else if (Line + 1 + T.size() <= FoldWidth) {
      Out += " " + T;
      Line += 1 + T.size();
    } else {
      Out += "\r\n " + T;
      Line = 1 + T.size();
    }
    if (Line > MaxMailLine) throw EKinletException("mail header line is too long");
  }
  return Out;
}

void CheckLineLengths(const std::string& Text) {
  size_t Start = 0;
  for (;;) {
    const size_t End = Text.find("\r\n", Start);
    const size_t Length = (End == std::string::npos ? Text.size() : End) - Start;
    if (Length > MaxMailLine) throw EKinletException("mail header line is too long");
    if (End == std::string::npos) return;
    Start = End + 2;
  }
}

double UtcNowDateTime() { return double(std::time(nullptr)) / 86400.0 + UnixEpochDays; }

// A value of 25569.5 gives 43200 seconds and so "Thu, 01 Jan 1970 12:00:00 +0000"; the names come
// from fixed tables, not from the locale.
std::string FormatMailDate(double DateTime) {
  static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Whole seconds, rounded the way a day fraction written by the clock is
  // meant (a value just under a second boundary is that second).
  const time_t Seconds = time_t(std::llround((DateTime - UnixEpochDays) * 86400.0));
  std::tm T{};
  gmtime_r(&Seconds, &T);
  char Buffer[64];
  std::snprintf(Buffer, sizeof Buffer, "%s, %.2d %s %.4d %.2d:%.2d:%.2d +0000", Days[T.tm_wday], T.tm_mday,
                Months[T.tm_mon], T.tm_year + 1900, T.tm_hour, T.tm_min, T.tm_sec);
  return Buffer;
}

std::string EscapeMimeParameter(const std::string& Value) {
  CheckNoLineBreak(Value, "MIME parameter");
  std::string Out;
  for (char C : Value) {
    if (C == '"' || C == '\\') Out += '\\';
    Out += C;
  }
  return Out;
}

std::string MimeParameter(const std::string& Name, const std::string& Value) {
  // Escaping comes first because its check for line breaks must also cover the values that end up
  // percent-encoded.
  const std::string Escaped = EscapeMimeParameter(Value);
  if (IsPrintableAscii(Value) && Escaped.size() + Name.size() <= 900) return "; " + Name + "=\"" + Escaped + "\"";
  static const char Hex[] = "0123456789ABCDEF";
  static const std::string Plain = "!#$&+-.^_`|~";
  // Segments of at most 60 characters that never split a UTF-8 sequence:
  // readers decode each segment on its own.
  std::vector<std::string> Segments(1, "UTF-8''");
  for (size_t I = 0; I < Value.size();) {
    std::string Char;
    // One pass takes a byte and the continuation bytes after it, so é stays whole as %C3%A9; the
    // size test ends a run of stray continuation bytes.
    do {
      const unsigned char C = static_cast<unsigned char>(Value[I++]);
      if ((C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') ||
          Plain.find(char(C)) != std::string::npos) {
        Char += char(C);
      } else {
        Char += {'%', Hex[C >> 4], Hex[C & 15]};
      }
    } while (I < Value.size() && IsContinuation(static_cast<unsigned char>(Value[I])) && Char.size() < 60);
    // The first segment already holds the seven characters of UTF-8'', so eight two-byte letters
    // bring it to 55 and a ninth, which would make 61, opens the next segment.
    if (Segments.back().size() + Char.size() > 60) Segments.emplace_back();
    Segments.back() += Char;
  }
  if (Segments.size() == 1) return ";\r\n " + Name + "*=" + Segments[0];
  std::string Out;
  for (size_t I = 0; I < Segments.size(); ++I) Out += ";\r\n " + Name + "*" + std::to_string(I) + "*=" + Segments[I];
  return Out;
}

std::string QuotedPrintable(const std::string& Text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  size_t Line = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    const unsigned char C = static_cast<unsigned char>(Text[I]);
    if (C == '\r' || C == '\n') {
      if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      Out += "\r\n";
      Line = 0;
      continue;
    }
    char Chunk[3];
    size_t Length = 1;
    // Space and tab fall outside both ranges and become =20 and =09, so no line ends in white
    // space that a relay could strip. The gap between the ranges is the equals sign itself.
    if ((C >= '!' && C <= '<') || (C >= '>' && C <= '~')) {
      Chunk[0] = char(C);
    } else {
      Chunk[0] = '=';
      Chunk[1] = Hex[C >> 4];
      Chunk[2] = Hex[C & 15];
      Length = 3;
    }
    // 75 leaves room for the soft break's equals sign, and testing the whole chunk keeps an escape
    // unsplit: at 73 a three-character chunk moves to the next line.
    if (Line + Length > 75) {
      Out += "=\r\n";
      Line = 0;
    }
    Out.append(Chunk, Length);
    Line += Length;
  }
  if (Out.size() < 2 || Out.compare(Out.size() - 2, 2, "\r\n") != 0) Out += "\r\n";
  return Out;
}

std::string Base64Lines(const std::string& Data) {
  // The loop below would write nothing for empty data.
  if (Data.empty()) return "\r\n";
  const std::string Text = Base64Encode(Data);
  std::string Out;
  Out.reserve(Text.size() + Text.size() / 76 * 2 + 2);
  for (size_t Pos = 0; Pos < Text.size(); Pos += 76) Out += Text.substr(Pos, 76) + "\r\n";
  return Out;
}

}  // namespace Kinlet
