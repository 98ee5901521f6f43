// Messages quote what the user typed or what a peer answered: a host name,
// a path, a server's reply.  Such a quote can be thousands of characters
// without a space, and a label lays a word out on one line, so the window
// grows past the screen and its buttons, reason and close box go with it.
// A message is shown through FitMessageText first: a run without a break
// longer than a line keeps its start and its end around an ellipsis (the
// end of a path names the file, the start of a host its kind), and a text
// of more lines than a window holds keeps its first and last lines.
#pragma once

#include <QString>

namespace Meterix::Platform {

// The longest run without a break a message keeps, in characters.
inline constexpr int MaxMessageRun = 64;
// The most lines a message keeps.
inline constexpr int MaxMessageLines = 30;

// The most characters a message keeps, its lines together.
inline constexpr int MaxMessageChars = 1600;

QString FitMessageText(const QString& Text);

}  // namespace Meterix::Platform
