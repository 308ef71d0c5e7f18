#include "nodestore/xml_file.h"

#include <zlib.h>

#include <algorithm>
#include <system_error>

#include "util/files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSniffBytes = 50;
constexpr std::size_t kInflateBlockSize = 65536;
constexpr std::size_t kDeflateBlockSize = 65536;
// A damaged or hostile file must not inflate without end; real catalogues stay far below.
constexpr std::size_t kMaxDecompressedBytes = std::size_t{512} << 20;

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

std::string ReadRest(TStream& stream) {
  std::string bytes;
  std::string block(kInflateBlockSize, '\0');
  for (;;) {
    const std::size_t got = stream.Read(block.data(), block.size());
    if (got == 0) break;
    bytes.append(block, 0, got);
  }
  return bytes;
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
  std::string text;
  try {
    text = DecompressText(ReadRest(*file));
  } catch (const std::exception& error) {
    throw TStreamError("File " + fileName.string() +
                       " is neither node text nor compressed node text: " + error.what());
  }
  file->Close();
  return std::make_unique<TMemoryStream>(std::move(text));
}

void TCompressedXmlFile::Save() {
  if (FileName.empty()) return;
  // The text goes to the compressor piece by piece and is never held whole.
  TDeflater deflater;
  WriteText("\t", [&deflater](const std::string& piece) { deflater.Add(piece); });
  if (!ReplaceFileContent(deflater.Finish(), FileName))
    throw TStreamError("Cannot write file " + FileName.string());
}

// ---- zlib ----

TDeflater::TDeflater() : m_stream(std::make_unique<z_stream>()) {
  const int result = deflateInit(m_stream.get(), 1);
  if (result != Z_OK)
    throw std::runtime_error("Cannot start compression (zlib error " + std::to_string(result) +
                             ")");
}

TDeflater::~TDeflater() {
  deflateEnd(m_stream.get());
}

void TDeflater::Add(const std::string& text) {
  Run(text.data(), text.size(), Z_NO_FLUSH);
}

std::string TDeflater::Finish() {
  Run(nullptr, 0, Z_FINISH);
  m_out.resize(m_used);
  return std::move(m_out);
}

void TDeflater::Run(const char* data, std::size_t size, int flush) {
  std::size_t consumed = 0;
  int result = Z_OK;
  do {
    // Input is handed over in pieces that fit zlib's 32-bit counters.
    if (m_stream->avail_in == 0 && consumed < size) {
      const std::size_t piece = std::min<std::size_t>(size - consumed, 1u << 30);
      m_stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + consumed));
      m_stream->avail_in = static_cast<uInt>(piece);
      consumed += piece;
    }
    if (m_out.size() - m_used < kDeflateBlockSize) m_out.resize(m_used + 4 * kDeflateBlockSize);
    m_stream->next_out = reinterpret_cast<Bytef*>(m_out.data() + m_used);
    m_stream->avail_out = static_cast<uInt>(m_out.size() - m_used);
    const bool lastPiece = consumed == size;
    result = deflate(m_stream.get(), lastPiece ? flush : Z_NO_FLUSH);
    m_used = m_out.size() - m_stream->avail_out;
    if (result == Z_STREAM_ERROR)
      throw std::runtime_error("Compression failed (zlib error " + std::to_string(result) + ")");
  } while (m_stream->avail_in > 0 || consumed < size ||
           (flush == Z_FINISH ? result != Z_STREAM_END : m_stream->avail_out == 0));
}

std::string CompressText(const std::string& text) {
  TDeflater deflater;
  deflater.Add(text);
  return deflater.Finish();
}

std::string DecompressText(const std::string& compressed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::runtime_error("Cannot start decompression");
  std::string text;
  std::string block(kInflateBlockSize, '\0');
  std::size_t consumed = 0;
  int result = Z_OK;
  // Input is handed over in pieces that fit zlib's 32-bit counters.
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      const std::size_t piece = std::min<std::size_t>(compressed.size() - consumed, 1u << 30);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
      stream.avail_in = static_cast<uInt>(piece);
      consumed += piece;
    }
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = block.size() - stream.avail_out;
    if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
        result == Z_STREAM_ERROR) {
      const std::string reason = stream.msg ? stream.msg : "invalid compressed data";
      inflateEnd(&stream);
      throw std::runtime_error(reason);
    }
    if (text.size() + produced > kMaxDecompressedBytes) {
      inflateEnd(&stream);
      throw std::runtime_error("decompressed data too large");
    }
    text.append(block, 0, produced);
    if (result == Z_BUF_ERROR) {  // no progress: the input ended inside the stream
      inflateEnd(&stream);
      throw std::runtime_error("unexpected end of compressed data");
    }
  }
  inflateEnd(&stream);
  return text;
}
