// A listener's sessions with the program's window on a virtual display, with the program's own
// services: the reference server on loopback serving the sample collection over the real HTTP
// client (also at the build's production address, which must be on loopback, for the
// translation update), and the real audio device on its silent output. Each step is a click or a
// key as the listener gives it; the checks are what the listener sees and the files left on disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/vm_admin.h"
#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/server_process.h"
#include "fakes/temp_folder.h"
#include "fakes/window_input.h"
#include "nodestore/xml_file.h"
#include "platform/platform.h"
#include "shell/downloads_window.h"
#include "shell/html_pane.h"
#include "shell/qt_platform.h"
#include "shell/vlm_add_to_playlist.h"
#include "shell/vlm_graphics.h"
#include "shell/vlm_main_form.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPatienceMs = 30000;

const fs::path kSample = VLM_SAMPLE_DIR;
const fs::path kForestPaths = kSample / "audio" / "0001-0100" / "Forest Paths.mp3";
const fs::path kMoonlitCircle = kSample / "audio" / "0701-0800" / "Moonlit Circle.mp3";

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Every file below the folder with its bytes, by its path inside it.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = ReadBytes(entry.path());
  return files;
}

// The position of the window's top-left pixel on the screen, as the display server reports it
// to any program (not as the window's toolkit believes it to be).
QPoint ScreenPosition(const QWidget& window) {
  const TProgramRun info =
      RunProgram("xwininfo", {"-id", std::to_string(static_cast<unsigned long>(window.winId()))});
  const auto Value = [&](const std::string& name) {
    const std::size_t at = info.Out.find(name);
    return at == std::string::npos ? -100000 : std::stoi(info.Out.substr(at + name.size()));
  };
  return {Value("Absolute upper-left X:"), Value("Absolute upper-left Y:")};
}

// A window manager on the test's display for as long as the object lives: it frames every
// window with a title bar and borders, as a desktop does. Its settings and caches go to a
// folder of its own.
class TWindowManager {
 public:
  TWindowManager()
      : m_process("openbox",
                  {"--sm-disable", "--startup", "touch " + (m_folder / "ready").string()},
                  {{"HOME", m_folder.Path().string()},
                   {"XDG_CONFIG_HOME", (m_folder / "config").string()},
                   {"XDG_CACHE_HOME", (m_folder / "cache").string()}}) {}

  // Whether it has taken over the display within the patience.
  bool WaitReady(int patienceMs) {
    return QTest::qWaitFor([&] { return fs::exists(m_folder / "ready"); }, patienceMs);
  }

 private:
  TTempFolder m_folder;
  TProgramProcess m_process;
};

