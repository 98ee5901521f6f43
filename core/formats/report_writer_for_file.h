// The report writer a file's name asks for: ".htm" HTML, ".csv" CSV,
// ".xml" XML, ".json" JSON, anything else plain text, the ending compared
// without regard to case.  ".html" is not ".htm": such a name gets plain
// text, as it always did.
#pragma once

#include <memory>
#include <string>

#include "core/formats/report_writer.h"

namespace Meterix {

class TStream;

std::unique_ptr<TReportWriter> CreateReportWriterForFile(const std::string& FileName, TStream& Stream);

}  // namespace Meterix
