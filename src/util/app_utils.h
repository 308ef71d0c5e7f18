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
bool ShiftDown();
bool CtrlDown();

// ---- Texts and numbers ----

int Clamp(int low, int value, int high);
int MinInt(int a, int b);
template <typename T>
T IfThen(bool flag, T a, T b) {
  return flag ? a : b;
}
bool IsNumber(const std::string& text, bool allowPoint, bool allowPrefix);
std::string IntToTextPadded(int value, int width);
std::string Int64ToText(int minimumWidth, std::int64_t value);
std::string Int64ToHex(int minimumWidth, std::int64_t value);
std::int64_t TextToInt64(const std::string& text, std::int64_t defaultValue);
// Strict signed 32-bit decimal; false (value untouched) for anything else.
bool TryTextToInt(const std::string& text, int& value);
int MulDivMod(int a, int b, int c);
std::string UrlDecode(const std::string& text);
int CompareVersions(const std::string& a, const std::string& b);
std::string TagAttribute(const std::string& tagText, const std::string& name);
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
// Replaces "&lt;", "&gt;" and "&amp;" in one pass; texts of three bytes or fewer are unchanged.
std::string DecodeEntities(const std::string& text);

// ---- Files, paths and the shell ----

bool FileExists(const std::filesystem::path& path);
bool DeleteFile(const std::filesystem::path& path);
bool RenameFile(const std::filesystem::path& oldPath, const std::filesystem::path& newPath);
// Creates the folder and every missing parent; false when it does not exist afterwards.
bool ForceFolders(const std::filesystem::path& path);
std::filesystem::path ExtractFolder(const std::filesystem::path& path);
std::string ExtractExtension(const std::filesystem::path& path);
std::filesystem::path WithTrailingBackslash(const std::filesystem::path& path);
std::int64_t FileSize(const std::filesystem::path& path, std::int64_t defaultValue);
bool CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target);
// Reads the whole file; false with an empty text when it is missing or cannot be read.
bool LoadTextFile(const std::filesystem::path& path, std::string& text, bool nulToBlank = false,
                  bool detectUtf16 = false);
// Writes the bytes to a new file beside the target and renames it over the target only when
// the whole text was written; the old file stays intact on any failure.
bool WriteTextFile(const std::string& text, const std::filesystem::path& path);
std::filesystem::path ProgramFileName();
std::filesystem::path ProgramFolder();
int ShellOpenFile(const std::filesystem::path& file, const std::string& parameters);
// Opens only http and https addresses; a repeat within 1000 ms is ignored.
void OpenAddress(const std::string& address);
// Brings the window fully onto a monitor's work area; true when it was moved or resized.
bool FitWindowToScreen(IWindow& window);
