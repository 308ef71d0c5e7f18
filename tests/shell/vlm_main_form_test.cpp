/*
 * Drives the real main window against fake platform services and checks what the user would see,
 * hear or find on disk. The main fixture owns the fakes, a temporary data folder and the window: a
 * test writes data files first, then shows the window, acts through clicks, keys or controller
 * calls, and reads back controls, page text, recorded device commands or saved files. The player
 * tests add a simulated audio device that runs on the fake clock, so playing time moves only when
 * a test moves it. Widget timers still run in real time, so effects that depend on them are
 * awaited by polling. A few plain tests at the side cover the picture lookup and the application's
 * handling of errors.
 */
#include "shell/vlm_main_form.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_settings.h"
#include "catalogue/display_settings.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "fakes/admin_options.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/program_files.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"
#include "fakes/update_answers.h"
#include "fakes/window_input.h"
#include "playlists/vm_playlists.h"
#include "shell/html_pane.h"
#include "shell/pane_image.h"
#include "shell/vlm_application.h"
#include "shell/vlm_graphics.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

// Songs 1, 2, 3 and 40; song 1 has a recording on the server.
const char kCatalogue[] =
    "<vm V=2>\r\n<songs>\r\n"
    "<n0001><r>Khela kare vane vane\r\nmurali baje dure</r><e>He plays in the forest</e>"
    "<d>Forest Paths</d><p>Evening songs</p>"
    "<mm><mf><u>/audio/0001.mp3</u><g>P</g></mf></mm></n0001>\r\n"
    "<n0002><r>Nitya nutana prema-dhara</r><e>An ever-new stream</e></n0002>\r\n"
    "<n0003><r>Prabhata-bela jago re mana</r><e>Wake, O mind</e></n0003>\r\n"
    "<n0040><r>Sandhya name dhire dhire</r><e>Evening falls slowly</e></n0040>\r\n"
    "</songs>\r\n</vm>\r\n";

// Every song from 1 to 5018, each with a line of lyrics.
std::string FullCatalogue() {
  // The tag carries the number padded to four digits and the lyrics carry it plain, so number 7
  // gives "<n0007><r>Gana 7</r></n0007>".
  std::string catalogue = "<vm V=2><songs>";
  for (int number = 1; number <= MaxSongNumber; ++number) {
    const std::string tag = "n" + IntToTextPadded(number, 4);
    catalogue += "<" + tag + "><r>Gana " + std::to_string(number) + "</r></" + tag + ">";
  }
  return catalogue + "</songs></vm>";
}

// Records the keys that reach a control.
class TKeyRecorder : public QObject {
 public:
  // The key codes in order of arrival. A key that is consumed before it is delivered to the
  // watched control leaves no entry, which is what the Escape tests look for.
  std::vector<int> Keys;

 protected:
  // Returning false lets the event go on to the control, so watching does not change what the key
  // does. Events other than key presses pass without being recorded.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) Keys.push_back(static_cast<QKeyEvent*>(event)->key());
    return false;
  }
};

// The main window on a data folder of its own, with fake platform services and a 1920 × 1040
// work area.
class MainFormTest : public testing::Test {
 protected:
  // The data folder has to exist before a test writes files into it, and the work area has to be
  // set before the window is built, because the default placement is worked out from it.
  MainFormTest() {
    ForceFolders(Options.DataFolder);
    Fakes.Ui.WorkAreas = {{0, 0, 1920, 1040}};
  }

  // Call this before Show when the window is to start with the file: the catalogue and the
  // settings are read as the window comes up.
  void WriteDataFile(const std::string& name, const std::string& text) const {
    WriteBytes(Options.DataFolder / name, text);
  }

  TMainForm& Show() {
    // The new window is built before the assignment destroys an old one. A test that shows the
    // window a second time therefore calls CloseAndDestroy first, so that the second window reads
    // what the first one saved.
    Form = std::make_unique<TMainForm>(Options);
    Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    return *Form;
  }

  // Closes the window as the user does and destroys it, which saves the settings.
  void CloseAndDestroy() {
    // Closing comes first, so that the window handles it as a live object; files and recorded
    // commands are checked after both steps.
    Form->close();
    Form.reset();
  }

  template <typename T>
  T* Control(const char* name) {
    // The search goes through all descendants, so nested controls are found by name too. A missing
    // name fails the test but does not end it, and null is returned; a test that goes on to use
    // the pointer in a loop asserts on it.
    T* control = Form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QToolButton* Button(const char* name) { return Control<QToolButton>(name); }
  QListView* List() { return Control<QListView>("LB"); }
  QModelIndex Row(int row) { return List()->model()->index(row, 0); }
  int RowCount() { return List()->model()->rowCount(); }
  QLineEdit* SearchBox() { return Control<QLineEdit>("edSearch"); }
  QString SongNumber() { return Control<QLabel>("pnlSongNumber")->text(); }
  bool SongTopShown() { return Control<QWidget>("pnlSongTop")->isVisible(); }

  // The row selected, or -1; a row may be current without being selected.
  int SelectedRow() {
    // Anything but exactly one selected index gives -1, so a list with several rows selected would
    // read as having no selection.
    const QModelIndexList selected = List()->selectionModel()->selectedIndexes();
    return selected.size() == 1 ? selected.front().row() : -1;
  }

  // The number of the song whose row is selected and lies wholly inside the list's view; 0
  // when no row is selected, -1 when the selected row is out of view.
  int VisibleSelectedSong() {
    // The row's text begins with the number padded to four digits, so "0040 Sandhya name dhire
    // dhire" gives "0040" and then 40. The row's rectangle is in the viewport's coordinates, which
    // is why it is compared with the viewport's own rectangle.
    const int row = SelectedRow();
    if (row < 0) return 0;
    const QRect place = List()->visualRect(Row(row));
    if (!List()->viewport()->rect().contains(place)) return -1;
    return std::stoi(Row(row).data().toString().left(4).toStdString());
  }

  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < RowCount(); ++i) rows.push_back(Row(i).data().toString().toStdString());
    return rows;
  }

  // The leading colons name the free helper; without them the call would find this method itself,
  // which takes other arguments.
  void ClickRow(int row) { ::ClickRow(*List(), row); }

  // Sends a key as the window system does: to the focused control, or the window without one.
  bool SendKey(int key, Qt::KeyboardModifiers modifiers) {
    // The event is sent synchronously, so its accepted flag can be read straight afterwards. Qt
    // hands an ignored key on to the parent widgets, so false means that neither the control nor
    // anything above it took the key.
    QWidget* target = Form->focusWidget() != nullptr ? Form->focusWidget() : Form.get();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    return press.isAccepted();
  }

  // A design length at the window's density; the window was designed at 120 pixels per inch.
  int Scaled(int design) const { return (design * Form->logicalDpiY() + 60) / 120; }

  // This is the markup as it was loaded, not the text as displayed, so tests can look for tags and
  // "cmd:" links in it.
  std::string LyricsText() { return Form->LyricsPane().LoadedText().toStdString(); }
  std::string HeaderText() { return Form->HeaderPane().LoadedText().toStdString(); }

  // Shows the window on the small catalogue with two update batches on the server, each
  // announcing more, and starts the translation update from the about page; the action runs
  // once, at the first wait of the update with the progress page shown. The requests made.
  std::vector<std::string> UpdateUntilTheProgressPage(const std::function<void()>& action) {
    WriteDataFile("vm.db", kCatalogue);
    // The request for record 0 brings song 50 with record number 3, and the request for record 3
    // brings song 51 with record number 6. An update that is not stopped after the first batch
    // would show up as a second request.
    for (const auto& [recordNumber, tag] : {std::pair{0, "n0050"}, std::pair{3, "n0051"}}) {
      Fakes.Http.Responses[UpdateRequest(recordNumber)] =
          HttpAnswer(200, UpdateAnswer(UpdateSong(tag, recordNumber + 3), "1"));
    }
    Show();
    // Set before the action runs, because the action may process events itself and enter the hook
    // again; without it the action could run twice.
    bool ran = false;
    // The hook runs each time the update lets the window process messages. Until the page with
    // "Stop update" is loaded it does nothing, so the action meets the window in the state a user
    // would see.
    Fakes.Ui.OnProcessMessages = [&] {
      if (ran || LyricsText().find("Stop update") == std::string::npos) return;
      ran = true;
      action();
    };
    ClickLink(Form->LyricsPane(), QStringLiteral("click here"));
    // The hook refers to local variables of this function, so it has to be gone before the
    // function returns.
    Fakes.Ui.OnProcessMessages = nullptr;
    // Without this check an update that skipped the progress page would let the calling test pass
    // without its action having run.
    EXPECT_TRUE(ran);
    return Fakes.Http.Requests;
  }

  // The same text serves as the key of a prepared answer and as the expected entry in the list of
  // requests, so both have to be formed here.
  static std::string UpdateRequest(int recordNumber) {
    return std::string(vlm::build::kServerUrl) + "/?op=update&rn=" + std::to_string(recordNumber);
  }

  // The members stand in order of dependence: the options are built from the folder and the fakes,
  // and the window from the options. Destruction runs the other way, so the window can still use
  // its fakes and its folder while it shuts down.
  TFakePlatform Fakes;
  TTempFolder Folder;
  TAdminOptions Options = FakeAdminOptions(Folder.Path(), Fakes);
  std::unique_ptr<TMainForm> Form;
};

// Finding an empty part succeeds in any text, so expectations need a part that is specific to the
// page they look for.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(MainFormTest, ControlsHaveTheirNamesTextsAndHints) {
  Show();
  struct TCase {
    const char* name;
    const char* text;
    const char* hint;
  };
  const TCase cases[] = {
      {"btnSearch", "Search", "Search songs matching the text"},
      {"btnShowAll", "Show all", "Show all songs in the list"},
      {"btnHelp", "About VLM", "Info page about VLM"},
      {"btnOpenSong", "", "Reopen lyrics page of song currently playing"},
      {"btnAddPlaylist", "", "Add currently playing song to a playlist"},
      {"btnBack", "<<", "Back to the last song you viewed"},
      {"btnFwrd", ">>", "Forward to next song in your viewing history"},
      {"btnPlStart", "|<", "Play first song of playlist"},
      {"btnPlPrev", "<", "Play the previous song in the playlist"},
      {"btnPlNext", ">", "Play the next song in the playlist"},
      {"BtnPause", "| |", "Pause/Resume player"},
      {"btnStop", "", "Stop player"},
  };
  // The texts and hints are compared as UTF-8 strings, so that a failure prints them readably next
  // to the control's name.
  for (const TCase& c : cases) {
    const QToolButton* button = Button(c.name);
    // The pointer is used in the next lines, so a missing button has to end the test here.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), c.text) << c.name;
    EXPECT_EQ(button->toolTip().toStdString(), c.hint) << c.name;
  }
  EXPECT_EQ(SearchBox()->toolTip(), QStringLiteral("Enter song number or search text"));
  EXPECT_EQ(Form->objectName(), QStringLiteral("MainForm"));
  for (const char* name : {"PlayBar", "SearchBar", "pnlSong", "pnlSongTop", "Shadow", "PosBar"})
    Control<QWidget>(name);
  // Nothing plays yet, so the position marker exists but is hidden.
  EXPECT_FALSE(Control<QWidget>("PosBar")->isVisible());

  // Design values are for 120 pixels per inch.
  const int dpi = Form->logicalDpiY();
  // Hides the fixture's method of the same name and scales a whole rectangle, each number rounded
  // by itself. At 96 pixels per inch (9, 40, 288, 28) becomes (7, 32, 230, 22).
  const auto Scaled = [dpi](int x, int y, int width, int height) {
    return QRect((x * dpi + 60) / 120, (y * dpi + 60) / 120, (width * dpi + 60) / 120,
                 (height * dpi + 60) / 120);
  };
  EXPECT_EQ(SearchBox()->geometry(), Scaled(9, 40, 288, 28));
  EXPECT_EQ(Control<QWidget>("PosBar")->geometry(), Scaled(842, 9, 52, 28));
  // Only the size and the vertical position are fixed here; the horizontal position follows from
  // the buttons before it and is checked in ButtonRowFollowsTheSearchBoxWithItsGaps.
  EXPECT_EQ(Button("btnHelp")->geometry().size(), Scaled(0, 0, 104, 32).size());
  EXPECT_EQ(Button("btnHelp")->y(), Scaled(0, 40, 0, 0).y());
  // The bar spans the window, so the rectangle starts with width 0 and its right edge is moved out
  // by the window's width; only the height comes from the design.
  EXPECT_EQ(Control<QWidget>("PlayBar")->geometry(),
            Scaled(0, 0, 0, 74).adjusted(0, 0, Form->width(), 0));
  // The position is mapped to the window because geometry() would be relative to the control's own
  // parent.
  EXPECT_EQ(Control<QWidget>("SearchBar")->mapTo(Form.get(), QPoint(0, 0)),
            Scaled(0, 84, 0, 0).topLeft());
  EXPECT_EQ(Control<QWidget>("SearchBar")->width(), Scaled(0, 0, 300, 0).width());
  EXPECT_EQ(Control<QWidget>("pnlSongNumber")->size(), Scaled(0, 0, 130, 88).size());
  // The playlist pane's width is plain pixels and does not grow with the density, unlike the width
  // of the list's pane above.
  EXPECT_EQ(Form->PlaylistPane().width(), 300);
  // QRect::right() is the last pixel inside, so a pane that touches the window's edge ends at
  // width - 1.
  EXPECT_EQ(Form->PlaylistPane().geometry().right(), Form->width() - 1);
}

