/*
 * Checks the HTML pane from the loaded text to the painted pixels. LoadPane completes a page and
 * gives it to the pane, which asks a lookup callback for pictures and reports links through click
 * and hover callbacks. The fixture keeps the pane in a shown window and notes what the callbacks
 * receive, so a test loads a page, sends mouse or key events or grabs the pane, and compares the
 * notes, the document or the image. The tests of LayoutMarkup need no pane and compare the
 * rewritten markup as text.
 */
#include "shell/html_pane.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "fakes/temp_folder.h"
#include "shell/focus_frame.h"
#include "shell/png_bytes.h"

namespace {

// The head expected before a fragment. The documents are compared character for character, so its
// spacing and quotes count.
const std::string kHead =
    "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=UTF-8\" /></head>";

// An overload that fills an image with one colour and hands it to the PngBytes of the shell, for
// tests that care about a picture's size and not its content.
std::string PngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(Qt::red);
  return PngBytes(image);
}

// A pane in a shown window, as the program has them; it records the links and pictures asked.
class THtmlPaneTest : public testing::Test {
 protected:
  THtmlPaneTest() {
    m_window.resize(400, 300);
    m_pane = CreatePane(
        &m_window,
        [this](const std::string& address, bool& handled) {
          Clicks.push_back(address);
          handled = true;
        },
        [this](const std::string& address) { Hovers.push_back(address); },
        [this](const std::string& name) -> std::optional<std::string> {
          // The name is noted before the search, so pictures that are not found appear in the list
          // as well.
          PicturesAsked.push_back(name);
          const auto found = Pictures.find(name);
          if (found == Pictures.end()) return std::nullopt;
          return found->second;
        });
    m_pane->resize(400, 300);
    m_window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window));
  }

  // The centre of the character at a document position, in viewport coordinates.
  QPoint PointAt(int position) {
    // The middle between the cursor's places before and after the character: with edges at 10 and
    // 18 the point is at 14. The position after it must exist and be on the same line, or the mean
    // falls elsewhere.
    QTextCursor cursor(m_pane->document());
    cursor.setPosition(position);
    const QRect before = m_pane->cursorRect(cursor);
    cursor.setPosition(position + 1);
    return QPoint((before.left() + m_pane->cursorRect(cursor).left()) / 2, before.center().y());
  }

  QSize PictureSize(const QString& name) {
    // The document may hold the picture as a pixmap or as an image. A resource of another kind, or
    // none, gives an empty size.
    const QVariant picture = m_pane->document()->resource(QTextDocument::ImageResource, QUrl(name));
    if (picture.userType() == QMetaType::QPixmap) return picture.value<QPixmap>().size();
    return picture.value<QImage>().size();
  }

  QWidget m_window;
  // A child of m_window, which deletes it.
  THtmlPane* m_pane = nullptr;
  std::vector<std::string> Clicks;
  std::vector<std::string> Hovers;
  std::vector<std::string> PicturesAsked;
  std::map<std::string, std::string> Pictures;
};

