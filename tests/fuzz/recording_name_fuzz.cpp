// Feeds arbitrary bytes to the mapping from a recording's address to its local file: the input's
// first line is the song's tag as a catalogue file may hold it and the rest the address "u"
// (all of it is the address of song 0001 without a line end). The file name must be one plain
// name after the song's digits (no folder, no "." or "..", no blank, control character or NUL)
// and the file of either layout must lie inside the media folder; the song must find its
// recording again by that name and by that path. Nothing may crash, hang or grow without bound.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "platform/platform.h"
#include "util/codecs.h"
#include "util/text_utils.h"

namespace {

// A media folder of the fuzzer's own, so that the legacy copy a path may ask for stays there.
const std::filesystem::path& MediaRoot() {
  static const std::filesystem::path root = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "vlmfuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create a temp folder");
    return std::filesystem::path(folder) / "media";
  }();
  return root;
}

void CheckName(const std::string& digits, const std::string& name) {
  if (!name.starts_with(digits + "_")) std::abort();
  if (name == "." || name == "..") std::abort();
  if (std::any_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) <= 32;
      }))
    std::abort();
}

// The file lies below the media folder, also once "." and ".." are resolved.
void CheckInside(const std::filesystem::path& file) {
  const std::filesystem::path relative = file.lexically_normal().lexically_relative(MediaRoot());
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") std::abort();
}

void CheckRecording(TVmSong& song, TVmMedia& recording) {
  const std::string name = RecordingFileName(song.Digits(), recording.Url());
  CheckName(song.Digits(), name);
  for (TMediaLayout layout : {TMediaLayout::mlCurrent, TMediaLayout::mlLegacy}) {
    const std::filesystem::path file = recording.LocalFileName(layout);
    if (file.filename() != name) std::abort();
    if (file.parent_path() != recording.MediaFolder(layout).parent_path()) std::abort();
    CheckInside(file);
    if (song.FindRecordingByPath(file) != &recording) std::abort();
  }
  if (song.FindRecordingByFileName(name) != &recording) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = bytes.find('\n');
  const std::string tag = lineEnd == std::string::npos ? "n0001" : bytes.substr(0, lineEnd);
  const std::string url = lineEnd == std::string::npos ? bytes : bytes.substr(lineEnd + 1);

  const std::string decoded = PercentDecoded(url, TPercentRules::Form);
  if (decoded.size() > url.size()) std::abort();

  TVmData catalogue("vm");
  catalogue.MediaRoot = MediaRoot();
  auto* song = dynamic_cast<TVmSong*>(catalogue.ChildByPath("songs")->AddChild(tag));
  if (song == nullptr) return 0;  // not a song's tag: its recordings have no file
  song->Recordings()->AddChild("mf")->AddChild("u", url);
  TVmMedia* recording = song->RecordingAt(0);
  if (recording == nullptr) std::abort();
  CheckRecording(*song, *recording);
  return 0;
}
