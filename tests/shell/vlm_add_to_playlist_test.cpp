/*
 * Opens the real window for adding a recording to a playlist, clicks through it and checks both
 * the playlists in memory and the bytes of the settings file. The fixture prepares a recording,
 * two playlists and a main window; ShowAndAct then blocks in the modal window while a queued
 * action works on it, usually through ClickText. Comparing with the bytes saved at the start shows
 * whether a way of closing the window wrote anything.
 */
#include "shell/vlm_add_to_playlist.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QLayout>
#include <QTest>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>
#include <functional>
#include <memory>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/vm_setup.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "playlists/vm_playlists.h"
#include "shell/design_scale.h"
#include "shell/end_request.h"
#include "shell/html_pane.h"
#include "shell/qt_ui.h"
#include "util/files.h"

namespace {

// Song 1 with its second recording on disk, and the playlists "Favorites" and "Evening" in a
// settings file of their own, over a shown main window.
class AddToPlaylistTest : public ::testing::Test {
 protected:
  AddToPlaylistTest() {
    Catalogue = CatalogueOf(
        SongText("n0001", "<r>Prathama</r><mm>" + RecordingText("mf", "/audio/one.mp3") +
                              RecordingText("mf2", "/audio/two.mp3", "Madhava") + "</mm>"));
    Catalogue->MediaRoot = Folder / "media";
    // Counted from 0, so this is the one the window's caption calls #2.
    Recording = Catalogue->FindSongByNumber(1)->RecordingAt(1);
    const std::filesystem::path file = Recording->LocalFileName(TMediaLayout::mlCurrent);
    ForceFolders(file.parent_path());
    WriteBytes(file, "audio");

    Settings.FileName = Folder / "setup.db";
    Playlists = Settings.Playlists();
    Favorites = Playlists->AddPlaylist("Favorites");
    Evening = Playlists->AddPlaylist("Evening");
    // Adding the playlists has already written the file; these bytes are what the tests without a
    // change compare with.
    Saved = ReadBytes(Settings.FileName);

    MainWindow.setGeometry(100, 80, 1000, 700);
    MainWindow.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&MainWindow));
  }

  // Shows the window modally; the user's action runs on the shown window.
  void ShowAndAct(const std::function<void(TfmAddPlaylist&)>& act) {
    bool acted = false;
    // Queued before the blocking call below, so it runs in the modal window's event loop. The act
    // must lead to the window closing, or that call does not return.
    QTimer::singleShot(0, [&] {
      auto* window = qobject_cast<TfmAddPlaylist*>(QApplication::activeModalWidget());
      // A failed ASSERT leaves only this lambda; acted then stays false and is reported after the
      // window has closed.
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
      acted = true;
      act(*window);
    });
    AddToPlaylistWindow(&MainWindow, *Recording, *Playlists);
    EXPECT_TRUE(acted);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }

  // Clicks the link whose text is the nth (from 0) occurrence of the text in the window's page.
  static void ClickText(TfmAddPlaylist& window, const QString& text, int occurrence = 0) {
    THtmlPane& pane = window.Pane();
    QTextCursor found;
    for (int i = 0; i <= occurrence; ++i) found = pane.document()->find(text, found);
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at(pane.document());
    // One character in, so that the click falls between the first two letters and not on the edge
    // of the link. The click goes to the viewport because cursorRect answers in its coordinates.
    at.setPosition(found.selectionStart() + 1);
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, pane.cursorRect(at).center());
  }

  // Declared first and so destroyed last, after the objects whose files lie in it.
  TTempFolder Folder;
  std::unique_ptr<TVmData> Catalogue;
  // Points into Catalogue, as the three playlist pointers below point into Settings; the fixture
  // frees none of them.
  TVmMedia* Recording = nullptr;
  TVmSetup Settings;
  TVmPlaylists* Playlists = nullptr;
  TVmPlaylist* Favorites = nullptr;
  TVmPlaylist* Evening = nullptr;
  std::string Saved;
  QWidget MainWindow;
};

}  // namespace

