// A program run to its end with its output caught, for the tests of the command-line tools.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct TProgramRun {
  int Status = -1;  // the exit status; -1 when the program did not exit by itself
  std::string Out;
  std::string Err;
};

// Runs the program with the arguments, each passed exactly as given; its output goes through
// two files in the scratch folder.
TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& scratchFolder);
