// vlmdb: the catalogue tool. Picks the command named by the first argument; every group of
// commands is listed in AllCommands. Every command answers "--help" and "-h" here, and its
// usage errors and failures end here with their exit statuses.
#include <algorithm>
#include <exception>
#include <iostream>
#include <ostream>
#include <utility>

#include "commands.h"
#include "options.h"
#include "platform/platform.h"
#include "system/vlm_system.h"

namespace {

// The order here is the order of the printed usage, and main runs the first command whose name
// matches, so a name repeated in a later group would never be reached. Each loop moves out of the
// temporary vector that its call returned, which lives until the loop ends.
std::vector<TCommand> AllCommands() {
  std::vector<TCommand> commands = FileCommands();
  for (TCommand& command : CatalogueCommands()) commands.push_back(std::move(command));
  for (TCommand& command : FindCommands()) commands.push_back(std::move(command));
  for (TCommand& command : ProgramCommands()) commands.push_back(std::move(command));
  for (TCommand& command : PlaylistCommands()) commands.push_back(std::move(command));
  for (TCommand& command : PlayerCommands()) commands.push_back(std::move(command));
  for (TCommand& command : ServerCommands()) commands.push_back(std::move(command));
  for (TCommand& command : SignatureCommands()) commands.push_back(std::move(command));
  for (TCommand& command : UpdateCommands()) commands.push_back(std::move(command));
  for (TCommand& command : TimedLinesCommands()) commands.push_back(std::move(command));
  return commands;
}

bool IsHelp(const std::string& argument) {
  return argument == "--help" || argument == "-h";
}

void PrintUsage(const std::vector<TCommand>& commands, std::ostream& out) {
  out << "usage:";
  // A command with several forms holds line breaks in its Usage, as playlist does, with the prefix
  // written into each later line; this loop puts the prefix before the first form only.
  for (const TCommand& command : commands) {
    out << "\n  vlmdb " << command.Name << ' ' << command.Usage;
  }
  out << "\n  vlmdb COMMAND --help\n  vlmdb --help\n  vlmdb --version\n";
}

void PrintCommandUsage(const TCommand& command, std::ostream& out) {
  out << "usage: vlmdb " << command.Name;
  if (!command.Usage.empty()) out << ' ' << command.Usage;
  out << '\n';
}

int UsageError(const std::string& reason, const std::vector<TCommand>& commands) {
  if (!reason.empty()) std::cerr << "vlmdb: " << reason << '\n';
  PrintUsage(commands, std::cerr);
  return kExitUsage;
}

// Help, the argument count, and the exit status and message of whatever the command throws.
int RunCommand(const TCommand& command, const std::vector<std::string>& arguments) {
  // Looked for in any position and before the count check, so "vlmdb about --help" prints help
  // although about takes no arguments.
  if (std::any_of(arguments.begin(), arguments.end(), IsHelp)) {
    PrintCommandUsage(command, std::cout);
    if (!command.Summary.empty()) std::cout << command.Summary << '\n';
    return kExitOk;
  }
  try {
    // Thrown inside the try so that a wrong count ends in the same handler as a TUsageError from
    // Run. That handler must stand before the one for std::exception, from which TUsageError
    // derives, or usage errors would end with kExitFailure.
    if (arguments.size() < command.MinArguments) throw TUsageError("too few arguments");
    if (arguments.size() > command.MaxArguments) throw TUsageError("too many arguments");
    return command.Run(arguments);
  } catch (const TUsageError& error) {
    std::cerr << "vlmdb: " << error.what() << '\n';
    PrintCommandUsage(command, std::cerr);
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "vlmdb: " << error.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  InstallPlatform(HeadlessPlatform());
  const std::vector<TCommand> commands = AllCommands();
  if (argc < 2) return UsageError("", commands);
  const std::string name = argv[1];
  // Only as the sole argument: "vlmdb --help play" goes on to the lookup and ends as an unknown
  // command.
  if (argc == 2 && IsHelp(name)) {
    PrintUsage(commands, std::cout);
    return kExitOk;
  }
  if (argc == 2 && name == "--version") {
    std::cout << "vlmdb " << ProgramVersion() << '\n';
    return kExitOk;
  }
  // The check of argc above keeps argv + 2 from passing argv + argc; with a command name alone the
  // range is empty.
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  for (const TCommand& command : commands) {
    if (command.Name == name) return RunCommand(command, arguments);
  }
  return UsageError("unknown command " + name, commands);
}
