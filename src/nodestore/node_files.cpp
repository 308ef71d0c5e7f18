// Node trees and files: loading, the safe save, sub-files and payload files.
#include <chrono>
#include <system_error>
#include <thread>

#include "nodestore/app_xml.h"
#include "nodestore/node_internals.h"
#include "platform/platform.h"
#include "util/files.h"

namespace nd = nodestore_detail;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCompareBlockSize = 1024;

// Renames over an existing target in one step, so the target is never missing.
bool ReplaceFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return !error;
}

std::string Quote(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Whether the file holds exactly these bytes: sizes first, then blocks.
bool FileHolds(const fs::path& fileName, const std::string& bytes) {
  TwsFileStream file(fileName, TwsFileStream::TMode::fmRead);
  if (file.Size() != static_cast<std::int64_t>(bytes.size())) return false;
  char block[kCompareBlockSize];
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t wanted = std::min(kCompareBlockSize, bytes.size() - done);
    const std::size_t got = file.Read(block, wanted);
    if (got == 0 || bytes.compare(done, got, block, got) != 0) return false;
    done += got;
  }
  return true;
}

// Points every payload that the safe save wrote at its place in the new file.
void RebasePayloads(const std::vector<nd::TPayloadPlacement>& placements, TStream& stream) {
  for (const nd::TPayloadPlacement& placement : placements) {
    TXMLNode* node = NodeFromHandle(placement.Handle);
    if (!node || !node->Binary()) continue;
    TXMLBinaryInfo& payload = *node->Binary();
    payload.Type = node->BinaryType();
    payload.Kind = TXMLBinaryInfo::bkSection;
    payload.SectionStream = &stream;
    ++stream.SectionsMade;
    payload.SectionPosition = placement.Offset;
    payload.SectionSize = placement.Size;
    payload.Memory.reset();
    payload.WideText.clear();
    payload.FileName.clear();
  }
}

// Raises a library-wide counter for its lifetime.
class TCounterRaise {
 public:
  explicit TCounterRaise(int& counter) : m_counter(counter) { ++m_counter; }
  ~TCounterRaise() { --m_counter; }
  TCounterRaise(const TCounterRaise&) = delete;
  TCounterRaise& operator=(const TCounterRaise&) = delete;

 private:
  int& m_counter;
};

// Registers the sub-file folder beside the file for the lifetime of a load or save.
class TSubFolderScope {
 public:
  TSubFolderScope(const fs::path& fileName, TXMLNode* root)
      : m_folder(WithTrailingBackslash(ExtractFolder(fileName)).string() + "_sub/") {
    ForceFolders(m_folder);
    nd::SubFiles().Folders.emplace_back(m_folder, root);
  }
  ~TSubFolderScope() {
    auto& folders = nd::SubFiles().Folders;
    for (auto it = folders.begin(); it != folders.end(); ++it) {
      if (it->first == m_folder) {
        folders.erase(it);
        break;
      }
    }
  }
  TSubFolderScope(const TSubFolderScope&) = delete;
  TSubFolderScope& operator=(const TSubFolderScope&) = delete;

 private:
  std::string m_folder;
};

// Lets the window system of the tree's program, where it has one, handle what is pending.
void ProcessMessagesOf(const TXMLNode& node) {
  const TPlatform* services = node.Services();
  if (services != nullptr && services->Ui != nullptr) services->Ui->ProcessMessages();
}

}  // namespace

// ---- library-wide sub-file state ----

void SetSubFileRetry(TSubFileRetry retry) {
  nd::SubFiles().Retry = std::move(retry);
}

nd::TSubFileState& nodestore_detail::SubFiles() {
  static TSubFileState state;
  return state;
}

fs::path nodestore_detail::SubFileOf(const std::string& name) {
  const auto& folders = SubFiles().Folders;
  if (folders.size() != 1 || !IsPlainFileName(name)) return {};
  return fs::path(folders.front().first + name + ".xmlsub");
}

