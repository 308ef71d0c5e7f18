// vlmdb: the catalogue tool. Picks the command named by the first argument; every group of
// commands is listed in AllCommands.
#include <exception>
#include <iostream>
#include <utility>

#include "commands.h"
#include "platform/platform.h"

namespace {

std::vector<TCommand> AllCommands() {
  std::vector<TCommand> commands = FileCommands();
  for (TCommand& command : CatalogueCommands()) commands.push_back(std::move(command));
  for (TCommand& command : ProgramCommands()) commands.push_back(std::move(command));
  for (TCommand& command : PlayerCommands()) commands.push_back(std::move(command));
  for (TCommand& command : ServerCommands()) commands.push_back(std::move(command));
  for (TCommand& command : SignatureCommands()) commands.push_back(std::move(command));
  for (TCommand& command : UpdateCommands()) commands.push_back(std::move(command));
  return commands;
}

int Usage(const std::vector<TCommand>& commands) {
  std::cerr << "usage:";
  for (const TCommand& command : commands) {
    std::cerr << "\n  vlmdb " << command.Name << ' ' << command.Usage;
  }
  std::cerr << '\n';
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  InstallPlatform(HeadlessPlatform());
  const std::vector<TCommand> commands = AllCommands();
  if (argc < 2) return Usage(commands);
  const std::string name = argv[1];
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
