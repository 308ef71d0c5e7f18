#include "nodestore/compressed_stream.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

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

struct TInflatingStream::TImpl {
  struct TBlock {
    std::unique_ptr<char[]> Bytes = std::make_unique_for_overwrite<char[]>(kBlockSize);
    std::size_t Size = 0;
  };

  explicit TImpl(std::unique_ptr<TwsFileStream> file)
      : File(std::move(file)), FileName(File->FileName()) {
    Worker = std::thread(&TImpl::Run, this);
  }
  ~TImpl() {
    {
      std::lock_guard lock(Mutex);
      Cancelled = true;
    }
    ForWorker.notify_one();
    if (Worker.joinable()) Worker.join();
  }
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  // ---- the worker's side ----
  void Run();
  void Inflate();
  std::unique_ptr<TBlock> TakeBlock();
  void Publish(std::unique_ptr<TBlock> block, bool last);
  void Fail(const std::string& reason);
  bool HasRoom() const;

  // ---- the reader's side ----
  void WaitForEnd(std::unique_lock<std::mutex>& lock);
  void WaitForAll();
  const TBlock* BlockAt(std::size_t index);

  std::unique_ptr<TwsFileStream> File;  // the worker's alone
  const std::filesystem::path FileName;
  std::int64_t Position = 0;  // the reader's alone, as are the two below
  const TBlock* Current = nullptr;
  std::size_t CurrentIndex = 0;

  // Shared between the reader and the worker, guarded by Mutex.
  std::mutex Mutex;
  std::condition_variable ForReader;
  std::condition_variable ForWorker;
  std::vector<std::unique_ptr<TBlock>> Blocks;  // by number; given-up ones are empty
  std::vector<std::unique_ptr<TBlock>> Spare;
  std::size_t ReaderBlock = 0;
  std::size_t FirstKept = 0;
  std::int64_t Size = 0;
  bool KeepAll = false;         // every block from now on stays, for Size and SetPosition
  bool RunToEnd = false;        // the worker does not wait for the reader
  std::size_t ReaderWants = 0;  // blocks the waiting reader waits for; 0: none waits
  bool WorkerWaits = false;
  bool DropRest = false;  // the worker inflates the rest without handing it over
  bool Cancelled = false;
  bool Finished = false;
  std::string Failure;

  std::thread Worker;
};

