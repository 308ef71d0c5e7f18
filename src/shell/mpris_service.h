// The program as a media player on the desktop's session bus (the MPRIS interfaces
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2): the
// media keys and the sound menu drive the player as the window's buttons do, and see what it
// plays.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "controller/admin_observer.h"

class TMainForm;
class TVmAdmin;
class TVmMedia;

class TMprisService : public QObject, private IAdminObserver {
  Q_OBJECT

 public:
  // Offers the window's player on the connection under the bus name
  // "org.mpris.MediaPlayer2.velmora_player" (with ".instance<pid>" when another process holds
  // it). Without a connected bus it offers nothing and says nothing. The window outlives it.
  TMprisService(TMainForm& window, QDBusConnection connection);
  ~TMprisService() override;
  TMprisService(const TMprisService&) = delete;
  TMprisService& operator=(const TMprisService&) = delete;

  // Whether the player is offered on the bus.
  bool Registered() const { return !m_busName.isEmpty(); }
  // The bus name it holds; empty when not registered.
  const QString& BusName() const { return m_busName; }

  TMainForm& Window() { return m_window; }
  TVmAdmin& Admin();
  // False once the window closes: the player then takes no more orders.
  bool Accepting();

  // The values of the player's properties, as the bus shows them.
  QString PlaybackStatus();
  QVariantMap Metadata();
  qlonglong Position();
  bool CanPlay();
  bool CanPause();
  bool CanSeek();
  bool CanGoNext();
  bool CanGoPrevious();
  // The player's options as the bus shows them: Volume 0 to 1 (0 while muted), Rate as a
  // factor, LoopStatus "None", "Track" or "Playlist".
  double Volume();
  double Rate();
  bool Shuffle();
  QString LoopStatus();
  // Set from the bus: values out of range are clamped, a rate to the nearest step, an unknown
  // loop status is ignored. A volume above 0 unmutes.
  void SetVolume(double volume);
  void SetRate(double rate);
  void SetShuffle(bool on);
  void SetLoopStatus(const QString& status);

  // Goes to the position (microseconds from the start) of the recording playing; clamped to
  // the recording. Nothing unless a recording plays and its length is known.
  void SeekToPosition(qlonglong position);

 signals:
  void Seeked(qlonglong position);

 private:
  // IAdminObserver: the events after which what the bus shows may differ.
  void PlayerChanged(TPlayerState /*state*/) override { AnnounceChanges(); }
  void ButtonsChanged() override { AnnounceChanges(); }
  void BusyChanged(bool /*busy*/) override { AnnounceChanges(); }
  void PlaylistChanged() override { AnnounceChanges(); }
  void TitleChanged(const std::string& /*caption*/, const std::string& /*taskBar*/) override {
    AnnounceChanges();
  }
  void CatalogueReloaded() override { AnnounceChanges(); }
  void PlayOptionsChanged() override { AnnounceChanges(); }

  // Compares the properties with those last announced and announces the changed ones.
  void AnnounceChanges();
  QDBusObjectPath TrackId();

  TMainForm& m_window;
  QDBusConnection m_connection;
  QString m_busName;
  QVariantMap m_announced;
  // The recording that the track id names, and the number in it; each new recording gets the
  // next number.
  const TVmMedia* m_track = nullptr;
  qlonglong m_trackNumber = 0;
};

// org.mpris.MediaPlayer2: the program itself.
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  explicit TMprisRootAdaptor(TMprisService& service);

  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Velmora Player"); }
  QString DesktopEntry() const;
  QStringList SupportedUriSchemes() const { return {}; }
  QStringList SupportedMimeTypes() const { return {}; }

 public slots:
  void Raise();
  // Closes the window as its close box does.
  void Quit();

 private:
  TMprisService& m_service;
};

// org.mpris.MediaPlayer2.Player: the player's buttons and state. Orders the window's buttons
// would not take at the moment do nothing.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ MinimumRate)
  Q_PROPERTY(double MaximumRate READ MaximumRate)
  Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
  Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ CanControl)

 public:
  explicit TMprisPlayerAdaptor(TMprisService& service);

  QString PlaybackStatus() { return m_service.PlaybackStatus(); }
  double Rate() { return m_service.Rate(); }
  void SetRate(double rate) { m_service.SetRate(rate); }
  double MinimumRate() const;
  double MaximumRate() const;
  QVariantMap Metadata() { return m_service.Metadata(); }
  double Volume() { return m_service.Volume(); }
  void SetVolume(double volume) { m_service.SetVolume(volume); }
  bool Shuffle() { return m_service.Shuffle(); }
  void SetShuffle(bool on) { m_service.SetShuffle(on); }
  QString LoopStatus() { return m_service.LoopStatus(); }
  void SetLoopStatus(const QString& status) { m_service.SetLoopStatus(status); }
  qlonglong Position() { return m_service.Position(); }
  bool CanGoNext() { return m_service.CanGoNext(); }
  bool CanGoPrevious() { return m_service.CanGoPrevious(); }
  bool CanPlay() { return m_service.CanPlay(); }
  bool CanPause() { return m_service.CanPause(); }
  bool CanSeek() { return m_service.CanSeek(); }
  bool CanControl() const { return true; }

 public slots:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong offset);
  void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
  // The player plays only the collection's recordings: an address is not taken.
  void OpenUri(const QString& uri);

 signals:
  void Seeked(qlonglong Position);

 private:
  TMprisService& m_service;
};