void nodestore_detail::SaveSubFile(TXMLNode& node, const fs::path& path) {
  TCounterRaise saving(SubFiles().Saves);
  // The old sub-file stays until a new one replaces it, so a failed attempt loses nothing.
  for (;;) {
    bool written = true;
    try {
      node.SaveToFile(path);
    } catch (const std::exception&) {
      written = false;  // told to the user below
    }
    int error = 0;
    if (!written || !FileExists(path))
      error = 1;
    else if (FileSize(path, 0) < 4)
      error = 2;
    bool again = false;
    if (error != 0 && SubFiles().Retry) {
      again = SubFiles().Retry("Error (" + std::to_string(error) + ") writing file " +
                               path.string() + "\r\nTry again?");
    }
    if (const TPlatform* services = node.Services(); services != nullptr && services->Ui != nullptr)
      services->Ui->ProcessMessages();
    if (!again) return;
  }
}

TLoadResult nodestore_detail::LoadSubFile(TXMLNode& node, const std::string& name) {
  const fs::path path = SubFileOf(name);
  if (path.empty() || SubFiles().Loads != 0 || !FileExists(path)) return {};
  TLoadResult result;
  {
    TCounterRaise loading(SubFiles().Loads);
    result = node.LoadFromFile(path);
  }
  node.SetAttribute("_sub", name);
  return result;
}

// ---- loading ----

std::unique_ptr<TStream> TXMLNode::OpenReadStream(const fs::path& fileName) {
  return std::make_unique<TwsFileStream>(fileName, TwsFileStream::TMode::fmRead);
}

TLoadResult TXMLNode::LoadFromFile(const fs::path& fileName) {
  Clear(false);
  SetKeptStream(nullptr);
  if (!FileExists(fileName)) return {};
  const bool stamping = Stamping;
  Stamping = false;
  const bool modified = Modified;
  std::unique_ptr<TStream> stream;
  TLoadResult result;
  try {
    stream = OpenReadStream(fileName);
    auto* file = dynamic_cast<TwsFileStream*>(stream.get());
    if (file) file->PayloadCount = 0;
    result = LoadFromStream(*stream);
    try {
      stream->CheckSource();
    } catch (...) {
      // The text was parsed while it was still being decoded; a source that failed loads
      // nothing, as if it had failed before the parse.
      ClearAttributes();
      FreeContent();
      Modified = modified;
      throw;
    }
    if (file && file->PayloadCount > 0)
      SetKeptStream(std::move(stream));
    else
      nd::DetachPayloads(*this, *stream);
  } catch (...) {
    if (stream) nd::DetachPayloads(*this, *stream);
    SetStamping(stamping);
    throw;
  }
  // The parse leaves the tree it read with stamping off throughout, as it found this node.
  if (stamping)
    SetStamping(true);
  else
    Stamping = false;
  return result;
}

TLoadResult TXMLNode::AttachStream(std::unique_ptr<TStream> stream, bool keep) {
  Clear(false);
  SetKeptStream(nullptr);
  if (!stream) return {};
  TLoadResult result = LoadFromStream(*stream);
  if (keep)
    SetKeptStream(std::move(stream));
  else
    nd::DetachPayloads(*this, *stream);
  return result;
}

TLoadResult TXMLNode::LoadWithSubFiles(const fs::path& fileName) {
  nd::SubFiles().Loads = 0;
  TSubFolderScope folder(fileName, this);
  return LoadFromFile(fileName);
}

// ---- saving ----

void TXMLNode::SaveToFile(const fs::path& fileName) {
  SaveToFileEx(fileName, 0, false, false);
}

void TXMLNode::SaveWithSubFiles(const fs::path& fileName) {
  nd::SubFiles().Saves = 0;
  TSubFolderScope folder(fileName, this);
  SaveToFileEx(fileName, 0, false, true);
}

