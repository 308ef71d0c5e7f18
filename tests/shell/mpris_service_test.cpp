// The media-player interface, seen from another connection of the private session bus that the
// suite runs on (dbus-run-session), over the main window with the real audio device playing the
// sample recordings on its silent output.
#include "shell/mpris_service.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapters/gst_mci/gst_mci_device.h"
#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "fakes/admin_options.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "fakes/window_input.h"
#include "nodestore/app_xml.h"
#include "playlists/vm_playlists.h"
#include "shell/html_pane.h"
#include "shell/vlm_main_form.h"
#include "util/files.h"

namespace {

// Checks a D-Bus media-player service from the client's side: each test changes something over the
// bus or in the main window and looks for the result on the other side. The fixture owns the
// window, the service and the audio device, and opens a second bus connection, which makes the
// calls and feeds the recorder of change signals. Property reads and method calls wait for their
// reply, so their effect can be checked at once. Signals arrive later through the event loop, so
// the tests poll for them with WaitFor. Most tests first put a sample recording in place and start
// it, since the player has nothing to report before that.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Songs 1 and 2, each with one recording of the sample collection.
const char kCatalogue[] =
    "<vm V=2><songs>"
    "<n0001><r>Khela kare vane vane</r><e>He plays in the forest</e>"
    "<mm><mf><u>/audio/0001-0100/Forest%20Paths.mp3</u><g>P</g></mf></mm></n0001>"
    "<n0002><r>Nitya nutana prema-dhara</r><e>An ever-new stream</e>"
    "<mm><mf><u>/audio/0001-0100/Ever%20New%20Stream.mp3</u><g>KD</g></mf></mm></n0002>"
    "</songs></vm>";

// Indexed by song number less one, so the order must follow the catalogue above. The names are the
// last parts of its recording addresses with %20 decoded to a space.
const char* const kSampleFiles[] = {"Forest Paths.mp3", "Ever New Stream.mp3"};

// Records the PropertiesChanged signals of the player interface.
class TPropertiesRecorder : public QObject {
  Q_OBJECT

 public:
  // In order of arrival and not cleared during a test, so a search from the end finds the latest
  // value, and the size taken at some moment separates older changes from newer ones.
  std::vector<QVariantMap> Changes;

 public slots:
  // The signal belongs to the general properties interface and names the interface that changed in
  // its first argument, so the filter has to be here. The list of invalidated properties is
  // ignored; only changes that carry their new value are recorded.
  void Changed(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface == kPlayer) Changes.push_back(changed);
  }
};

// Polls every 10 ms for about ten seconds, plus the time the condition itself takes. QTest::qWait
// runs the event loop, without which neither the signals nor the window's own events would be
// delivered.
bool WaitFor(const std::function<bool()>& condition) {
  for (int waited = 0; waited < 10000; waited += 10) {
    if (condition()) return true;
    QTest::qWait(10);
  }
  // One last look, since the condition may have come true during the final wait.
  return condition();
}

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// Options is made from Folder and Fakes and points to Device, and the form is made from Options,
// so all of these must outlive the form.
class MprisServiceTest : public testing::Test {
 protected:
  MprisServiceTest() {
    // The form plays through this device, which lets a test ask the device itself what reached it.
    Options.Platform.Mci = &Device;
    ForceFolders(Options.DataFolder);
    Fakes.Ui.WorkAreas = {{0, 0, 1920, 1040}};
    // Both files must be in the data folder before the form is created on it.
    WriteBytes(Options.DataFolder / "vm.db", kCatalogue);
    WriteBytes(Options.DataFolder / "setup.db", "<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>");
    Form = std::make_unique<TMainForm>(Options);
    Form->show();
    Service = std::make_unique<TMprisService>(*Form, QDBusConnection::sessionBus());
    // Needs the service to exist already, because the subscription is bound to the bus name it
    // obtained.
    Client.connect(Service->BusName(), kPath, kProperties, QStringLiteral("PropertiesChanged"),
                   &Recorder, SLOT(Changed(QString, QVariantMap, QStringList)));
  }

  ~MprisServiceTest() override {
    // The service was given a reference to the form, so it has to go first.
    Service.reset();
    Form->close();
    Form.reset();
    // connectToBus returns the existing connection when the name is already in use, so the name is
    // released here to give the next test a fresh one.
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  }

