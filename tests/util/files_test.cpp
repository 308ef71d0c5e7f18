/*
 * Checks the path and file helpers against the real file system, with the tests that write working
 * inside a TTempFolder. Three themes run through them: failures come back as results, an existing
 * file is not replaced by a copy or rename, and a file being written stays under a temporary name
 * until it is complete. TFileReplacement shows that path step by step, from Write to Commit. After
 * a failure the tests read the old contents again and list the folder, to prove that neither a
 * partial file nor a temporary one remains.
 */
#include "util/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Files in the folder other than the named ones, such as leftovers of a failed write.
std::vector<std::string> Others(const fs::path& folder, const std::string& keep) {
  std::vector<std::string> names;
  // The iterator does not enter sub-folders and gives no fixed order, so callers compare lists of
  // at most one name.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
  return names;
}

TEST(FilesTest, PathTextsFollowTheSeparatorRules) {
  // The folder is the text before the last slash or backslash. The root is the exception: "/a.txt"
  // gives "/", since an empty text would mean a path without a folder.
  const std::pair<std::string, std::string> folders[] = {
      {"/data/media/0100/a.mp3", "/data/media/0100"},
      {"/data/", "/data"},
      {"a\\b.txt", "a"},
      {"/a.txt", "/"},
      {"a.txt", ""},
      {"", ""},
  };
  for (const auto& [path, folder] : folders) EXPECT_EQ(ExtractFolder(path), folder) << path;

  // A dot counts only after the last slash, backslash or colon, so "c.d:e" has no extension. A
  // name that starts with its only dot is all extension, unlike with std::filesystem, which gives
  // ".hidden" none.
  const std::pair<std::string, std::string> extensions[] = {
      {"/x/song.MP3", ".MP3"}, {"a.tar.gz", ".gz"}, {"/x.y/file", ""},      {"x.y\\file", ""},
      {"c.d:e", ""},           {"name.", "."},      {".hidden", ".hidden"}, {"noext", ""},
  };
  for (const auto& [path, extension] : extensions)
    EXPECT_EQ(ExtractExtension(path), extension) << path;

  // Despite the name, a forward slash is what gets added; a backslash already at the end is
  // accepted as it is. An empty path stays empty, because adding a slash would turn it into the
  // root.
  EXPECT_EQ(WithTrailingBackslash("/data"), "/data/");
  EXPECT_EQ(WithTrailingBackslash("/data/"), "/data/");
  EXPECT_EQ(WithTrailingBackslash("c:\\data\\"), "c:\\data\\");
  EXPECT_EQ(WithTrailingBackslash(""), "");
}

TEST(FilesTest, FileOperationsReportFailureByResult) {
  TTempFolder temp;
  const fs::path a = temp / "a.txt";
  const fs::path b = temp / "b.txt";
  EXPECT_FALSE(FileExists(a));
  // A folder does not count as a file.
  EXPECT_FALSE(FileExists(temp.Path()));
  EXPECT_FALSE(DeleteFile(a));
  EXPECT_FALSE(RenameFile(a, b));
  EXPECT_FALSE(CopyFileNoReplace(a, b));
  // The second argument is the answer for a file whose size cannot be read.
  EXPECT_EQ(FileSize(a, -1), -1);

  WriteBytes(a, "first");
  EXPECT_TRUE(FileExists(a));
  EXPECT_EQ(FileSize(a, -1), 5);
  EXPECT_TRUE(CopyFileNoReplace(a, b));
  EXPECT_EQ(ReadBytes(b), "first");
  // Different contents in the two files make an unwanted replacement visible.
  WriteBytes(b, "second");
  EXPECT_FALSE(CopyFileNoReplace(a, b));
  EXPECT_EQ(ReadBytes(b), "second");
  // A rename never replaces an existing file.
  EXPECT_FALSE(RenameFile(a, b));
  EXPECT_EQ(ReadBytes(b), "second");
  EXPECT_TRUE(DeleteFile(b));
  EXPECT_TRUE(RenameFile(a, b));
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(ReadBytes(b), "first");

  fs::create_directory(temp / "sub");
  // Even an empty folder is refused, which std::filesystem::remove would have deleted.
  EXPECT_FALSE(DeleteFile(temp / "sub"));
  EXPECT_TRUE(fs::is_directory(temp / "sub"));
}

