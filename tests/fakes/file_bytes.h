// Whole files as bytes, for tests that set up or inspect files directly.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "util/files.h"

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes; empty when it is missing.
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::string bytes;
  LoadTextFile(path, bytes);
  return bytes;
}
