#include "nodestore/compressed_stream.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

namespace {

// The worker inflates in blocks of this size and runs at most this many blocks ahead of the
// reader, so that the whole text is never held at once.
constexpr std::size_t kBlockSize = std::size_t{256} << 10;
constexpr std::size_t kBlocksAhead = 8;
constexpr std::size_t kBlocksPerWake = 4;
constexpr std::size_t kInputSize = std::size_t{256} << 10;
constexpr std::size_t kDeflateOutputSize = std::size_t{256} << 10;
constexpr std::size_t kZlibBlockSize = 65536;
// Inputs are handed over in pieces that fit the libraries' 32-bit counters.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
// A damaged or hostile file must not inflate without end; real catalogues stay far below.
constexpr std::size_t kMaxDecompressedBytes = std::size_t{512} << 20;

const char kInvalidData[] = "invalid compressed data";

// Why zlib's own inflate refuses the stream, or empty when it takes it. Streams are inflated
// with ISA-L for speed; when that fails, the reason reported is zlib's, as for every damaged
// file before.
std::string ZlibFailure(const std::string& compressed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return "Cannot start decompression";
  std::string block(kZlibBlockSize, '\0');
  std::size_t consumed = 0;
  std::size_t total = 0;
  std::string reason;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      const std::size_t piece = std::min(compressed.size() - consumed, kMaxPiece);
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
      reason = stream.msg ? stream.msg : kInvalidData;
      break;
    }
    if (total + produced > kMaxDecompressedBytes) {
      reason = "decompressed data too large";
      break;
    }
    total += produced;
    if (result == Z_BUF_ERROR) {  // no progress: the input ended inside the stream
      reason = "unexpected end of compressed data";
      break;
    }
  }
  inflateEnd(&stream);
  return reason;
}

std::string FailureReason(const std::string& compressed) {
  std::string reason = ZlibFailure(compressed);
  return reason.empty() ? kInvalidData : reason;
}

// Whether zlib's inflate takes the two header bytes of a stream. ISA-L takes some that zlib
// refuses (a window above 32 KiB); a file zlib refuses stays refused.
bool ZlibTakesHeader(const char* header) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  char out[1];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(header));
  stream.avail_in = 2;
  stream.next_out = reinterpret_cast<Bytef*>(out);
  stream.avail_out = sizeof out;
  const int result = inflate(&stream, Z_NO_FLUSH);
  inflateEnd(&stream);
  return result == Z_OK;
}

// ISA-L's inflate of one zlib stream (header and Adler-32 checked) whose input arrives in
// pieces.
class TInflater {
 public:
  TInflater() : m_state(std::make_unique<inflate_state>()) {
    isal_inflate_init(m_state.get());
    m_state->crc_flag = ISAL_ZLIB;
  }

  // The bytes must stay until they are consumed.
  void Feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; m_headerBytes < sizeof m_header && i < size; ++i) {
      m_header[m_headerBytes++] = data[i];
      if (m_headerBytes == sizeof m_header) m_headerTaken = ZlibTakesHeader(m_header);
    }
    m_state->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data));
    m_state->avail_in = static_cast<std::uint32_t>(size);
  }
  bool Hungry() const { return m_state->avail_in == 0; }
  bool Finished() const { return m_state->block_state == ISAL_BLOCK_FINISH; }

  // Inflates into the buffer and adds the bytes written to written. False when the data is
  // damaged, or when nothing moved: the input ended inside the stream.
  bool Inflate(char* out, std::size_t capacity, std::size_t& written) {
    if (!m_headerTaken) return false;
    const std::uint32_t inputBefore = m_state->avail_in;
    m_state->next_out = reinterpret_cast<std::uint8_t*>(out);
    m_state->avail_out = static_cast<std::uint32_t>(std::min(capacity, kMaxPiece));
    const std::uint32_t room = m_state->avail_out;
    const int result = isal_inflate(m_state.get());
    const std::size_t produced = room - m_state->avail_out;
    written += produced;
    if (result != ISAL_DECOMP_OK) return false;
    return Finished() || produced > 0 || m_state->avail_in != inputBefore;
  }

 private:
  std::unique_ptr<inflate_state> m_state;
  char m_header[2] = {};
  std::size_t m_headerBytes = 0;
  bool m_headerTaken = true;
};

}  // namespace

// ---- compression ----

TDeflater::TDeflater(TSink sink)
    : m_sink(std::move(sink)),
      m_stream(std::make_unique<isal_zstream>()),
      m_levelBuffer(std::make_unique_for_overwrite<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT)),
      m_out(std::make_unique_for_overwrite<char[]>(kDeflateOutputSize)) {
  isal_deflate_init(m_stream.get());
  m_stream->level = 1;
  m_stream->level_buf = m_levelBuffer.get();
  m_stream->level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  m_stream->gzip_flag = IGZIP_ZLIB;
  m_stream->flush = NO_FLUSH;
}

