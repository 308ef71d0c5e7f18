// The translation update against the fake HTTP client: the record numbers asked for, the pages
// and waits, the final page in every outcome, and what is merged and saved.
#include "updates/translation_update.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/temp_folder.h"
#include "fakes/update_answers.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

constexpr const char* kBase = "http://server.test";
// This link says "program" where the pages of the software update say "player". Each test file
// keeps its own constant in its unnamed namespace, so the two do not clash.
const std::string kBackLink = "<h3><a href=\"cmd:reload_song\">Back to the program</a></h3>";
const std::string kWaitPage =
    "<font size=+2><h2>Updating: translations</h2>Please wait for a few moments...";

std::string Request(int recordNumber) {
  return std::string(kBase) + "/?op=update&rn=" + std::to_string(recordNumber);
}

// The text ends with a line break and has no paragraph tag in front. After a list of songs the
// page puts its own "<p>" before it, and without songs it follows the heading directly.
std::string NetworkError() {
  return std::string(
             "Error: There was a problem getting the latest versions. <p>Check your internet "
             "connection, try again later, or contact ") +
         vlm::build::kSupportEmail + " if it looks like the problem is on our side.<br>";
}

std::string ProgressPage(int received, const std::string& date) {
  return "<font size=+2><h2>Updating: translations</h2>Received " + std::to_string(received) +
         " songs...<br>(Until " + date +
         ")<p>Checking for more, please wait...<p><a href=\"cmd:stop_update\">Stop update</a>";
}

class TranslationUpdateTest : public ::testing::Test {
 protected:
  // No catalogue file has been written at this point. Open is still expected to succeed and to
  // give an empty catalogue, from which the tests that do not call StartWith begin.
  TranslationUpdateTest() {
    m_catalogue = std::make_unique<TVmData>();
    m_catalogue->SetServices(m_platform.Bundle());
    EXPECT_TRUE(m_catalogue->Open(CatalogueFile()).Ok());
  }

  std::filesystem::path CatalogueFile() const { return m_folder / "vm.db"; }

  // A catalogue file of these songs, opened as the run's catalogue.
  void StartWith(const std::string& songs) {
    // The songs are loaded into a separate catalogue, saved, and then opened from the file, so the
    // run starts from the same state on disk and in memory. The old m_catalogue is destroyed here,
    // so call this before an update is built on it.
    TVmData written("vm");
    EXPECT_TRUE(written.LoadFromText("<vm><songs>" + songs + "</songs></vm>").Ok());
    written.SaveAs(CatalogueFile(), false);
    m_catalogue = std::make_unique<TVmData>();
    m_catalogue->SetServices(m_platform.Bundle());
    EXPECT_TRUE(m_catalogue->Open(CatalogueFile()).Ok());
  }

  void Answer(int recordNumber, const std::string& body, int status = 200) {
    m_platform.Http.Responses[Request(recordNumber)] = HttpAnswer(status, body);
  }

  std::string Run() {
    // The update is kept in a member so that a test can still ask it for counts such as Saves()
    // after the run.
    m_update =
        std::make_unique<TTranslationUpdate>(*m_catalogue, kBase, m_host, m_platform.Bundle());
    return m_update->UpdateTranslations();
  }

  // The song tags of the catalogue file on disk.
  std::vector<std::string> TagsOnDisk() const {
    // The file is opened in a catalogue of its own, so the result shows what was saved and not
    // what m_catalogue holds in memory.
    TVmData saved;
    EXPECT_TRUE(saved.Open(CatalogueFile()).Ok());
    std::vector<std::string> tags;
    for (int i = 0; i < saved.SongCount(); ++i) tags.push_back(saved.SongAt(i)->Tag);
    return tags;
  }

  TFakePlatform m_platform;
  TTempFolder m_folder;
  std::unique_ptr<TVmData> m_catalogue;
  TRecordingUpdateHost m_host;
  // It is declared last and so destroyed first, before the catalogue, the host and the platform it
  // was built with.
  std::unique_ptr<TTranslationUpdate> m_update;
};

TEST_F(TranslationUpdateTest, SongsWithoutRecordNumbersAskForZero) {
  // The song has a text but no <rn>, so the highest record number of the catalogue counts as 0.
  // The answer then replaces or completes this same song.
  StartWith("<n0001><r>Old</r></n0001>");
  Answer(0, UpdateAnswer(UpdateSong("n0001", 4)));
  Run();
  EXPECT_EQ(m_platform.Http.Requests, std::vector<std::string>{Request(0)});
  EXPECT_EQ(m_catalogue->FindSong("n0001")->ChildText("e"), "Translation of n0001");
}

