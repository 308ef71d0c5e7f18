// vlm-sign KEY IN OUT --version V [--app ID]: writes OUT as the program file IN signed with the
// Ed25519 private key in the PEM file KEY for the application id (the build's by default) and
// the version, so that a program of that id, built with the matching public key and older than
// the version, installs it.
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "system/program_signature.h"
#include "system/vlm_system.h"

namespace {

constexpr const char* kUsage = "usage: vlm-sign KEY IN OUT --version V [--app ID]\n";

}  // namespace

int main(int argc, char** argv) {
  // Alone, --version and --help answer on standard output and end.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "vlm-sign " << ProgramVersion() << '\n';
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout
        << kUsage
        << "       vlm-sign --version | --help\n"
           "Writes OUT as the program file IN signed with the Ed25519 private key in the PEM\n"
           "file KEY for the application id ID (the build's by default) and the version V.\n";
    return 0;
  }
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::vector<std::string> files;
  std::optional<std::string> version;
  std::string appId = vlm::build::kAppId;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--version" || argument == "--app") {
      if (i + 1 == arguments.size()) {
        std::cerr << "vlm-sign: missing value of " << argument << '\n' << kUsage;
        return 1;
      }
      const std::string& value = arguments[++i];
      if (argument == "--version")
        version = value;
      else
        appId = value;
    } else {
      files.push_back(argument);
    }
  }
  if (files.size() != 3 || !version) {
    std::cerr << kUsage;
    return 1;
  }
  try {
    SignProgramFile(files[0], files[1], files[2], appId, *version);
  } catch (const std::exception& error) {
    std::cerr << "vlm-sign: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