TEST(FilesTest, RenameAsideTakesTheFirstFreeNameAndReplacesNothing) {
  TTempFolder temp;
  const fs::path file = temp / "setup.db";
  EXPECT_EQ(RenameAside(file, ".old"), fs::path());
  // Each round stores the expected new name as the contents, so the check further down can tell
  // whether a later rename overwrote an earlier file. The numbering starts at 2, after the plain
  // suffix.
  for (const char* expected : {"setup.db.old", "setup.db.old-2", "setup.db.old-3"}) {
    WriteBytes(file, expected);
    EXPECT_EQ(RenameAside(file, ".old"), temp / expected);
    EXPECT_FALSE(FileExists(file));
  }
  // A folder takes a name as well as a file does.
  fs::create_directory(temp / "setup.db.old-4");
  WriteBytes(file, "fifth");
  EXPECT_EQ(RenameAside(file, ".old"), temp / "setup.db.old-5");
  for (const char* kept : {"setup.db.old", "setup.db.old-2", "setup.db.old-3"})
    EXPECT_EQ(ReadBytes(temp / kept), kept);
  EXPECT_EQ(ReadBytes(temp / "setup.db.old-5"), "fifth");
}

TEST(FilesTest, ForceFoldersCreatesEveryMissingParent) {
  TTempFolder temp;
  EXPECT_TRUE(ForceFolders(temp / "a/b/c/"));
  EXPECT_TRUE(fs::is_directory(temp / "a/b/c"));
  // A folder that already exists is a success, where std::filesystem::create_directories would
  // return false for having created nothing.
  EXPECT_TRUE(ForceFolders(temp / "a/b"));
  WriteBytes(temp / "file", "x");
  // A regular file fails the call both as a parent and as the last part of the path.
  EXPECT_FALSE(ForceFolders(temp / "file/sub"));
  EXPECT_FALSE(ForceFolders(temp / "file"));
  EXPECT_FALSE(ForceFolders(""));
}

TEST(FilesTest, FileSizeIsRightBeyondFourGigabytes) {
  TTempFolder temp;
  const fs::path big = temp / "big.bin";
  WriteBytes(big, "");
  // This is above 2^32 = 4294967296; a size cut to 32 bits would come out as 705032704.
  const std::int64_t size = 5'000'000'000;
  fs::resize_file(big, static_cast<std::uintmax_t>(size));  // sparse: takes no disk space
  EXPECT_EQ(FileSize(big, -1), size);
}

