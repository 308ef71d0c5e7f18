/*
 * Offers the player to the desktop's media controls over the session bus, under the MPRIS names.
 * Two adaptors receive the bus calls and pass them to one service object, which reads and changes
 * the state held by the window's admin object and keeps no copy beyond what it last announced.
 * Times are converted from milliseconds to microseconds, and volume and speed to fractions, on the
 * way out, and back on the way in. The window must outlive the service, because every call, the
 * destructor's included, goes through it.
 */
#include "shell/mpris_service.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <utility>

#include "build_settings.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/vm_admin.h"
#include "shell/vlm_main_form.h"

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.velmora_player");

// The player counts in milliseconds, the bus in microseconds.
constexpr qlonglong kMicroseconds = 1000;

// Takes the bus name unless another connection holds it; false when it could not.
bool TakeName(QDBusConnection& connection, const QString& name) {
  // Without queueing, a name already held gives an answer at once instead of a place in line, so
  // the caller can try its next name. Refusing replacement keeps a later program from taking the
  // name over.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      connection.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                              QDBusConnectionInterface::DontAllowReplacement);
  return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

}  // namespace

// The order matters: the adaptors exist before the object is registered, and the object before the
// name is taken, so a client that sees the name already finds something to talk to. On any failure
// the service stays silent, with no subscription. The adaptors are children of this object, which
// deletes them.
TMprisService::TMprisService(TMainForm& window, QDBusConnection connection)
    : m_window(window), m_connection(std::move(connection)) {
  if (!m_connection.isConnected()) return;
  new TMprisRootAdaptor(*this);
  new TMprisPlayerAdaptor(*this);
  if (!m_connection.registerObject(kObjectPath, this)) return;
  // A second candidate, used when the plain name is taken: process 4321 would ask for the plain
  // name followed by ".instance4321".
  const QString ownName =
      kBusName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
  for (const QString& name : {kBusName, ownName}) {
    if (TakeName(m_connection, name)) {
      m_busName = name;
      break;
    }
  }
  if (m_busName.isEmpty()) {
    m_connection.unregisterObject(kObjectPath);
    return;
  }
  Admin().Observers().Subscribe(*this);
  AnnounceChanges();
}

// The constructor subscribes only once it holds a name, so without one there is nothing to undo
// here.
TMprisService::~TMprisService() {
  if (!Registered()) return;
  Admin().Observers().Unsubscribe(*this);
  m_connection.unregisterService(m_busName);
  m_connection.unregisterObject(kObjectPath);
}

TVmAdmin& TMprisService::Admin() {
  return m_window.Admin();
}

// False once the program is closing; the setters, the player's orders and the announcements then
// do nothing, while plain reads still answer.
bool TMprisService::Accepting() {
  return !Admin().IsClosing();
}

QString TMprisService::PlaybackStatus() {
  switch (Admin().PlayerState()) {
    case mpOpening:
    case mpPlaying:
      return QStringLiteral("Playing");
    case mpPaused:
      return QStringLiteral("Paused");
    default:
      return QStringLiteral("Stopped");
  }
}

// Gives each change of the current recording a new number, so a recording that comes back gets a
// new path: A, B, A yields three different ones. The remembered pointer is only compared, never
// followed. Reading the id can therefore advance the counter.
QDBusObjectPath TMprisService::TrackId() {
  const TVmMedia* recording = Admin().Player().CurrentRecording();
  if (recording != m_track) {
    m_track = recording;
    ++m_trackNumber;
  }
  return QDBusObjectPath(QStringLiteral("/example/velmora/Player/track/") +
                         QString::number(m_trackNumber));
}

QVariantMap TMprisService::Metadata() {
  TVmMedia* recording = Admin().Player().CurrentRecording();
  if (recording == nullptr) return {};
  QVariantMap metadata;
  metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId()));
  metadata.insert(
      QStringLiteral("xesam:url"),
      QUrl::fromLocalFile(QString::fromStdString(recording->LocalFileName(TMediaLayout::mlCurrent)))
          .toString());
  if (TVmSong* song = recording->Song()) {
    metadata.insert(QStringLiteral("xesam:trackNumber"), song->Number());
    metadata.insert(QStringLiteral("xesam:title"), QString::fromStdString(song->TitleUtf8()));
  }
  metadata.insert(QStringLiteral("xesam:artist"),
                  QStringList{QString::fromStdString(recording->SingerName())});
  // The length is left out, rather than sent as 0, while no player is active or its length is not
  // known to be positive.
  if (Admin().Player().IsPlayerActive(true)) {
    const int length = Admin().Player().PlayerLength();
    if (length > 0) metadata.insert(QStringLiteral("mpris:length"), length * kMicroseconds);
  }
  return metadata;
}

