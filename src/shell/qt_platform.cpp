/*
 * Builds the bundle from pointers to services the same object owns.
 */
#include "shell/qt_platform.h"

TQtPlatform::TQtPlatform() : m_bundle{&m_ui, &m_http, &m_mci, &m_shell, &SystemClock(), &m_audio} {}
