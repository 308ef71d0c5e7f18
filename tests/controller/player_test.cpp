/*
 * Drives the player through the controller against a scripted sound device and a clock that the
 * tests move, and compares the exact device commands, the player state and the notifications. A
 * typical test writes the library, starts the controller, puts files on disk, starts playback from
 * a link or a playlist, sets what the device will answer, and then polls the player or calls it
 * directly. Commands and notifications pile up over calls, so a test empties both just before the
 * step it measures. Device answers stay in force until replaced, so one answer can serve several
 * polls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/controller_fixture.h"
#include "controller/vm_setup.h"
#include "fakes/file_bytes.h"
#include "playback/vm_player.h"
#include "util/files.h"

namespace {

using TCommands = std::vector<std::string>;

// A playlist of recordings; the ones whose files are on disk are playable.
class TFakePlaylist : public IPlayableList {
 public:
  // The list is rebuilt in the order of Entries with missing files left out, so an index the
  // player works with counts playable entries, not entries of the playlist. With B's file gone,
  // {A, B, C} comes out as {A, C} and C has index 1.
  void PlayableRecordings(std::vector<TVmMedia*>& list) override {
    list.clear();
    for (TVmMedia* entry : Entries)
      if (entry->IsDownloaded()) list.push_back(entry);
  }

  // Borrowed pointers to recordings of the library; nothing here frees them. Tests change the
  // vector during playback to see how the player copes with a changed playlist.
  std::vector<TVmMedia*> Entries;
};

// Song 1 has two recordings, songs 2, 3 and 40 one each.
class PlayerTest : public ControllerTest {
 protected:
  // The data file has to be written before Start(), which loads it. No audio file is created here,
  // so a recording stays unplayable until a test passes it to OnDisk().
  TVmAdmin& StartWithRecordings() {
    WriteDataFile("vm.db",
                  "<vm V=2><songs>"
                  "<n0001><r>Prathama gana</r><mm><mf><u>/audio/One A.mp3</u></mf>"
                  "<mf><u>/audio/one_b.mp3</u></mf></mm></n0001>"
                  "<n0002><r>Dvitiya gana</r><mm><mf><u>/audio/two.mp3</u></mf></mm></n0002>"
                  "<n0003><r>Tritiya gana</r><mm><mf><u>/audio/three.mp3</u></mf></mm></n0003>"
                  "<n0040><r>Catvarimsa gana</r><mm><mf><u>/audio/forty.mp3</u></mf></mm></n0040>"
                  "</songs></vm>");
    return Start();
  }

  // The index counts from 0, while the texts shown to the user count from 1: Recording(1, 1) is
  // the one a message calls "recording #2".
  TVmMedia* Recording(int song, int index = 0) { return Song(song)->RecordingAt(index); }

  // Puts a file where the recording expects its own, creating the folders first. The bytes are a
  // mere filler, since the device is a fake. The argument is returned so that the call can be
  // nested in another one.
  TVmMedia* OnDisk(TVmMedia* recording) {
    const std::filesystem::path file = recording->LocalFileName(TMediaLayout::mlCurrent);
    ForceFolders(file.parent_path());
    WriteBytes(file, "ID3 audio");
    return recording;
  }

  // The full command sequence of a start at default options. Stop and close lead it even when
  // nothing was open, and the path is quoted. Volume and speed that differ from the defaults go
  // between open and play, which is why tests insert them at end() - 1.
  static TCommands StartCommands(TVmMedia* recording) {
    return {
        "stop mySound", "close mySound",
        "open \"" + recording->LocalFileName(TMediaLayout::mlCurrent).string() + "\" alias mySound",
        "play mySound"};
  }

  // Plays the recording from its Play link and forgets what that sent.
  void PlayFromLink(TVmAdmin& admin, TVmMedia* recording) {
    admin.HandleLink("cmd:Play=" + recording->HandleString());
    // A fatal assertion in a helper leaves only the helper, not the calling test, so after a
    // failure here the test runs on without Forget().
    ASSERT_EQ(admin.PlayerState(), mpPlaying);
    Forget();
  }

  // Clears the record only. The player state, the position of the clock and the prepared device
  // answers stay as they are.
  void Forget() {
    Fakes.Mci.Commands.clear();
    Notifications.clear();
  }

  // The device answers the status item with the reply, and everything else with "".
  void Answer(const std::string& item, const std::string& reply) {
    // The 0 is the device's success code; a non-zero one makes a command fail. The answer holds
    // until it is overwritten, so a mode of "stopped" ends a recording at each further poll as
    // well.
    Fakes.Mci.Replies["status mySound " + item] = {0, reply};
  }

  // Keeps the player, button and playlist notices in their order and drops the rest. Kind carries
  // the new state for player notices; for the other two it is replaced by 0 so that expected lists
  // need not know it.
  std::vector<std::pair<TSeen, std::int64_t>> PlayerNotices() const {
    std::vector<std::pair<TSeen, std::int64_t>> notices;
    for (const TNotification& n : Notifications)
      if (n.Code == TSeen::Player || n.Code == TSeen::Buttons || n.Code == TSeen::Playlist)
        notices.emplace_back(n.Code, n.Code == TSeen::Player ? n.Kind : 0);
    return notices;
  }

  // The caption and the task-bar text told last.
  std::pair<std::string, std::string> LastTitle() const {
    // Searches from the back because one action can tell the title more than once, as the Play
    // link does, and the last one is what stays on screen. Two empty strings mean that no title
    // was told.
    for (auto n = Notifications.rbegin(); n != Notifications.rend(); ++n)
      if (n->Code == TSeen::Title) return {n->Text, n->TaskBar};
    return {};
  }
};

// Follows one click on a Play link through everything it touches: device, state, page, notices,
// title and the HTML of the recording.
TEST_F(PlayerTest, PlayLinkOpensAndPlaysTheFileAndShowsItsSong) {
  TVmAdmin& admin = StartWithRecordings();
  TVmMedia* recording = OnDisk(Recording(1));
  ASSERT_EQ(admin.PlayerState(), mpNone);
  admin.HandleLink("cmd:Play=" + recording->HandleString());

  EXPECT_EQ(Fakes.Mci.Commands, StartCommands(recording));
  // Element 2 is the open command, after stop and close. The local name comes from the song number
  // and the address: "One A.mp3" of song 1 becomes 0001_one_a.mp3 in the folder of songs 1 to 100.
  EXPECT_NE(Fakes.Mci.Commands[2].find("/0001-0100/0001_one_a.mp3\" alias mySound"),
            std::string::npos);
  EXPECT_EQ(admin.PlayerState(), mpPlaying);
  EXPECT_EQ(admin.Player().CurrentRecording(), recording);
  EXPECT_EQ(admin.CurrentSong(), Song(1));
  // The order matters here: two state changes, each followed by the buttons, then the change of
  // page between two busy notices, and the titles last.
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Player, TSeen::Buttons, TSeen::Player,
                                         TSeen::Buttons, TSeen::Busy, TSeen::Song, TSeen::Busy,
                                         TSeen::Title, TSeen::Title}));
  EXPECT_EQ(PlayerNotices(),
            (std::vector<std::pair<TSeen, std::int64_t>>{{TSeen::Player, mpOpening},
                                                         {TSeen::Buttons, 0},
                                                         {TSeen::Player, mpPlaying},
                                                         {TSeen::Buttons, 0}}));
  // The comparison is exact, including the two blanks after the dash in the caption.
  EXPECT_EQ(LastTitle(), (std::pair<std::string, std::string>{"Prathama gana -  Velmora Player",
                                                              "VLM - Prathama gana"}));
  // The cell of the recording playing is yellow and has no Play link.
  EXPECT_TRUE(recording->CellHtml().starts_with("<td bgcolor=yellow><nobr>#1 "));
  EXPECT_EQ(recording->LinksHtml().find("cmd:Play="), std::string::npos);
}

TEST_F(PlayerTest, SecondPlayRestartsFromTheBeginning) {
  TVmAdmin& admin = StartWithRecordings();
  TVmMedia* recording = OnDisk(Recording(2));
  PlayFromLink(admin, recording);
  // Play() takes no recording and uses the current one. It closes and reopens the file instead of
  // seeking to 0, so the whole start sequence is expected again.
  admin.Player().Play();
  EXPECT_EQ(Fakes.Mci.Commands, StartCommands(recording));
  EXPECT_EQ(admin.PlayerState(), mpPlaying);
  // The same link during playback restarts too; the helper asserts the playing state, and the
  // recording must still be the current one.
  PlayFromLink(admin, recording);
  EXPECT_EQ(admin.Player().CurrentRecording(), recording);
}

// Two kinds of failure are kept apart: a recording whose file is missing is reported to the user,
// while a link that leads to no recording is ignored without a notice.
TEST_F(PlayerTest, PlayWithoutARecordingOnDiskSendsNothingAndTellsThatTheFileIsGone) {
  TVmAdmin& admin = StartWithRecordings();
  TVmMedia* missing = Recording(1, 1);
  TVmMedia* playing = OnDisk(Recording(2));
  // Song 1 has two recordings, so the text says which one is meant. For song 2, which has one, the
  // corresponding text in a later test carries no number.
  const std::string gone =
      "The file of song 0001, recording #2 by Unknown is gone: download it again.";
  struct TCase {
    const char* name;
    std::string link;
    TPlayerState before;
    // The recording expected to be current after the attempt, not before it; null where nothing
    // was playing.
    TVmMedia* current;
    std::string notice;
  };
  const TCase cases[] = {
      {"nothing pending or current", "", mpNone, nullptr, ""},
      {"file missing", "cmd:Play=" + missing->HandleString(), mpNone, nullptr, gone},
      {"file missing while another plays", "cmd:Play=" + missing->HandleString(), mpPlaying,
       playing, gone},
      {"handle of a song", "cmd:Play=" + Song(2)->HandleString(), mpNone, nullptr, ""},
      {"handle of no node", "cmd:Play=999999999", mpNone, nullptr, ""},
      {"verb in lower case", "cmd:play=" + playing->HandleString(), mpNone, nullptr, ""},
  };
  for (const TCase& c : cases) {
    // Ends what the previous case left running. Stopping can leave the state at mpClosed, so the
    // state the case starts from is then set explicitly.
    admin.Player().StopPlayer();
    if (c.before == mpPlaying)
      PlayFromLink(admin, playing);
    else
      admin.Player().SetPlayerState(c.before);
    Forget();
    if (c.link.empty())
      admin.Player().Play();
    else
      admin.HandleLink(c.link);
    // An empty command list also proves that the file is checked before the first stop is sent;
    // otherwise a link to a missing file would cut off the recording now playing.
    EXPECT_TRUE(Fakes.Mci.Commands.empty()) << c.name;
    EXPECT_EQ(admin.PlayerState(), c.before) << c.name;
    // A recording that cannot play does not become the current one: the add button stays off
    // for it, and what played before stays current.
    EXPECT_EQ(admin.Player().CurrentRecording(), c.current) << c.name;
    if (c.notice.empty()) {
      // Unusable handles and verbs in the wrong case leave no trace at all, not even a redraw.
      EXPECT_TRUE(Notifications.empty()) << c.name;
    } else {
      // The status line says why, and the page is drawn again: its link now says Download.
      EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Notice, TSeen::Song, TSeen::Buttons}))
          << c.name;
      EXPECT_EQ(Notifications[0].Text, c.notice) << c.name;
      EXPECT_NE(missing->LinksHtml().find("cmd:Download="), std::string::npos) << c.name;
    }
  }
}

TEST_F(PlayerTest, FocusOffKeepsThePageButTheTitleNamesTheSongHeard) {
  TVmAdmin& admin = StartWithRecordings();
  // With this setting off, starting a recording does not switch the page to its song. Song 40 is
  // put on view first so that page and sound belong to different songs.
  admin.Settings().SetFocusPL(false);
  admin.ShowSong(Song(40));
  Forget();
  admin.HandleLink("cmd:Play=" + OnDisk(Recording(2))->HandleString());
  EXPECT_EQ(admin.CurrentSong(), Song(40));
  const std::vector<TSeen> codes = Codes();
  // The title changes although no song notice is sent: it follows the recording heard, here song
  // 2, and not the page, still song 40.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), TSeen::Song), 0);
  EXPECT_EQ(LastTitle(), (std::pair<std::string, std::string>{"Dvitiya gana -  Velmora Player",
                                                              "VLM - Dvitiya gana"}));

  // Jumping to the playing song is offered while another song is on view, and withdrawn once the
  // page shows it.
  EXPECT_TRUE(admin.CanOpenPlayingSong());
  admin.OpenPlayingSong();
  EXPECT_EQ(admin.CurrentSong(), Song(2));
  EXPECT_FALSE(admin.CanOpenPlayingSong());
}

TEST_F(PlayerTest, PauseResumeActsOnlyWhilePlayingOrPaused) {
  TVmAdmin& admin = StartWithRecordings();
  struct TCase {
    TPlayerState before;
    TCommands commands;
    TPlayerState after;
  };
  const TCase cases[] = {
      {mpNone, {}, mpNone},
      {mpClosed, {}, mpClosed},
      {mpOpening, {}, mpOpening},
      {mpPlaying, {"pause mySound"}, mpPaused},
      {mpPaused, {"resume mySound"}, mpPlaying},
  };
  for (const TCase& c : cases) {
    // The state is forced without starting a recording, so the log holds nothing but what
    // PauseResume() itself sends.
    admin.Player().SetPlayerState(c.before);
    Forget();
    admin.Player().PauseResume();
    EXPECT_EQ(Fakes.Mci.Commands, c.commands) << c.before;
    EXPECT_EQ(admin.PlayerState(), c.after) << c.before;
    // A real change tells the new state once and then refreshes the buttons. An ignored call must
    // tell nothing.
    const std::vector<std::pair<TSeen, std::int64_t>> notices =
        c.before == c.after ? std::vector<std::pair<TSeen, std::int64_t>>{}
                            : std::vector<std::pair<TSeen, std::int64_t>>{{TSeen::Player, c.after},
                                                                          {TSeen::Buttons, 0}};
    EXPECT_EQ(PlayerNotices(), notices) << c.before;
  }
}

// A seek asks for the length, stops the device and plays from length times fraction. That stop
// concerns the device alone: the player stays in mpPlaying and sends no notice.
TEST_F(PlayerTest, SeekToRestartsAtTheRoundedShareOfTheLength) {
  TVmAdmin& admin = StartWithRecordings();
  struct TCase {
    TPlayerState state;
    std::string length;
    double fraction;
    TCommands commands;
  };
  const std::string status = "status mySound length";
  // Halves go to the even neighbour: 0.5 of 1001 is 500.5 and gives 500, 0.5 of 1003 is 501.5 and
  // gives 502. Other values go to the nearest: 250.4 gives 250 and 250.6 gives 251. A length of 0
  // is a known length and still restarts at 0, whereas an empty answer or "12 ms" ends the seek
  // after the question.
  const TCase cases[] = {
      {mpPlaying, "1001", 0.5, {status, "stop mySound", "play mySound from 500"}},
      {mpPlaying, "1003", 0.5, {status, "stop mySound", "play mySound from 502"}},
      {mpPlaying, "1000", 0.2504, {status, "stop mySound", "play mySound from 250"}},
      {mpPlaying, "1000", 0.2506, {status, "stop mySound", "play mySound from 251"}},
      {mpPlaying, "1000", 0.0, {status, "stop mySound", "play mySound from 0"}},
      {mpPlaying, "1000", 1.0, {status, "stop mySound", "play mySound from 1000"}},
      {mpPlaying, "3600000", 1.0, {status, "stop mySound", "play mySound from 3600000"}},
      {mpPlaying, "0", 0.7, {status, "stop mySound", "play mySound from 0"}},
      // No known length: nothing to seek to.
      {mpPlaying, "", 0.5, {status}},
      {mpPlaying, "12 ms", 0.5, {status}},
      // Only while playing.
      {mpPaused, "1001", 0.5, {}},
      {mpOpening, "1001", 0.5, {}},
      {mpClosed, "1001", 0.5, {}},
  };
  for (const TCase& c : cases) {
    admin.Player().SetPlayerState(c.state);
    Answer("length", c.length);
    Forget();
    admin.Player().SeekTo(c.fraction);
    EXPECT_EQ(Fakes.Mci.Commands, c.commands) << c.length << " " << c.fraction;
    EXPECT_EQ(admin.PlayerState(), c.state);
    EXPECT_TRUE(Notifications.empty());
  }
}

TEST_F(PlayerTest, TheSettingsKeepThePlayOptionsAndEachRecordingStartsWithThem) {
  TVmAdmin& admin = StartWithRecordings();
  EXPECT_EQ(admin.PlayOptions(), TPlayOptions{});
  TVmMedia* recording = OnDisk(Recording(2));
  PlayFromLink(admin, recording);
  TPlayOptions options;
  options.Volume = 400;
  options.Speed = 750;
  options.RepeatOne = true;
  options.Shuffle = true;
  admin.SetPlayOptions(options);
  // Volume and speed are the device's business and are sent at once. Repeat and shuffle produce no
  // command, because the player itself decides what comes next.
  EXPECT_EQ(Fakes.Mci.Commands,
            (TCommands{"setaudio mySound volume to 400", "set mySound speed 750"}));
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::PlayOptions, TSeen::Buttons}));
  // Only what changed is sent.
  Forget();
  options.Muted = true;
  admin.SetPlayOptions(options);
  // Muting sends a volume of 0 but leaves the chosen 400 in the options, so the setting is not
  // lost. The speed has not changed and is not repeated.
  EXPECT_EQ(Fakes.Mci.Commands, (TCommands{"setaudio mySound volume to 0"}));

  // The device opens each recording at its own loudness and speed.
  Forget();
  admin.Player().Play();
  TCommands expected = StartCommands(recording);
  // The settings go after the open, which creates the alias they name, and before the play, so
  // that no sound is heard at the wrong volume or speed. The muted volume 0 is sent, not 400.
  expected.insert(expected.end() - 1, {"setaudio mySound volume to 0", "set mySound speed 750"});
  EXPECT_EQ(Fakes.Mci.Commands, expected);

  admin.Player().StopPlayer();
  // The controller is ended and started anew, so the options compared next have to come from the
  // stored settings. The old reference is not used after this.
  Stop();
  EXPECT_EQ(Start().PlayOptions(), options);
}

TEST_F(PlayerTest, PlayOptionsOutOfRangeReadAsTheDefaults) {
  struct TCase {
    const char* setting;
    TPlayOptions options;
  };
  // Volume is accepted from 0 to 1000 and speed from 500 to 1500, both ends included. Being in
  // range is not enough for a speed: 1025 is refused too. A refused or non-numeric value gives way
  // to its default, and members not named in an initializer keep theirs.
  const TCase cases[] = {
      {"<Volume>0</Volume><Speed>500</Speed>", {.Volume = 0, .Speed = 500}},
      {"<Volume>1000</Volume><Speed>1500</Speed><Mute>1</Mute>", {.Muted = true, .Speed = 1500}},
      {"<Volume>1001</Volume><Speed>450</Speed>", {}},
      {"<Volume>-1</Volume><Speed>1550</Speed>", {}},
      {"<Volume>loud</Volume><Speed>1025</Speed>", {}},
      {"<RepeatOne>1</RepeatOne><ShufflePL>1</ShufflePL>", {.RepeatOne = true, .Shuffle = true}},
  };
  for (const TCase& c : cases) {
    // Settings are read at the start, so each case writes its file first and stops the controller
    // afterwards.
    WriteDataFile("setup.db", std::string("<VlmSetup>") + c.setting + "</VlmSetup>");
    EXPECT_EQ(Start().PlayOptions(), c.options) << c.setting;
    Stop();
  }
}

TEST_F(PlayerTest, MarksAAndBRepeatTheStretchBetweenThemUntilCleared) {
  TVmAdmin& admin = StartWithRecordings();
  const TCommands position{"status mySound position"};
  // Nothing to mark while nothing plays.
  admin.Player().MarkA();
  // -1 stands for a mark that is not set; 0 would be a valid position.
  EXPECT_EQ(admin.Player().MarkAPosition(), -1);
  PlayFromLink(admin, OnDisk(Recording(2)));

  Answer("position", "1000");
  admin.Player().MarkA();
  EXPECT_EQ(admin.Player().MarkAPosition(), 1000);
  // B at or before A marks nothing.
  admin.Player().MarkB();
  EXPECT_EQ(admin.Player().MarkBPosition(), -1);
  Answer("position", "3000");
  Forget();
  admin.Player().MarkB();
  // One command makes the device itself repeat from A to B; the player need not watch the
  // position.
  EXPECT_EQ(Fakes.Mci.Commands,
            (TCommands{"status mySound position", "play mySound from 1000 to 3000 repeat"}));
  EXPECT_EQ(admin.Player().MarkBPosition(), 3000);
  // A second B keeps the stretch.
  Forget();
  // With both marks set, the call returns before it even asks for the position.
  admin.Player().MarkB();
  EXPECT_TRUE(Fakes.Mci.Commands.empty());

  // A new A ends the repetition.
  Answer("position", "2000");
  admin.Player().MarkA();
  // The old B at 3000 belonged to the old A, so it is dropped and the device's repetition is
  // switched off. Without that command the device would go on repeating the old stretch.
  EXPECT_EQ(Fakes.Mci.Commands, (TCommands{"status mySound position", "set mySound repeat off"}));
  EXPECT_EQ(admin.Player().MarkAPosition(), 2000);
  EXPECT_EQ(admin.Player().MarkBPosition(), -1);

  Answer("position", "2500");
  admin.Player().MarkB();
  Forget();
  admin.Player().ClearMarks();
  EXPECT_EQ(Fakes.Mci.Commands, (TCommands{"set mySound repeat off"}));
  EXPECT_EQ(admin.Player().MarkAPosition(), -1);
  EXPECT_EQ(admin.Player().MarkBPosition(), -1);

  // A seek plays on from elsewhere: the marks go.
  admin.Player().MarkA();
  admin.Player().MarkB();
  // A seek needs a known length; without this answer it would do nothing and the marks would stay.
  Answer("length", "10000");
  admin.Player().SeekTo(0.5);
  EXPECT_EQ(admin.Player().MarkAPosition(), -1);
  EXPECT_EQ(admin.Player().MarkBPosition(), -1);
}

TEST_F(PlayerTest, SleepTimerFadesOverItsLastTenSecondsAndStops) {
  TVmAdmin& admin = StartWithRecordings();
  TPlayOptions options;
  options.Volume = 800;
  admin.SetPlayOptions(options);
  PlayFromLink(admin, OnDisk(Recording(2)));
  // Without this answer the first poll would take the recording as ended, before the timer had its
  // turn.
  Answer("mode", "playing");
  const std::uint64_t start = Fakes.Clock.Ticks;
  // The argument is in minutes and the clock in milliseconds, so 2 runs out at start + 120000.
  admin.Player().SetSleepTimer(2);
  EXPECT_TRUE(admin.Player().SleepTimerOn());
  const std::string poll = "status mySound mode";
  struct TCase {
    std::uint64_t after;
    TCommands commands;
  };
  // The volume falls in line with the time left of the last 10000 ms. At 115000 half is left, 800
  // x 0.5 = 400; at 117500 a quarter, 200; at 119999 it rounds to 0. At 110000 the share is still
  // whole, so the volume has not changed and nothing is sent. At 120000 the player stops without
  // asking for the mode.
  const TCase cases[] = {
      {100000, {poll}},
      {110000, {poll}},
      {115000, {"setaudio mySound volume to 400", poll}},
      {117500, {"setaudio mySound volume to 200", poll}},
      {119999, {"setaudio mySound volume to 0", poll}},
      {120000, {"stop mySound", "close mySound"}},
  };
  for (const TCase& c : cases) {
    Fakes.Clock.Ticks = start + c.after;
    Forget();
    admin.Player().PollPlayer();
    EXPECT_EQ(Fakes.Mci.Commands, c.commands) << c.after;
  }
  EXPECT_EQ(admin.PlayerState(), mpClosed);
  EXPECT_FALSE(admin.Player().SleepTimerOn());

  // The next recording plays at the volume set, and on.
  TVmMedia* next = OnDisk(Recording(3));
  Forget();
  admin.HandleLink("cmd:Play=" + next->HandleString());
  TCommands expected = StartCommands(next);
  // The fade took the device down to 0 but left the options at 800, so the next start sends 800
  // again.
  expected.insert(expected.end() - 1, "setaudio mySound volume to 800");
  EXPECT_EQ(Fakes.Mci.Commands, expected);
  // Ten more minutes pass. A timer left armed would stop the player at this poll.
  Fakes.Clock.Ticks += 600000;
  admin.Player().PollPlayer();
  EXPECT_EQ(admin.PlayerState(), mpPlaying);
}

TEST_F(PlayerTest, ASleepTimerThatRunsOutWhileNothingPlaysIsOff) {
  TVmAdmin& admin = StartWithRecordings();
  PlayFromLink(admin, OnDisk(Recording(2)));
  admin.Player().SetSleepTimer(1);
  admin.Player().StopPlayer();
  // The minute passes without a poll, so nothing has noticed yet that the timer ran out.
  Fakes.Clock.Ticks += 60000;
  TVmMedia* next = OnDisk(Recording(3));
  Forget();
  // The start has to drop the expired timer. If it survived, the next poll would stop the new
  // recording at once.
  admin.HandleLink("cmd:Play=" + next->HandleString());
  EXPECT_EQ(Fakes.Mci.Commands, StartCommands(next));
  EXPECT_FALSE(admin.Player().SleepTimerOn());
  Answer("mode", "playing");
  admin.Player().PollPlayer();
  EXPECT_EQ(admin.PlayerState(), mpPlaying);

  // Nor does a wait for the end outlast the recording it waited for.
  admin.Player().SetSleepAtEnd();
  EXPECT_TRUE(admin.Player().SleepTimerOn());
  admin.Player().StopPlayer();
  EXPECT_FALSE(admin.Player().SleepTimerOn());
  // With nothing playing there is no end to wait for, so the request has no effect.
  admin.Player().SetSleepAtEnd();
  EXPECT_FALSE(admin.Player().SleepTimerOn());
}

TEST_F(PlayerTest, PositionAndLengthTakeOnlyPlainNumbers) {
  TVmAdmin& admin = StartWithRecordings();
  struct TCase {
    std::string reply;
    int value;
  };
  // An answer is read up to its first NUL and must then be digits alone, with a value that fits an
  // int. Hence "007" gives 7, and a 255-character answer with a NUL at index 3 gives 111. 254 ones
  // fit the buffer but overflow the number and give -1. The explicit length in the "42" case is
  // needed because the literal would otherwise end at its NUL.
  const TCase cases[] = {
      {"1234", 1234},
      {"0", 0},
      {"007", 7},
      {"", -1},
      {"12 ", -1},
      {" 12", -1},
      {"-5", -1},
      {"+5", -1},
      {"1.5", -1},
      {"99999999999", -1},
      {std::string("42\0junk", 7), 42},
      {std::string(254, '1'), -1},
      {std::string(254, '1').replace(3, 1, 1, '\0'), 111},
      {std::string(255, '1').replace(3, 1, 1, '\0'), 111},
      {"7" + std::string(254, '\0'), 7},
      // 255 characters without NUL do not fit the device's buffer.
      {"0000000000" + std::string(245, '0'), -1},
  };
  for (const TCase& c : cases) {
    // Position and length get the same answer, since both must follow the same rules for numbers.
    Answer("position", c.reply);
    Answer("length", c.reply);
    Forget();
    EXPECT_EQ(admin.Player().PlayerPosition(), c.value) << c.reply.size() << ":" << c.reply;
    EXPECT_EQ(admin.Player().PlayerLength(), c.value) << c.reply.size() << ":" << c.reply;
    EXPECT_EQ(Fakes.Mci.Commands, (TCommands{"status mySound position", "status mySound length"}));
  }
}

// A single word is completed to "status mySound <word>"; an item that contains a blank is taken as
// a whole command and sent unchanged.
TEST_F(PlayerTest, MciStatusSendsAnItemWithASpaceWhole) {
  TVmAdmin& admin = StartWithRecordings();
  Fakes.Mci.Replies["status mySound mode"] = {0, "playing"};
  Fakes.Mci.Replies["status other"] = {0, std::string(255, 'x')};
  // 254 characters is the longest answer that comes back whole; the device's buffer also needs
  // room for the closing NUL.
  Fakes.Mci.Replies["info mySound product"] = {0, std::string(254, 'x')};
  EXPECT_EQ(admin.Player().MciStatus("mode"), "playing");
  EXPECT_EQ(admin.Player().MciStatus("status other length"), "");
  EXPECT_EQ(admin.Player().MciStatus("info mySound product"), std::string(254, 'x'));
  EXPECT_EQ(Fakes.Mci.Commands,
            (TCommands{"status mySound mode", "status other length", "info mySound product"}));
}

TEST_F(PlayerTest, PollTakesOverAPauseAndEndsOnAnyOtherMode) {
  TVmAdmin& admin = StartWithRecordings();
  TVmMedia* recording = OnDisk(Recording(2));
  const std::string poll = "status mySound mode";
  struct TCase {
    std::string mode;
    TCommands commands;
    TPlayerState after;
  };
  // The comparison is exact and respects case. "playing" goes on and "paused" is taken over as the
  // player's own state; anything else, even "Playing" or an empty answer, counts as the end and
  // closes the device. The last case is 7 + 248 = 255 characters long.
  const TCase cases[] = {
      {"playing", {poll}, mpPlaying},
      {"paused", {poll}, mpPaused},
      {"stopped", {poll, "stop mySound", "close mySound"}, mpClosed},
      {"not ready", {poll, "stop mySound", "close mySound"}, mpClosed},
      {"", {poll, "stop mySound", "close mySound"}, mpClosed},
      {"Playing", {poll, "stop mySound", "close mySound"}, mpClosed},
      // A reply that fills the buffer reads as empty.
      {"playing" + std::string(248, ' '), {poll, "stop mySound", "close mySound"}, mpClosed},
  };
  for (const TCase& c : cases) {
    // Each case starts playback anew, because the one before may have left the player paused or
    // closed.
    PlayFromLink(admin, recording);
    Answer("mode", c.mode);
    admin.Player().PollPlayer();
    EXPECT_EQ(Fakes.Mci.Commands, c.commands) << c.mode;
    EXPECT_EQ(admin.PlayerState(), c.after) << c.mode;
    // A pause keeps the recording so that it can be resumed; an end lets go of it.
    EXPECT_EQ(admin.Player().CurrentRecording(), c.after == mpClosed ? nullptr : recording)
        << c.mode;
  }
}

TEST_F(PlayerTest, PollAsksNothingUnlessPlaying) {
  TVmAdmin& admin = StartWithRecordings();
  // This answer would end a playing recording, so an unchanged state shows that the mode was not
  // acted on.
  Answer("mode", "stopped");
  for (TPlayerState state : {mpNone, mpClosed, mpOpening, mpPaused}) {
    admin.Player().SetPlayerState(state);
    Forget();
    admin.Player().PollPlayer();
    EXPECT_TRUE(Fakes.Mci.Commands.empty()) << state;
    EXPECT_EQ(admin.PlayerState(), state);
  }
}

TEST_F(PlayerTest, StopClosesTheDeviceAndTheTitleNamesTheSongOnView) {
  TVmAdmin& admin = StartWithRecordings();
  // Keeps the page on song 40 while song 2 plays; otherwise the title after the stop could not
  // tell the two apart.
  admin.Settings().SetFocusPL(false);
  admin.ShowSong(Song(40));
  PlayFromLink(admin, OnDisk(Recording(2)));
  admin.Player().StopPlayer();
  EXPECT_EQ(Fakes.Mci.Commands, (TCommands{"stop mySound", "close mySound"}));
  EXPECT_EQ(admin.PlayerState(), mpClosed);
  EXPECT_EQ(admin.Player().CurrentRecording(), nullptr);
  // The title comes after the state change, because it has to fall back from the recording heard
  // to the song on view.
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Player, TSeen::Buttons, TSeen::Title}));
  EXPECT_EQ(Notifications[0].Kind, mpClosed);
  EXPECT_EQ(LastTitle(), (std::pair<std::string, std::string>{"Catvarimsa gana -  Velmora Player",
                                                              "VLM - Catvarimsa gana"}));
}

TEST_F(PlayerTest, EscapeStopsOnlyAnActivePlayer) {
  TVmAdmin& admin = StartWithRecordings();
  struct TCase {
    TPlayerState state;
    bool stops;
  };
  const TCase cases[] = {
      {mpNone, false}, {mpClosed, false}, {mpOpening, true}, {mpPlaying, true}, {mpPaused, true}};
  for (const TCase& c : cases) {
    admin.Player().SetPlayerState(c.state);
    Forget();
    // The result tells the caller whether there was something to stop. Opening and paused count as
    // active as well as playing.
    EXPECT_EQ(admin.Player().StopIfActive(), c.stops) << c.state;
    EXPECT_EQ(Fakes.Mci.Commands,
              (c.stops ? TCommands{"stop mySound", "close mySound"} : TCommands{}))
        << c.state;
    EXPECT_EQ(admin.PlayerState(), c.stops ? mpClosed : c.state);
  }
}

TEST_F(PlayerTest, CloseStopsThePlayerBeforeNoticesEnd) {
  TVmAdmin& admin = StartWithRecordings();
  PlayFromLink(admin, OnDisk(Recording(2)));
  // The player has to be stopped while notices are still delivered. In the reverse order the
  // state, button and title notices expected below would be lost.
  admin.PrepareClose();
  EXPECT_EQ(Fakes.Mci.Commands, (TCommands{"stop mySound", "close mySound"}));
  EXPECT_EQ(admin.PlayerState(), mpClosed);
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Player, TSeen::Buttons, TSeen::Title}));
}

TEST_F(PlayerTest, AFileTheDeviceCannotOpenLeavesThePlayerClosedWithoutARecording) {
  TVmAdmin& admin = StartWithRecordings();
  TVmMedia* recording = OnDisk(Recording(2));
  const std::filesystem::path file = recording->LocalFileName(TMediaLayout::mlCurrent);
  const struct {
    const char* name;
    bool vanishes;  // the file goes after the check, else the device cannot read it
    std::string notice;
  } cases[] = {
      {"vanishes", true, "The file of song 0002 by Unknown is gone: download it again."},
      {"unreadable", false, "The file of song 0002 by Unknown cannot be played."},
  };
  for (const auto& c : cases) {
    admin.Player().StopPlayer();
    // Replaces the prepared answers by a function in which open fails with 275 and the rest
    // succeeds. In the first case it deletes the file when the stop arrives, which lies between
    // the player's check for the file and the open, so the failure looks like a file that
    // vanished.
    Fakes.Mci.Respond = [&](const std::string& command, std::string& reply) {
      reply.clear();
      if (command == "stop mySound" && c.vanishes) DeleteFile(file);
      return command.starts_with("open ") ? 275 : 0;
    };
    // Writes the file again, as the case before may have deleted it.
    OnDisk(recording);
    Forget();
    admin.HandleLink("cmd:Play=" + recording->HandleString());
    const TCommands started = StartCommands(recording);
    // Stop, close and open are sent, but no play: after a failed open there is no alias to play.
    EXPECT_EQ(Fakes.Mci.Commands, TCommands(started.begin(), started.end() - 1)) << c.name;
    EXPECT_EQ(admin.PlayerState(), mpClosed) << c.name;
    EXPECT_EQ(admin.Player().CurrentRecording(), nullptr) << c.name;
    EXPECT_FALSE(admin.HasCurrentRecording()) << c.name;
    const auto notice =
        std::find_if(Notifications.begin(), Notifications.end(),
                     [](const TNotification& n) { return n.Code == TSeen::Notice; });
    // The iterator is dereferenced next, so the test must end here if no notice was found.
    ASSERT_NE(notice, Notifications.end()) << c.name;
    EXPECT_EQ(notice->Text, c.notice) << c.name;
  }
}

// Playlist play: entries A, B, C of songs 1, 2 and 3, all on disk.
class PlaylistPlayTest : public PlayerTest {
 protected:
  // Only hands the playlist to the player; nothing plays until a test calls PlayNext(). The player
  // keeps the pointer to List, so later changes of List.Entries reach it.
  TVmAdmin& StartPlaylist() {
    TVmAdmin& admin = StartWithRecordings();
    A = OnDisk(Recording(1));
    B = OnDisk(Recording(2));
    C = OnDisk(Recording(3));
    List.Entries = {A, B, C};
    admin.Player().SetPlayingPlaylist(&List);
    return admin;
  }

  TVmMedia* A = nullptr;
  TVmMedia* B = nullptr;
  TVmMedia* C = nullptr;
  TFakePlaylist List;
};

TEST_F(PlaylistPlayTest, NextIndexFollowsTheCurrentEntryAndTheLoopSetting) {
  TVmAdmin& admin = StartPlaylist();
  struct TCase {
    const char* name;
    std::vector<char> entries;  // the playlist when the index is asked for
    char current;               // the entry played last; '-' for none
    bool loop;
    int direction;
    int index;
  };
  // The result is an index into the playable entries, or -1 for none. An entry that was removed
  // counts as standing just before the first one: forward gives 0, and backward gives -1, or the
  // last index when looping, 1 for {A, C}. A single entry is its own neighbour even without the
  // loop.
  const TCase cases[] = {
      {"first", {'A', 'B', 'C'}, 'B', false, 0, 0},
      {"forward", {'A', 'B', 'C'}, 'A', false, 1, 1},
      {"backward", {'A', 'B', 'C'}, 'B', false, -1, 0},
      {"past the end", {'A', 'B', 'C'}, 'C', false, 1, -1},
      {"past the end, looping", {'A', 'B', 'C'}, 'C', true, 1, 0},
      {"before the start", {'A', 'B', 'C'}, 'A', false, -1, -1},
      {"before the start, looping", {'A', 'B', 'C'}, 'A', true, -1, 2},
      {"one entry forward", {'B'}, 'B', false, 1, 0},
      {"one entry backward", {'B'}, 'B', false, -1, 0},
      {"no current entry", {'A', 'B', 'C'}, '-', false, -1, 0},
      {"current entry removed, forward", {'A', 'C'}, 'B', false, 1, 0},
      {"current entry removed, backward", {'A', 'C'}, 'B', false, -1, -1},
      {"current entry removed, backward, looping", {'A', 'C'}, 'B', true, -1, 1},
      {"nothing playable", {}, 'A', true, 1, -1},
  };
  // Any letter other than A and B yields C, so '-' has to be excluded before the call, as the loop
  // below does.
  const auto Entry = [this](char name) { return name == 'A' ? A : name == 'B' ? B : C; };
  for (const TCase& c : cases) {
    admin.Settings().SetLoopPL(c.loop);
    List.Entries = {A, B, C};
    admin.Player().SetPlayingPlaylist(&List);
    // The current entry cannot be set directly, so the full playlist is played forward until the
    // wanted entry is reached. Entries is cut down to the case only afterwards, which is how an
    // entry can be current and yet missing.
    admin.Player().PlayNext(0);
    while (c.current != '-' && admin.Player().CurrentEntry() != Entry(c.current))
      admin.Player().PlayNext(1);
    if (c.current == '-') {
      // Leaving playlist play forgets both the current entry and the playlist, so the playlist has
      // to be handed over again.
      admin.Player().LeavePlaylistPlay();
      admin.Player().SetPlayingPlaylist(&List);
    }
    List.Entries.clear();
    for (char name : c.entries) List.Entries.push_back(Entry(name));
    EXPECT_EQ(admin.Player().PlaylistNextIndex(c.direction), c.index) << c.name;
  }
}

TEST_F(PlaylistPlayTest, WithoutAPlayingPlaylistOrARecordingTheIndexIsFixed) {
  TVmAdmin& admin = StartPlaylist();
  admin.Player().SetPlayingPlaylist(nullptr);
  EXPECT_EQ(admin.Player().PlaylistNextIndex(0), -1);
  EXPECT_FALSE(admin.Player().CanNavigate(0));
  EXPECT_FALSE(admin.Player().PlayNext(1));
  // The state was mpNone before: a move that finds no entry stops the player and returns false.
  EXPECT_EQ(admin.PlayerState(), mpClosed);

  // Without a current recording every direction starts at the first entry.
  admin.Player().SetPlayingPlaylist(&List);
  admin.Player().PlayNext(1);
  admin.Player().PlayNext(1);
  admin.Player().StopPlayer();
  admin.Player().SetPlayingPlaylist(&List);
  // The entry outlives the stop, but the recording does not. Both directions therefore give 0,
  // where B still playing would give 0 backward and 2 forward.
  EXPECT_EQ(admin.Player().CurrentEntry(), B);
  EXPECT_EQ(admin.Player().PlaylistNextIndex(-1), 0);
  EXPECT_EQ(admin.Player().PlaylistNextIndex(1), 0);
}

TEST_F(PlaylistPlayTest, EndOfAnEntryStartsTheNextAndTheLastOneStops) {
  TVmAdmin& admin = StartPlaylist();
  EXPECT_TRUE(admin.Player().PlayNext(0));
  EXPECT_EQ(admin.Player().CurrentRecording(), A);
  EXPECT_EQ(admin.CurrentSong(), Song(1));
  // The answer stays "stopped", so each poll below ends one entry.
  Answer("mode", "stopped");
  Forget();

  admin.Player().PollPlayer();
  // The mode is asked for once and the start of B follows directly. Its leading stop and close
  // also end A, so there is no second pair.
  TCommands expected{"status mySound mode"};
  for (const std::string& command : StartCommands(B)) expected.push_back(command);
  EXPECT_EQ(Fakes.Mci.Commands, expected);
  EXPECT_EQ(admin.Player().CurrentRecording(), B);
  EXPECT_EQ(admin.Player().CurrentEntry(), B);
  EXPECT_EQ(admin.CurrentSong(), Song(2));
  EXPECT_EQ(admin.Player().PlayingPlaylist(), &List);
  EXPECT_EQ(Codes().back(), TSeen::Buttons);
  EXPECT_EQ(Codes()[Codes().size() - 2], TSeen::Playlist);

  admin.Player().PollPlayer();
  EXPECT_EQ(admin.Player().CurrentRecording(), C);
  Forget();
  admin.Player().PollPlayer();
  // C is the last entry and the loop is off, so this time the player stops for good and lets go of
  // the playlist.
  EXPECT_EQ(Fakes.Mci.Commands,
            (TCommands{"status mySound mode", "stop mySound", "close mySound"}));
  EXPECT_EQ(admin.PlayerState(), mpClosed);
  EXPECT_EQ(admin.Player().PlayingPlaylist(), nullptr);
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Player, TSeen::Buttons, TSeen::Title,
                                         TSeen::Playlist, TSeen::Buttons}));
}

TEST_F(PlaylistPlayTest, LoopingOrASingleEntryGoesOnFromTheStart) {
  TVmAdmin& admin = StartPlaylist();
  admin.Settings().SetLoopPL(true);
  admin.Player().PlayNext(0);
  // Backward from A wraps round to C because the loop is on.
  admin.Player().PlayNext(-1);
  EXPECT_EQ(admin.Player().CurrentRecording(), C);
  Answer("mode", "");
  admin.Player().PollPlayer();
  EXPECT_EQ(admin.Player().CurrentRecording(), A);
  EXPECT_EQ(admin.PlayerState(), mpPlaying);

  admin.Settings().SetLoopPL(false);
  // The loop is off now, yet a playlist with one entry goes on: each direction, and the end of the
  // recording too, opens B again.
  List.Entries = {B};
  admin.Player().PlayNext(0);
  for (int direction : {1, -1, 0}) {
    Forget();
    EXPECT_TRUE(admin.Player().CanNavigate(direction));
    EXPECT_TRUE(admin.Player().PlayNext(direction));
    EXPECT_EQ(Fakes.Mci.Commands, StartCommands(B)) << direction;
  }
  Forget();
  admin.Player().PollPlayer();
  EXPECT_EQ(admin.Player().CurrentRecording(), B);
  EXPECT_EQ(admin.PlayerState(), mpPlaying);
}

TEST_F(PlaylistPlayTest, NavigationNeedsAnIdleControllerAndAnEntry) {
  TVmAdmin& admin = StartPlaylist();
  admin.Player().PlayNext(0);
  admin.Player().PlayNext(1);
  admin.Player().PlayNext(1);
  EXPECT_TRUE(admin.Player().CanNavigate(0));
  EXPECT_TRUE(admin.Player().CanNavigate(-1));
  EXPECT_FALSE(admin.Player().CanNavigate(1));
  {
    // The guard marks the controller as busy until the end of this block, and navigation is
    // refused meanwhile, even to the first entry.
    const TBusyGuard busy(admin);
    EXPECT_FALSE(admin.Player().CanNavigate(0));
  }
  // An entry whose file is gone is skipped.
  DeleteFile(B->LocalFileName(TMediaLayout::mlCurrent));
  // C was playing. Without B the playable entries are {A, C}, so one step back from index 1 is A.
  admin.Player().PlayNext(-1);
  EXPECT_EQ(admin.Player().CurrentRecording(), A);
}

TEST_F(PlaylistPlayTest, PlayLinkLeavesPlaylistPlay) {
  TVmAdmin& admin = StartPlaylist();
  admin.Player().PlayNext(0);
  TVmMedia* other = OnDisk(Recording(40));
  // Song 40 is not in the playlist. A direct play gives up the playlist, or the end of this
  // recording would start one of its entries.
  admin.HandleLink("cmd:Play=" + other->HandleString());
  EXPECT_EQ(admin.Player().PlayingPlaylist(), nullptr);
  EXPECT_EQ(admin.Player().CurrentEntry(), nullptr);
  EXPECT_EQ(admin.Player().CurrentRecording(), other);
  EXPECT_FALSE(admin.Player().CanNavigate(0));
  // Its end stops the player instead of moving on.
  Answer("mode", "stopped");
  admin.Player().PollPlayer();
  EXPECT_EQ(admin.PlayerState(), mpClosed);
}

TEST_F(PlaylistPlayTest, SleepAtTheEndFadesTheRecordingsLastSecondsAndStopsThePlaylist) {
  TVmAdmin& admin = StartPlaylist();
  TPlayOptions options;
  options.Speed = 500;
  admin.SetPlayOptions(options);
  admin.Player().PlayNext(0);
  admin.Player().SetSleepAtEnd();
  Answer("mode", "playing");
  Answer("length", "60000");
  // Waiting for the end depends on the recording, not on the clock, so each poll asks for position
  // and length before the mode.
  const TCommands status{"status mySound position", "status mySound length"};
  // At half speed the recording's last 5 s take the fade's 10 s.
  struct TCase {
    const char* position;
    const char* volume;
  };
  // The time left is converted by the speed. At 57500 of 60000, 2500 ms remain, which last 5000 ms
  // at speed 500: half of the fade, so volume 500 of 1000. At 55000 they last the full 10000 ms
  // and the volume is unchanged; null means that no volume command is expected.
  const TCase cases[] = {{"50000", nullptr}, {"55000", nullptr}, {"57500", "500"}, {"60000", "0"}};
  for (const TCase& c : cases) {
    Answer("position", c.position);
    Forget();
    admin.Player().PollPlayer();
    TCommands expected = status;
    if (c.volume != nullptr)
      expected.push_back(std::string("setaudio mySound volume to ") + c.volume);
    expected.push_back("status mySound mode");
    EXPECT_EQ(Fakes.Mci.Commands, expected) << c.position;
  }
  Answer("mode", "stopped");
  // The waiting timer has precedence over the playlist: A ends and B is not started.
  admin.Player().PollPlayer();
  EXPECT_EQ(admin.PlayerState(), mpClosed);
  EXPECT_EQ(admin.Player().CurrentRecording(), nullptr);
  EXPECT_EQ(admin.Player().PlayingPlaylist(), nullptr);
  EXPECT_FALSE(admin.Player().SleepTimerOn());
}

TEST_F(PlaylistPlayTest, RepeatOnePlaysTheRecordingThatEndedAgain) {
  TVmAdmin& admin = StartPlaylist();
  // With the loop on there is a next entry to go to, so staying on A can only come from the repeat
  // option.
  admin.Settings().SetLoopPL(true);
  TPlayOptions options;
  options.RepeatOne = true;
  admin.SetPlayOptions(options);
  admin.Player().PlayNext(0);
  Answer("mode", "stopped");
  for (int round = 0; round < 2; ++round) {
    Forget();
    admin.Player().PollPlayer();
    TCommands expected{"status mySound mode"};
    for (const std::string& command : StartCommands(A)) expected.push_back(command);
    EXPECT_EQ(Fakes.Mci.Commands, expected);
    EXPECT_EQ(admin.Player().CurrentEntry(), A);
    EXPECT_EQ(admin.PlayerState(), mpPlaying);
  }
  // The buttons still move in the playlist.
  admin.Player().PlayNext(1);
  EXPECT_EQ(admin.Player().CurrentRecording(), B);
  // A recording played alone repeats too.
  TVmMedia* alone = OnDisk(Recording(40));
  PlayFromLink(admin, alone);
  admin.Player().PollPlayer();
  EXPECT_EQ(admin.Player().CurrentRecording(), alone);
  EXPECT_EQ(admin.PlayerState(), mpPlaying);
}

// Plays a shuffled playlist from its start until the player stops or `limit` entries started.
std::vector<TVmMedia*> PlayedInOrder(TVmAdmin& admin, std::size_t limit) {
  std::vector<TVmMedia*> played;
  admin.Player().PlayNext(0);
  // Relies on the caller having set the mode to "stopped", so that each poll ends one entry and
  // starts the next. The limit ends the loop when the playlist itself goes on without end.
  while (admin.PlayerState() == mpPlaying && played.size() < limit) {
    played.push_back(admin.Player().CurrentRecording());
    admin.Player().PollPlayer();
  }
  return played;
}

TEST_F(PlaylistPlayTest, ShufflePlaysEachEntryOnceARoundAndLoopingDrawsEachRoundAnew) {
  TVmAdmin& admin = StartPlaylist();
  TPlayOptions options;
  options.Shuffle = true;
  admin.SetPlayOptions(options);
  Answer("mode", "stopped");
  const std::vector<TVmMedia*> all{A, B, C};

  // The limit of 10 is well above the three entries, so a result of exactly three shows that the
  // player stopped by itself after one round.
  const std::vector<TVmMedia*> once = PlayedInOrder(admin, 10);
  EXPECT_TRUE(std::is_permutation(once.begin(), once.end(), all.begin(), all.end()));
  EXPECT_EQ(admin.PlayerState(), mpClosed);

  admin.Settings().SetLoopPL(true);
  // The stop at the end of the first part let go of the playlist.
  admin.Player().SetPlayingPlaylist(&List);
  const int rounds = 20;
  const std::vector<TVmMedia*> looped = PlayedInOrder(admin, 3 * rounds);
  // The rounds below are cut out as elements 3r to 3r + 2, so a shorter list would be read past
  // its end.
  ASSERT_EQ(looped.size(), 3u * rounds);
  std::set<std::vector<TVmMedia*>> orders;
  for (int round = 0; round < rounds; ++round) {
    const std::vector<TVmMedia*> order(looped.begin() + 3 * round, looped.begin() + 3 * round + 3);
    EXPECT_TRUE(std::is_permutation(order.begin(), order.end(), all.begin(), all.end()));
    orders.insert(order);
  }
  // Three entries have six possible orders; twenty rounds in one and the same order would mean
  // that the order is not drawn again.
  EXPECT_GT(orders.size(), 1u);
  // No entry plays twice in a row where one round meets the next.
  EXPECT_EQ(std::adjacent_find(looped.begin(), looped.end()), looped.end());
}

TEST_F(PlaylistPlayTest, ShuffleTurnedOnCountsTheEntryPlayingAsHeardAndPreviousGoesBack) {
  TVmAdmin& admin = StartPlaylist();
  admin.Player().PlayNext(0);
  TPlayOptions options;
  options.Shuffle = true;
  admin.SetPlayOptions(options);
  // A started before shuffle was turned on. It has to count as part of the round, or it could come
  // up again before both B and C were heard.
  std::vector<TVmMedia*> played{admin.Player().CurrentRecording()};
  admin.Player().PlayNext(1);
  played.push_back(admin.Player().CurrentRecording());
  admin.Player().PlayNext(1);
  played.push_back(admin.Player().CurrentRecording());
  EXPECT_EQ(played[0], A);
  EXPECT_TRUE(
      std::is_permutation(played.begin(), played.end(), List.Entries.begin(), List.Entries.end()));
  // The round is over: without loop there is no next.
  EXPECT_FALSE(admin.Player().CanNavigate(1));
  // Back means the entry heard before, not the neighbour in the playlist. The order is random, so
  // the expected value comes from what was recorded above.
  admin.Player().PlayNext(-1);
  EXPECT_EQ(admin.Player().CurrentRecording(), played[1]);
}

}  // namespace
