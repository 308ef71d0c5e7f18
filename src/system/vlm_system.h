// The per-machine folders in which the program keeps its files, the program's version and the
// place of a downloaded new version. Every folder ends with "/".
#pragma once

#include <filesystem>
#include <string>

// "PROGRAMDATA" + "/Velmora Player/" when that variable holds at least 5 characters; otherwise
// the user's data folder ($XDG_DATA_HOME when absolute, else ~/.local/share) + "/Velmora Player/".
std::filesystem::path BaseFolder();
// Base folder + "data/": the catalogue, the settings and the update and diagnostic files.
std::filesystem::path DataFolder();
// Base folder + "media/": the downloaded recordings.
std::filesystem::path MediaRootFolder();
// Creates the data and the media folder, each with its missing parents, in this order;
// failures are silent.
void EnsureFolders(const std::filesystem::path& dataFolder, const std::filesystem::path& mediaRoot);
// Deletes the unfinished files of writes that a crash or a power cut interrupted
// (RemoveTemporaryFiles) in the data folder, the media folder and each group sub-folder of the
// media folder; nothing deeper, no folder reached through a symbolic link. Failures are silent.
void RemoveUnfinishedFiles(const std::filesystem::path& dataFolder,
                           const std::filesystem::path& mediaRoot);
// The version compiled into the program file; "N/A" when the build gave none.
std::string ProgramVersion();
// Data folder + "vlm.lib": where a downloaded new program file waits to be installed.
std::filesystem::path NewVersionFileName(const std::filesystem::path& dataFolder);
