// Sets or removes environment variables for one test and restores them afterwards.
#pragma once

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

class TEnvGuard {
 public:
  TEnvGuard() = default;
  TEnvGuard(const TEnvGuard&) = delete;
  TEnvGuard& operator=(const TEnvGuard&) = delete;
  ~TEnvGuard() {
    for (const auto& [name, value] : m_saved) Apply(name, value);
  }

  // Sets the variable, or removes it when the value is none.
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (!m_saved.contains(name)) {
      const char* old = getenv(name.c_str());
      m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    Apply(name, value);
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

  std::map<std::string, std::optional<std::string>> m_saved;
};
