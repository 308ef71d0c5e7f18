// What every vlmdb command shares, run as a program in an empty working folder: --help and -h
// on standard output with status 0, arguments it cannot use with its usage on standard error and
// status 2, and no file made by either.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Every command with arguments that it cannot use: a wrong count, an unknown option or verb, a
// value out of range, an option that is needed.
const struct {
  // Must be spelled as in the help listing, because TheTableNamesEveryCommand compares the two as
  // sets; a new command needs a row here.
  std::string Name;
  // Follows Name on the command line. An empty list is a case too: cat, key and downloads are run
  // with nothing after the name.
  std::vector<std::string> Unusable;
} kCommands[] = {
    {"cat", {}},
    {"pack", {"in.db"}},
    {"unpack", {"in.db", "out.xml", "more"}},
    {"search", {"vm.db"}},
    {"key", {}},
    {"page", {"vm.db", "1", "--style", "v"}},
    {"layout", {"setup.db"}},
    {"setting", {"setup.db", "url"}},
    {"recordings", {"vm.db", "1", "--media"}},
    {"merge", {"vm.db"}},
    {"gen", {"gen.db", "--songs", "6000"}},
    {"about", {"more"}},
    {"playlist", {"setup.db", "vm.db", "--media", "media", "play"}},
    {"play", {"tone.mp3", "--loud"}},
    {"fetch", {"http://127.0.0.1:1/", "--out", "answer.txt", "--timeout", "soon"}},
    {"download", {"vm.db", "1"}},
    {"downloads", {}},
    {"verify", {"a", "b"}},
    {"update", {"vm.db"}},
    {"check-version", {"--version", "9.0"}},
    {"find", {"vm.db", "kkvv", "--limit", "none"}},
    {"lrc", {"vm.db"}},
};

// Whether the text holds the usage line of the command at the offset.
bool UsageAt(const std::string& text, std::size_t at, const std::string& name) {
  const std::string line = "usage: vlmdb " + name;
  // The offset may be npos, and compare throws for a start past the end, so that is ruled out
  // first. The character after the name must be a blank or a line end, or the usage of playlist
  // would pass for that of play.
  return at != std::string::npos && text.compare(at, line.size(), line) == 0 &&
         text.size() > at + line.size() &&
         (text[at + line.size()] == ' ' || text[at + line.size()] == '\n');
}

// Moves the test process into an empty folder for each test, so that a file made under a relative
// name such as out.xml is noticed.
class VlmdbUsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_work);
    fs::create_directories(m_home);
    // The current folder belongs to the whole process, so the old one has to be read before the
    // change for TearDown to restore it.
    m_previous = fs::current_path();
    fs::current_path(m_work);
  }
  // Runs before the members are destroyed, so the process has left the working folder by the time
  // m_folder goes.
  void TearDown() override { fs::current_path(m_previous); }

  // vlmdb run in the working folder, with the data folders and the home folder elsewhere.
  TProgramRun Vlmdb(const std::vector<std::string>& arguments) const {
    // All three variables lead into m_home, where ExpectNothingMade looks. The programdata folder
    // is not created beforehand, so even making that folder counts as a trace.
    return RunProgram(VLMDB_PATH, arguments,
                      {{"HOME", m_home.string()},
                       {"PROGRAMDATA", (m_home / "programdata").string()},
                       {"XDG_DATA_HOME", m_home.string()}});
  }

  // Nothing was made in the working folder or in the folders of the program's data.
  void ExpectNothingMade(const std::string& what) const {
    EXPECT_TRUE(fs::is_empty(m_work)) << what << ": " << testing::PrintToString(FilesBelow(m_work));
    EXPECT_TRUE(fs::is_empty(m_home)) << what << ": " << testing::PrintToString(FilesBelow(m_home));
  }

  // Has to stay ahead of m_work and m_home: members are initialised in order of declaration, and
  // both paths are built from this one.
  TTempFolder m_folder;
  fs::path m_work = m_folder / "work";
  fs::path m_home = m_folder / "home";
  fs::path m_previous;
};

TEST_F(VlmdbUsageTest, TheTableNamesEveryCommand) {
  const TProgramRun help = Vlmdb({"--help"});
  ASSERT_EQ(help.Status, 0) << help.Err;
  std::set<std::string> listed;
  std::istringstream lines(help.Out);
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "  vlmdb ";
    // Lines for options such as --help and the general COMMAND line share the prefix but name no
    // command.
    if (!line.starts_with(prefix) || line.starts_with(prefix + "--") ||
        line.starts_with(prefix + "COMMAND "))
      continue;
    // The prefix has 8 characters, so in "  vlmdb cat FILE" the blank is found at 11 and 3
    // characters are taken. Without a blank the count becomes huge and substr stops at the end of
    // the line.
    listed.insert(line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size()));
  }
  std::set<std::string> tabled;
  for (const auto& command : kCommands) tabled.insert(command.Name);
  // Comparing sets fails in both directions, for a listed command without a row and for a row that
  // is not listed, while a command listed on several lines counts once.
  EXPECT_EQ(listed, tabled);
}

