// The program's visible focus: a blue frame around the control that has the keyboard focus, the
// same on every window.
#pragma once

#include <QColor>
#include <QString>

// The frame's colour and width, for the controls that draw it themselves.
inline const QColor kFocusFrameColour(0x1c, 0x5f, 0xc0);
inline constexpr int kFocusFrameWidth = 2;

// The style-sheet rule that frames the focused controls of the kind the selector names
// ("QToolButton", "QPushButton", ...).
inline QString FocusFrameStyle(const QString& selector) {
  return selector + QStringLiteral(":focus { border: %1px solid %2; }")
                        .arg(kFocusFrameWidth)
                        .arg(kFocusFrameColour.name());
}
