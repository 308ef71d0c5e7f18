/*
 * Feeds link texts to the controller's HandleLink, as a click in a page would, and checks what
 * follows in the current song, settings, state, fakes and recorded notifications. Each test starts
 * its own controller through the fixture, so a link acts on a fresh state unless the test sets one
 * first.
 */
#include <gtest/gtest.h>

#include "build_settings.h"
#include "catalogue/vm_song.h"
#include "controller/controller_fixture.h"
#include "controller/vm_setup.h"
#include "nodestore/xml_file.h"

TEST_F(ControllerTest, ReloadSongShowsTheLastSongWithAnyModifier) {
  WriteCatalogue();
  TVmAdmin& admin = Start();
  admin.HandleLink("cmd:reload_song");
  EXPECT_EQ(admin.CurrentSong(), nullptr);  // none yet: the about page
  admin.ShowSong(Song(2));
  // Leaving the song for the about page must not forget it: the reload below brings song 2 back.
  admin.ShowSong(nullptr);
  for (const std::string prefix : {"", "SHIFT+", "CTRL+", "CTRL+SHIFT+"}) {
    admin.ShowSong(nullptr);
    admin.HandleLink(prefix + "cmd:reload_song");
    EXPECT_EQ(admin.CurrentSong(), Song(2)) << prefix;
  }
}

TEST_F(ControllerTest, WebAddressesOpenInTheBrowserAndOtherLinksDoNothing) {
  TVmAdmin& admin = Start();
  admin.HandleLink("CTRL+https://wiki.example/wiki/Song_1");
  admin.HandleLink("mailto:someone@example.org");
  admin.HandleLink("#anchor");
  // Verbs are case-sensitive, so this one is unknown and does nothing.
  admin.HandleLink("cmd:Reload_song");
  admin.HandleLink("cmd:export=all");
  admin.HandleLink("cmd:no_such_verb=1");
  ASSERT_EQ(Fakes.Shell.Calls.size(), 1u);
  EXPECT_EQ(Fakes.Shell.Calls[0].Target, "https://wiki.example/wiki/Song_1");
  EXPECT_TRUE(Notifications.empty());
  EXPECT_TRUE(Fakes.Ui.Messages.empty());
}

TEST_F(ControllerTest, EmailPutsTheAddressIntoTheClipboardBeforeTheBox) {
  TVmAdmin& admin = Start();
  admin.HandleLink("cmd:email");
  const std::string address = vlm::build::kSupportEmail;
  // The fake logs clipboard and message calls in one list, which is what makes their order
  // testable.
  ASSERT_EQ(Fakes.Ui.Events.size(), 2u);
  EXPECT_EQ(Fakes.Ui.Events[0], "clipboard:" + address);
  EXPECT_EQ(Fakes.Ui.Events[1], "message:For your convenience, I have put the email address:\r\r" +
                                    address + "\r\rin the clipboard");
}

TEST_F(ControllerTest, LayoutLinkChangesTheSettingsAndRebuildsBothPanes) {
  TVmAdmin& admin = Start();
  admin.HandleLink("cmd:layout=font+1");
  EXPECT_EQ(admin.Settings().ChildText("FontDelta"), "2");
  EXPECT_EQ(Codes(), std::vector<TSeen>{TSeen::Song});
  // Saved at once.
  TCompressedXmlFile saved;
  // Read from disk while the controller still lives, so the save at its exit cannot be what wrote
  // the value.
  saved.Open(DataFile("setup.db"));
  EXPECT_EQ(saved.ChildText("FontDelta"), "2");
}

TEST_F(ControllerTest, StopUpdateActsOnlyWhileUpdating) {
  TVmAdmin& admin = Start();
  admin.HandleLink("cmd:stop_update");
  EXPECT_EQ(admin.State(), asStarting);
  admin.SetState(asUpdating);
  admin.HandleLink("cmd:stop_update");
  EXPECT_EQ(admin.State(), asStopRequested);
}
