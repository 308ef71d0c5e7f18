/*
 * Exercises saving and loading node trees on disk, including failed writes and damaged files. A
 * tree is built in memory, written through one of the save paths, then compared byte for byte or
 * read back, while folder listings show which helper files remain. Small subclasses override the
 * virtual write and save methods to watch or disturb a save from inside. The retry question for
 * sub files is set through a free function, so a test that sets it must clear it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"
#include "util/files.h"

namespace fs = std::filesystem;

namespace {

// Directory iteration has no fixed order, so the sort is what lets callers compare the result with
// a literal list. Subfolders are named but not entered.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class NodeFilesTest : public ::testing::Test {
 protected:
  TFakePlatform m_platform;
  TTempFolder m_folder;
};

// A missing file is no error: the status is Ok and the message empty. The old children go, yet the
// name is kept, which lets a later Save create the file.
TEST_F(NodeFilesTest, OpenOfAMissingFileGivesAnEmptyTreeAndKeepsTheName) {
  TXmlFile file;
  file.AddChild("old");
  const TLoadResult loaded = file.Open(m_folder / "none.db");
  EXPECT_EQ(file.Count(), 0);
  EXPECT_EQ(file.FileName, m_folder / "none.db");
  EXPECT_EQ(loaded.Status, TLoadStatus::Ok);
  EXPECT_EQ(loaded.Message, "");
}

TEST_F(NodeFilesTest, SaveWritesTheTabbedTextAndOpenReadsItBack) {
  TXmlFile file("settings");
  file.AddChild("a", "x<y");
  file.AddChild("g")->AddChild("b", "1");
  file.FileName = m_folder / "sub" / "s.db";
  file.Save();
  // Each level adds one tab, so the inner b gets two, and lines end in CR LF. The < of "x<y" is
  // stored as [ and announced by EN=S, which tells the reader to turn it back. Save also had to
  // create the folder "sub".
  EXPECT_EQ(ReadBytes(file.FileName),
            "<settings V=2>\r\n\t<a EN=S>x[y</a>\r\n\t<g>\r\n\t\t<b>1</b>\r\n\t</g>\r\n"
            "</settings>\r\n");
  TXmlFile read;
  EXPECT_TRUE(read.Open(file.FileName).Ok());
  EXPECT_EQ(read.AsText("\t"), file.AsText("\t"));

  TXmlFile unnamed;
  unnamed.AddChild("a");
  unnamed.Save();  // no name: nothing to do
  EXPECT_FALSE(unnamed.SaveTextToFile(""));
}

TEST_F(NodeFilesTest, ATextSaveThatFailsPartWayLeavesTheOldFile) {
  TXmlFile file;
  file.FileName = m_folder / "data.db";
  file.AddChild("a", "old");
  file.Save();
  const std::string old = ReadBytes(file.FileName);
  file.AddChild("big", std::string(100000, 'x'));
  {
    // The limit lies far below the 100000 characters of "big", so the write breaks off after it
    // has begun. The block ends the limit before the comparisons.
    TFileSizeLimit limit(4096);
    EXPECT_THROW(file.Save(), TStreamError);
  }
  EXPECT_EQ(ReadBytes(file.FileName), old);
  EXPECT_EQ(Names(m_folder.Path()), std::vector<std::string>{"data.db"});
}

TEST_F(NodeFilesTest, SafeSaveKeepsABackupOnlyWhenAskedAndClearsALeftoverNewFile) {
  const fs::path data = m_folder / "data.db";
  WriteBytes(data, "old content");
  WriteBytes(m_folder / "data.db.new", "leftover");
  TXMLNode tree("t");
  tree.AddChild("a", "1");
  // After the path come the indent per level, whether to keep a backup and whether to check the
  // written bytes. The backup replaces the extension, giving data.~bak, while the new file appends
  // to it, giving data.db.new; a leftover under that name must neither block the save nor survive
  // it.
  tree.SaveToFileEx(data, 1, true, false);
  EXPECT_EQ(ReadBytes(data), "<t V=2>\r\n <a>1</a>\r\n</t>\r\n");
  EXPECT_EQ(ReadBytes(m_folder / "data.~bak"), "old content");
  EXPECT_EQ(Names(m_folder.Path()), (std::vector<std::string>{"data.db", "data.~bak"}));

  fs::remove(m_folder / "data.~bak");
  tree.AddChild("b");
  tree.SaveToFile(data);
  EXPECT_EQ(ReadBytes(data), "<t V=2><a>1</a><b /></t>");
  EXPECT_EQ(Names(m_folder.Path()), std::vector<std::string>{"data.db"});
}

// Even with backup and check both asked for, a failed write must end as if it had never been
// tried: old bytes in place, no backup, no helper file.
TEST_F(NodeFilesTest, SafeSaveThatCannotWriteThrowsAndLeavesTheOldFile) {
  const fs::path data = m_folder / "data.db";
  WriteBytes(data, "old content");
  TXMLNode tree("t");
  tree.AddChild("big", std::string(100000, 'x'));
  {
    TFileSizeLimit limit(4096);
    EXPECT_THROW(tree.SaveToFileEx(data, 0, true, true), TStreamError);
  }
  EXPECT_EQ(ReadBytes(data), "old content");
  EXPECT_EQ(Names(m_folder.Path()), std::vector<std::string>{"data.db"});
  // A plain node save does not create missing folders, unlike TXmlFile::Save; it throws.
  EXPECT_THROW(tree.SaveToFile(m_folder / "no" / "folder.db"), TStreamError);
}

// A tree whose text comes out differently on every write, as if the disk altered the bytes.
class TDriftingNode : public TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  const TPlatform* Services() const override { return &Bundle; }
  // Saving and checking both write the tree through this virtual method. Raising the count first
  // gives each pass its own text, "write 1" and then "write 2", so a check cannot match.
  void WriteNode(TStream& stream, int indent) override {
    ++Writes;
    Text = "write " + std::to_string(Writes);
    TXMLNode::WriteNode(stream, indent);
  }
  int Writes = 0;
  TPlatform Bundle;
};

TEST_F(NodeFilesTest, ACheckThatFindsOtherBytesWritesOnceMoreWithoutCheckOrNewBackup) {
  const fs::path data = m_folder / "data.db";
  WriteBytes(data, "original");
  TDriftingNode tree("t");
  tree.Bundle = m_platform.Bundle();
  tree.SaveToFileEx(data, 0, true, true);
  // Write 1 goes to the file, write 2 is made for the comparison and differs, and write 3 replaces
  // the file. Another check would have raised the count to 4, and another backup would have held
  // "write 1" instead of "original".
  EXPECT_EQ(tree.Writes, 3);
  EXPECT_EQ(ReadBytes(data), "<t V=2>write 3</t>");
  EXPECT_EQ(ReadBytes(m_folder / "data.~bak"), "original");
  EXPECT_EQ(m_platform.Ui.ProcessMessagesCalls, 1);

  TXMLNode steady("t");
  steady.SaveToFileEx(data, 0, false, true);
  EXPECT_EQ(ReadBytes(data), "<t V=2 />");
}

// A file class that records its saves, as the data classes built on it do.
class TRecordingFile : public TXmlFile {
 public:
  // Notes the name before the base class writes, so the record shows which FileName was in force
  // during the save even if the caller restores it afterwards.
  void Save() override {
    Saved.push_back(FileName);
    TXmlFile::Save();
  }
  std::vector<fs::path> Saved;
};

TEST_F(NodeFilesTest, SaveAsKeepsTheNewNameOnlyWhenAdoptingIt) {
  TRecordingFile file;
  file.FileName = m_folder / "main.db";
  file.AddChild("a");
  // SaveCopy swaps the name just for the duration of the virtual Save: the record holds copy.db,
  // yet FileName is main.db again and no main.db appears.
  file.SaveCopy(m_folder / "copy.db");
  EXPECT_EQ(file.FileName, m_folder / "main.db");
  EXPECT_EQ(file.Saved, std::vector<fs::path>{m_folder / "copy.db"});
  EXPECT_TRUE(FileExists(m_folder / "copy.db"));
  EXPECT_FALSE(FileExists(m_folder / "main.db"));

  file.SaveAs(m_folder / "other.db", true);
  EXPECT_EQ(file.FileName, m_folder / "other.db");
  // A folder cannot be written as a file. Although adoption is asked for, the failed save puts the
  // former name back.
  EXPECT_THROW(file.SaveAs(m_folder.Path(), true), TStreamError);
  EXPECT_EQ(file.FileName, m_folder / "other.db");
}

TXMLNode* AddSubFileNode(TXMLNode& root, const std::string& name) {
  TXMLNode* node = root.AddChild("lyrics");
  node->SetAttribute("_sub", name);
  node->AddChild("line", "first");
  node->AddChild("line2", "a<b");
  return node;
}

// SaveWithSubFiles moves the children of a node marked with "_sub" into a file of that name in the
// folder _sub beside the main file, and LoadWithSubFiles brings them back. Open and SaveToFile
// take no notice of the mark.
TEST_F(NodeFilesTest, SubFilesHoldTheContentOfMarkedNodesOnlyDuringSubFileOperations) {
  const fs::path main = m_folder / "main.db";
  TXmlFile tree("root");
  tree.SetServices(m_platform.Bundle());
  AddSubFileNode(tree, "song1");
  tree.AddChild("plain", "p");
  tree.SaveWithSubFiles(main);

  EXPECT_EQ(ReadBytes(main), "<root V=2><lyrics _sub=\"song1\"></lyrics><plain>p</plain></root>");
  const fs::path subFile = m_folder / "_sub" / "song1.xmlsub";
  // The sub file begins at a node that is not a root, hence no V=2.
  EXPECT_EQ(ReadBytes(subFile),
            "<lyrics _sub=\"song1\"><line>first</line><line2 EN=S>a[b</line2></lyrics>");

  TXmlFile plainLoad;
  EXPECT_TRUE(plainLoad.Open(main).Ok());
  EXPECT_EQ(plainLoad.FindChild("lyrics")->Count(), 0);

  TXmlFile loaded;
  loaded.SetServices(m_platform.Bundle());
  EXPECT_EQ(loaded.LoadWithSubFiles(main).Message, "");
  EXPECT_EQ(loaded.ChildText("lyrics>line2"), "a<b");
  EXPECT_EQ(loaded.FindChild("lyrics")->GetAttribute("_sub"), "song1");
  EXPECT_EQ(loaded.ChildText("plain"), "p");

  // With main gone, the text compared below can come only from the next save, which writes the
  // children in place although the mark is still there.
  fs::remove(main);
  loaded.SaveToFile(main);
  EXPECT_EQ(ReadBytes(main),
            "<root V=2><lyrics _sub=\"song1\"><line>first</line><line2 EN=S>a[b</line2>"
            "</lyrics><plain>p</plain></root>");
  EXPECT_TRUE(m_platform.Ui.Messages.empty());
}

// A name with a separator, "..", or an empty name is not used for a sub file, so those children
// stay in the main file. The folder is created all the same but remains empty.
TEST_F(NodeFilesTest, ASubFileNameThatIsNoPlainFileNameIsAnOrdinaryAttribute) {
  const fs::path main = m_folder / "main.db";
  TXmlFile tree("root");
  for (const char* name : {"../escape", "a/b", "..", ""}) AddSubFileNode(tree, name);
  tree.SaveWithSubFiles(main);
  EXPECT_EQ(Names(m_folder.Path()), (std::vector<std::string>{"_sub", "main.db"}));
  EXPECT_TRUE(fs::is_empty(m_folder / "_sub"));
  TXmlFile loaded;
  EXPECT_TRUE(loaded.LoadWithSubFiles(main).Ok());
  EXPECT_EQ(loaded.AsText("\t"), tree.AsText("\t"));
}

TEST_F(NodeFilesTest, ASubFileThatCannotBeWrittenIsOfferedAgainUntilTheUserGivesUp) {
  const fs::path main = m_folder / "main.db";
  // A plain file under the folder's name makes every attempt to write below it fail, whatever the
  // user answers.
  WriteBytes(m_folder / "_sub", "a file where the folder should be");
  TXmlFile tree("root");
  tree.SetServices(m_platform.Bundle());
  AddSubFileNode(tree, "s");
  // Without an owner's answer the write gives up at once.
  tree.SaveWithSubFiles(main);
  EXPECT_TRUE(m_platform.Ui.Messages.empty());
  EXPECT_EQ(ReadBytes(main), "<root V=2><lyrics _sub=\"s\"></lyrics></root>");

  // Yes leads to a second attempt, which fails and asks again; No then ends it. Hence two
  // messages.
  m_platform.Ui.Answers = {TMsgResult::mrYes, TMsgResult::mrNo};
  SetSubFileRetry([this](const std::string& question) {
    return m_platform.Ui.MessageBox(question, "", TMsgButtons::mbYesNo, TMsgKind::mkError) ==
           TMsgResult::mrYes;
  });
  tree.SaveWithSubFiles(main);
  // The callback captures the fixture, so it must be cleared before the test returns; otherwise a
  // later save could call into a destroyed object.
  SetSubFileRetry({});
  ASSERT_EQ(m_platform.Ui.Messages.size(), 2u);
  const TFakeMessage& message = m_platform.Ui.Messages[0];
  EXPECT_EQ(message.Text, "Error (1) writing file " + (m_folder / "_sub" / "s.xmlsub").string() +
                              "\r\nTry again?");
  EXPECT_EQ(message.Buttons, TMsgButtons::mbYesNo);
  EXPECT_EQ(message.Kind, TMsgKind::mkError);
  EXPECT_EQ(ReadBytes(main), "<root V=2><lyrics _sub=\"s\"></lyrics></root>");
}

TEST_F(NodeFilesTest, ASubFileThatCannotBeWrittenIsNotOfferedAgainWithoutAWindowSystem) {
  const fs::path main = m_folder / "main.db";
  WriteBytes(m_folder / "_sub", "a file where the folder should be");
  TXmlFile tree("root");
  AddSubFileNode(tree, "s");
  tree.SaveWithSubFiles(main);
  EXPECT_TRUE(m_platform.Ui.Messages.empty());
  EXPECT_EQ(ReadBytes(main), "<root V=2><lyrics _sub=\"s\"></lyrics></root>");
}

TEST_F(NodeFilesTest, PayloadsSavedToAFileStayReadableFromIt) {
  const fs::path data = m_folder / "data.db";
  TXMLNode tree("t");
  TXMLNode* pic = tree.AddChild("pic");
  pic->SetBinary(std::make_unique<TXMLBinaryInfo>());
  pic->Binary()->Kind = TXMLBinaryInfo::bkWideText;
  pic->Binary()->WideText = u"<>";
  tree.AddChild("after", "a");
  tree.SaveToFile(data);
  const std::string bytes = ReadBytes(data);
  // Two UTF-16 units make four bytes, low byte first. The explicit length is needed because the
  // bytes include zeros, and BINARY_SIZE lets the reader pass over brackets inside the payload.
  EXPECT_EQ(bytes, "<t V=2><pic BINARY_SIZE=\"4\" BINARY_TYPE=\"WS\">" + std::string("<\0>\0", 4) +
                       "</pic><after>a</after></t>");
  ASSERT_NE(tree.KeptStream(), nullptr);
  // The save has turned the wide text into a section of the file just written, so the payload now
  // depends on the stream that the tree keeps.
  EXPECT_EQ(pic->Binary()->Kind, TXMLBinaryInfo::bkSection);
  EXPECT_EQ(pic->Binary()->SectionStream, tree.KeptStream());

  TXMLNode loaded;
  EXPECT_TRUE(loaded.LoadFromFile(data).Ok());
  ASSERT_NE(loaded.KeptStream(), nullptr);
  ASSERT_TRUE(loaded.FindChild("pic")->HasBinary());
  EXPECT_EQ(loaded.ChildText("after"), "a");

  // Saved over the file its payload comes from, and again after that.
  loaded.SaveToFileEx(data, 0, true, true);
  // The first save left the payload pointing into the file it wrote; this one has to read from
  // there while replacing that same file.
  loaded.SaveToFileEx(data, 0, true, true);
  EXPECT_EQ(ReadBytes(data), bytes);
  EXPECT_EQ(ReadBytes(m_folder / "data.~bak"), bytes);
  loaded.FindChild("pic")->SaveBinaryToFile(m_folder / "pic.bin");
  EXPECT_EQ(ReadBytes(m_folder / "pic.bin"), std::string("<\0>\0", 4));

  // Saved elsewhere, the payload leaves the old file's stream for the new one.
  loaded.SaveToFile(m_folder / "other.db");
  fs::remove(data);
  loaded.SaveToFile(data);
  EXPECT_EQ(ReadBytes(data), bytes);
}

TEST_F(NodeFilesTest, ATransientPayloadOutlivesTheStreamItWasReadFrom) {
  const fs::path data = m_folder / "data.db";
  WriteBytes(data, "<t><~keep BINARY_SIZE=\"3\">abc</~keep></t>");
  TXMLNode tree;
  EXPECT_TRUE(tree.LoadFromFile(data).Ok());
  ASSERT_NE(tree.KeptStream(), nullptr);
  tree.SaveToFile(m_folder / "copy.db");  // writes no payload: the old stream is let go
  // The saved copy does not contain the node, so the payload cannot move to the new file. It must
  // own its three bytes before the old stream goes.
  EXPECT_EQ(tree.KeptStream(), nullptr);
  const TXMLNode* keep = tree.FindChild("~keep");
  ASSERT_TRUE(keep->HasBinary());
  tree.FindChild("~keep")->SaveBinaryToFile(m_folder / "keep.bin");
  EXPECT_EQ(ReadBytes(m_folder / "keep.bin"), "abc");
}

// The inner block destroys the tree, and with it the tree's hold on the stream, before the payload
// is read. Detaching must leave the node with a source that does not depend on the tree.
TEST_F(NodeFilesTest, ADetachedPayloadNodeOutlivesTheTreeItWasReadInto) {
  const fs::path data = m_folder / "data.db";
  WriteBytes(data, "<t><p BINARY_SIZE=\"3\">abc</p></t>");
  std::unique_ptr<TXMLNode> moved;
  {
    TXMLNode tree;
    EXPECT_TRUE(tree.LoadFromFile(data).Ok());
    ASSERT_NE(tree.KeptStream(), nullptr);
    moved = tree.DetachChild(tree.FindChild("p"));
  }
  ASSERT_TRUE(moved->HasBinary());
  moved->SaveBinaryToFile(m_folder / "p.bin");
  EXPECT_EQ(ReadBytes(m_folder / "p.bin"), "abc");
}

// With false the stream is not kept after the parse, yet the payload stays readable; with true the
// tree holds on to it. A second attach replaces the former content, root tag included.
TEST_F(NodeFilesTest, AttachStreamKeepsTheStreamOnlyWhenAsked) {
  TXMLNode tree;
  auto stream = std::make_unique<TMemoryStream>("<t><p BINARY_SIZE=\"2\">xy</p></t>");
  EXPECT_TRUE(tree.AttachStream(std::move(stream), false).Ok());
  EXPECT_EQ(tree.KeptStream(), nullptr);
  ASSERT_TRUE(tree.FindChild("p")->HasBinary());
  tree.FindChild("p")->SaveBinaryToFile(m_folder / "p.bin");
  EXPECT_EQ(ReadBytes(m_folder / "p.bin"), "xy");
  EXPECT_TRUE(tree.AttachStream(std::make_unique<TMemoryStream>("<u/>"), true).Ok());
  EXPECT_NE(tree.KeptStream(), nullptr);
  EXPECT_EQ(tree.Tag, "u");
}

// The text is 3 + 8 + 3 = 14 bytes long and breaks off inside b, so the parse stops at 14. What
// was read stays in the tree, and loading does not rewrite the file.
TEST_F(NodeFilesTest, ADamagedFileLoadsWhatItHoldsAndNamesTheBreak) {
  const fs::path data = m_folder / "data.db";
  WriteBytes(data, "<t><a>1</a><b>");
  TXmlFile file;
  const TLoadResult result = file.Open(data);
  EXPECT_EQ(file.ChildText("a"), "1");
  EXPECT_EQ(result.Status, TLoadStatus::ParseError);
  EXPECT_EQ(result.Message, "Missing </tag> end tag - Position: 14");
  EXPECT_EQ(result.Position, 14);
  EXPECT_EQ(ReadBytes(data), "<t><a>1</a><b>");
}

// The loaded child is ready to stamp later changes, but being read is no change in itself, so it
// has no "tm" yet.
TEST_F(NodeFilesTest, LoadingRestoresStampingOnEveryLoadedNode) {
  const fs::path data = m_folder / "data.db";
  WriteBytes(data, "<t><a>1</a></t>");
  TXMLNode tree;
  tree.SetStamping(true);
  EXPECT_TRUE(tree.LoadFromFile(data).Ok());
  EXPECT_TRUE(tree.FindChild("a")->Stamping);
  EXPECT_EQ(tree.FindChild("a")->GetAttribute("tm"), "");
}

TEST_F(NodeFilesTest, FileStreamsNameTheFileTheyCannotOpen) {
  try {
    TwsFileStream stream(m_folder / "missing.db", TwsFileStream::TMode::fmRead);
    // Reached only when no exception came. An exception of another type passes the handler below
    // and is reported by GoogleTest as a failure.
    FAIL() << "opened a missing file";
  } catch (const TStreamError& error) {
    EXPECT_NE(std::string(error.what()).find("missing.db"), std::string::npos);
  }
}

}  // namespace
