// UTF-8 is written as it stands once checked; UTF-16 is our own loop; only
// the code page goes through iconv, with transliteration where glibc has it.
#include "core/formats/text_encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/formats/json_xml_common.h"

namespace Meterix {

// Built on first use and kept until the program ends, so writers can hold the reference.
const TTextEncoding& TTextEncoding::Default() {
  static const TTextEncoding E(TKind::SystemDefault);
  return E;
}

const TTextEncoding& TTextEncoding::UTF8() {
  static const TTextEncoding E(TKind::UTF8);
  return E;
}

const TTextEncoding& TTextEncoding::Unicode() {
  static const TTextEncoding E(TKind::UTF16LE);
  return E;
}

std::string_view TTextEncoding::Preamble() const {
  switch (FKind) {
    case TKind::UTF8: return "\xEF\xBB\xBF";
    case TKind::UTF16LE: return std::string_view("\xFF\xFE", 2);
    case TKind::SystemDefault: break;
  }
  return {};
}

void AppendSanitizedUtf8(std::string_view Text, std::string& Out) {
  while (!Text.empty()) {
    const size_t Valid = ValidUtf8Prefix(Text);
    Out.append(Text.data(), Valid);
    // Must come before remove_prefix: with no bad byte left, Valid + 1 would pass the end of Text.
    if (Valid == Text.size()) return;
    Out += "\xEF\xBF\xBD";
    // Drops just the one bad byte and checks again from the next, so 'a' FF 'b' becomes 'a', EF BF
    // BD, 'b'.
    Text.remove_prefix(Valid + 1);
  }
}

namespace {

void AppendUtf16LE(std::string_view Utf8, std::string& Out) {
  // DecodeUtf8 raises on malformed input, so Encode cleans the text first. With false, a leading
  // U+FEFF is kept as text.
  const std::u16string Units = DecodeUtf8(Utf8, false);
  const size_t Start = Out.size();
  Out.resize(Start + Units.size() * 2);
  // Bytes are split by value, low one first, whatever the host's byte order: U+20AC gives AC 20.
  char* P = Out.data() + Start;
  for (char16_t U : Units) {
    *P++ = static_cast<char>(U & 0xFF);
    *P++ = static_cast<char>(U >> 8);
  }
}

// Expects the lead byte of valid UTF-8; a continuation byte would be counted as a lead of two.
size_t Utf8SequenceLength(unsigned char Lead) {
  if (Lead < 0x80) return 1;
  if (Lead < 0xE0) return 2;
  if (Lead < 0xF0) return 3;
  return 4;
}

}  // namespace

TTextEncoder::TTextEncoder(const TTextEncoding& Encoding) {
  switch (Encoding.Kind()) {
    case TTextEncoding::TKind::UTF8: FTarget = TTarget::UTF8; return;
    case TTextEncoding::TKind::UTF16LE: FTarget = TTarget::UTF16LE; return;
    case TTextEncoding::TKind::SystemDefault: break;
  }
  const std::string CodeSet = nl_langinfo(CODESET);
  // In a UTF-8 locale no converter is needed; FIconv stays null and the destructor skips it.
  if (CodeSet == "UTF-8") {
    FTarget = TTarget::UTF8;
    return;
  }
  FTarget = TTarget::CodePage;
  const iconv_t Cd = iconv_open((CodeSet + "//TRANSLIT").c_str(), "UTF-8");
  // iconv_open reports failure as -1, not as null.
  if (Cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("Cannot convert text to the code page " + CodeSet + ": " + strerror(errno));
  }
  FIconv = Cd;
}

TTextEncoder::~TTextEncoder() {
  if (FIconv) iconv_close(static_cast<iconv_t>(FIconv));
}

void TTextEncoder::Encode(std::string_view Text, std::string& Out) {
  if (Text.empty()) return;
  const bool Valid = ValidUtf8Prefix(Text) == Text.size();
  if (FTarget == TTarget::UTF8) {
    if (Valid) Out.append(Text);
    else AppendSanitizedUtf8(Text, Out);
    return;
  }
  // Declared outside the if because Text may point into it until the conversion below is done.
  std::string Clean;
  if (!Valid) {
    AppendSanitizedUtf8(Text, Clean);
    Text = Clean;
  }
  if (FTarget == TTarget::UTF16LE) AppendUtf16LE(Text, Out);
  else EncodeCodePage(Text, Out);
}

void TTextEncoder::EncodeCodePage(std::string_view Text, std::string& Out) {
  const iconv_t Cd = static_cast<iconv_t>(FIconv);
  char* In = const_cast<char*>(Text.data());
  size_t InLeft = Text.size();
  while (InLeft > 0) {
    const size_t Start = Out.size();
    // Transliteration may lengthen a character ("€" -> "EUR").
    Out.resize(Start + InLeft * 4 + 16);
    char* O = Out.data() + Start;
    size_t OutLeft = Out.size() - Start;
    const size_t R = iconv(Cd, &In, &InLeft, &O, &OutLeft);
    // Saved at once, since the resize below may change errno.
    const int Err = errno;
    // O stands just past the last byte written. Trimming to it keeps what was converted even when
    // iconv stopped early; In and InLeft have moved on by the same amount.
    Out.resize(static_cast<size_t>(O - Out.data()));
    if (R != static_cast<size_t>(-1)) break;
    // Out of room: the next pass makes fresh space for the input that is left.
    if (Err == E2BIG) continue;
    if (Err == EILSEQ || Err == EINVAL) {
      // Nothing the code page or its transliteration can hold.
      Out.push_back('?');
      // Skips the whole character so that it yields one '?', not one per byte: lead byte E4 skips
      // 3. The min keeps the skip inside the text.
      const size_t Skip = std::min(InLeft, Utf8SequenceLength(static_cast<unsigned char>(*In)));
      In += Skip;
      InLeft -= Skip;
      continue;
    }
    throw std::runtime_error(std::string("Cannot convert text to the code page: ") + strerror(Err));
  }
  // Return to the initial shift state, for stateful code sets.
  char Tail[16];
  char* O = Tail;
  size_t OutLeft = sizeof Tail;
  // A null input makes iconv write only the reset sequence, if the code set has one. Each call
  // thus ends in the initial state and its output can be followed by separately encoded bytes.
  iconv(Cd, nullptr, nullptr, &O, &OutLeft);
  Out.append(Tail, static_cast<size_t>(O - Tail));
}

}  // namespace Meterix
