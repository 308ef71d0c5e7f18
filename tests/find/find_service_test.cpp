// The full-text index over real catalogues: the sample's songs in Roman and Bengali script and
// small catalogues made for one rule; the index file in a temporary folder.
#include "find/find_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/vm_data.h"
#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"
#include "util/files.h"

namespace {

// As the catalogue holds it: accents decomposed.
const std::string kKhelaLine = "khela kare vane vane, bhava-sindhu-pa\xCC\x84ri\xCC\x84;";

// Each test gets its own database file, saved afresh from the sample catalogue, so a test may
// change songs or overwrite the index without touching another. SetUp opens the catalogue but
// builds no index: a test does that through ReadyService, or makes its own service when it wants
// to watch the opening or the build.
class FindServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TCompressedXmlFile sample;
    const TLoadResult loaded = sample.Open(std::filesystem::path(VLM_SAMPLE_DIR) / "vm.txt");
    // A fatal failure in SetUp keeps the test body from running, so no test searches a catalogue
    // that did not load.
    ASSERT_TRUE(loaded.Ok()) << loaded.Message;
    sample.SaveAs(m_db, true);
    EXPECT_TRUE(m_catalogue.Open(m_db).Ok());
  }

  // Prepare may leave the build running in the background, so Wait has to come before Ready is
  // checked. The service works on the fixture's own m_catalogue, which is how the merge test can
  // change songs under a service that already exists.
  std::unique_ptr<TFindService> ReadyService() {
    auto service = std::make_unique<TFindService>(m_catalogue, m_index);
    service->Prepare();
    service->Wait();
    EXPECT_TRUE(service->Ready()) << service->BuildError();
    return service;
  }

  // Declared first because the initialisers of m_db and m_index below use it. Members are
  // destroyed in reverse order, so the folder also outlives the catalogue opened inside it.
  TTempFolder m_folder;
  std::filesystem::path m_db = m_folder / "vm.db";
  std::filesystem::path m_index = m_folder / kFindIndexFileName;
  TVmData m_catalogue;
};

TEST_F(FindServiceTest, EachWayFindsTheSongAndTheLine) {
  const auto service = ReadyService();
  // The queries are folded the way the lines are, while the expected line is the stored text.
  // "kkvv" becomes KKBB, which begins the line's initials KKBBB, so "kkbb" finds the same line.
  // "SINDHU PĀR" matches because its last word is left open and may go on to "pari".
  const struct {
    std::string Query;
    TFindWay Way;
    int Song;
    std::string Field;
    std::string Line;
  } cases[] = {
      {"kkvv", TFindWay::fwAuto, 1, "r", kKhelaLine},
      {"kkbb", TFindWay::fwAuto, 1, "r", kKhelaLine},
      {"KKBBBSP", TFindWay::fwAuto, 1, "r", kKhelaLine},  // the hyphenated word by its parts
      {"kkbb", TFindWay::fwFirst, 1, "r", kKhelaLine},
      {"খল কর বন বন", TFindWay::fwAuto, 1, "n", "খেলা করে বনে বনে, ভবসিন্ধু পারী;"},
      {"খেলা করে", TFindWay::fwNative, 1, "n", "খেলা করে বনে বনে, ভবসিন্ধু পারী;"},
      {"\"never far, only unheard\"", TFindWay::fwAuto, 1, "o",
       "The forest of the second line is the heart itself: the boy who plays there is never "
       "far, only unheard."},
      {"bhava sindhu pari", TFindWay::fwAuto, 1, "r", kKhelaLine},
      {"SINDHU PĀR", TFindWay::fwWords, 1, "r", kKhelaLine},
      {"ferries us across", TFindWay::fwAuto, 1, "e",
       "who plays from grove to grove and ferries us across the sea of becoming."},
  };
  for (const auto& c : cases) {
    const TFindAnswer answer = service->Find(c.Query, c.Way, 10);
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(answer.Hits.empty()) << c.Query;
    const TFindHit& hit = answer.Hits.front();
    EXPECT_EQ(hit.Song, c.Song) << c.Query;
    EXPECT_EQ(FindFieldName(hit.Field), c.Field) << c.Query;
    EXPECT_EQ(hit.Text, c.Line) << c.Query;
    EXPECT_FALSE(hit.Marks.empty()) << c.Query;
  }
}

