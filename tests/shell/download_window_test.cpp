// The main window while a recording or the program file downloads from a slowed reference server
// over the real HTTP client: it takes clicks and paints, shows the progress, ends in a Play link,
// stops by its button, and closes at once without keeping a part of the file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "adapters/curl_http/curl_http.h"
#include "fakes/admin_options.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/server_process.h"
#include "fakes/temp_folder.h"
#include "fakes/window_input.h"
#include "playback/kept_downloads.h"
#include "shell/downloads_window.h"
#include "shell/html_pane.h"
#include "shell/vlm_main_form.h"
#include "util/files.h"

namespace {

// Counts the paints of a widget and the values it showed meanwhile.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QProgressBar& bar) : m_bar(bar) { bar.installEventFilter(this); }
  int Paints = 0;
  std::set<int> Values;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++Paints;
      Values.insert(m_bar.value());
    }
    return false;
  }

 private:
  QProgressBar& m_bar;
};

// Song 1 with one large recording on a reference server that sends it slowly; song 2 without.
class DownloadWindowTest : public ::testing::Test {
 protected:
  DownloadWindowTest() : m_installed(m_http) {
    Options.Platform.Http = &m_http;
    Fakes.Ui.WorkAreas = {{0, 0, 1920, 1040}};
    ForceFolders(Options.DataFolder);
    ForceFolders(Served.Path());
  }

  // Starts the server sending the recording at the rate (0: at full speed), offering a program
  // file of the size when one is given, and shows the window on song 1.
  void Show(std::size_t bytes, long long rate, std::size_t programBytes = 0) {
    Recording = std::string(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) Recording[i] = static_cast<char>(i * 7 % 251);
    WriteBytes(Served / "large.mp3", Recording);
    std::vector<std::string> arguments = {"--port",      "0",
                                          "--folder",    Served.Path().string(),
                                          "--catalogue", VLM_SAMPLE_DIR "/server/vm.txt"};
    if (rate > 0) arguments.insert(arguments.end(), {"--rate", std::to_string(rate)});
    if (programBytes > 0) {
      const std::filesystem::path program = Folder / "velmora_player_99_0.bin";
      WriteBytes(program, std::string(programBytes, 'p'));
      arguments.insert(arguments.end(), {"--program", program.string()});
    }
    Server = std::make_unique<TServerProcess>(VLM_SERVER_PATH, arguments);
    ASSERT_FALSE(Server->Url().empty());
    WriteBytes(Options.DataFolder / "vm.db",
               "<vm V=2><songs>"
               "<n0001><r>First song</r><mm><mf><u>/large.mp3</u><g>P</g></mf></mm></n0001>"
               "<n0002><r>Second song</r></n0002></songs></vm>");
    WriteBytes(Options.DataFolder / "setup.db",
               "<VlmSetup><ViewSong>n0001</ViewSong><url>" + Server->Url() + "</url></VlmSetup>");
    Form = std::make_unique<TMainForm>(Options);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  std::string Header() { return Form->HeaderPane().LoadedText().toStdString(); }

  void ClickRow(int row) { ::ClickRow(*Form->findChild<QListView*>(QStringLiteral("LB")), row); }

  QProgressBar* Bar() { return Form->findChild<QProgressBar*>(QStringLiteral("DownloadBar")); }
  std::filesystem::path SavedFile() const {
    return Options.MediaRoot / "0001-0100" / "0001_large.mp3";
  }

  TPlatformGuard Fakes;
  TTempFolder Folder;
  TTempFolder Served;
  TAdminOptions Options = FakeAdminOptions(Folder.Path(), Fakes);
  std::string Recording;
  std::unique_ptr<TServerProcess> Server;
  std::unique_ptr<TMainForm> Form;

 private:
  TCurlHttp m_http;
  THttpGuard m_installed;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(DownloadWindowTest, TakesClicksAndPaintsWhileARecordingDownloads) {
  // About three seconds for the whole file.
  Show(3000000, 1000000);
  ASSERT_TRUE(Contains(Header(), "cmd:Download="));
  QProgressBar* bar = Bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  const TPaintCounter paints(*bar);

  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  EXPECT_TRUE(Contains(Header(), "<font color=green>Queued...</font>")) << Header();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 5000));
  EXPECT_TRUE(Contains(Header(), "<font color=green>Downloading...</font>")) << Header();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 5000));

  // The list takes a click and the song page follows while the transfer goes on.
  ClickRow(1);
  auto* number = Form->findChild<QLabel*>(QStringLiteral("pnlSongNumber"));
  EXPECT_EQ(number->text(), QStringLiteral("2"));
  EXPECT_NE(Form->Admin().Downloads().CurrentDownload(), nullptr);
  EXPECT_TRUE(bar->isVisible());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, 30000));
  EXPECT_GE(paints.Paints, 3);
  EXPECT_GE(paints.Values.size(), 3u);
  EXPECT_EQ(ReadBytes(SavedFile()), Recording);

  ClickRow(0);
  EXPECT_TRUE(Contains(Header(), "cmd:Play=")) << Header();
  EXPECT_FALSE(Contains(Header(), "(!)")) << Header();
}