TEST(FilesTest, LoadTextFileReadsBytesAndOptionallyConverts) {
  TTempFolder temp;
  const fs::path path = temp / "t.txt";
  // The old text shows that a failed load empties the output rather than leaving it alone.
  std::string text = "stale";
  EXPECT_FALSE(LoadTextFile(temp / "missing", text));
  EXPECT_EQ(text, "");
  text = "stale";
  // Linux lets a folder be opened for reading and fails at the read, so a successful open is not
  // proof enough.
  EXPECT_FALSE(LoadTextFile(temp.Path(), text));
  EXPECT_EQ(text, "");

  // The length is given because the zero byte would otherwise end the text after "a".
  const std::string bytes("a\0b\r\n\xC3\xA9", 7);
  WriteBytes(path, bytes);
  EXPECT_TRUE(LoadTextFile(path, text));
  EXPECT_EQ(text, bytes);
  // The third argument turns zero bytes into blanks; line ends and UTF-8 bytes stay.
  EXPECT_TRUE(LoadTextFile(path, text, true));
  EXPECT_EQ(text, "a b\r\n\xC3\xA9");

  // FF FE, then "a", e-acute and a note as UTF-16 little-endian, and one odd byte.
  const std::string utf16(
      "\xFF\xFE"
      "a\0\xE9\0\x3C\xD8\xB5\xDF!",
      11);
  WriteBytes(path, utf16);
  // The fourth argument converts text that starts with FF FE. The units D83C and DFB5 join to
  // U+1F3B5, four bytes in UTF-8, while the mark and the odd last byte are dropped.
  EXPECT_TRUE(LoadTextFile(path, text, false, true));
  EXPECT_EQ(text, "a\xC3\xA9\xF0\x9F\x8E\xB5");
  EXPECT_TRUE(LoadTextFile(path, text));
  EXPECT_EQ(text, utf16);
  // One FF is not a complete mark, so the byte comes through unconverted.
  WriteBytes(path, "\xFF");
  EXPECT_TRUE(LoadTextFile(path, text, false, true));
  EXPECT_EQ(text, "\xFF");
  WriteBytes(path, "");
  EXPECT_TRUE(LoadTextFile(path, text, true, true));
  EXPECT_EQ(text, "");
}

TEST(FilesTest, WriteTextFileReplacesTheFileAndCreatesItsFolder) {
  TTempFolder temp;
  const fs::path path = temp / "new/folder/old.dat";
  ASSERT_TRUE(WriteTextFile("/opt/vlm/vlm.exe", path));
  EXPECT_EQ(ReadBytes(path), "/opt/vlm/vlm.exe");
  const std::string bytes("\xEF\xBB\xBF\0x\r\n", 6);
  ASSERT_TRUE(WriteTextFile(bytes, path));
  EXPECT_EQ(ReadBytes(path), bytes);
  // An empty text is a valid write: it leaves a file of size 0, not the previous contents.
  ASSERT_TRUE(WriteTextFile("", path));
  EXPECT_EQ(FileSize(path, -1), 0);
  EXPECT_EQ(Others(path.parent_path(), "old.dat"), std::vector<std::string>{});
}

TEST(FilesTest, WriteTextFileTakesANameWithoutAFolderInTheCurrentFolder) {
  TTempFolder temp;
  const fs::path previous = fs::current_path();
  fs::current_path(temp.Path());
  // The current folder belongs to the whole process. The result is therefore kept and checked
  // after the folder is restored, since a failing ASSERT would return at once and leave later
  // tests in a removed folder.
  const bool written = WriteTextFile("signed", "out.bin");
  fs::current_path(previous);
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadBytes(temp / "out.bin"), "signed");
  EXPECT_EQ(Others(temp.Path(), "out.bin"), std::vector<std::string>{});
}

TEST(FilesTest, FailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
  TTempFolder temp;
  const fs::path path = temp / "setup.txt";
  WriteBytes(path, "old contents");
  {
    // The 5000 bytes go past this limit of 1000, so the write fails part of the way. The block
    // ends the limit before the writes below.
    TFileSizeLimit limit(1000);
    EXPECT_FALSE(WriteTextFile(std::string(5000, 'x'), path));
  }
  EXPECT_EQ(ReadBytes(path), "old contents");
  EXPECT_EQ(Others(temp.Path(), "setup.txt"), std::vector<std::string>{});

  // A folder in the way of the file, or a file in the way of the folder.
  fs::create_directory(temp / "dir");
  EXPECT_FALSE(WriteTextFile("x", temp / "dir"));
  EXPECT_TRUE(fs::is_directory(temp / "dir"));
  // Here the parent is a regular file, so the folder cannot be created and that file must survive.
  EXPECT_FALSE(WriteTextFile("x", path / "inner.txt"));
  EXPECT_EQ(ReadBytes(path), "old contents");
  EXPECT_EQ(Others(temp.Path(), "setup.txt"), std::vector<std::string>{"dir"});
}