TEST_F(FindServiceTest, AHitMarksTheWordsTheQueryMatched) {
  const auto service = ReadyService();
  // With no hit, at(0) throws and the test fails there instead of reading past the end.
  const TFindHit first = service->Find("kkvv", TFindWay::fwAuto, 1).Hits.at(0);
  // One mark for each of the four initials typed. The size must hold before front() and back() are
  // used.
  ASSERT_EQ(first.Marks.size(), 4u);
  // Marks are byte offsets with End exclusive, so a length is End minus Begin. Here the span runs
  // from 0 to 20, the four words and the blanks between them.
  EXPECT_EQ(first.Text.substr(first.Marks.front().Begin,
                              first.Marks.back().End - first.Marks.front().Begin),
            "khela kare vane vane");
  const TFindHit phrase = service->Find("\"only unheard\"", TFindWay::fwAuto, 1).Hits.at(0);
  std::vector<std::string> marked;
  for (const TFindMark& mark : phrase.Marks)
    marked.push_back(phrase.Text.substr(mark.Begin, mark.End - mark.Begin));
  EXPECT_EQ(marked, (std::vector<std::string>{"only", "unheard"}));
}

TEST_F(FindServiceTest, ATextNoSongHoldsFindsNothing) {
  const auto service = ReadyService();
  // "forest" and "khela" both occur in song 1, but in its purport and its Roman text, and a phrase
  // has to stand together in one line. The empty query and "!!!" contain no word to look for, and
  // must give an empty answer rather than an error.
  for (const char* query : {"zzqx", "\"forest khela\"", "", "!!!", "ক্ষৌ"})
    EXPECT_TRUE(service->Find(query, TFindWay::fwAuto, 10).Hits.empty()) << query;
}

TEST(FindRankTest, TitleLyricsTranslationPurportThenWordsTheTextOnlyBegins) {
  // Each song has the word in one place only, so its position in the answer shows the rank of that
  // place. The first line of <r> counts as the title: song 5 is a title hit, while song 4, with
  // the word in its second line, is an "r" hit.
  auto catalogue = CatalogueOf(
      SongText("n0002", "<r>First line here\r\nsecond line</r><o>[p]On the lotus feet.[/p]</o>") +
      SongText("n0003", "<r>Another opening line\r\nlast</r><e>The lotus blooms.</e>") +
      SongText("n0004", "<r>Some opening words\r\nthe lotus of the heart</r>") +
      SongText("n0005", "<r>Lotus eyes and more words\r\nend</r>") +
      SongText("n0006", "<r>Lotuses open at dawn\r\nend</r>"));
  TTempFolder folder;
  TFindService service(*catalogue, folder / kFindIndexFileName);
  service.Prepare();
  service.Wait();
  // The way is forced to words, since under fwAuto a short run of plain letters is read as
  // initials first.
  const auto order = [&](const std::string& query, int limit) {
    std::vector<std::pair<int, std::string>> songs;
    for (const TFindHit& hit : service.Find(query, TFindWay::fwWords, limit).Hits)
      songs.emplace_back(hit.Song, std::string(FindFieldName(hit.Field)));
    return songs;
  };
  using TOrder = std::vector<std::pair<int, std::string>>;
  // Typed without a blank after it, the word may go on: "Lotuses" comes after the whole words.
  EXPECT_EQ(order("lotus", 10), (TOrder{{5, "title"}, {4, "r"}, {3, "e"}, {2, "o"}, {6, "title"}}));
  // The blank closes the word, so "Lotuses" in song 6 no longer matches.
  EXPECT_EQ(order("lotus ", 10), (TOrder{{5, "title"}, {4, "r"}, {3, "e"}, {2, "o"}}));
  // No song has "lotu" as a whole word, so all five match by prefix and the field alone decides.
  // Song 6 therefore moves up beside the other title hit.
  EXPECT_EQ(order("lotu", 10), (TOrder{{5, "title"}, {6, "title"}, {4, "r"}, {3, "e"}, {2, "o"}}));
  // The limit is applied after ranking: the two best remain, not the first two songs of the
  // catalogue.
  EXPECT_EQ(order("lotus", 2), (TOrder{{5, "title"}, {4, "r"}}));
}

