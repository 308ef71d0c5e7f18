#include "system/install_hand_over.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "system/instance_lock.h"
#include "system/program_signature.h"
#include "system/vlm_system.h"
#include "util/files.h"

namespace fs = std::filesystem;

namespace {

constexpr char kNewProgramMark[] = "vlm_new";
constexpr char kNewProgramName[] = "vlm_new.exe";
constexpr char kOldProgramNote[] = "old.dat";
constexpr char kInstallNoticeName[] = "install_failed.txt";
// The complete new program file waits under this name beside the old one for the last rename.
constexpr char kStagedSuffix[] = ".update";
constexpr int kCleanUpAttempts = 11;

bool Start(IShell& shell, const fs::path& program, const std::string& parameter) {
  const std::vector<std::string> arguments =
      parameter.empty() ? std::vector<std::string>() : std::vector<std::string>{parameter};
  return shell.StartProgram(program.string(), arguments, ExtractFolder(program).string());
}

// Why a program file that the shell could not start does not run, as a sentence part.
std::string WhyNotStarted(const fs::path& program) {
  if (::access(program.c_str(), X_OK) != 0) {
    const int error = errno;
    return "the system does not let " + program.string() + " run (" + std::strerror(error) +
           "); its folder may lie on a file system that runs no programs";
  }
  return "the system could not run " + program.string();
}

// A downloaded file is no program until it may be executed: it takes the permissions of the
// program file it is going to replace.
void TakePermissionsOf(const fs::path& model, const fs::path& file) {
  std::error_code error;
  fs::perms permissions = fs::status(model, error).permissions() & fs::perms::all;
  if (error)
    permissions = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(file, permissions | fs::perms::owner_exec, error);
}

// Writes a copy of the source as the target through a file beside it; false, with the target
// as it was, when the source cannot be read or the copy cannot be written whole.
bool CopyFileOver(const fs::path& source, const fs::path& target) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  TFileReplacement copy(target);
  std::array<char, 65536> block;
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!copy.Write(block.data(), static_cast<std::size_t>(got))) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok && copy.Commit();
}

std::string CannotUpdate(const std::string& what, const std::string& whatToDo) {
  return "Velmora Player cannot update itself: " + what + ". " + whatToDo +
         " Until then the version you have goes on running.";
}

// Puts the new program file in place of the old one: a complete, checked copy beside the old
// file is renamed over it, which is allowed while the old program still runs and leaves either
// the old or the new file under the old name whatever happens meanwhile. The message for the
// user when that cannot be done, with the old file unchanged; empty on success.
std::string PutInPlace(const fs::path& newProgram, const fs::path& oldProgram) {
  const fs::path folder = ExtractFolder(oldProgram);
  if (::access(folder.c_str(), W_OK) != 0)
    return CannotUpdate("the folder " + folder.string() + " is not writable",
                        "Install the new version with your package manager, or give yourself "
                        "write access to that folder and download the update again.");
  const fs::path staged = oldProgram.string() + kStagedSuffix;
  if (!CopyFileOver(newProgram, staged)) {
    DeleteFile(staged);
    return CannotUpdate("the new version could not be written into the folder " + folder.string(),
                        "Make room on its disk and download the update again.");
  }
  // The copy, not the file it came from, is what gets installed, so the copy is checked.
  const TProgramCheck check = VerifyProgramFile(staged, ThisProgram());
  if (!check) {
    DeleteFile(staged);
    return CannotUpdate("the new version was refused because " + check.Reason,
                        "Download the update again.");
  }
  TakePermissionsOf(oldProgram, staged);
  std::error_code error;
  fs::rename(staged, oldProgram, error);
  if (error) {
    DeleteFile(staged);
    return CannotUpdate("the new version could not take the place of " + oldProgram.string(),
                        "Give yourself write access to the folder " + folder.string() +
                            " and download the update again.");
  }
  // The rename is what installs the new version: it must outlast a power cut.
  SyncFolderOf(oldProgram);
  return {};
}

bool ReplaceOldProgram(IShell& shell, const fs::path& dataFolder, const fs::path& programFile) {
  const fs::path note = ExtractFolder(programFile) / kOldProgramNote;
  std::string oldPath;
  LoadTextFile(note, oldPath);
  const fs::path oldProgram = oldPath;
  if (!FileExists(oldProgram)) return true;
  DeleteFile(note);
  const std::string failure = PutInPlace(programFile, oldProgram);
  if (!failure.empty()) {
    // The old program, started again, tells the user; this process has no window to do it.
    WriteTextFile(failure, dataFolder / kInstallNoticeName);
    Start(shell, oldProgram, "--restart_updated");
    return true;
  }
  Start(shell, oldProgram, "-final");
  if (FileExists(oldProgram)) Start(shell, oldProgram, "--restart_updated");
  return true;
}

