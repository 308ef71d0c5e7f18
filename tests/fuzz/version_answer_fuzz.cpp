// Feeds arbitrary bytes to the version check as the server's answer: the answer is loaded, its
// latest file name and version read and compared with a running version; then the lines of the
// input, with those versions, are compared with one another as version texts. The comparison
// must be a consistent order: every text equal to itself, compare(a, b) == -compare(b, a), and
// a < b < c gives a < c. Nothing may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "updates/vm_updater.h"
#include "util/text_utils.h"

namespace {

// Enough texts that every pair and triple stays cheap.
constexpr std::size_t kMaxTexts = 12;

int Sign(int value) {
  return (value > 0) - (value < 0);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void CheckLatest(TVmUpdater& updater) {
  const std::string name = updater.LatestFileName();
  const std::string version = updater.LatestVersion();
  if (!version.empty()) {
    if (!IsDigit(version.front()) || !IsDigit(version.back())) std::abort();
    if (version.find('_') != std::string::npos) std::abort();
    // Taken from the part of the name after its first "/", underscores read as dots.
    std::string named = name.substr(name.find('/') + 1);
    for (char& c : named) {
      if (c == '_') c = '.';
    }
    if (named.find(version) == std::string::npos) std::abort();
  }
  const std::string address = updater.DownloadAddress();
  if (address.empty() != name.empty()) std::abort();
  if (!address.empty() && address != "/download/" + name) std::abort();
  updater.IsNewerAvailable();
  updater.HasError();
}

void CheckOrder(const std::vector<std::string>& texts) {
  for (const std::string& a : texts) {
    if (CompareVersions(a, a) != 0) std::abort();
    for (const std::string& b : texts) {
      if (CompareVersions(a, b) != -std::int64_t{CompareVersions(b, a)}) std::abort();
    }
  }
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const int ab = Sign(CompareVersions(a, b));
      if (ab == 0) continue;
      for (const std::string& c : texts) {
        if (Sign(CompareVersions(b, c)) == ab && Sign(CompareVersions(a, c)) != ab) std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (InstallPlatform(HeadlessPlatform()), true);
  (void)installed;
  // A data folder that cannot be made: an unusable answer's diagnosis file is then not written
  // (which the updater allows), so the run does not wait on the disk.
  static TVmUpdater updater("/dev/null/vlmfuzz");
  updater.CurrentVersion = "3.1.29.364";
  updater.SystemInstall = false;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  updater.LoadAnswer(bytes, false);
  CheckLatest(updater);

  std::vector<std::string> texts = {updater.CurrentVersion, updater.LatestVersion(), ""};
  std::size_t start = 0;
  while (start <= bytes.size() && texts.size() < kMaxTexts) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    texts.push_back(line);
    start = end + 1;
  }
  CheckOrder(texts);
  return 0;
}
