// A leader's session with the presenter view on a desktop of two screens (one wide virtual
// screen split into two monitors): the view opens full screen on the other screen, the keys of
// either window move it through the verses, blank it and close it, and the strip along the main
// window's bottom tells the leader what the room sees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/display_settings.h"
#include "catalogue/timed_lines.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"
#include "playback/vm_player.h"
#include "shell/html_pane.h"
#include "shell/presenter.h"
#include "shell/qt_platform.h"
#include "shell/vlm_main_form.h"

namespace fs = std::filesystem;

namespace {

// Drives the main form inside the test process and checks the presenter view, the leader's strip,
// the player and the saved settings against each other. The fixture packs the sample catalogue
// into a temporary data folder; StartOnSong() then builds the form on it and must come before the
// helpers that reach through Form. Window changes, playback and timers advance while Qt's events
// are processed, so the tests poll with a time limit where a result comes later. The folders
// outlive the form, which lets a test close it and open a second session on the same data.
const fs::path kSample = VLM_SAMPLE_DIR;

// Gives null when no screen has the name, so callers assert the result first. Qt owns the screens.
QScreen* ScreenNamed(const QString& name) {
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->name() == name) return screen;
  return nullptr;
}

class PresenterScenarioTest : public testing::Test {
 protected:
  PresenterScenarioTest() {
    fs::create_directories(m_options.DataFolder);
    const TProgramRun pack = RunProgram(VLMDB_PATH, {"pack", (kSample / "vm.txt").string(),
                                                     (m_options.DataFolder / "vm.db").string()});
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed pack
    // is reported but the test still goes on.
    EXPECT_EQ(pack.Status, 0) << pack.Err;
    m_boxWatch.setInterval(100);
    // A modal box runs its own event loop and would hold the test for good. The timer still fires
    // inside that loop, notes the text and rejects the box; with several boxes stacked, each tick
    // takes the topmost.
    QObject::connect(&m_boxWatch, &QTimer::timeout, &m_boxWatch, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        m_boxes.push_back(box->text().toStdString());
        box->reject();
      }
    });
    m_boxWatch.start();
  }

  ~PresenterScenarioTest() override {
    // Form is declared before the folder, the platform and the options, so by itself it would be
    // destroyed after them. It is closed and freed here while they still exist.
    if (Form) {
      Form->close();
      Form.reset();
    }
    // Checked once the form is gone, so a box raised during closing counts as well.
    EXPECT_TRUE(m_boxes.empty()) << testing::PrintToString(m_boxes);
  }

  // A failed assertion in here leaves only this helper: the test itself runs on, with Form set but
  // no song shown.
  void StartOnSong(const char* tag) {
    Form = std::make_unique<TMainForm>(m_options);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    ShowSong(tag);
  }

  void ShowSong(const char* tag) {
    Form->Admin().ShowSong(Form->Admin().Catalogue().FindSong(tag));
    // Delivers the events already queued, so that the strip and the view can be read straight
    // after the call.
    QApplication::processEvents();
  }

  // Found anew on each call, because the presenter belongs to the form: a reference kept from
  // before Form.reset() would dangle.
  TPresenter& Presenter() { return *Form->findChild<TPresenter*>(); }
  QString StripText() {
    return Form->findChild<QLabel*>(QStringLiteral("LeaderStripText"))->text();
  }

  void Press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = {}) {
    // Sends the key to the child that has the focus, as real typing would; the window itself gets
    // it only when no child has.
    QWidget* focus = window.focusWidget();
    QTest::keyClick(focus != nullptr ? focus : &window, static_cast<Qt::Key>(key), modifiers);
  }

  // With VLM_SCREENSHOT_DIR set, saves a picture of the window there as NAME.png.
  static void Picture(QWidget& window, const char* name) {
    const QString folder = qEnvironmentVariable("VLM_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    // Leaves the window time to finish drawing before it is grabbed.
    QTest::qWait(300);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/%1.png").arg(QLatin1String(name))));
  }

  // Song 1's first recording, put in the media folder as a download would.
  TVmMedia& DownloadedForestPaths() {
    TVmMedia* recording = Form->Admin().Catalogue().FindSong("n0001")->RecordingAt(0);
    const fs::path file = recording->DownloadFileName();
    fs::create_directories(file.parent_path());
    // copy_file() throws when the target exists, so this can be called once per test.
    fs::copy_file(kSample / "audio" / "0001-0100" / "Forest Paths.mp3", file);
    return *recording;
  }

  std::unique_ptr<TMainForm> Form;

 private:
  TTempFolder m_folder;
  TQtPlatform m_platform;
  // Built from m_folder and m_platform, so it has to stay declared after both.
  const TAdminOptions m_options{m_folder / "data/", m_folder / "media/", m_platform.Bundle(), {}};
  QTimer m_boxWatch;
  std::vector<std::string> m_boxes;
};