TEST_F(TranslationUpdateTest, AsksAgainWithTheNewHighestRecordNumberAfterThePauses) {
  StartWith("<n0001><rn>3</rn></n0001>");
  // The "1" says that the server has more. Of the record numbers 5 and 7 the higher one is asked
  // for next, and the progress page shows the date of that same song.
  Answer(3, UpdateAnswer(
                UpdateSong("n0002", 5, "2024-01-02") + UpdateSong("n0007", 7, "2024-03-04"), "1"));
  Answer(7, UpdateAnswer(UpdateSong("n0003", 9, "2024-05-06")));
  const std::string page = Run();

  EXPECT_EQ(m_platform.Http.Requests, (std::vector<std::string>{Request(3), Request(7)}));
  // 100 ms after the request, 100 after the batch and 1000 after the progress page.
  EXPECT_GE(m_platform.Http.RequestTimes[1] - m_platform.Http.RequestTimes[0], 1200u);
  // The upper bound leaves room for less than another 100 ms, so an added pause of that length
  // would fail here.
  EXPECT_LT(m_platform.Http.RequestTimes[1] - m_platform.Http.RequestTimes[0], 1300u);
  // The songs arrived as 2, 7 and 3, but the page lists them in order of number. The catalogue
  // file keeps the order of arrival, as the last check of this test shows.
  EXPECT_EQ(page,
            "<h2>Update complete</h2>Done: received 3 new or updated translations:<br>"
            "2\r\n3\r\n7\r\n<p>" +
                kBackLink);
  // The progress page comes between the batches only: not before the first, not after the last.
  EXPECT_EQ(m_host.Pages,
            (std::vector<std::string>{kWaitPage, ProgressPage(2, "2024-03-04"), page}));
  EXPECT_EQ(m_host.Reloads, 1);
  EXPECT_EQ(TagsOnDisk(), (std::vector<std::string>{"n0001", "n0002", "n0007", "n0003"}));
}

TEST_F(TranslationUpdateTest, MoreWithoutARiseStopsWithTheInternalErrorAndKeepsTheSongs) {
  StartWith("<n0001><rn>3</rn></n0001>");
  // The server says there is more, but its song has record number 2 and the highest stays at 3.
  // The next request would be the same as the last and could go on without end, so the run stops
  // after one request.
  Answer(3, UpdateAnswer(UpdateSong("n0002", 2), "1"));
  const std::string page = Run();
  EXPECT_EQ(m_platform.Http.Requests, std::vector<std::string>{Request(3)});
  EXPECT_EQ(page,
            "<h2>Update complete</h2>Done: received 1 new or updated translations:<br>"
            "<p>Error: Internal error RN=3 LastRN=3<br>" +
                kBackLink);
  EXPECT_EQ(TagsOnDisk(), (std::vector<std::string>{"n0001", "n0002"}));
  EXPECT_EQ(m_host.Reloads, 1);
}

TEST_F(TranslationUpdateTest, AFailureAfterGoodBatchesListsTheSongsAndThenTheError) {
  // The page lists the song numbers from the tags, 5 and 12, while the next request uses the
  // record number, 6.
  Answer(0, UpdateAnswer(UpdateSong("n0005", 5) + UpdateSong("n0012", 6), "1"));
  // The second request fails with status 500. The first batch must already be safe from that: it
  // is listed, and it is in the file afterwards.
  Answer(6, "", 500);
  const std::string page = Run();
  EXPECT_EQ(page,
            "<h2>Update complete</h2>Done: received 2 new or updated translations:<br>"
            "5\r\n12\r\n<p>" +
                NetworkError() + kBackLink);
  EXPECT_EQ(TagsOnDisk(), (std::vector<std::string>{"n0005", "n0012"}));
}

TEST_F(TranslationUpdateTest, AnEmptyAnswerSaysThatAllIsCurrentAndSavesNothing) {
  StartWith("<n0001><rn>8</rn></n0001>");
  const auto before = FileSize(CatalogueFile(), -1);
  // This is a well formed answer that holds no songs, unlike the empty body among the unusable
  // answers below.
  Answer(8, UpdateAnswer(""));
  const std::string page = Run();
  EXPECT_EQ(page, "<h2>Update complete</h2>Done: you already have all the latest data" + kBackLink);
  EXPECT_EQ(m_host.Pages, (std::vector<std::string>{kWaitPage, page}));
  // Nothing was merged, so the host is not asked to reload and the file is not written.
  EXPECT_EQ(m_host.Reloads, 0);
  EXPECT_EQ(m_update->Saves(), 0);
  EXPECT_EQ(FileSize(CatalogueFile(), -1), before);
}