TEST_F(DownloadWindowTest, TheDownloadTimerRunsExactlyWhileRecordingsWait) {
  Show(1000, 0);
  auto* timer = Form->findChild<QTimer*>(QStringLiteral("TimerDL"));
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  EXPECT_TRUE(timer->isActive());
  // The step's start stops it; the step's end finds the queue empty.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Contains(Header(), "cmd:Play="); }, 10000));
  EXPECT_FALSE(timer->isActive());
  EXPECT_FALSE(Bar()->isVisible());
}

// Answers every request as a client whose TLS library could not be loaded.
class TNoTlsHttp : public IHttp {
 public:
  THttpResponse Get(const std::string&) override { return HttpAnswer(200, "bytes", true); }
};

TEST_F(DownloadWindowTest, ADownloadWithoutTheTlsLibraryShowsTheReinstallNotice) {
  // The window's download queue keeps the client it is made with, so this outlives the window.
  static TNoTlsHttp http;
  Options.Platform.Http = &http;
  Show(1000, 0);
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Fakes.Ui.Messages.empty(); }, 10000));
  EXPECT_TRUE(Fakes.Ui.Messages[0].Text.starts_with(
      "Sorry, I have to ask you to install the latest version of VLM again."));
  EXPECT_TRUE(Contains(Header(), "cmd:Download=")) << Header();
  EXPECT_TRUE(Contains(Header(), " <font color=red>(!)</font>")) << Header();
  EXPECT_FALSE(std::filesystem::exists(SavedFile()));
}

TEST_F(DownloadWindowTest, TheProgramDownloadShowsItsProgressAndTheStopButtonEndsIt) {
  // About a minute and a half for the whole program file: far more than the test waits.
  Show(1000, 100000, 9000000);
  Form->Admin().HandleLink("cmd:update=check_latest");
  ASSERT_TRUE(Contains(Form->LyricsPane().LoadedText().toStdString(), "download_latest"));
  QProgressBar* bar = Bar();
  auto* stop = Form->findChild<QToolButton*>(QStringLiteral("DownloadStop"));
  ASSERT_NE(stop, nullptr);
  EXPECT_FALSE(stop->isVisible());

  // The window's own timers go on while the file comes: this one sees the bar move, checks that
  // the window stays where it was, and presses the stop button.
  const std::string downloading =
      "<font size=+2><h2>Updating: software download</h2>Downloading...";
  std::string pageMeanwhile;
  int valueMeanwhile = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
    if (!stop->isVisible() || bar->value() <= 0) return;
    watch.stop();
    valueMeanwhile = bar->value();
    pageMeanwhile = Form->LyricsPane().LoadedText().toStdString();
    stop->click();
  });
  watch.start(20);
  // The window's message handling, as the program's own UI service does it.
  Fakes.Ui.OnProcessMessages = [] { QCoreApplication::processEvents(); };
  ClickLink(Form->LyricsPane(), QStringLiteral("Click here to start the automatic update"));
  const std::string failed =
      "<font size=+2><h2>Updating: software download</h2>Sorry, there was a problem with the "
      "download, check your internet connection or try later.";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Contains(Form->LyricsPane().LoadedText().toStdString(), failed); }, 30000));
  EXPECT_GT(valueMeanwhile, 0);
  EXPECT_LT(valueMeanwhile, 1000);
  EXPECT_TRUE(Contains(pageMeanwhile, downloading)) << pageMeanwhile;
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(stop->isVisible());
  EXPECT_EQ(Form->Admin().State(), asIdle);
  EXPECT_FALSE(std::filesystem::exists(Options.DataFolder / "vlm.lib"));
}

