// Shared helpers: waits that keep the window alive, text and number helpers, the version
// comparison, file and path operations, the shell, window fitting, and the value encodings of
// node text. None of them throws; failures give false, empty text or the caller's default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class IWindow;

// ---- Waiting and input state ----

// Processes window messages until the time has passed or a nested wait ended meanwhile.
// Returns true when the full time passed without being cut short.
bool WaitProcessingMessages(unsigned milliseconds);
// Whether the key is held down now (not its toggle state).
bool ShiftDown();
bool CtrlDown();

// ---- Texts and numbers ----

// The value raised to low, then lowered to high.
int Clamp(int low, int value, int high);
int MinInt(int a, int b);
template <typename T>
T IfThen(bool flag, T a, T b) {
  return flag ? a : b;
}
// Digits with at least one of them, an optional leading "-", one "." when a point is allowed,
// and a leading "#", "$" or "x" when a prefix is allowed.
bool IsNumber(const std::string& text, bool allowPoint, bool allowPrefix);
// Digits of the magnitude zero-padded to the width; a negative value takes "-" as one of them.
std::string IntToTextPadded(int value, int width);
// Digits of the magnitude zero-padded to the width, "-" in front of them when negative.
std::string Int64ToText(int minimumWidth, std::int64_t value);
std::string Int64ToHex(int minimumWidth, std::int64_t value);  // upper-case digits
// Decimal with an optional leading sign ("+" alone gives 0); the default for anything else,
// "-" alone and values beyond 64 bits included.
std::int64_t TextToInt64(const std::string& text, std::int64_t defaultValue);
// Strict signed 32-bit decimal; false (value untouched) for anything else.
bool TryTextToInt(const std::string& text, int& value);
// a × b in 64 bits, divided by c (truncated), modulo 2147483647; 0 when c is 0.
int MulDivMod(int a, int b, int c);
// "+" becomes a blank and "%" with two hexadecimal digits that byte; a "%" without two valid
// digits emits nothing, and one among the last two characters ends the text.
std::string UrlDecode(const std::string& text);
// Compares dot-separated numbers one by one (a part that is no number counts 0); the
// difference of the first unequal pair, so below 0 when a is older.
int CompareVersions(const std::string& a, const std::string& b);
// The value of the named attribute (ASCII case-insensitive) in a tag text such as
// <?xml version="1.0"?>, quotes removed; empty when the tag or the attribute is missing.
std::string TagAttribute(const std::string& tagText, const std::string& name);
// The local date and time of Platform().Clock as year, month, day[, hour, minute[, second]],
// zero-padded and joined by the separator ("2026-12-13-15-04-09").
std::string DateText(const std::string& separator);
std::string DateTimeText(const std::string& separator);
std::string DateTimeSecondsText(const std::string& separator);

// Blanks and control characters (bytes up to 32) removed from both ends / one end.
std::string Trim(const std::string& text);
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);
// ASCII letters only; other bytes unchanged.
std::string LowerCase(const std::string& text);
std::string UpperCase(const std::string& text);
bool SameText(const std::string& a, const std::string& b);  // ASCII case-insensitive
bool StartsWith(const std::string& text, const std::string& prefix);

// UTF-8 <-> UTF-16. Invalid UTF-8 decodes to an empty text.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

// ---- Value encodings of node text ----

// The mode ("", "S", "U" or "C") chosen for the text, and the encoded text.
std::string EncodeValue(const std::string& text, std::string& mode);
// Undoes a mode; compares modes case-insensitively, accepts "URL", "H", "HTML", "XML".
std::string DecodeValue(const std::string& text, const std::string& mode);
// The text with "&", "<", ">" and "\"" written as entities, to stand as text in a page.
std::string EscapeHtml(const std::string& text);
// Replaces "&lt;", "&gt;" and "&amp;" in one pass; texts of three bytes or fewer are unchanged.
std::string DecodeEntities(const std::string& text);

// ---- Files, paths and the shell ----

// Whether a file (not a folder) is there.
bool FileExists(const std::filesystem::path& path);
// Deletes a file (never a folder); false when it was not deleted.
bool DeleteFile(const std::filesystem::path& path);
// Renames or moves a file; fails, changing nothing, when something exists at the new path.
bool RenameFile(const std::filesystem::path& oldPath, const std::filesystem::path& newPath);
// Creates the folder and every missing parent (a trailing "/" is ignored); false when it does
// not exist afterwards, also for an empty path.
bool ForceFolders(const std::filesystem::path& path);
// The path before its last "/" or backslash ("/" for a file in the root); empty without one.
std::filesystem::path ExtractFolder(const std::filesystem::path& path);
// From the last "." on, when no "/", backslash or ":" follows it; else empty.
std::string ExtractExtension(const std::filesystem::path& path);
// The path ending in a separator ("/" is added); an empty path stays empty.
std::filesystem::path WithTrailingBackslash(const std::filesystem::path& path);
// The size in bytes, files over 4 GiB included; the default when there is no such file.
std::int64_t FileSize(const std::filesystem::path& path, std::int64_t defaultValue);
// Copies the file; fails, changing nothing, when the target exists.
bool CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target);
// Reads the whole file; false with an empty text when it is missing or cannot be read. NUL
// bytes may become blanks; with detection, a file starting FF FE is read as UTF-16LE into UTF-8.
bool LoadTextFile(const std::filesystem::path& path, std::string& text, bool nulToBlank = false,
                  bool detectUtf16 = false);
// Writes the bytes to a new file beside the target and renames it over the target only when
// the whole text was written; the old file stays intact on any failure. A missing folder is
// created first.
bool WriteTextFile(const std::string& text, const std::filesystem::path& path);
// The new content of a file, written in pieces to a file beside it and renamed over it only
// once complete and on disk (a missing folder is created first). Until then, and after any
// failure, the old file stays as it was; an unfinished new file is removed.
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
// Asks the system shell to open the file, with its own folder as working folder; returns the
// shell's result (above 32 on success).
int ShellOpenFile(const std::filesystem::path& file, const std::string& parameters);
// Opens only http and https addresses; a repeat within 1000 ms is ignored.
void OpenAddress(const std::string& address);
// Brings the window fully onto a monitor's work area; true when it was moved or resized.
bool FitWindowToScreen(IWindow& window);