TEST_F(TranslationUpdateTest, AnUnusableAnswerGivesOnlyItsErrorLineAndMergesNothing) {
  // A complete answer of two songs, from which the broken cases are cut. The first cut ends 20
  // characters into the second song, so n0002 is whole in it and still must not be merged.
  const std::string good = UpdateAnswer(UpdateSong("n0002", 5) + UpdateSong("n0003", 6), "1");
  const struct {
    std::string Name;
    int Status;
    std::string Body;
    std::string Error;
  } cases[] = {
      {"not found", 404, "", NetworkError()},
      {"other success status", 204, good, NetworkError()},
      {"redirection", 302, "", NetworkError()},
      {"no server answer", 200, "<html>Service unavailable</html>",
       "Error: Did not receive update from server<br>"},
      {"blank before the start", 200, " " + good, "Error: Did not receive update from server<br>"},
      {"empty body", 200, "", "Error: Did not receive update from server<br>"},
      {"broken off in the second song", 200, good.substr(0, good.find("<n0003>") + 20),
       "Error: Did not receive usable data from the server<br>"},
      {"broken off after the songs", 200, good.substr(0, good.find("<more>")),
       "Error: Did not receive usable data from the server<br>"},
  };
  for (const auto& c : cases) {
    // Each case has its own platform and host, and StartWith makes the catalogue anew. The counts
    // of requests, songs, saves and reloads therefore belong to this case alone.
    TFakePlatform platform;
    StartWith("<n0001><rn>2</rn></n0001>");
    platform.Http.Responses[Request(2)] = HttpAnswer(c.Status, c.Body);
    TRecordingUpdateHost host;
    TTranslationUpdate update(*m_catalogue, kBase, host, platform.Bundle());
    EXPECT_EQ(update.UpdateTranslations(), "<h2>Update complete</h2>" + c.Error + kBackLink)
        << c.Name;
    // The run gives up after the first unusable answer and does not ask again.
    EXPECT_EQ(platform.Http.Requests.size(), 1u) << c.Name;
    EXPECT_EQ(m_catalogue->SongCount(), 1) << c.Name;
    EXPECT_EQ(update.Saves(), 0) << c.Name;
    EXPECT_EQ(host.Reloads, 0) << c.Name;
  }
}

TEST_F(TranslationUpdateTest, ARequestThatThrowsIsANetworkFailure) {
  // The exception comes from the HTTP client itself and ends in the usual page with the network
  // error. One thrown while a page is shown ends differently, as the last test has it.
  m_platform.Http.Throws = true;
  EXPECT_EQ(Run(), "<h2>Update complete</h2>" + NetworkError() + kBackLink);
}

TEST_F(TranslationUpdateTest, StoppingEndsTheRunAfterTheBatchInHand) {
  Answer(0, UpdateAnswer(UpdateSong("n0005", 5), "1"));
  // This answer would succeed if it were asked for, so its absence from the requests is due to the
  // stop.
  Answer(5, UpdateAnswer(UpdateSong("n0006", 6), "1"));
  // The user stops while the progress page of the first batch is shown.
  m_host.OnPage = [this](const std::string& page) {
    // The words are those of the stop link, which only the progress page has, so the wait page
    // does not set this off.
    if (page.find("Stop update") != std::string::npos) m_host.Keep = false;
  };
  const std::string page = Run();
  EXPECT_EQ(m_platform.Http.Requests, std::vector<std::string>{Request(0)});
  EXPECT_EQ(page,
            "<h2>Update complete</h2>Done: received 1 new or updated translations:<br>"
            "5\r\n<p>" +
                kBackLink);
  EXPECT_EQ(TagsOnDisk(), std::vector<std::string>{"n0005"});
}

TEST_F(TranslationUpdateTest, SavesOnlyAfterTheIntervalAndAtTheEndWithWholeBatchesOnDisk) {
  // Each batch takes 1.2 s of waits: with 2.5 s the third batch is saved at once, the fourth
  // and fifth only at the end.
  for (int i = 0; i < 5; ++i) {
    const std::string tag = "n000" + std::to_string(i + 1);
    // The answer to request i brings the record number i + 1, so each batch leads to the next
    // request. The fifth says that no more will come.
    Answer(i, UpdateAnswer(UpdateSong(tag, i + 1), i < 4 ? "1" : "0"));
  }
  std::vector<std::size_t> onDisk;
  // Each page that is shown takes a count of the songs in the file at that moment. The list
  // therefore tells both when a save happened and that it came before the page.
  m_host.OnPage = [&](const std::string&) { onDisk.push_back(TagsOnDisk().size()); };
  m_update = std::make_unique<TTranslationUpdate>(*m_catalogue, kBase, m_host, m_platform.Bundle());
  // Between the third batch and the fifth only 2.4 s of waits go by, which is short of the
  // interval, so the fourth and fifth share the save at the end.
  m_update->SaveInterval = 2500;
  m_update->UpdateTranslations();
  EXPECT_EQ(m_update->Received(), 5);
  EXPECT_EQ(m_update->Saves(), 2);
  // The wait page, the progress pages of batches 1 to 4, the final page.
  EXPECT_EQ(onDisk, (std::vector<std::size_t>{0, 0, 0, 3, 3, 5}));
}

