// vlmdb: the catalogue tool. Picks the command named by the first argument; every group of
// commands is listed in AllCommands.
#include <exception>
#include <iostream>
#include <ostream>
#include <utility>

#include "commands.h"
#include "platform/platform.h"
#include "system/vlm_system.h"

namespace {

std::vector<TCommand> AllCommands() {
  std::vector<TCommand> commands = FileCommands();
  for (TCommand& command : CatalogueCommands()) commands.push_back(std::move(command));
  for (TCommand& command : ProgramCommands()) commands.push_back(std::move(command));
  for (TCommand& command : PlaylistCommands()) commands.push_back(std::move(command));
  for (TCommand& command : PlayerCommands()) commands.push_back(std::move(command));
  for (TCommand& command : ServerCommands()) commands.push_back(std::move(command));
  for (TCommand& command : SignatureCommands()) commands.push_back(std::move(command));
  for (TCommand& command : UpdateCommands()) commands.push_back(std::move(command));
  return commands;
}

void PrintUsage(const std::vector<TCommand>& commands, std::ostream& out) {
  out << "usage:";
  for (const TCommand& command : commands) {
    out << "\n  vlmdb " << command.Name << ' ' << command.Usage;
  }
  out << "\n  vlmdb --help\n  vlmdb --version\n";
}

int Usage(const std::vector<TCommand>& commands) {
  PrintUsage(commands, std::cerr);
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  InstallPlatform(HeadlessPlatform());
  const std::vector<TCommand> commands = AllCommands();
  if (argc < 2) return Usage(commands);
  const std::string name = argv[1];
  if (argc == 2 && name == "--help") {
    PrintUsage(commands, std::cout);
    return kExitOk;
  }
  if (argc == 2 && name == "--version") {
    std::cout << "vlmdb " << ProgramVersion() << '\n';
    return kExitOk;
  }
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  for (const TCommand& command : commands) {
    if (command.Name != name) continue;
    if (arguments.size() < command.MinArguments || arguments.size() > command.MaxArguments)
      return Usage(commands);
    try {
      return command.Run(arguments);
    } catch (const std::exception& error) {
      std::cerr << "vlmdb: " << error.what() << '\n';
      return kExitFailure;
    }
  }
  std::cerr << "vlmdb: unknown command " << name << '\n';
  return Usage(commands);
}