class WindowScenarioTest : public testing::Test {
 protected:
  WindowScenarioTest() {
    fs::create_directories(m_options.DataFolder);
    const TProgramRun pack = RunProgram(VLMDB_PATH, {"pack", (kSample / "vm.txt").string(),
                                                     (m_options.DataFolder / "vm.db").string()});
    EXPECT_EQ(pack.Status, 0) << pack.Err;
    EXPECT_FALSE(m_server.Url().empty());
    // The program finds its server as every user's program does: through the setting "url".
    const TProgramRun setting = RunProgram(
        VLMDB_PATH,
        {"setting", (m_options.DataFolder / "setup.db").string(), "url", m_server.Url()});
    EXPECT_EQ(setting.Status, 0) << setting.Err;
    // A message box would wait for a listener: it is noted and closed, and fails the test.
    m_boxWatch.setInterval(100);
    QObject::connect(&m_boxWatch, &QTimer::timeout, &m_boxWatch, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        m_boxes.push_back(box->text().toStdString());
        box->reject();
      }
    });
    m_boxWatch.start();
  }

  ~WindowScenarioTest() override {
    if (Form) CloseProgram();
    EXPECT_TRUE(m_boxes.empty()) << testing::PrintToString(m_boxes);
  }

  TMainForm& StartProgram() {
    Form = std::make_unique<TMainForm>(m_options);
    Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    return *Form;
  }

  // Closes the window as its close box does; the program then ends.
  void CloseProgram() {
    Form->close();
    Form.reset();
  }

  template <typename T>
  T& Control(const char* name) {
    T* control = Form->findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }
  QToolButton& Button(const char* name) { return Control<QToolButton>(name); }
  QListView& List() { return Control<QListView>("LB"); }
  QString SongNumber() { return Control<QLabel>("pnlSongNumber").text(); }
  std::string Header() { return Form->HeaderPane().LoadedText().toStdString(); }
  QString LyricsText() { return Form->LyricsPane().LoadedText(); }
  std::string PlaylistPaneText() { return Form->PlaylistPane().LoadedText().toStdString(); }

  // Clicks the "Fav" link of the song's recording on disk and, in the add-to-playlist window
  // that opens over the window, "Add here" of the only playlist, Favorites.
  void AddToFavorites() {
    int clicks = 0;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
      auto* window = qobject_cast<TfmAddPlaylist*>(QApplication::activeModalWidget());
      if (window == nullptr || !window->isVisible()) return;
      // A window that does not close after some clicks is closed, and the test fails.
      if (++clicks > 20) {
        window->reject();
        return;
      }
      ClickLink(window->Pane(), QStringLiteral("Add here"));
    });
    watch.start();
    ClickLink(Form->HeaderPane(), QStringLiteral("Fav"),
              QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords);
    EXPECT_GE(clicks, 1);
    EXPECT_LE(clicks, 20);
  }

  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < List().model()->rowCount(); ++i)
      rows.push_back(List().model()->index(i, 0).data().toString().toStdString());
    return rows;
  }

  // Types into the search box and presses Enter.
  void Search(const QString& text) {
    QLineEdit& box = Control<QLineEdit>("edSearch");
    QTest::mouseClick(&box, Qt::LeftButton);
    QTest::keyClicks(&box, text);
    QTest::keyClick(&box, Qt::Key_Return);
  }

  // Presses the mouse on the play bar at that share of the track.
  void PressOnTrack(double share) {
    const auto* graphics = Form->findChild<TGraphicsManager*>();
    ASSERT_NE(graphics, nullptr);
    const TTrack track = graphics->Track();
    const int marker = Control<QLabel>("PosBar").width();
    const int x =
        track.Left + marker / 2 + static_cast<int>(share * (track.Right - track.Left - marker));
    QTest::mousePress(&Control<QWidget>("PlayBar"), Qt::LeftButton, {},
                      QPoint(x, (track.Top + track.Bottom) / 2));
  }

  // Presses a key where the window's focus is (the window itself without a focused control).
  static void PressKey(QWidget& window, int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* focus = window.focusWidget();
    QTest::keyClick(focus != nullptr ? focus : &window, static_cast<Qt::Key>(key), modifiers);
  }

  // Presses Tab until the focus rests on the control.
  static void TabTo(QWidget& window, const QWidget& control) {
    for (int presses = 0; presses < 300 && window.focusWidget() != &control; ++presses)
      PressKey(window, Qt::Key_Tab);
    ASSERT_EQ(window.focusWidget(), &control) << control.objectName().toStdString();
  }

  // Presses Tab until the focus rests on a link of the pane whose text holds the text.
  static void TabToLink(QWidget& window, THtmlPane& pane, const QString& text) {
    for (int presses = 0; presses < 300; ++presses) {
      PressKey(window, Qt::Key_Tab);
      if (window.focusWidget() == &pane && pane.textCursor().selectedText().contains(text)) return;
    }
    FAIL() << "Tab reaches no link " << text.toStdString();
  }

  // Presses Shift+Tab until the focus rests on a link of the pane whose text holds the text.
  static void BackTabToLink(QWidget& window, THtmlPane& pane, const QString& text) {
    for (int presses = 0; presses < 300; ++presses) {
      PressKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
      if (window.focusWidget() == &pane && pane.textCursor().selectedText().contains(text)) return;
    }
    FAIL() << "Shift+Tab reaches no link " << text.toStdString();
  }

  // With VLM_SCREENSHOT_DIR set (scripts/screenshot sets it), saves a picture of the window in
  // that folder as STATE.png; the window first takes the size VLM_SCREENSHOT_SIZE gives
  // ("WIDTHxHEIGHT"), when it gives one. Another window of the program (one over the main
  // window) is saved as it is.
  void Picture(const char* state, QWidget* other = nullptr) {
    const QString folder = qEnvironmentVariable("VLM_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    const QStringList size = qEnvironmentVariable("VLM_SCREENSHOT_SIZE").split(QLatin1Char('x'));
    if (size.size() == 2) Form->resize(size[0].toInt(), size[1].toInt());
    // The play bar fades into colour meanwhile.
    QTest::qWait(1000);
    QWidget& window = other != nullptr ? *other : *Form;
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/%1.png").arg(QLatin1String(state))));
  }

  const TAdminOptions& Options() const { return m_options; }

  std::unique_ptr<TMainForm> Form;

 private:
  TTempFolder m_folder;
  TServerProcess m_server{VLM_SERVER_PATH, {"--port", "0", "--folder", kSample.string()}};
  TQtPlatform m_platform;
  const TAdminOptions m_options{m_folder / "data/", m_folder / "media/", m_platform.Bundle(), {}};
  QTimer m_boxWatch;
  std::vector<std::string> m_boxes;
};

