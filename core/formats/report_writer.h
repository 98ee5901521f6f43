// The one interface every exported table goes through, so that the code that
// walks the rows of a list never knows the output format.  Calling protocol:
// for each table BeginTable, WriteHeader, then per row BeginRecord, one value
// per column, EndRecord; optionally one summary row; EndTable.  Close (or the
// destructor) completes the document; the stream stays the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/date_time.h"

namespace Meterix {

// What the report writers need from the user's locale: the list separator
// (the CSV field separator when none is chosen) and the display forms of
// dates and times.  The locale layer installs its implementation with
// SetReportLocale at start-up; tests install a pinned one.
class TReportLocale {
 public:
  virtual ~TReportLocale() = default;
  virtual char ListSeparator() const = 0;
  virtual std::string ShortDate(TDateTime Date) const = 0;
  virtual std::string LongTime(TDateTime Time) const = 0;
};

// Not owned; must outlive every writer.  nullptr removes it.
void SetReportLocale(const TReportLocale* Locale);
// Raises std::logic_error when no locale was installed.
const TReportLocale& ReportLocale();

class TReportWriter {
 public:
  virtual ~TReportWriter() = default;

  virtual void BeginTable(std::string_view Id, std::string_view Caption) = 0;
  virtual void EndTable() = 0;
  virtual void BeginRecord() = 0;
  virtual void EndRecord() = 0;
  virtual void BeginSummary() = 0;
  virtual void EndSummary() = 0;
  virtual void WriteHeader(const std::vector<std::string>& Names) = 0;
  virtual void WriteValue(std::string_view Value) = 0;
  // A cell that is text whatever it reads like.  Only a format that tells
  // numbers from texts (JSON) writes it differently from WriteValue.
  virtual void WriteText(std::string_view Value) { WriteValue(Value); }
  // True when the writer wants display text, false for raw values.
  virtual bool IsFormatted() const = 0;
  // Completes the document and hands all of it to the stream, raising the
  // stream's errors.  A second call does nothing.  The destructor closes a
  // writer its caller did not close, but cannot report a failure.
  virtual void Close() = 0;

  void WriteDate(TDateTime Date);
  void WriteTime(TDateTime Time);
  void WriteInteger(int32_t Value);
  void WriteInt64(int64_t Value);
  void WriteUInt64(uint64_t Value);
};

// The element (XML) and member (JSON) name made from a column title: lower
// case, every blank replaced by "-".
std::string ReportElementName(std::string_view Header);

// Number of characters (code points) in a UTF-8 text.
size_t Utf8Length(std::string_view Text);

}  // namespace Meterix
