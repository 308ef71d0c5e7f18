/*
 * Routes event delivery through notify, whose catch blocks turn an escaped exception into an error
 * box and a false result, so the event loop carries on with the next event.
 */
#include "shell/vlm_application.h"

#include <exception>

#include "platform/platform.h"

TVlmApplication::TVlmApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TVlmApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    if (m_errorUi != nullptr) ShowErrorBox(*m_errorUi, error.what());
  } catch (...) {
    if (m_errorUi != nullptr) ShowErrorBox(*m_errorUi, "An unexpected error occurred.");
  }
  return false;
}

void ShowErrorBox(IUi& ui, const std::string& message) {
  ui.MessageBox(message, std::string(), TMsgButtons::mbOk, TMsgKind::mkError);
}
