// Programs of the project run as real processes: a command that runs to its end, and a server
// that runs for one test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct TProgramRun {
  int Status = -1;  // the exit status; -1 when the program did not end normally
  std::string Out;
  std::string Err;
};

// Runs the program with the arguments (no shell in between) and waits for its end.
TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);

// A server that prints the address it listens on as its first line of output. Started by the
// constructor, which waits for that line; stopped with SIGTERM when the object goes.
class TServerProcess {
 public:
  TServerProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // The address printed, e.g. "http://127.0.0.1:40123"; empty when none came.
  const std::string& Url() const { return m_url; }
  // Sends SIGTERM and waits; returns the exit status as RunProgram gives it.
  int Stop();

 private:
  pid_t m_pid = -1;
  std::string m_url;
};