TEST_F(PresenterScenarioTest, TheViewFillsTheOtherScreenAndFollowsTheLeadersKeys) {
  // The test needs two monitors named Left and Right; on any other display it stops here instead
  // of failing later in unclear ways.
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  QScreen* right = ScreenNamed(QStringLiteral("Right"));
  ASSERT_NE(right, nullptr);
  StartOnSong("n0001");
  // The view is expected on the screen without the main window, so the main window's place has to
  // be certain first.
  ASSERT_EQ(Form->screen()->name(), QStringLiteral("Left"));

  QTest::mouseClick(Form->findChild<QToolButton*>(QStringLiteral("btnPresent")), Qt::LeftButton);
  TPresenterView& view = Presenter().View();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // The window system applies full screen some time after the window shows, hence the poll on the
  // geometry.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.geometry() == right->geometry(); }, 5000))
      << view.geometry().x() << "," << view.geometry().width();
  EXPECT_TRUE(view.isFullScreen());
  EXPECT_EQ(view.screen(), right);
  // Song 1's verse in Roman, native script and English, and the next verse's first line.
  EXPECT_TRUE(StripText().startsWith(QStringLiteral("Verse 1 of 2 on Right\nJaya! / Jaya gopa")))
      << StripText().toStdString();
  EXPECT_TRUE(StripText().contains(QStringLiteral("\nNext: mural"))) << StripText().toStdString();
  EXPECT_TRUE(Form->findChild<QWidget*>(QStringLiteral("LeaderStrip"))->isVisible());
  Picture(view, "presenter-view");
  Picture(*Form, "main-window-strip");

  // The keys act from the main window and from the view alike.
  const struct {
    QWidget* Window;
    int Key;
    // Counted from 0, whereas the strip counts from 1.
    int Verse;
  } steps[] = {
      {Form.get(), Qt::Key_Right, 1}, {Form.get(), Qt::Key_PageDown, 1},
      {&view, Qt::Key_Up, 0},         {&view, Qt::Key_End, 1},
      {Form.get(), Qt::Key_Home, 0},  {Form.get(), Qt::Key_2, 1},
      {&view, Qt::Key_Space, 1},      {&view, Qt::Key_1, 0},
  };
  // The song has two verses, so the index runs 0, 1, 1, 0, 1, 0, 1, 1, 0: PageDown and Space on
  // the last verse stay there instead of wrapping round or leaving the song.
  for (const auto& step : steps) {
    Press(*step.Window, step.Key);
    EXPECT_EQ(Presenter().Verse(), step.Verse) << step.Key;
  }
  EXPECT_TRUE(StripText().startsWith(QStringLiteral("Verse 1 of 2 on Right")));

  // The key is a toggle shared by both windows: blanked from one, shown again from the other. The
  // strip still names the verse while the room sees nothing.
  Press(*Form, Qt::Key_Period);
  EXPECT_TRUE(view.Blank());
  EXPECT_TRUE(StripText().startsWith(QStringLiteral("Verse 1 of 2 (blank) on Right")));
  Press(view, Qt::Key_Period);
  EXPECT_FALSE(view.Blank());

  // Leaves the first verse beforehand; otherwise the index 0 after the change of song would prove
  // nothing.
  Press(*Form, Qt::Key_Right);
  ShowSong("n0007");
  EXPECT_EQ(Presenter().Verse(), 0);
  EXPECT_TRUE(StripText().startsWith(QStringLiteral("Verse 1 of 1 on Right\nNitya n")))
      << StripText().toStdString();
  EXPECT_TRUE(StripText().contains(QStringLiteral("\nNext: the end of the song")));

  Press(view, Qt::Key_Escape);
  // Closing hides the view but keeps the object, so the reference can still be asked.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isVisible(); }, 5000));
  EXPECT_FALSE(Form->findChild<QWidget*>(QStringLiteral("LeaderStrip"))->isVisible());
}