  // The handle of the first link of the verb in the header of the song on view.
  std::string HeaderHandle(const char* verb) {
    // Captures everything after the equals sign up to the closing quote of the link. The result is
    // an empty string when the header has no link of that verb.
    const QRegularExpression link(QStringLiteral("cmd:%1=([^\"]+)").arg(QLatin1String(verb)));
    const QRegularExpressionMatch found =
        link.match(QString::fromStdString(Form->Admin().HeaderText()));
    return found.hasMatch() ? found.captured(1).toStdString() : std::string();
  }

  // Shows the song and puts the sample file of its recording where a download would; the
  // recording, or none.
  TVmMedia* DownloadRecording(int songNumber) {
    // Changes the song on view, so a later HeaderHandle call refers to this song.
    Form->Admin().ShowSong(Form->Admin().Catalogue().FindSongByNumber(songNumber));
    // The cast gives null when the handle leads to no node or to a node of another kind; callers
    // check for that before they go on.
    auto* recording = dynamic_cast<TVmMedia*>(NodeFromHandle(HeaderHandle("Download")));
    if (recording == nullptr) return nullptr;
    const std::filesystem::path file = recording->LocalFileName(TMediaLayout::mlCurrent);
    ForceFolders(file.parent_path());
    // Without an overwrite option copy_file throws if the target exists, so a test can do this
    // only once for each song. The song number must be 1 or 2 to stay within the array of samples.
    std::filesystem::copy_file(std::filesystem::path(VLM_SAMPLE_DIR) / "audio" / "0001-0100" /
                                   kSampleFiles[songNumber - 1],
                               file);
    return recording;
  }

  // Returns the reply, which is an error message if the call failed. BlockWithGui keeps the event
  // loop running during the wait; the service lives in this same thread and could not answer if
  // the call simply blocked it.
  QDBusMessage Call(const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(Service->BusName(), kPath, kPlayer, method);
    message.setArguments(arguments);
    return Client.call(message, QDBus::BlockWithGui);
  }

  // The reply wraps the value in a D-Bus variant, which is taken off here. A failed call gives an
  // invalid QVariant, which reads as false, zero or an empty string.
  QVariant Property(const QString& name) {
    const QDBusMessage reply =
        Client.call(QDBusMessage::createMethodCall(Service->BusName(), kPath, kProperties,
                                                   QStringLiteral("Get"))
                        << kPlayer << name,
                    QDBus::BlockWithGui);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().empty()) return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
  }

  // The value must be wrapped in a QDBusVariant, as the standard Set method takes a variant for
  // its third argument. True means that the service answered without an error, not that it took
  // the value unchanged.
  bool SetProperty(const QString& name, const QVariant& value) {
    const QDBusMessage reply =
        Client.call(QDBusMessage::createMethodCall(Service->BusName(), kPath, kProperties,
                                                   QStringLiteral("Set"))
                        << kPlayer << name << QVariant::fromValue(QDBusVariant(value)),
                    QDBus::BlockWithGui);
    return reply.type() == QDBusMessage::ReplyMessage;
  }

  // What the device was last told of the item ("volume" or "speed").
  std::string DeviceStatus(const std::string& item) {
    // Asks the same device object that the form plays through, so the answer shows what arrived
    // there and not merely what the options hold.
    std::string reply;
    Device.SendCommand("status mySound " + item, reply);
    return reply;
  }

  // A map inside a variant arrives still in its marshalled form, as a QDBusArgument, and has to be
  // streamed out into a QVariantMap.
  QVariantMap Metadata() {
    QVariantMap metadata;
    Property(QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
    return metadata;
  }

  // The last value announced for the property, or none.
  QVariant Announced(const QString& name) {
    // Goes from the newest change to the oldest, since a change lists only some properties and the
    // latest one may not mention this name.
    for (auto it = Recorder.Changes.rbegin(); it != Recorder.Changes.rend(); ++it)
      if (it->contains(name)) return it->value(name);
    return {};
  }

  TPlatformGuard Fakes;
  TTempFolder Folder;
  TGstMciDevice Device;
  TAdminOptions Options = FakeAdminOptions(Folder.Path(), Fakes);
  std::unique_ptr<TMainForm> Form;
  std::unique_ptr<TMprisService> Service;
  // A private connection under its own name, apart from sessionBus(), so that calls and signals
  // really travel over the bus as they would for another program.
  QDBusConnection Client =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
  TPropertiesRecorder Recorder;
};

