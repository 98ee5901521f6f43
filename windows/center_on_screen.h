// Where the program's own windows first show: centred on the work area of
// their screen (the panel's strut left out).
#pragma once

class QWidget;

namespace Meterix {

void CenterOnScreen(QWidget& Window);

}  // namespace Meterix