TEST(FilesTest, AFileReplacementTakesThePlaceOfTheOldFileOnlyWhenCommitted) {
  TTempFolder temp;
  const fs::path path = temp / "data/vm.db";
  {
    TFileReplacement file(path);
    EXPECT_TRUE(file.Write("first ", 6));
    EXPECT_TRUE(file.Write("second", 6));
    EXPECT_TRUE(file.Commit());
  }
  EXPECT_EQ(ReadBytes(path), "first second");
  {
    // Leaving the block without Commit discards the new bytes along with their temporary file.
    TFileReplacement file(path);
    EXPECT_TRUE(file.Write("never", 5));
  }
  EXPECT_EQ(ReadBytes(path), "first second");
  EXPECT_EQ(Others(path.parent_path(), "vm.db"), std::vector<std::string>{});
  {
    TFileReplacement file(path);
    TFileSizeLimit limit(1000);
    EXPECT_TRUE(file.Write("x", 1));
    EXPECT_FALSE(file.Write(std::string(5000, 'x').data(), 5000));
    // One byte would still fit, but a failed write is final: later writes and the commit are
    // refused, so a file with a gap cannot replace the old one.
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(ReadBytes(path), "first second");
  EXPECT_EQ(Others(path.parent_path(), "vm.db"), std::vector<std::string>{});
}

TEST(FilesTest, TheLongestNamesTheFileSystemTakesCanBeWritten) {
  TTempFolder temp;
  for (const std::size_t length : {250, 255}) {
    SCOPED_TRACE(length);
    // The fixed parts take 5 and 4 characters, which makes the whole name exactly as long as
    // wanted. At 255, the usual Linux maximum, a temporary name built by lengthening the target's
    // name would be too long.
    const fs::path written = temp / ("0001_" + std::string(length - 9, 'w') + ".mp3");
    ASSERT_TRUE(WriteTextFile("first", written));
    ASSERT_TRUE(WriteTextFile("second", written));
    EXPECT_EQ(ReadBytes(written), "second");

    const fs::path replaced = temp / std::string(length, 'r');
    TFileReplacement file(replaced);
    EXPECT_TRUE(file.Write("bytes", 5));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadBytes(replaced), "bytes");

    const fs::path copied = temp / std::string(length, 'c');
    ASSERT_TRUE(CopyFileNoReplace(written, copied));
    EXPECT_EQ(ReadBytes(copied), "second");
    for (const fs::path& path : {written, replaced, copied}) fs::remove(path);
    EXPECT_EQ(FilesBelow(temp.Path()), std::vector<std::string>{});
  }
}

TEST(FilesTest, TemporaryFileNamesFollowOneExactPattern) {
  // The pattern is ".vlm-", six ASCII letters or digits, and ".tmp", with case mattering in the
  // fixed parts. The accented case has six bytes in the middle, so it fails on the kind of byte
  // and not on the length.
  const std::pair<std::string, bool> cases[] = {
      {".vlm-aZ09xY.tmp", true},
      {".vlm-AAAAAA.tmp", true},
      {".vlm-aZ09x.tmp", false},
      {".vlm-aZ09xYz.tmp", false},
      {".vlm-aZ0-xY.tmp", false},
      {"vlm-aZ09xYz.tmp", false},
      {".vlm-aZ09xY.tmp~", false},
      {".vlm-aZ09xY.TMP", false},
      {".VLM-aZ09xY.tmp", false},
      {"0001_song.mp3", false},
      {".vlm-\xc3\xa9"
       "a09x.tmp",
       false},
      {"", false},
  };
  for (const auto& [name, temporary] : cases)
    EXPECT_EQ(IsTemporaryFileName(name), temporary) << name;
}

