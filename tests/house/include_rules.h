// The layer rules of the source tree, checked on its #include lines: a folder includes only its
// own headers and those of the layers below it in the build's order of the layers (VLM_LAYERS),
// and the core includes no Qt, curl or GStreamer header.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct TIncludeViolation {
  std::string File;     // relative to the source root, with "/"
  std::string Include;  // as written, with its quotes or angle brackets
  std::string Reason;
};

// Every include of the sources under the root that breaks a rule, sorted by file.
std::vector<TIncludeViolation> CheckIncludes(const std::filesystem::path& sourceRoot);
