// Errors of the XML reader.  Misuse of the tree and decoding faults raise
// EXmlError; syntax errors raise EXmlParseError, which also tells where in
// the text the parser stood (positions and columns count UTF-16 units, lines
// and columns start at 1).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Meterix {

class EXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EXmlParseError : public EXmlError {
 public:
  EXmlParseError(const std::string& Reason, int64_t Position, int64_t Line, int64_t Column)
      : EXmlError(Reason + " at line " + std::to_string(Line) + ", column " + std::to_string(Column)),
        FReason(Reason), FPosition(Position), FLine(Line), FColumn(Column) {}

  const std::string& Reason() const { return FReason; }
  int64_t Position() const { return FPosition; }
  int64_t Line() const { return FLine; }
  int64_t Column() const { return FColumn; }

 private:
  std::string FReason;
  int64_t FPosition, FLine, FColumn;
};

}  // namespace Meterix