TEST_F(MprisServiceTest, OffersTheProgramAsAMediaPlayerOnTheBus) {
  ASSERT_TRUE(Service->Registered());
  // The plain name is free only because the suite has a bus to itself; a player already running on
  // the same bus would hold it.
  EXPECT_EQ(Service->BusName(), QStringLiteral("org.mpris.MediaPlayer2.velmora_player"));
  const QDBusMessage identity =
      Client.call(QDBusMessage::createMethodCall(Service->BusName(), kPath, kProperties,
                                                 QStringLiteral("GetAll"))
                      << QStringLiteral("org.mpris.MediaPlayer2"),
                  QDBus::BlockWithGui);
  ASSERT_EQ(identity.type(), QDBusMessage::ReplyMessage);
  QVariantMap root;
  identity.arguments().front().value<QDBusArgument>() >> root;
  EXPECT_EQ(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Velmora Player"));
  EXPECT_EQ(root.value(QStringLiteral("DesktopEntry")).toString(),
            QString::fromLatin1(vlm::build::kAppId));
  EXPECT_EQ(Property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
  EXPECT_TRUE(Metadata().isEmpty());
  EXPECT_FALSE(Property(QStringLiteral("CanPause")).toBool());
  EXPECT_FALSE(Property(QStringLiteral("CanGoNext")).toBool());

  // A second program on the same bus takes a name of its own.
  {
    // Needs a connection of its own, as the first service already uses the shared one. The inner
    // block destroys this service before its connection is closed below.
    const TMprisService second(
        *Form, QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other")));
    EXPECT_TRUE(second.Registered());
    EXPECT_TRUE(second.BusName().startsWith(Service->BusName() + QStringLiteral(".instance")));
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

TEST_F(MprisServiceTest, PlayPauseActsLikeThePauseButtonAndThePropertiesFollow) {
  TVmMedia* recording = DownloadRecording(1);
  ASSERT_NE(recording, nullptr);
  Form->Admin().HandleLink("cmd:Play=" + HeaderHandle("Play"));
  ASSERT_EQ(Form->Admin().PlayerState(), mpPlaying);
  // The player state changes at once, but the signal still has to come through the event loop,
  // hence the wait here and not above.
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("PlaybackStatus")) == "Playing"; }));
  EXPECT_EQ(Property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
  const QVariantMap metadata = Metadata();
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:trackNumber")).toInt(), 1);
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(),
            QStringLiteral("Khela kare vane vane"));
  EXPECT_EQ(QUrl(metadata.value(QStringLiteral("xesam:url")).toString()).toLocalFile(),
            QString::fromStdString(recording->LocalFileName(TMediaLayout::mlCurrent).string()));
  EXPECT_TRUE(metadata.value(QStringLiteral("mpris:trackid")).canConvert<QDBusObjectPath>());
  EXPECT_TRUE(Property(QStringLiteral("CanPause")).toBool());
  // The position runs with the recording.
  EXPECT_TRUE(WaitFor([&] { return Property(QStringLiteral("Position")).toLongLong() > 0; }));

  ASSERT_EQ(Call(QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(Form->Admin().PlayerState(), mpPaused);
  std::string mode;
  Device.SendCommand("status mySound mode", mode);
  EXPECT_EQ(mode, "paused");
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("PlaybackStatus")) == "Paused"; }));
  const qlonglong pausedAt = Property(QStringLiteral("Position")).toLongLong();
  // A position that was still running would have moved on by about 300 ms, so equality shows that
  // the pause really holds it.
  QTest::qWait(300);
  EXPECT_EQ(Property(QStringLiteral("Position")).toLongLong(), pausedAt);

  // Again it resumes, as the button does; Stop closes the player and empties the metadata.
  Call(QStringLiteral("PlayPause"));
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);
  Call(QStringLiteral("Stop"));
  EXPECT_EQ(Form->Admin().PlayerState(), mpClosed);
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("PlaybackStatus")) == "Stopped"; }));
  EXPECT_TRUE(Announced(QStringLiteral("Metadata")).isValid());
  EXPECT_TRUE(Metadata().isEmpty());
}

