#include "nodestore/node_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::string Reason() {
  return std::strerror(errno);
}

}  // namespace

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const std::int64_t available = Size() - m_position;
  if (available <= 0 || count == 0) return 0;
  const std::size_t taken = std::min(count, static_cast<std::size_t>(available));
  std::memcpy(buffer, m_bytes.data() + m_position, taken);
  m_position += static_cast<std::int64_t>(taken);
  return taken;
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return;
  const std::size_t position = static_cast<std::size_t>(m_position);
  if (position + count > m_bytes.size()) m_bytes.resize(position + count);
  std::memcpy(m_bytes.data() + position, buffer, count);
  m_position += static_cast<std::int64_t>(count);
}

void TMemoryStream::SetPosition(std::int64_t position) {
  if (position < 0) throw TStreamError("Stream position out of range");
  // Like a file, a position beyond the end is allowed; a later write fills the gap with zeros.
  m_position = position;
}

TwsFileStream::TwsFileStream(const std::filesystem::path& fileName, TMode mode)
    : m_fileName(fileName), m_creating(mode == TMode::fmCreate) {
  // The system's share modes have no counterpart here; a read that denies writes is a read.
  const char* flags = mode == TMode::fmCreate ? "wbe" : "rbe";
  m_file = std::fopen(fileName.c_str(), flags);
  if (!m_file)
    throw TStreamError("Cannot " + std::string(mode == TMode::fmCreate ? "create" : "open") +
                       " file " + fileName.string() + ": " + Reason());
}

TwsFileStream::~TwsFileStream() {
  if (m_file) std::fclose(m_file);
}

std::size_t TwsFileStream::Read(void* buffer, std::size_t count) {
  if (!m_file) throw TStreamError("Read from closed file " + m_fileName.string());
  const std::size_t got = std::fread(buffer, 1, count, m_file);
  if (got < count && std::ferror(m_file))
    throw TStreamError("Cannot read file " + m_fileName.string() + ": " + Reason());
  return got;
}

void TwsFileStream::Write(const void* buffer, std::size_t count) {
  if (!m_file) throw TStreamError("Write to closed file " + m_fileName.string());
  if (count == 0) return;
  if (std::fwrite(buffer, 1, count, m_file) != count)
    throw TStreamError("Cannot write file " + m_fileName.string() + ": " + Reason());
}

std::int64_t TwsFileStream::Position() const {
  if (!m_file) throw TStreamError("Position of closed file " + m_fileName.string());
  const off_t position = ftello(m_file);
  if (position < 0) throw TStreamError("Cannot tell position in " + m_fileName.string());
  return position;
}

void TwsFileStream::SetPosition(std::int64_t position) {
  if (!m_file) throw TStreamError("Seek in closed file " + m_fileName.string());
  if (position < 0 || fseeko(m_file, static_cast<off_t>(position), SEEK_SET) != 0)
    throw TStreamError("Cannot seek in file " + m_fileName.string());
}

std::int64_t TwsFileStream::Size() {
  if (!m_file) throw TStreamError("Size of closed file " + m_fileName.string());
  // Buffered writes count as well, so the size is asked of the stream, not of the disk.
  const off_t here = ftello(m_file);
  if (here < 0 || fseeko(m_file, 0, SEEK_END) != 0)
    throw TStreamError("Cannot find size of " + m_fileName.string());
  const off_t end = ftello(m_file);
  if (fseeko(m_file, here, SEEK_SET) != 0 || end < 0)
    throw TStreamError("Cannot find size of " + m_fileName.string());
  return end;
}

void TwsFileStream::Close() {
  if (!m_file) return;
  std::FILE* file = m_file;
  m_file = nullptr;
  // A created file is renamed over the one it replaces once closed: its bytes must be on disk
  // before that rename, or a power cut could leave the name on an empty file.
  const bool flushed = std::fflush(file) == 0 && (!m_creating || ::fsync(::fileno(file)) == 0);
  const std::string reason = flushed ? std::string() : Reason();
  if (std::fclose(file) != 0 || !flushed)
    throw TStreamError("Cannot write file " + m_fileName.string() + ": " +
                       (flushed ? Reason() : reason));
}