TEST_F(MainFormTest, TabReachesTheControlsAndTheLinksAndEnterFollowsTheLinkReached) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  for (QToolButton* button : Form->findChildren<QToolButton*>()) {
    EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
    // An action inside the search box has a key of its own instead (the find: Ctrl+Shift+F).
    if (qobject_cast<QLineEdit*>(button->parentWidget()) != nullptr) continue;
    // The policy is a set of bits: a control that takes focus by click and by Tab passes as well.
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << button->objectName().toStdString();
  }

  // The list it filters is one Tab from the search box; from there Tab goes through the
  // panes' links and along the enabled controls of the row, back to the search box.
  SearchBox()->setFocus();
  QTest::keyClick(SearchBox(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), List());
  std::vector<QString> reached;
  // The limit of 80 steps ends the loop when Tab gets stuck or runs in a circle that leaves out
  // the search box; the expectation after the loop then fails instead of the test hanging.
  for (int i = 0; i < 80 && QApplication::focusWidget() != SearchBox(); ++i) {
    reached.push_back(QApplication::focusWidget()->objectName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(QApplication::focusWidget(), SearchBox());
  // Controls that are disabled with nothing playing, such as BtnPause, are left out of this list
  // because Tab passes them by.
  for (const char* name :
       {"btnHelp", "btnMute", "VolumeBar", "btnSpeed", "btnRepeat", "btnSleep", "LB"})
    EXPECT_NE(std::ranges::find(reached, QString::fromLatin1(name)), reached.end()) << name;

  // Tab stops at each link inside a pane, so reaching the pane is not enough: the loop goes on
  // until the pane has the focus and the loop link is the one reached.
  THtmlPane& playlists = Form->PlaylistPane();
  for (int i = 0; i < 60 && !(QApplication::focusWidget() == &playlists &&
                              playlists.FocusedLink() == QStringLiteral("cmd:pl=loop"));
       ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), &playlists);
  // The link reached by Tab is marked by selecting its text. "NO" is the current state of looping,
  // so Enter on it has to switch looping on.
  EXPECT_EQ(playlists.textCursor().selectedText(), QStringLiteral("NO"));
  QTest::keyClick(&playlists, Qt::Key_Return);
  EXPECT_TRUE(Form->Admin().Settings().LoopPL());
}

// Every stop of Tab looks different while it has the keyboard: the buttons, the player's
// controls, the search box, the list and the panes.
TEST_F(MainFormTest, EveryTabStopShowsAFocusMark) {
  WriteDataFile("vm.db", kCatalogue);
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  Show();
  // The play bar serves as a place to put the focus while a control is pictured without it. Click
  // focus keeps the bar itself out of the Tab order.
  QWidget* outside = Control<QWidget>("PlayBar");
  outside->setFocusPolicy(Qt::ClickFocus);
  std::vector<QString> seen;
  SearchBox()->setFocus();
  for (int i = 0; i < 80; ++i) {
    QWidget* stop = QApplication::focusWidget();
    ASSERT_NE(stop, nullptr);
    // A pane with several links holds the focus for several presses of Tab, so each name is
    // compared once, on the first visit.
    if (std::ranges::find(seen, stop->objectName()) == seen.end()) {
      seen.push_back(stop->objectName());
      const QImage focused = stop->grab().toImage();
      // Both pictures are taken of the same control in the same state apart from the focus, so any
      // difference between them is the focus mark.
      outside->setFocus();
      const QImage unfocused = stop->grab().toImage();
      EXPECT_NE(focused, unfocused) << stop->objectName().toStdString();
      // The focus goes back to the control before the next Tab, which would otherwise start from
      // the play bar.
      stop->setFocus(Qt::TabFocusReason);
    }
    QTest::keyClick(stop, Qt::Key_Tab);
    if (QApplication::focusWidget() == SearchBox()) break;
  }
  for (const char* name :
       {"edSearch", "LB", "btnHelp", "btnMute", "VolumeBar", "btnSpeed", "btnRepeat", "btnSleep"})
    EXPECT_NE(std::ranges::find(seen, QString::fromLatin1(name)), seen.end()) << name;
  for (THtmlPane* pane : {&Form->HeaderPane(), &Form->LyricsPane(), &Form->PlaylistPane()})
    EXPECT_NE(std::ranges::find(seen, pane->objectName()), seen.end());
}

// Shuffle shows on the bar: alone it lights the repeat button with its own sign, which a
// repeat then takes back.
TEST_F(MainFormTest, ShuffleAloneShowsOnTheBar) {
  Show();
  QToolButton* repeat = Button("btnRepeat");
  // The icon is rendered to pixels because the comparison is about what is drawn, not about which
  // icon object the button holds.
  const auto Icon = [&] { return repeat->icon().pixmap(repeat->iconSize()).toImage(); };
  const QImage plain = Icon();
  EXPECT_FALSE(repeat->property("on").toBool());
  const struct {
    const char* What;
    bool Shuffle;
    bool RepeatOne;
    bool Lit;
    bool OwnSign;
  } cases[] = {
      {"shuffle alone", true, false, true, true},
      {"shuffle and repeat", true, true, true, false},
      {"repeat alone", false, true, true, false},
      {"neither", false, false, false, false},
  };
  // The cases run on one window, so each also checks the change from the one before: in the
  // second, turning repeat on takes the shuffle sign away but leaves the button lit.
  for (const auto& c : cases) {
    TPlayOptions options = Form->Admin().PlayOptions();
    options.Shuffle = c.Shuffle;
    options.RepeatOne = c.RepeatOne;
    // The options go straight to the controller, not through the button, so the check covers the
    // bar following a change made elsewhere.
    Form->Admin().SetPlayOptions(options);
    EXPECT_EQ(repeat->property("on").toBool(), c.Lit) << c.What;
    EXPECT_EQ(Icon() != plain, c.OwnSign) << c.What;
  }
}

// Down in the search box goes into the list, as in any list with a filter above it: on the row
// of the song on view, else on the first row (Up: the last), whose song then shows.
TEST_F(MainFormTest, DownOrUpInTheSearchBoxGoesIntoTheSongList) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  const struct {
    const char* What;
    int OnView;  // the row whose song is on view; -1 for none
    Qt::Key Key;
    int Row;
    const char* Song;
  } cases[] = {
      {"Down, no song on view", -1, Qt::Key_Down, 0, "1"},
      {"Up, no song on view", -1, Qt::Key_Up, 3, "40"},
      {"Down, a song on view", 2, Qt::Key_Down, 2, "3"},
      {"Up, a song on view", 1, Qt::Key_Up, 1, "2"},
  };
  for (const auto& c : cases) {
    // A click on a row puts that row's song on view; the about page puts the song away, which
    // makes the case of no song on view.
    if (c.OnView >= 0)
      ClickRow(c.OnView);
    else
      Button("btnHelp")->click();
    Button("btnShowAll")->click();
    SearchBox()->setFocus();
    QTest::keyClick(SearchBox(), c.Key);
    EXPECT_EQ(QApplication::focusWidget(), List()) << c.What;
    EXPECT_EQ(SelectedRow(), c.Row) << c.What;
    EXPECT_EQ(SongNumber(), QString::fromLatin1(c.Song)) << c.What;
  }
  // With modifiers the keys stay the search box's own; an empty search result has no list.
  SearchBox()->setFocus();
  // Shift+Down must not move the focus into the list, even though there are rows to go to.
  QTest::keyClick(SearchBox(), Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), SearchBox());
  SearchBox()->setText(QStringLiteral("nothing like this"));
  QTest::keyClick(SearchBox(), Qt::Key_Return);
  // The rest of the test means something only with an empty list, so a search that finds anything
  // ends it here.
  ASSERT_EQ(RowCount(), 0);
  QTest::keyClick(SearchBox(), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), SearchBox());
}

// "Layout" opens its editor at the end of the page, below the fold; the page scrolls to it.
TEST_F(MainFormTest, LayoutScrollsThePageToTheEditorItOpens) {
  WriteDataFile("vm.db", kCatalogue);
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  Show();
  // The window is made small so that the song page does not fit; otherwise the editor would be in
  // view without any scrolling.
  Form->resize(900, 420);
  QApplication::processEvents();
  THtmlPane& page = Form->LyricsPane();
  ClickLink(page, QStringLiteral("Layout"));
  ASSERT_TRUE(ReadDisplaySettings(&Form->Admin().Settings()).ShowLayout);
  // Confirms that the page is taller than its view, so that a scroll position above 0 is possible
  // at all.
  ASSERT_GT(page.verticalScrollBar()->maximum(), 0);
  // The point is taken in the viewport's coordinates, so lying inside the viewport's rectangle
  // means that the editor's last link can be seen.
  const QPoint editor = PointOverText(page, QStringLiteral("Close layout editor"));
  EXPECT_TRUE(page.viewport()->rect().contains(editor)) << editor.y();
  EXPECT_GT(page.verticalScrollBar()->value(), 0);
  // Closing it leaves the page where it is.
  const int position = page.verticalScrollBar()->value();
  ClickLink(page, QStringLiteral("Close layout editor"));
  // Not an equality, because the page gets shorter when the editor goes and its greatest scroll
  // position may then lie below the old one.
  EXPECT_LE(page.verticalScrollBar()->value(), position);
}

TEST_F(MainFormTest, ButtonRowFollowsTheSearchBoxWithItsGaps) {
  Show();
  // Each number is the gap in pixels between the end of the control before and the button named,
  // and is not scaled with the density.
  const std::pair<const char*, int> row[] = {
      {"btnSearch", 8},      {"btnShowAll", 4}, {"btnHelp", 8},  {"btnOpenSong", 8},
      {"btnAddPlaylist", 8}, {"btnBack", 8},    {"btnFwrd", 4},  {"btnPlStart", 8},
      {"btnPlPrev", 4},      {"btnPlNext", 4},  {"BtnPause", 4}, {"btnStop", 4}};
  // The first pixel after the box. At 96 pixels per inch the box covers 7 to 236, so x is 237 and
  // btnSearch has to start at 245; then x moves on to the end of that button.
  int x = SearchBox()->geometry().right() + 1;
  for (const auto& [name, gap] : row) {
    EXPECT_EQ(Button(name)->x(), x + gap) << name;
    x = Button(name)->geometry().right() + 1;
  }
}

TEST_F(MainFormTest, FreshStartShowsTheAboutPageAndListsEverySong) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  EXPECT_TRUE(Contains(LyricsText(), "Welcome to the Velmora Player"));
  EXPECT_FALSE(SongTopShown());
  EXPECT_EQ(Form->Admin().State(), asIdle);
  // A row shows the padded number and only the first line of the lyrics: "murali baje dure", the
  // second line of song 1, does not appear.
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "0001 Khela kare vane vane", "0002 Nitya nutana prema-dhara",
                        "0003 Prabhata-bela jago re mana", "0040 Sandhya name dhire dhire"}));
  EXPECT_EQ(SelectedRow(), -1);
  // With no song the caption is the bare product text with its leading space. With a song in
  // front, the separator adds a space of its own, which is why that caption has two after the
  // dash.
  EXPECT_EQ(Form->windowTitle(), QStringLiteral(" Velmora Player"));
  EXPECT_EQ(Form->ApplicationTitle(), QStringLiteral("Velmora Player"));
  EXPECT_TRUE(SearchBox()->isEnabled());
  EXPECT_FALSE(Button("btnSearch")->isEnabled());
  // Four songs are listed out of a possible MaxSongNumber, so the button stays enabled although
  // the list already holds the whole catalogue.
  EXPECT_TRUE(Button("btnShowAll")->isEnabled());
  EXPECT_FALSE(Button("btnBack")->isEnabled());
  EXPECT_FALSE(Button("BtnPause")->isEnabled());
  // Null means that the hour glass put up during loading has been taken down again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, StartShowsTheSongOnViewAtTheLastExit) {
  WriteDataFile("vm.db", kCatalogue);
  // The setting holds the song's tag, "n0001", not its plain number.
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  Show();
  EXPECT_TRUE(SongTopShown());
  EXPECT_EQ(SongNumber(), QStringLiteral("1"));
  EXPECT_TRUE(Contains(LyricsText(), "murali baje dure"));
  EXPECT_TRUE(Contains(HeaderText(), "Forest Paths"));
  // The caption and the task bar text are built separately: the song comes first in one and after
  // a short prefix in the other.
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Khela kare vane vane -  Velmora Player"));
  EXPECT_EQ(Form->ApplicationTitle(), QStringLiteral("VLM - Khela kare vane vane"));
}

