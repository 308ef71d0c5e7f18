// The downloads window over a controller with the fake HTTP client: the running, queued, failed
// and stopped downloads with the failure's reason, following the queue's events; the buttons and
// keys that take a row off the list, retry a failed or stopped one and close the window; columns
// that show their text whole and a place wholly on the screen.
#include "shell/downloads_window.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/vm_admin.h"
#include "fakes/admin_options.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "util/files.h"

namespace {

using namespace std::chrono_literals;

// Song 1 with three recordings, song 2 with one, song 3 with a long name and singer; the server
// has none of them.
class DownloadsWindowTest : public ::testing::Test {
 protected:
  // Both data files have to be on disk before the controller is built, because the catalogue it
  // loads is asked for its songs right afterwards.
  DownloadsWindowTest() {
    ForceFolders(Options.DataFolder);
    // Song 1's recordings name the singers P, none and KD, and the one without a singer is listed
    // as Unknown.
    WriteBytes(Options.DataFolder / "vm.db",
               "<vm V=2><songs>"
               "<n0001><r>First song</r><mm>"
               "<mf><u>/a/One.mp3</u><g>P</g></mf><mf><u>/a/Two.mp3</u></mf>"
               "<mf><u>/a/Three.mp3</u><g>KD</g></mf></mm></n0001>"
               "<n0002><r>Second song</r><mm><mf><u>/b/Far.mp3</u></mf></mm></n0002>"
               "<n0003><r>Jaya! Jaya Radha-Madhava</r><mm>"
               "<mf><u>/c/Long.mp3</u><g>The Evening Temple Choir</g></mf>"
               "<mf><u>/c/Other.mp3</u></mf></mm></n0003>"
               "</songs></vm>");
    WriteBytes(Options.DataFolder / "setup.db",
               "<VlmSetup><url>http://server.test</url></VlmSetup>");
    Admin = std::make_unique<TVmAdmin>(Options);
    // The indices used by the tests follow from this order: 0 to 2 are song 1's recordings, 3 is
    // song 2's and 4 is the first of song 3. Song 3's second recording is not in the vector.
    for (int i = 0; i < 3; ++i)
      Recording.push_back(Admin->Catalogue().FindSongByNumber(1)->RecordingAt(i));
    Recording.push_back(Admin->Catalogue().FindSongByNumber(2)->RecordingAt(0));
    Recording.push_back(Admin->Catalogue().FindSongByNumber(3)->RecordingAt(0));
  }

  // The recording's download is stopped while it waits to try the server again.
  void StopDownload(int index) {
    THttpResponse unreachable;
    unreachable.Failure = THttpFailure::Unreachable;
    Fakes.Http.Responses["http://server.test" + Recording[index]->Url()] = unreachable;
    // Ten minutes is far longer than a test runs, so the next try cannot begin before the download
    // is cancelled below.
    Admin->Downloads().SetRetryWaits({std::chrono::minutes(10)});
    Admin->Downloads().QueueDownload(*Recording[index], false);
    Admin->DownloadNext();
    // A retry number other than 0 means that the first try has failed and the wait has begun.
    // WaitDownload returning false here would mean that the download had ended instead of waiting;
    // the assertion then leaves this helper, not the calling test.
    while (Admin->Downloads().CurrentRetry().Number == 0)
      ASSERT_TRUE(Admin->Downloads().WaitDownload(5ms));
    Admin->Downloads().CancelDownload();
    // Cancelling is followed by waiting until WaitDownload reports nothing more to do, so the
    // stopped download is already on its list when the helper returns.
    while (Admin->Downloads().WaitDownload(20ms)) {
    }
  }

  // The first recording failed; the second runs; the third and fourth wait.
  void StartDownloads() {
    // No response is set up for this address, so the download runs to its end here and fails with
    // 404. The three queued next are started with one DownloadNext, which takes the second
    // recording and leaves the third and fourth queued. The helper returns without waiting, so the
    // second still counts as running.
    Admin->Downloads().QueueDownload(*Recording[0], false);
    Admin->DownloadNext();
    while (Admin->Downloads().WaitDownload(20ms)) {
    }
    for (int i : {1, 2, 3}) Admin->Downloads().QueueDownload(*Recording[i], false);
    Admin->DownloadNext();
  }