TEST_F(VlmdbUsageTest, HelpPrintsTheUsageOnStandardOutputAndMakesNothing) {
  for (const auto& command : kCommands) {
    for (const char* help : {"--help", "-h"}) {
      const std::string what = command.Name + " " + help;
      SCOPED_TRACE(what);
      const TProgramRun run = Vlmdb({command.Name, help});
      EXPECT_EQ(run.Status, 0) << run.Err;
      EXPECT_TRUE(UsageAt(run.Out, 0, command.Name)) << run.Out;
      EXPECT_EQ(run.Err, "");
      ExpectNothingMade(what);
    }
    // Also after arguments, which are then not looked at.
    std::vector<std::string> arguments{command.Name};
    // These arguments alone give status 2 in the next test, so status 0 here shows that --help
    // wins: "pack in.db --help" succeeds where "pack in.db" does not.
    arguments.insert(arguments.end(), command.Unusable.begin(), command.Unusable.end());
    arguments.push_back("--help");
    const TProgramRun run = Vlmdb(arguments);
    EXPECT_EQ(run.Status, 0) << command.Name << ": " << run.Err;
    ExpectNothingMade(command.Name + " ... --help");
  }
}

TEST_F(VlmdbUsageTest, UnusableArgumentsGiveTheUsageOnStandardErrorAndStatusTwo) {
  for (const auto& command : kCommands) {
    std::vector<std::string> arguments{command.Name};
    arguments.insert(arguments.end(), command.Unusable.begin(), command.Unusable.end());
    const std::string what = testing::PrintToString(arguments);
    SCOPED_TRACE(what);
    const TProgramRun run = Vlmdb(arguments);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(run.Err.starts_with("vlmdb: ")) << run.Err;
    const std::size_t usage = run.Err.find("\nusage: ");
    // The match begins at the line break, so the usage starts one further on. npos must be passed
    // on as it is: adding 1 would wrap it to 0 and test the start of the text instead.
    EXPECT_TRUE(UsageAt(run.Err, usage == std::string::npos ? usage : usage + 1, command.Name))
        << run.Err;
    ExpectNothingMade(what);
  }
  // With no known command to explain, the general usage is expected, which lists the commands from
  // cat onwards.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"bogus"}, {"--version", "x"}}) {
    const TProgramRun run = Vlmdb(arguments);
    EXPECT_EQ(run.Status, 2) << testing::PrintToString(arguments);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("usage:\n  vlmdb cat FILE\n"), std::string::npos) << run.Err;
  }
}

TEST_F(VlmdbUsageTest, AValueOutOfRangeNamesTheRange) {
  // The working folder is empty, so tone.mp3 and vm.db do not exist; the range has to be refused
  // before a missing file is reported. Song numbers start at 1 but a song count may be 0, and 5019
  // is the first number too high.
  const struct {
    std::vector<std::string> Arguments;
    std::string Reason;
  } cases[] = {
      {{"play", "tone.mp3", "--rate", "7"}, "the rate must be between 0.5 and 1.5"},
      {{"play", "tone.mp3", "--rate", "0.25"}, "the rate must be between 0.5 and 1.5"},
      {{"play", "tone.mp3", "--volume", "1001"}, "the volume must be between 0 and 1000"},
      {{"play", "tone.mp3", "--seconds", "-1"},
       "the number of seconds must be between 0 and 86400"},
      {{"gen", "gen.db", "--songs", "6000"}, "the song count must be between 0 and 5018"},
      {{"gen", "gen.db", "--seed", "x"}, "the seed must be a whole number of at least 0"},
      {{"page", "vm.db", "5019"}, "the song number must be between 1 and 5018"},
      {{"fetch", "http://127.0.0.1:1/", "--max-size", "0"},
       "the value of --max-size must be a whole number of at least 1"},
  };
  for (const auto& c : cases) {
    const TProgramRun run = Vlmdb(c.Arguments);
    EXPECT_EQ(run.Status, 2) << c.Reason;
    EXPECT_TRUE(run.Err.starts_with("vlmdb: " + c.Reason + "\nusage: vlmdb ")) << run.Err;
  }
  ExpectNothingMade("out of range");
}

TEST_F(VlmdbUsageTest, VerifyTellsItsRefusalOnStandardError) {
  WriteBytes(m_folder / "program", "a program without a signature");
  const TProgramRun run = Vlmdb({"verify", (m_folder / "program").string()});
  // A refused file is a result and not a wrong call, hence status 1 and a single line without the
  // usage.
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "vlmdb: the file is not signed\n");
}

}  // namespace
