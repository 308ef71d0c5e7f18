// Commands about signed program files.
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "system/program_signature.h"

namespace {

// The check the program makes before it installs a file, short of the version rules, which
// depend on the running program and the server's file name. A refusal throws its reason.
int Verify(const std::vector<std::string>& arguments) {
  const TProgramCheck check = VerifyProgramFile(arguments[0], ThisProgram());
  if (!check) throw std::runtime_error(check.Reason);
  std::cout << "app " << check.AppId << " version " << check.Version << '\n';
  return kExitOk;
}

}  // namespace

std::vector<TCommand> SignatureCommands() {
  return {
      {"verify", "FILE", 1, 1, Verify,
       "Checks that a program file carries the publisher's signature for this program."},
  };
}