// Whether the path lies inside the folder, comparing whole names.
bool IsInside(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
         folder.end();
}

bool HandOverDownloadedProgram(const TPlatform& platform, const fs::path& dataFolder,
                               const fs::path& programFile) {
  const fs::path downloaded = NewVersionFileName(dataFolder);
  const fs::path newProgram = dataFolder / kNewProgramName;
  if (FileExists(downloaded)) {
    TProgramRequirements requirements = ThisProgram();
    requirements.NewerThan = ProgramVersion();
    const TProgramCheck check = VerifyProgramFile(downloaded, requirements);
    if (check) {
      if (FileExists(newProgram)) DeleteFile(newProgram);
      WriteTextFile(programFile.string(), dataFolder / kOldProgramNote);
      // Only the file just verified is started: when a leftover "vlm_new.exe" blocks the
      // rename, the program goes on and tries again at its next start.
      if (RenameFile(downloaded, newProgram)) {
        TakePermissionsOf(programFile, newProgram);
        HoldInstanceLock(false);
        if (Start(*platform.Shell, newProgram, "")) return true;
        // This program goes on instead and says why; the update waits under its own name for
        // the next start, where the clean-up below would otherwise delete it.
        const std::string reason = WhyNotStarted(newProgram);
        RenameFile(newProgram, downloaded);
        DeleteFile(dataFolder / kOldProgramNote);
        WriteTextFile("Velmora Player: the update to version " + check.Version +
                          " could not be started: " + reason +
                          ". It is kept and tried again at the next start.",
                      dataFolder / kInstallNoticeName);
        return false;
      }
    } else {
      DeleteFile(downloaded);
    }
  }
  // A finished install leaves "vlm_new.exe" behind, which may still be ending.
  for (int attempt = 0; attempt < kCleanUpAttempts && FileExists(newProgram); ++attempt) {
    platform.Clock->Sleep(100 + 20 * attempt);
    DeleteFile(newProgram);
  }
  return false;
}

// Whether the running file is the new version of an install in progress: its own name says so,
// or its folder's path does and the note naming the old program lies beside it. A folder that
// merely has the mark in its name holds an ordinary program.
bool IsNewVersionProgram(const fs::path& programFile) {
  if (programFile.filename().string().find(kNewProgramMark) != std::string::npos) return true;
  return programFile.parent_path().string().find(kNewProgramMark) != std::string::npos &&
         FileExists(ExtractFolder(programFile) / kOldProgramNote);
}

}  // namespace

bool IsSystemInstall(const fs::path& programFile) {
  const fs::path folder = ExtractFolder(programFile);
  if (folder.empty() || ::access(folder.c_str(), W_OK) != 0) return true;
  // Root may write the package manager's folders, so for a root-run program only the place
  // tells: a file there would be replaced under the package manager's feet.
  const fs::path file = programFile.lexically_normal();
  if (IsInside(file, "/usr/local")) return false;
  return IsInside(file, "/usr") || IsInside(file, "/bin") || IsInside(file, "/sbin");
}

bool InstallPendingVersion(const TPlatform& platform, const fs::path& dataFolder) {
  return InstallPendingVersion(platform, dataFolder, ProgramFileName());
}

bool InstallPendingVersion(const TPlatform& platform, const fs::path& dataFolder,
                           const fs::path& programFile) {
  if (IsNewVersionProgram(programFile))
    return ReplaceOldProgram(*platform.Shell, dataFolder, programFile);
  // A "vlm.lib" stays where it is: a copy of the program that the user installed may share the
  // data folder and install it at its own start.
  if (IsSystemInstall(programFile)) return false;
  return HandOverDownloadedProgram(platform, dataFolder, programFile);
}

std::string TakeInstallNotice(const fs::path& dataFolder) {
  const fs::path notice = dataFolder / kInstallNoticeName;
  std::string text;
  // Told once: a notice that cannot be deleted would come back at every start.
  if (!LoadTextFile(notice, text) || !DeleteFile(notice)) return {};
  return text;
}
