#include "nodestore/xml_file.h"

#include <algorithm>
#include <system_error>

#include "util/files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSniffBytes = 50;

// The name made absolute, for the writers create the folder they name; empty when that fails.
fs::path AbsoluteName(const fs::path& fileName) {
  std::error_code error;
  fs::path absolute = fs::absolute(fileName, error);
  return error ? fs::path() : absolute;
}

// Writes beside the target and renames over it, so a failed write leaves the old file.
bool ReplaceFileContent(const std::string& bytes, const fs::path& fileName) {
  const fs::path absolute = AbsoluteName(fileName);
  return !absolute.empty() && WriteTextFile(bytes, absolute);
}

// Plain node text begins with "<" and closes its first tag, without control bytes, within the
// first bytes; anything else is taken for a zlib stream.
bool LooksLikeText(const char* head, std::size_t size) {
  if (size == 0 || head[0] != '<') return false;
  const char* end = std::find(head, head + size, '>');
  if (end == head + size || end - head < 2) return false;
  return std::none_of(head + 1, end, [](char c) { return static_cast<unsigned char>(c) < 32; });
}

}  // namespace

// ---- TXmlFile ----

TLoadResult TXmlFile::Open(const fs::path& fileName) {
  TLoadResult result = LoadFromFile(fileName);
  FileName = fileName;
  return result;
}

void TXmlFile::Save() {
  if (FileName.empty()) return;
  if (!SaveTextToFile(FileName)) throw TStreamError("Cannot write file " + FileName.string());
}

void TXmlFile::SaveAs(const fs::path& fileName, bool adopt) {
  const fs::path previous = FileName;
  FileName = fileName;
  try {
    Save();
  } catch (...) {
    FileName = previous;
    throw;
  }
  if (!adopt) FileName = previous;
}

bool TXmlFile::SaveTextToFile(const fs::path& fileName) const {
  return !fileName.empty() && ReplaceFileContent(AsText("\t"), fileName);
}

// ---- TCompressedXmlFile ----

std::unique_ptr<TStream> TCompressedXmlFile::OpenReadStream(const fs::path& fileName) {
  auto file = std::make_unique<TwsFileStream>(fileName, TwsFileStream::TMode::fmRead);
  const auto size = static_cast<std::size_t>(
      std::min<std::int64_t>(file->Size(), static_cast<std::int64_t>(kSniffBytes)));
  if (size < 4) return file;
  char head[kSniffBytes];
  const std::size_t got = file->Read(head, size);
  file->SetPosition(0);
  if (LooksLikeText(head, got)) return file;
  return std::make_unique<TInflatingStream>(std::move(file));
}

void TCompressedXmlFile::Save() {
  if (FileName.empty()) return;
  const TStreamError failure("Cannot write file " + FileName.string());
  const fs::path absolute = AbsoluteName(FileName);
  if (absolute.empty()) throw failure;
  // The text goes to the compressor and the compressed bytes to the file piece by piece;
  // neither is held whole. The file takes the place of the old one only when complete.
  TFileReplacement file(absolute);
  TDeflater deflater([&](const char* data, std::size_t size) {
    if (!file.Write(data, size)) throw failure;
  });
  WriteText("\t", [&deflater](const std::string& piece) { deflater.Add(piece); });
  deflater.Finish();
  if (!file.Commit()) throw failure;
}
