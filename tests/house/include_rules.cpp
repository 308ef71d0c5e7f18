#include "house/include_rules.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The rank of each core folder, from the build's list of the layers (VLM_LAYERS of
// cmake/Layers.cmake: ranks from the bottom up apart by blanks, the sibling folders of one rank
// joined by "+"). A core folder may include the folders of lower rank; folders of equal rank
// know nothing of each other.
std::map<std::string, int> CoreRanks() {
  std::map<std::string, int> ranks;
  std::istringstream layers(VLM_LAYERS);
  std::string rank;
  for (int index = 0; layers >> rank; ++index) {
    std::istringstream siblings(rank);
    std::string folder;
    while (std::getline(siblings, folder, '+')) ranks.emplace(folder, index);
  }
  return ranks;
}

const std::map<std::string, int> kCoreRanks = CoreRanks();

// The adapters implement the platform's interfaces over outside libraries.
const std::set<std::string> kAdapterReach = {"platform", "util"};
// The shell is the top: it may include anything.
const std::string kShell = "shell";
const std::string kAdapters = "adapters";

const std::set<std::string> kSourceExtensions = {".h", ".hpp", ".cpp", ".cc", ".inc"};

bool IsOutsideLibraryHeader(const std::string& header) {
  static const std::regex outside(
      R"(^(Q[A-Za-z].*|curl/.*|gst/.*|glib(-object)?\.h|glib/.*|gio/.*|gobject/.*)$)");
  return std::regex_match(header, outside);
}

std::string FirstComponent(const fs::path& relative) {
  return relative.empty() ? std::string() : relative.begin()->string();
}

// The folder of the tree an include names: that of the file beside the includer when there is
// one, else the first part of a path written from the root; none for a header outside the tree.
std::optional<std::string> IncludedFolder(const fs::path& root, const fs::path& includer,
                                          const std::string& header, bool quoted) {
  const fs::path beside = (includer.parent_path() / header).lexically_normal();
  if (quoted && fs::exists(beside)) {
    const fs::path relative = beside.lexically_relative(root);
    if (!relative.empty() && *relative.begin() != "..") return FirstComponent(relative);
  }
  const fs::path written = fs::path(header).lexically_normal();
  if (std::distance(written.begin(), written.end()) < 2) return std::nullopt;
  const std::string folder = FirstComponent(written);
  if (!fs::is_directory(root / folder)) return std::nullopt;
  return folder;
}

// Why the folder may not include the other folder; none when it may.
std::optional<std::string> LayerReason(const std::string& from, const std::string& to) {
  if (from == to || from == kShell) return std::nullopt;
  if (from == kAdapters) {
    if (kAdapterReach.contains(to)) return std::nullopt;
    return "the adapters may include only platform and util, not " + to;
  }
  const auto fromRank = kCoreRanks.find(from);
  if (fromRank == kCoreRanks.end())
    return "the folder " + from + " has no place in the layer order";
  const auto toRank = kCoreRanks.find(to);
  if (toRank == kCoreRanks.end()) return from + " is in the core and may not include " + to;
  if (toRank->second >= fromRank->second)
    return from + " may not include " + to + ", which is not below it in the layer order";
  return std::nullopt;
}

bool InCore(const std::string& folder) {
  return folder != kShell && folder != kAdapters;
}

void CheckFile(const fs::path& root, const fs::path& file, std::vector<TIncludeViolation>& found) {
  static const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  const fs::path relative = file.lexically_relative(root);
  // A file right at the root belongs to no layer.
  if (std::distance(relative.begin(), relative.end()) < 2) return;
  const std::string folder = FirstComponent(relative);
  std::ifstream in(file);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, match, includeLine)) continue;
    const bool quoted = match[1] == "\"";
    const std::string header = match[2];
    const std::string written = quoted ? "\"" + header + "\"" : "<" + header + ">";
    const auto report = [&](const std::string& reason) {
      found.push_back({relative.generic_string(), written, reason});
    };
    if (InCore(folder) && IsOutsideLibraryHeader(header)) {
      report("a Qt, curl or GStreamer header in the core folder " + folder);
      continue;
    }
    const std::optional<std::string> to = IncludedFolder(root, file, header, quoted);
    if (!to) continue;
    if (const std::optional<std::string> reason = LayerReason(folder, *to)) report(*reason);
  }
}

}  // namespace

std::vector<TIncludeViolation> CheckIncludes(const fs::path& sourceRoot) {
  std::vector<TIncludeViolation> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sourceRoot)) {
    if (entry.is_regular_file() && kSourceExtensions.contains(entry.path().extension().string()))
      CheckFile(sourceRoot, entry.path(), found);
  }
  std::stable_sort(
      found.begin(), found.end(),
      [](const TIncludeViolation& a, const TIncludeViolation& b) { return a.File < b.File; });
  return found;
}
