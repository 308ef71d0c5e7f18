// Byte streams of the node store: the abstract stream, a memory stream and the file stream
// that counts binary payloads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

// A failure of a stream operation (open, read, write, seek) that must reach the caller.
class TStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read (0 at the end). Throws TStreamError.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes all bytes or throws TStreamError.
  virtual void Write(const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Position() const = 0;
  virtual void SetPosition(std::int64_t position) = 0;
  // Not a const query: a stream may have to seek, or take in the rest of its bytes, to know it.
  virtual std::int64_t Size() = 0;
  // Called once a reader is done with the stream. Throws TStreamError when the bytes it gave
  // out came from a source that proved damaged; nothing for streams whose bytes are final.
  virtual void CheckSource() {}

  void WriteText(const std::string& text) { Write(text.data(), text.size()); }

  // How many binary payloads were made sections of this stream; they refer to it until they
  // are given their own bytes.
  int SectionsMade = 0;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  std::int64_t Position() const override { return m_position; }
  void SetPosition(std::int64_t position) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(m_bytes.size()); }

  const std::string& Bytes() const { return m_bytes; }
  std::string& Bytes() { return m_bytes; }

 private:
  std::string m_bytes;
  std::int64_t m_position = 0;
};

// A file stream with a count of the binary payloads written into it or found in it.
class TwsFileStream : public TStream {
 public:
  enum class TMode { fmRead, fmCreate, fmReadDenyWrite };

  // Opens the file; throws TStreamError naming the file when it cannot be opened.
  TwsFileStream(const std::filesystem::path& fileName, TMode mode);
  ~TwsFileStream() override;
  TwsFileStream(const TwsFileStream&) = delete;
  TwsFileStream& operator=(const TwsFileStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  std::int64_t Position() const override;
  void SetPosition(std::int64_t position) override;
  std::int64_t Size() override;
  // Flushes buffered writes, puts a file opened for creating on disk and closes the file; throws
  // TStreamError when the flush or the sync fails.
  void Close();

  const std::filesystem::path& FileName() const { return m_fileName; }

  int PayloadCount = 0;

 private:
  std::filesystem::path m_fileName;
  std::FILE* m_file = nullptr;
  bool m_creating = false;
};
