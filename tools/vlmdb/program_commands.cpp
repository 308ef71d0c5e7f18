// Commands about the program itself.
#include <iostream>

#include "commands.h"
#include "controller/about_page.h"
#include "system/vlm_system.h"

namespace {

// The argument goes unused: the 0, 0 in the table below makes RunCommand let no argument reach
// this function.
int About(const std::vector<std::string>&) {
  std::cout << AboutPageText(MediaRootFolder());
  return kExitOk;
}

}  // namespace

std::vector<TCommand> ProgramCommands() {
  return {
      {"about", "", 0, 0, About, "Prints the program's about page."},
  };
}