TEST_F(THtmlPaneTest, CreatePaneGivesTheHouseSettings) {
  EXPECT_EQ(m_pane->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(m_pane->font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(m_pane->font().pointSize(), 10);
  EXPECT_EQ(m_pane->palette().color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(m_pane->palette().color(QPalette::Text), QColor(Qt::black));
  EXPECT_FALSE(m_pane->textInteractionFlags() & Qt::TextSelectableByMouse);
  LoadPane(*m_pane, "<p>x", false);
  const QTextFrameFormat frame = m_pane->document()->rootFrame()->frameFormat();
  EXPECT_EQ(frame.leftMargin(), 2);
  EXPECT_EQ(frame.topMargin(), 2);
  m_pane->SetMargins(20, 2);
  // Margins are read after a load, with another text than before, because LoadPane leaves an
  // unchanged text alone.
  LoadPane(*m_pane, "<p>y", false);
  EXPECT_EQ(m_pane->document()->rootFrame()->frameFormat().rightMargin(), 20);
  EXPECT_EQ(m_pane->document()->rootFrame()->frameFormat().bottomMargin(), 2);
}

TEST_F(THtmlPaneTest, LoadPaneWrapsFragmentsIntoAUtf8Document) {
  struct TCase {
    std::string text;
    std::string document;
  };
  // A fragment gets the head and a body tag; one that starts with a body tag in any letter case
  // gets the head; a whole document gets nothing but the closing comment. That comment holds the
  // font's point size, so a change of size makes the text differ. Bytes beyond ASCII pass
  // unchanged, and an empty text still gives a whole document.
  const TCase cases[] = {
      {"<p>Hari bol", kHead + "<body><p>Hari bol</body></html><!--10.-->"},
      {"<BODY bgcolor=white>x", kHead + "<BODY bgcolor=white>x</body></html><!--10.-->"},
      {"<body>x", kHead + "<body>x</body></html><!--10.-->"},
      {"<HtMl><body>x</body></HtMl>", "<HtMl><body>x</body></HtMl><!--10.-->"},
      {"<p>\xE0\xA6\x9C\xE0\xA7\x9F",
       kHead + "<body><p>\xE0\xA6\x9C\xE0\xA7\x9F</body></html><!--10.-->"},
      {"", kHead + "<body></body></html><!--10.-->"},
  };
  for (const TCase& c : cases) {
    LoadPane(*m_pane, c.text, false);
    EXPECT_EQ(m_pane->LoadedText().toStdString(), c.document) << c.text;
  }
}

TEST_F(THtmlPaneTest, LoadPaneReloadsOnlyWhenTheTextChanged) {
  // One load may send textChanged several times, so the count after the first load serves as the
  // unit: no change after the repeats, twice as many after the second text.
  QSignalSpy loads(m_pane, &QTextEdit::textChanged);
  LoadPane(*m_pane, "<p>one", false);
  const int afterFirst = static_cast<int>(loads.count());
  EXPECT_GT(afterFirst, 0);
  LoadPane(*m_pane, "<p>one", false);
  LoadPane(*m_pane, "<p>one", true);
  EXPECT_EQ(loads.count(), afterFirst);
  LoadPane(*m_pane, "<p>two", false);
  EXPECT_EQ(loads.count(), 2 * afterFirst);

  // A new default font size alone reloads the same text.
  QFont larger = m_pane->font();
  larger.setPointSize(12);
  m_pane->setFont(larger);
  LoadPane(*m_pane, "<p>two", false);
  EXPECT_EQ(
      m_pane->LoadedText(),
      QStringLiteral("%1<body><p>two</body></html><!--12.-->").arg(QString::fromStdString(kHead)));
}

TEST_F(THtmlPaneTest, LoadPaneKeepsTheScrollPositionOnlyWhenAsked) {
  std::string longPage;
  // Two hundred paragraphs are much taller than the pane. On a short page the scroll bar would cut
  // the value 500 down to its maximum.
  for (int i = 0; i < 200; ++i) longPage += "<p>line " + std::to_string(i) + "\r\n";
  QScrollBar* scroll = m_pane->verticalScrollBar();

  LoadPane(*m_pane, longPage, false);
  scroll->setValue(500);
  // The added paragraph forces a real reload; with the same text the position would be kept
  // without proving anything.
  LoadPane(*m_pane, longPage + "<p>one more", true);
  EXPECT_EQ(scroll->value(), 500);

  // The same text leaves the pane alone, wherever it is scrolled.
  LoadPane(*m_pane, longPage + "<p>one more", false);
  EXPECT_EQ(scroll->value(), 500);

  LoadPane(*m_pane, longPage + "<p>two more", false);
  EXPECT_EQ(scroll->value(), 0);
}

TEST_F(THtmlPaneTest, PicturesComeFromTheLookupOnly) {
  // Files that a page might name, in the working folder and by absolute address: never read.
  TTempFolder folder;
  QImage onDisk(40, 30, QImage::Format_RGB888);
  onDisk.fill(Qt::blue);
  // This assertion may end the test, so it stands before the working folder is changed.
  ASSERT_TRUE(onDisk.save(QString::fromStdString((folder / "disk.png").string())));
  const std::string absolute = "file://" + (folder / "disk.png").string();
  const std::filesystem::path previousFolder = std::filesystem::current_path();
  // From here disk.png could be found by its bare name as well, so a pane that read files would
  // show it at 40 by 30.
  std::filesystem::current_path(folder.Path());

  Pictures["play.png"] = PngBytes(7, 5);
  Pictures["empty.png"] = "";
  Pictures["broken.png"] = "not a picture";
  LoadPane(*m_pane,
           "<p><img src=\"play.png\"><img src=none.png><img src=\"empty.png\">"
           "<img src=\"broken.png\"><img src=\"disk.png\"><img src=\"" +
               absolute + "\">",
           false);
  m_pane->grab();  // lays out and paints every picture
  // The folder is put back before the checks and before the temporary folder is removed.
  std::filesystem::current_path(previousFolder);

  EXPECT_EQ(PictureSize("play.png"), QSize(7, 5));
  // The size for an unknown name is taken as the measure of a missing picture. Empty bytes, bytes
  // that are no picture and files on disk must all give the same, while play.png keeps its own 7
  // by 5.
  const QSize missing = PictureSize("none.png");
  EXPECT_FALSE(missing.isEmpty());
  for (const char* name : {"empty.png", "broken.png", "disk.png"})
    EXPECT_EQ(PictureSize(name), missing) << name;
  EXPECT_EQ(PictureSize(QString::fromStdString(absolute)), missing);
  // Each name reaches the lookup as the page wrote it, including the absolute address.
  for (const std::string name :
       {"play.png", "none.png", "empty.png", "broken.png", "disk.png", absolute.c_str()})
    EXPECT_NE(std::find(PicturesAsked.begin(), PicturesAsked.end(), name), PicturesAsked.end())
        << name;
}

TEST_F(THtmlPaneTest, PaneWithoutLookupShowsPicturesAsMissing) {
  // An empty function stands for no lookup; the pane then uses its 16 by 16 picture for a missing
  // one.
  m_pane->SetImageLookup({});
  LoadPane(*m_pane, "<p><img src=\"play.png\">", false);
  m_pane->grab();
  EXPECT_EQ(PictureSize("play.png"), QSize(16, 16));
}

TEST_F(THtmlPaneTest, LinkClickGivesTheAddressAsThePageWroteIt) {
  struct TCase {
    std::string href;
    std::string address;
  };
  // The address is not resolved, re-encoded or changed in letter case: a space and %20 in one
  // address both stay as they are. HTML entities are decoded, so &amp; arrives as a plain
  // ampersand.
  const TCase cases[] = {
      {"cmd:layout=r.up", "cmd:layout=r.up"},
      {"cmd:pl=add@140234", "cmd:pl=add@140234"},
      {"140234", "140234"},  // a bare handle, not to be resolved against anything
      {"cancel", "cancel"},
      {"https://wiki.velmora.example/wiki/Sri Guru%20x?a=1#b",
       "https://wiki.velmora.example/wiki/Sri Guru%20x?a=1#b"},
      {"cmd:x=a&amp;b", "cmd:x=a&b"},
      {"CMD:Download=\xE0\xA6\x9C", "CMD:Download=\xE0\xA6\x9C"},
  };
  for (const TCase& c : cases) {
    Clicks.clear();
    LoadPane(*m_pane, "<p><a href=\"" + c.href + "\">link</a>", false);
    // Position 2 is the third letter of the word link, well inside it.
    QTest::mouseClick(m_pane->viewport(), Qt::LeftButton, {}, PointAt(2));
    EXPECT_EQ(Clicks, std::vector<std::string>{c.address}) << c.href;
  }
}

// The keyboard reaches the links forwards with Tab and backwards with Shift+Tab; each of the
// Enter keys follows the link reached, whichever way it was reached.
TEST_F(THtmlPaneTest, EnterFollowsTheLinkReachedWithTabOrShiftTab) {
  LoadPane(*m_pane,
           "<p><a href=\"cmd:one\">first</a> text <a href=\"cmd:two\"><b>sec</b>ond</a> more "
           "<a href=\"cmd:three\">third</a>",
           false);
  m_pane->setFocus();
  // The second link is made of a bold and a plain piece and must still count as one stop. From the
  // start two Tabs reach it; from the end two Shift+Tabs pass the third link and reach it too.
  const struct {
    const char* What;
    std::vector<Qt::Key> Keys;
    Qt::KeyboardModifiers Modifiers;
    Qt::Key Enter;
    std::string Address;
  } cases[] = {
      {"Tab, Return", {Qt::Key_Tab}, Qt::NoModifier, Qt::Key_Return, "cmd:one"},
      {"Tab twice, keypad Enter",
       {Qt::Key_Tab, Qt::Key_Tab},
       Qt::NoModifier,
       Qt::Key_Enter,
       "cmd:two"},
      {"Shift+Tab, Return", {Qt::Key_Backtab}, Qt::ShiftModifier, Qt::Key_Return, "cmd:three"},
      {"Shift+Tab twice, keypad Enter",
       {Qt::Key_Backtab, Qt::Key_Backtab},
       Qt::ShiftModifier,
       Qt::Key_Enter,
       "cmd:two"},
  };
  for (const auto& c : cases) {
    Clicks.clear();
    // From the end of the text Shift+Tab starts at the last link, from its start Tab at the first.
    QTextCursor cursor(m_pane->document());
    cursor.movePosition(c.Modifiers == Qt::NoModifier ? QTextCursor::Start : QTextCursor::End);
    m_pane->setTextCursor(cursor);
    for (const Qt::Key key : c.Keys) QTest::keyClick(m_pane, key, c.Modifiers);
    ASSERT_EQ(QApplication::focusWidget(), m_pane) << c.What;
    // The focused link is checked before Enter, so a failure shows whether the step or the key
    // went wrong.
    EXPECT_EQ(m_pane->FocusedLink().toStdString(), c.Address) << c.What;
    QTest::keyClick(m_pane, c.Enter);
    EXPECT_EQ(Clicks, std::vector<std::string>{c.Address}) << c.What;
  }
}

// A reload (a download ends, a recording is added) keeps the keyboard on the same link, found by
// its address, also where the links before it changed; a link that is gone leaves none focused.
TEST_F(THtmlPaneTest, AReloadKeepsTheKeyboardOnTheSameLink) {
  // Builds the same four links with other content in front of them, which shifts their positions
  // and, with a link in that content, their count.
  const auto Page = [](const std::string& before) {
    return "<p>" + before +
           "<a href=\"cmd:Play=1\">Play</a> <a href=\"cmd:Fav=1\">Fav</a> "
           "<a href=\"cmd:Play=2\">Play</a> <a href=\"cmd:Fav=2\">Fav</a>";
  };
  const struct {
    const char* What;
    std::string Reloaded;
    QString Focused;
    int Nth;
  } cases[] = {
      {"a link added before it", Page("<a href=\"cmd:Download=3\">Download</a> "), "cmd:Fav=2", 0},
      {"the same links in new words", Page("Downloaded. "), "cmd:Fav=2", 0},
      {"its link gone", "<p><a href=\"cmd:Play=1\">Play</a> <a href=\"cmd:Fav=1\">Fav</a>", "", 0},
  };
  for (const auto& c : cases) {
    LoadPane(*m_pane, Page(""), false);
    m_pane->setFocus();
    // The last of the four links is focused, so that anything added in front moves it.
    ASSERT_TRUE(m_pane->FocusLink(QStringLiteral("cmd:Fav=2")));
    LoadPane(*m_pane, c.Reloaded, false);
    EXPECT_EQ(m_pane->LoadedText().contains(QString::fromStdString(c.Reloaded)), true) << c.What;
    EXPECT_EQ(m_pane->FocusedLink(), c.Focused) << c.What;
    EXPECT_EQ(QApplication::focusWidget(), m_pane) << c.What;
    Clicks.clear();
    // With the link gone, Return must follow nothing; otherwise it follows the kept one exactly
    // once.
    QTest::keyClick(m_pane, Qt::Key_Return);
    EXPECT_EQ(Clicks, c.Focused.isEmpty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{c.Focused.toStdString()})
        << c.What;
    // Tab goes on from the kept link to the next one.
    if (!c.Focused.isEmpty()) {
      // Shift+Tab steps back from cmd:Fav=2 to the link before it, which shows that the pane kept
      // a real place in the text and not just an address.
      QTest::keyClick(m_pane, Qt::Key_Backtab, Qt::ShiftModifier);
      EXPECT_EQ(m_pane->FocusedLink(), QStringLiteral("cmd:Play=2")) << c.What;
    }
  }

  // Of several links with one address, the same one of them.
  const std::string twice =
      "<p><a href=\"cmd:x\">x</a> <a href=\"cmd:y\">y</a> <a href=\"cmd:x\">x</a>";
  LoadPane(*m_pane, twice, false);
  // The second argument counts from 0, so 1 is the second link with this address.
  ASSERT_TRUE(m_pane->FocusLink(QStringLiteral("cmd:x"), 1));
  LoadPane(*m_pane, twice + " new", false);
  EXPECT_EQ(m_pane->FocusedLink(), QStringLiteral("cmd:x"));
  // The text reads "x y x new", so the second x is at position 4; the first would give 0.
  EXPECT_EQ(m_pane->textCursor().selectionStart(), 4);
}

TEST_F(THtmlPaneTest, ScrollToLinkBringsTheLinkToTheTopOfTheView) {
  std::string page;
  // The lines above push the link out of view, and those after it leave enough page below for it
  // to rise to the top.
  for (int i = 0; i < 100; ++i) page += "<p>line " + std::to_string(i) + "\r\n";
  page += "<p><a href=\"cmd:layout=toggle\">Close layout editor</a><p>Text size";
  for (int i = 0; i < 40; ++i) page += "<p>field " + std::to_string(i) + "\r\n";
  LoadPane(*m_pane, page, false);
  // An address that is not on the page gives false and leaves the view where it was.
  EXPECT_FALSE(m_pane->ScrollToLink(QStringLiteral("cmd:none")));
  EXPECT_EQ(m_pane->verticalScrollBar()->value(), 0);
  ASSERT_TRUE(m_pane->ScrollToLink(QStringLiteral("cmd:layout=toggle")));
  // The index in the plain text serves as the document position, as the page has no pictures or
  // tables that could set them apart.
  const int at =
      static_cast<int>(m_pane->toPlainText().indexOf(QStringLiteral("Close layout editor")));
  QTextCursor cursor(m_pane->document());
  cursor.setPosition(at);
  const QRect link = m_pane->cursorRect(cursor);
  EXPECT_TRUE(m_pane->viewport()->rect().contains(link)) << link.top();
  EXPECT_LT(link.top(), m_pane->viewport()->height() / 4);
}

// The pane with the keyboard shows the house focus frame; the page inside keeps its width.
TEST_F(THtmlPaneTest, TheFocusedPaneShowsTheFocusFrame) {
  LoadPane(*m_pane, "<p><a href=\"cmd:one\">first</a>", false);
  // Another widget takes the keyboard first, so that the first picture is surely without the
  // frame.
  QPushButton elsewhere(&m_window);
  elsewhere.show();
  elsewhere.setFocus();
  const int width = static_cast<int>(m_pane->document()->textWidth());
  const QImage unfocused = m_pane->grab().toImage();
  m_pane->setFocus();
  QApplication::processEvents();
  const QImage focused = m_pane->grab().toImage();
  // One pixel below the top edge in the middle, on the frame and clear of the text.
  const QPoint edge(m_pane->width() / 2, 1);
  EXPECT_EQ(unfocused.pixelColor(edge), QColor(Qt::white));
  EXPECT_EQ(focused.pixelColor(edge), kFocusFrameColour);
  // The frame must not take room from the page, or the text would wrap anew with each change of
  // focus.
  EXPECT_EQ(static_cast<int>(m_pane->document()->textWidth()), width);
}

TEST_F(THtmlPaneTest, OnlyALeftClickThatStaysOnTheLinkIsAClick) {
  LoadPane(*m_pane, "<p><a href=\"cmd:one\">first link</a> plain text", false);
  QWidget* viewport = m_pane->viewport();
  // Position 2 is in the link, while 13 and 15 are in the word plain. The last pair presses on the
  // link and lets go beside it, which is no click.
  QTest::mouseClick(viewport, Qt::RightButton, {}, PointAt(2));
  QTest::mouseClick(viewport, Qt::LeftButton, {}, PointAt(13));
  QTest::mousePress(viewport, Qt::LeftButton, {}, PointAt(2));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, PointAt(15));
  EXPECT_TRUE(Clicks.empty());
}

TEST_F(THtmlPaneTest, HoverReportsEnteringAndLeavingALink) {
  LoadPane(*m_pane, "<p><a href=\"cmd:one\">first</a> plain <a href=\"cmd:two\">second</a>", false);
  QWidget* viewport = m_pane->viewport();
  // Positions 1 and 3 are in the first link, 8 in the plain text and 15 in the second link. Moving
  // within one link reports nothing new, so four moves give three reports, the empty one for
  // leaving.
  for (int position : {1, 3, 8, 15}) QTest::mouseMove(viewport, PointAt(position));
  EXPECT_EQ(Hovers, (std::vector<std::string>{"cmd:one", "", "cmd:two"}));
}

TEST_F(THtmlPaneTest, SelectionTextIsPlainText) {
  m_pane->SetTextSelection(true);
  EXPECT_TRUE(m_pane->textInteractionFlags() & Qt::TextSelectableByMouse);
  LoadPane(*m_pane,
           "<p>Jaya&nbsp;Radha <img src=\"play.png\"> Madhava<p>Kunja "
           "<b>Bihari</b><br>Sri",
           false);
  EXPECT_EQ(m_pane->SelectionText(), "");
  m_pane->selectAll();
  // The hard space becomes an ordinary one, and the picture disappears but leaves the spaces on
  // both sides of it. A paragraph and a line break each give one newline.
  EXPECT_EQ(m_pane->SelectionText(), "Jaya Radha  Madhava\nKunja Bihari\nSri");
}

TEST(LayoutMarkupTest, RewritesLeftRulesNobrAndPercentPictureSizesOnly) {
  // A left-aligned rule is rewritten as a table of one cell with a top border, in the colour
  // passed to LayoutMarkup. The width goes in as it was written.
  const std::string rule =
      "<table width=\"%1\" cellspacing=0 cellpadding=0 style=\"border-collapse:collapse\">"
      "<tr><td style=\"border-top:1px solid #a0a0a0\"></td></tr></table>";
  auto Rule = [&](const char* width) {
    return QString::fromStdString(rule).arg(QString::fromLatin1(width)).toStdString();
  };
  const std::string span = "<span style=\"white-space:nowrap\">";
  struct TCase {
    std::string html;
    std::string result;
  };
  // A left rule without a width takes 100%, and its other attributes are dropped. A middot without
  // its semicolon gets one, unless a letter follows, as in &middotx. Text in comments and in
  // quoted attributes, tags that never close and longer names such as hrx or nobrx stay as they
  // are. Pictures lose sizes in percent and keep those in pixels.
  const TCase cases[] = {
      {"<p><hr width=\"33%\" align=left></p>", "<p>" + Rule("33%") + "</p>"},
      {"x<HR ALIGN='Left' WIDTH=50 size=1>y", "x" + Rule("50") + "y"},
      {"<hr align=left>", Rule("100%")},
      {"<hr align=left width=\"1\" onclick=\"x\"/>", Rule("1")},
      {"<hr width=\"33%\" align=\"left\" ><hr>", Rule("33%") + "<hr>"},
      {"<hr>", "<hr>"},
      {"<hr size=1>", "<hr size=1>"},
      {"<hr width=\"33%\" align=center>", "<hr width=\"33%\" align=center>"},
      {"<hrx align=left>", "<hrx align=left>"},
      {"<tr><td><nobr>Hide &middot; <a href=\"x\">Show</a></nobr></td></tr>",
       "<tr><td>" + span + "Hide &middot; <a href=\"x\">Show</a></span></td></tr>"},
      {"<NOBR>a</NoBr>", span + "a</span>"},
      {"(2) &middot <a>Open</a> &middot;&middotx&middot",
       "(2) &middot; <a>Open</a> &middot;&middotx&middot;"},
      {"<nobrx>a", "<nobrx>a"},
      {"<!-- <nobr> --><nobr>", "<!-- <nobr> -->" + span},
      {"<a title=\"a>b<nobr>\" href='<hr align=left>'>x</a><nobr>",
       "<a title=\"a>b<nobr>\" href='<hr align=left>'>x</a>" + span},
      {"text <nobr", "text <nobr"},
      {"<!-- open <nobr>", "<!-- open <nobr>"},
      {"<img src=\"KEL.PNG\" width=\"50%\" alt=\"x\">", "<img src=\"KEL.PNG\" alt=\"x\">"},
      {"<IMG HEIGHT = '10%' src=a.png Width=40%>", "<IMG src=a.png>"},
      {"<img src=\"play.png\" width=36 height=24 />",
       "<img src=\"play.png\" width=36 height=24 />"},
      {"<img alt=\"width=5%\" src=a.png>", "<img alt=\"width=5%\" src=a.png>"},
      {"", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(LayoutMarkup(QString::fromStdString(c.html), "#a0a0a0").toStdString(), c.result)
        << c.html;
}

TEST(LayoutMarkupTest, FloatsSideAlignedTablesAndGivesPicturesAfterABlockOneOfTheirOwn) {
  const std::string p = "<p style=\"margin:0\">";
  struct TCase {
    std::string html;
    std::string result;
  };
  // Tables aligned left or right get a float, put in front of any style they have. A picture gets
  // a paragraph of its own when nothing but white space parts it from a closing heading, paragraph
  // or div. Text or another tag in between, or a closing table, leaves it as it is.
  const TCase cases[] = {
      {"<table align=\"right\" width=\"35%\">",
       "<table align=\"right\" width=\"35%\" style=\"float:right;\">"},
      {"<TABLE ALIGN=Left>", "<TABLE ALIGN=Left style=\"float:left;\">"},
      {"<table align=right style=\"color:red\">",
       "<table align=right style=\"float:right;color:red\">"},
      {"<table align=right style='x:y'/>", "<table align=right style='float:right;x:y'/>"},
      {"<table align=center>", "<table align=center>"},
      {"<table>", "<table>"},
      {"<h4>Author</h4>\r\n<img src=\"KEL.PNG\"><br>",
       "<h4>Author</h4>\r\n" + p + "<img src=\"KEL.PNG\"><br>"},
      {"</p><IMG src=a width=\"50%\">", "</p>" + p + "<IMG src=a>"},
      {"</div> <img src=a>", "</div> " + p + "<img src=a>"},
      {"</h4>text <img src=a>", "</h4>text <img src=a>"},
      {"</h4><b><img src=a></b>", "</h4><b><img src=a></b>"},
      {"</table><img src=a>", "</table><img src=a>"},
      {"<p><img src=a>", "<p><img src=a>"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(LayoutMarkup(QString::fromStdString(c.html), "#a0a0a0").toStdString(), c.result)
        << c.html;
}

TEST_F(THtmlPaneTest, PictureAfterAHeadingStandsBelowIt) {
  Pictures["a.png"] = PngBytes(24, 24);
  LoadPane(*m_pane, "<h4>Author</h4>\r\n<img src=\"a.png\"> Name", false);
  // The blocks are found by their words, and the picture shares the block of Name. Different block
  // numbers therefore mean that it no longer continues the heading's line.
  const QTextBlock heading = m_pane->document()->find(QStringLiteral("Author")).block();
  const QTextBlock name = m_pane->document()->find(QStringLiteral("Name")).block();
  ASSERT_TRUE(heading.isValid() && name.isValid());
  EXPECT_NE(heading.blockNumber(), name.blockNumber());
}

TEST_F(THtmlPaneTest, TextFlowsBesideATableAlignedRight) {
  LoadPane(*m_pane,
           "<table align=\"right\" width=\"35%\" border=1><tr><td>Box<br>Box<br>Box</td></tr>"
           "</table><p>Beside</p>",
           false);
  QTextDocument& document = *m_pane->document();
  // The table is the first child frame of the root. With no such frame value(0) gives null, which
  // the assertion catches.
  const QTextFrame* box = document.rootFrame()->childFrames().value(0);
  ASSERT_NE(box, nullptr);
  const QRectF boxArea = document.documentLayout()->frameBoundingRect(const_cast<QTextFrame*>(box));
  const QRectF text =
      document.documentLayout()->blockBoundingRect(document.find(QStringLiteral("Beside")).block());
  // Text that starts above the table's lower edge and left of the table stands beside it, not
  // below.
  EXPECT_LT(text.top(), boxArea.bottom());
  EXPECT_LT(text.left(), boxArea.left());
}

TEST_F(THtmlPaneTest, CopyPutsTheCleanSelectionOnTheClipboard) {
  m_pane->SetTextSelection(true);
  LoadPane(*m_pane, "<table><tr><td>Jaya&nbsp;Radha</td><td>Madhava</td></tr></table>", false);
  m_pane->selectAll();
  m_pane->copy();
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  // HTML on the clipboard would carry the layout table into the program it is pasted into, so the
  // copy must hold the plain text alone.
  EXPECT_FALSE(copied->hasHtml());
  EXPECT_EQ(copied->text().toStdString(), m_pane->SelectionText());
  EXPECT_NE(copied->text().indexOf(QStringLiteral("Jaya Radha")), -1);
}

TEST_F(THtmlPaneTest, LeftRuleIsDrawnAtTheLeft) {
  LoadPane(*m_pane, "<p><hr width=\"33%\" align=left></p>", false);
  // Without the keyboard the pane draws no focus frame over the page's edge.
  m_pane->clearFocus();
  const QImage shown = m_pane->viewport()->grab().toImage();
  const QRgb white = qRgb(255, 255, 255);
  int rowWithRule = -1;
  // Looks down one column, a sixth of the way across, for the first pixel that is not white. In a
  // view 400 wide that is near 66, inside a rule of about 132.
  for (int y = 0; y < shown.height() && rowWithRule < 0; ++y)
    if (shown.pixel(shown.width() / 6, y) != white) rowWithRule = y;
  ASSERT_GE(rowWithRule, 0);
  // Coloured near the left edge and white in the middle: a centred rule of a third of the width
  // would fail both checks.
  EXPECT_NE(shown.pixel(4, rowWithRule), white);
  EXPECT_EQ(shown.pixel(shown.width() / 2, rowWithRule), white);
}

TEST_F(THtmlPaneTest, NobrTextStaysOnOneLine) {
  // The pane is made much narrower than the text, which would break into several lines if the nobr
  // were lost.
  m_pane->resize(120, 300);
  LoadPane(*m_pane,
           "<table border=1><tr><td><nobr>Roman original lyrics &middot; Move up &middot; "
           "Hide</nobr></td></tr></table>",
           false);
  const QTextBlock block = m_pane->document()->find(QStringLiteral("Roman")).block();
  ASSERT_TRUE(block.isValid());
  EXPECT_EQ(block.layout()->lineCount(), 1);
}

TEST_F(THtmlPaneTest, HorizontalScrollBarOnlyForAPageWiderThanThePane) {
  const std::string table =
      "<table cellpadding=14><tr><td>Forest Paths Evening songs</td><td><nobr>#1 "
      "Download</nobr></td><td>&nbsp;</td><td><nobr>#2 Download</nobr></td></tr></table>";
  LoadPane(*m_pane, table, false);
  m_pane->resize(120, 300);
  // The new layout and the scroll bar's state are read after the pending events have been served.
  QApplication::processEvents();
  EXPECT_TRUE(m_pane->horizontalScrollBar()->isVisible());

  // From the table's least width on it is laid out for every width, one pixel more or less.
  const int least = static_cast<int>(std::ceil(m_pane->document()->size().width()));
  // Forty-one widths are tried one by one, since a rounding error may show at some widths and not
  // at others.
  for (int width = least; width <= least + 40; ++width) {
    m_pane->resize(width, 300);
    QApplication::processEvents();
    // One pixel is allowed for the fractions in the document's width; the scroll bar must stay
    // hidden all the same.
    EXPECT_LE(m_pane->document()->size().width(), m_pane->viewport()->width() + 1) << width;
    EXPECT_FALSE(m_pane->horizontalScrollBar()->isVisible()) << width;
  }
}

}  // namespace
