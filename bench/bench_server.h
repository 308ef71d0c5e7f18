// Programs that benchmarks start: vlm-server on a free port of loopback, and any other program
// run to its end.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

// Starts the program (looked up on PATH without a "/") with its standard output on the file
// descriptor, or this one's for -1.
inline pid_t Spawn(std::vector<std::string> args, int out) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// The exit status; -1 when a signal ended the program.
inline int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// vlm-server on a free port with the options given, until the object goes.
class TServer {
 public:
  explicit TServer(const std::vector<std::string>& options) {
    std::vector<std::string> args = {VLM_SERVER_PATH, "--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("cannot make a pipe");
    m_pid = Spawn(args, out[1]);
    close(out[1]);
    char ch = 0;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') m_url += ch;
    close(out[0]);
    if (m_url.empty()) throw std::runtime_error("vlm-server did not start");
  }
  ~TServer() {
    kill(m_pid, SIGTERM);
    Wait(m_pid);
  }
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  const std::string& Url() const { return m_url; }

 private:
  pid_t m_pid = -1;
  std::string m_url;
};
