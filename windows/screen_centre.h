// Places a top-level window in the middle of its screen's work area, the
// first time it shows.
#pragma once

class QWidget;

namespace Meterix {

void CentreOnScreen(QWidget& Window);

}  // namespace Meterix
