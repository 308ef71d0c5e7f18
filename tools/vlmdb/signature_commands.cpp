// Commands about signed program files.
#include <iostream>

#include "commands.h"
#include "system/program_signature.h"

namespace {

// The check the program makes before it installs a file, short of the version rules, which
// depend on the running program and the server's file name.
int Verify(const std::vector<std::string>& arguments) {
  const TProgramCheck check = VerifyProgramFile(arguments[0], ThisProgram());
  if (check) {
    std::cout << "app " << check.AppId << " version " << check.Version << '\n';
    return kExitOk;
  }
  std::cout << check.Reason << '\n';
  return kExitFailure;
}

}  // namespace

std::vector<TCommand> SignatureCommands() {
  return {
      {"verify", "FILE", 1, 1, Verify},
  };
}
