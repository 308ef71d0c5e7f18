#include "system/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "util/text_utils.h"

namespace {

constexpr char kLockFileName[] = "VelmoraMutex";
constexpr char kGateFileSuffix[] = ".gate";
constexpr unsigned kCheckInterval = 50;  // milliseconds
constexpr int kShortWaitChecks = 3;
constexpr int kRestartWaitChecks = 100;
// Longer than a start that waits out all its checks inside the gate.
constexpr int kGateWaitChecks = 200;

// The process's own state, kept here rather than handed around: the command line, which the
// entry gives once (SetCommandLine) before it asks about the lock, and the hold on the lock,
// taken by the entry and released either by it or by the install hand-over deep in the window's
// close, just before it starts the new program. Passing the hold from the entry through the
// window to the hand-over would add a parameter to every level between them for one handle.
std::vector<std::string> g_arguments;
int g_lockHandle = -1;

std::string Argument(std::size_t index) {
  return index < g_arguments.size() ? g_arguments[index] : std::string();
}

// A folder in the shared temp folder is used only when it is a real folder of this user that
// nobody else may enter: otherwise another user could plant the lock file or hold its lock.
std::filesystem::path PrivateTempFolder() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) return {};
  const uid_t user = geteuid();
  const std::filesystem::path folder = temp / ("velmora-" + std::to_string(user));
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return {};
  if (!S_ISDIR(info.st_mode) || info.st_uid != user || (info.st_mode & 077) != 0) return {};
  return folder;
}

// Read here, not in the entry: every start (the program's, and the new version's started by the
// hand-over) must find the same lock file, and the entry reaches it only through the lock's
// operations, so one reading at this place is the rule for all of them.
std::filesystem::path RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && std::filesystem::path(runtime).is_absolute()) return runtime;
  return PrivateTempFolder();
}

// Open-file-description locks: holders take a shared lock, so starts that race past the check
// all hold it, as they would all hold the system's named mutex; a check only asks whether an
// exclusive lock could be placed and takes nothing, so checks never disturb each other.
struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

bool LockExists() {
  const std::filesystem::path file = InstanceLockFile();
  if (file.empty()) return false;
  const int handle = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (handle < 0) return false;
  struct flock probe = WholeFile(F_WRLCK);
  const bool held = fcntl(handle, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(handle);
  return held;
}

}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  g_arguments.clear();
  for (int i = 1; i < argc; ++i) g_arguments.emplace_back(argv[i]);
}

bool IsUploadMode() {
  return UpperCase(Argument(0)).find("--UPLOAD") != std::string::npos;
}

bool AnotherInstanceRunning(IClock& clock) {
  if (IsUploadMode()) return false;
  const bool restart = (Argument(0) + Argument(1)).find("restart") != std::string::npos;
  const int checks = restart ? kRestartWaitChecks : kShortWaitChecks;
  bool running = false;
  for (int check = 0; check < checks; ++check) {
    clock.Sleep(kCheckInterval);
    running = LockExists();
    if (!running) break;
  }
  return running;
}

void HoldInstanceLock(bool on) {
  if (IsUploadMode()) return;
  if (!on) {
    if (g_lockHandle >= 0) close(g_lockHandle);
    g_lockHandle = -1;
    return;
  }
  if (g_lockHandle >= 0) return;
  const std::filesystem::path file = InstanceLockFile();
  if (file.empty()) return;
  // Close-on-exec: a program started from here must not keep the lock after this one ends.
  const int handle = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (handle < 0) return;
  struct flock hold = WholeFile(F_RDLCK);
  if (fcntl(handle, F_OFD_SETLK, &hold) != 0) {
    close(handle);
    return;
  }
  g_lockHandle = handle;
}

TInstanceStartGate::TInstanceStartGate(IClock& clock) {
  if (IsUploadMode()) return;
  std::filesystem::path file = InstanceLockFile();
  if (file.empty()) return;
  file += kGateFileSuffix;
  m_handle = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_handle < 0) return;
  for (int check = 0; check < kGateWaitChecks; ++check) {
    if (flock(m_handle, LOCK_EX | LOCK_NB) == 0) return;
    clock.Sleep(kCheckInterval);
  }
  close(m_handle);
  m_handle = -1;
}

TInstanceStartGate::~TInstanceStartGate() {
  if (m_handle >= 0) close(m_handle);
}

std::filesystem::path InstanceLockFile() {
  const std::filesystem::path folder = RuntimeFolder();
  return folder.empty() ? folder : folder / kLockFileName;
}

std::filesystem::path InstanceRaiseSocket() {
  std::filesystem::path socket = InstanceLockFile();
  if (!socket.empty()) socket.replace_extension(".raise");
  return socket;
}