TEST_F(WindowScenarioTest,
       ANewListenerFindsDownloadsHearsCollectsUpdatesAndComesBackToTheSameView) {
  StartProgram();
  EXPECT_TRUE(Form->LyricsPane().LoadedText().contains(QStringLiteral("Velmora")));
  EXPECT_TRUE(PlaylistPaneText().find("1. Favorites (0)") != std::string::npos);

  // Searching a word of the songs' texts lists two of them.
  Search(QStringLiteral("forest"));
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].starts_with("0001 ")) << rows[0];
  EXPECT_TRUE(rows[1].starts_with("0777 ")) << rows[1];

  // The first recording of each comes from the server.
  ClickRow(List(), 0);
  EXPECT_EQ(SongNumber(), QStringLiteral("1"));
  EXPECT_EQ(Count(Header(), "cmd:Download="), 2) << Header();
  EXPECT_FALSE(Button("BtnPause").isEnabled());
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  ClickRow(List(), 1);
  EXPECT_EQ(SongNumber(), QStringLiteral("777"));
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Count(Header(), "cmd:Play=") == 1; }, kPatienceMs))
      << Header();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return FilesBelow(Options().MediaRoot).size() == 2; }, kPatienceMs));
  const std::map<std::string, std::string> media = FilesBelow(Options().MediaRoot);
  EXPECT_EQ(media.begin()->second, ReadBytes(kForestPaths));
  EXPECT_EQ(std::next(media.begin())->second, ReadBytes(kMoonlitCircle));

  // Song 777's recording plays: the buttons wake, the marker shows the song's number.
  ClickLink(Form->HeaderPane(), QStringLiteral("Play"));
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);
  EXPECT_TRUE(Button("BtnPause").isEnabled());
  EXPECT_TRUE(Button("btnStop").isEnabled());
  EXPECT_TRUE(Control<QLabel>("PosBar").isVisible());
  EXPECT_EQ(Control<QLabel>("PosBar").text(), QStringLiteral("777"));
  EXPECT_TRUE(Header().find("<td bgcolor=yellow>") != std::string::npos) << Header();
  Picture("playing");

  // A press in the middle of the track goes on from half the recording.
  // The length is known once the device has looked into the file.
  int length = -1;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (length = Form->Admin().Player().PlayerLength()) > 0; }));
  PressOnTrack(0.5);
  EXPECT_GE(Form->Admin().Player().PlayerPosition(), length / 2 - 100);

  // Pause holds the recording where it is.
  QTest::mouseClick(&Button("BtnPause"), Qt::LeftButton);
  EXPECT_EQ(Form->Admin().PlayerState(), mpPaused);
  EXPECT_TRUE(Header().find("<td bgcolor=silver>") != std::string::npos) << Header();
  const int pausedAt = Form->Admin().Player().PlayerPosition();
  QTest::qWait(400);
  EXPECT_EQ(Form->Admin().Player().PlayerPosition(), pausedAt);
  EXPECT_EQ(Form->Admin().PlayerState(), mpPaused);
  QTest::mouseClick(&Button("btnStop"), Qt::LeftButton);
  EXPECT_EQ(Form->Admin().PlayerState(), mpClosed);

  // Both go to Favorites through the add-to-playlist window, song 777 first.
  AddToFavorites();
  ClickRow(List(), 0);
  AddToFavorites();
  EXPECT_TRUE(PlaylistPaneText().find("1. Favorites (2)") != std::string::npos)
      << PlaylistPaneText();

  // With loop on, the playlist plays from its pane; when song 777 ends, song 1 comes into view.
  ClickLink(Form->PlaylistPane(), QStringLiteral("NO"), QTextDocument::FindCaseSensitively);
  EXPECT_TRUE(PlaylistPaneText().find("cmd:pl=loop\">YES</a>") != std::string::npos);
  ClickLink(Form->PlaylistPane(), QStringLiteral("Play"),
            QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords);
  EXPECT_EQ(SongNumber(), QStringLiteral("777"));
  EXPECT_TRUE(Button("btnPlNext").isEnabled());
  Picture("playlist");
  ASSERT_TRUE(QTest::qWaitFor([&] { return SongNumber() == QStringLiteral("1"); }, kPatienceMs));
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);
  EXPECT_EQ(List().currentIndex().row(), 0);
  EXPECT_TRUE(PlaylistPaneText().find("1. Favorites (2/2)") != std::string::npos)
      << PlaylistPaneText();
  // Loop on: the end of the last entry starts the first again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return SongNumber() == QStringLiteral("777"); }, kPatienceMs));
  QTest::mouseClick(&Button("btnStop"), Qt::LeftButton);

  // The translation update from the about page brings song 2 and a new translation of song 7.
  // It asks the build's production address, where a second server listens for it.
  const std::string production = vlm::build::kServerUrl;
  ASSERT_TRUE(production.starts_with("http://127.0.0.1:")) << production;
  const TServerProcess updateServer(
      VLM_SERVER_PATH,
      {"--port", production.substr(production.rfind(':') + 1), "--folder", kSample.string()});
  ASSERT_EQ(updateServer.Url(), production) << "the production port is taken";
  QTest::mouseClick(&Button("btnHelp"), Qt::LeftButton);
  ClickLink(Form->LyricsPane(), QStringLiteral("click here"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return LyricsText().contains("<h2>Update complete</h2>"); },
                              kPatienceMs))
      << LyricsText().toStdString();
  EXPECT_TRUE(LyricsText().contains("new or updated translations")) << LyricsText().toStdString();
  Picture("update");
  const std::vector<std::string> updatedRows = Rows();
  const auto newSong =
      std::find_if(updatedRows.begin(), updatedRows.end(),
                   [](const std::string& row) { return row.starts_with("0002 "); });
  ASSERT_NE(newSong, updatedRows.end()) << testing::PrintToString(updatedRows);
  ClickRow(List(), static_cast<int>(newSong - updatedRows.begin()));
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));
  EXPECT_TRUE(LyricsText().contains("Dawn has come to the river bank"));

  // The listener moves the window within the screen, closes the program and starts it again.
  // The place fits the screen and is no smaller than the window can be.
  const TRect area = Options().Platform.Ui->MonitorWorkAreas().front();
  const QSize least = Form->minimumSizeHint();
  const int width = std::max(least.width(), std::min(1060, area.Width() - 80));
  const int height = std::max(least.height(), std::min(670, area.Height() - 60));
  const int left = area.Left + std::clamp(area.Width() - width, 0, 40);
  const int top = area.Top + std::clamp(area.Height() - height, 0, 30);
  const TRect placement{left, top, left + width, top + height};
  Form->SetBounds(placement);
  QTest::qWait(50);
  CloseProgram();
  TCompressedXmlFile settings;
  EXPECT_TRUE(settings.Open(Options().DataFolder / "setup.db").Ok());
  EXPECT_EQ(settings.ChildText("ViewSong"), "n0002");
  EXPECT_EQ(settings.ChildText("edSearch"), "forest");

  StartProgram();
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));
  EXPECT_TRUE(LyricsText().contains("Dawn has come to the river bank"));
  EXPECT_EQ(Form->Bounds(), placement);
  EXPECT_TRUE(PlaylistPaneText().find("1. Favorites (2)") != std::string::npos)
      << PlaylistPaneText();
  EXPECT_TRUE(PlaylistPaneText().find("cmd:pl=loop\">YES</a>") != std::string::npos);
  EXPECT_EQ(Form->Admin().PlayerState(), mpNone);
  EXPECT_FALSE(Button("BtnPause").isEnabled());
  EXPECT_EQ(FilesBelow(Options().MediaRoot), media);
}