  // Each row as "song | recording | state".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < List()->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = List()->topLevelItem(i);
      rows.push_back((row->text(0) + " | " + row->text(1) + " | " + row->text(2)).toStdString());
    }
    return rows;
  }
  // The widgets are looked up by object name on each call and not kept, as Window is made in the
  // middle of a test. Window must be set before this is called.
  QTreeWidget* List() const {
    return Window->findChild<QTreeWidget*>(QStringLiteral("DownloadsList"));
  }
  QPushButton* Button(const char* name) const {
    return Window->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  // Makes the row current, which is what the buttons and keys act on. Row numbers shift whenever a
  // row leaves or moves, so tests select again after each change.
  void Select(int row) const { List()->setCurrentItem(List()->topLevelItem(row)); }

  // The order of the members matters: Options is made from Folder and Fakes, Admin from Options,
  // and the window refers to Admin. Members are destroyed in reverse, so the window goes first,
  // while its controller still lives.
  TPlatformGuard Fakes;
  TTempFolder Folder;
  TAdminOptions Options = FakeAdminOptions(Folder.Path(), Fakes);
  std::unique_ptr<TVmAdmin> Admin;
  // Plain pointers into the catalogue of Admin; the fixture does not own them and they are of use
  // only while Admin lives.
  std::vector<TVmMedia*> Recording;
  std::unique_ptr<TDownloadsWindow> Window;
};

using TRows = std::vector<std::string>;

TEST_F(DownloadsWindowTest, ListsTheRunningTheQueuedAndTheFailedWithTheReason) {
  StartDownloads();
  // The window is made after the downloads were started, so it has to read the present state of
  // the queue and cannot rely on events alone.
  Window = std::make_unique<TDownloadsWindow>(*Admin, nullptr);
  Window->show();
  const std::string p = vlm::build::kSingerP;
  const std::string kd = vlm::build::kSingerKD;
  const TRows rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  // Just the beginning of the running row is compared; what may follow the word Downloading is
  // left open.
  EXPECT_TRUE(rows[0].starts_with("0001 First song | #2 Unknown | Downloading")) << rows[0];
  EXPECT_EQ(rows[1], "0001 First song | #3 " + kd + " | Queued (1)");
  EXPECT_EQ(rows[2], "0002 Second song | Unknown | Queued (2)");
  EXPECT_EQ(rows[3], "0001 First song | #1 " + p +
                         " | Failed: the server does not have this recording (404)");
  auto* progress = Window->findChild<QProgressBar*>(QStringLiteral("DownloadsProgress"));
  // A widget counts as visible only when its window is shown too, hence the show() above.
  EXPECT_TRUE(progress->isVisible());
  // The first row is selected: only what acts on a running download is on.
  EXPECT_TRUE(Button("DownloadsCancel")->isEnabled());
  EXPECT_FALSE(Button("DownloadsRemove")->isEnabled());
  EXPECT_FALSE(Button("DownloadsRetry")->isEnabled());
  for (const char* name :
       {"DownloadsCancel", "DownloadsRemove", "DownloadsRetry", "DownloadsClose"})
    EXPECT_FALSE(Button(name)->accessibleName().isEmpty()) << name;

  // The step's end comes as an event: the list follows.
  while (Admin->Downloads().WaitDownload(20ms)) {
  }
  EXPECT_FALSE(progress->isVisible());
  // The second recording joins the failed ones behind the first, in the order in which they
  // failed. Nothing calls DownloadNext again, so the third and fourth stay queued with the same
  // numbers.
  EXPECT_EQ(
      Rows(),
      (TRows{
          "0001 First song | #3 " + kd + " | Queued (1)", "0002 Second song | Unknown | Queued (2)",
          "0001 First song | #1 " + p + " | Failed: the server does not have this recording (404)",
          "0001 First song | #2 Unknown | Failed: the server does not have this recording (404)"}));
}