TEST_F(MainFormTest, ClickOrArrowKeyOnARowShowsItsSong) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  // Rows count from 0 and the song numbers have gaps, so row 3 is song 40.
  ClickRow(3);
  EXPECT_EQ(SongNumber(), QStringLiteral("40"));
  EXPECT_TRUE(SongTopShown());
  EXPECT_TRUE(Contains(LyricsText(), "Evening falls slowly"));
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Sandhya name dhire dhire -  Velmora Player"));
  // The back list begins with the song on view itself, so the first song viewed already makes one
  // entry.
  EXPECT_EQ(Form->Admin().History().Back(), (std::vector<std::string>{"n0040"}));

  QTest::keyClick(List(), Qt::Key_Up);
  EXPECT_EQ(SongNumber(), QStringLiteral("3"));

  // A click on the row of the song already listed as current shows it again after the about
  // page.
  Button("btnHelp")->click();
  EXPECT_FALSE(SongTopShown());
  // The row is still the current one, so the list reports no change of row here; the click itself
  // has to bring the song back.
  ClickRow(2);
  EXPECT_TRUE(SongTopShown());
  EXPECT_EQ(SongNumber(), QStringLiteral("3"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, SearchFillsTheListAndKeepsTheSongOnViewSelected) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  ClickRow(1);
  // Blanks alone do not count as search text, so the button stays disabled.
  QTest::keyClicks(SearchBox(), "   ");
  EXPECT_FALSE(Button("btnSearch")->isEnabled());
  SearchBox()->clear();
  // The match ignores case and covers the translation: "ev" finds "ever-new" in song 2 and
  // "Evening falls" in song 40. Song 1 has "Evening songs" in another field, which is not
  // searched.
  QTest::keyClicks(SearchBox(), "ev");
  EXPECT_TRUE(Button("btnSearch")->isEnabled());
  Button("btnSearch")->click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0002 Nitya nutana prema-dhara",
                                              "0040 Sandhya name dhire dhire"}));
  // Song 2 was in row 1 of the full list and is in row 0 of the result, so the selection follows
  // the song and not the row number.
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));

  // Enter in the search box searches too; the song on view is not among the results.
  SearchBox()->setText(QStringLiteral("40"));
  QTest::keyClick(SearchBox(), Qt::Key_Return);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0040 Sandhya name dhire dhire"}));
  // The selection is empty but the page still shows song 2: searching changes the list, not the
  // song on view.
  EXPECT_EQ(SelectedRow(), -1);
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));

  Button("btnShowAll")->click();
  EXPECT_EQ(RowCount(), 4);
  // With all rows back, song 2 is selected again without a click.
  EXPECT_EQ(SelectedRow(), 1);
}

TEST_F(MainFormTest, ShowAllDisablesItselfWithEverySongListed) {
  WriteDataFile("vm.db", FullCatalogue());
  Show();
  // The full catalogue fills the list to its greatest length, which is the condition that disables
  // the button.
  EXPECT_EQ(RowCount(), MaxSongNumber);
  EXPECT_FALSE(Button("btnShowAll")->isEnabled());

  SearchBox()->setText(QStringLiteral("7"));
  Button("btnSearch")->click();
  // A number finds the song with exactly that number; songs such as 17 or 70 are not listed
  // although their lyrics contain the digit.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0007 Gana 7"}));
  EXPECT_TRUE(Button("btnShowAll")->isEnabled());

  Button("btnShowAll")->click();
  EXPECT_EQ(RowCount(), MaxSongNumber);
  EXPECT_FALSE(Button("btnShowAll")->isEnabled());
}

TEST_F(MainFormTest, BackAndForwardFollowTheHistory) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  // Leaves songs 1, 2 and 3 in the history with song 3 on view, so there is a way back and none
  // forward.
  for (int row : {0, 1, 2}) ClickRow(row);
  EXPECT_TRUE(Button("btnBack")->isEnabled());
  EXPECT_FALSE(Button("btnFwrd")->isEnabled());

  Button("btnBack")->click();
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));
  EXPECT_TRUE(Button("btnFwrd")->isEnabled());
  Button("btnBack")->click();
  EXPECT_EQ(SongNumber(), QStringLiteral("1"));
  // Song 1 is the oldest entry, and with nothing before it the button goes off.
  EXPECT_FALSE(Button("btnBack")->isEnabled());
  Button("btnFwrd")->click();
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));
  // After two steps back and one forward the test stands on song 2, so only song 3 is left ahead.
  EXPECT_EQ(Form->Admin().History().Forward(), (std::vector<std::string>{"n0003"}));
}

TEST_F(MainFormTest, LayoutLinkRebuildsThePageUnlessBusy) {
  WriteDataFile("vm.db", kCatalogue);
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  Show();
  // The link that picks the vertical style belongs to the layout editor, so it is absent until
  // "Layout" has opened it.
  EXPECT_FALSE(Contains(LyricsText(), "cmd:layout=style-v"));
  ClickLink(Form->LyricsPane(), QStringLiteral("Layout"));
  EXPECT_TRUE(Contains(LyricsText(), "cmd:layout=style-v"));

  // While the controller is busy a click is not passed on.
  const std::string before = LyricsText();
  {
    // The guard lives only in this block. The same click is repeated after it, which shows that
    // the link works and that being busy was what held it back.
    const TBusyGuard busy(Form->Admin());
    ClickLink(Form->LyricsPane(), QStringLiteral("Vertical"));
  }
  EXPECT_EQ(LyricsText(), before);

  ClickLink(Form->LyricsPane(), QStringLiteral("Vertical"));
  EXPECT_NE(LyricsText(), before);
  EXPECT_EQ(Form->Admin().Settings().ChildText("style"), "v");
}

TEST_F(MainFormTest, PagePicturesComeFromTheResources) {
  WriteDataFile("vm.db", kCatalogue);
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  Show();
  // Asks the document for the picture by the name used in the page, which is the way Qt fetches it
  // when it lays the page out.
  const auto PictureSize = [](THtmlPane& pane, const char* name) {
    return pane.document()
        ->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(name)))
        .value<QImage>()
        .size();
  };
  ASSERT_TRUE(Contains(HeaderText(), "download.png"));
  EXPECT_EQ(PictureSize(Form->HeaderPane(), "download.png"), QSize(68, 64));

  // A page of the update flows naming a picture that is not compiled in shows it as missing.
  Form->Admin().Observers().Tell(&IAdminObserver::ShowPage,
                                 std::string("<p>Update<img src=\"nothing.png\">"));
  EXPECT_FALSE(SongTopShown());
  EXPECT_TRUE(Contains(LyricsText(), "<p>Update"));
  EXPECT_EQ(PictureSize(Form->LyricsPane(), "nothing.png"), QSize(16, 16));
}

TEST_F(MainFormTest, HeaderShowsItsWholeContentAtEveryWidth) {
  std::string sample;
  // The sample catalogue is used in place of the small one so that the header has realistic
  // content to fit into the different widths.
  ASSERT_TRUE(LoadTextFile(std::filesystem::path(VLM_SAMPLE_DIR) / "vm.txt", sample));
  WriteDataFile("vm.db", sample);
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  Show();
  THtmlPane& header = Form->HeaderPane();
  for (const QSize size : {QSize(887, 560), QSize(1100, 720), QSize(1600, 1000)}) {
    Form->resize(size);
    // Lets the pending layout run; without it the sizes read below could still be those from
    // before the resize.
    QApplication::processEvents();
    // As high as its content, and never lower than the number beside it.
    const int height = static_cast<int>(std::ceil(header.document()->size().height()));
    EXPECT_EQ(header.viewport()->height(), std::max(height, Scaled(88))) << size.width();
    EXPECT_FALSE(header.horizontalScrollBar()->isVisible()) << size.width();
    EXPECT_FALSE(header.verticalScrollBar()->isVisible()) << size.width();
    EXPECT_GE(Control<QWidget>("pnlSong")->width(), Form->width() / 2) << size.width();
  }
}

TEST_F(MainFormTest, ListFollowsTheSongOnView) {
  WriteDataFile("vm.db", FullCatalogue());
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n4000</ViewSong></VlmSetup>");
  Show();
  // Being selected is not enough: the helper gives -1 for a row out of view, so this also checks
  // that the list scrolled about 4000 rows down.
  EXPECT_EQ(VisibleSelectedSong(), 4000);

  TVmAdmin& admin = Form->Admin();
  // The song is shown through the controller and not by a click on the list, so the list has to
  // follow by itself.
  admin.ShowSong(admin.Catalogue().FindSongByNumber(12));
  EXPECT_EQ(VisibleSelectedSong(), 12);
  Button("btnBack")->click();
  EXPECT_EQ(SongNumber(), QStringLiteral("4000"));
  EXPECT_EQ(VisibleSelectedSong(), 4000);
  Button("btnFwrd")->click();
  EXPECT_EQ(VisibleSelectedSong(), 12);

  // The about page selects no row; a link that shows a song again selects its row.
  Button("btnHelp")->click();
  EXPECT_EQ(VisibleSelectedSong(), 0);
  // The about page has put the song away but not forgotten it: the link brings back song 12, not a
  // newer or an older one.
  admin.HandleLink("cmd:reload_song");
  EXPECT_EQ(SongNumber(), QStringLiteral("12"));
  EXPECT_EQ(VisibleSelectedSong(), 12);

  // A song that is not in the list leaves no row selected; none of this showed another song.
  SearchBox()->setText(QStringLiteral("4999"));
  Button("btnSearch")->click();
  EXPECT_EQ(VisibleSelectedSong(), 0);
  admin.ShowSong(admin.Catalogue().FindSongByNumber(4999));
  EXPECT_EQ(VisibleSelectedSong(), 4999);
  // The newest song comes first. Going back, going forward, the about page and the reload added no
  // entries, so each of the three songs stands here once.
  EXPECT_EQ(admin.History().Back(), (std::vector<std::string>{"n4999", "n0012", "n4000"}));
}

TEST_F(MainFormTest, KeysAndMouseButtonsMoveThroughTheHistory) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  for (int row : {0, 1, 2}) ClickRow(row);
  // The focus is in a text pane, so the window has to act on the key although a control inside it
  // receives it first.
  Form->LyricsPane().setFocus();
  EXPECT_TRUE(SendKey(Qt::Key_Left, Qt::AltModifier));
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));
  SendKey(Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(SongNumber(), QStringLiteral("3"));

  // In a scrolling widget the mouse events go to the viewport, so that is where the clicks have to
  // be sent.
  QWidget* lyrics = Form->LyricsPane().viewport();
  QTest::mouseClick(lyrics, Qt::BackButton);
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));
  // The same button works over the list, where a press must move through the history and not
  // select a row.
  QTest::mouseClick(List()->viewport(), Qt::BackButton);
  EXPECT_EQ(SongNumber(), QStringLiteral("1"));
  QTest::mouseClick(lyrics, Qt::ForwardButton);
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));
  EXPECT_EQ(Form->Admin().History().Forward(), (std::vector<std::string>{"n0003"}));

  // From the about page the keys go back to the song read last.
  Button("btnHelp")->click();
  // From the about page the first step returns to the song read last, song 2, instead of going one
  // further back to song 1.
  SendKey(Qt::Key_Left, Qt::AltModifier);
  EXPECT_TRUE(SongTopShown());
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));
}

TEST_F(MainFormTest, CtrlFGoesToTheSearchBoxAndEnterShowsTheRowsSong) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  SearchBox()->setText(QStringLiteral("old text"));
  Form->LyricsPane().setFocus();
  EXPECT_TRUE(SendKey(Qt::Key_F, Qt::ControlModifier));
  EXPECT_EQ(Form->focusWidget(), SearchBox());
  // The old text is selected, so whatever the user types next replaces it.
  EXPECT_EQ(SearchBox()->selectedText(), QStringLiteral("old text"));

  // Enter on the list shows the song of the current row, also when that row is the one of a
  // song put away for the about page.
  List()->setFocus();
  ClickRow(3);
  Button("btnHelp")->click();
  EXPECT_FALSE(SongTopShown());
  EXPECT_TRUE(SendKey(Qt::Key_Return, Qt::NoModifier));
  EXPECT_TRUE(SongTopShown());
  EXPECT_EQ(SongNumber(), QStringLiteral("40"));
  SendKey(Qt::Key_Up, Qt::NoModifier);
  EXPECT_EQ(SongNumber(), QStringLiteral("3"));
  // The Enter key of the number pad has its own key code and carries the keypad modifier, so it
  // needs a case of its own.
  SendKey(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(SongNumber(), QStringLiteral("3"));
  // Song 3 was shown again by Enter and song 40 came back after the about page, yet each has one
  // entry: showing the song already on top adds none.
  EXPECT_EQ(Form->Admin().History().Back(), (std::vector<std::string>{"n0003", "n0040"}));
}

