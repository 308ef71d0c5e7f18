// vlm-sign KEY IN OUT: writes OUT as the program file IN signed with the Ed25519 private key in
// the PEM file KEY, so that a program built with the matching public key installs it.
#include <exception>
#include <iostream>
#include <string_view>

#include "system/program_signature.h"
#include "system/vlm_system.h"

int main(int argc, char** argv) {
  // Alone, --version and --help answer on standard output and end.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "vlm-sign " << ProgramVersion() << '\n';
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout
        << "usage: vlm-sign KEY IN OUT\n"
           "       vlm-sign --version | --help\n"
           "Writes OUT as the program file IN signed with the Ed25519 private key in the PEM\n"
           "file KEY.\n";
    return 0;
  }
  if (argc != 4) {
    std::cerr << "usage: vlm-sign KEY IN OUT\n";
    return 1;
  }
  try {
    SignProgramFile(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::cerr << "vlm-sign: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
