// Copying binary payloads between streams, and keeping them valid when streams go away.
#include <algorithm>

#include "nodestore/node_internals.h"

namespace nd = nodestore_detail;

namespace {

constexpr std::size_t kCopyBlockSize = 65536;

// The stream that the writer records payload placements for, and where it records them.
const TStream* g_recordedStream = nullptr;
// Set and restored together with the stream above by TPlacementRecorder; while null,
// RecordPlacement does nothing.
std::vector<nd::TPayloadPlacement>* g_placements = nullptr;

// Leaves the source positioned after the last byte read; the earlier position is not restored. A
// size of 150000 is asked for as 65536, 65536 and 18928 bytes when every read comes back full.
void CopySection(TStream& source, std::int64_t position, std::int64_t size, TStream& target) {
  source.SetPosition(position);
  std::string block(kCopyBlockSize, '\0');
  while (size > 0) {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(size, static_cast<std::int64_t>(kCopyBlockSize)));
    const std::size_t got = source.Read(block.data(), wanted);
    // A short read is fine, as the loop asks again for the rest, but a read of nothing would
    // repeat forever. What was copied before the throw stays in the target.
    if (got == 0) throw TStreamError("Binary data ends early");
    target.Write(block.data(), got);
    size -= static_cast<std::int64_t>(got);
  }
}

int WriteErrorCode(TXMLBinaryInfo::TKind kind) {
  switch (kind) {
    case TXMLBinaryInfo::bkMemory:
      return 21;
    case TXMLBinaryInfo::bkSection:
      return 22;
    case TXMLBinaryInfo::bkFile:
      return 23;
    case TXMLBinaryInfo::bkWideText:
      return 234;
    case TXMLBinaryInfo::bkNone:
      break;
  }
  return 0;
}

// Memory and wide text are checked against the size before anything is written, whereas a section
// or file can fail with part of its bytes already in the target.
void CopyBytes(TXMLBinaryInfo& payload, std::int64_t size, TStream& target) {
  if (size < 0) throw TStreamError("Binary data has no size");
  const auto count = static_cast<std::size_t>(size);
  switch (payload.Kind) {
    case TXMLBinaryInfo::bkMemory:
      if (!payload.Memory || payload.Memory->Bytes().size() < count)
        throw TStreamError("Binary data ends early");
      target.Write(payload.Memory->Bytes().data(), count);
      return;
    case TXMLBinaryInfo::bkSection:
      if (!payload.SectionStream || payload.SectionPosition < 0)
        throw TStreamError("Binary data has no source");
      CopySection(*payload.SectionStream, payload.SectionPosition, size, target);
      return;
    case TXMLBinaryInfo::bkFile: {
      TwsFileStream source(payload.FileName, TwsFileStream::TMode::fmReadDenyWrite);
      CopySection(source, 0, size, target);
      return;
    }
    case TXMLBinaryInfo::bkWideText: {
      // Each unit gives two bytes, so 3 units satisfy a count of up to 6; an odd count such as 5
      // ends on the low byte of the third unit.
      if (payload.WideText.size() * 2 < count) throw TStreamError("Binary data ends early");
      // The two-byte units as the system stores them: low byte first.
      std::string bytes;
      bytes.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = payload.WideText[i / 2];
        bytes += static_cast<char>(i % 2 == 0 ? unit & 0xFF : unit >> 8);
      }
      target.Write(bytes.data(), bytes.size());
      return;
    }
    case TXMLBinaryInfo::bkNone:
      break;
  }
  throw TStreamError("Binary data has no source");
}

// Makes a section payload hold its own copy of the bytes and forget the stream.
void CopyPayloadBytes(TXMLBinaryInfo& payload) {
  TStream* source = payload.SectionStream;
  // Cleared before anything can fail, so the payload lets go of the stream on every path. After a
  // failure it stays a section without a stream, which PayloadWritable rejects.
  payload.SectionStream = nullptr;
  if (!source || payload.SectionPosition < 0 || payload.SectionSize <= 0) {
    payload.SectionSize = 0;
    return;
  }
  auto memory = std::make_unique<TMemoryStream>();
  try {
    CopySection(*source, payload.SectionPosition, payload.SectionSize, *memory);
  } catch (const std::exception&) {
    payload.SectionSize = 0;  // the bytes cannot be had any more
    return;
  }
  // Copying left the position at the end, so it is rewound for whoever reads the payload next.
  memory->SetPosition(0);
  payload.Memory = std::move(memory);
  payload.Kind = TXMLBinaryInfo::bkMemory;
}