TEST_F(FindServiceTest, ACurrentIndexIsOpenedAndAnIndexOfAnOlderCatalogueRebuilt) {
  // The returned service is dropped at the end of this statement, which leaves a finished index
  // file and no service using it.
  ReadyService();
  {
    TFindService again(m_catalogue, m_index);
    again.Prepare();
    // There is no Wait before this check, so the index must have been opened within Prepare.
    EXPECT_TRUE(again.Ready());
    EXPECT_FALSE(again.Building());
  }
  m_catalogue.FindSongByNumber(7)->ChildByPath("r")->SetText("Marigold garlands at dawn\r\nend");
  // The change has to reach the file, because the next catalogue is read from m_db and not from
  // memory.
  m_catalogue.Save();
  TVmData reopened;
  EXPECT_TRUE(reopened.Open(m_db).Ok());
  TFindService service(reopened, m_index);
  service.Prepare();
  EXPECT_TRUE(service.Building());
  service.Wait();
  const TFindAnswer answer = service.Find("marigold", TFindWay::fwAuto, 10);
  ASSERT_EQ(answer.Hits.size(), 1u);
  EXPECT_EQ(answer.Hits[0].Song, 7);
  // Entries left over from before the change would show up here.
  EXPECT_TRUE(service.Find("\"nitya nutana\"", TFindWay::fwAuto, 10).Hits.empty());
}

TEST_F(FindServiceTest, ADamagedIndexIsRebuilt) {
  std::string good;
  ReadyService();
  ASSERT_TRUE(LoadTextFile(m_index, good));
  // The cuts assume a good index of at least 8192 bytes. With a smaller one the subtraction would
  // wrap around, or the last substr would start past the end and throw.
  const struct {
    std::string Name;
    std::string Bytes;
  } damages[] = {
      {"garbage", std::string(5000, 'x')},
      {"empty", ""},
      {"cut short", good.substr(0, good.size() / 3)},
      {"pages zeroed", good.substr(0, 8192) + std::string(good.size() - 8192, '\0')},
      {"a middle page zeroed", good.substr(0, good.size() / 2) + std::string(4096, '\0') +
                                   good.substr(good.size() / 2 + 4096)},
  };
  for (const auto& damage : damages) {
    // The service of the previous round is already destroyed, so the file is not in use when its
    // bytes are replaced.
    WriteBytes(m_index, damage.Bytes);
    TFindService service(m_catalogue, m_index);
    service.Prepare();
    service.Wait();
    TFindAnswer answer = service.Find("kkvv", TFindWay::fwAuto, 10);
    if (answer.Hits.empty()) {
      // Damage that opening cannot see shows at the first query, which starts the rebuild.
      EXPECT_FALSE(answer.Note.empty()) << damage.Name;
      // The rebuild runs in the background, so the same query is repeated only after it has ended.
      service.Wait();
      answer = service.Find("kkvv", TFindWay::fwAuto, 10);
    }
    ASSERT_FALSE(answer.Hits.empty()) << damage.Name;
    EXPECT_EQ(answer.Hits[0].Song, 1) << damage.Name;
    EXPECT_EQ(answer.Hits[0].Text, kKhelaLine) << damage.Name;
  }
}