TEST_F(TranslationUpdateTest, AnIntervalOfZeroSavesAfterEveryBatchWithSongs) {
  Answer(0, UpdateAnswer(UpdateSong("n0001", 1), "1"));
  // A tag that is not a song's brings nothing to merge, although the server says there is more.
  Answer(1, UpdateAnswer("<x0001/>", "1"));
  m_update = std::make_unique<TTranslationUpdate>(*m_catalogue, kBase, m_host, m_platform.Bundle());
  m_update->SaveInterval = 0;
  m_update->UpdateTranslations();
  // The second batch merged nothing, so the record number did not rise.
  EXPECT_EQ(m_update->Saves(), 1);
  EXPECT_EQ(m_update->Errors(), 1);
}

TEST_F(TranslationUpdateTest, ASaveThatFailsEndsTheRunWithItsErrorAndKeepsTheFileAsItWas) {
  // A long run of one letter compresses to very little, which keeps the first file, and with it
  // the limit below, small.
  StartWith("<n0001><rn>1</rn><r>" + std::string(4000, 'a') + "</r></n0001>");
  const std::string before = ReadBytes(CatalogueFile());
  // Letters that do not compress, so the new file cannot stay below the limit.
  std::string big;
  // The fixed seed gives the same letters on each run. The arithmetic is unsigned, so its overflow
  // wraps around as defined, and the upper bits are taken because the low bits of such a generator
  // repeat after a few steps.
  unsigned seed = 12345;
  for (int i = 2; i < 60; ++i) {
    std::string lyrics;
    for (int j = 0; j < 2000; ++j) {
      seed = seed * 1103515245 + 12345;
      lyrics.push_back(static_cast<char>('a' + (seed >> 16) % 26));
    }
    const std::string tag = "n" + IntToTextPadded(i, 4);
    big += "<" + tag + "><rn>" + std::to_string(i) + "</rn><r>" + lyrics + "</r></" + tag + ">";
  }
  // The loop makes the songs 2 to 59, which is 58 songs with 2000 letters each, or 116000 letters.
  // The "1" promises more, so a run that went on after the failed save would send a second
  // request.
  Answer(1, UpdateAnswer(big, "1"));
  // Saved at once, so the failure comes before the next request.
  m_update = std::make_unique<TTranslationUpdate>(*m_catalogue, kBase, m_host, m_platform.Bundle());
  m_update->SaveInterval = 0;
  std::string page;
  {
    // The limit lies just above the size of the first file. It ends with the block, so the checks
    // that follow run without it.
    const TFileSizeLimit limit(before.size() + 100);
    page = m_update->UpdateTranslations();
  }
  EXPECT_EQ(page.find("<h2>Update complete</h2>Done: received 58 new or updated translations:"), 0u)
      << page;
  EXPECT_NE(page.find("<p>Error: Cannot write file " + CatalogueFile().string() + "<br>"),
            std::string::npos)
      << page;
  EXPECT_EQ(m_platform.Http.Requests.size(), 1u);
  // The file is compared byte by byte: a failed save must leave neither a shortened file nor a
  // mixed one.
  EXPECT_EQ(ReadBytes(CatalogueFile()), before);
  // The songs stay merged in memory although they could not be saved: the first one and the 58
  // received.
  EXPECT_EQ(m_catalogue->SongCount(), 59);
}

TEST_F(TranslationUpdateTest, AnExceptionEndsTheRunWithTheConnectionErrorAfterSaving) {
  Answer(0, UpdateAnswer(UpdateSong("n0005", 5), "1"));
  m_host.OnPage = [](const std::string& page) {
    // The final message does not contain these words, so showing it does not throw a second time.
    if (page.find("Stop update") != std::string::npos) throw std::runtime_error("window gone");
  };
  const std::string page = Run();
  // This message takes the place of the whole final page: no heading, no list of songs and no back
  // link. The batch merged before the exception is saved all the same, and the host reloads.
  EXPECT_EQ(page, "<p>There was an error during the connection, sorry");
  EXPECT_EQ(m_host.Pages.back(), page);
  EXPECT_EQ(TagsOnDisk(), std::vector<std::string>{"n0005"});
  EXPECT_EQ(m_host.Reloads, 1);
}

}  // namespace