TEST_F(MainFormTest, EmptySearchResultSaysSoInPlaceOfTheList) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  // The list and the note share one place, so each check of one is paired with a check that the
  // other is hidden.
  EXPECT_TRUE(List()->isVisible());
  EXPECT_FALSE(Form->ListNote().isVisible());
  SearchBox()->setText(QStringLiteral("zzzz"));
  Button("btnSearch")->click();
  EXPECT_EQ(RowCount(), 0);
  EXPECT_FALSE(List()->isVisible());
  ASSERT_TRUE(Form->ListNote().isVisible());
  EXPECT_EQ(Form->ListNote().toPlainText(), QStringLiteral("No songs found"));
  Button("btnShowAll")->click();
  EXPECT_TRUE(List()->isVisible());
  EXPECT_FALSE(Form->ListNote().isVisible());
}

TEST_F(MainFormTest, EmptyCatalogueOffersTheTranslationUpdate) {
  // The empty text stands for having no catalogue file at all; the second case is a well-formed
  // file without songs. Both must lead to the same offer.
  for (const char* catalogue : {"", "<vm V=2><songs></songs></vm>"}) {
    SCOPED_TRACE(catalogue);
    // Clears away a file left by the pass before; removing a file that does not exist is not an
    // error here.
    std::filesystem::remove(Options.DataFolder / "vm.db");
    if (*catalogue != 0) WriteDataFile("vm.db", catalogue);
    Show();
    EXPECT_FALSE(List()->isVisible());
    ASSERT_TRUE(Form->ListNote().isVisible());
    const std::string note = Form->ListNote().LoadedText().toStdString();
    EXPECT_TRUE(Contains(note, "<a href=\"cmd:update=vm.xml\">")) << note;
    EXPECT_TRUE(Contains(Form->Admin().AboutPageText(), "<a href=\"cmd:update=vm.xml\">"));
    // A search in an empty catalogue still says why the list is empty.
    SearchBox()->setText(QStringLiteral("gana"));
    Button("btnSearch")->click();
    EXPECT_TRUE(Contains(Form->ListNote().LoadedText().toStdString(), "cmd:update=vm.xml"));
    // The note holds the link that starts an update, so it is disabled while one is running.
    Form->Admin().SetState(asUpdating);
    EXPECT_FALSE(Form->ListNote().isEnabled());
    Form->Admin().SetState(asIdle);
    // The window has to be gone before the next pass changes the catalogue file.
    CloseAndDestroy();
  }
}

TEST_F(MainFormTest, LayoutEditorKeepsTheScrollPosition) {
  WriteDataFile("vm.db", kCatalogue);
  // The editor is open from the start, so its links are at hand without a first click on "Layout".
  WriteDataFile("setup.db",
                "<VlmSetup><ViewSong>n0001</ViewSong><ShowLayout>1</ShowLayout>"
                "</VlmSetup>");
  Show();
  Form->resize(900, 500);
  QApplication::processEvents();
  QScrollBar* scroll = Form->LyricsPane().verticalScrollBar();
  // Only a page taller than its view can show whether the position is kept.
  ASSERT_GT(scroll->maximum(), 0);
  scroll->setValue(scroll->maximum());
  ClickLink(Form->LyricsPane(), QStringLiteral("Medium"));
  EXPECT_EQ(Form->Admin().Settings().ChildText("line_h"), "1");
  // Read after the first change, because that one may alter the height of the page; from here on
  // the position has to stay the same.
  const int position = scroll->value();
  ASSERT_GT(position, 0);
  const std::string before = LyricsText();
  ClickLink(Form->LyricsPane(), QStringLiteral("Vertical"));
  // Shows that the page really was rebuilt; an unchanged page would keep its position without
  // proving anything.
  EXPECT_NE(LyricsText(), before);
  EXPECT_EQ(scroll->value(), position);

  // Another song, or the same one again after another page, starts at its top.
  ClickRow(1);
  EXPECT_EQ(scroll->value(), 0);
  ClickRow(0);
  // Scrolls to the end first, so that the 0 found after the about page cannot be left over from
  // the row click above.
  scroll->setValue(scroll->maximum());
  Button("btnHelp")->click();
  Button("btnBack")->click();
  EXPECT_EQ(SongNumber(), QStringLiteral("1"));
  EXPECT_EQ(scroll->value(), 0);
}

TEST_F(MainFormTest, SplitterSizesAreKeptInTheSettings) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  QWidget* list = Control<QWidget>("SearchBar");
  QWidget* playlists = &Form->PlaylistPane();
  EXPECT_EQ(list->width(), Scaled(300));
  EXPECT_EQ(playlists->width(), 300);
  auto* splitter = Control<QSplitter>("Splitter");
  // The offset is in pixels and positive to the right: the button goes down in the middle of the
  // handle, moves, and comes up at the new place.
  const auto Drag = [](QWidget* handle, int dx) {
    const QPoint from = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from + QPoint(dx, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(dx, 0));
  };
  // Qt counts the handles so that handle 1 lies between the first two panes and handle 2 before
  // the third. Moving handle 1 right by 60 widens the list, and moving handle 2 left by 40 widens
  // the playlists from 300 to 340.
  Drag(splitter->handle(1), 60);
  Drag(splitter->handle(2), -40);
  const int listWidth = Scaled(300) + 60;
  EXPECT_EQ(list->width(), listWidth);
  EXPECT_EQ(playlists->width(), 340);
  CloseAndDestroy();

  TVmSetup saved;
  EXPECT_TRUE(saved.Open(Options.DataFolder / "setup.db").Ok());
  // The ">" in the name leads from a child to its own child. The 0 is the value for a missing
  // entry, so a width that was not saved fails the check.
  EXPECT_EQ(saved.ChildInt("panes>list_wx", 0), listWidth);
  EXPECT_EQ(saved.ChildInt("panes>playlist_wx", 0), 340);
  EXPECT_NE(saved.FindChild("main_form"), nullptr);

  // A second window on the same folder has to come up with the dragged widths and not with the
  // defaults used by the first.
  Show();
  EXPECT_EQ(Control<QWidget>("SearchBar")->width(), listWidth);
  EXPECT_EQ(Form->PlaylistPane().width(), 340);
}

TEST_F(MainFormTest, LyricsKeepHalfTheWidthAndEveryButtonStaysReadable) {
  WriteDataFile("vm.db", kCatalogue);
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  Show();
  const char* const names[] = {"btnSearch",      "btnShowAll", "btnHelp",  "btnOpenSong",
                               "btnAddPlaylist", "btnBack",    "btnFwrd",  "btnPlStart",
                               "btnPlPrev",      "btnPlNext",  "BtnPause", "btnStop",
                               "PlayOptions"};
  for (int width = 800; width <= 1700; width += 50) {
    Form->resize(width, 600);
    QApplication::processEvents();
    // The actual width is traced because the window may refuse to become as narrow as asked.
    SCOPED_TRACE(Form->width());
    EXPECT_GE(Control<QWidget>("pnlSong")->width(), Form->width() / 2);
    // The picture is looked up at the controls' own positions, which fits as long as their parent
    // starts at the window's top left corner.
    const QImage window = Form->grab().toImage();
    // Carries the right edge of the control before, so one comparison checks both the order and
    // the absence of overlap.
    int left = SearchBox()->geometry().right();
    for (const char* name : names) {
      const QRect place = Control<QWidget>(name)->geometry();
      // In the window, in order, without overlapping.
      EXPECT_GT(place.left(), left) << name;
      EXPECT_LE(place.right(), Form->width()) << name;
      left = place.right();
      // Each button lies on a light plate whatever part of the photograph is behind it.
      long long lightness = 0;
      // Two pixels are left out on each side to keep the button's frame out of the average. A
      // button 28 high gives 24 rows, in step with the height - 4 used for the pixel count.
      for (int y = place.top() + 2; y < place.bottom() - 1; ++y)
        for (int x = place.left() + 2; x < place.right() - 1; ++x)
          lightness += qGray(window.pixel(x, y));
      const long long pixels = static_cast<long long>(place.width() - 4) * (place.height() - 4);
      // The mean grey value runs from 0 to 255. Dark lettering lowers it, so the limit leaves room
      // for the caption.
      EXPECT_GT(lightness / pixels, 170) << name;
    }
  }
}

TEST_F(MainFormTest, TheBackdropsSunLiesBehindNoButtonAtAnyWidth) {
  Show();
  auto* graphics = Form->findChild<TGraphicsManager*>();
  // With no sun drawn, none of the buttons could overlap it and the rest of the test would prove
  // nothing.
  ASSERT_GT(graphics->SunWidth(), 0);
  const int least = Form->minimumSizeHint().width();
  // Steps of 3 pixels also catch an overlap that exists only in a narrow range of widths.
  for (int width = least; width <= 2000; width += 3) {
    Form->resize(width, 600);
    QApplication::processEvents();
    SCOPED_TRACE(Form->width());
    const QRect sun = graphics->SunArea();
    EXPECT_GE(sun.left(), 0);
    EXPECT_LE(sun.right(), Form->width());
    for (const QToolButton* button : Form->findChildren<QToolButton*>()) {
      // The search box's own button sits on the box's white field, which covers the sun.
      if (!button->isVisible() || SearchBox()->isAncestorOf(button)) continue;
      // The buttons have different parents, so each is mapped to the window before it is compared
      // with the sun.
      const QRect place(button->mapTo(Form.get(), QPoint(0, 0)), button->size());
      // A button that starts below the play bar is not compared with the sun.
      if (place.top() >= Control<QWidget>("PlayBar")->height()) continue;
      EXPECT_FALSE(place.intersects(sun)) << button->objectName().toStdString();
    }
  }
}

TEST(PaneImageTest, ServesResourcesByPageNameAndEmptyOnesAsMissing) {
  // The table stands in for the built-in one. "play.png" is looked up as PLAY_PNG: the name in
  // capitals with the dot turned into an underscore, so the case used in the page does not matter.
  const TEmbeddedResource table[] = {{"PLAY_PNG", "png bytes"}, {"EMPTY_PNG", ""}};
  struct TCase {
    const char* name;
    std::optional<std::string> bytes;
  };
  const TCase cases[] = {
      {"play.png", "png bytes"},  {"PLAY.PNG", "png bytes"}, {"empty.png", std::nullopt},
      {"stop.png", std::nullopt}, {"", std::nullopt},
  };
  for (const TCase& c : cases) EXPECT_EQ(PaneImage(c.name, table), c.bytes) << c.name;
  // Without a table the lookup goes to the resources compiled into the program, and has to give
  // the same bytes as reading the resource directly.
  EXPECT_EQ(PaneImage("play.png"), std::string(*ResourceStream("PLAY_PNG")));
}

TEST_F(MainFormTest, DefaultPlacementLeavesMarginsOfTheWorkArea) {
  Show();
  // In the work area of 1920 × 1040, the margins 96 and 52 are 5 % of the width and of the height;
  // the window takes 90 % of the width, 1728, and 85 % of the height, 884.
  EXPECT_EQ(Form->Bounds(), (TRect{96, 52, 96 + 1728, 52 + 884}));
}

TEST_F(MainFormTest, PlacementAndSearchTextAreStoredAndRestoredUnchanged) {
  WriteDataFile("vm.db", kCatalogue);
  WriteDataFile("setup.db",
                "<VlmSetup><main_form><lx>100</lx><ty>80</ty><wx>1200</wx><hy>700</hy>"
                "</main_form></VlmSetup>");
  Show();
  // The stored values are a position and a size, while the bounds are edges: 100 + 1200 gives 1300
  // and 80 + 700 gives 780.
  EXPECT_EQ(Form->Bounds(), (TRect{100, 80, 1300, 780}));
  ClickRow(3);
  // The text is typed but not searched for, so what gets saved is the content of the box and not
  // the last search.
  QTest::keyClicks(SearchBox(), "kela");
  CloseAndDestroy();

  TVmSetup saved;
  EXPECT_TRUE(saved.Open(Options.DataFolder / "setup.db").Ok());
  EXPECT_EQ(saved.ChildInt("main_form>lx", 0), 100);
  EXPECT_EQ(saved.ChildInt("main_form>ty", 0), 80);
  EXPECT_EQ(saved.ChildInt("main_form>wx", 0), 1200);
  EXPECT_EQ(saved.ChildInt("main_form>hy", 0), 700);
  EXPECT_EQ(saved.ChildText("main_form>mx"), "0");
  EXPECT_EQ(saved.ChildText("edSearch"), "kela");
  EXPECT_EQ(saved.ChildText("ViewSong"), "n0040");
}

