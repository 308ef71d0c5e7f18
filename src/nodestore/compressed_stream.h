// The zlib streams of compressed node files: level-1 compression, decompression in memory, and
// a stream that inflates a file on a worker while its reader parses what is already inflated.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nodestore/node_stream.h"

struct isal_zstream;

// A zlib stream (header 78 01) at level 1 over text that arrives in pieces; the compressed
// bytes go to the sink as they come. Throws std::runtime_error when the compressor fails; what
// the sink throws passes through.
class TDeflater {
 public:
  using TSink = std::function<void(const char* data, std::size_t size)>;

  explicit TDeflater(TSink sink);
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  void Add(const std::string& text);
  // Ends the stream; the deflater is used up.
  void Finish();

 private:
  void Run(const char* data, std::size_t size, bool last);

  TSink m_sink;
  std::unique_ptr<isal_zstream> m_stream;
  std::unique_ptr<std::uint8_t[]> m_levelBuffer;
  std::unique_ptr<char[]> m_out;
  std::size_t m_used = 0;
};

// Level-1 zlib compression and its inverse. DecompressText throws std::runtime_error with
// zlib's own message for damaged data, and for data that inflates to more than 512 MiB.
std::string CompressText(const std::string& text);
std::string DecompressText(const std::string& compressed);

// The text of a zlib-compressed file, inflated on a worker thread a block ahead of the reader.
// Reads block until the bytes are there. A damaged stream reads as text that ends early, and
// CheckSource then throws; Size and SetPosition wait for the whole text and keep it from then
// on. The worker touches only the file and its own blocks, and ends with the stream.
class TInflatingStream : public TStream {
 public:
  // Takes the file at position 0.
  explicit TInflatingStream(std::unique_ptr<TwsFileStream> file);
  ~TInflatingStream() override;
  TInflatingStream(const TInflatingStream&) = delete;
  TInflatingStream& operator=(const TInflatingStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  // The stream is read-only: throws TStreamError.
  void Write(const void* buffer, std::size_t count) override;
  std::int64_t Position() const override { return m_position; }
  // Throws TStreamError for a position whose bytes were already given up.
  void SetPosition(std::int64_t position) override;
  std::int64_t Size() const override;
  // Inflates the rest, unread bytes dropped; throws TStreamError naming the file when the file
  // cannot be read or is not one sound zlib stream.
  void CheckSource() override;

 private:
  struct TBlock;
  void Run();
  void Inflate();
  std::unique_ptr<TBlock> TakeBlock();
  void Publish(std::unique_ptr<TBlock> block, bool last);
  void Fail(const std::string& reason);
  bool HasRoom() const;
  void WaitForEnd(std::unique_lock<std::mutex>& lock) const;
  void WaitForAll() const;
  const TBlock* BlockAt(std::size_t index);

  std::unique_ptr<TwsFileStream> m_file;  // the worker's alone
  const std::filesystem::path m_fileName;
  std::int64_t m_position = 0;  // the reader's alone, as are the two below
  const TBlock* m_current = nullptr;
  std::size_t m_currentIndex = 0;

  // Shared between the reader and the worker, guarded by m_mutex.
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_forReader;
  mutable std::condition_variable m_forWorker;
  std::vector<std::unique_ptr<TBlock>> m_blocks;  // by number; given-up ones are empty
  std::vector<std::unique_ptr<TBlock>> m_spare;
  std::size_t m_readerBlock = 0;
  std::size_t m_firstKept = 0;
  std::int64_t m_size = 0;
  mutable bool m_keepAll = false;         // every block from now on stays, for Size and SetPosition
  mutable bool m_runToEnd = false;        // the worker does not wait for the reader
  mutable std::size_t m_readerWants = 0;  // blocks the waiting reader waits for; 0: none waits
  bool m_workerWaits = false;
  bool m_dropRest = false;  // the worker inflates the rest without handing it over
  bool m_cancelled = false;
  bool m_finished = false;
  std::string m_failure;

  std::thread m_worker;
};
