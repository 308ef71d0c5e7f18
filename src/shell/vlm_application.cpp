#include "shell/vlm_application.h"

#include <exception>

#include "platform/platform.h"

TVlmApplication::TVlmApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TVlmApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowErrorBox(error.what());
  } catch (...) {
    ShowErrorBox("An unexpected error occurred.");
  }
  return false;
}

void ShowErrorBox(const std::string& message) {
  Platform().Ui->MessageBox(message, std::string(), TMsgButtons::mbOk, TMsgKind::mkError);
}