TEST_F(MainFormTest, TheTitleSetsCaptionAndTaskBarApartAndCutsALongTaskBarText) {
  Show();
  struct TCase {
    std::string caption;
    std::string taskBar;
    std::string shownTaskBar;
  };
  // The cases show that a bar character in either text is not taken as a separator, that an empty
  // text stays empty, and that a task bar text of 1200 characters is cut to its first 1000.
  const TCase cases[] = {
      {"Caption", "TaskBar", "TaskBar"},
      {"A|B", "C|D", "C|D"},
      {"", "B", "B"},
      {"NoTaskBar", "", ""},
      {"A", std::string(1200, 'x'), std::string(1000, 'x')},
  };
  for (const TCase& c : cases) {
    Form->Admin().Observers().Tell(&IAdminObserver::TitleChanged, c.caption, c.taskBar);
    EXPECT_EQ(Form->windowTitle().toStdString(), c.caption) << c.caption;
    EXPECT_EQ(Form->ApplicationTitle().toStdString(), c.shownTaskBar) << c.caption;
  }
}

TEST_F(MainFormTest, BusyShowsTheHourGlassAndDisablesTheButtons) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  // The search button needs text to be enabled at all; without this line it would stay disabled
  // after the guard is gone.
  SearchBox()->setText(QStringLiteral("x"));
  // Held by pointer so that the test can end the busy time itself and look at the window
  // afterwards.
  auto busy = std::make_unique<TBusyGuard>(Form->Admin());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  for (const char* name : {"btnSearch", "btnShowAll", "btnHelp"})
    EXPECT_FALSE(Button(name)->isEnabled()) << name;
  busy.reset();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  for (const char* name : {"btnSearch", "btnShowAll", "btnHelp"})
    EXPECT_TRUE(Button(name)->isEnabled()) << name;
}

TEST_F(MainFormTest, OnlyTheIdleStateLeavesTheListAndPanesEnabled) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  Form->Admin().SetState(asUpdating);
  EXPECT_FALSE(List()->isEnabled());
  EXPECT_FALSE(Form->HeaderPane().isEnabled());
  EXPECT_FALSE(Form->PlaylistPane().isEnabled());
  EXPECT_FALSE(SearchBox()->isEnabled());
  // The lyrics pane stays usable because it shows the progress page, whose "Stop update" link has
  // to work during the update.
  EXPECT_TRUE(Form->LyricsPane().isEnabled());
  Form->Admin().SetState(asIdle);
  EXPECT_TRUE(List()->isEnabled());
  EXPECT_TRUE(Form->HeaderPane().isEnabled());
  EXPECT_TRUE(SearchBox()->isEnabled());
}

TEST_F(MainFormTest, AnUpdateThatThrowsLeavesTheSearchBoxAndTheListEnabled) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  Fakes.Ui.OnProcessMessages = [this] {
    // The hook can also run outside an update, so it throws only in the updating state; the
    // exception then leaves from the middle of the work.
    if (Form->Admin().State() == asUpdating) throw std::runtime_error("the window went away");
  };
  // The exception has to reach the caller, and on its way the state and the hour glass have to be
  // put back; the checks below look for what would be left otherwise.
  EXPECT_THROW(Form->Admin().HandleLink("cmd:update=check_latest"), std::runtime_error);
  Fakes.Ui.OnProcessMessages = nullptr;
  EXPECT_TRUE(SearchBox()->isEnabled());
  EXPECT_TRUE(List()->isEnabled());
  EXPECT_TRUE(Button("btnShowAll")->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, EscapeIsNotConsumedWhileNothingPlays) {
  Show();
  QWidget* target = Form->focusWidget() != nullptr ? Form->focusWidget() : Form.get();
  TKeyRecorder recorder;
  // An event filter sees the key before the control does, so an entry means that the key got as
  // far as the control with the focus.
  target->installEventFilter(&recorder);
  SendKey(Qt::Key_Escape, Qt::NoModifier);
  // Exactly one entry: the window let the key through, and did so once. With a recording playing
  // the same key is taken, as EndOfTheRecordingOrEscapeStopsThePlayer shows.
  EXPECT_EQ(recorder.Keys, std::vector<int>{Qt::Key_Escape});
}

TEST_F(MainFormTest, CtrlCCopiesTheLyricsSelectionAsCleanText) {
  WriteDataFile("vm.db", kCatalogue);
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  Show();
  ClickRow(0);
  List()->setFocus();
  // There are two clipboards here, that of Qt and that of the fake platform. Both get a known
  // text, so that a write to either one shows.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  Fakes.Ui.Clipboard = "before";
  SendKey(Qt::Key_C, Qt::ControlModifier);
  // With nothing selected in the lyrics, Ctrl+C leaves the clipboard alone instead of emptying it.
  EXPECT_EQ(Fakes.Ui.Clipboard, "before");

  Form->LyricsPane().selectAll();
  SendKey(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Fakes.Ui.Clipboard, Form->LyricsPane().SelectionText());
  // The two lines are joined by a plain line feed, without the markup of the page.
  EXPECT_TRUE(Contains(Fakes.Ui.Clipboard, "Khela kare vane vane\nmurali baje dure"));
  // The list, which has the focus, does not put its row over it.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(MainFormTest, ReinstallNoticeOpensTheProductPageAfterwards) {
  Show();
  // The first failure does not ask for a new installation and must stay silent; the second differs
  // only in the last value and brings the notice.
  Form->Admin().Observers().Tell(&IAdminObserver::DownloadFinished,
                                 TDownloadOutcome{TDownloadResult::Failed, nullptr, false});
  EXPECT_TRUE(Fakes.Ui.Messages.empty());
  Form->Admin().Observers().Tell(&IAdminObserver::DownloadFinished,
                                 TDownloadOutcome{TDownloadResult::Failed, nullptr, true});
  ASSERT_EQ(Fakes.Ui.Messages.size(), 1u);
  const std::string& text = Fakes.Ui.Messages[0].Text;
  EXPECT_TRUE(
      text.starts_with("Sorry, I have to ask you to install the latest version of VLM "
                       "again.\r\r"));
  EXPECT_TRUE(Contains(text, "Download the latest version at velmora.example/player\r\rI will"));
  // The page opens once, and its address is the full form of the one named in the message.
  ASSERT_EQ(Fakes.Shell.Calls.size(), 1u);
  EXPECT_EQ(Fakes.Shell.Calls[0].Target, "https://velmora.example/player");
}

TEST_F(MainFormTest, ADownloadEndingWhileNoSongIsOnViewLeavesTheUpdatePage) {
  Show();
  // Puts a page of the update on view with no song behind it; the reports that follow concern a
  // recording and must not replace it.
  Form->Admin().Observers().Tell(&IAdminObserver::ShowPage,
                                 std::string("<h2>Update complete</h2>"));
  TVmMedia recording("mf");
  // The reports run one after another on the same window, and the page is checked after each, so a
  // failure names the report that replaced it.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"started",
       [&] { Form->Admin().Observers().Tell(&IAdminObserver::DownloadStarted, recording); }},
      {"saved",
       [&] {
         Form->Admin().Observers().Tell(&IAdminObserver::DownloadFinished,
                                        TDownloadOutcome{TDownloadResult::Saved, &recording});
       }},
      {"failed",
       [&] {
         Form->Admin().Observers().Tell(&IAdminObserver::DownloadFinished,
                                        TDownloadOutcome{TDownloadResult::Failed, &recording});
       }},
      {"queued",
       [&] { Form->Admin().Observers().Tell(&IAdminObserver::DownloadQueued, recording); }},
  };
  for (const auto& [what, tell] : steps) {
    tell();
    EXPECT_TRUE(Contains(LyricsText(), "<h2>Update complete</h2>")) << what;
  }
}

TEST_F(MainFormTest, TranslationUpdateFromTheAboutPageFillsTheListAgain) {
  WriteDataFile("vm.db", kCatalogue);
  // One batch that announces no more, so the update ends after a single request.
  Fakes.Http.Responses[UpdateRequest(0)] = HttpAnswer(200, UpdateAnswer(UpdateSong("n0050", 3)));
  Show();
  ASSERT_EQ(Rows().size(), 4u);
  // The first "click here" of the about page asks for new translations.
  ClickLink(Form->LyricsPane(), QStringLiteral("click here"));
  EXPECT_TRUE(Contains(LyricsText(),
                       "<h2>Update complete</h2>Done: received 1 new or updated "
                       "translations:<br>50"))
      << LyricsText();
  EXPECT_FALSE(SongTopShown());
  // Song 50 is new to the catalogue, so the list grows from four rows to five without a new
  // search.
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_TRUE(List()->isEnabled());
  EXPECT_TRUE(Button("btnHelp")->isEnabled());
}

TEST_F(MainFormTest, StopUpdateOnTheProgressPageEndsTheUpdateAfterTheBatchInHand) {
  // The window is busy with the update: only this link gets through.
  const std::vector<std::string> requests = UpdateUntilTheProgressPage(
      [&] { ClickLink(Form->LyricsPane(), QStringLiteral("Stop update")); });
  // The answer to the first request announced more, so without the stop there would be a second
  // request, for record 3.
  EXPECT_EQ(requests, std::vector<std::string>{UpdateRequest(0)});
  EXPECT_TRUE(Contains(LyricsText(),
                       "<h2>Update complete</h2>Done: received 1 new or updated "
                       "translations:<br>50"))
      << LyricsText();
  EXPECT_EQ(Form->Admin().State(), asIdle);
  // The batch that had already arrived is kept: its song 50 is in the list.
  EXPECT_EQ(Rows().size(), 5u);
}

TEST_F(MainFormTest, ClosingTheWindowDuringAnUpdateEndsItAfterTheBatchInHandAndKeepsIt) {
  const std::vector<std::string> requests = UpdateUntilTheProgressPage([&] { Form->close(); });
  EXPECT_EQ(requests, std::vector<std::string>{UpdateRequest(0)});
  // The window is closed from inside the update, which then has to wind down without leaving the
  // controller busy.
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(Form->Admin().IsBusy());
  // Destroyed before the file is read, so that the check sees what is left on disk at the end.
  Form.reset();
  TVmData saved;
  EXPECT_TRUE(saved.Open(Options.DataFolder / "vm.db").Ok());
  // Four songs and the one from the first batch. The highest record number is 3, the one that
  // batch carried; the batch with record number 6 was not fetched.
  EXPECT_EQ(saved.SongCount(), 5);
  EXPECT_EQ(saved.MaxRecordNumber(), 3);
}

TEST_F(MainFormTest, UpgradeNowClosesTheWindowAndHandsOverAtItsDestruction) {
  const std::filesystem::path key = BuildSigningKeyFile();
  // The downloaded program has to be signed with the key that belongs to this build, so without a
  // key there is nothing to test.
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  WriteDataFile("vlm.lib", SignedProgramBytes(150000, key));
  Show();
  Form->Admin().HandleLink("cmd:upgrade_now");
  EXPECT_TRUE(Form->InstallOnExit);
  EXPECT_FALSE(Form->isVisible());
  // The new program must not start while this one still runs: the click only closes the window and
  // leaves the request, and the start follows at destruction.
  EXPECT_TRUE(Fakes.Shell.Starts.empty());
  Form.reset();
  const std::filesystem::path data = Options.DataFolder;
  EXPECT_FALSE(FileExists(data / "vlm.lib"));
  // The download has gone under its old name and is found as the program that gets started.
  EXPECT_TRUE(FileExists(data / "vlm_new.exe"));
  // The file tells where the running program lies.
  EXPECT_EQ(ReadBytes(data / "old.dat"), ProgramFileName().string());
  ASSERT_EQ(Fakes.Shell.Starts.size(), 1u);
  EXPECT_EQ(Fakes.Shell.Starts[0].Program, (data / "vlm_new.exe").string());
  EXPECT_TRUE(Fakes.Shell.Starts[0].Arguments.empty());
}

TEST_F(MainFormTest, ADownloadedVersionWaitsForTheNextStartWithoutUpgradeNow) {
  WriteDataFile("vlm.lib", "a downloaded program");
  Show();
  CloseAndDestroy();
  // An ordinary close leaves the download exactly as it was and starts nothing; that takes the
  // request checked in the test above.
  EXPECT_EQ(ReadBytes(Options.DataFolder / "vlm.lib"), "a downloaded program");
  EXPECT_TRUE(Fakes.Shell.Starts.empty());
}

