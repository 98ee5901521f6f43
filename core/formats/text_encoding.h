// The encodings a text file can be written in: the system's default code page
// (the multibyte code set of the process's locale, converted through glibc
// iconv), UTF-8 and UTF-16 little-endian.  Program text is UTF-8; bytes that
// are not valid UTF-8 are written as U+FFFD, so an output file is always valid
// in its encoding.  Characters the code page cannot hold are transliterated
// where glibc knows how and written as '?' otherwise.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace Meterix {

class TTextEncoding {
 public:
  enum class TKind { SystemDefault, UTF8, UTF16LE };

  // Shared standard objects; never freed by a writer.
  static const TTextEncoding& Default();
  static const TTextEncoding& UTF8();
  static const TTextEncoding& Unicode();  // UTF-16 little-endian

  TKind Kind() const { return FKind; }
  // The byte-order mark: EF BB BF, FF FE, or nothing for the code page.
  std::string_view Preamble() const;

 private:
  explicit TTextEncoding(TKind Kind) : FKind(Kind) {}
  TKind FKind;
};

// Converts UTF-8 program text into one encoding.  Holds the iconv state of a
// code-page conversion, so each writer owns its own encoder.  The code page
// is the one of the locale in force when the encoder is made.
class TTextEncoder {
 public:
  explicit TTextEncoder(const TTextEncoding& Encoding);
  ~TTextEncoder();
  TTextEncoder(const TTextEncoder&) = delete;
  TTextEncoder& operator=(const TTextEncoder&) = delete;

  // Appends the encoded form of Text to Out.
  void Encode(std::string_view Text, std::string& Out);

 private:
  void EncodeCodePage(std::string_view Text, std::string& Out);
  enum class TTarget { UTF8, UTF16LE, CodePage } FTarget;
  void* FIconv = nullptr;  // iconv_t
};

// Appends Text to Out with every byte that does not start a valid UTF-8
// sequence replaced by U+FFFD.
void AppendSanitizedUtf8(std::string_view Text, std::string& Out);

}  // namespace Meterix
