// The catalogue commands of vlmdb, run as a program on the sample collection.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "build_settings.h"
#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"
#include "util/files.h"

namespace {

// Gives each test its own compressed copy of the sample in a temporary folder, so a command may
// change it without touching the sample or another test.
class VlmdbCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TCompressedXmlFile sample;
    const TLoadResult loaded = sample.Open(std::filesystem::path(VLM_SAMPLE_DIR) / "vm.txt");
    ASSERT_TRUE(loaded.Ok()) << loaded.Message;
    sample.SaveAs(m_db, true);
  }

  // Starts a real process and returns its status and both outputs; nothing is shared with the test
  // but files. The program can be replaced to run it under another name.
  static TProgramRun Run(const std::vector<std::string>& args,
                         const std::filesystem::path& program = VLMDB_PATH) {
    return RunProgram(program, args);
  }

  std::filesystem::path Write(const std::string& name, const std::string& text) {
    WriteBytes(m_folder / name, text);
    return m_folder / name;
  }

  // The error of a failed run: status 1 and one line on standard error.
  void ExpectFailure(const TProgramRun& run) {
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Out.empty()) << run.Out;
    // Tested separately because the next check would pass on empty text: find gives npos, and
    // size() - 1 wraps round to the same value.
    EXPECT_FALSE(run.Err.empty());
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << run.Err;
  }

  TTempFolder m_folder;
  // Uses m_folder, so it must stay declared after it.
  std::string m_db = (m_folder / "vm.db").string();
};