TEST_F(PresenterScenarioTest, TheScreenPickedIsRemembered) {
  StartOnSong("n0001");
  QScreen* left = ScreenNamed(QStringLiteral("Left"));
  ASSERT_NE(left, nullptr);
  Press(*Form, Qt::Key_F5);
  // Left is the main window's own screen, the opposite of what the view takes by itself, so
  // finding it there again can only come from the stored choice.
  Presenter().ChooseScreen(left);
  TPresenterView& view = Presenter().View();
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.geometry() == left->geometry(); }, 5000));
  // The choice is stored under the screen's name, not its number.
  EXPECT_EQ(Form->Admin().Settings().ChildText("Presenter>Screen"), "Left");
  // F5 opens and closes in turn: this press closes the view and the next one opens it again on the
  // remembered screen.
  Press(*Form, Qt::Key_F5);
  EXPECT_FALSE(view.isVisible());
  Press(*Form, Qt::Key_F5);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.geometry() == left->geometry(); }, 5000));
  EXPECT_TRUE(StripText().startsWith(QStringLiteral("Verse 1 of 2 on Left")));
}

TEST_F(PresenterScenarioTest, TheTypeStepsDownAndBackUpToTheLargestThatFitsAndIsKept) {
  StartOnSong("n0001");
  const int pageFont = ReadDisplaySettings(&Form->Admin().Settings()).FontDelta;
  Press(*Form, Qt::Key_F5);
  TPresenterView& view = Presenter().View();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const int fitting = view.TypeSize();
  ASSERT_GT(fitting, 40);

  // From either window; each step down smaller, and up no further than the fitting size.
  const struct {
    QWidget* Window;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    // The total below the fitting size after the key, not the change: 1, 2, 1, 0, 0, 1, 2, 0, 1.
    // The fifth key asks for more than the fitting size and is held at 0; Ctrl+0 goes from 2
    // straight back to 0.
    int StepsDown;
  } steps[] = {
      {Form.get(), Qt::Key_Minus, Qt::ControlModifier, 1},
      {&view, Qt::Key_Minus, Qt::ControlModifier, 2},
      {&view, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 1},
      {Form.get(), Qt::Key_Equal, Qt::ControlModifier, 0},
      {Form.get(), Qt::Key_Plus, Qt::ControlModifier, 0},
      {&view, Qt::Key_Minus, Qt::ControlModifier, 1},
      {&view, Qt::Key_Minus, Qt::ControlModifier, 2},
      {Form.get(), Qt::Key_0, Qt::ControlModifier, 0},
      {&view, Qt::Key_Minus, Qt::ControlModifier, 1},
  };
  int previous = fitting;
  for (const auto& step : steps) {
    Press(*step.Window, step.Key, step.Modifiers);
    EXPECT_EQ(view.StepsDown(), step.StepsDown) << step.Key;
    // Compares two truths: the type shrank exactly when the key was a minus. Going from 2 to 1
    // with plus makes it larger, so both sides are false.
    EXPECT_EQ(view.TypeSize() < previous, step.StepsDown > 0 && step.Key == Qt::Key_Minus)
        << step.Key;
    if (step.StepsDown == 0) {
      EXPECT_EQ(view.TypeSize(), fitting) << step.Key;
    }
    previous = view.TypeSize();
  }
  // The table ends one step down, so this is the size that the next session has to reproduce.
  const int smaller = view.TypeSize();
  EXPECT_LT(smaller, fitting);
  // The page's own type size stays as it was.
  EXPECT_EQ(ReadDisplaySettings(&Form->Admin().Settings()).FontDelta, pageFont);

  // The next session opens the view a step down.
  Form->close();
  // Frees the presenter and its view too; from here on the reference named view must not be used.
  Form.reset();
  StartOnSong("n0001");
  // Read before the view is opened, so the value comes from what the first session saved.
  EXPECT_EQ(Form->Admin().Settings().ChildText("Presenter>TypeStepsDown"), "1");
  Press(*Form, Qt::Key_F5);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Presenter().View()));
  EXPECT_EQ(Presenter().View().StepsDown(), 1);
  EXPECT_EQ(Presenter().View().TypeSize(), smaller);
  // With the view closed, the keys size the page again.
  Press(*Form, Qt::Key_F5);
  // The same keys now go to the page: its font falls by one while the view's steps stay at 1.
  Press(*Form, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(Presenter().View().StepsDown(), 1);
  EXPECT_EQ(ReadDisplaySettings(&Form->Admin().Settings()).FontDelta, pageFont - 1);
}

