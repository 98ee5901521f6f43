/*
 * Refuses NUL, CR and LF before CommandBytes ends a command line.
 */
#include "kinlet/net/smtp/smtp_command.h"

#include "kinlet/net/socket/errors.h"

namespace Kinlet {

void CheckNoLineBreak(const std::string& Text, const std::string& What) {
  // The explicit length 3 keeps the leading NUL in the set.
  if (Text.find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
    throw EKinletException(What + " contains a line break");
}

std::string CommandBytes(const std::string& Command) {
  CheckNoLineBreak(Command, "SMTP command");
  return Command + "\r\n";
}

}  // namespace Kinlet
