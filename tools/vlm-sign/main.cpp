// vlm-sign KEY IN OUT: writes OUT as the program file IN signed with the Ed25519 private key in
// the PEM file KEY, so that a program built with the matching public key installs it.
#include <exception>
#include <iostream>

#include "system/program_signature.h"

int main(int argc, char** argv) {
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
