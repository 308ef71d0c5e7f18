#include "system/vlm_system.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "build_settings.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

constexpr char kProductFolder[] = "Velmora Player";
// Shorter values are not a usable folder (a bare drive root on the system that sets it).
constexpr std::size_t kMinimumProgramDataLength = 5;

// The folder rules read the environment here, below the entries, on purpose: the program, vlmdb
// and the tests must all find the machine's folders the same way. Only entries call BaseFolder
// and the folders made from it (the program's main, vlmdb's default for --data, tests), and
// they hand the folders on as values. Reading the variables in each entry instead would copy
// these rules into each of them.
std::filesystem::path AbsoluteFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value) return {};
  std::filesystem::path path(value);
  return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path HomeFolder() {
  std::filesystem::path home = AbsoluteFromEnvironment("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    home = found->pw_dir;
  return home.is_absolute() ? home : std::filesystem::path();
}

// The user's data folder; the root folder when not even a home folder can be found.
std::filesystem::path UserDataFolder() {
  std::filesystem::path folder = AbsoluteFromEnvironment("XDG_DATA_HOME");
  if (!folder.empty()) return folder;
  const std::filesystem::path home = HomeFolder();
  return home.empty() ? std::filesystem::path("/") : home / ".local" / "share";
}

}  // namespace

std::filesystem::path BaseFolder() {
  const char* programData = std::getenv("PROGRAMDATA");
  const bool usable = programData && Utf8ToUtf16(programData).size() >= kMinimumProgramDataLength;
  const std::filesystem::path root = usable ? std::filesystem::path(programData) : UserDataFolder();
  return WithTrailingBackslash(root / kProductFolder);
}

std::filesystem::path DataFolder() {
  return WithTrailingBackslash(BaseFolder() / "data");
}

std::filesystem::path MediaRootFolder() {
  return WithTrailingBackslash(BaseFolder() / "media");
}

void EnsureFolders(const std::filesystem::path& dataFolder,
                   const std::filesystem::path& mediaRoot) {
  // ForceFolders leaves an existing folder alone and makes the base folder with the first.
  for (const std::filesystem::path& folder : {dataFolder, mediaRoot}) ForceFolders(folder);
}

void RemoveUnfinishedFiles(const std::filesystem::path& dataFolder,
                           const std::filesystem::path& mediaRoot) {
  RemoveTemporaryFiles(dataFolder);
  RemoveTemporaryFiles(mediaRoot);
  std::error_code error;
  for (std::filesystem::directory_iterator it(mediaRoot, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code statusError;
    if (it->is_directory(statusError) && !it->is_symlink(statusError))
      RemoveTemporaryFiles(it->path());
  }
}

std::string ProgramVersion() {
  const std::string version = vlm::build::kVersion;
  return version.empty() ? "N/A" : version;
}

std::filesystem::path NewVersionFileName(const std::filesystem::path& dataFolder) {
  return dataFolder / "vlm.lib";
}