TDeflater::~TDeflater() = default;

void TDeflater::Add(const std::string& text) {
  Run(text.data(), text.size(), false);
}

void TDeflater::Finish() {
  Run(nullptr, 0, true);
}

void TDeflater::Run(const char* data, std::size_t size, bool last) {
  std::size_t consumed = 0;
  for (;;) {
    if (m_stream->avail_in == 0 && consumed < size) {
      const std::size_t piece = std::min(size - consumed, kMaxPiece);
      m_stream->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data + consumed));
      m_stream->avail_in = static_cast<std::uint32_t>(piece);
      consumed += piece;
    }
    const bool lastPiece = consumed == size;
    m_stream->end_of_stream = last && lastPiece ? 1 : 0;
    m_stream->next_out = reinterpret_cast<std::uint8_t*>(m_out.get() + m_used);
    m_stream->avail_out = static_cast<std::uint32_t>(kDeflateOutputSize - m_used);
    const std::uint32_t room = m_stream->avail_out;
    const int result = isal_deflate(m_stream.get());
    m_used += room - m_stream->avail_out;
    if (result != COMP_OK)
      throw std::runtime_error("Compression failed (ISA-L error " + std::to_string(result) + ")");
    if (m_used == kDeflateOutputSize) {
      m_sink(m_out.get(), m_used);
      m_used = 0;
    }
    const bool done = m_stream->end_of_stream ? m_stream->internal_state.state == ZSTATE_END
                                              : lastPiece && m_stream->avail_in == 0;
    if (done) break;
  }
  if (last && m_used > 0) {
    m_sink(m_out.get(), m_used);
    m_used = 0;
  }
}

std::string CompressText(const std::string& text) {
  std::string compressed;
  TDeflater deflater(
      [&compressed](const char* data, std::size_t size) { compressed.append(data, size); });
  deflater.Add(text);
  deflater.Finish();
  return compressed;
}

std::string DecompressText(const std::string& compressed) {
  TInflater inflater;
  std::string text;
  std::size_t used = 0;
  std::size_t fed = 0;
  for (;;) {
    if (inflater.Hungry() && fed < compressed.size()) {
      const std::size_t piece = std::min(compressed.size() - fed, kMaxPiece);
      inflater.Feed(compressed.data() + fed, piece);
      fed += piece;
    }
    if (text.size() - used < kZlibBlockSize)
      text.resize(std::max(used + kZlibBlockSize, 2 * text.size()));
    const bool sound = inflater.Inflate(text.data() + used, text.size() - used, used);
    if (!sound || used > kMaxDecompressedBytes) throw std::runtime_error(FailureReason(compressed));
    if (inflater.Finished()) break;
  }
  text.resize(used);
  return text;
}

// ---- inflating stream ----

struct TInflatingStream::TBlock {
  std::unique_ptr<char[]> Bytes = std::make_unique_for_overwrite<char[]>(kBlockSize);
  std::size_t Size = 0;
};

TInflatingStream::TInflatingStream(std::unique_ptr<TwsFileStream> file)
    : m_file(std::move(file)), m_fileName(m_file->FileName()) {
  m_worker = std::thread(&TInflatingStream::Run, this);
}

TInflatingStream::~TInflatingStream() {
  {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
  }
  m_forWorker.notify_one();
  if (m_worker.joinable()) m_worker.join();
}

void TInflatingStream::Run() {
  try {
    Inflate();
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  m_file.reset();
}

void TInflatingStream::Inflate() {
  TInflater inflater;
  const auto input = std::make_unique_for_overwrite<char[]>(kInputSize);
  std::unique_ptr<TBlock> block;
  std::size_t total = 0;
  bool endOfFile = false;
  for (;;) {
    if (inflater.Hungry() && !endOfFile) {
      const std::size_t got = m_file->Read(input.get(), kInputSize);
      if (got == 0)
        endOfFile = true;
      else
        inflater.Feed(input.get(), got);
    }
    if (!block) {
      block = TakeBlock();
      if (!block) return;  // the stream is going away
    }
    std::size_t written = 0;
    const bool sound =
        inflater.Inflate(block->Bytes.get() + block->Size, kBlockSize - block->Size, written);
    block->Size += written;
    total += written;
    if (!sound || total > kMaxDecompressedBytes) {
      m_file->SetPosition(0);
      std::string compressed;
      std::string piece(kInputSize, '\0');
      for (std::size_t got; (got = m_file->Read(piece.data(), piece.size())) > 0;)
        compressed.append(piece, 0, got);
      Fail(FailureReason(compressed));
      return;
    }
    if (inflater.Finished() || block->Size == kBlockSize)
      Publish(std::move(block), inflater.Finished());
    if (inflater.Finished()) return;
  }
}

bool TInflatingStream::HasRoom() const {
  return m_runToEnd || m_blocks.size() <= m_readerBlock + kBlocksAhead;
}

std::unique_ptr<TInflatingStream::TBlock> TInflatingStream::TakeBlock() {
  std::unique_lock lock(m_mutex);
  if (!HasRoom()) {
    m_workerWaits = true;
    m_forWorker.wait(lock, [this] { return m_cancelled || HasRoom(); });
    m_workerWaits = false;
  }
  if (m_cancelled) return nullptr;
  if (!m_spare.empty()) {
    std::unique_ptr<TBlock> block = std::move(m_spare.back());
    m_spare.pop_back();
    block->Size = 0;
    return block;
  }
  lock.unlock();
  return std::make_unique<TBlock>();
}

void TInflatingStream::Publish(std::unique_ptr<TBlock> block, bool last) {
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    m_size += static_cast<std::int64_t>(block->Size);
    if (m_dropRest)
      m_spare.push_back(std::move(block));
    else
      m_blocks.push_back(std::move(block));
    m_finished = last;
    wake = m_readerWants != 0 && (m_blocks.size() >= m_readerWants || m_finished);
  }
  if (wake) m_forReader.notify_one();
}

