// The program's one main window: a play bar with a row of buttons over it, the search box and
// song list on the left, the song page in the middle and the playlists on the right. It makes
// the controller, turns every click into a controller operation and every notification of the
// controller into a redraw; it keeps no data of its own (the song list's rows are the
// catalogue's songs).
#pragma once

#include <QLineEdit>
#include <QSplitter>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "platform/platform.h"
#include "shell/admin_play_bar_player.h"
#include "shell/song_list.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QMouseEvent;
class QResizeEvent;
class QTimer;
class QToolButton;
class TGraphicsManager;
class THtmlPane;
class TDownloadsWindow;
class TFindWindow;
class TPlayOptionsBar;
class TPresenter;
class TVmSong;

// An edit box whose text the settings store under the box's object name.
class TSettingsEdit : public QLineEdit, public IEditBox {
  Q_OBJECT

 public:
  explicit TSettingsEdit(QWidget* parent) : QLineEdit(parent) {}
  std::string Name() const override { return objectName().toStdString(); }
  std::string Text() const override { return text().toStdString(); }
};

// The splitter between the song list, the song panel and the playlist pane. OnResize runs after
// the splitter has shared out a new size itself, so it may share it out again.
class TPaneSplitter : public QSplitter {
  Q_OBJECT

 public:
  explicit TPaneSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {}
  std::function<void()> OnResize;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class TMainForm : public QWidget, public IWindow, public IAdminObserver {
  Q_OBJECT

 public:
  // Makes the controller on the options, the play bar painter, the controls and the three
  // panes. Throws what the controller's construction throws (TDataFileError for a damaged vm.db
  // or setup.db that cannot be kept aside), having changed no file.
  explicit TMainForm(const TAdminOptions& options);
  // Frees the controller, which saves the settings; then, after "upgrade_now", installs the
  // downloaded version, handing over to it.
  ~TMainForm() override;

  // Set by the controller's UpgradeRequested, which also closes the window.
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
  // Shown in place of the song list when the catalogue is empty or a search found nothing.
  THtmlPane& ListNote() { return *m_listNote; }
  // The task-bar title, which the controller sets apart from the caption.
  QString ApplicationTitle() const { return windowIconText(); }

  // Shows the window, restored if it was minimised, above the others and active.
  void BringToFront();
  // LoadPane of the header pane with the controller's header text.
  void RefreshHeader();
  // Reloads the playlist pane, then the header.
  void RefreshPlaylistPane();
  // The about page when no song is on view; otherwise, as asked, the song's number and lyrics
  // (page) and its header.
  void ShowSongParts(bool header, bool page);
  // A page of its own in the lyrics pane, with the song's number and header hidden.
  void ShowPage(const std::string& text) override;
  // Enables each control by the controller's state, then blinks the pause caption.
  void UpdateButtons();
  // Lists every song (all) or the songs found for the search text, keeping the row of the song
  // on view selected.
  void FillSongList(bool all);
  // Selects the row of the song on view and scrolls it into view; with the song not listed, or
  // none on view, no row is selected.
  void SelectSongRow();
  // Places the position marker over the play bar while the player is active; hides it else.
  void MoveMarker();
  // Space: pauses or resumes an active player; otherwise plays the current recording, or the
  // first recording on disk that the page of the song on view shows.
  void PlayOrPause();
  // While paused the pause caption shows for 600 ms and hides for 250 ms.
  void BlinkPause();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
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
  void PlacePlayTime();
  void PlaceByDefault();
  void ArrangePanes();
  void PanesMoved();
  void FitHeader();
  void SelectRow(int row);
  void ShowListNote();

  // IAdminObserver: what the controller tells the window.
  void TitleChanged(const std::string& caption, const std::string& taskBar) override;
  void BusyChanged(bool busy) override;
  void ButtonsChanged() override;
  void StateChanged(TAdminState state) override;
  void SongChanged() override;
  void PlaylistChanged() override;
  void PlayerChanged(TPlayerState state) override;
  void PlayOptionsChanged() override;
  void CatalogueReloaded() override;
  void UpgradeRequested() override;
  void DownloadChanged(TDownloadEvent event, std::int64_t value) override;
  // The program file's transfer runs, or has ended.
  void TransferChanged(const TDownloadProgress& progress, bool running) override;
  // Shown in the status line until the next notice or a click on it.
  void Notice(const std::string& text) override;
  // Puts the status line away while it shows the text.
  void NoticeWithdrawn(const std::string& text) override;

  void SetBusyCursor(bool busy);
  // Redraws the header after a change of the download queue; nothing while no song is on view.
  void RefreshDownloadHeader();
  void TimerDLTimer();
  // Ends the current download's step once its transfer is complete; until then shows its
  // progress.
  void DownloadPollTimer();
  void ShowTransferProgress(const TDownloadProgress& progress);
  // The progress bar and its stop button come and go together.
  void ShowTransferRow(bool shown);
  // The stop button: stops the program file's transfer and the recording's that run now.
  void StopTransfers();
  void ShowReinstallNotice();
  // Ctrl+J and a click on the download bar: the downloads window, made on first use.
  void ShowDownloadsWindow();

  void PaneLinkClick(const std::string& address, bool& handled);
  void LBClick();
  void ShowCurrentRow();
  void Timer1Timer();
  void PlayBarMouseDown(const QPoint& position);
  void PlayBarMouseMove(const QPoint& position);
  bool IsFirstReceiver(QObject* watched) const;
  bool FormShortCut(const QKeyEvent& key);
  // The player's keys and the song page's text size.
  bool PlayerShortCut(const QKeyEvent& key);
  // Draws the play bar again when the player's loop marks are not the ones drawn.
  void ShowLoopMarks();
  bool HistoryMouseButton(QObject* watched, const QMouseEvent& press);

  // A control of the row over the play bar: the gap before it and its width by design.
  struct TRowButton {
    QWidget* Button;
    int Gap;
    int Width;
  };

  std::unique_ptr<TVmAdmin> m_admin;
  TAdminPlayBarPlayer m_player;
  TGraphicsManager* m_graphics = nullptr;
  int m_dpi = 120;
  bool m_shown = false;
  bool m_busyCursor = false;
  std::uint64_t m_nextBlink = 0;
  std::vector<TRowButton> m_buttonRow;
  // The song whose lyrics the lyrics pane holds; none while it holds another page.
  const TVmSong* m_pageSong = nullptr;
  // The widths the user gave the side panes (0: the design width) and whether the user moved
  // a splitter since the window last changed its size.
  TPaneSizes m_paneSizes;
  bool m_panesMoved = false;
  // The width the song panel needs to show the header without a scroll bar.
  int m_headerNeed = 0;

  QWidget* PlayBar = nullptr;
  TPaneSplitter* m_body = nullptr;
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
  // The elapsed and whole time of the recording, at the track's right end.
  QLabel* PlayTime = nullptr;
  QToolButton* BtnPause = nullptr;
  TPlayOptionsBar* m_playOptions = nullptr;
  // The presenter view and the leader's strip (its child widget here).
  TPresenter* m_presenter = nullptr;
  QToolButton* btnPresent = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* TimerDL = nullptr;
  // While a download is current: its progress, and the tick that takes its end back here.
  QProgressBar* DownloadBar = nullptr;
  QTimer* TimerDLPoll = nullptr;
  // Beside the bar while a recording or the program file is transferred.
  QToolButton* DownloadStop = nullptr;
  QWidget* m_transferRow = nullptr;
  bool m_programTransfer = false;
  // The retries of the recording's download so far.
  int m_downloadRetry = 0;
  std::unique_ptr<TDownloadsWindow> m_downloadsWindow;
  std::unique_ptr<TFindWindow> m_findWindow;  // Ctrl+Shift+F: the find in all texts

  // Below everything, shown while it tells what last went wrong.
  QLabel* StatusLine = nullptr;

  THtmlPane* m_playlistPane = nullptr;
  THtmlPane* m_headerPane = nullptr;
  THtmlPane* m_lyricsPane = nullptr;
  THtmlPane* m_listNote = nullptr;
};