void TInflatingStream::TImpl::Run() {
  try {
    Inflate();
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  File.reset();
}

void TInflatingStream::TImpl::Inflate() {
  TInflater inflater;
  const auto input = std::make_unique_for_overwrite<char[]>(kInputSize);
  std::unique_ptr<TBlock> block;
  std::size_t total = 0;
  bool endOfFile = false;
  for (;;) {
    if (inflater.Hungry() && !endOfFile) {
      const std::size_t got = File->Read(input.get(), kInputSize);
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
      File->SetPosition(0);
      std::string compressed;
      std::string piece(kInputSize, '\0');
      for (std::size_t got; (got = File->Read(piece.data(), piece.size())) > 0;)
        compressed.append(piece, 0, got);
      Fail(FailureReason(compressed));
      return;
    }
    if (inflater.Finished() || block->Size == kBlockSize)
      Publish(std::move(block), inflater.Finished());
    if (inflater.Finished()) return;
  }
}

bool TInflatingStream::TImpl::HasRoom() const {
  return RunToEnd || Blocks.size() <= ReaderBlock + kBlocksAhead;
}

std::unique_ptr<TInflatingStream::TImpl::TBlock> TInflatingStream::TImpl::TakeBlock() {
  std::unique_lock lock(Mutex);
  if (!HasRoom()) {
    WorkerWaits = true;
    ForWorker.wait(lock, [this] { return Cancelled || HasRoom(); });
    WorkerWaits = false;
  }
  if (Cancelled) return nullptr;
  if (!Spare.empty()) {
    std::unique_ptr<TBlock> block = std::move(Spare.back());
    Spare.pop_back();
    block->Size = 0;
    return block;
  }
  lock.unlock();
  return std::make_unique<TBlock>();
}

void TInflatingStream::TImpl::Publish(std::unique_ptr<TBlock> block, bool last) {
  bool wake = false;
  {
    std::lock_guard lock(Mutex);
    Size += static_cast<std::int64_t>(block->Size);
    if (DropRest)
      Spare.push_back(std::move(block));
    else
      Blocks.push_back(std::move(block));
    Finished = last;
    wake = ReaderWants != 0 && (Blocks.size() >= ReaderWants || Finished);
  }
  if (wake) ForReader.notify_one();
}

void TInflatingStream::TImpl::Fail(const std::string& reason) {
  {
    std::lock_guard lock(Mutex);
    if (Finished) return;
    Failure = reason.empty() ? kInvalidData : reason;
    Finished = true;
  }
  ForReader.notify_one();
}

void TInflatingStream::TImpl::WaitForEnd(std::unique_lock<std::mutex>& lock) {
  RunToEnd = true;
  ForWorker.notify_one();
  ReaderWants = std::numeric_limits<std::size_t>::max();
  ForReader.wait(lock, [this] { return Finished; });
  ReaderWants = 0;
}

void TInflatingStream::TImpl::WaitForAll() {
  std::unique_lock lock(Mutex);
  KeepAll = true;
  WaitForEnd(lock);
}

const TInflatingStream::TImpl::TBlock* TInflatingStream::TImpl::BlockAt(std::size_t index) {
  if (Current && CurrentIndex == index) return Current;
  std::unique_lock lock(Mutex);
  ReaderBlock = index;
  // The block before the reader's stays: a payload found in the bytes just read may begin in
  // it, and Size switches to keeping every block only when the payload is found.
  if (!KeepAll) {
    for (; FirstKept + 1 < index && FirstKept < Blocks.size(); ++FirstKept)
      Spare.push_back(std::move(Blocks[FirstKept]));
  }
  if (WorkerWaits && HasRoom()) ForWorker.notify_one();
  if (Blocks.size() <= index && !Finished) {
    // The reader is faster than the worker; it waits for several blocks at once, so that the
    // two threads wake each other seldom.
    ReaderWants = index + kBlocksPerWake;
    ForReader.wait(lock, [&] { return Blocks.size() >= ReaderWants || Finished; });
    ReaderWants = 0;
  }
  Current = index < Blocks.size() ? Blocks[index].get() : nullptr;
  CurrentIndex = index;
  return Current;
}

TInflatingStream::TInflatingStream(std::unique_ptr<TwsFileStream> file)
    : m_impl(std::make_unique<TImpl>(std::move(file))) {}

TInflatingStream::~TInflatingStream() = default;

std::size_t TInflatingStream::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const auto index = static_cast<std::size_t>(m_impl->Position / kBlockSize);
    const auto offset = static_cast<std::size_t>(m_impl->Position % kBlockSize);
    const TImpl::TBlock* block = m_impl->BlockAt(index);
    if (!block || offset >= block->Size) break;
    const std::size_t taken = std::min(count - done, block->Size - offset);
    std::memcpy(out + done, block->Bytes.get() + offset, taken);
    done += taken;
    m_impl->Position += static_cast<std::int64_t>(taken);
  }
  return done;
}

void TInflatingStream::Write(const void*, std::size_t) {
  throw TStreamError("Write to the read-only text of " + m_impl->FileName.string());
}

std::int64_t TInflatingStream::Position() const {
  return m_impl->Position;
}

void TInflatingStream::SetPosition(std::int64_t position) {
  if (position < 0) throw TStreamError("Stream position out of range");
  m_impl->WaitForAll();
  const auto index = static_cast<std::size_t>(position / kBlockSize);
  std::lock_guard lock(m_impl->Mutex);
  if (index < m_impl->FirstKept || (index < m_impl->Blocks.size() && !m_impl->Blocks[index]))
    throw TStreamError("Stream position no longer available in " + m_impl->FileName.string());
  m_impl->Position = position;
}

std::int64_t TInflatingStream::Size() {
  m_impl->WaitForAll();
  std::lock_guard lock(m_impl->Mutex);
  return m_impl->Size;
}

void TInflatingStream::CheckSource() {
  std::unique_lock lock(m_impl->Mutex);
  if (!m_impl->KeepAll) m_impl->DropRest = true;
  m_impl->WaitForEnd(lock);
  if (!m_impl->Failure.empty())
    throw TStreamError("File " + m_impl->FileName.string() +
                       " is neither node text nor compressed node text: " + m_impl->Failure);
}
