// The program's entry: the install of a downloaded version, one running instance at a time,
// then the main window and its message loop.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QFontDatabase>
#include <QTimer>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "controller/vm_setup.h"
#include "platform/platform.h"
#include "shell/end_request.h"
#include "shell/mpris_service.h"
#include "shell/qt_platform.h"
#include "shell/raise_request.h"
#include "shell/vlm_application.h"
#include "shell/vlm_main_form.h"
#include "system/install_hand_over.h"
#include "system/instance_lock.h"
#include "system/vlm_system.h"

namespace {

constexpr const char* kUsage =
    "usage: velmora-player\n"
    "       velmora-player --version | --help\n"
    "Shows the songs of the Velmora collection in a window: the lyrics, their translation and\n"
    "purport, the recordings from the publisher's server, playlists and updates. Its files are\n"
    "kept in \"Velmora Player\" under $PROGRAMDATA, else under $XDG_DATA_HOME\n"
    "(~/.local/share).\n";

// The desktop's session bus, or a connection to none when the desktop runs no bus: the program
// never has a bus started for itself.
QDBusConnection DesktopSessionBus() {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
      return QDBusConnection(QString());
  }
  return QDBusConnection::sessionBus();
}

// While it lives, a sub-file that cannot be written is offered again for as long as the user
// says yes.
class TSubFileRetryScope {
 public:
  explicit TSubFileRetryScope(IUi& ui) {
    SetSubFileRetry([&ui](const std::string& question) {
      return ui.MessageBox(question, "", TMsgButtons::mbYesNo, TMsgKind::mkError) ==
             TMsgResult::mrYes;
    });
  }
  ~TSubFileRetryScope() { SetSubFileRetry({}); }
  TSubFileRetryScope(const TSubFileRetryScope&) = delete;
  TSubFileRetryScope& operator=(const TSubFileRetryScope&) = delete;
};

// Runs the main window, over the data files being read, until it closes. A window that cannot
// be made (a damaged data file that could not be kept aside) is reported and ends the program;
// the data files stay as they are.
int RunMainWindow(char* programName, std::future<TStartFiles>& startFiles) {
  // The window system reads no argument: the program's three switches are its only ones.
  int qtArgumentCount = 1;
  char* qtArguments[] = {programName, nullptr};
  TVlmApplication application(qtArgumentCount, qtArguments);
  QApplication::setApplicationName(QStringLiteral("velmora-player"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velmora Player"));
  // The launcher entry's name, by which the desktop ties the window to its entry.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(vlm::build::kAppId));
  TQtPlatform platform;
  application.SetErrorUi(platform.Bundle().Ui);
  const TAdminOptions options{DataFolder(), MediaRootFolder(), platform.Bundle(),
                              [&startFiles] { return startFiles.get(); }};
  const TSubFileRetryScope subFileRetry(*options.Platform.Ui);

  // The font database, which the window's first text needs, loads while the data files are
  // still being read.
  QFontDatabase::families();
  std::unique_ptr<TMainForm> window;
  try {
    window = std::make_unique<TMainForm>(options);
  } catch (const std::exception& error) {
    ShowErrorBox(*platform.Bundle().Ui, error.what());
    return 1;
  }
  const std::unique_ptr<QSocketNotifier> endRequests =
      WatchEndRequests([&window] { window->close(); });
  window->show();
  // What the first paint does not need waits for the message loop, which maps the window first.
  std::unique_ptr<TMprisService> mediaPlayer;
  std::unique_ptr<QLocalServer> raiseRequests;
  QTimer::singleShot(0, window.get(), [&] {
    platform.PrepareAudio();
    mediaPlayer = std::make_unique<TMprisService>(*window, DesktopSessionBus());
    raiseRequests = WatchRaiseRequests([&window] { window->BringToFront(); });
  });
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Alone, --version and --help answer on the terminal before anything else runs: no window, no
  // install of a downloaded version, no instance lock.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "velmora-player " << ProgramVersion() << '\n';
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << kUsage;
    return 0;
  }
  const TEndRequestCatcher endRequestCatcher;
  SetCommandLine(argc, argv);
  // Before the window system is up, programs start and time passes as without a window.
  const TPlatform headless = HeadlessBundle();
  if (InstallPendingVersion(headless, DataFolder())) return 0;
  {
    const TInstanceStartGate gate(*headless.Clock);
    // The running window comes to the front; this start ends as it always did.
    if (AnotherInstanceRunning(*headless.Clock)) {
      int count = 1;
      char* arguments[] = {argv[0], nullptr};
      const QCoreApplication messenger(count, arguments);
      AskRunningWindowToRaise();
      return 0;
    }
    HoldInstanceLock(true);
  }
  int exitCode = 0;
  {
    // The data files are read on a worker while the window system and the window are made.
    std::future<TStartFiles> startFiles =
        std::async(std::launch::async, OpenStartFiles, DataFolder(), MediaRootFolder(),
                   std::ref(SystemClock()));
    exitCode = RunMainWindow(argv[0], startFiles);
  }
  HoldInstanceLock(false);
  return exitCode;
}
