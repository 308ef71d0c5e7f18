// The program's one main window: a play bar with a row of buttons over it, the search box and
// song list on the left, the song page in the middle and the playlists on the right. It makes
// the controller, turns every click into a controller operation and every notification of the
// controller into a redraw; it owns no model of its own.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "platform/platform.h"
#include "shell/admin_play_bar_player.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QTimer;
class QToolButton;
class TGraphicsManager;
class THtmlPane;

// An edit box whose text the settings store under the box's object name.
class TSettingsEdit : public QLineEdit, public IEditBox {
  Q_OBJECT

 public:
  explicit TSettingsEdit(QWidget* parent) : QLineEdit(parent) {}
  std::string Name() const override { return objectName().toStdString(); }
  std::string Text() const override { return text().toStdString(); }
};

// The song list. It copies nothing itself: Control+C belongs to the window, which copies the
// text selected in the lyrics pane.
class TSongList : public QListWidget {
  Q_OBJECT

 public:
  explicit TSongList(QWidget* parent) : QListWidget(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class TMainForm : public QWidget, public IWindow {
  Q_OBJECT

 public:
  // Makes the controller on the options, the play bar painter, the controls and the three
  // panes. Throws what the controller's construction throws (TDataFileError for a damaged vm.db
  // or setup.db), having changed no file.
  explicit TMainForm(const TAdminOptions& options);
  // Frees the controller, which saves the settings; then, after "upgrade_now", installs the
  // downloaded version, handing over to it.
  ~TMainForm() override;

  // Set by the controller's aeUpgradeNow, which also closes the window.
  bool InstallOnExit = false;

  // The placement as the settings store it: the left and top of the window's frame and the
  // size of its client area.
  TRect Bounds() const override;
  void SetBounds(const TRect& bounds) override;
  bool IsMaximized() const override;
  void SetMaximized(bool maximized) override;

  TVmAdmin& Admin() { return *m_admin; }
  THtmlPane& HeaderPane() { return *m_headerPane; }
  THtmlPane& LyricsPane() { return *m_lyricsPane; }
  THtmlPane& PlaylistPane() { return *m_playlistPane; }
  // The task-bar title, which the controller sets apart from the caption.
  QString ApplicationTitle() const { return windowIconText(); }

  // LoadPane of the header pane with the controller's header text.
  void RefreshHeader();
  // Reloads the playlist pane, then the header.
  void RefreshPlaylistPane();
  // The about page when no song is on view; otherwise, as asked, the song's number and lyrics
  // (page) and its header.
  void ShowSongParts(bool header, bool page);
  // A page of its own in the lyrics pane, with the song's number and header hidden.
  void ShowPage(const std::string& text);
  // Enables each control by the controller's state, then blinks the pause caption.
  void UpdateButtons();
  // Lists every song (all) or the songs found for the search text, keeping the row of the song
  // on view selected.
  void FillSongList(bool all);
  // Places the position marker over the play bar while the player is active; hides it else.
  void MoveMarker();
  // While paused the pause caption shows for 600 ms and hides for 250 ms.
  void BlinkPause();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int Scaled(int designValue) const;
  void CreateControls();
  QToolButton* CreateButton(const char* name, const QRect& design, const char* text,
                            const char* hint, bool bold);
  void CreatePanes();
  void ArrangeControls();
  void ConnectHandlers();

  void FormShow();
  void LayoutButtonRow();
  void PlaceByDefault();

  void OnNotify(TAdminEvent code, const std::string& text, std::int64_t kind);
  void SetTitles(const std::string& text);
  void SetBusyCursor(bool busy);
  void DownloadChanged(std::int64_t kind);
  void ShowReinstallNotice();

  void PaneLinkClick(const std::string& address, bool& handled);
  void LBClick();
  void Timer1Timer();
  void PlayBarMouseDown(const QPoint& position);
  void PlayBarMouseMove(const QPoint& position);
  bool IsFirstReceiver(QObject* watched) const;
  bool FormShortCut(const QKeyEvent& key);

  std::unique_ptr<TVmAdmin> m_admin;
  TAdminPlayBarPlayer m_player;
  TGraphicsManager* m_graphics = nullptr;
  int m_dpi = 120;
  bool m_shown = false;
  bool m_busyCursor = false;
  std::uint64_t m_nextBlink = 0;

  QWidget* PlayBar = nullptr;
  QFrame* SearchBar = nullptr;
  TSongList* LB = nullptr;
  QFrame* pnlSong = nullptr;
  QFrame* pnlSongTop = nullptr;
  QLabel* pnlSongNumber = nullptr;
  QLabel* Shadow = nullptr;
  QToolButton* btnSearch = nullptr;
  QToolButton* btnOpenSong = nullptr;
  QToolButton* btnAddPlaylist = nullptr;
  QToolButton* btnPlStart = nullptr;
  QToolButton* btnPlPrev = nullptr;
  QToolButton* btnPlNext = nullptr;
  QToolButton* btnHelp = nullptr;
  QToolButton* btnShowAll = nullptr;
  TSettingsEdit* edSearch = nullptr;
  QToolButton* btnBack = nullptr;
  QToolButton* btnFwrd = nullptr;
  QToolButton* btnStop = nullptr;
  QLabel* PosBar = nullptr;
  QToolButton* BtnPause = nullptr;
  QTimer* Timer1 = nullptr;

  THtmlPane* m_playlistPane = nullptr;
  THtmlPane* m_headerPane = nullptr;
  THtmlPane* m_lyricsPane = nullptr;
};