TEST_F(PresenterScenarioTest, ATimedRecordingLeadsTheViewAndMarksTheLineSungOnThePage) {
  StartOnSong("n0001");
  TVmMedia& recording = DownloadedForestPaths();
  const fs::path lrc = TimedLinesFileName(recording.LocalFileName(TMediaLayout::mlCurrent));
  // Another program's file: the second verse starts at 1.5 s of the 3 s recording.
  WriteBytes(lrc,
             "[00:00.00]Jaya!\r\n[00:00.50]Jaya gopa-kumāra, śrī mukunda mālī,\r\n"
             "[00:01.00]khela kare vane vane, bhava-sindhu-pārī;\r\n"
             "[00:01.50]muralī bāje dūre, nāce māyūra-dala,\r\n");
  // Taken before anything plays, as the text that must come back once the recording has ended.
  const QString page = Form->LyricsPane().LoadedText();
  Press(*Form, Qt::Key_F5);
  ASSERT_EQ(Presenter().Verse(), 0);

  TVmPlayer& player = Form->Admin().Player();
  player.PlayAlone(&recording);
  ASSERT_EQ(player.PlayerState(), mpPlaying);
  // The colour is the mark of the line being sung, written into the page's own HTML.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Form->LyricsPane().LoadedText().contains(QStringLiteral("#FFE7A0")); }, 5000));
  // The lines at 0, 0.5 and 1.0 s belong to verse 0; the one at 1.5 s starts verse 1, and no key
  // is pressed to get there.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Presenter().Verse() == 1; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return player.PlayerState() != mpPlaying; }, 10000));
  // Nothing timed plays: the page is its own again, byte for byte.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form->LyricsPane().LoadedText() == page; }, 5000));
}

