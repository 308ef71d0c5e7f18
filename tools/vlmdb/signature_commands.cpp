// Commands about signed program files.
#include <iostream>

#include "commands.h"
#include "system/program_signature.h"

namespace {

int Verify(const std::vector<std::string>& arguments) {
  if (VerifyProgramFile(arguments[0])) {
    std::cout << "signed by the publisher\n";
    return kExitOk;
  }
  std::cout << "not signed by the publisher\n";
  return kExitFailure;
}

}  // namespace

std::vector<TCommand> SignatureCommands() {
  return {
      {"verify", "FILE", 1, 1, Verify},
  };
}
