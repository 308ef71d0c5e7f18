// The program's visible focus: a blue frame around the control that has the keyboard focus, the
// same on every window.
#pragma once

#include <QString>

// The style-sheet rule that frames the focused controls of the kind the selector names
// ("QToolButton", "QPushButton", ...).
inline QString FocusFrameStyle(const QString& selector) {
  return selector + QStringLiteral(":focus { border: 2px solid #1c5fc0; }");
}
