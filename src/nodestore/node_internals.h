// Shared inside the node store only: the library-wide sub-file state, and the
// copying of binary payloads between streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodestore/app_xml.h"

namespace nodestore_detail {

// ---- tags ----

// A node whose tag starts with "~" lives only in memory: it is neither written nor stamped.
inline bool IsTransient(std::string_view tag) {
  return !tag.empty() && tag[0] == '~';
}

// ---- sub-files ----

struct TSubFileState {
  std::vector<std::pair<std::string, TXMLNode*>> Folders;  // folder (UTF-8, ends in "/"), root
  int Loads = 0;
  int Saves = 0;
  // A save's read-back pass writes sub-file nodes empty, as the save did, but saves no sub-file.
  bool Checking = false;
  TSubFileRetry Retry;
};
TSubFileState& SubFiles();

// The node's sub-file while exactly one sub-file folder is registered and the node's "_sub"
// value is a plain file name; empty otherwise.
std::filesystem::path SubFileOf(const std::string& name);
// Writes the node into its sub-file; when that fails the user may try again or give up.
void SaveSubFile(TXMLNode& node, const std::filesystem::path& path);
// Loads a sub-file named while reading the node, when there is one; Ok when there is none.
[[nodiscard]] TLoadResult LoadSubFile(TXMLNode& node, const std::string& name);

// ---- payloads ----

// Whether the writer can write the node's payload: HasBinary, and a section is located.
bool PayloadWritable(const TXMLNode& node);
// Writes exactly size bytes of the payload; on failure records the payload's error code and
// throws TStreamError.
void CopyPayload(TXMLBinaryInfo& payload, std::int64_t size, TStream& target);
// Turns every payload of the subtree that is a section of the stream into an owned copy, so
// that the stream may be released.
void DetachPayloads(TXMLNode& root, const TStream& stream);
// The same for every section of a stream that no node of the subtree keeps, so that the
// subtree may leave its tree.
void OwnPayloads(TXMLNode& root);

// Where the writer put a payload into a stream, for the safe save to point the node at it.
struct TPayloadPlacement {
  std::string Handle;
  std::int64_t Offset = 0;
  std::int64_t Size = 0;
};

// While it lives, the writer records the payloads it writes into the stream.
class TPlacementRecorder {
 public:
  TPlacementRecorder(const TStream& stream, std::vector<TPayloadPlacement>& placements);
  ~TPlacementRecorder();
  TPlacementRecorder(const TPlacementRecorder&) = delete;
  TPlacementRecorder& operator=(const TPlacementRecorder&) = delete;

 private:
  const TStream* m_previousStream;
  std::vector<TPayloadPlacement>* m_previousPlacements;
};
void RecordPlacement(const TStream& stream, const TXMLNode& node, std::int64_t offset,
                     std::int64_t size);

}  // namespace nodestore_detail