qlonglong TMprisService::Position() {
  if (!Admin().Player().IsPlayerActive(true)) return 0;
  return std::max(Admin().Player().PlayerPosition(), 0) * kMicroseconds;
}

bool TMprisService::CanPlay() {
  return Admin().Player().CurrentRecording() != nullptr;
}

bool TMprisService::CanPause() {
  return Admin().Player().IsPlayerActive(true);
}

bool TMprisService::CanSeek() {
  return Admin().PlayerState() == mpPlaying;
}

bool TMprisService::CanGoNext() {
  return Admin().Player().CanNavigate(1);
}

bool TMprisService::CanGoPrevious() {
  return Admin().Player().CanNavigate(-1);
}

// Muting reads as 0 here, though the stored volume is kept.
double TMprisService::Volume() {
  const TPlayOptions options = Admin().PlayOptions();
  return options.Muted ? 0.0 : options.Volume / static_cast<double>(TPlayOptions::kFullVolume);
}

double TMprisService::Rate() {
  return Admin().PlayOptions().Speed / static_cast<double>(TPlayOptions::kNormalSpeed);
}

bool TMprisService::Shuffle() {
  return Admin().PlayOptions().Shuffle;
}

// Repeating one track wins over looping the playlist, so both may be on while "Track" is reported.
QString TMprisService::LoopStatus() {
  if (Admin().PlayOptions().RepeatOne) return QStringLiteral("Track");
  return Admin().Settings().LoopPL() ? QStringLiteral("Playlist") : QStringLiteral("None");
}

// Any volume set from the bus also ends muting. NaN is turned away first, since neither the clamp
// nor the rounding could make a valid number of it.
void TMprisService::SetVolume(double volume) {
  if (!Accepting() || std::isnan(volume)) return;
  TPlayOptions options = Admin().PlayOptions();
  options.Volume =
      static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * TPlayOptions::kFullVolume));
  options.Muted = false;
  Admin().SetPlayOptions(options);
}

void TMprisService::SetRate(double rate) {
  if (!Accepting() || std::isnan(rate)) return;
  TPlayOptions options = Admin().PlayOptions();
  // Rounds to the nearest whole step. If normal speed were 100 and a step 10, a rate of 1.26 would
  // give 12.6, so 13 steps, a speed of 130.
  const long steps = std::lround(rate * TPlayOptions::kNormalSpeed / TPlayOptions::kSpeedStep);
  options.Speed = std::clamp(static_cast<int>(steps) * TPlayOptions::kSpeedStep,
                             TPlayOptions::kMinSpeed, TPlayOptions::kMaxSpeed);
  Admin().SetPlayOptions(options);
}

void TMprisService::SetShuffle(bool on) {
  if (!Accepting()) return;
  TPlayOptions options = Admin().PlayOptions();
  options.Shuffle = on;
  Admin().SetPlayOptions(options);
}

void TMprisService::SetLoopStatus(const QString& status) {
  const bool track = status == QStringLiteral("Track");
  const bool playlist = status == QStringLiteral("Playlist");
  if (!Accepting() || (!track && !playlist && status != QStringLiteral("None"))) return;
  TPlayOptions options = Admin().PlayOptions();
  options.RepeatOne = track;
  Admin().SetPlayOptions(options);
  // "Track" leaves the playlist's own loop setting as it was; "None" clears both.
  if (!track) Admin().SetLoopPlaylist(playlist);
}

// Seeks by fraction: 50,000,000 in a track of 200,000,000 microseconds becomes 0.25. Positions
// outside the track are pulled to its nearer end, and a length of zero stops here before the
// division.
void TMprisService::SeekToPosition(qlonglong position) {
  if (Admin().PlayerState() != mpPlaying) return;
  const qlonglong length = Admin().Player().PlayerLength() * kMicroseconds;
  if (length <= 0) return;
  Admin().Player().SeekTo(static_cast<double>(std::clamp(position, 0LL, length)) /
                          static_cast<double>(length));
  // Reads the position back, so listeners learn where the player reports itself, not what was
  // asked.
  emit Seeked(Position());
}

