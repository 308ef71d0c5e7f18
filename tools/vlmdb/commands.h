// The commands of vlmdb, in groups: each group lives in its own file and hands its commands to
// the dispatcher in main.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Exit statuses shared by every command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;     // bad usage, or a file that cannot be read or written
constexpr int kExitParseError = 2;  // the node text broke off; what was read is still used

struct TCommand {
  std::string Name;
  std::vector<std::string> Arguments;  // their names, for the usage text
  // Runs the command with exactly as many arguments as named; returns the exit status.
  std::function<int(const std::vector<std::string>& arguments)> Run;
};

// cat, pack and unpack: showing and converting node files.
std::vector<TCommand> FileCommands();
