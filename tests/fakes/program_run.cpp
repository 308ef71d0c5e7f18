/*
 * Builds one shell command line from the program and its arguments, runs it through std::system
 * with output and errors redirected to two files, then reads both files back and removes them.
 */
#include "fakes/program_run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "fakes/file_bytes.h"

namespace {

// Between single quotes the shell takes everything literally except the quote itself, so each
// quote closes the string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& argument) {
  std::string quoted = "'";
  for (const char ch : argument) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

}  // namespace

TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& scratchFolder) {
  // Both file names are fixed, so runs that overlap need scratch folders of their own.
  const std::filesystem::path out = scratchFolder / "program-stdout";
  const std::filesystem::path err = scratchFolder / "program-stderr";
  std::string command = Quote(program);
  for (const std::string& argument : arguments) command += " " + Quote(argument);
  command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
  const int status = std::system(command.c_str());
  TProgramRun run;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadBytes(out);
  run.Err = ReadBytes(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}
