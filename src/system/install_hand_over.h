// The install of a downloaded program version: the program running from "vlm_new.exe" puts
// itself in place of the old program file (path A); any other program file hands a verified
// "vlm.lib" of the data folder over as "vlm_new.exe" (path B). Programs are started through
// the platform's shell, detached and with their parameter as the only argument; the waits for
// a leftover file go by its clock.
#pragma once

#include <filesystem>
#include <string>

#include "platform/platform.h"

// Whether the program file belongs to the system rather than to the user, so that only the
// system's package manager may replace it: its folder is not writable by this process (also when
// there is no folder, as for an empty path), or the file lies under "/usr", "/bin" or "/sbin"
// but not under "/usr/local". The path is taken as written; links are not followed.
bool IsSystemInstall(const std::filesystem::path& programFile);
// Runs the install step for the running program file with the data folder that holds
// "vlm.lib"; true when this process must end at once because it has handed over to another
// program file.
bool InstallPendingVersion(const TPlatform& platform, const std::filesystem::path& dataFolder);
// The same for the given program file. Path A when its file name contains "vlm_new", or its
// folder's path does and an "old.dat" lies in its folder (an install in progress): checks that
// it is signed for this program, writes it beside the program file named in its folder's
// "old.dat", with that file's permissions, and renames it over the old file, which is never
// deleted first; then starts it with "-final" and again with "--restart_updated". When it
// cannot be put in place, the old file stays as it was, a notice for the user is left in the
// data folder (TakeInstallNotice) and the old program is started again. Always true.
// Path B otherwise: when "vlm.lib" is signed for this program with a version above the
// running one, writes the program file's path into "old.dat", renames "vlm.lib" to
// "vlm_new.exe" with the program file's permissions, releases the instance lock, starts it and
// returns true; when it cannot be started, it is renamed back to "vlm.lib" for the next start,
// a notice saying why is left (TakeInstallNotice) and the result is false. A "vlm.lib" that
// fails the check is deleted. A leftover "vlm_new.exe" is then
// deleted and the result is false. For a system install (IsSystemInstall) path B touches no
// file, a "vlm.lib" included, and the result is false.
bool InstallPendingVersion(const TPlatform& platform, const std::filesystem::path& dataFolder,
                           const std::filesystem::path& programFile);
// The message, for the user, of an install that could not put the new version in place or
// could not start it: what went wrong, in which folder, and what to do. It is taken once: the
// notice is deleted. Empty when there is none.
std::string TakeInstallNotice(const std::filesystem::path& dataFolder);