TEST_F(MprisServiceTest, NextAndPreviousMoveInThePlayingPlaylistOnlyWhereItHasEntries) {
  // Favorites holds both recordings and plays from the playlist pane.
  TVmPlaylist& favorites = *Form->Admin().Settings().Playlists()->Playlists()[0];
  std::vector<TVmMedia*> recordings;
  for (const int number : {1, 2}) {
    recordings.push_back(DownloadRecording(number));
    ASSERT_NE(recordings.back(), nullptr);
    favorites.AddRecording(*recordings.back());
  }
  // Whole words and matching case keep the search from stopping at a longer word that merely
  // contains these letters.
  ClickLink(Form->PlaylistPane(), QStringLiteral("Play"),
            QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords);
  ASSERT_EQ(Form->Admin().Player().CurrentRecording(), recordings[0]);
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("CanGoNext")) == true; }));
  EXPECT_FALSE(Property(QStringLiteral("CanGoPrevious")).toBool());
  // Previous at the first entry without loop does nothing, as its button is disabled.
  Call(QStringLiteral("Previous"));
  EXPECT_EQ(Form->Admin().Player().CurrentRecording(), recordings[0]);
  const QVariant firstTrack = Metadata().value(QStringLiteral("mpris:trackid"));

  // Starting the first recording may have announced metadata too, so only changes from this index
  // on count as news of the second one.
  const std::size_t before = Recorder.Changes.size();
  Call(QStringLiteral("Next"));
  EXPECT_EQ(Form->Admin().Player().CurrentRecording(), recordings[1]);
  EXPECT_EQ(Form->Admin().PlayerState(), mpPlaying);
  EXPECT_EQ(Metadata().value(QStringLiteral("xesam:trackNumber")).toInt(), 2);
  EXPECT_TRUE(WaitFor([&] {
    for (std::size_t i = before; i < Recorder.Changes.size(); ++i)
      if (Recorder.Changes[i].contains(QStringLiteral("Metadata"))) return true;
    return false;
  }));
  EXPECT_NE(Metadata().value(QStringLiteral("mpris:trackid")), firstTrack);
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("CanGoNext")) == false; }));
  EXPECT_TRUE(Property(QStringLiteral("CanGoPrevious")).toBool());
  // The second of two entries is the last, and without loop there is nothing to move to, so the
  // recording stays.
  Call(QStringLiteral("Next"));
  EXPECT_EQ(Form->Admin().Player().CurrentRecording(), recordings[1]);

  Call(QStringLiteral("Previous"));
  EXPECT_EQ(Form->Admin().Player().CurrentRecording(), recordings[0]);
  Form->Admin().Player().StopPlayer();
}

TEST_F(MprisServiceTest, SetPositionGoesThereInTheTrackPlayingOnly) {
  ASSERT_NE(DownloadRecording(1), nullptr);
  Form->Admin().HandleLink("cmd:Play=" + HeaderHandle("Play"));
  qlonglong length = 0;
  // The length may not be known as soon as playing starts, so the test waits for a positive one;
  // everything below is a fraction of it.
  ASSERT_TRUE(WaitFor([&] {
    length = Metadata().value(QStringLiteral("mpris:length")).toLongLong();
    return length > 0;
  }));
  EXPECT_TRUE(Property(QStringLiteral("CanSeek")).toBool());
  const QVariant track = Metadata().value(QStringLiteral("mpris:trackid"));

  // An order for another track is stale and does nothing.
  Call(QStringLiteral("SetPosition"),
       {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/example/velmora/Player/track/0"))),
        length * 3 / 4});
  // Times on this interface are in microseconds, so 100000 is a tenth of a second. With a length
  // of 8000000 the target is 6000000, and the position must still be below 5900000.
  EXPECT_LT(Property(QStringLiteral("Position")).toLongLong(), length * 3 / 4 - 100000);
  Call(QStringLiteral("SetPosition"), {track, length * 3 / 4});
  // The slack allows for a seek that lands slightly early. A lower bound is enough, since the
  // recording plays on from there.
  EXPECT_GE(Property(QStringLiteral("Position")).toLongLong(), length * 3 / 4 - 100000);
  Form->Admin().Player().StopPlayer();
}

