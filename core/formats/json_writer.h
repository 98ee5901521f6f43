// Streaming JSON for reports: objects and arrays are opened and closed as the
// rows go by, so a report of any length is never held in memory.  One blank
// of indentation per open container, CR LF between items, UTF-8 without mark.
// A value text is written as a JSON number only when it is the canonical
// decimal form of a 64-bit integer ("12", "-3", "18446744073709551615");
// "007", "+1", "-0", " 5", "1.5" and dates stay strings, so no text changes
// its meaning on the way out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/formats/stream_writer.h"

namespace Meterix {

// True for "0" and for an optional "-" followed by digits without a leading
// zero, within the range of int64 (negative) or uint64; never "-0".
bool IsCanonicalInteger(std::string_view Text);

class TJsonWriter {
 public:
  explicit TJsonWriter(TStream& Stream);
  ~TJsonWriter();
  TJsonWriter(const TJsonWriter&) = delete;
  TJsonWriter& operator=(const TJsonWriter&) = delete;

  // An empty Name writes no member name (an item of an array, or the root).
  void OpenObject(std::string_view Name);
  void OpenArray(std::string_view Name);
  void CloseContainer();
  void WriteValue(std::string_view Name, std::string_view Value);
  // Always a JSON string, also for a text that reads as a number: for
  // columns whose cells are texts even when one of them is "-5".
  void WriteString(std::string_view Name, std::string_view Value);
  int Depth() const { return static_cast<int>(FContainers.size()); }
  // Closes every open container and hands the text to the stream.
  void Close();

 private:
  enum class TContainerType { ctObject, ctArray };
  struct TContainer {
    TContainerType Kind;
    bool Empty;
  };
  void Open(std::string_view Name, TContainerType Kind);
  void Separate();
  // Starts a member of the open object: separator, indent, name.
  void BeginMember(std::string_view Name);
  void AppendString(std::string_view Text);

  TStreamWriter FWriter;
  std::vector<TContainer> FContainers;
  std::string FLine;
};

}  // namespace Meterix
