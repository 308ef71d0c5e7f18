/*
 * Starts a program with posix_spawn, with input from /dev/null and output and errors sent to two
 * files in the object's own temp folder, which can be read during the run and after it. Wait polls
 * or blocks in waitpid and keeps the status in m_status once the child is reaped; from then on
 * Kill and Signal do nothing, since the process id may already belong to another process.
 * RunProgram chains these steps for a whole run. The last two functions work without such objects:
 * they find children through /proc and end them.
 */
#include "fakes/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "fakes/file_bytes.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Collects the variables by name, so that a change replaces the inherited value instead of adding
// a second entry. With PATH=/bin and HOME=/a inherited, the changes HOME: none and X: 1 give
// PATH=/bin and X=1.
std::vector<std::string> ChildEnvironment(const TEnvironment& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value)
      variables[name] = *value;
    else
      variables.erase(name);
  }
  std::vector<std::string> texts;
  for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
  return texts;
}

// The pointers reach into the given strings, which must therefore outlive the result and stay
// unchanged. The closing null is how argv and envp mark their end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int StatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

}  // namespace

TProgramProcess::TProgramProcess(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments,
                                 const TEnvironment& environment) {
  std::vector<std::string> argumentTexts{program.string()};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentTexts = ChildEnvironment(environment);
  const std::vector<char*> argv = Pointers(argumentTexts);
  const std::vector<char*> envp = Pointers(environmentTexts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string out = (m_output / "out").string();
  const std::string err = (m_output / "err").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const bool onPath = program.string().find('/') == std::string::npos;
  const int error = (onPath ? posix_spawnp : posix_spawn)(
      &m_pid, argumentTexts[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the message is made from the result and not
  // from errno.
  if (error != 0) {
    m_pid = -1;
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
  }
}

TProgramProcess::~TProgramProcess() {
  Kill();
}

std::optional<int> TProgramProcess::Wait(std::optional<std::chrono::milliseconds> wait) {
  // A child can be reaped only once, so a known status is handed out again without another
  // waitpid.
  if (m_status || m_pid <= 0) return m_status;
  const auto end = std::chrono::steady_clock::now() + wait.value_or(0ms);
  for (;;) {
    int waitStatus = 0;
    // With WNOHANG waitpid returns 0 at once while the child runs. The deadline is checked only
    // after this look, so a wait of 0 ms still notices a program that has ended.
    const pid_t ended = waitpid(m_pid, &waitStatus, wait ? WNOHANG : 0);
    if (ended == m_pid) {
      m_status = StatusOf(waitStatus);
      return m_status;
    }
    // An interrupted waitpid is tried again; after another error, such as a child already reaped
    // elsewhere, there is no status to wait for.
    if (ended < 0 && errno != EINTR) return std::nullopt;
    if (wait) {
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }
}

void TProgramProcess::Kill() {
  if (m_status || m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  // Waiting reaps the child, so no zombie stays behind and the program itself no longer writes
  // when the temp folder is removed.
  Wait();
}

void TProgramProcess::Signal(int signal) const {
  if (!m_status && m_pid > 0) kill(m_pid, signal);
}

std::string TProgramProcess::Out() const {
  return ReadBytes(m_output / "out");
}

std::string TProgramProcess::Err() const {
  return ReadBytes(m_output / "err");
}

TProgramRun RunProgram(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments, const TEnvironment& environment) {
  TProgramProcess process(program, arguments, environment);
  const int status = process.Wait().value_or(-1);
  return {status, process.Out(), process.Err()};
}

std::vector<pid_t> ChildProcesses() {
  std::vector<pid_t> children;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadBytes(entry.path() / "stat");
    // After the name in brackets: the state, then the parent.
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string::npos) continue;
    // The search for the last ')' copes with names that hold blanks or brackets. In "12 (a) b) S 7
    // ..." afterName + 2 is the S, and the next blank stands before the parent 7.
    const std::size_t parentAt = stat.find(' ', afterName + 2);
    if (parentAt == std::string::npos) continue;
    if (std::atol(stat.c_str() + parentAt + 1) == getpid())
      children.push_back(static_cast<pid_t>(std::atol(name.c_str())));
  }
  return children;
}

void EndChildProcesses() {
  // The list is read anew after each round, because the children of a killed process may only then
  // have become children of this one. The waits also reap programs started by a TProgramProcess,
  // whose Wait then finds no status.
  for (std::vector<pid_t> left = ChildProcesses(); !left.empty(); left = ChildProcesses()) {
    for (const pid_t pid : left) kill(pid, SIGKILL);
    for (const pid_t pid : left) waitpid(pid, nullptr, 0);
  }
}
