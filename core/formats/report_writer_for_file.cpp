/*
 * Chooses the concrete report writer from the ending of a file name and gives the caller ownership
 * of it. The name is only compared; output goes to the given stream.
 */
#include "core/formats/report_writer_for_file.h"

#include <cctype>
#include <string_view>

#include "core/formats/report_writer_csv.h"
#include "core/formats/report_writer_html.h"
#include "core/formats/report_writer_json.h"
#include "core/formats/report_writer_text.h"
#include "core/formats/report_writer_xml.h"

namespace Meterix {

namespace {

// Only Text is lower-cased, so Suffix must be given in lower case. The length check keeps the
// subtraction from wrapping, and the cast matters because tolower is undefined for negative char
// values.
bool EndsWithNoCase(const std::string& Text, std::string_view Suffix) {
  if (Text.size() < Suffix.size()) return false;
  const size_t Start = Text.size() - Suffix.size();
  for (size_t I = 0; I < Suffix.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(Text[Start + I])) != Suffix[I]) return false;
  return true;
}

}  // namespace

std::unique_ptr<TReportWriter> CreateReportWriterForFile(const std::string& FileName, TStream& Stream) {
  if (EndsWithNoCase(FileName, ".htm")) return std::make_unique<THTMLReportWriter>(Stream);
  if (EndsWithNoCase(FileName, ".csv")) return std::make_unique<TCSVReportWriter>(Stream);
  if (EndsWithNoCase(FileName, ".xml")) return std::make_unique<TXMLReportWriter>(Stream);
  if (EndsWithNoCase(FileName, ".json")) return std::make_unique<TJSONReportWriter>(Stream);
  return std::make_unique<TTextReportWriter>(Stream);
}

}  // namespace Meterix
