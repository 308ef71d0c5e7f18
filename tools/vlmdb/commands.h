// The commands of vlmdb, in groups: each group lives in its own file and hands its commands to
// the dispatcher in main.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Exit statuses shared by every command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the work failed; its reason is on standard error
constexpr int kExitUsage = 2;    // arguments the command cannot use; its usage is on standard error

struct TCommand {
  std::string Name;
  std::string Usage;  // the arguments as the usage text shows them, e.g. "IN OUT"
  std::size_t MinArguments = 0;
  std::size_t MaxArguments = 0;  // SIZE_MAX: no limit
  // Runs the command with the arguments after its name; returns the exit status. A thrown
  // TUsageError gives kExitUsage, any other std::exception kExitFailure, each printed by the
  // dispatcher. It is never called with "--help" or "-h" among the arguments.
  std::function<int(const std::vector<std::string>& arguments)> Run;
  std::string Summary;  // what the command does, in one line for its --help
};

// cat, pack and unpack: showing and converting node files.
std::vector<TCommand> FileCommands();
// search, key, page, layout, setting, recordings, merge and gen: the song catalogue.
std::vector<TCommand> CatalogueCommands();
// find: the full-text index of the catalogue's texts.
std::vector<TCommand> FindCommands();
// about: the program's own pages.
std::vector<TCommand> ProgramCommands();
// playlist: the playlists of a settings file, shown, changed, exported and imported.
std::vector<TCommand> PlaylistCommands();
// play: a recording through the audio device.
std::vector<TCommand> PlayerCommands();
// fetch, download and downloads: the server client, the download queue and the queue kept.
std::vector<TCommand> ServerCommands();
// verify: whether a program file carries the publisher's signature.
std::vector<TCommand> SignatureCommands();
// update and check-version: the translation update and the version check.
std::vector<TCommand> UpdateCommands();
// lrc: the timed lines of a recording.
std::vector<TCommand> TimedLinesCommands();