TEST_F(MainFormTest, DamagedDataFilesAreKeptAsideAndTheWindowComesUp) {
  // The catalogue breaks off in the middle of a song, and the settings only begin like a
  // compressed file, so neither can be read.
  const std::string catalogue = "<vm V=2><songs><n0001><r>Khela kare";
  const std::string settings = std::string("\x78\x9c not a zlib stream");
  WriteDataFile("vm.db", catalogue);
  WriteDataFile("setup.db", settings);
  Show();
  EXPECT_EQ(Form->Admin().State(), asIdle);
  EXPECT_TRUE(Contains(LyricsText(), "Welcome to the Velmora Player"));
  EXPECT_TRUE(Form->ListNote().isVisible());
  // The notice comes over the window once it is up.
  QApplication::processEvents();
  ASSERT_EQ(Fakes.Ui.Messages.size(), 1u);
  const std::string& notice = Fakes.Ui.Messages[0].Text;
  // The time in the names is a constant, so it has to come from the fake platform and not from the
  // real clock.
  const std::filesystem::path keptCatalogue = Options.DataFolder / "vm.db.damaged-20261213-150409";
  const std::filesystem::path keptSettings =
      Options.DataFolder / "setup.db.damaged-20261213-150409";
  EXPECT_TRUE(Contains(notice, "kept unchanged as " + keptCatalogue.string())) << notice;
  EXPECT_TRUE(Contains(notice, "kept unchanged as " + keptSettings.string())) << notice;
  EXPECT_EQ(ReadBytes(keptCatalogue), catalogue);
  EXPECT_EQ(ReadBytes(keptSettings), settings);

  // The fresh settings are written at the end; the kept files stay as they were.
  CloseAndDestroy();
  TVmSetup saved;
  EXPECT_TRUE(saved.Open(Options.DataFolder / "setup.db").Ok());
  EXPECT_EQ(saved.Tag, "VlmSetup");
  EXPECT_EQ(ReadBytes(keptCatalogue), catalogue);
  EXPECT_EQ(ReadBytes(keptSettings), settings);
  // With no songs to save, no new catalogue file is written in place of the damaged one.
  EXPECT_FALSE(FileExists(Options.DataFolder / "vm.db"));
}

TEST_F(MainFormTest, PlaylistPaneShowsThePlaylistsAndFollowsItsLinks) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  THtmlPane& pane = Form->PlaylistPane();
  const auto paneText = [&pane] { return pane.LoadedText().toStdString(); };
  EXPECT_TRUE(Contains(paneText(), "<h3>1. Favorites (0)  &middot <a href=\"cmd:pl=open@"));
  EXPECT_TRUE(Contains(paneText(), "<a href=\"cmd:pl=loop\">NO</a>"));

  // The text of the link is the current state, so "NO" is clicked to switch looping on, and the
  // same link then reads "YES".
  ClickLink(pane, "NO");
  EXPECT_TRUE(Form->Admin().Settings().LoopPL());
  EXPECT_TRUE(Contains(paneText(), "<a href=\"cmd:pl=loop\">YES</a>"));

  // The answer is queued before the click, because the question for the title is asked and
  // answered while the click is handled.
  Fakes.Ui.InputAnswers.push_back("Evening");
  ClickLink(pane, "New");
  EXPECT_TRUE(Contains(paneText(), "Show all playlists"));
  EXPECT_TRUE(Contains(paneText(), "&nbsp;Evening</h2>"));
  ClickLink(pane, "Show all playlists");
  EXPECT_TRUE(Contains(paneText(), "<h3>2. Evening (0)  &middot "));
}

// A title is shown as typed, and the links beside it still open, rename and delete it.
TEST_F(MainFormTest, ATitleTypedWithMarkupCharactersShowsWholeAndKeepsItsLinks) {
  WriteDataFile("vm.db", kCatalogue);
  Show();
  THtmlPane& pane = Form->PlaylistPane();
  // The text as displayed, not the markup: the point is that "<live>" is visible and was not taken
  // for a tag.
  const auto shown = [&pane] { return pane.toPlainText().toStdString(); };
  Fakes.Ui.InputAnswers.push_back("R&B <live>");
  ClickLink(pane, "New");
  EXPECT_TRUE(Contains(shown(), " R&B <live> \n")) << shown();
  ClickLink(pane, "Show all playlists");
  EXPECT_TRUE(Contains(shown(), "\n2. R&B <live> (0) · Open \n")) << shown();

  // The occurrences are counted from 0, so 1 picks the second "Open" link, that of the new
  // playlist after Favorites.
  ClickLink(pane, "Open", {}, 1);
  EXPECT_EQ(Form->Admin().Settings().Playlists()->OpenPlaylist()->Title(), "R&B <live>");
  Fakes.Ui.InputAnswers.push_back("<3 songs");
  ClickLink(pane, "Rename this playlist");
  EXPECT_TRUE(Contains(shown(), " <3 songs \n")) << shown();
  ClickLink(pane, "Show all playlists");
  EXPECT_TRUE(Contains(shown(), "\n2. <3 songs (0) · Open \n")) << shown();

  ClickLink(pane, "Open", {}, 1);
  // Stands for the user confirming the question that deleting asks.
  Fakes.Ui.Answers.push_back(TMsgResult::mrOk);
  ClickLink(pane, "Delete this playlist");
  // Only Favorites is left, so the delete link reached the playlist with the markup characters and
  // not the one before it.
  ASSERT_EQ(Form->Admin().Settings().Playlists()->Playlists().size(), 1u);
  EXPECT_FALSE(Contains(shown(), "<3 songs")) << shown();
}

TEST_F(MainFormTest, FavLinkOfARecordingOnDiskOpensTheAddWindow) {
  WriteDataFile("vm.db", kCatalogue);
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  // The recording is placed where the window looks for the file of song 1, so the header offers
  // the links of a recording on disk.
  ForceFolders(Options.MediaRoot / "0001-0100");
  WriteBytes(Options.MediaRoot / "0001-0100" / "0001_0001.mp3", "audio");
  // Plays the part of the user in the add window: it picks the first playlist and follows its add
  // link for the recording handed over.
  Fakes.Ui.OnAddToPlaylist = [](TXMLNode* recording, TXMLNode* playlists) {
    auto* lists = dynamic_cast<TVmPlaylists*>(playlists);
    lists->FollowAddLink(lists->Playlists()[0]->HandleString(),
                         *dynamic_cast<TVmMedia*>(recording));
  };
  Show();
  EXPECT_FALSE(Button("btnAddPlaylist")->isEnabled());  // nothing has played
  ClickLink(Form->HeaderPane(), "Fav");
  ASSERT_EQ(Fakes.Ui.AddToPlaylistOpened.size(), 1u);
  // The window was opened for the very object in the catalogue, not for another one with the same
  // data.
  EXPECT_EQ(Fakes.Ui.AddToPlaylistOpened[0],
            Form->Admin().Catalogue().FindSongByNumber(1)->RecordingAt(0));
  EXPECT_TRUE(Contains(Form->PlaylistPane().LoadedText().toStdString(), "1. Favorites (1)"));
}

// An object whose handler fails on user events.
class TFailingHandler : public QObject {
 protected:
  // Other events go on to the base class, so the object behaves normally apart from the failing
  // one.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("The handler failed.");
    return QObject::event(event);
  }
};

TEST(VlmApplicationTest, ErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
  TFakePlatform fakes;
  // The application object is made by the test program and has to be of this type, or the errors
  // of handlers would not be caught.
  auto* application = qobject_cast<TVlmApplication*>(qApp);
  ASSERT_NE(application, nullptr);
  application->SetErrorUi(&fakes.Ui);
  TFailingHandler handler;
  // The second round shows that event handling still works after the first error was reported.
  for (int i = 0; i < 2; ++i) {
    // The event is posted, not sent, so it is delivered by the event loop with none of the test's
    // own calls to catch the exception.
    QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
  }
  // The fake is a local variable and the application outlives it, so the pointer has to be taken
  // back before the test ends.
  application->SetErrorUi(nullptr);
  ASSERT_EQ(fakes.Ui.Messages.size(), 2u);
  EXPECT_EQ(fakes.Ui.Messages[1].Text, "The handler failed.");
  EXPECT_EQ(fakes.Ui.Messages[1].Kind, TMsgKind::mkError);
  EXPECT_EQ(fakes.Ui.Messages[1].Buttons, TMsgButtons::mbOk);
}

// An audio device that plays in the fake clock's time: the position runs while it plays and the
// recording ends at its length.
class TClockedDevice {
 public:
  // Only a reference to the clock is kept, so the clock has to outlive the device. The length is
  // in milliseconds, the unit of the clock's ticks.
  TClockedDevice(TFakeClock& clock, int length) : m_clock(clock), m_length(length) {}

  int Respond(const std::string& command, std::string& reply) {
    // The time that has passed is booked first, under the mode that held until now. If 500 ticks
    // pass and then "pause" comes, they still count; were the mode changed first, they would be
    // lost.
    Update();
    reply.clear();
    if (command.starts_with("open ")) {
      // A mode that is not empty marks the device as open, so status questions are answered from
      // here on.
      m_mode = "not ready";
      m_position = 0;
    } else if (command == "play mySound" || command == "resume mySound") {
      m_mode = "playing";
    } else if (command.starts_with("play mySound from ")) {
      // The prefix is 18 characters long. The conversion stops at the first character that is no
      // digit, so "2000 to 5000 repeat" is read as 2000 and the end of the stretch is not
      // simulated.
      m_position = std::stoi(command.substr(18));
      m_mode = "playing";
    } else if (command == "pause mySound") {
      m_mode = "paused";
    } else if (command == "stop mySound") {
      m_mode = "stopped";
    } else if (command == "close mySound") {
      m_mode.clear();
    } else if (command == "status mySound position") {
      reply = std::to_string(m_position);
    } else if (command == "status mySound length") {
      reply = std::to_string(m_length);
    } else if (command == "status mySound mode") {
      reply = m_mode;
    }
    // Status questions to a closed device get an error code; other commands succeed even then, so
    // stopping and closing before the first opening does no harm.
    return m_mode.empty() && command.starts_with("status") ? 263 : 0;
  }

  int Position() {
    // Brings the position up to date first, so a test may ask right after moving the clock.
    Update();
    return m_position;
  }

 private:
  void Update() {
    const std::uint64_t now = m_clock.TickCount64();
    if (m_mode == "playing") {
      // The position is held at the length: at 1500 of 2000 with 800 ticks gone it becomes 2000,
      // and the device stops by itself, as at the end of a recording.
      m_position = std::min<std::uint64_t>(m_length, m_position + (now - m_last));
      if (m_position == m_length) m_mode = "stopped";
    }
    // Set in all modes, so that time spent paused or stopped is not added once playing goes on.
    m_last = now;
  }

  TFakeClock& m_clock;
  int m_length;
  int m_position = 0;
  std::uint64_t m_last = 0;
  // Empty while the device is closed; otherwise the text given as the answer to the question for
  // the mode.
  std::string m_mode;
};

// Processes events (the window's 150 ms timer among them) until the condition holds.
bool WaitFor(const std::function<bool()>& condition) {
  // Up to 500 rounds of 10 ms, about five seconds of real time. The fake clock stands still
  // meanwhile, so a test has to move it before it waits.
  for (int waited = 0; waited < 5000; waited += 10) {
    if (condition()) return true;
    QTest::qWait(10);
  }
  // One last look, for a condition that came true during the final wait.
  return condition();
}

// The background of the header's cell that holds the recording (its "Fav" link).
QColor RecordingCellBackground(THtmlPane& pane) {
  // Goes through the text blocks in order and takes the first one that lies in a table and
  // contains the link; its cell is the one coloured while the recording plays.
  for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
    const QTextCursor cursor(block);
    QTextTable* table = cursor.currentTable();
    if (table != nullptr && block.text().contains(QStringLiteral("Fav")))
      return table->cellAt(cursor).format().background().color();
  }
  // An invalid colour, which equals none of the expected ones, so a missing cell fails the
  // comparison.
  return {};
}

// The window over song 1, whose first recording is on disk, and a device whose position runs
// with the fake clock through a recording of 100 s.
class MainFormPlayerTest : public MainFormTest {
 protected:
  MainFormPlayerTest() {
    WriteDataFile("vm.db", kCatalogue);
    WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
    ForceFolders(Recording.parent_path());
    WriteBytes(Recording, "ID3 audio");
    // The hook refers to the fixture's own device; both are members of the same object, so they go
    // away together.
    Fakes.Mci.Respond = [this](const std::string& command, std::string& reply) {
      return Device.Respond(command, reply);
    };
  }

  // The folder is named after a range of songs, and the file name begins with the padded song
  // number.
  const std::filesystem::path Recording = Options.MediaRoot / "0001-0100" / "0001_0001.mp3";
  TClockedDevice Device{Fakes.Clock, 100000};
};