TEST_F(DownloadsWindowTest, TheKeysAndButtonsRemoveRetryAndClose) {
  StartDownloads();
  while (Admin->Downloads().WaitDownload(20ms)) {
  }
  Window = std::make_unique<TDownloadsWindow>(*Admin, nullptr);
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  // Queued: the third and fourth; failed: the first and second.
  Select(1);
  // Row 1 is song 2's recording. Deleting it leaves the third recording alone in the queue and
  // three rows in the list.
  EXPECT_TRUE(Button("DownloadsRemove")->isEnabled());
  QTest::keyClick(List(), Qt::Key_Delete);
  EXPECT_EQ(Admin->Downloads().QueuedDownloads(), std::vector<TVmMedia*>{Recording[2]});
  EXPECT_EQ(List()->topLevelItemCount(), 3);

  // With that row gone, row 1 is now the failed first recording. Return puts it at the end of the
  // queue, behind the third, and takes it off the failed list.
  Select(1);
  QTest::keyClick(List(), Qt::Key_Return);
  EXPECT_EQ(Admin->Downloads().QueuedDownloads(),
            (std::vector<TVmMedia*>{Recording[2], Recording[0]}));
  EXPECT_EQ(Admin->Downloads().FailedDownloads(), std::vector<TVmMedia*>{Recording[1]});
  // Enter on a queued row retries nothing; the selection stays on the recording it was on.
  EXPECT_EQ(List()->currentItem()->text(1).toStdString(),
            "#1 " + std::string(vlm::build::kSingerP));
  QTest::keyClick(List(), Qt::Key_Enter);
  EXPECT_EQ(Admin->Downloads().QueuedDownloads().size(), 2u);

  // The rows are now the third and first recordings, queued, and the second, failed. Retrying row
  // 2 makes the queue third, first, second; removing row 0 then leaves first, second.
  Select(2);
  Button("DownloadsRetry")->click();
  Select(0);
  Button("DownloadsRemove")->click();
  EXPECT_EQ(Admin->Downloads().QueuedDownloads(),
            (std::vector<TVmMedia*>{Recording[0], Recording[1]}));
  EXPECT_TRUE(Admin->Downloads().FailedDownloads().empty());

  // The key goes to the list and not to the window, so this also shows that Escape works while the
  // list has the keyboard.
  QTest::keyClick(List(), Qt::Key_Escape);
  EXPECT_FALSE(Window->isVisible());
}

