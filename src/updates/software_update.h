// The program's own update in two steps the user starts: the version check, which asks the
// server for the newest program file and offers it when it is newer, and the download, which
// stores it as "vlm.lib" for the install step at the next start.
#pragma once

#include <string>

struct TPlatform;
class IUpdateHost;
class TVmUpdater;

// Asks the server at the base address for its newest program file, keeps the answer in the
// updater and shows the page that offers the update, says that all is current, or tells the
// error. For a system install (the updater's SystemInstall) a newer version is not offered for
// download: the page says that the system's package manager updates the program. The platform's
// HTTP client asks; its window system and clock keep the window alive meanwhile.
void CheckLatestVersion(TVmUpdater& updater, const TPlatform& platform, const std::string& baseUrl,
                        IUpdateHost& host);
// Fetches the program file that the updater's last answer named (the bare base address when
// there was none) through the platform's HTTP client, stores it when it is large enough and
// SaveDownloadedProgram accepts it, and shows the page of the outcome, which says why a file was
// refused. True when it was stored. The transfer runs on a worker, which uses only that client,
// while this thread processes the window's messages and tells the host the progress; once the
// host's KeepUpdating turns false it is stopped and the download has failed. A system install
// fetches nothing: the page says that the system's package manager updates the program, and the
// result is false.
bool DownloadLatest(TVmUpdater& updater, const TPlatform& platform, const std::string& baseUrl,
                    IUpdateHost& host);
