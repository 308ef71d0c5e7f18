#include "util/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/text_utils.h"

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Writes all bytes to the descriptor, retrying short writes; false on any error.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(fd, bytes + done, size - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// Reads the whole file; false on any error, a folder included.
bool ReadAll(const fs::path& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ok;
}

// Creates a file beside the target that no one else uses, for writing; -1 when impossible.
int CreateSibling(const fs::path& target, fs::path& sibling) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    sibling = target;
    sibling += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool FileExists(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && fs::exists(status) && !fs::is_directory(status);
}

bool DeleteFile(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(path, error))) return false;
  return fs::remove(path, error) && !error;
}

bool RenameFile(const fs::path& oldPath, const fs::path& newPath) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(newPath, error))) return false;
  fs::rename(oldPath, newPath, error);
  return !error;
}

fs::path RenameAside(const fs::path& path, const std::string& suffix) {
  // Enough names for every damage a person could meet; the loop must end.
  constexpr int kMaxTries = 1000;
  for (int n = 1; n <= kMaxTries; ++n) {
    const fs::path aside = path.string() + suffix + (n == 1 ? "" : "-" + std::to_string(n));
    if (RenameFile(path, aside)) return aside;
    std::error_code error;
    // A rename that failed for another reason than a taken name fails for every name.
    if (!fs::exists(fs::symlink_status(aside, error))) break;
  }
  return {};
}

bool ForceFolders(const fs::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && IsSeparator(text.back())) text.pop_back();
  if (text.empty()) return false;
  std::error_code error;
  fs::create_directories(text, error);
  return fs::is_directory(text, error);
}

fs::path ExtractFolder(const fs::path& path) {
  const std::string text = path.string();
  const std::size_t last = text.find_last_of("/\\");
  if (last == std::string::npos) return {};
  // A file in the root keeps the root as its folder instead of an empty path.
  if (last == 0) return text.substr(0, 1);
  return text.substr(0, last);
}

std::string ExtractExtension(const fs::path& path) {
  const std::string text = path.string();
  const std::size_t dot = text.find_last_of('.');
  if (dot == std::string::npos || text.find_first_of("/\\:", dot) != std::string::npos) return {};
  return text.substr(dot);
}

fs::path WithTrailingBackslash(const fs::path& path) {
  std::string text = path.string();
  if (!text.empty() && !IsSeparator(text.back())) text += '/';
  return text;
}

std::int64_t FileSize(const fs::path& path, std::int64_t defaultValue) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? defaultValue : static_cast<std::int64_t>(size);
}

bool CopyFileNoReplace(const fs::path& source, const fs::path& target) {
  std::error_code error;
  return fs::copy_file(source, target, fs::copy_options::none, error) && !error;
}

bool LoadTextFile(const fs::path& path, std::string& text, bool nulToBlank, bool detectUtf16) {
  text.clear();
  std::string bytes;
  if (!ReadAll(path, bytes)) return false;
  if (detectUtf16 && bytes.size() > 1 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
    text = Utf16ToUtf8(wide);
    return true;
  }
  if (nulToBlank)
    for (char& c : bytes)
      if (c == '\0') c = ' ';
  text = std::move(bytes);
  return true;
}

bool WriteTextFile(const std::string& text, const fs::path& path) {
  TFileReplacement file(path);
  return file.Write(text.data(), text.size()) && file.Commit();
}

TFileReplacement::TFileReplacement(const fs::path& path) : m_path(path) {
  // A name without a folder is a file of the current folder, which exists.
  const fs::path folder = ExtractFolder(path);
  std::error_code error;
  if (!folder.empty() && !fs::is_directory(folder, error) && !ForceFolders(folder)) {
    m_failed = true;
    return;
  }
  fs::path sibling;
  m_fd = CreateSibling(path, sibling);
  m_failed = m_fd < 0;
  if (!m_failed) m_sibling = sibling;
}

TFileReplacement::~TFileReplacement() {
  Discard();
}

bool TFileReplacement::Write(const char* data, std::size_t size) {
  if (!m_failed && !WriteAll(m_fd, data, size)) m_failed = true;
  return !m_failed;
}

bool TFileReplacement::Commit() {
  // The old file is replaced only once the new bytes are safely on disk.
  bool ok = !m_failed && ::fsync(m_fd) == 0;
  if (m_fd >= 0) ok = ::close(m_fd) == 0 && ok;
  m_fd = -1;
  std::error_code error;
  if (ok) fs::rename(m_sibling, m_path, error);
  m_failed = !ok || error;
  if (m_failed) {
    Discard();
    return false;
  }
  m_sibling.clear();
  return true;
}

void TFileReplacement::Discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  std::error_code error;
  if (!m_sibling.empty()) fs::remove(m_sibling, error);
  m_sibling.clear();
}

fs::path ProgramFileName() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

fs::path ProgramFolder() {
  return WithTrailingBackslash(ExtractFolder(ProgramFileName()));
}
