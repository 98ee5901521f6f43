// The text encodings of a built mail message: encoded words for headers,
// quoted-printable for the text part, Base64 lines for attachments, the
// date and the escaped parameter values.
//
// Every line of a message must stay within 998 octets.  Headers that fit
// are written in their plain form (one encoded word, a list joined with
// ", "); a header that would not fit is folded instead: its text becomes a
// run of encoded words of at most 75 characters, each cut between UTF-8
// sequences so that no word holds half a character, and lists break after
// a comma.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Kinlet {

constexpr size_t MaxMailLine = 998;

// True when every byte lies between 0x20 and 0x7E.
bool IsPrintableAscii(const std::string& Text);
// One encoded word "=?UTF-8?B?...?=" holding the whole text.
std::string EncodedWord(const std::string& Text);
// Encoded words of at most 75 characters, cut on UTF-8 boundaries.
std::vector<std::string> EncodedWords(const std::string& Text);

// Joins tokens with one space, or with a fold (CR LF and a space) where the
// line would otherwise pass 78 characters; the first line starts after
// Prefix.  Raises "mail header line is too long" when a token cannot fit on
// a line of 998 octets.
std::string FoldTokens(size_t PrefixLength, const std::vector<std::string>& Tokens);
// Raises "mail header line is too long" when a line of Text exceeds 998.
void CheckLineLengths(const std::string& Text);

// "Tue, 15 Dec 2026 00:04:12 +0000"; DateTime counts days since 1899-12-30.
std::string FormatMailDate(double DateTime);
// Now, in the same day count (UTC).
double UtcNowDateTime();

// Backslash before every double quote and backslash; checked with the
// label "MIME parameter".
std::string EscapeMimeParameter(const std::string& Value);
// "; Name=\"escaped value\"" when the value is printable ASCII and short;
// otherwise the value in the RFC 2231 form (UTF-8, percent-encoded, split
// into numbered segments when long), each parameter after a fold.  Raw 8-bit
// bytes in a header are a defect to every reader, and a long name must not
// push its line past 998 octets.
std::string MimeParameter(const std::string& Name, const std::string& Value);
std::string QuotedPrintable(const std::string& Text);
// Lines of at most 76 characters, each ended with CR LF; empty data gives
// one CR LF.
std::string Base64Lines(const std::string& Data);

}  // namespace Kinlet
