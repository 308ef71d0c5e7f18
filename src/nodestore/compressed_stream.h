// The zlib streams of compressed node files: level-1 compression, decompression in memory, and
// a stream that inflates a file on a worker while its reader parses what is already inflated.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
  std::int64_t Position() const override;
  // Throws TStreamError for a position whose bytes were already given up.
  void SetPosition(std::int64_t position) override;
  std::int64_t Size() override;
  // Inflates the rest, unread bytes dropped; throws TStreamError naming the file when the file
  // cannot be read or is not one sound zlib stream.
  void CheckSource() override;

 private:
  // The worker, its blocks and what the reader and the worker share.
  struct TImpl;
  std::unique_ptr<TImpl> m_impl;
};