TEST_F(MainFormPlayerTest, PlayLinkMovesTheMarkerClicksSeekPauseBlinksStopCloses) {
  Show();
  QWidget* bar = Control<QWidget>("PlayBar");
  QLabel* marker = Control<QLabel>("PosBar");
  auto* graphics = Form->findChild<TGraphicsManager*>();
  ASSERT_NE(graphics, nullptr);
  EXPECT_FALSE(Button("BtnPause")->isEnabled());
  EXPECT_FALSE(Button("btnStop")->isEnabled());

  ClickLink(Form->HeaderPane(), QStringLiteral("Play"));
  // The marker asks for the position as soon as the state changes; the rest starts the file.
  std::vector<std::string> orders;
  // How often the position is asked for depends on timers, so the questions are left out and only
  // the order of the commands that act is compared.
  for (const std::string& command : Fakes.Mci.Commands)
    if (!command.starts_with("status ")) orders.push_back(command);
  // The device is stopped and closed before it is opened, even on the first play, so a recording
  // that was open would be released first.
  EXPECT_EQ(orders, (std::vector<std::string>{"stop mySound", "close mySound",
                                              "open \"" + Recording.string() + "\" alias mySound",
                                              "play mySound"}));
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);
  EXPECT_TRUE(Button("BtnPause")->isEnabled());
  EXPECT_TRUE(Button("btnStop")->isEnabled());
  EXPECT_TRUE(marker->isVisible());
  EXPECT_EQ(marker->text(), QStringLiteral("1"));
  EXPECT_TRUE(Contains(HeaderText(), "<td bgcolor=yellow>"));
  // The Play link gives way while the recording plays; it is checked again after the stop, when it
  // has to be back.
  EXPECT_FALSE(Contains(HeaderText(), "cmd:Play="));
  EXPECT_EQ(RecordingCellBackground(Form->HeaderPane()), QColor(Qt::yellow));
  const TTrack track = graphics->Track();
  EXPECT_EQ(marker->x(), track.Left);
  EXPECT_EQ(marker->y(), track.Top + 1);
  EXPECT_EQ(marker->height(), track.Bottom - track.Top);

  // The marker rides along the track as the position runs, and the bar fades into colour.
  const int span = track.Right - track.Left - marker->width();
  // With 15000 of 100000 ms played the marker has to be at 15 % of its way. The way is the track
  // less the marker's width, so that at the end the marker's right edge meets the end of the
  // track.
  Fakes.Clock.Ticks += 15000;
  EXPECT_TRUE(WaitFor([&] { return marker->x() == track.Left + 15000 * span / 100000; }));
  EXPECT_TRUE(WaitFor([&] { return graphics->Colour() == 50; }));

  // A press anywhere on the track seeks, with any button and also as a double click.
  const int y = (track.Top + track.Bottom) / 2;
  // Works out the command expected for a click at x. Half the marker's width is taken off because
  // the marker's middle goes to the click, not its left edge.
  const auto Seek = [&](int x) {
    const double fraction = static_cast<double>(x - track.Left - marker->width() / 2) / span;
    return "play mySound from " +
           std::to_string(static_cast<long long>(std::nearbyint(100000 * fraction)));
  };
  // Half of the marker's way. With an odd way of 701 pixels the half is 350, and 350 / 701 of the
  // recording is 49929, which is why the position is checked with a tolerance further down.
  const int middle = track.Left + marker->width() / 2 + span / 2;
  Fakes.Mci.Commands.clear();
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(middle, y));
  // The length is asked for first because the new position is a share of it; then the device is
  // stopped and started again from there.
  EXPECT_EQ(Fakes.Mci.Commands,
            (std::vector<std::string>{"status mySound length", "stop mySound", Seek(middle)}));
  EXPECT_TRUE(
      WaitFor([&] { return marker->x() == track.Left + Device.Position() * span / 100000; }));
  EXPECT_NEAR(Device.Position(), 50000, 1000);
  const int quarter = track.Left + marker->width() / 2 + span / 4;
  Fakes.Mci.Commands.clear();
  QTest::mousePress(bar, Qt::RightButton, {}, QPoint(quarter, y));
  // Built by hand so that the bar gets the double-click event alone, without the single presses
  // that a simulated double click would add.
  QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(quarter + 40, y),
                          bar->mapToGlobal(QPointF(quarter + 40, y)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &doubleClick);
  EXPECT_EQ(Fakes.Mci.Commands, (std::vector<std::string>{"status mySound length", "stop mySound",
                                                          Seek(quarter), "status mySound length",
                                                          "stop mySound", Seek(quarter + 40)}));
  // Outside the track nothing is sent.
  Fakes.Mci.Commands.clear();
  // This point is inside the track but beyond the reach of the marker's middle as long as half the
  // marker is wider than 5 pixels: the share would come out above 1.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(track.Right - 5, y));
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(middle, track.Bottom + 5));
  EXPECT_TRUE(Fakes.Mci.Commands.empty());

  // While paused the caption shows for 600 ms and hides for 250 ms, and the cell turns silver.
  QToolButton* pause = Button("BtnPause");
  Fakes.Mci.Commands.clear();
  pause->click();
  // Only the first command is compared, since questions for the position may follow it.
  EXPECT_EQ(Fakes.Mci.Commands.front(), "pause mySound");
  EXPECT_EQ(Form->Admin().PlayerState(), mpPaused);
  EXPECT_TRUE(Contains(HeaderText(), "<td bgcolor=silver>"));
  EXPECT_EQ(RecordingCellBackground(Form->HeaderPane()), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(pause->text(), QString());
  const int pausedAt = Device.Position();
  // One tick short of the 250 ms. The real wait of 200 ms gives the window's timer at least one
  // turn, so the caption is still hidden because of the clock and not because nothing looked.
  Fakes.Clock.Ticks += 249;
  QTest::qWait(200);
  EXPECT_EQ(pause->text(), QString());
  Fakes.Clock.Ticks += 1;
  // Waiting for the caption to appear also fixes the start of the next phase at this tick, before
  // the clock is moved on by 599.
  EXPECT_TRUE(WaitFor([&] { return pause->text() == QStringLiteral("| |"); }));
  Fakes.Clock.Ticks += 599;
  QTest::qWait(200);
  EXPECT_EQ(pause->text(), QStringLiteral("| |"));
  Fakes.Clock.Ticks += 1;
  EXPECT_TRUE(WaitFor([&] { return pause->text().isEmpty(); }));
  // The clock ran on by 850 ms during the blinking, and the paused recording did not move.
  EXPECT_EQ(Device.Position(), pausedAt);
  EXPECT_EQ(Form->Admin().PlayerState(), mpPaused);

  pause->click();
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);
  EXPECT_EQ(pause->text(), QStringLiteral("| |"));

  // Stop closes the device, hides the marker and gives the Play link back; the bar fades out.
  Fakes.Mci.Commands.clear();
  Button("btnStop")->click();
  EXPECT_EQ(Fakes.Mci.Commands, (std::vector<std::string>{"stop mySound", "close mySound"}));
  EXPECT_EQ(Form->Admin().PlayerState(), mpClosed);
  EXPECT_FALSE(marker->isVisible());
  EXPECT_FALSE(Button("BtnPause")->isEnabled());
  EXPECT_FALSE(Button("btnStop")->isEnabled());
  EXPECT_TRUE(Contains(HeaderText(), "cmd:Play="));
  EXPECT_FALSE(Contains(HeaderText(), "bgcolor"));
  // Read before the clock moves on; the check at the end uses it to show that the colour had
  // really been there to fade.
  const int colour = graphics->Colour();
  Fakes.Clock.Ticks += 60000;
  EXPECT_TRUE(WaitFor([&] { return graphics->Colour() == 0; }));
  EXPECT_GT(colour, 0);
}

TEST_F(MainFormPlayerTest, PlayerKeysAndControlsSetSpeedVolumeMarksAndTextSize) {
  Show();
  ClickLink(Form->HeaderPane(), QStringLiteral("Play"));
  ASSERT_EQ(Form->Admin().PlayerState(), mpPlaying);
  // Counts exact matches over all commands since the window came up, so a count of 1 also shows
  // that a command was not repeated.
  const auto sent = [this](const std::string& command) {
    return std::ranges::count(Fakes.Mci.Commands, command);
  };
  QToolButton* speed = Button("btnSpeed");

  // Speed: a step of 0.05 a key, within 0.5 to 1.5, and "\" back to normal.
  struct TKeyCase {
    int key;
    int presses;
    int speed;
  };
  // The speeds are in thousandths and each row goes on from the last: 1000 less 2 × 50 is 900; 12
  // steps more would be 300 but stop at 500; back to 1000; and 12 steps up would be 1600 but stop
  // at 1500.
  const TKeyCase speeds[] = {{Qt::Key_BracketLeft, 2, 900},
                             {Qt::Key_BracketLeft, 12, 500},
                             {Qt::Key_Backslash, 1, 1000},
                             {Qt::Key_BracketRight, 12, 1500}};
  for (const TKeyCase& c : speeds) {
    for (int i = 0; i < c.presses; ++i) EXPECT_TRUE(SendKey(c.key, Qt::NoModifier));
    EXPECT_EQ(Form->Admin().PlayOptions().Speed, c.speed);
    // The button shows two decimals and the multiplication sign, so 900 reads "0.90×".
    EXPECT_EQ(speed->text(), QString::number(c.speed / 1000.0, 'f', 2) + QChar(0x00D7));
  }
  EXPECT_EQ(sent("set mySound speed 900"), 1);
  // The tenth press reaches 1500. The last two change nothing and must not send the command again.
  EXPECT_EQ(sent("set mySound speed 1500"), 1);
  // Typed into the search box the keys are text.
  SearchBox()->setFocus();
  // The event carries no text, so the box leaves it unaccepted; what matters is that the window
  // does not take it and the speed stays at 1500.
  EXPECT_FALSE(SendKey(Qt::Key_Backslash, Qt::NoModifier));
  EXPECT_EQ(Form->Admin().PlayOptions().Speed, 1500);
  // Back to a pane, since the letters used as keys further down would otherwise belong to the
  // search box.
  Form->LyricsPane().setFocus();

  // Volume and mute reach the device and the settings file.
  Control<QSlider>("VolumeBar")->setValue(300);
  EXPECT_EQ(sent("setaudio mySound volume to 300"), 1);
  Button("btnMute")->click();
  EXPECT_TRUE(Form->Admin().PlayOptions().Muted);
  EXPECT_EQ(sent("setaudio mySound volume to 0"), 1);
  // Opens the settings file afresh while the window is still running, so it finds only what was
  // written at once and not what closing would save.
  const auto saved = [this] {
    TVmSetup file;
    EXPECT_TRUE(file.Open(Options.DataFolder / "setup.db").Ok());
    return file.PlayOptions();
  };
  // Muting sends 0 to the device but leaves the volume of 300 in the settings, so that unmuting
  // can return to it.
  EXPECT_EQ(saved().Volume, 300);
  EXPECT_TRUE(saved().Muted);

  // A and B mark the stretch, which the play bar draws; C clears it.
  auto* graphics = Form->findChild<TGraphicsManager*>();
  // The clock moves on before each mark, so that A is not at the very start and B lies behind A.
  Fakes.Clock.Ticks += 2000;
  EXPECT_TRUE(SendKey(Qt::Key_A, Qt::NoModifier));
  Fakes.Clock.Ticks += 3000;
  EXPECT_TRUE(SendKey(Qt::Key_B, Qt::ShiftModifier));
  const TVmPlayer& player = Form->Admin().Player();
  // A position of -1 means that there is no mark, as the check after C shows; 0 is a valid mark.
  ASSERT_GE(player.MarkAPosition(), 0);
  EXPECT_GT(player.MarkBPosition(), player.MarkAPosition());
  EXPECT_EQ(sent("play mySound from " + std::to_string(player.MarkAPosition()) + " to " +
                 std::to_string(player.MarkBPosition()) + " repeat"),
            1);
  const TLoopMarks marks{player.MarkAPosition(), player.MarkBPosition()};
  // The marks appear on the bar when it is next drawn, so the test waits for them.
  EXPECT_TRUE(WaitFor([&] { return graphics->DrawnMarks() == marks; }));
  EXPECT_TRUE(SendKey(Qt::Key_C, Qt::NoModifier));
  EXPECT_EQ(player.MarkAPosition(), -1);
  EXPECT_EQ(sent("set mySound repeat off"), 1);
  EXPECT_TRUE(WaitFor([&] { return graphics->DrawnMarks() == TLoopMarks{}; }));

  // Ctrl+Plus, Ctrl+Minus and Ctrl+0 step the song page's text size within its range.
  struct TSizeCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    int presses;
    int delta;
  };
  // The rows build on each other from a start of 1: one step gives 2; three more would give 5 but
  // stop at 3; six down would give -3 but stop at -1; and Ctrl+0 returns to 1.
  const TSizeCase sizes[] = {{Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 1, 2},
                             {Qt::Key_Equal, Qt::ControlModifier, 3, 3},
                             {Qt::Key_Minus, Qt::ControlModifier, 6, -1},
                             {Qt::Key_0, Qt::ControlModifier, 1, 1}};
  for (const TSizeCase& c : sizes) {
    for (int i = 0; i < c.presses; ++i) EXPECT_TRUE(SendKey(c.key, c.modifiers));
    EXPECT_EQ(ReadDisplaySettings(&Form->Admin().Settings()).FontDelta, c.delta);
    // The file is read after each row, so the size has to be saved as it changes and not only at
    // the end.
    TVmSetup file;
    EXPECT_TRUE(file.Open(Options.DataFolder / "setup.db").Ok());
    EXPECT_EQ(ReadDisplaySettings(&file).FontDelta, c.delta);
  }
}

