// Feeds arbitrary bytes to the node text reader and to the compressed-file reader, then writes
// whatever was read: nothing may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "nodestore/app_xml.h"
#include "nodestore/xml_file.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  TXMLNode node;
  const TLoadResult loaded = node.LoadFromText(bytes);
  if (loaded.Ok() != loaded.Message.empty()) __builtin_trap();
  node.AsText("\t");
  TMemoryStream written;
  node.WriteNode(written, 2);

  try {
    static_cast<void>(node.LoadFromText(DecompressText(bytes)));
  } catch (const std::runtime_error&) {
    // not a zlib stream: the expected answer for most inputs
  }
  return 0;
}