TEST_F(DownloadsWindowTest, AStoppedDownloadReadsStoppedAndAnyRowButTheRunningOneGoes) {
  StopDownload(0);
  Admin->Downloads().QueueDownload(*Recording[1], false);
  Admin->DownloadNext();
  // The ten-minute retry wait set by StopDownload still holds. This loop ends soon because a 404
  // is final and is not tried again.
  while (Admin->Downloads().WaitDownload(20ms)) {
  }
  Admin->Downloads().QueueDownload(*Recording[2], false);
  Window = std::make_unique<TDownloadsWindow>(*Admin, nullptr);
  Window->show();
  const std::string p = vlm::build::kSingerP;
  // The queued row comes first although it was added last. The stopped and the failed download
  // share one list, in the order in which they ended.
  ASSERT_EQ(Rows(),
            (TRows{"0001 First song | #3 " + std::string(vlm::build::kSingerKD) + " | Queued (1)",
                   "0001 First song | #1 " + p + " | Stopped",
                   "0001 First song | #2 Unknown | Failed: the server does not have "
                   "this recording (404)"}));
  // A queued row can be removed but has nothing to retry; a stopped or failed one allows both.
  // Cancel stays off for each of them, since no download is running.
  const struct {
    int Row;
    bool Remove;
    bool Retry;
  } buttons[] = {{0, true, false}, {1, true, true}, {2, true, true}};
  for (const auto& b : buttons) {
    Select(b.Row);
    EXPECT_EQ(Button("DownloadsRemove")->isEnabled(), b.Remove) << b.Row;
    EXPECT_EQ(Button("DownloadsRetry")->isEnabled(), b.Retry) << b.Row;
    EXPECT_FALSE(Button("DownloadsCancel")->isEnabled()) << b.Row;
  }

  // The lower row goes first, so that the stopped download is still row 1 for the next step. One
  // is removed with the button and the other with the key.
  Select(2);
  Button("DownloadsRemove")->click();
  Select(1);
  QTest::keyClick(List(), Qt::Key_Delete);
  EXPECT_TRUE(Admin->Downloads().FailedDownloads().empty());
  EXPECT_EQ(Admin->Downloads().QueuedDownloads(), std::vector<TVmMedia*>{Recording[2]});
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(DownloadsWindowTest, TheColumnsShowTheirTextWholeAtTheFirstSize) {
  Admin->Downloads().QueueDownload(*Recording[4], false);
  Admin->DownloadNext();
  while (Admin->Downloads().WaitDownload(20ms)) {
  }
  // This one is queued but not started, so it takes row 0 and the failed download with the long
  // texts is row 1.
  Admin->Downloads().QueueDownload(*Recording[0], false);
  Window = std::make_unique<TDownloadsWindow>(*Admin, nullptr);
  Window->show();
  // The column widths are measured once the window is really on the screen, at the size it opens
  // with.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  ASSERT_EQ(Rows().size(), 2u);
  EXPECT_EQ(Rows()[1],
            "0003 Jaya! Jaya Radha-Madhava | #1 The Evening Temple Choir | Failed: the server does "
            "not have this recording (404)");
  QTreeWidget* list = List();
  // QTreeView makes sizeHintForColumn protected, while its base class has it public, so the call
  // goes through a reference to the base.
  const QAbstractItemView& view = *list;
  int columns = 0;
  for (int column = 0; column < list->columnCount(); ++column) {
    EXPECT_GE(list->columnWidth(column), view.sizeHintForColumn(column)) << column;
    columns += list->columnWidth(column);
  }
  // No column runs past the visible part of the list.
  EXPECT_LE(columns, list->viewport()->width());
  EXPECT_GE(Window->width(), 620);
}

TEST_F(DownloadsWindowTest, TheWindowIsPlacedOverItsOwnerWhollyOnTheScreen) {
  const QRect screen(0, 0, 1366, 768);
  // The frame is centred over its owner and then moved inside the screen. In the first case x is
  // 68 + (1230 - 640) / 2 = 363 and y is 16 + (700 - 360) / 2 = 186. In the second y would be 620
  // and is held at 768 - 360 = 408. In the third both would be negative and become 0. A frame of
  // height 900 is cut to 768.
  const struct {
    const char* What;
    QSize Frame;
    QRect Owner;
    QRect Placed;
  } cases[] = {
      {"centred over its owner", {640, 360}, {68, 16, 1230, 700}, {363, 186, 640, 360}},
      {"owner low on the screen", {640, 360}, {100, 600, 800, 400}, {180, 408, 640, 360}},
      {"owner off the left and top", {640, 360}, {-900, -500, 800, 400}, {0, 0, 640, 360}},
      {"taller than the screen", {640, 900}, {0, 0, 1366, 768}, {363, 0, 640, 768}},
  };
  for (const auto& c : cases) {
    const QRect placed = PlaceFrameOnScreen(c.Frame, c.Owner, screen);
    EXPECT_EQ(placed, c.Placed) << c.What;
    EXPECT_TRUE(screen.contains(placed)) << c.What;
  }

  // Opened from a window near the screen's bottom edge, it still lies wholly on that screen.
  QWidget owner;
  const QRect available = owner.screen()->availableGeometry();
  // The owner's top is 100 pixels above the bottom edge and it is 200 high, so a window merely
  // centred over it would hang below the screen.
  owner.setGeometry(available.left() + 20, available.bottom() - 100, 300, 200);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  // The owner deletes the window as its child. It is a local variable, so both are gone before the
  // fixture's controller.
  auto* window = new TDownloadsWindow(*Admin, &owner);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // The frame geometry counts the title bar and borders, which geometry() leaves out.
  EXPECT_TRUE(available.contains(window->frameGeometry()))
      << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
      << window->frameGeometry().width() << "x" << window->frameGeometry().height();
}

}  // namespace
