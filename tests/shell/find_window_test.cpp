// The find in all texts as the user meets it in the main window: the index built beside the
// catalogue, the results of a first-letters query, the song opened at its line.
#include "shell/find_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/vm_data.h"
#include "catalogue/vm_song.h"
#include "controller/vm_admin.h"
#include "fakes/admin_options.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"
#include "shell/html_pane.h"
#include "shell/vlm_main_form.h"
#include "util/files.h"

namespace {

class FindWindowTest : public testing::Test {
 protected:
  FindWindowTest() {
    ForceFolders(Options.DataFolder);
    // The work area is set before the form is made, so that the form finds it when it places
    // itself.
    Fakes.Ui.WorkAreas = {{0, 0, 1920, 1040}};
    TCompressedXmlFile sample;
    EXPECT_TRUE(sample.Open(std::filesystem::path(VLM_SAMPLE_DIR) / "vm.txt").Ok());
    sample.SaveAs(Options.DataFolder / "vm.db", true);
    Form = std::make_unique<TMainForm>(Options);
    Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    // The find window belongs to the form and is not deleted here. It stays null if the form has
    // no such child, so each test asserts it first.
    Window = Form->findChild<TFindWindow*>();
  }

  TFakePlatform Fakes;
  TTempFolder Folder;
  TAdminOptions Options = FakeAdminOptions(Folder.Path(), Fakes);
  // Declared after Options, Folder and Fakes, so the form is destroyed before what it was made
  // from.
  std::unique_ptr<TMainForm> Form;
  TFindWindow* Window = nullptr;
};

TEST_F(FindWindowTest, FirstLettersListTheSongAndEnterOpensItAtTheLineMarked) {
  ASSERT_NE(Window, nullptr);
  Window->Open();
  // The index is built in the background; typing before it is ready could find nothing.
  Window->Service().Wait();
  ASSERT_TRUE(Window->Service().Ready()) << Window->Service().BuildError();
  EXPECT_TRUE(FileExists(Options.DataFolder / kFindIndexFileName));

  auto* box = Window->findChild<QLineEdit*>(QStringLiteral("edFind"));
  ASSERT_NE(box, nullptr);
  // The letters are the initials of the line checked at the end: khela kare vane vane.
  QTest::keyClicks(box, QStringLiteral("kkvv"));
  ASSERT_EQ(Window->Hits().size(), 1u);
  EXPECT_EQ(Window->Hits()[0].Song, 1);
  auto* results = Window->findChild<QTreeWidget*>(QStringLiteral("lvFindResults"));
  ASSERT_EQ(results->topLevelItemCount(), 1);
  EXPECT_EQ(results->topLevelItem(0)->text(0), QStringLiteral("0001"));

  // The page the song list's click shows, to compare with the page the find opens.
  Form->Admin().ShowSong(Form->Admin().Catalogue().FindSongByNumber(1));
  const QString page = Form->LyricsPane().LoadedText();
  // Another song is shown, so that Enter has to bring song 1 back and cannot pass by leaving the
  // pane as it was.
  Form->Admin().ShowSong(Form->Admin().Catalogue().FindSongByNumber(7));

  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(Form->Admin().CurrentSong()->Number(), 1);
  EXPECT_EQ(Form->LyricsPane().LoadedText(), page);
  // The line is marked with an extra selection laid over the text, so the loaded page is the same
  // as that of an ordinary click.
  const QList<QTextEdit::ExtraSelection> marks = Form->LyricsPane().extraSelections();
  ASSERT_EQ(marks.size(), 1);
  EXPECT_TRUE(marks[0].cursor.selectedText().startsWith(QStringLiteral("khela kare vane vane")))
      << marks[0].cursor.selectedText().toStdString();
}

TEST_F(FindWindowTest, CtrlShiftFAndTheSearchBoxsActionOpenTheWindowWithItsBoxFocused) {
  ASSERT_NE(Window, nullptr);
  auto* search = Form->findChild<QLineEdit*>(QStringLiteral("edSearch"));
  search->setFocus();
  // The shortcut is sent to the main window's search box, where the user's keyboard would be.
  QTest::keyClick(search, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(Window->isVisible());
  auto* box = Window->findChild<QLineEdit*>(QStringLiteral("edFind"));
  // This asks for the focus within the find window itself, which does not depend on the desktop
  // making that window active.
  EXPECT_EQ(Window->focusWidget(), box);

  Window->hide();
  search->setText(QStringLiteral("bhava sindhu"));
  auto* button = search->findChild<QToolButton*>(QStringLiteral("btnFindAll"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Find in all texts"));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(Window->isVisible());
  // The text typed in the search box is carried over into the find box.
  EXPECT_EQ(box->text(), QStringLiteral("bhava sindhu"));
}

}  // namespace