TEST_F(AddToPlaylistTest, IsAModalSizeableToolWindowAtTheMainWindowsCentre) {
  TfmAddPlaylist window(&MainWindow, *Recording, *Playlists);
  // The caption names the recording, as the song's header numbers it.
  EXPECT_EQ(window.windowTitle(),
            QStringLiteral("Add song to playlist: song 0001, recording #2 by Madhava"));
  EXPECT_TRUE(window.isModal());
  // The mask is needed because Qt::Tool shares bits with other window types: a plain dialog would
  // also pass a test for a common bit.
  EXPECT_EQ(window.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(window.isSizeGripEnabled());
  const int dpi = MainWindow.logicalDpiY();
  EXPECT_EQ(window.size(), QSize(DesignScaled(430, dpi), DesignScaled(374, dpi)));
  EXPECT_EQ(window.frameGeometry().center(), MainWindow.frameGeometry().center());

  THtmlPane& pane = window.Pane();
  // The window is never shown here, so its layout has to be run by hand before the pane has its
  // final geometry.
  window.layout()->activate();
  EXPECT_EQ(pane.geometry(), window.rect());
  const QTextFrameFormat frame = pane.document()->rootFrame()->frameFormat();
  EXPECT_EQ(frame.leftMargin(), 20);
  EXPECT_EQ(frame.rightMargin(), 20);
  EXPECT_EQ(frame.topMargin(), 20);
  EXPECT_EQ(frame.bottomMargin(), 20);
  // The page gives the song's number without leading zeros, unlike the 0001 of the caption.
  EXPECT_NE(pane.LoadedText().toStdString().find("<p><b>Song:</b> Prathama (1)\r\n"),
            std::string::npos);
}

// The three ways run one after another on the same fixture, so each also relies on the earlier
// ones having changed nothing.
TEST_F(AddToPlaylistTest, EscapeTheCloseBoxAndCancelChangeNothing) {
  const std::vector<std::pair<const char*, std::function<void(TfmAddPlaylist&)>>> ways = {
      {"Escape", [](TfmAddPlaylist& window) { QTest::keyClick(&window, Qt::Key_Escape); }},
      {"close box", [](TfmAddPlaylist& window) { window.close(); }},
      {"Cancel", [](TfmAddPlaylist& window) { ClickText(window, QStringLiteral("Cancel")); }},
  };
  for (const auto& [name, way] : ways) {
    ShowAndAct(way);
    EXPECT_EQ(Favorites->EntryCount() + Evening->EntryCount(), 0) << name;
    EXPECT_EQ(ReadBytes(Settings.FileName), Saved) << name;
  }
}

TEST_F(AddToPlaylistTest, APlaylistsLinkAddsTheRecordingThereAndCloses) {
  ShowAndAct([](TfmAddPlaylist& window) { ClickText(window, QStringLiteral("Add here"), 1); });
  EXPECT_EQ(Favorites->EntryCount(), 0);
  ASSERT_EQ(Evening->EntryCount(), 1);
  EXPECT_TRUE(Evening->ContainsRecording(*Recording));
  EXPECT_NE(ReadBytes(Settings.FileName), Saved);  // saved at once
}

// The page was built while Evening still existed, so its link can still be clicked after the
// playlist is gone. The window must then look the playlist up again and not rely on what it
// listed.
TEST_F(AddToPlaylistTest, ALinkToAPlaylistGoneMeanwhileAddsNothingAndCloses) {
  ShowAndAct([this](TfmAddPlaylist& window) {
    // Evening is not used after this; the checks below go through Favorites and the number of
    // playlists left.
    Evening->DeleteSelf();
    ClickText(window, QStringLiteral("Add here"), 1);
  });
  EXPECT_EQ(Favorites->EntryCount(), 0);
  EXPECT_EQ(Playlists->Playlists().size(), 1u);
}

TEST_F(AddToPlaylistTest, TheUiOpensTheWindowOnlyForARecordingAndThePlaylists) {
  TQtUi ui;
  // Neither opens a window: a modal one would wait here for a user.
  ui.OpenAddToPlaylist(Catalogue->FindSongByNumber(1), Playlists);
  // Here the recording is right but the target is a single playlist instead of the whole
  // collection; above it was a song in place of a recording.
  ui.OpenAddToPlaylist(Recording, Evening);
  ui.OpenAddToPlaylist(nullptr, nullptr);

  bool opened = false;
  QTimer::singleShot(0, [&opened] {
    QWidget* window = QApplication::activeModalWidget();
    opened = qobject_cast<TfmAddPlaylist*>(window) != nullptr;
    // Whatever modal window came up is closed, also one of the wrong kind, so that a failure is
    // reported instead of blocking the test.
    if (window != nullptr) window->close();
  });
  ui.OpenAddToPlaylist(Recording, Playlists);
  EXPECT_TRUE(opened);
}

TEST_F(AddToPlaylistTest, ATitleWithMarkupCharactersShowsWholeAndItsLinkAdds) {
  // Put into the page unescaped, <live> would be read as a tag and vanish from the text, so the
  // title must be escaped. The plain text checked below is what the page renders.
  Evening->SetTitle("R&B <live>");
  ShowAndAct([](TfmAddPlaylist& window) {
    EXPECT_NE(window.Pane().toPlainText().indexOf(QStringLiteral("R&B <live> – Add here")), -1)
        << window.Pane().toPlainText().toStdString();
    ClickText(window, QStringLiteral("Add here"), 1);
  });
  EXPECT_EQ(Favorites->EntryCount(), 0);
  EXPECT_TRUE(Evening->ContainsRecording(*Recording));
}

TEST_F(AddToPlaylistTest, ARequestToEndTheProgramClosesTheWindowWithoutAChange) {
  // Must exist before the signal is raised, as the default action of SIGTERM ends the process.
  const TEndRequestCatcher catcher;
  bool ended = false;
  const std::unique_ptr<QSocketNotifier> watch = WatchEndRequests([&ended] { ended = true; });
  // The act leaves the window open. The notifier reports the signal from the modal event loop, and
  // ShowAndAct returns only because the request itself closes the window.
  ShowAndAct([](TfmAddPlaylist&) { raise(SIGTERM); });
  EXPECT_TRUE(ended);
  EXPECT_EQ(Favorites->EntryCount() + Evening->EntryCount(), 0);
  EXPECT_EQ(ReadBytes(Settings.FileName), Saved);
}
