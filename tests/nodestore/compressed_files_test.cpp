#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace fs = std::filesystem;

namespace {

class CompressedFilesTest : public ::testing::Test {
 protected:
  TPlatformGuard m_platform;
  TTempFolder m_folder;
};

TEST_F(CompressedFilesTest, SaveWritesOneZlibStreamAtLevelOneThatOpenReadsBack) {
  TCompressedXmlFile file("vm");
  file.FileName = m_folder / "vm.db";
  TXMLNode* song = file.AddChild("n0001");
  song->SetAttribute("k", "v w");
  song->AddChild("title", "Sing <now>");
  song->AddChild("lyrics", "line 1\r\nline 2");
  file.AddChild("n0002");
  file.Save();

  const std::string bytes = ReadBytes(file.FileName);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x01);
  EXPECT_EQ(DecompressText(bytes), file.AsText("\t"));

  TCompressedXmlFile read;
  read.Open(file.FileName);
  EXPECT_EQ(XmlParseError(), "");
  EXPECT_EQ(read.Tag, "vm");
  EXPECT_EQ(read.ChildText("n0001>title"), "Sing <now>");
  EXPECT_EQ(read.FindChild("n0001")->GetAttribute("k"), "v w");
  EXPECT_EQ(read.AsText("\t"), file.AsText("\t"));
}

TEST_F(CompressedFilesTest, LargeTreeIsCompressedPieceByPieceIntoOneStream) {
  TCompressedXmlFile file("vm");
  file.FileName = m_folder / "vm.db";
  std::mt19937 random(7);
  for (int song = 1; song <= 400; ++song) {
    std::string lyrics;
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
  EXPECT_EQ(pieces, text);
  EXPECT_GE(count, 3);

  file.Save();
  EXPECT_EQ(DecompressText(ReadBytes(file.FileName)), text);
}

TEST_F(CompressedFilesTest, TellsPlainTextFromCompressedDataByTheFirstBytes) {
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
      file.Open(path);
      EXPECT_EQ(file.ChildText("a"), "1") << c.Name;
    } else {
      EXPECT_THROW(file.Open(path), TStreamError) << c.Name;
    }
  }
  TXmlFile plain("r");
  plain.AddChild("a", "1");
  plain.SaveTextToFile(m_folder / "written.db");
  TCompressedXmlFile file;
  file.Open(m_folder / "written.db");
  EXPECT_EQ(file.ChildText("a"), "1");
}

TEST_F(CompressedFilesTest, AFileOfFewerThanFourBytesIsParsedAsText) {
  for (const std::string bytes : {"", "<a>", "xyz"}) {
    WriteBytes(m_folder / "tiny.db", bytes);
    TCompressedXmlFile file;
    file.Open(m_folder / "tiny.db");
    EXPECT_EQ(file.Count(), 0) << bytes;
    EXPECT_NE(XmlParseError(), "") << bytes;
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
  const std::string text = head + std::string(65536 - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(text.size(), 65536u);
  WriteBytes(m_folder / "block.db", CompressText(text));
  TCompressedXmlFile file;
  file.Open(m_folder / "block.db");
  EXPECT_EQ(XmlParseError(), "");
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
  for (int i = 0; i < 200000; ++i) noise += static_cast<char>('a' + random() % 26);
  file.AddChild("big", noise);
  {
    TFileSizeLimit limit(4096);
    EXPECT_THROW(file.Save(), TStreamError);
  }
  EXPECT_EQ(ReadBytes(file.FileName), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), fs::directory_iterator()), 1);
}

TEST_F(CompressedFilesTest, SaveCopyWritesCompressedUnderTheOtherName) {
  TCompressedXmlFile file("vm");
  file.FileName = m_folder / "vm.db";
  file.AddChild("a", "1");
  file.SaveCopy(m_folder / "copy.db");
  EXPECT_EQ(file.FileName, m_folder / "vm.db");
  EXPECT_FALSE(FileExists(file.FileName));
  EXPECT_EQ(DecompressText(ReadBytes(m_folder / "copy.db")), file.AsText("\t"));
}

}  // namespace