TEST(FilesTest, UnfinishedFilesGetTemporaryNamesAndLeftoversAreRemoved) {
  TTempFolder temp;
  const fs::path target = temp / "vm.db";
  TFileReplacement running(target);
  ASSERT_TRUE(running.Write("in flight", 9));
  // The temporary name is different for each write, so the test finds it by listing the folder.
  const std::vector<std::string> unfinished = Others(temp.Path(), "vm.db");
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_TRUE(IsTemporaryFileName(unfinished[0]));

  WriteBytes(temp / ".vlm-Left01.tmp", "left by a crash");
  WriteBytes(temp / ".vlm-Left02.tmp", "left by a power cut");
  WriteBytes(temp / ".vlm-Left0.tmp", "not the pattern");
  WriteBytes(temp / "0001_song.mp3", "audio");
  fs::create_directory(temp / "0001-0100");
  WriteBytes(temp / "0001-0100" / ".vlm-Deeper.tmp", "in a sub-folder");
  TTempFolder outside;
  WriteBytes(outside / "kept.txt", "pointed at");
  fs::create_symlink(outside / "kept.txt", temp / ".vlm-Linked.tmp");

  // Just Left01 and Left02 go. The running write's file matches the pattern too but is still in
  // use, the link is not a regular file, and sub-folders are not searched.
  EXPECT_EQ(RemoveTemporaryFiles(temp.Path()), 2);
  std::vector<std::string> kept = {".vlm-Left0.tmp", ".vlm-Linked.tmp", "0001-0100/.vlm-Deeper.tmp",
                                   "0001_song.mp3", unfinished[0]};
  // The unfinished file's name varies, so its place in the sorted list is not known beforehand.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(FilesBelow(temp.Path()), kept);
  EXPECT_TRUE(fs::is_symlink(temp / ".vlm-Linked.tmp"));
  EXPECT_EQ(ReadBytes(outside / "kept.txt"), "pointed at");

  // The write that was running when the leftovers went is not disturbed.
  ASSERT_TRUE(running.Commit());
  EXPECT_EQ(ReadBytes(target), "in flight");
  EXPECT_EQ(RemoveTemporaryFiles(temp / "missing"), 0);
}

TEST(FilesTest, ACopyCutShortLeavesNothingUnderTheTargetName) {
  TTempFolder temp;
  const fs::path source = temp / "program";
  const fs::path target = temp / "copy";
  WriteBytes(source, std::string(5000, 'p'));
  // These permissions differ from those a new file usually gets, so the comparison below shows
  // that the copy takes them from the source.
  fs::permissions(source, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  {
    TFileSizeLimit limit(1000);
    EXPECT_FALSE(CopyFileNoReplace(source, target));
  }
  EXPECT_EQ(Others(temp.Path(), "program"), std::vector<std::string>{});

  ASSERT_TRUE(CopyFileNoReplace(source, target));
  EXPECT_EQ(ReadBytes(target), std::string(5000, 'p'));
  EXPECT_EQ(fs::status(target).permissions(), fs::status(source).permissions());
  EXPECT_EQ(Others(temp.Path(), "program"), std::vector<std::string>{"copy"});
  EXPECT_FALSE(CopyFileNoReplace(temp.Path(), temp / "folder copy"));
  EXPECT_EQ(Others(temp.Path(), "program"), std::vector<std::string>{"copy"});
}

TEST(FilesTest, ProgramFileNameIsTheRunningExecutable) {
  const fs::path program = ProgramFileName();
  EXPECT_TRUE(program.is_absolute());
  EXPECT_TRUE(FileExists(program));
  // On Linux this link leads to the running program. Comparing the files themselves allows for two
  // spellings of one path.
  EXPECT_TRUE(fs::equivalent(program, "/proc/self/exe"));
  EXPECT_EQ(ProgramFolder(), WithTrailingBackslash(program.parent_path()));
  EXPECT_EQ(ProgramFolder().string().back(), '/');
}

}  // namespace