void TXMLNode::SaveToFileEx(const fs::path& fileName, int indent, bool keepBackup, bool check) {
  fs::path newName = fileName;
  newName += ".new";
  if (FileExists(newName)) {
    DeleteFile(newName);
    std::this_thread::yield();
  }

  std::vector<nd::TPayloadPlacement> placements;
  bool payloadsWritten = false;
  {
    auto stream = std::make_unique<TwsFileStream>(newName, TwsFileStream::TMode::fmCreate);
    try {
      nd::TPlacementRecorder recorder(*stream, placements);
      WriteNode(*stream, indent);
      payloadsWritten = stream->PayloadCount > 0;
      stream->Close();
    } catch (...) {
      stream.reset();
      DeleteFile(newName);
      throw;
    }
  }

  // The old stream stays open until the payloads have a new home: the tree's payloads may still
  // be sections of it.
  std::unique_ptr<TStream> oldKept = TakeKeptStream();
  try {
    if (keepBackup && FileExists(fileName)) {
      fs::path backup = fileName;
      backup.replace_extension(".~bak");
      if (FileExists(backup)) DeleteFile(backup);
      if (!RenameFile(fileName, backup))
        throw TStreamError("Cannot rename " + Quote(fileName) + " to " + Quote(backup));
    }
    if (!ReplaceFile(newName, fileName)) {
      std::this_thread::yield();
      const bool renamed = ReplaceFile(newName, fileName);
      std::this_thread::yield();
      ProcessMessagesOf(*this);
      if (!renamed)
        throw TStreamError("Cannot rename " + Quote(newName) + " to " + Quote(fileName));
    }
    SyncFolderOf(fileName);
    if (payloadsWritten) {
      SetKeptStream(std::make_unique<TwsFileStream>(fileName, TwsFileStream::TMode::fmRead));
      RebasePayloads(placements, *KeptStream());
    }
  } catch (...) {
    if (!KeptStream()) SetKeptStream(std::move(oldKept));
    throw;
  }
  if (oldKept) nd::DetachPayloads(*this, *oldKept);
  oldKept.reset();

  if (!check) return;
  TMemoryStream expected;
  {
    // A sub-file node writes the same empty element again; its sub-file is already saved.
    nd::TSubFileState& subFiles = nd::SubFiles();
    const bool checking = subFiles.Checking;
    subFiles.Checking = true;
    try {
      WriteNode(expected, indent);
    } catch (...) {
      subFiles.Checking = checking;
      throw;
    }
    subFiles.Checking = checking;
  }
  if (FileHolds(fileName, expected.Bytes())) return;
  ProcessMessagesOf(*this);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The backup already holds the file from before this save; a second backup would replace it
  // with the write that failed the check.
  SaveToFileEx(fileName, indent, false, false);
}

// ---- payload files ----

void TXMLNode::SetBinaryFile(const fs::path& fileName) {
  TXMLBinaryInfo* payload = Binary();
  if (!payload) return;
  payload->Kind = TXMLBinaryInfo::bkFile;
  payload->FileName = fileName;
  const std::string extension = ExtractExtension(fileName);
  payload->Type = extension.empty() ? extension : extension.substr(1);
  payload->SectionStream = nullptr;
  payload->Memory.reset();
  payload->WideText.clear();
  SetModified();
}

void TXMLNode::SaveBinaryToFile(const fs::path& fileName) {
  TXMLBinaryInfo* payload = Binary();
  if (payload && payload->Kind == TXMLBinaryInfo::bkFile) {
    std::error_code error;
    if (fs::equivalent(payload->FileName, fileName, error)) return;  // already there
  }
  fs::path newName = fileName;
  newName += ".new";
  auto stream = std::make_unique<TwsFileStream>(newName, TwsFileStream::TMode::fmCreate);
  try {
    if (payload && payload->Kind != TXMLBinaryInfo::bkNone) {
      const std::int64_t size = BinarySize();
      if (size != 0) nd::CopyPayload(*payload, size, *stream);
    }
    stream->Close();
  } catch (...) {
    stream.reset();
    DeleteFile(newName);
    throw;
  }
  stream.reset();
  if (!ReplaceFile(newName, fileName)) {
    DeleteFile(newName);
    throw TStreamError("Cannot rename " + Quote(newName) + " to " + Quote(fileName));
  }
  SyncFolderOf(fileName);
}

void TXMLNode::MoveBinaryToFile(const fs::path& fileName) {
  SaveBinaryToFile(fileName);
  SetBinaryFile(fileName);
}
