/*
 * Runs the vlmdb program on small files and compares its exit status, both output streams and the
 * bytes left on disk. The tests write their inputs into the fixture's folder and pass the paths as
 * arguments. The first takes a text through cat, pack and unpack and back again, the second feeds
 * in a text that stops early, and the last covers refused files and arguments. Status 1 marks a
 * file that could not be handled, 2 a wrong call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class VlmdbFilesTest : public ::testing::Test {
 protected:
  static TProgramRun Vlmdb(const std::vector<std::string>& arguments) {
    return RunProgram(VLMDB_PATH, arguments);
  }

  std::string File(const std::string& name, const std::string& bytes) {
    WriteBytes(m_folder / name, bytes);
    return (m_folder / name).string();
  }

  std::string Path(const std::string& name) const { return (m_folder / name).string(); }

  TTempFolder m_folder;
};

// Mixes what a rewrite could disturb: bare line feeds between nodes but a CRLF inside the lyrics,
// an unquoted EN=S whose brackets are encoded text, entities, and bytes beyond ASCII.
const char kSource[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- sample catalogue -->\n"
    "<vm>\n"
    "  <n0001 UNI=\"1\"><title>Sing &lt;now&gt;</title>"
    "<lyrics EN=S>line [1]\r\nline 2</lyrics><roman>\xE0\xA6\xAC</roman></n0001>\n"
    "  <n0002 tm=\"2026-01-02\"/>\n"
    "</vm>\n";

TEST_F(VlmdbFilesTest, APackedFileCatsLikeItsPlainSourceAndUnpacksToThatText) {
  const std::string source = File("source.xml", kSource);
  const TProgramRun plain = Vlmdb({"cat", source});
  ASSERT_EQ(plain.Status, 0) << plain.Err;
  EXPECT_EQ(plain.Err, "");
  EXPECT_EQ(plain.Out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<!-- sample catalogue -->\r\n"
            "<vm V=2>\r\n\t<n0001 UNI=\"1\">\r\n\t\t<title>Sing &lt;now&gt;</title>\r\n"
            "\t\t<lyrics EN=S>line [1]\r\nline 2</lyrics>\r\n\t\t<roman>\xE0\xA6\xAC</roman>\r\n"
            "\t</n0001>\r\n\t<n0002 tm=\"2026-01-02\" />\r\n</vm>\r\n");

  ASSERT_EQ(Vlmdb({"pack", source, Path("packed.db")}).Status, 0);
  const std::string packed = ReadBytes(Path("packed.db"));
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(packed.substr(0, 2), "\x78\x01");
  EXPECT_EQ(Vlmdb({"cat", Path("packed.db")}).Out, plain.Out);

  ASSERT_EQ(Vlmdb({"unpack", Path("packed.db"), Path("unpacked.xml")}).Status, 0);
  EXPECT_EQ(ReadBytes(Path("unpacked.xml")), plain.Out);
  EXPECT_EQ(Vlmdb({"pack", Path("unpacked.xml"), Path("again.db")}).Status, 0);
  // The unpacked text is already in the form cat prints, so packing it again must give the same
  // bytes. A second V=2 or changed white space would show up here.
  EXPECT_EQ(ReadBytes(Path("again.db")), packed);
  EXPECT_EQ(ReadBytes(source), kSource);
}

TEST_F(VlmdbFilesTest, ABrokenTextIsShownAsFarAsItGoesButNeverConverted) {
  const std::string broken = File("broken.xml", "<vm><a>1</a><b>");
  const TProgramRun cat = Vlmdb({"cat", broken});
  EXPECT_EQ(cat.Status, 1);
  EXPECT_EQ(cat.Out, "<vm V=2>\r\n\t<a>1</a>\r\n\t<b />\r\n</vm>\r\n");
  // The position is where the text ran out: <vm> is 4 characters, <a>1</a> is 8 and <b> is 3,
  // which makes 15.
  EXPECT_EQ(cat.Err, "vlmdb: " + broken + ": Missing </tag> end tag - Position: 15\n");

  const std::string existing = File("out.db", "previous");
  for (const char* command : {"pack", "unpack"}) {
    const TProgramRun run = Vlmdb({command, broken, existing});
    EXPECT_EQ(run.Status, 1) << command;
    EXPECT_EQ(ReadBytes(existing), "previous") << command;
  }
  EXPECT_EQ(ReadBytes(broken), "<vm><a>1</a><b>");
}

TEST_F(VlmdbFilesTest, AnUnreadableFileGivesOneLineAndStatusOneAndBadUsageTwo) {
  const std::string good = File("good.xml", "<vm><a>1</a></vm>");
  const std::string existing = File("out.db", "previous");
  // Path("") names the folder itself, so the last case has an output that cannot be opened as a
  // file. The truncated stream begins with the same two bytes as a packed file, and its output
  // already exists so that the check after the loops can tell whether it was touched.
  const struct {
    const char* Case;
    std::vector<std::string> Arguments;
  } cases[] = {
      {"missing", {"cat", Path("missing.db")}},
      {"binary garbage", {"cat", File("garbage.db", std::string(300, '\x01'))}},
      {"no node text", {"cat", File("words.txt", "just some words, no tags")}},
      {"no tag at all", {"cat", File("empty.db", "")}},
      {"truncated stream", {"pack", File("cut.db", "\x78\x01\x2b\x49"), existing}},
      {"output is input", {"pack", good, good}},
      {"unwritable output", {"unpack", good, Path("")}},
  };
  for (const auto& c : cases) {
    const TProgramRun run = Vlmdb(c.Arguments);
    EXPECT_EQ(run.Status, 1) << c.Case;
    EXPECT_EQ(run.Out, "") << c.Case;
    EXPECT_TRUE(run.Err.starts_with("vlmdb: ")) << c.Case << ": " << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << c.Case << ": " << run.Err;
  }
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"show", good}, {"pack", good}}) {
    const TProgramRun run = Vlmdb(arguments);
    EXPECT_EQ(run.Status, 2) << arguments[0];
    EXPECT_EQ(run.Out, "") << arguments[0];
    EXPECT_NE(run.Err.find("usage:"), std::string::npos) << run.Err;
  }
  EXPECT_EQ(ReadBytes(existing), "previous");
  EXPECT_EQ(ReadBytes(good), "<vm><a>1</a></vm>");
}

}  // namespace
