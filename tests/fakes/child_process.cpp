/*
 * Runs real programs as child processes and collects what they print and how they end. Both ways
 * in start the child through one spawn helper, with pipes in place of its outputs, and later reap
 * it through one wait helper. A one-shot run drains both pipes to their end before it waits. A
 * server object reads just the first line, keeps the process id, and gives it up when stopped.
 */
#include "fakes/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace {

constexpr int kStartPatienceMs = 20000;

// Starts the program with its standard output, and its error output unless told apart, going
// to the given descriptors (-1 keeps the test's own).
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, int out,
            int err) {
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of texts, so texts must be complete before this loop and
  // outlive the spawn call.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate made by dup2 does not inherit close-on-exec, so the child keeps its standard
  // descriptors while the O_CLOEXEC pipe ends vanish at exec.
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t pid = Spawn(program, arguments, out[1], err[1]);
  // While the parent holds a write end, the pipe never reports its end and the loop below would
  // not finish.
  close(out[1]);
  close(err[1]);
  TProgramRun run;
  // Both outputs at once, so that neither pipe fills up while the other is read.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&run.Out, &run.Err};
  int open = 2;
  char buffer[65536];
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(count));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  run.Status = ExitStatus(pid);
  return run;
}

TServerProcess::TServerProcess(const std::string& program,
                               const std::vector<std::string>& arguments) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  m_pid = Spawn(program, arguments, out[1], -1);
  close(out[1]);
  std::string line;
  pollfd fd{out[0], POLLIN, 0};
  char ch = 0;
  // Reading single bytes stops exactly at the newline. The patience applies to each byte anew, not
  // to the whole line.
  while (line.find('\n') == std::string::npos && poll(&fd, 1, kStartPatienceMs) > 0 &&
         read(out[0], &ch, 1) == 1)
    line += ch;
  close(out[0]);
  // A line cut off before its newline is dropped, which leaves the address empty.
  if (!line.empty() && line.back() == '\n') m_url = line.substr(0, line.size() - 1);
}

TServerProcess::~TServerProcess() {
  Stop();
}

int TServerProcess::Stop() {
  // After the first stop the id is -1, and kill with -1 would signal every process the test may
  // reach.
  if (m_pid < 0) return -1;
  kill(m_pid, SIGTERM);
  const int status = ExitStatus(m_pid);
  m_pid = -1;
  return status;
}
