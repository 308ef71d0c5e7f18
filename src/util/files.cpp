#include "util/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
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

constexpr char kTemporaryPrefix[] = ".vlm-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryLetters = 6;
constexpr char kNameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsNameLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string NewTemporaryName() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kNameLetters - 2);
  std::string name = kTemporaryPrefix;
  for (std::size_t i = 0; i < kTemporaryLetters; ++i) name += kNameLetters[pick(generator)];
  return name + kTemporarySuffix;
}

// Creates a file with a temporary name in the target's folder, for writing, and holds a lock
// on it until it is closed, so that the removal of leftovers passes it by; -1 when impossible.
int CreateSibling(const fs::path& target, fs::path& sibling, mode_t mode = 0666) {
  const fs::path folder = ExtractFolder(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    sibling = folder / NewTemporaryName();
    const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat info {};
    // A removal of leftovers may have taken the file between its creation and the lock.
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
    ::close(fd);
  }
  return -1;
}

// Gives the file the target's name unless something already has it; the file's own name goes.
bool PlaceNoReplace(const fs::path& file, const fs::path& target) {
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // Some file systems know no such rename; a hard link never replaces either.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (::link(file.c_str(), target.c_str()) != 0) return false;
  ::unlink(file.c_str());
  return true;
}

// Copies every byte from one descriptor to the other; false on any error.
bool CopyAll(int from, int to) {
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(from, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    if (!WriteAll(to, block, static_cast<std::size_t>(got))) return false;
  }
}

}  // namespace

void SyncFolderOf(const fs::path& path) {
  fs::path folder = ExtractFolder(path);
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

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

std::string ExtractFileName(const fs::path& path) {
  const std::string text = path.string();
  const std::size_t last = text.find_last_of("/\\");
  return last == std::string::npos ? text : text.substr(last + 1);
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
  if (fs::exists(fs::symlink_status(target, error))) return false;
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  struct stat info {};
  fs::path sibling;
  int to = -1;
  if (::fstat(from, &info) == 0 && S_ISREG(info.st_mode))
    to = CreateSibling(target, sibling, info.st_mode & 07777);
  // The lock on the copy is held until it has its name, so the copy is closed only then.
  const bool placed = to >= 0 && CopyAll(from, to) && ::fchmod(to, info.st_mode & 07777) == 0 &&
                      ::fsync(to) == 0 && PlaceNoReplace(sibling, target);
  if (to >= 0 && !placed) ::unlink(sibling.c_str());
  if (to >= 0) ::close(to);
  ::close(from);
  if (placed) SyncFolderOf(target);
  return placed;
}

bool IsTemporaryFileName(const std::string& name) {
  const std::string prefix = kTemporaryPrefix;
  const std::string suffix = kTemporarySuffix;
  if (name.size() != prefix.size() + kTemporaryLetters + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + kTemporaryLetters; ++i)
    if (!IsNameLetter(name[i])) return false;
  return true;
}

int RemoveTemporaryFiles(const fs::path& folder) {
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path file = it->path();
    if (!IsTemporaryFileName(file.filename().string())) continue;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    // A write still running holds its lock; a file that is no longer under this name (it was
    // finished and renamed meanwhile) is not this one to delete.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && ::unlink(file.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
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
  // The old file is replaced only once the new bytes are safely on disk, and the new file is
  // closed only after its rename: until then its lock keeps the removal of leftovers away.
  m_failed = m_failed || ::fsync(m_fd) != 0 || ::rename(m_sibling.c_str(), m_path.c_str()) != 0;
  if (m_failed) {
    Discard();
    return false;
  }
  m_sibling.clear();
  ::close(m_fd);
  m_fd = -1;
  SyncFolderOf(m_path);
  return true;
}

void TFileReplacement::Discard() {
  if (!m_sibling.empty()) ::unlink(m_sibling.c_str());
  m_sibling.clear();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

fs::path ProgramFileName() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

fs::path ProgramFolder() {
  return WithTrailingBackslash(ExtractFolder(ProgramFileName()));
}