void TInflatingStream::Fail(const std::string& reason) {
  {
    std::lock_guard lock(m_mutex);
    if (m_finished) return;
    m_failure = reason.empty() ? kInvalidData : reason;
    m_finished = true;
  }
  m_forReader.notify_one();
}

void TInflatingStream::WaitForEnd(std::unique_lock<std::mutex>& lock) const {
  m_runToEnd = true;
  m_forWorker.notify_one();
  m_readerWants = std::numeric_limits<std::size_t>::max();
  m_forReader.wait(lock, [this] { return m_finished; });
  m_readerWants = 0;
}

void TInflatingStream::WaitForAll() const {
  std::unique_lock lock(m_mutex);
  m_keepAll = true;
  WaitForEnd(lock);
}

const TInflatingStream::TBlock* TInflatingStream::BlockAt(std::size_t index) {
  if (m_current && m_currentIndex == index) return m_current;
  std::unique_lock lock(m_mutex);
  m_readerBlock = index;
  // The block before the reader's stays: a payload found in the bytes just read may begin in
  // it, and Size switches to keeping every block only when the payload is found.
  if (!m_keepAll) {
    for (; m_firstKept + 1 < index && m_firstKept < m_blocks.size(); ++m_firstKept)
      m_spare.push_back(std::move(m_blocks[m_firstKept]));
  }
  if (m_workerWaits && HasRoom()) m_forWorker.notify_one();
  if (m_blocks.size() <= index && !m_finished) {
    // The reader is faster than the worker; it waits for several blocks at once, so that the
    // two threads wake each other seldom.
    m_readerWants = index + kBlocksPerWake;
    m_forReader.wait(lock, [&] { return m_blocks.size() >= m_readerWants || m_finished; });
    m_readerWants = 0;
  }
  m_current = index < m_blocks.size() ? m_blocks[index].get() : nullptr;
  m_currentIndex = index;
  return m_current;
}

std::size_t TInflatingStream::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const auto index = static_cast<std::size_t>(m_position / kBlockSize);
    const auto offset = static_cast<std::size_t>(m_position % kBlockSize);
    const TBlock* block = BlockAt(index);
    if (!block || offset >= block->Size) break;
    const std::size_t taken = std::min(count - done, block->Size - offset);
    std::memcpy(out + done, block->Bytes.get() + offset, taken);
    done += taken;
    m_position += static_cast<std::int64_t>(taken);
  }
  return done;
}

void TInflatingStream::Write(const void*, std::size_t) {
  throw TStreamError("Write to the read-only text of " + m_fileName.string());
}

void TInflatingStream::SetPosition(std::int64_t position) {
  if (position < 0) throw TStreamError("Stream position out of range");
  WaitForAll();
  const auto index = static_cast<std::size_t>(position / kBlockSize);
  std::lock_guard lock(m_mutex);
  if (index < m_firstKept || (index < m_blocks.size() && !m_blocks[index]))
    throw TStreamError("Stream position no longer available in " + m_fileName.string());
  m_position = position;
}

std::int64_t TInflatingStream::Size() const {
  WaitForAll();
  std::lock_guard lock(m_mutex);
  return m_size;
}

void TInflatingStream::CheckSource() {
  std::unique_lock lock(m_mutex);
  if (!m_keepAll) m_dropRest = true;
  WaitForEnd(lock);
  if (!m_failure.empty())
    throw TStreamError("File " + m_fileName.string() +
                       " is neither node text nor compressed node text: " + m_failure);
}
