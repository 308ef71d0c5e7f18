// Parsing the arguments of a command: options after the fixed arguments, and numbers in a range.
// Bad arguments throw std::runtime_error with a message that names the usage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Options after the fixed arguments: "--name value" pairs and "--name" flags.
class TOptions {
 public:
  TOptions(const std::vector<std::string>& args, std::size_t first,
           const std::vector<std::string>& withValue, const std::vector<std::string>& flags,
           const std::string& usage) {
    for (std::size_t i = first; i < args.size(); ++i) {
      const std::string& name = args[i];
      if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
        m_flags.push_back(name);
      } else if (std::find(withValue.begin(), withValue.end(), name) != withValue.end()) {
        if (i + 1 == args.size())
          throw std::runtime_error(name + " needs a value; usage: vlmdb " + usage);
        m_values.emplace_back(name, args[++i]);
      } else {
        throw std::runtime_error("unknown option " + name + "; usage: vlmdb " + usage);
      }
    }
  }

  bool Has(const std::string& name) const {
    return std::find(m_flags.begin(), m_flags.end(), name) != m_flags.end();
  }
  std::optional<std::string> Value(const std::string& name) const {
    for (const auto& [key, value] : m_values) {
      if (key == name) return value;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> m_flags;
  std::vector<std::pair<std::string, std::string>> m_values;
};

// The number of the text, which must lie from low to high; what names it in the error.
int ParseNumber(const std::string& text, int low, int high, const std::string& what);
