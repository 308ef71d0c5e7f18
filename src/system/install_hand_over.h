// The install of a downloaded program version: the program running from "vlm_new.exe" puts
// itself in place of the old program file (path A); any other program file hands a verified
// "vlm.lib" of the data folder over as "vlm_new.exe" (path B). Programs are started through
// the platform shell, detached and with their parameter as the only argument.
#pragma once

#include <filesystem>

// Runs the install step for the running program file with the data folder that holds
// "vlm.lib"; true when this process must end at once because it has handed over to another
// program file.
bool InstallPendingVersion(const std::filesystem::path& dataFolder);
// The same for the given program file. Path A when its path contains "vlm_new": replaces the
// program file named in its folder's "old.dat" by a copy of itself, with its permissions, and
// starts that copy with "-final" and again with "--restart_updated"; always true. Path B
// otherwise: when "vlm.lib" passes VerifyProgramFile, writes the program file's path into
// "old.dat", renames "vlm.lib" to "vlm_new.exe" with the program file's permissions, releases
// the instance lock, starts it and returns true; a "vlm.lib" that fails the check is deleted.
// A leftover "vlm_new.exe" is then deleted and the result is false.
bool InstallPendingVersion(const std::filesystem::path& dataFolder,
                           const std::filesystem::path& programFile);