void CollectKeptStreams(const TXMLNode& node, std::vector<const TStream*>& streams) {
  if (node.KeptStream()) streams.push_back(node.KeptStream());
  for (int i = 0; i < node.Count(); ++i) CollectKeptStreams(*node.Child(i), streams);
}

// A section with a null stream counts as foreign too, because the list holds only non-null
// pointers; it ends up with size 0.
void CopyForeignSections(TXMLNode& node, const std::vector<const TStream*>& ownStreams) {
  if (node.Binary() && node.Binary()->Kind == TXMLBinaryInfo::bkSection &&
      std::find(ownStreams.begin(), ownStreams.end(), node.Binary()->SectionStream) ==
          ownStreams.end())
    CopyPayloadBytes(*node.Binary());
  for (int i = 0; i < node.Count(); ++i) CopyForeignSections(*node.Child(i), ownStreams);
}

}  // namespace

// Says only that a source is named, not that its bytes can be had: CopyPayload may still throw for
// a node accepted here.
bool nodestore_detail::PayloadWritable(const TXMLNode& node) {
  if (!node.HasBinary()) return false;
  const TXMLBinaryInfo& payload = *node.Binary();
  if (payload.Kind == TXMLBinaryInfo::bkSection)
    return payload.SectionStream && payload.SectionPosition >= 0;
  return true;
}

void nodestore_detail::CopyPayload(TXMLBinaryInfo& payload, std::int64_t size, TStream& target) {
  try {
    CopyBytes(payload, size, target);
  } catch (const std::exception& error) {
    // The code stays on the payload so that the failing node can be found after the exception has
    // left the writer.
    payload.ErrorCode = WriteErrorCode(payload.Kind);
    throw TStreamError(std::string("Cannot write binary data: ") + error.what());
  }
}

void nodestore_detail::DetachPayloads(TXMLNode& root, const TStream& stream) {
  // The parser counts each section it creates on the stream, so a text without payloads costs no
  // tree walk. Call this while the stream is still alive, since the bytes are read from it here.
  if (stream.SectionsMade == 0) return;
  if (root.Binary() && root.Binary()->Kind == TXMLBinaryInfo::bkSection &&
      root.Binary()->SectionStream == &stream)
    CopyPayloadBytes(*root.Binary());
  for (int i = 0; i < root.Count(); ++i) DetachPayloads(*root.Child(i), stream);
}

void nodestore_detail::OwnPayloads(TXMLNode& root) {
  std::vector<const TStream*> ownStreams;
  // The whole tree is gathered first, because a section in one branch may read from a stream kept
  // by a node in another.
  CollectKeptStreams(root, ownStreams);
  CopyForeignSections(root, ownStreams);
}

// Recorders may nest: the inner one takes over until it is destroyed, so they must end in reverse
// order, and the placements vector must outlive its recorder.
nodestore_detail::TPlacementRecorder::TPlacementRecorder(const TStream& stream,
                                                         std::vector<TPayloadPlacement>& placements)
    : m_previousStream(g_recordedStream), m_previousPlacements(g_placements) {
  g_recordedStream = &stream;
  g_placements = &placements;
}

nodestore_detail::TPlacementRecorder::~TPlacementRecorder() {
  g_recordedStream = m_previousStream;
  g_placements = m_previousPlacements;
}

void nodestore_detail::RecordPlacement(const TStream& stream, const TXMLNode& node,
                                       std::int64_t offset, std::int64_t size) {
  // Streams are compared by address, so writes to any other stream meanwhile leave no entry.
  // WritePayload calls this after the copy, so a payload that failed is not listed.
  if (&stream == g_recordedStream && g_placements)
    g_placements->push_back({node.HandleString(), offset, size});
}