TEST_F(DownloadWindowTest, TheStopButtonEndsARecordingsDownloadAndMarksIt) {
  Show(9000000, 100000);
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  QProgressBar* bar = Bar();
  auto* stop = Form->findChild<QToolButton*>(QStringLiteral("DownloadStop"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stop->isVisible() && bar->value() > 0; }, 10000));
  stop->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, 10000));
  EXPECT_FALSE(stop->isVisible());
  EXPECT_TRUE(Contains(Header(), "cmd:Download=")) << Header();
  EXPECT_TRUE(Contains(Header(), " <font color=red>(!)</font>")) << Header();
  // Only the partial file stays, for the next download to continue.
  EXPECT_EQ(FilesBelow(Options.MediaRoot),
            (std::vector<std::string>{"0001-0100/0001_large.mp3.part",
                                      "0001-0100/0001_large.mp3.part.meta"}));
}

TEST_F(DownloadWindowTest, ClosingDuringADownloadStopsItAndKeepsOnlyThePartialFile) {
  // Far more than the test waits for: about a minute and a half for the whole file.
  Show(9000000, 100000);
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  QProgressBar* bar = Bar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->value() > 0; }, 10000));

  const auto start = std::chrono::steady_clock::now();
  Form->close();
  Form.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(FilesBelow(Options.MediaRoot),
            (std::vector<std::string>{"0001-0100/0001_large.mp3.part",
                                      "0001-0100/0001_large.mp3.part.meta"}));
}

TEST_F(DownloadWindowTest, TheDownloadsWindowOpensByKeyAndBarAndStopsAndRetriesTheRunningOne) {
  // About three seconds for the whole file.
  Show(3000000, 1000000);
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  QProgressBar* bar = Bar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 5000));

  // The window's keys act on the control that has the focus.
  QTest::keyClick(Form->focusWidget() != nullptr ? Form->focusWidget() : Form.get(), Qt::Key_J,
                  Qt::ControlModifier);
  auto* window = Form->findChild<TDownloadsWindow*>(QStringLiteral("DownloadsWindow"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  window->close();
  QTest::mouseClick(bar, Qt::LeftButton);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Form->findChildren<TDownloadsWindow*>().size(), 1);

  auto* list = window->findChild<QTreeWidget*>(QStringLiteral("DownloadsList"));
  ASSERT_EQ(list->topLevelItemCount(), 1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return list->topLevelItem(0)->text(2).contains(QStringLiteral("%)")); }, 5000));
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return list->topLevelItemCount() == 1 &&
               list->topLevelItem(0)->text(2) == QStringLiteral("Stopped");
      },
      5000));
  EXPECT_TRUE(Contains(Header(), "(!)")) << Header();
  // A stop is no failure: the status line does not announce it.
  EXPECT_FALSE(Form->findChild<QLabel*>(QStringLiteral("StatusLine"))->isVisible());

  // Queued again, it is fetched to the end.
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Contains(Header(), "cmd:Play="); }, 30000));
  EXPECT_EQ(ReadBytes(SavedFile()), Recording);
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(DownloadWindowTest, WithTheServerStoppedTheFirstFailureSaysWhyAndWhenItIsTriedAgain) {
  Show(1000, 0);
  Server.reset();
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  auto* status = Form->findChild<QLabel*>(QStringLiteral("StatusLine"));
  // The reason comes with the first retry, not after the last one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->isVisible(); }, 10000));
  EXPECT_EQ(status->text(), QStringLiteral("Server unreachable: trying again in 2 s (1 of 3)"));
  EXPECT_EQ(Bar()->format(), QStringLiteral("Retry 1 of 3: waiting"));
  EXPECT_TRUE(Contains(Header(), "<font color=green>Downloading...</font>")) << Header();
}

TEST_F(DownloadWindowTest, TheQueueKeptAtTheLastExitIsFetchedAtTheStart) {
  WriteBytes(KeptDownloadsFile(Options.DataFolder),
             "Velmora Player download queue 1\n1\t/large.mp3\n2\t/gone.mp3\n");
  Show(1000, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Contains(Header(), "cmd:Play="); }, 10000));
  EXPECT_EQ(ReadBytes(SavedFile()), Recording);
  EXPECT_TRUE(ReadKeptDownloads(Options.DataFolder).Entries.empty());
}

}  // namespace