TEST_F(WindowScenarioTest, AListenerWithoutAMouseFindsDownloadsHearsCollectsAndIsToldWhatFailed) {
  // This server lacks the recording of song 777.
  const TTempFolder served;
  fs::copy(kSample, served.Path(), fs::copy_options::recursive);
  fs::remove(served / "audio" / "0701-0800" / "Moonlit Circle.mp3");
  const TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--folder", served.Path().string()});
  ASSERT_EQ(RunProgram(VLMDB_PATH, {"setting", (Options().DataFolder / "setup.db").string(), "url",
                                    server.Url()})
                .Status,
            0);
  StartProgram();
  THtmlPane& header = Form->HeaderPane();

  // Ctrl+F, the words, Enter: the list holds songs 1 and 777; Tab to it, Home, Enter: song 1.
  PressKey(*Form, Qt::Key_F, Qt::ControlModifier);
  ASSERT_EQ(Form->focusWidget(), &Control<QLineEdit>("edSearch"));
  QTest::keyClicks(Form->focusWidget(), QStringLiteral("forest"));
  PressKey(*Form, Qt::Key_Return);
  ASSERT_EQ(Rows().size(), 2u);
  TabTo(*Form, List());
  PressKey(*Form, Qt::Key_Home);
  PressKey(*Form, Qt::Key_Return);
  EXPECT_EQ(SongNumber(), QStringLiteral("1"));

  // Both recordings of song 1, the first by Tab to its Download link and Enter, the second by
  // Shift+Tab to its link and keypad Enter.
  for (int onDisk : {1, 2}) {
    if (onDisk == 1) {
      TabToLink(*Form, header, QStringLiteral("Download"));
      PressKey(*Form, Qt::Key_Return);
    } else {
      BackTabToLink(*Form, header, QStringLiteral("Download"));
      PressKey(*Form, Qt::Key_Enter, Qt::KeypadModifier);
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Count(Header(), "cmd:Play=") == onDisk; }, kPatienceMs))
        << Header();
  }

  // Tab to Play and Enter plays; Space pauses and resumes.
  TabToLink(*Form, header, QStringLiteral("Play"));
  PressKey(*Form, Qt::Key_Return);
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);
  PressKey(*Form, Qt::Key_Space);
  EXPECT_EQ(Form->Admin().PlayerState(), mpPaused);
  PressKey(*Form, Qt::Key_Space);
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);

  // Each recording to Favorites: Fav, then in the window that opens Tab to "Add here", Enter.
  QTimer addWindow;
  addWindow.setInterval(50);
  QObject::connect(&addWindow, &QTimer::timeout, &addWindow, [] {
    auto* window = qobject_cast<TfmAddPlaylist*>(QApplication::activeModalWidget());
    if (window == nullptr || !window->isVisible()) return;
    TabToLink(*window, window->Pane(), QStringLiteral("Add here"));
    PressKey(*window, Qt::Key_Return);
  });
  addWindow.start();
  for (int entries : {1, 2}) {
    if (entries == 1)
      TabToLink(*Form, header, QStringLiteral("Fav"));
    else
      BackTabToLink(*Form, header, QStringLiteral("Fav"));
    const QString fav = header.FocusedLink();
    PressKey(*Form, Qt::Key_Return);
    EXPECT_NE(PlaylistPaneText().find("1. Favorites (" + std::to_string(entries) + ")"),
              std::string::npos)
        << PlaylistPaneText();
    // The panes were loaded again; the keyboard is still on the link it pressed.
    EXPECT_EQ(Form->focusWidget(), &header);
    EXPECT_EQ(header.FocusedLink(), fav);
    if (entries == 2) Picture("focus-after-reload");
  }
  addWindow.stop();

  // The playlist opens and plays from its pane: two recordings of one song, each named where
  // the pointer rests on its links.
  TabToLink(*Form, Form->PlaylistPane(), QStringLiteral("Open"));
  PressKey(*Form, Qt::Key_Return);
  TabToLink(*Form, Form->PlaylistPane(), QStringLiteral("Play"));
  PressKey(*Form, Qt::Key_Return);
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);
  EXPECT_NE(Form->Admin().Player().PlayingPlaylist(), nullptr);
  THtmlPane& playlist = Form->PlaylistPane();
  for (int entry : {0, 1}) {
    const QString tip =
        playlist.ToolTipAt(PointOverText(playlist, QStringLiteral("Remove"), {}, entry));
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Song 0001, recording #%1 by ").arg(entry + 1)))
        << tip.toStdString();
  }
  Picture("playlist-two");

  // Escape stops; the list's next row shows song 777, whose download fails and says why.
  PressKey(*Form, Qt::Key_Escape);
  EXPECT_EQ(Form->Admin().PlayerState(), mpClosed);
  TabTo(*Form, List());
  PressKey(*Form, Qt::Key_Down);
  EXPECT_EQ(SongNumber(), QStringLiteral("777"));
  TabToLink(*Form, header, QStringLiteral("Download"));
  PressKey(*Form, Qt::Key_Return);
  QLabel& status = Control<QLabel>("StatusLine");
  ASSERT_TRUE(QTest::qWaitFor([&] { return status.isVisible(); }, kPatienceMs));
  EXPECT_EQ(status.text().toStdString(),
            "The download of song 0777 by Evening Choir failed: the server does not have this "
            "recording (404).");
  EXPECT_EQ(Count(Header(), "(!)"), 1) << Header();
  Picture("failed");

  // Ctrl+J lists the downloads: the failed one with its reason.
  PressKey(*Form, Qt::Key_J, Qt::ControlModifier);
  auto* downloads = Form->findChild<TDownloadsWindow*>();
  ASSERT_NE(downloads, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(downloads));
  // Wholly on the main window's screen, its frame too.
  const QRect screen = Form->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(downloads->frameGeometry()))
      << downloads->frameGeometry().bottom() << " " << screen.bottom();
  const auto* list = downloads->findChild<QTreeWidget*>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_TRUE(list->topLevelItem(0)->text(2).contains(
      QStringLiteral("the server does not have this recording (404)")))
      << list->topLevelItem(0)->text(2).toStdString();
  Picture("downloads", downloads);
  PressKey(*downloads, Qt::Key_Escape);
}

