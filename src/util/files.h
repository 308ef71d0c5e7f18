// File and path operations. None of them throws; failures give false, an empty path or the
// caller's default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Whether a file (not a folder) is there.
bool FileExists(const std::filesystem::path& path);
// Deletes a file (never a folder); false when it was not deleted.
bool DeleteFile(const std::filesystem::path& path);
// Renames or moves a file; fails, changing nothing, when something exists at the new path.
bool RenameFile(const std::filesystem::path& oldPath, const std::filesystem::path& newPath);
// Renames the file to its own name followed by suffix, or, when that is taken, by suffix and
// "-2", "-3" and so on; never replaces anything. The new path; empty when the file could not be
// renamed.
std::filesystem::path RenameAside(const std::filesystem::path& path, const std::string& suffix);
// Creates the folder and every missing parent (a trailing "/" is ignored); false when it does
// not exist afterwards, also for an empty path.
bool ForceFolders(const std::filesystem::path& path);
// The path before its last "/" or backslash ("/" for a file in the root); empty without one.
std::filesystem::path ExtractFolder(const std::filesystem::path& path);
// The text after the last "/" or backslash; the whole path without one.
std::string ExtractFileName(const std::filesystem::path& path);
// From the last "." on, when no "/", backslash or ":" follows it; else empty.
std::string ExtractExtension(const std::filesystem::path& path);
// The path ending in a separator ("/" is added); an empty path stays empty.
std::filesystem::path WithTrailingBackslash(const std::filesystem::path& path);
// The size in bytes, files over 4 GiB included; the default when there is no such file.
std::int64_t FileSize(const std::filesystem::path& path, std::int64_t defaultValue);
// Copies the file with its permissions; fails, changing nothing, when the target exists. The
// copy is written to a temporary file beside the target and put under the target's name only
// once complete and on disk, never replacing a file that appeared there meanwhile: a copy cut
// short leaves nothing under the target's name.
bool CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target);
// Makes a rename or a new link in the file's folder durable (the folder is synced); the file's
// bytes must be on disk already. Failures are not reported: they do not undo the rename.
void SyncFolderOf(const std::filesystem::path& path);
// Reads the whole file; false with an empty text when it is missing or cannot be read. NUL
// bytes may become blanks; with detection, a file starting FF FE is read as UTF-16LE into UTF-8.
bool LoadTextFile(const std::filesystem::path& path, std::string& text, bool nulToBlank = false,
                  bool detectUtf16 = false);
// Whether a file name (without its folder) is one that the writes below give their unfinished
// files: ".vlm-", six ASCII letters or digits, ".tmp". No other file of the program is named so.
bool IsTemporaryFileName(const std::string& name);
// Deletes the unfinished files that writes cut short by a crash or a power cut left in the
// folder: only files whose names IsTemporaryFileName accepts, none in a sub-folder, no symbolic
// link, and none that a write still running (in any process) holds. The number deleted.
int RemoveTemporaryFiles(const std::filesystem::path& folder);
// Writes the bytes to a new file beside the target and renames it over the target only when
// the whole text was written and is on disk; the old file stays intact on any failure. A
// missing folder is created first. Guarantees as for TFileReplacement.
bool WriteTextFile(const std::string& text, const std::filesystem::path& path);
// The new content of a file, written in pieces to a file beside it and renamed over it only
// once complete and on disk (a missing folder is created first). Until then, and after any
// failure, the old file stays as it was; an unfinished new file is removed. The file beside it
// has a short temporary name (IsTemporaryFileName), so every target name the file system takes
// can be written. After the rename the folder is synced too, so the new file survives a power
// cut; a failed folder sync does not fail the write.
class TFileReplacement {
 public:
  explicit TFileReplacement(const std::filesystem::path& path);
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // False, now and for every later call, when the bytes cannot be written.
  bool Write(const char* data, std::size_t size);
  // Puts the new file in place of the old one; false when that fails or a write failed.
  bool Commit();

 private:
  void Discard();

  std::filesystem::path m_path;
  std::filesystem::path m_sibling;
  int m_fd = -1;
  bool m_failed = false;
};
// The full path of the running program file; empty when it cannot be found out.
std::filesystem::path ProgramFileName();
// The program file's folder, ending in "/".
std::filesystem::path ProgramFolder();