TEST_F(FindServiceTest, AMergeReindexesOnlyTheMergedSongs) {
  const auto service = ReadyService();
  TXMLNode received("songs");
  ASSERT_TRUE(
      received
          .LoadFromText("<songs><n0007><r>Marigold garlands at dawn\r\nthe river "
                        "sings</r><rn>500</rn></n0007>"
                        "<n0300><r>Sandalwood and camphor\r\nlamps</r><rn>501</rn></n0300></songs>")
          .Ok());
  ASSERT_EQ(m_catalogue.MergeSongs(received), 2);
  // Refresh returns how many songs it indexed again. The second call returns 0 because nothing has
  // changed since the first.
  EXPECT_EQ(service->Refresh(), 2);
  EXPECT_EQ(service->Refresh(), 0);

  const auto songsOf = [&](const std::string& query) {
    std::vector<int> songs;
    for (const TFindHit& hit : service->Find(query, TFindWay::fwWords, 10).Hits)
      songs.push_back(hit.Song);
    return songs;
  };
  EXPECT_EQ(songsOf("marigold"), std::vector<int>{7});
  EXPECT_EQ(songsOf("camphor"), std::vector<int>{300});
  EXPECT_TRUE(songsOf("\"nitya nutana\"").empty());
  // Song 1 was not merged and must still be found. The phrase lies inside "bhava-sindhu-pari",
  // whose parts are indexed as separate words.
  EXPECT_EQ(songsOf("\"sindhu pari\""), std::vector<int>{1});

  // The refreshed index is current for the saved catalogue: the next start builds nothing.
  TVmData reopened;
  // This test never calls Save, so it depends on the merged songs already being in m_db.
  EXPECT_TRUE(reopened.Open(m_db).Ok());
  TFindService next(reopened, m_index);
  next.Prepare();
  EXPECT_TRUE(next.Ready());
  EXPECT_EQ(next.Find("camphor", TFindWay::fwWords, 10).Hits.at(0).Song, 300);
}

TEST_F(FindServiceTest, SearchingDuringTheBuildSaysHowFarItIs) {
  // ReadyService would wait for the build to end, so the service is made by hand.
  TFindService service(m_catalogue, m_index);
  service.Prepare();
  ASSERT_TRUE(service.Building());
  // Find does not wait for the build; it returns at once with no hits and a note.
  const TFindAnswer answer = service.Find("kkvv", TFindWay::fwAuto, 10);
  EXPECT_TRUE(answer.Hits.empty());
  // The percentage depends on timing, so only the form of the note is checked.
  EXPECT_TRUE(std::regex_match(answer.Note, std::regex("the index is [0-9]+ % built")))
      << answer.Note;
  service.Wait();
  // The line's initials are kept in two forms, KKBBB and KKBBBSP, and both begin with KKBB, yet
  // the line is one hit.
  EXPECT_EQ(service.Find("kkvv", TFindWay::fwAuto, 10).Hits.size(), 1u);
}

TEST_F(FindServiceTest, VlmdbFindPrintsNumberFieldAndLineInRankOrder) {
  TProgramRun run = RunProgram(VLMDB_PATH, {"find", m_db.string(), "kkvv"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "0001\tr\t" + kKhelaLine + "\n");
  run = RunProgram(VLMDB_PATH, {"find", m_db.string(), "খল কর", "--native", "--limit", "1"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // rfind with position 0 can match only at the start, so this tests the beginning of the output.
  EXPECT_EQ(run.Out.rfind("0001\tn\t", 0), 0u) << run.Out;
  // Two ways of finding exclude each other, and asking for both ends with status 2.
  run = RunProgram(VLMDB_PATH, {"find", m_db.string(), "kkvv", "--words", "--first"});
  EXPECT_EQ(run.Status, 2);
}

}  // namespace