// The downloads window tells a running download, one the listener stopped and one that failed
// apart, each row whole, the window wholly on the screen.
TEST_F(WindowScenarioTest, TheDownloadsWindowTellsTheRunningTheStoppedAndTheFailedApart) {
  // This server lacks the recording of song 777 and sends the others slowly.
  const TTempFolder served;
  fs::copy(kSample, served.Path(), fs::copy_options::recursive);
  fs::remove(served / "audio" / "0701-0800" / "Moonlit Circle.mp3");
  const TServerProcess server(VLM_SERVER_PATH,
                              {"--port", "0", "--folder", served.Path().string(), "--rate", "200"});
  ASSERT_EQ(RunProgram(VLMDB_PATH, {"setting", (Options().DataFolder / "setup.db").string(), "url",
                                    server.Url()})
                .Status,
            0);
  StartProgram();
  TVmAdmin& admin = Form->Admin();
  THtmlPane& header = Form->HeaderPane();
  TDownloadQueue& queue = admin.Downloads();
  // Enter on the Download link of the recording, reached by its address.
  const auto Download = [&](TVmMedia* recording) {
    admin.ShowSong(recording->Song());
    header.setFocus();
    ASSERT_TRUE(
        header.FocusLink(QString::fromStdString("cmd:Download=" + recording->HandleString())));
    PressKey(*Form, Qt::Key_Return);
  };

  // The song with the longest row of those whose recording the server has is the one stopped;
  // another one runs.
  TVmMedia* longest = nullptr;
  TVmMedia* other = nullptr;
  for (int i = 0; i < admin.Catalogue().SongCount(); ++i) {
    TVmSong* song = admin.Catalogue().SongAt(i);
    const std::vector<TVmMedia*> shown = song->ShownRecordings();
    if (shown.empty()) continue;
    const QString address = QUrl::fromPercentEncoding(QByteArray::fromStdString(shown[0]->Url()));
    if (!fs::exists(served.Path() / address.toStdString().substr(1))) continue;
    if (longest == nullptr || SongRowText(*song).size() > SongRowText(*longest->Song()).size()) {
      if (longest != nullptr) other = longest;
      longest = shown[0];
    } else if (other == nullptr) {
      other = shown[0];
    }
  }
  ASSERT_NE(longest, nullptr);
  ASSERT_NE(other, nullptr);

  Download(admin.Catalogue().FindSongByNumber(777)->RecordingAt(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return queue.FailedDownloads().size() == 1; }, kPatienceMs));

  Download(longest);
  ASSERT_TRUE(QTest::qWaitFor([&] { return queue.CurrentDownload() == longest; }, kPatienceMs));
  PressKey(*Form, Qt::Key_J, Qt::ControlModifier);
  auto* downloads = Form->findChild<TDownloadsWindow*>();
  ASSERT_NE(downloads, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(downloads));
  auto* list = downloads->findChild<QTreeWidget*>();
  ASSERT_NE(list, nullptr);
  list->setCurrentItem(list->topLevelItem(0));
  auto* cancel = downloads->findChild<QPushButton*>(QStringLiteral("DownloadsCancel"));
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return queue.FailedDownloads().size() == 2; }, kPatienceMs));

  Form->activateWindow();
  Download(other);
  ASSERT_TRUE(QTest::qWaitFor([&] { return queue.CurrentDownload() == other; }, kPatienceMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 3; }, kPatienceMs));
  std::vector<QString> states;
  for (int row = 0; row < 3; ++row) states.push_back(list->topLevelItem(row)->text(2));
  EXPECT_TRUE(states[0].startsWith(QStringLiteral("Downloading"))) << states[0].toStdString();
  EXPECT_EQ(std::ranges::count(states, QStringLiteral("Stopped")), 1);
  EXPECT_EQ(std::ranges::count_if(states,
                                  [](const QString& state) {
                                    return state.contains(QStringLiteral(
                                        "the server does not have this recording (404)"));
                                  }),
            1);
  const QAbstractItemView& view = *list;
  int columns = 0;
  for (int column = 0; column < list->columnCount(); ++column) {
    EXPECT_GE(list->columnWidth(column), view.sizeHintForColumn(column)) << column;
    columns += list->columnWidth(column);
  }
  EXPECT_LE(columns, list->viewport()->width());
  const QRect screen = Form->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(downloads->frameGeometry()));
  Picture("downloads-mixed", downloads);
  PressKey(*downloads, Qt::Key_Escape);
}

