// The program's entry: the install of a downloaded version, one running instance at a time,
// then the main window and its message loop.
#include <exception>
#include <memory>

#include "platform/platform.h"
#include "shell/end_request.h"
#include "shell/qt_platform.h"
#include "shell/vlm_application.h"
#include "shell/vlm_main_form.h"
#include "system/install_hand_over.h"
#include "system/instance_lock.h"
#include "system/vlm_system.h"

namespace {

// Runs the main window until it closes. A window that cannot be made (a damaged data file that
// could not be kept aside) is reported and ends the program; the data files stay as they are.
int RunMainWindow(char* programName) {
  // The window system reads no argument: the program's three switches are its only ones.
  int qtArgumentCount = 1;
  char* qtArguments[] = {programName, nullptr};
  TVlmApplication application(qtArgumentCount, qtArguments);
  QApplication::setApplicationName(QStringLiteral("velmora-player"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velmora Player"));
  TQtPlatform platform;
  const TAdminOptions options{DataFolder(), MediaRootFolder(), platform.Bundle()};

  std::unique_ptr<TMainForm> window;
  try {
    window = std::make_unique<TMainForm>(options);
  } catch (const std::exception& error) {
    ShowErrorBox(error.what());
    return 1;
  }
  const std::unique_ptr<QSocketNotifier> endRequests =
      WatchEndRequests([&window] { window->close(); });
  window->show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  const TEndRequestCatcher endRequestCatcher;
  SetCommandLine(argc, argv);
  if (InstallPendingVersion(DataFolder())) return 0;
  {
    const TInstanceStartGate gate;
    if (AnotherInstanceRunning()) return 0;
    HoldInstanceLock(true);
  }
  const int exitCode = RunMainWindow(argv[0]);
  HoldInstanceLock(false);
  return exitCode;
}
