#include "nodestore/xml_file.h"

#include <algorithm>
#include <system_error>

#include "util/app_utils.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSniffBytes = 50;

// Writes beside the target and renames over it, so a failed write leaves the old file. The
// name is made absolute because the writer creates the folder it names.
bool ReplaceFileContent(const std::string& bytes, const fs::path& fileName) {
  std::error_code error;
  const fs::path absolute = fs::absolute(fileName, error);
  return !error && WriteTextFile(bytes, absolute);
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

void TXmlFile::Open(const fs::path& fileName) {
  LoadFromFile(fileName);
  FileName = fileName;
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
  // The text goes to the compressor piece by piece and is never held whole.
  TDeflater deflater;
  WriteText("\t", [&deflater](const std::string& piece) { deflater.Add(piece); });
  if (!ReplaceFileContent(deflater.Finish(), FileName))
    throw TStreamError("Cannot write file " + FileName.string());
}
