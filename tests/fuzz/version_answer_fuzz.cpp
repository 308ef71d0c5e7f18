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
  const std::size_t count = texts.size();
  std::vector<int> signs(count * count);
  for (std::size_t a = 0; a < count; ++a) {
    for (std::size_t b = 0; b < count; ++b) {
      const int result = CompareVersions(texts[a], texts[b]);
      if (a == b && result != 0) std::abort();
      if (b < a && result != -std::int64_t{CompareVersions(texts[b], texts[a])}) std::abort();
      signs[a * count + b] = Sign(result);
    }
  }
  for (std::size_t a = 0; a < count; ++a) {
    for (std::size_t b = 0; b < count; ++b) {
      const int ab = signs[a * count + b];
      if (ab == 0) continue;
      for (std::size_t c = 0; c < count; ++c) {
        if (signs[b * count + c] == ab && signs[a * count + c] != ab) std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A data folder that cannot be made: an unusable answer's diagnosis file is then not written
  // (which the updater allows), so the run does not wait on the disk.
  static TVmUpdater updater("/dev/null/vlmfuzz", SystemClock());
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
