// Feeds arbitrary bytes to the compressed-file reader as the content of a data file (vm.db,
// setup.db), then writes out what was read: a damaged file may only give an exception the
// reader documents, never a crash, a hang or unbounded growth.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "nodestore/xml_file.h"
#include "platform/platform.h"

namespace {

// One file for the whole run in a folder of the fuzzer's own; the bytes of each input
// replace it.
const std::filesystem::path& DataFile() {
  static const std::filesystem::path file = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "vlmfuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create a temp folder");
    return std::filesystem::path(folder) / "vm.db";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::ofstream(DataFile(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  TCompressedXmlFile file;
  try {
    const TLoadResult loaded = file.Open(DataFile());
    if (loaded.Ok() != loaded.Message.empty()) __builtin_trap();
  } catch (const std::runtime_error&) {
    return 0;  // not readable: the reader's answer for most inputs
  }
  file.AsText("\t");
  return 0;
}