TEST_F(MprisServiceTest, VolumeAndRateFollowAndSetTheOptionsAndTheRecordingPlaying) {
  EXPECT_EQ(Property(QStringLiteral("Volume")).toDouble(), 1.0);
  EXPECT_EQ(Property(QStringLiteral("Rate")).toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(Property(QStringLiteral("MinimumRate")).toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(Property(QStringLiteral("MaximumRate")).toDouble(), 1.5);
  ASSERT_NE(DownloadRecording(1), nullptr);
  Form->Admin().HandleLink("cmd:Play=" + HeaderHandle("Play"));

  ASSERT_TRUE(SetProperty(QStringLiteral("Volume"), 0.25));
  // Volume on the bus runs from 0 to 1 and in the options in thousandths: 0.25 becomes 250.
  EXPECT_EQ(Form->Admin().PlayOptions().Volume, 250);
  EXPECT_EQ(DeviceStatus("volume"), "250");
  // A rate goes to the nearest step within the range.
  struct TCase {
    double rate;
    int speed;
  };
  // Speed is in thousandths too. 0.76 would be 760 and goes to the step at 750; 3.0 and 0.1 lie
  // outside the range and end at its limits, 1500 and 500.
  for (const TCase c : {TCase{0.76, 750}, TCase{3.0, 1500}, TCase{0.1, 500}, TCase{1.0, 1000}}) {
    ASSERT_TRUE(SetProperty(QStringLiteral("Rate"), c.rate));
    EXPECT_EQ(Form->Admin().PlayOptions().Speed, c.speed) << c.rate;
    EXPECT_EQ(DeviceStatus("speed"), std::to_string(c.speed)) << c.rate;
  }
  // The loop ended at 1.0, so this is a real change. 0.75 has an exact binary form, which allows
  // the plain comparisons below.
  ASSERT_TRUE(SetProperty(QStringLiteral("Rate"), 0.75));
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("Rate")) == 0.75; }));
  EXPECT_EQ(Property(QStringLiteral("Rate")).toDouble(), 0.75);

  // Muted reads as silent; a volume from the bus unmutes.
  TPlayOptions options = Form->Admin().PlayOptions();
  // Only the mute flag of the copy changes; the volume of 250 and the speed of 750 set above go
  // back as they were.
  options.Muted = true;
  Form->Admin().SetPlayOptions(options);
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("Volume")) == 0.0; }));
  EXPECT_EQ(DeviceStatus("volume"), "0");
  // Above the maximum, so it is held to 1.0, which the device gets as 1000.
  ASSERT_TRUE(SetProperty(QStringLiteral("Volume"), 2.0));
  EXPECT_FALSE(Form->Admin().PlayOptions().Muted);
  EXPECT_EQ(Property(QStringLiteral("Volume")).toDouble(), 1.0);
  EXPECT_EQ(DeviceStatus("volume"), "1000");
  Form->Admin().Player().StopPlayer();
}

TEST_F(MprisServiceTest, ShuffleAndLoopStatusFollowAndSetRepeatShuffleAndThePlaylistLoop) {
  EXPECT_FALSE(Property(QStringLiteral("Shuffle")).toBool());
  EXPECT_EQ(Property(QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));
  ASSERT_TRUE(SetProperty(QStringLiteral("Shuffle"), true));
  EXPECT_TRUE(Form->Admin().PlayOptions().Shuffle);
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("Shuffle")) == true; }));

  struct TCase {
    const char* status;
    bool repeatOne;
    bool loop;
    const char* reads;
  };
  // The order matters, as each case starts from what the one before left behind. The loop set by
  // the first is still on in the second, where repeating one recording takes precedence in what is
  // read. The third clears both, so the fourth has repeat without loop, and the unknown word in
  // the last changes nothing.
  const TCase cases[] = {
      {"Playlist", false, true, "Playlist"},
      // Repeating the one recording leaves the playlist's loop as it was.
      {"Track", true, true, "Track"},
      {"None", false, false, "None"},
      {"Track", true, false, "Track"},
      {"Sometimes", true, false, "Track"},
  };
  for (const TCase& c : cases) {
    // The result is not checked, because the list includes a value that is no valid loop status;
    // what counts is the state afterwards.
    SetProperty(QStringLiteral("LoopStatus"), QString::fromLatin1(c.status));
    EXPECT_EQ(Form->Admin().PlayOptions().RepeatOne, c.repeatOne) << c.status;
    EXPECT_EQ(Form->Admin().Settings().LoopPL(), c.loop) << c.status;
    EXPECT_EQ(Property(QStringLiteral("LoopStatus")).toString(), QString::fromLatin1(c.reads))
        << c.status;
  }
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("LoopStatus")) == "Track"; }));
  // The playlist's own loop setting is seen too.
  Form->Admin().SetPlayOptions({});
  Form->Admin().SetLoopPlaylist(true);
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("LoopStatus")) == "Playlist"; }));
  // Follows from the default options set above, as shuffle was turned on over the bus at the start
  // of the test.
  EXPECT_TRUE(WaitFor([&] { return Announced(QStringLiteral("Shuffle")) == false; }));
}

TEST_F(MprisServiceTest, WithoutABusNothingIsOffered) {
  // No bus was opened for this connection object, so it is not connected. The service can still be
  // built on it, but registers nothing and has no name.
  const TMprisService unconnected(*Form, QDBusConnection(QString()));
  EXPECT_FALSE(unconnected.Registered());
  EXPECT_TRUE(unconnected.BusName().isEmpty());
}

}  // namespace

#include "mpris_service_test.moc"
