// The reply node of the version check: usable and unusable answers, and "LastError.txt".
#include "updates/vm_updater.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "updates/server_client.h"

namespace {

// Begins with the root tag at the very first byte, which the cases with a leading blank, line
// break or declaration rely on to be unusable. The breaks and the tab between the tags must not
// get into the file name.
const std::string kGoodAnswer =
    "<vlm_server>\r\n<response>\r\n<ver>\r\n\t<win_update>program/vlm_3_1_30.exe</win_update>"
    "\r\n</ver>\r\n</response>\r\n</vlm_server>\r\n";

// The updater's own message, shown in place of whatever an unusable answer held.
std::string ExpectedError() {
  return std::string(
             "There was a problem checking the latest version. <p>Check your internet "
             "connection, or try again later. <p>If you think the problem on our side, contact ") +
         vlm::build::kSupportEmail + " for help.";
}

class VmUpdaterTest : public ::testing::Test {
 protected:
  // Stands before m_updater because members are built in this order and the updater is given this
  // clock and the folder's path.
  TFakePlatform m_platform;
  TTempFolder m_folder;
  TVmUpdater m_updater{m_folder.Path(), m_platform.Clock};
};

TEST_F(VmUpdaterTest, StartsEmptyWithTheTagX) {
  EXPECT_EQ(m_updater.Tag, "x");
  EXPECT_FALSE(m_updater.HasError());
  EXPECT_EQ(m_updater.LatestFileName(), "");
}

TEST_F(VmUpdaterTest, LoadsAUsableAnswer) {
  m_updater.LoadAnswer(kGoodAnswer, false);
  EXPECT_FALSE(m_updater.HasError());
  EXPECT_EQ(m_updater.LatestFileName(), "program/vlm_3_1_30.exe");
  EXPECT_FALSE(FileExists(m_folder / "LastError.txt"));
}

// The failed flag outweighs the text: even a good answer is refused with it. The broken-off case
// keeps 70 characters, which end just after the "</" behind the complete file name, so a name that
// can be read is not enough without the closing tags.
TEST_F(VmUpdaterTest, RecordsTheErrorAndTheAnswerForEveryUnusableAnswer) {
  const struct {
    std::string Name;
    std::string Answer;
    bool Failed;
  } cases[] = {
      {"failed fetch", "", true},
      {"failed fetch with a body", kGoodAnswer, true},
      {"empty answer", "", false},
      {"leading blank", " " + kGoodAnswer, false},
      {"leading line break", "\r\n" + kGoodAnswer, false},
      {"XML declaration", "<?xml version=\"1.0\"?>" + kGoodAnswer, false},
      {"root with attributes", "<vlm_server V=2><response/></vlm_server>", false},
      {"other page", "<html><body>Service unavailable</body></html>", false},
      {"broken off", kGoodAnswer.substr(0, 70), false},
  };
  for (const auto& c : cases) {
    // Each case gets a folder of its own, so a LastError.txt left by an earlier case cannot pass
    // for this one's.
    TTempFolder folder;
    TVmUpdater updater(folder.Path(), m_platform.Clock);
    // A good answer goes first, so the test also shows that the unusable one clears the file name
    // and leaves the error as the only child.
    updater.LoadAnswer(kGoodAnswer, false);
    updater.LoadAnswer(c.Answer, c.Failed);
    EXPECT_TRUE(updater.HasError()) << c.Name;
    EXPECT_EQ(updater.ChildText("error"), ExpectedError()) << c.Name;
    EXPECT_EQ(updater.LatestFileName(), "") << c.Name;
    EXPECT_EQ(updater.Count(), 1) << c.Name;
    // The file holds the local time of the fake clock, with two digits for each part after the
    // year, and then the answer byte for byte.
    EXPECT_EQ(ReadBytes(folder / "LastError.txt"),
              "2026-12-13-15-04-09 API response:\r\n" + c.Answer)
        << c.Name;
  }
}

TEST_F(VmUpdaterTest, ReplacesLastErrorTxtAtEveryUnusableAnswer) {
  m_updater.LoadAnswer("first", false);
  // The updater sees this change although it was built earlier, so it reads the test's clock at
  // each answer and keeps no copy of the time.
  m_platform.Clock.Local.Second = 59;
  m_updater.LoadAnswer("second", false);
  EXPECT_EQ(ReadBytes(m_folder / "LastError.txt"), "2026-12-13-15-04-59 API response:\r\nsecond");
}

TEST_F(VmUpdaterTest, LastErrorTxtKeepsNoMoreOfTheAnswerThanATextFetchTakes) {
  // Seven bytes over the limit. The limit counts the answer alone, so the heading line comes on
  // top of it.
  const std::string answer = std::string(kMaxTextAnswerBytes, 'k') + "cut off";
  m_updater.LoadAnswer(answer, false);
  EXPECT_EQ(ReadBytes(m_folder / "LastError.txt"),
            "2026-12-13-15-04-09 API response:\r\n" + std::string(kMaxTextAnswerBytes, 'k'));
}

TEST_F(VmUpdaterTest, AnErrorOfTheServersOwnIsShownAndLeavesNoFile) {
  // The answer is well formed, so the server's own words are shown instead of the general message.
  // An error of "0", as below, means that there is none.
  m_updater.LoadAnswer("<vlm_server><error>Down for maintenance</error></vlm_server>", false);
  EXPECT_TRUE(m_updater.HasError());
  EXPECT_EQ(m_updater.ChildText("error"), "Down for maintenance");
  EXPECT_FALSE(FileExists(m_folder / "LastError.txt"));

  m_updater.LoadAnswer("<vlm_server><error>0</error></vlm_server>", false);
  EXPECT_FALSE(m_updater.HasError());
}

TEST_F(VmUpdaterTest, AFileThatCannotBeWrittenIsNotReported) {
  // A plain file stands where the folder should be, so LastError.txt cannot be created below it.
  // The error of the answer must still be set, and the plain file must stay as it was.
  const std::filesystem::path notAFolder = m_folder / "plain-file";
  WriteBytes(notAFolder, "x");
  TVmUpdater updater(notAFolder, m_platform.Clock);
  updater.LoadAnswer("garbage", false);
  EXPECT_TRUE(updater.HasError());
  EXPECT_EQ(ReadBytes(notAFolder), "x");
}

}  // namespace