TEST_F(MainFormPlayerTest, SpacePlaysAndPausesAndTheTimeShowsAtTheTracksEnd) {
  Show();
  auto* time = Control<QLabel>("PlayTime");
  auto* graphics = Form->findChild<TGraphicsManager*>();
  EXPECT_FALSE(time->isVisible());
  // The time stands 6 design pixels to the right of the track, and the next check makes sure that
  // it still fits on the bar.
  EXPECT_EQ(time->x(), graphics->Track().Right + Scaled(6));
  EXPECT_LT(time->geometry().right(), Control<QWidget>("PlayBar")->width());

  // Nothing plays yet: Space plays the song's recording on disk.
  Form->LyricsPane().setFocus();
  // With no player active, Space has to find a recording by itself, open it and play it; no link
  // was clicked before.
  EXPECT_TRUE(SendKey(Qt::Key_Space, Qt::NoModifier));
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);
  EXPECT_TRUE(time->isVisible());
  // The device's length of 100000 ms shows as 1:40; after 65000 ms the position shows as 1:05.
  EXPECT_EQ(time->text(), QStringLiteral("0:00 / 1:40"));
  Fakes.Clock.Ticks += 65000;
  EXPECT_TRUE(WaitFor([&] { return time->text() == QStringLiteral("1:05 / 1:40"); }));

  EXPECT_TRUE(SendKey(Qt::Key_Space, Qt::NoModifier));
  EXPECT_EQ(Form->Admin().PlayerState(), mpPaused);
  // In the search box Space is text; on a button it presses the button.
  SearchBox()->setFocus();
  EXPECT_FALSE(SendKey(Qt::Key_Space, Qt::NoModifier));
  Button("btnHelp")->setFocus();
  SendKey(Qt::Key_Space, Qt::NoModifier);
  // Only the press is sent and no release, so the button stays down. That is enough to show that
  // the key went to the button and not to the player.
  EXPECT_TRUE(Button("btnHelp")->isDown());
  EXPECT_EQ(Form->Admin().PlayerState(), mpPaused);
  Form->LyricsPane().setFocus();
  EXPECT_TRUE(SendKey(Qt::Key_Space, Qt::NoModifier));
  // The third Space meant for the player resumes the paused recording; the two that went to the
  // search box and the button did not count.
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);

  Button("btnStop")->click();
  EXPECT_FALSE(time->isVisible());
}

// A song with Roman lyrics does not offer its "mf2" recording: Space does not play it either,
// on disk though it is.
TEST_F(MainFormTest, SpacePlaysNoRecordingThePageDoesNotShow) {
  WriteDataFile("vm.db",
                "<vm V=2><songs><n0001><r>Khela kare vane vane</r>"
                "<mm><mf2><u>/audio/0001.mp3</u><g>KD</g></mf2></mm></n0001></songs></vm>");
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  Show();
  // The only recording of the song, so it is the first one although the page does not offer it.
  TVmMedia* hidden = Form->Admin().CurrentSong()->RecordingAt(0);
  ASSERT_NE(hidden, nullptr);
  const std::filesystem::path file = hidden->LocalFileName(TMediaLayout::mlCurrent);
  ForceFolders(file.parent_path());
  WriteBytes(file, "ID3 audio");
  // Makes sure that the file is where the program looks for it; otherwise Space would stay silent
  // merely because there was nothing to play.
  ASSERT_TRUE(hidden->IsDownloaded());

  Form->LyricsPane().setFocus();
  SendKey(Qt::Key_Space, Qt::NoModifier);
  EXPECT_FALSE(Form->Admin().Player().IsPlayerActive(true));
  // The player being idle could also mean that it was opened and closed again, so the commands are
  // searched for an opening too.
  for (const std::string& command : Fakes.Mci.Commands)
    EXPECT_FALSE(command.starts_with("open ")) << command;
}

TEST_F(MainFormTest, EndOfTheRecordingOrEscapeStopsThePlayer) {
  WriteDataFile("vm.db", kCatalogue);
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  const std::filesystem::path file = Options.MediaRoot / "0001-0100" / "0001_0001.mp3";
  ForceFolders(file.parent_path());
  WriteBytes(file, "ID3 audio");
  // Declared before the window is shown and kept to the end of the test, as the hook refers to it.
  TClockedDevice device(Fakes.Clock, 2000);
  Fakes.Mci.Respond = [&device](const std::string& command, std::string& reply) {
    return device.Respond(command, reply);
  };
  Show();
  QLabel* marker = Control<QLabel>("PosBar");

  // The poll finds the device stopped at the end and stops the player.
  ClickLink(Form->HeaderPane(), QStringLiteral("Play"));
  // Takes the device exactly to its length of 2000, where it stops by itself. The window learns of
  // it only when its timer next asks.
  Fakes.Clock.Ticks += 2000;
  EXPECT_TRUE(WaitFor([&] { return Form->Admin().PlayerState() == mpClosed; }));
  EXPECT_FALSE(marker->isVisible());
  EXPECT_EQ(Fakes.Mci.Commands.back(), "close mySound");

  // Escape while a recording plays stops it and goes no further.
  ClickLink(Form->HeaderPane(), QStringLiteral("Play"));
  QWidget* target = Form->focusWidget() != nullptr ? Form->focusWidget() : Form.get();
  TKeyRecorder recorder;
  // Installed after the click that starts playing, on the control that will be given the key.
  target->installEventFilter(&recorder);
  SendKey(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_EQ(Form->Admin().PlayerState(), mpClosed);
  // No entry means that the key was taken before it reached the control with the focus, while the
  // same key gets through when nothing plays.
  EXPECT_TRUE(recorder.Keys.empty());

  // Closing the window stops the player too.
  ClickLink(Form->HeaderPane(), QStringLiteral("Play"));
  // Clears what playing had sent, so that the two commands compared afterwards come from closing
  // alone.
  Fakes.Mci.Commands.clear();
  CloseAndDestroy();
  EXPECT_EQ(Fakes.Mci.Commands, (std::vector<std::string>{"stop mySound", "close mySound"}));
}

TEST_F(MainFormTest, APlaylistPlaysFromThePaneAndItsButtonsMoveThroughIt) {
  WriteDataFile("vm.db",
                "<vm V=2><songs>"
                "<n0001><r>Khela kare vane vane</r><mm><mf><u>/audio/0001.mp3</u></mf></mm></n0001>"
                "<n0002><r>Nitya nutana prema-dhara</r><mm><mf><u>/audio/0002.mp3</u></mf></mm>"
                "</n0002></songs></vm>");
  // The settings bring a playlist of their own, so the list at index 0 is "Evening" and there is
  // no Favorites before it.
  WriteDataFile("setup.db",
                "<VlmSetup><playlists><playlist><title>Evening</title></playlist></playlists>"
                "</VlmSetup>");
  TClockedDevice device(Fakes.Clock, 2000);
  Fakes.Mci.Respond = [&device](const std::string& command, std::string& reply) {
    return device.Respond(command, reply);
  };
  Show();
  TVmAdmin& admin = Form->Admin();
  TVmPlaylist* evening = admin.Settings().Playlists()->Playlists()[0];
  std::vector<TVmMedia*> recordings;
  for (int number : {1, 2}) {
    TVmMedia* recording = admin.Catalogue().FindSongByNumber(number)->RecordingAt(0);
    const std::filesystem::path file = recording->LocalFileName(TMediaLayout::mlCurrent);
    ForceFolders(file.parent_path());
    WriteBytes(file, "ID3 audio");
    // Entered through the playlist object itself, in the order of the song numbers; playing has to
    // follow that order.
    evening->AddRecording(*recording);
    recordings.push_back(recording);
  }
  THtmlPane& pane = Form->PlaylistPane();
  const auto paneText = [&pane] { return pane.LoadedText().toStdString(); };
  // The three buttons in the order first, previous, next, so that one comparison shows the
  // position within the playlist.
  const auto navigation = [this] {
    return std::vector<bool>{Button("btnPlStart")->isEnabled(), Button("btnPlPrev")->isEnabled(),
                             Button("btnPlNext")->isEnabled()};
  };
  EXPECT_TRUE(Contains(paneText(), "<h3>1. Evening (2)  &middot "));
  EXPECT_EQ(navigation(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(Button("btnAddPlaylist")->isEnabled());

  // Whole words with matching case are needed because "Play" is also part of other words in the
  // pane, such as those for the playlists.
  ClickLink(pane, QStringLiteral("Play"),
            QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords);
  EXPECT_EQ(admin.Player().CurrentRecording(), recordings[0]);
  EXPECT_EQ(SongNumber(), QStringLiteral("1"));
  // The heading changes from the number of entries, (2), to the entry that plays out of them,
  // (1/2), and its row turns yellow.
  EXPECT_TRUE(Contains(paneText(), "<tr valign=top bgcolor=yellow><td>\r\n<h3>1. Evening (1/2) "));
  // On the first entry there is nothing before it; on the second and last one, further down, there
  // is nothing after it.
  EXPECT_EQ(navigation(), (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(Button("btnAddPlaylist")->isEnabled());

  Button("btnPlNext")->click();
  EXPECT_EQ(admin.Player().CurrentRecording(), recordings[1]);
  EXPECT_EQ(SongNumber(), QStringLiteral("2"));
  EXPECT_EQ(navigation(), (std::vector<bool>{true, true, false}));
  ClickLink(pane, QStringLiteral("Open"));
  // In the opened playlist the mark is on the single entry that plays, not on the playlist as a
  // whole.
  EXPECT_TRUE(Contains(paneText(), "<tr valign=top bgcolor=\"yellow\" ><td>\r\n<li>\r\n2 (2) "));

  // The last entry ends: without looping the player stops and the playlist is left.
  Fakes.Clock.Ticks += 2000;
  EXPECT_TRUE(WaitFor([&] { return admin.PlayerState() == mpClosed; }));
  EXPECT_EQ(navigation(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(Contains(paneText(), "yellow"));
}

TEST_F(MainFormTest, AFailedDownloadSaysWhyInTheStatusLineAndOverItsMark) {
  WriteDataFile("vm.db", kCatalogue);
  WriteDataFile("setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
  Show();
  auto* status = Control<QLabel>("StatusLine");
  EXPECT_FALSE(status->isVisible());
  // The fake server knows no recording: it answers 404.
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  // The download is answered while events are processed, so the line appears after the click and
  // not during it.
  ASSERT_TRUE(WaitFor([&] { return status->isVisible(); }));
  const QString failure = QStringLiteral("The download of song 0001 by ") +
                          QString::fromUtf8(vlm::build::kSingerP) +
                          QStringLiteral(" failed: the server does not have this recording (404).");
  EXPECT_EQ(status->text(), failure);

  // The red mark, and the recording's link, tell it where the pointer rests.
  THtmlPane& header = Form->HeaderPane();
  // The tooltip is looked up by position, so the test asks at the place where the mark is drawn.
  EXPECT_EQ(header.ToolTipAt(PointOverText(header, QStringLiteral("(!)"))), failure);
  EXPECT_EQ(
      header.ToolTipAt(PointOverText(header, QStringLiteral("Download"))),
      QStringLiteral("Song 0001 by ") + QString::fromUtf8(vlm::build::kSingerP) + '\n' + failure);
  // Nothing for the song's own text, nor beside the text.
  EXPECT_EQ(header.ToolTipAt(PointOverText(header, QStringLiteral("Forest Paths"))), QString());
  // Two pixels from the right edge, where the pointer is over the pane but not over any text.
  EXPECT_EQ(header.ToolTipAt(QPoint(header.viewport()->width() - 2, 2)), QString());

  // A click puts the line away; the next failure shows it again.
  QTest::mouseClick(status, Qt::LeftButton);
  EXPECT_FALSE(status->isVisible());
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  // Putting the line away must not silence later failures: the same failure has to bring it back.
  EXPECT_TRUE(WaitFor([&] { return status->isVisible(); }));

  // Once the recording comes, its failure no longer stands in the line.
  ASSERT_FALSE(Fakes.Http.Requests.empty());
  // The last request made is used as the key, so the test need not know how the address of a
  // recording is formed.
  Fakes.Http.Responses[Fakes.Http.Requests.back()] = HttpAnswer(200, "the recording");
  ClickLink(Form->HeaderPane(), QStringLiteral("Download"));
  // The Play link appears once the recording is on disk, so it marks the end of the successful
  // download; only then is the status line checked.
  EXPECT_TRUE(WaitFor([&] { return Contains(HeaderText(), "cmd:Play="); }));
  EXPECT_FALSE(status->isVisible());
}

}  // namespace