TEST_F(PresenterScenarioTest, LLoopsTheLinePlayingAndLAgainEndsTheLoop) {
  StartOnSong("n0001");
  TVmMedia& recording = DownloadedForestPaths();
  WriteBytes(TimedLinesFileName(recording.LocalFileName(TMediaLayout::mlCurrent)),
             "[00:00.00]Jaya!\n[00:01.00]khela kare vane vane, bhava-sindhu-pārī;\n"
             "[00:01.60]muralī bāje dūre, nāce māyūra-dala,\n");
  TVmPlayer& player = Form->Admin().Player();
  player.PlayAlone(&recording);
  ASSERT_EQ(player.PlayerState(), mpPlaying);
  // The timed lines are read on the player's poll.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.PlayerPosition() >= 1100; }, 5000));
  // Gives the poll time to load the lines, yet leaves the position short of 1600, so that the line
  // at 1000 is still the one playing.
  QTest::qWait(200);
  Press(*Form, Qt::Key_L);
  // The loop runs from the start of the playing line to the start of the next: [00:01.00] gives
  // 1000 ms and [00:01.60] gives 1600.
  EXPECT_EQ(player.MarkAPosition(), 1000);
  EXPECT_EQ(player.MarkBPosition(), 1600);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.PlayerPosition() >= 1450; }, 5000));
  // Having passed 1450, the position can drop below 1400 only by jumping back; the check after it
  // shows that the jump went to the line and not to the start of the file.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.PlayerPosition() < 1400; }, 5000));
  EXPECT_GE(player.PlayerPosition(), 1000);
  // The line playing a tenth later, then the whole file a tenth earlier.
  const fs::path lrc = TimedLinesFileName(recording.LocalFileName(TMediaLayout::mlCurrent));
  // The first key moves only the playing line, from 1000 to 1100. The second leaves the line times
  // alone and sets the file's offset to 100, which brings every line forward by that much.
  Press(*Form, Qt::Key_Right, Qt::ControlModifier);
  Press(*Form, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
  // Read back from disk, which shows that both nudges were saved while the recording still plays.
  const TTimedLinesRead nudged = ReadTimedLines(lrc);
  ASSERT_TRUE(nudged.Ok) << nudged.Error;
  EXPECT_EQ(nudged.Lines.Offset, 100);
  EXPECT_EQ(nudged.Lines.Lines[0].Time, 0);
  EXPECT_EQ(nudged.Lines.Lines[1].Time, 1100);
  EXPECT_EQ(nudged.Lines.Lines[2].Time, 1600);
  Press(*Form, Qt::Key_L);
  // -1 stands for a mark that is not set.
  EXPECT_EQ(player.MarkAPosition(), -1);
  EXPECT_EQ(player.MarkBPosition(), -1);
  // The recording plays on past the line.
  EXPECT_TRUE(QTest::qWaitFor([&] { return player.PlayerPosition() >= 1900; }, 5000));
  EXPECT_EQ(player.PlayerState(), mpPlaying);
}

TEST_F(PresenterScenarioTest, TheLinesAreTimedWithTAndSavedBesideTheRecording) {
  StartOnSong("n0001");
  TVmMedia& recording = DownloadedForestPaths();
  TVmPlayer& player = Form->Admin().Player();
  player.PlayAlone(&recording);
  ASSERT_EQ(player.PlayerState(), mpPlaying);
  // The same key starts the timing and, further down, ends it.
  QTest::keyClick(Form.get(), Qt::Key_T, Qt::ControlModifier);
  ASSERT_TRUE(Presenter().Timing());
  EXPECT_TRUE(StripText().contains(QStringLiteral("T or Enter stamps: Jaya!")))
      << StripText().toStdString();
  std::vector<int> positions;
  // Two stamps for the first two lines: "Jaya!" near 400 ms and the line after it near 1200.
  for (const int at : {400, 1200}) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.PlayerPosition() >= at; }, 5000));
    Press(*Form, Qt::Key_T);
    // Read just after the key, so it can be a little later than the stamp; the comparison below
    // allows 100 ms.
    positions.push_back(player.PlayerPosition());
  }
  QTest::keyClick(Form.get(), Qt::Key_T, Qt::ControlModifier);
  EXPECT_FALSE(Presenter().Timing());

  const TTimedLinesRead read =
      ReadTimedLines(TimedLinesFileName(recording.LocalFileName(TMediaLayout::mlCurrent)));
  ASSERT_TRUE(read.Ok) << read.Error;
  EXPECT_EQ(read.Lines.Title, recording.Song()->TitleUtf8());
  EXPECT_EQ(read.Lines.Artist, recording.SingerName());
  // Only stamped lines are written: the rest of the song has no time and stays out of the file.
  ASSERT_EQ(read.Lines.Lines.size(), 2u);
  EXPECT_EQ(read.Lines.Lines[0].Text, "Jaya!");
  for (std::size_t i = 0; i < positions.size(); ++i)
    EXPECT_NEAR(read.Lines.Lines[i].Time, positions[i], 100);
}

}  // namespace
