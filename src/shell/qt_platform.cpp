#include "shell/qt_platform.h"

TQtPlatform::TQtPlatform()
    : m_bundle{&m_ui, &m_http, &m_mci, &m_shell, &SystemClock(), &m_audio},
      m_previous(InstallPlatform(m_bundle)) {}

TQtPlatform::~TQtPlatform() {
  InstallPlatform(m_previous);
}
