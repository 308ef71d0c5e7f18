/*
 * Tests how node trees are saved as zlib streams and read back, with zlib itself as the
 * independent judge in both directions. Many tests load the same text once plain and once
 * compressed and expect the same tree and the same parse error. Others feed in damaged, cut or
 * tiny files and check what a failed load or save leaves behind: the file on disk, the name, the
 * tree and the number of threads. Several sizes are chosen to fall on or next to block bounds, so
 * changing them can empty a test of its purpose.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace fs = std::filesystem;

namespace {

// zlib's own inflate: every file written must be a stream that it reads back.
std::string ZlibInflate(const std::string& compressed) {
  // The zeroed struct selects zlib's default allocator and tells inflateInit that no input is
  // there yet.
  z_stream stream{};
  inflateInit(&stream);
  // The cast only satisfies zlib's non-const pointer type; inflate does not write to its input.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string text;
  char block[65536];
  int result = Z_OK;
  // A stream that breaks off cannot loop forever: with no input left to use, inflate returns
  // Z_BUF_ERROR, which ends the loop and leads to the throw below.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    result = inflate(&stream, Z_NO_FLUSH);
    // avail_out is the room left over, so the difference is what this round produced; the last
    // round usually fills only part of the block.
    text.append(block, sizeof block - stream.avail_out);
  }
  // Comes before the check of the result, so that zlib's state is freed on the throwing path too.
  inflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib cannot inflate the stream");
  return text;
}

// zlib's own deflate at a level, with a window of 2^windowBits bytes.
std::string ZlibDeflate(const std::string& text, int level, int windowBits) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest size that these settings can need, so the single call with
  // Z_FINISH has room for the whole stream and no loop is needed.
  std::string compressed(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = static_cast<uInt>(compressed.size());
  deflate(&stream, Z_FINISH);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  return compressed;
}

// The number of the process's threads, from the kernel's own count. A sanitizer's runtime may
// start a thread of its own along with the process's first one; one thread made and joined first
// keeps that out of the counts.
int ThreadCount() {
  static std::once_flag settled;
  std::call_once(settled, [] { std::thread([] {}).join(); });
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The label is 8 characters long and stoi skips the blank space after it, so a line with the
    // label, a tab and 3 gives 3.
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

// The count once it is back at the number: the kernel lets a joined thread go a moment after the
// join returns, longer on a busy machine. The last count when it is not back within a second.
int ThreadCountBackTo(int threads) {
  int count = ThreadCount();
  // Counts the sleeps rather than the clock: at most 200 of 5 ms each, so a busy machine can take
  // somewhat longer than a second.
  for (int waited = 0; count != threads && waited < 1000; waited += 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = ThreadCount();
  }
  return count;
}

// Node text of a catalogue-like tree of the given number of songs, each about 1 KB.
std::string SongsText(int songs) {
  // The fixed seed gives the same text on every run, so the sizes and cuts that the tests rely on
  // stay put.
  std::mt19937 random(11);
  std::string text = "<vm V=2>\r\n";
  for (int song = 1; song <= songs; ++song) {
    const std::string tag = "n" + IntToTextPadded(song, 4);
    std::string lyrics;
    // Every 60th character is a line break, 15 in the 900; the rest are random lower-case letters,
    // so nothing needs escaping and the text does not shrink to almost nothing.
    for (int i = 0; i < 900; ++i)
      lyrics += static_cast<char>(i % 60 == 59 ? '\n' : 'a' + random() % 26);
    text += "\t<" + tag + " k=\"" + std::to_string(song) + "\">\r\n\t\t<r>" + lyrics +
            "</r>\r\n\t\t<d>song " + std::to_string(song) + "</d>\r\n\t</" + tag + ">\r\n";
  }
  return text + "</vm>\r\n";
}

// GoogleTest makes a new fixture for each test, so file names may recur between tests without one
// seeing another's files.
class CompressedFilesTest : public ::testing::Test {
 protected:
  // Loads the bytes from a file through TCompressedXmlFile; the tree as text, after the parse
  // error.
  std::string Loaded(const std::string& name, const std::string& bytes) {
    WriteBytes(m_folder / name, bytes);
    TCompressedXmlFile file;
    const TLoadResult loaded = file.Open(m_folder / name);
    // Without a parse error the message is empty and the result starts with the line break; the
    // tests look at that first character to tell the two cases apart.
    return loaded.Message + "\n" + file.AsText("\t");
  }

  TFakePlatform m_platform;
  TTempFolder m_folder;
};

TEST_F(CompressedFilesTest, SaveWritesOneZlibStreamAtLevelOneThatOpenReadsBack) {
  TCompressedXmlFile file("vm");
  file.FileName = m_folder / "vm.db";
  TXMLNode* song = file.AddChild("n0001");
  // The values hold a space, angle brackets and a line break, which must survive both the text
  // form and the compression.
  song->SetAttribute("k", "v w");
  song->AddChild("title", "Sing <now>");
  song->AddChild("lyrics", "line 1\r\nline 2");
  file.AddChild("n0002");
  file.Save();

  const std::string bytes = ReadBytes(file.FileName);
  ASSERT_GE(bytes.size(), 2u);
  // 0x78 stands for deflate with a 32 KB window, and 0x01 carries the lowest level mark. Together
  // they must divide by 31: 0x7801 is 30721, or 31 times 991.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x01);
  EXPECT_EQ(DecompressText(bytes), file.AsText("\t"));

  TCompressedXmlFile read;
  EXPECT_EQ(read.Open(file.FileName).Message, "");
  EXPECT_EQ(read.Tag, "vm");
  EXPECT_EQ(read.ChildText("n0001>title"), "Sing <now>");
  EXPECT_EQ(read.FindChild("n0001")->GetAttribute("k"), "v w");
  EXPECT_EQ(read.AsText("\t"), file.AsText("\t"));
}

TEST_F(CompressedFilesTest, WrittenFilesAreZlibStreamsThatZlibReadsBack) {
  TCompressedXmlFile sample;
  ASSERT_EQ(sample.Open(fs::path(VLM_SAMPLE_DIR) / "vm.txt").Message, "");
  ASSERT_GT(sample.TotalCount(), 100);
  // Save writes to FileName, so this points it into the temporary folder and away from the sample.
  sample.FileName = m_folder / "sample.db";
  sample.Save();

  const fs::path generated = m_folder / "generated.db";
  const std::string command =
      std::string("'") + VLMDB_PATH + "' gen '" + generated.string() + "' --songs 300 >/dev/null";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code; WEXITSTATUS has a meaning only once
  // WIFEXITED holds.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  for (const fs::path& path : {m_folder / "sample.db", generated}) {
    const std::string bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 2u) << path;
    EXPECT_EQ(bytes.substr(0, 2), "\x78\x01") << path;
    TCompressedXmlFile file;
    EXPECT_EQ(file.Open(path).Message, "") << path;
    // Inflated by zlib rather than by DecompressText, so that an error shared by the project's own
    // writer and reader cannot cancel itself out.
    EXPECT_EQ(ZlibInflate(bytes), file.AsText("\t")) << path;
  }
  TCompressedXmlFile reopened;
  EXPECT_TRUE(reopened.Open(m_folder / "sample.db").Ok());
  EXPECT_EQ(reopened.AsText("\t"), sample.AsText("\t"));
}

TEST_F(CompressedFilesTest, ReadsFilesThatZlibWroteAtAnyLevelAndWindow) {
  const std::string text = SongsText(400);
  const std::string expected = Loaded("plain.db", text);
  ASSERT_EQ(expected.substr(0, 1), "\n");  // no parse error
  // Level 0 stores the text uncompressed, and a window of 9 bits is 512 bytes against 32 KB for
  // 15, so the reader meets different block kinds and window sizes in the header.
  for (const int level : {0, 1, 6, 9}) {
    for (const int windowBits : {9, 15}) {
      EXPECT_EQ(Loaded("zlib.db", ZlibDeflate(text, level, windowBits)), expected)
          << level << " " << windowBits;
    }
  }
}

TEST_F(CompressedFilesTest, ATextThatBreaksOffLoadsAsFarAsThePlainTextDoes) {
  // Cut at places spread over the inflated blocks, inside texts and inside tags.
  const std::string text = SongsText(1500);
  // Makes sure that the cut at 700001 falls well inside the text.
  ASSERT_GT(text.size(), 1200000u);
  // 262144 is 2^18, and 262150 lies just past it. The last cut drops exactly the 7 bytes of the
  // closing vm tag and its line break, so only the end of the root is missing.
  for (const std::size_t cut : {std::size_t{100}, std::size_t{262144}, std::size_t{262150},
                                std::size_t{700001}, text.size() - 7}) {
    const std::string broken = text.substr(0, cut);
    const std::string expected = Loaded("plain.db", broken);
    // Without an error in the plain load, the comparison below would not show that the compressed
    // load reports the same one.
    ASSERT_NE(expected.substr(0, 1), "\n") << cut;  // a parse error
    EXPECT_EQ(Loaded("compressed.db", CompressText(broken)), expected) << cut;
  }
  EXPECT_EQ(Loaded("whole.db", CompressText(text)), Loaded("plain.db", text));
}

TEST_F(CompressedFilesTest, ReadsTextsOfWholeBlocksCompletely) {
  // One and two times 2^18 bytes: the last block is full, so no short block announces the end of
  // the text.
  for (const std::size_t size : {std::size_t{262144}, std::size_t{524288}}) {
    const std::string head = "<r><t>";
    const std::string tail = "</t></r>";
    // The tags take 6 and 8 bytes, so the first size leaves 262130 times x.
    const std::string text = head + std::string(size - head.size() - tail.size(), 'x') + tail;
    WriteBytes(m_folder / "blocks.db", CompressText(text));
    TCompressedXmlFile file;
    EXPECT_EQ(file.Open(m_folder / "blocks.db").Message, "") << size;
    EXPECT_EQ(file.ChildText("t").size(), size - head.size() - tail.size());
  }
}

TEST_F(CompressedFilesTest, PayloadsInACompressedFileKeepTheirBytes) {
  std::string payload;
  std::mt19937 random(3);
  // The cast keeps the low 8 bits, so the payload can hold zero bytes and angle brackets that a
  // parser must not take for markup.
  for (int i = 0; i < 300000; ++i) payload += static_cast<char>(random());
  const std::string filler = SongsText(700);
  // Cuts the 8 characters of the opening vm tag and the last 9, the closing tag with the line
  // breaks on both sides of it. The songs left over put the payload about 671000 bytes into the
  // text, so its 300000 bytes run across the multiple of 262144 at 786432.
  const std::string text = "<r>" + filler.substr(8, filler.size() - 17) +
                           "<p BINARY_SIZE=\"300000\" BINARY_TYPE=\"bin\">" + payload +
                           "</p><q>after</q><s BINARY_TYPE=\"x.png\" /></r>";
  const std::string expected = Loaded("plain.db", text);
  ASSERT_EQ(expected.substr(0, 1), "\n");

  WriteBytes(m_folder / "payload.db", CompressText(text));
  TCompressedXmlFile file;
  const TLoadResult loaded = file.Open(m_folder / "payload.db");
  EXPECT_EQ(loaded.Message + "\n" + file.AsText("\t"), expected);
  TXMLNode* node = file.FindChild("p");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->BinarySize(), 300000);
  EXPECT_EQ(node->BinaryType(), "bin");
  node->SaveBinaryToFile(m_folder / "payload.bin");
  EXPECT_EQ(ReadBytes(m_folder / "payload.bin"), payload);
  // The sibling behind the payload is found only if the parse went on exactly after its last byte.
  EXPECT_EQ(file.ChildText("q"), "after");
  EXPECT_EQ(file.FindChild("s")->BinaryType(), "png");
  // A type without a size names a kind of data but brings none along.
  EXPECT_FALSE(file.FindChild("s")->HasBinary());
}

TEST_F(CompressedFilesTest, DamagedStreamsFailWithZlibsReasonAndLeaveEverythingAsItWas) {
  const std::string text = SongsText(300);
  const std::string good = CompressText(text);
  // Works on a copy, so each case damages the good stream in one place only.
  const auto changed = [&](std::size_t position, char byte) {
    std::string damaged = good;
    damaged[position] = byte;
    return damaged;
  };
  // The two header bytes, read as one number, must divide by 31. 0x7802 leaves a remainder of 1
  // and fails there, while 0x7918 (31 times 1000), 0x881c and 0x783f divide, so those cases get
  // past this check and fail on the method, the window and the dictionary flag instead. In the
  // block type case, the low three bits of 0x07 mark a last block of type 3, which deflate does
  // not define. The last four bytes of a stream are its checksum.
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Reason;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "unexpected end of compressed data"},
      {"no trailer", good.substr(0, good.size() - 4), "unexpected end of compressed data"},
      {"checksum", changed(good.size() - 1, static_cast<char>(good.back() ^ 1)),
       "incorrect data check"},
      {"header check", changed(1, '\x02'), "incorrect header check"},
      {"method", std::string("\x79\x18") + good.substr(2), "unknown compression method"},
      {"window", std::string("\x88\x1c") + good.substr(2), "invalid window size"},
      {"dictionary", std::string("\x78\x3f") + good.substr(2), "invalid compressed data"},
      {"block type", std::string("\x78\x01\x07") + good.substr(3), "invalid block type"},
      {"garbage", std::string(100, '\x01'), "incorrect header check"},
  };
  // Taken before the first Open, as the number to which each failed load must return.
  const int threads = ThreadCount();
  for (const auto& c : cases) {
    const fs::path path = m_folder / c.Name;
    WriteBytes(path, c.Bytes);
    TCompressedXmlFile file;
    // The old name and the child show what a failed Open touches: the name stays, but the tree
    // ends up empty.
    file.FileName = "before.db";
    file.AddChild("stale");
    try {
      static_cast<void>(file.Open(path));
      ADD_FAILURE() << c.Name << " opened";
    } catch (const TStreamError& error) {
      EXPECT_EQ(
          std::string(error.what()),
          "File " + path.string() + " is neither node text nor compressed node text: " + c.Reason)
          << c.Name;
    }
    EXPECT_EQ(file.FileName, "before.db") << c.Name;
    EXPECT_EQ(file.Count(), 0) << c.Name;
    EXPECT_EQ(file.AttributeCount(), 0) << c.Name;
    EXPECT_EQ(ReadBytes(path), c.Bytes) << c.Name;
    // A load that throws must end its threads as well, not only one that succeeds.
    EXPECT_EQ(ThreadCountBackTo(threads), threads) << c.Name;
  }
  EXPECT_THROW(DecompressText(good.substr(0, good.size() / 2)), std::runtime_error);
  EXPECT_EQ(DecompressText(good), text);
  EXPECT_EQ(DecompressText(ZlibDeflate(text, 9, 15)), text);
}

TEST_F(CompressedFilesTest, NoThreadOutlivesAnOpen) {
  WriteBytes(m_folder / "vm.db", CompressText(SongsText(500)));
  // Counted after the file is written, so that only the Open lies between the two counts.
  const int threads = ThreadCount();
  TCompressedXmlFile file;
  EXPECT_TRUE(file.Open(m_folder / "vm.db").Ok());
  EXPECT_EQ(file.Count(), 500);
  EXPECT_EQ(ThreadCountBackTo(threads), threads);
}

TEST_F(CompressedFilesTest, TheInflatingStreamKeepsWhatItGaveOnlyFromTheFirstSizeOrSeek) {
  const std::string text = SongsText(2000);
  WriteBytes(m_folder / "vm.db", CompressText(text));
  TInflatingStream stream(
      std::make_unique<TwsFileStream>(m_folder / "vm.db", TwsFileStream::TMode::fmRead));
  // This read comes before the first call of Size or SetPosition, so the stream has not yet begun
  // to keep what it gives out; that is why going back to 0 fails below.
  std::string read(1500000, '\0');
  ASSERT_EQ(stream.Read(read.data(), read.size()), read.size());
  EXPECT_EQ(read, text.substr(0, read.size()));
  EXPECT_EQ(stream.Position(), 1500000);
  EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(text.size()));
  EXPECT_THROW(stream.SetPosition(0), TStreamError);
  EXPECT_THROW(stream.Write("x", 1), TStreamError);

  // Only 1000 bytes back from where the first read ended, which still works. The 3000 bytes then
  // join 1000 that were already given out with 2000 new ones.
  stream.SetPosition(1499000);
  std::string again(3000, '\0');
  ASSERT_EQ(stream.Read(again.data(), again.size()), again.size());
  EXPECT_EQ(again, text.substr(1499000, 3000));
  stream.SetPosition(static_cast<std::int64_t>(text.size()) - 5);
  // A read near the end gives the 5 bytes that are left, and the next one gives 0 instead of
  // throwing.
  EXPECT_EQ(stream.Read(again.data(), again.size()), 5u);
  EXPECT_EQ(stream.Read(again.data(), again.size()), 0u);
  EXPECT_NO_THROW(stream.CheckSource());
}

TEST_F(CompressedFilesTest, LargeTreeIsCompressedPieceByPieceIntoOneStream) {
  TCompressedXmlFile file("vm");
  file.FileName = m_folder / "vm.db";
  std::mt19937 random(7);
  for (int song = 1; song <= 400; ++song) {
    std::string lyrics;
    // 400 songs of 9000 letters make 3.6 million bytes, above the 3 MB (3145728) asserted below.
    for (int i = 0; i < 9000; ++i) lyrics += static_cast<char>('a' + random() % 26);
    file.AddChild("n" + IntToTextPadded(song, 4))->AddChild("r", lyrics);
  }
  const std::string text = file.AsText("\t");
  ASSERT_GT(text.size(), 3u << 20);
  std::string pieces;
  int count = 0;
  file.WriteText("\t", [&](const std::string& piece) {
    pieces += piece;
    ++count;
  });
  // The pieces must join up to the same text as AsText, with nothing lost or repeated at the
  // seams.
  EXPECT_EQ(pieces, text);
  EXPECT_GE(count, 3);

  file.Save();
  EXPECT_EQ(DecompressText(ReadBytes(file.FileName)), text);
}

TEST_F(CompressedFilesTest, TellsPlainTextFromCompressedDataByTheFirstBytes) {
  // What decides is an opening tag right at the start: its closing bracket passes at offset 2 or
  // 27 but not at 1 or 62, and neither a control character in the tag nor anything before it is
  // accepted. The rejected texts are then taken for compressed data and fail as such.
  const struct {
    const char* Name;
    std::string Bytes;
    bool Loads;
  } cases[] = {
      {"plain", "<r><a>1</a></r>", true},
      {"attributes", "<root version=\"2\" other=\"x\"><a>1</a></root>", true},
      {"bom", "\xEF\xBB\xBF<r><a>1</a></r>", false},
      {"blank", " <r><a>1</a></r>", false},
      {"line break", "\r\n<r><a>1</a></r>", false},
      {"control in tag", "<r\t><a>1</a></r>", false},
      {"late close", "<r" + std::string(60, ' ') + "><a>1</a></r>", false},
      {"tag too short", "<>xxxx<r><a>1</a></r>", false},
  };
  for (const auto& c : cases) {
    const fs::path path = m_folder / c.Name;
    WriteBytes(path, c.Bytes);
    TCompressedXmlFile file;
    if (c.Loads) {
      EXPECT_TRUE(file.Open(path).Ok());
      EXPECT_EQ(file.ChildText("a"), "1") << c.Name;
    } else {
      EXPECT_THROW(static_cast<void>(file.Open(path)), TStreamError) << c.Name;
    }
  }
  // The content decides, not the name: plain text under a .db name loads as well.
  TXmlFile plain("r");
  plain.AddChild("a", "1");
  plain.SaveTextToFile(m_folder / "written.db");
  TCompressedXmlFile file;
  EXPECT_TRUE(file.Open(m_folder / "written.db").Ok());
  EXPECT_EQ(file.ChildText("a"), "1");
}

TEST_F(CompressedFilesTest, AFileOfFewerThanFourBytesIsParsedAsText) {
  for (const std::string bytes : {"", "<a>", "xyz"}) {
    WriteBytes(m_folder / "tiny.db", bytes);
    TCompressedXmlFile file;
    const TLoadResult loaded = file.Open(m_folder / "tiny.db");
    EXPECT_EQ(file.Count(), 0) << bytes;
    // So short a file gives a failed result instead of the TStreamError that longer unreadable
    // data throws.
    EXPECT_FALSE(loaded.Ok()) << bytes;
  }
}

TEST_F(CompressedFilesTest, DamagedCompressedDataFailsWithoutChangingTheName) {
  TCompressedXmlFile good;
  good.FileName = m_folder / "good.db";
  good.AddChild("a", std::string(5000, 'q'));
  good.Save();
  const std::string bytes = ReadBytes(good.FileName);

  const std::pair<const char*, std::string> cases[] = {
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"no trailer", bytes.substr(0, bytes.size() - 4)},
      {"flipped",
       [&] {
         std::string damaged = bytes;
         // XOR with a nonzero value changes the byte whatever it was, so this case is damaged for
         // certain.
         damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
         return damaged;
       }()},
      {"garbage", std::string(100, '\x01')},
  };
  for (const auto& [name, damaged] : cases) {
    const fs::path path = m_folder / name;
    WriteBytes(path, damaged);
    TCompressedXmlFile file;
    file.FileName = "before.db";
    file.AddChild("stale");
    EXPECT_THROW(file.Open(path), TStreamError) << name;
    EXPECT_EQ(file.FileName, "before.db") << name;
    EXPECT_EQ(file.Count(), 0) << name;
    EXPECT_EQ(ReadBytes(path), damaged) << name;
  }
}

TEST_F(CompressedFilesTest, ReadsDecompressedContentOfExactlyOneBlock) {
  const std::string head = "<r><t>";
  const std::string tail = "</t></r>";
  // 65536 less the 14 bytes of tags leaves 65522 times x.
  const std::string text = head + std::string(65536 - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(text.size(), 65536u);
  WriteBytes(m_folder / "block.db", CompressText(text));
  TCompressedXmlFile file;
  EXPECT_EQ(file.Open(m_folder / "block.db").Message, "");
  EXPECT_EQ(file.ChildText("t").size(), 65536u - head.size() - tail.size());
  EXPECT_EQ(DecompressText(CompressText("")), "");
}

TEST_F(CompressedFilesTest, ASaveThatFailsPartWayLeavesTheOldFile) {
  TCompressedXmlFile file("vm");
  file.FileName = m_folder / "vm.db";
  file.AddChild("a", "old");
  file.Save();
  const std::string old = ReadBytes(file.FileName);
  std::mt19937 random(7);
  std::string noise;
  // Random letters carry about 4.7 bits each, so 200000 of them need well over 100000 bytes even
  // when compressed. One repeated letter could shrink below the limit of 4096, and the save would
  // succeed.
  for (int i = 0; i < 200000; ++i) noise += static_cast<char>('a' + random() % 26);
  file.AddChild("big", noise);
  {
    // The inner block ends the limit's lifetime before the old file is checked.
    TFileSizeLimit limit(4096);
    EXPECT_THROW(file.Save(), TStreamError);
  }
  EXPECT_EQ(ReadBytes(file.FileName), old);
  // The folder holds one entry, the old file, so the failed save left no half-written file beside
  // it.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), fs::directory_iterator()), 1);
}

TEST_F(CompressedFilesTest, SaveCopyWritesCompressedUnderTheOtherName) {
  TCompressedXmlFile file("vm");
  file.FileName = m_folder / "vm.db";
  file.AddChild("a", "1");
  file.SaveCopy(m_folder / "copy.db");
  EXPECT_EQ(file.FileName, m_folder / "vm.db");
  // The tree was not saved under its own name, so a copy must not create that file on the side.
  EXPECT_FALSE(FileExists(file.FileName));
  EXPECT_EQ(DecompressText(ReadBytes(m_folder / "copy.db")), file.AsText("\t"));
}

}  // namespace
