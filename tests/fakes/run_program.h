// Runs programs for tests as the system starts them, without a shell: each argument reaches the
// program as it is, whatever quotes or blanks it holds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/temp_folder.h"

// Variables to set in a child's environment on top of this process's; none removes one.
using TEnvironment = std::map<std::string, std::optional<std::string>>;

// A program started beside the test, with empty standard input. Its output and errors are kept
// in files until it ends; the destructor kills it when it still runs.
class TProgramProcess {
 public:
  // A program without "/" is looked up on PATH. Throws when it cannot be started.
  TProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const TEnvironment& environment = {});
  ~TProgramProcess();
  TProgramProcess(const TProgramProcess&) = delete;
  TProgramProcess& operator=(const TProgramProcess&) = delete;

  // The exit status once the program ended within the wait (-1 when a signal ended it); none
  // while it still runs. Without a wait, waits for the end.
  std::optional<int> Wait(std::optional<std::chrono::milliseconds> wait = std::nullopt);
  // Ends it the hard way, as a crash would, and waits for the end.
  void Kill();
  void Signal(int signal) const;
  pid_t Pid() const { return m_pid; }
  // What it wrote so far.
  std::string Out() const;
  std::string Err() const;

 private:
  TTempFolder m_output;
  pid_t m_pid = -1;
  std::optional<int> m_status;
};

struct TProgramRun {
  int Status = -1;  // exit status; -1 when a signal ended the program
  std::string Out;
  std::string Err;
};

// Runs the program to its end.
TProgramRun RunProgram(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments,
                       const TEnvironment& environment = {});

// The processes whose parent is this one: its own children and, while it is their subreaper
// (prctl PR_SET_CHILD_SUBREAPER), the orphaned programs that its children started.
std::vector<pid_t> ChildProcesses();
// Kills and reaps every process of ChildProcesses() until none is left.
void EndChildProcesses();