// Sends only the values that differ from the last announcement; the first call finds nothing
// remembered and sends them all. The position is not among them: clients hear of jumps through
// Seeked.
void TMprisService::AnnounceChanges() {
  if (!Accepting()) return;
  const QVariantMap now = {
      {QStringLiteral("PlaybackStatus"), PlaybackStatus()},
      {QStringLiteral("Metadata"), Metadata()},
      {QStringLiteral("CanPlay"), CanPlay()},
      {QStringLiteral("CanPause"), CanPause()},
      {QStringLiteral("CanSeek"), CanSeek()},
      {QStringLiteral("CanGoNext"), CanGoNext()},
      {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
      {QStringLiteral("Volume"), Volume()},
      {QStringLiteral("Rate"), Rate()},
      {QStringLiteral("Shuffle"), Shuffle()},
      {QStringLiteral("LoopStatus"), LoopStatus()},
  };
  QVariantMap changed;
  for (auto it = now.begin(); it != now.end(); ++it)
    if (m_announced.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  m_announced = now;
  if (changed.isEmpty()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  m_connection.send(signal);
}

TMprisRootAdaptor::TMprisRootAdaptor(TMprisService& service)
    : QDBusAbstractAdaptor(&service), m_service(service) {}

QString TMprisRootAdaptor::DesktopEntry() const {
  return QString::fromLatin1(vlm::build::kAppId);
}

void TMprisRootAdaptor::Raise() {
  TMainForm& window = m_service.Window();
  window.show();
  // Clears only the minimized flag, so a maximized window comes back maximized.
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.raise();
  window.activateWindow();
}

void TMprisRootAdaptor::Quit() {
  m_service.Window().close();
}

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMprisService& service)
    : QDBusAbstractAdaptor(&service), m_service(service) {
  // The service emits the signal, and the adaptor repeats it on the bus.
  connect(&service, &TMprisService::Seeked, this, &TMprisPlayerAdaptor::Seeked);
}

double TMprisPlayerAdaptor::MinimumRate() const {
  return TPlayOptions::kMinSpeed / static_cast<double>(TPlayOptions::kNormalSpeed);
}

double TMprisPlayerAdaptor::MaximumRate() const {
  return TPlayOptions::kMaxSpeed / static_cast<double>(TPlayOptions::kNormalSpeed);
}

void TMprisPlayerAdaptor::Next() {
  if (m_service.Accepting() && m_service.CanGoNext()) m_service.Admin().Player().PlayNext(1);
}

void TMprisPlayerAdaptor::Previous() {
  if (m_service.Accepting() && m_service.CanGoPrevious()) m_service.Admin().Player().PlayNext(-1);
}

// PauseResume is a toggle, so the state is checked first; otherwise a Pause sent twice would start
// the music again.
void TMprisPlayerAdaptor::Pause() {
  if (m_service.Accepting() && m_service.Admin().PlayerState() == mpPlaying)
    m_service.Admin().Player().PauseResume();
}

void TMprisPlayerAdaptor::PlayPause() {
  if (!m_service.Accepting()) return;
  TVmAdmin& admin = m_service.Admin();
  if (admin.PlayerState() == mpPlaying || admin.PlayerState() == mpPaused)
    admin.Player().PauseResume();
  else if (!admin.Player().IsPlayerActive(true))
    admin.Player().Play();
}

void TMprisPlayerAdaptor::Stop() {
  if (m_service.Accepting() && m_service.Admin().Player().IsPlayerActive(true))
    m_service.Admin().Player().StopPlayer();
}

// Resumes a paused track or starts an idle player; one already playing is left alone, as the
// toggle would pause it.
void TMprisPlayerAdaptor::Play() {
  if (!m_service.Accepting()) return;
  TVmAdmin& admin = m_service.Admin();
  if (admin.PlayerState() == mpPaused)
    admin.Player().PauseResume();
  else if (!admin.Player().IsPlayerActive(true))
    admin.Player().Play();
}

// The offset is relative and may be negative; SeekToPosition keeps the sum within the track.
void TMprisPlayerAdaptor::Seek(qlonglong offset) {
  if (m_service.Accepting()) m_service.SeekToPosition(m_service.Position() + offset);
}

void TMprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
  // An order for a track that is no longer current is stale.
  const QVariant current = m_service.Metadata().value(QStringLiteral("mpris:trackid"));
  // With no current recording the metadata is empty, and the path compared is an empty one, which
  // matches no real track.
  if (m_service.Accepting() && current.value<QDBusObjectPath>() == trackId)
    m_service.SeekToPosition(position);
}

void TMprisPlayerAdaptor::OpenUri(const QString&) {}
