#include "system/install_hand_over.h"

#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "system/instance_lock.h"
#include "system/program_signature.h"
#include "system/vlm_system.h"
#include "util/files.h"
#include "util/waits.h"

namespace fs = std::filesystem;

namespace {

constexpr char kNewProgramMark[] = "vlm_new";
constexpr char kNewProgramName[] = "vlm_new.exe";
constexpr char kOldProgramNote[] = "old.dat";
constexpr int kOldProgramDeleteAttempts = 10;
constexpr unsigned kOldProgramDeleteWait = 300;  // milliseconds
constexpr int kCleanUpAttempts = 11;

void Start(const fs::path& program, const std::string& parameter) {
  const std::vector<std::string> arguments =
      parameter.empty() ? std::vector<std::string>() : std::vector<std::string>{parameter};
  Platform().Shell->StartProgram(program.string(), arguments, ExtractFolder(program).string());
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

bool ReplaceOldProgram(const fs::path& programFile) {
  const fs::path note = ExtractFolder(programFile) / kOldProgramNote;
  std::string oldPath;
  LoadTextFile(note, oldPath);
  const fs::path oldProgram = oldPath;
  if (!FileExists(oldProgram)) return true;
  // The old program may still be ending; until then its file cannot always be deleted.
  bool deleted = false;
  for (int attempt = 0; attempt < kOldProgramDeleteAttempts && !deleted; ++attempt) {
    WaitProcessingMessages(kOldProgramDeleteWait);
    DeleteFile(oldProgram);
    deleted = !FileExists(oldProgram);
  }
  if (!deleted) return true;
  DeleteFile(note);
  CopyFileNoReplace(programFile, oldProgram);
  Start(oldProgram, "-final");
  if (FileExists(oldProgram)) Start(oldProgram, "--restart_updated");
  return true;
}

bool HandOverDownloadedProgram(const fs::path& dataFolder, const fs::path& programFile) {
  const fs::path downloaded = NewVersionFileName(dataFolder);
  const fs::path newProgram = dataFolder / kNewProgramName;
  if (FileExists(downloaded)) {
    if (VerifyProgramFile(downloaded)) {
      if (FileExists(newProgram)) DeleteFile(newProgram);
      WriteTextFile(programFile.string(), dataFolder / kOldProgramNote);
      // Only the file just verified is started: when a leftover "vlm_new.exe" blocks the
      // rename, the program goes on and tries again at its next start.
      if (RenameFile(downloaded, newProgram)) {
        TakePermissionsOf(programFile, newProgram);
        HoldInstanceLock(false);
        Start(newProgram, "");
        return true;
      }
    } else {
      DeleteFile(downloaded);
    }
  }
  // A finished install leaves "vlm_new.exe" behind, which may still be ending.
  for (int attempt = 0; attempt < kCleanUpAttempts && FileExists(newProgram); ++attempt) {
    Platform().Clock->Sleep(100 + 20 * attempt);
    DeleteFile(newProgram);
  }
  return false;
}

}  // namespace

bool InstallPendingVersion(const fs::path& dataFolder) {
  return InstallPendingVersion(dataFolder, ProgramFileName());
}

bool InstallPendingVersion(const fs::path& dataFolder, const fs::path& programFile) {
  if (programFile.string().find(kNewProgramMark) != std::string::npos)
    return ReplaceOldProgram(programFile);
  return HandOverDownloadedProgram(dataFolder, programFile);
}