// Counts overlapping occurrences too, since the search goes on one character after each hit: "aa"
// is found twice in "aaa".
std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(VlmdbCatalogueTest, PageOfASampleSongUsesTheDefaultLayout) {
  const TProgramRun run = Run({"page", m_db, "1"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string& page = run.Out;
  EXPECT_EQ(page.rfind(
                "<font size=\"+1\">\r\n<table cellspacing=0 cellpadding=20><tr valign=top>\r\n", 0),
            0u);
  EXPECT_EQ(CountOf(page, "<tr valign=top>"), 1u);
  // Three cells are the shown fields of the default order "rne-o".
  EXPECT_EQ(CountOf(page, "<td><div style=\"line-height:1.1;\">"), 3u);
  const std::size_t roman = page.find("Jaya!<br>");
  const std::size_t native = page.find("\xE0\xA6\x9C\xE0\xA6\xAF\xE0\xA6\xBC!<br>");  // "জয়!"
  const std::size_t english = page.find("<b>Glory!</b><br>");
  ASSERT_NE(roman, std::string::npos);
  // A missing text gives npos, the largest value, so this chain and the check on the English text
  // together prove that all three were found and in the right order.
  EXPECT_LT(roman, native);
  EXPECT_LT(native, english);
  EXPECT_NE(english, std::string::npos);
  EXPECT_EQ(page.find("Purport"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"https://" + std::string(vlm::build::kWikiHost) +
                      "/wiki/Song_of_the_Forest_Paths\">View this song on Tunavik</a>"),
            std::string::npos);
  EXPECT_TRUE(page.ends_with("<p><b><a href=\"cmd:layout=toggle\">Layout</a></b></p>"));
}

// The settings file does not exist before the first run, so the command has to create it.
TEST_F(VlmdbCatalogueTest, LayoutChangesTheSettingsThatPageReads) {
  const std::string setup = (m_folder / "setup.db").string();
  // The toggle comes last on purpose: LayoutCommand does not save for it, so the open editor on
  // the page below shows that the program itself saves at the end.
  ASSERT_EQ(Run({"layout", setup, "style-v", "line_h.1", "toggle"}).Status, 0);
  const TProgramRun page = Run({"page", m_db, "1", "--setup", setup});
  ASSERT_EQ(page.Status, 0) << page.Err;
  EXPECT_EQ(page.Out.find("<table cellspacing=0 cellpadding=20>"), std::string::npos);
  // The purport is hidden by default in the horizontal style, so its heading shows that the new
  // style was read, and 1.4 that "line_h.1" was.
  EXPECT_NE(page.Out.find("<b>Purport:</b><p><div style=\"line-height:1.4;\">"), std::string::npos);
  EXPECT_NE(page.Out.find("Close layout editor"), std::string::npos);

  // An unknown argument is a usage error, found before anything is written.
  const std::string before = ReadBytes(setup);
  // The first argument is valid, so the unchanged file shows that all arguments are checked before
  // any is applied.
  const TProgramRun unknown = Run({"layout", setup, "font+1", "x.up"});
  EXPECT_EQ(unknown.Status, 2);
  EXPECT_TRUE(unknown.Err.starts_with("vlmdb: unknown layout argument: x.up\nusage: vlmdb layout "))
      << unknown.Err;
  EXPECT_EQ(ReadBytes(setup), before);
}

// Follows one song with three recordings through the header and the list. Both number or list them
// in catalogue order, but only the header leaves out the "mf2" one.
TEST_F(VlmdbCatalogueTest, HeaderAndRecordingsShowTheSongsRecordings) {
  const TProgramRun header = Run({"page", m_db, "123", "--header"});
  ASSERT_EQ(header.Status, 0) << header.Err;
  EXPECT_NE(
      header.Out.find("<td><font size=2>The Ferry Landing<br>Songs of the name\r\n<br>Book Two"),
      std::string::npos);
  EXPECT_NE(header.Out.find("#1 <a href=\"cmd:Download="), std::string::npos);
  EXPECT_EQ(header.Out.find("#2 "), std::string::npos);  // "mf2" of a song with Roman lyrics
  EXPECT_NE(header.Out.find("#3 <a href=\"cmd:Download="), std::string::npos);

  const std::string media = (m_folder / "media").string();
  ForceFolders(m_folder / "media" / "0101-0200");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the program looks for it. Its presence alone turns the link from Download into Play.
  std::ofstream(m_folder / "media" / "0101-0200" / "0123_ferry_landing.mp3") << "audio";
  EXPECT_NE(
      Run({"page", m_db, "123", "--header", "--media", media}).Out.find("#1 <a href=\"cmd:Play="),
      std::string::npos);

  // The list gives the path where each recording belongs, whether or not the file exists: only the
  // first of the three does. A recording without a singer is listed as "Unknown".
  const TProgramRun list = Run({"recordings", m_db, "123", "--media", media});
  ASSERT_EQ(list.Status, 0) << list.Err;
  const std::string p = vlm::build::kSingerP;
  const std::string folder = media + "/0101-0200/";
  EXPECT_EQ(list.Out, "mf\t" + p + "\t" + folder + "0123_ferry_landing.mp3\n" + "mf2\t" +
                          vlm::build::kSingerKD + "\t" + folder +
                          "0123_ferry_landing_(reading).mp3\n" + "mf\tUnknown\t" + folder +
                          "0123_ferry_landing_(evening).mp3\n");
  // Without a media folder the paths are relative. Folders hold a hundred songs each, so song 777
  // belongs to 0701-0800.
  EXPECT_EQ(Run({"recordings", m_db, "777"}).Out,
            "mf\tEvening Choir\t0701-0800/0777_moonlit_circle.mp3\n");
}

TEST_F(VlmdbCatalogueTest, SearchAndKeyPrintRowsAndKeys) {
  // Typed without the "h" and still found, because the phonetic key of "khela" is "KELA".
  const TProgramRun khela = Run({"search", m_db, "kela"});
  ASSERT_EQ(khela.Status, 0) << khela.Err;
  // "khela" in song 1 and "khela" with a macron in song 4999, in catalogue order.
  EXPECT_EQ(
      khela.Out.substr(0, khela.Out.find('\n')),
      "0001 Jaya! / Jaya gopa-kuma\xCC\x84ra, s\xCC\x81ri\xCC\x84 mukunda ma\xCC\x84li\xCC\x84,");
  EXPECT_EQ(CountOf(khela.Out, "\n"), 2u);
  EXPECT_NE(khela.Out.find("\n4999 "), std::string::npos);
  // Digits are matched against the song number, which is written with four places.
  EXPECT_EQ(Run({"search", m_db, "07"}).Out.substr(0, 5), "0007 ");
  EXPECT_EQ(Run({"search", m_db, "wake"}).Out.substr(0, 5), "0012 ");  // English from "e2"
  // An empty search finds every song, so 13 is the size of the sample. The pattern then demands
  // that each row be a four-digit number, a blank and a title.
  const std::string all = Run({"search", m_db, ""}).Out;
  EXPECT_EQ(CountOf(all, "\n"), 13u);
  EXPECT_TRUE(std::regex_match(all, std::regex("(\\d{4} [^\\n]*\\n)+")));

  // The three lines are the phonetic key, the lower-case letters and the phonetic key without
  // vowels. The "!" becomes a blank in the phonetic key, and so ends the first and third line with
  // one, but vanishes from the second.
  EXPECT_EQ(Run({"key", "Shiva Bhava!"}).Out, "SIBA BABA \nshiva bhava\nSB BB \n");
}

// An element whose tag is no song number is skipped without failing the merge; the printed number
// counts the songs taken.
TEST_F(VlmdbCatalogueTest, MergeAddsSongsAndSavesOnlyWhenOneWasValid) {
  const std::filesystem::path batch =
      Write("batch.txt",
            "<batch><n0300><r>Nava gana\nkhelo re</r><e>A new song</e></n0300>"
            "<x0301><r>skipped</r></x0301></batch>");
  const TProgramRun merged = Run({"merge", m_db, batch.string()});
  ASSERT_EQ(merged.Status, 0) << merged.Err;
  EXPECT_EQ(merged.Out, "1\n");
  // The merge gave the lyrics CR LF line ends: the CR is the 10th character and ends the title.
  EXPECT_EQ(Run({"search", m_db, "new song"}).Out, "0300 Nava gana\n");
  // Under its usual name the program writes no XML copy; the next test covers the name that does.
  EXPECT_FALSE(std::filesystem::exists(m_folder / "vm.xml"));

  const std::string before = ReadBytes(m_db);
  const std::filesystem::path invalid = Write("invalid.txt", "<batch><song /></batch>");
  // A batch without a valid song is still a success, with the count 0, but the catalogue must not
  // be rewritten.
  EXPECT_EQ(Run({"merge", m_db, invalid.string()}).Out, "0\n");
  EXPECT_EQ(ReadBytes(m_db), before);
}

// The same program behaves differently under another file name, so the test copies it and runs the
// copy. The XML copy lies beside the catalogue and has the same bytes.
TEST_F(VlmdbCatalogueTest, MergeWritesAnXmlCopyWhenRunAsTheAppBuild) {
  const std::filesystem::path program = m_folder / "vlm_app_tool";
  std::filesystem::copy_file(VLMDB_PATH, program);
  const std::filesystem::path batch = Write("batch.txt", "<batch><n0300><r>x</r></n0300></batch>");
  ASSERT_EQ(Run({"merge", m_db, batch.string()}, program).Status, 0);
  EXPECT_EQ(ReadBytes(m_folder / "vm.xml"), ReadBytes(m_db));
}

// Separates the two kinds of failure: status 1 with a single line for data that cannot be used,
// and status 2 with the usage text for arguments that cannot be right. A song number that is
// merely absent, such as 2, is the first kind; 5019 or a word is the second.
TEST_F(VlmdbCatalogueTest, FailuresChangeNoFile) {
  const std::string before = ReadBytes(m_db);
  // The text starts with the same two bytes as a generated catalogue, so only unpacking it can
  // reveal the damage.
  const std::filesystem::path damaged =
      Write("damaged.db", "\x78\x01garbage that is no zlib stream");
  const std::filesystem::path broken = Write("broken.txt", "<batch><n0300><r>open");
  const std::filesystem::path batch = Write("batch.txt", "<batch><n0300><r>x</r></n0300></batch>");
  const std::vector<std::vector<std::string>> failures = {
      {"page", (m_folder / "missing.db").string(), "1"},
      {"page", m_db, "2"},
      {"page", damaged.string(), "1"},
      {"search", damaged.string(), "x"},
      {"merge", m_db, broken.string()},
      {"merge", damaged.string(), batch.string()},
      {"layout", damaged.string(), "toggle"},
  };
  for (const auto& args : failures) {
    // Names the run in the message of a failed check, as the checks are the same for all cases.
    SCOPED_TRACE(args[0] + " " + (args.size() > 2 ? args[2] : ""));
    ExpectFailure(Run(args));
  }
  const std::vector<std::vector<std::string>> usageErrors = {
      {"key"},
      {"recordings", m_db},
      {"page", m_db, "5019"},
      {"page", m_db, "one"},
      {"page", m_db, "1", "--setup"},
      {"page", m_db, "1", "--style", "v"},
      {"gen", (m_folder / "gen.db").string(), "--songs", "6000"},
  };
  for (const auto& args : usageErrors) {
    SCOPED_TRACE(testing::PrintToString(args));
    const TProgramRun usage = Run(args);
    EXPECT_EQ(usage.Status, 2);
    EXPECT_EQ(usage.Out, "");
    // The leading line break demands that a line with the reason stand before the usage text, and
    // the command's name that the usage be its own.
    EXPECT_NE(usage.Err.find("\nusage: vlmdb " + args[0]), std::string::npos) << usage.Err;
  }
  // Compared once after all runs, so a write by any of them would show here.
  EXPECT_EQ(ReadBytes(m_db), before);
  EXPECT_EQ(ReadBytes(damaged), "\x78\x01garbage that is no zlib stream");
  // The refused "gen" must not leave an empty or partial file behind.
  EXPECT_FALSE(std::filesystem::exists(m_folder / "gen.db"));
}

// Equal bytes for equal seeds mean that nothing else that varies between runs, such as the time or
// the file name, enters the file.
TEST_F(VlmdbCatalogueTest, GenWritesTheSameCatalogueForTheSameSeed) {
  const std::string first = (m_folder / "a.db").string();
  const std::string second = (m_folder / "b.db").string();
  const std::string other = (m_folder / "c.db").string();
  ASSERT_EQ(Run({"gen", first, "--songs", "40", "--seed", "7"}).Status, 0);
  ASSERT_EQ(Run({"gen", second, "--songs", "40", "--seed", "7"}).Status, 0);
  ASSERT_EQ(Run({"gen", other, "--songs", "40", "--seed", "8"}).Status, 0);
  EXPECT_EQ(ReadBytes(first), ReadBytes(second));
  // Without this check a generator that ignored its seed would pass.
  EXPECT_NE(ReadBytes(first), ReadBytes(other));
  EXPECT_EQ(ReadBytes(first).substr(0, 2), "\x78\x01");
  // The generated file must also work as a catalogue: it lists as many rows as songs were asked
  // for, and number 40 can be shown.
  EXPECT_EQ(CountOf(Run({"search", first, ""}).Out, "\n"), 40u);
  EXPECT_EQ(Run({"page", first, "40"}).Status, 0);
}

}  // namespace
