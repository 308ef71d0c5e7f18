// A server program run for one test: it prints the address it listens on as its first line of
// output, and ends on SIGTERM, which it gets at the latest when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/run_program.h"

class TServerProcess {
 public:
  // Starts the program and waits for its address line; Url() stays empty when none came.
  TServerProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // The address printed, e.g. "http://127.0.0.1:40123".
  const std::string& Url() const { return m_url; }
  // Sends SIGTERM and waits for the end; the exit status (-1 when a signal ended it).
  int Stop();

 private:
  TProgramProcess m_process;
  std::string m_url;
};
