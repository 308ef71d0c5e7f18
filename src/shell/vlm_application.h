// The program's application object: the one place where an error that escapes an event
// handler is caught.
#pragma once

#include <QApplication>
#include <string>

class IUi;

class TVlmApplication : public QApplication {
  Q_OBJECT

 public:
  // argc and argv must outlive the application, as for QApplication.
  TVlmApplication(int& argc, char** argv);

  // The window system that shows the error box; none: an escaped error goes unshown. It must
  // outlive the application or be taken back.
  void SetErrorUi(IUi* ui) { m_errorUi = ui; }

  // Delivers the event; an exception that escapes the handler is shown in the standard error
  // box and the program goes on, the event counting as not handled.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  IUi* m_errorUi = nullptr;
};

// The standard error box: the message with an error sign and an OK button.
void ShowErrorBox(IUi& ui, const std::string& message);