// Under a window manager the window's frame comes back where the listener left it, start after
// start; a placement stored off the screen (the title bar above its top) comes back whole on it.
TEST_F(WindowScenarioTest, TheFrameStaysWhereTheListenerPutItAcrossRestarts) {
  TWindowManager manager;
  ASSERT_TRUE(manager.WaitReady(kPatienceMs));
  const auto Framed = [&] {
    return QTest::qWaitFor([&] { return Form->frameGeometry() != Form->geometry(); }, kPatienceMs);
  };
  StartProgram();
  ASSERT_TRUE(Framed());
  const TRect area = Options().Platform.Ui->MonitorWorkAreas().front();
  const QPoint placed(area.Left + 70, area.Top + 45);
  Form->move(placed);
  // Done once the display server has the window where the toolkit says it is.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return Form->frameGeometry().topLeft() == placed &&
           ScreenPosition(*Form) == Form->geometry().topLeft();
  }));
  const QPoint client = ScreenPosition(*Form);
  const QSize size = Form->size();
  EXPECT_NE(client, placed) << "the window has no frame";

  for (int start = 1; start <= 5; ++start) {
    CloseProgram();
    StartProgram();
    ASSERT_TRUE(Framed()) << "start " << start;
    // The window manager may still be placing it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenPosition(*Form) == client; }, 2000))
        << "start " << start << ": " << ScreenPosition(*Form).x() << ","
        << ScreenPosition(*Form).y() << " instead of " << client.x() << "," << client.y();
    EXPECT_EQ(Form->frameGeometry().topLeft(), placed) << "start " << start;
    EXPECT_EQ(Form->size(), size) << "start " << start;
  }
  CloseProgram();

  TCompressedXmlFile settings;
  EXPECT_TRUE(settings.Open(Options().DataFolder / "setup.db").Ok());
  settings.ChildByPath("main_form>lx")->SetInt(area.Left - 3);
  settings.ChildByPath("main_form>ty")->SetInt(area.Top - 22);
  settings.Save();
  StartProgram();
  ASSERT_TRUE(Framed());
  const QRect screen(area.Left, area.Top, area.Width(), area.Height());
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.contains(Form->frameGeometry()); }, 2000))
      << Form->frameGeometry().x() << "," << Form->frameGeometry().y() << " "
      << Form->frameGeometry().width() << "x" << Form->frameGeometry().height();
}

}  // namespace
