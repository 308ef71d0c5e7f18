// The main window's handlers: controls, keys, the timer, pane links and the controller's
// notifications.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "shell/downloads_window.h"
#include "shell/html_pane.h"
#include "shell/play_options_bar.h"
#include "shell/vlm_graphics.h"
#include "shell/vlm_main_form.h"
#include "util/desktop.h"
#include "util/text_utils.h"
#include "util/waits.h"

namespace {

constexpr qsizetype kMaxTaskBarTitle = 1000;

// Shown where the song list would be. The link is the about page's own for the translation
// update.
const char* const kEmptyCatalogueNote =
    "<p>There are no songs on this computer yet: to fetch them from the server, "
    "<a href=\"cmd:update=vm.xml\">click here</a>.</p>";
const char* const kNoSongsFoundNote = "<p>No songs found</p>";

// The width a document needs at the least, where lines cannot be broken any further. The copy
// asks the pane for its pictures, as the pane's own document does.
int LeastWidth(const QTextDocument& document, QObject* pane) {
  const std::unique_ptr<QTextDocument> copy(document.clone(pane));
  copy->setTextWidth(1);
  return static_cast<int>(std::ceil(copy->size().width()));
}

// The product's web page without its scheme, as the notice shows it.
std::string ProductPageWithoutScheme() {
  const std::string page = vlm::build::kProductPage;
  const std::size_t scheme = page.find("://");
  return scheme == std::string::npos ? page : page.substr(scheme + 3);
}

}  // namespace

void TMainForm::ConnectHandlers() {
  connect(btnSearch, &QToolButton::clicked, this, [this] { FillSongList(false); });
  connect(btnShowAll, &QToolButton::clicked, this, [this] { FillSongList(true); });
  connect(btnHelp, &QToolButton::clicked, this, [this] { m_admin->ShowSong(nullptr); });
  connect(btnOpenSong, &QToolButton::clicked, this, [this] { m_admin->OpenPlayingSong(); });
  connect(btnAddPlaylist, &QToolButton::clicked, this,
          [this] { m_admin->AddCurrentToPlaylist(nullptr); });
  connect(btnBack, &QToolButton::clicked, this, [this] { m_admin->GoBack(); });
  connect(btnFwrd, &QToolButton::clicked, this, [this] { m_admin->GoForward(); });
  // NavigatePlaylist: the tag of the button is the direction.
  const std::pair<QToolButton*, int> playlistButtons[] = {
      {btnPlStart, 0}, {btnPlPrev, -1}, {btnPlNext, 1}};
  for (const auto& [button, direction] : playlistButtons)
    connect(button, &QToolButton::clicked, this,
            [this, direction] { m_admin->Player().PlayNext(direction); });
  connect(BtnPause, &QToolButton::clicked, this, [this] { m_admin->Player().PauseResume(); });
  connect(btnStop, &QToolButton::clicked, this, [this] { m_admin->Player().StopPlayer(); });
  connect(edSearch, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  // Enter in the search box is a click on "Search", which does nothing while it is disabled.
  connect(edSearch, &QLineEdit::returnPressed, btnSearch, &QToolButton::click);
  // A mouse press makes a row current before it selects it, so only the click that follows
  // shows the song; keys select the row they make current, and show it at once.
  connect(LB, &TSongList::CurrentRowChanged, this, [this] { LBClick(); });
  connect(LB, &TSongList::clicked, this, [this] { LBClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(TimerDL, &QTimer::timeout, this, [this] { TimerDLTimer(); });
  connect(TimerDLPoll, &QTimer::timeout, this, [this] { DownloadPollTimer(); });
  connect(DownloadStop, &QToolButton::clicked, this, [this] { StopTransfers(); });
}

void TMainForm::UpgradeRequested() {
  InstallOnExit = true;
  close();
}

void TMainForm::StateChanged(TAdminState state) {
  const bool idle = state == asIdle;
  LB->setEnabled(idle);
  m_listNote->setEnabled(idle);
  m_headerPane->setEnabled(idle);
  m_playlistPane->setEnabled(idle);
  UpdateButtons();
}

void TMainForm::CatalogueReloaded() {
  RefreshPlaylistPane();
  FillSongList(true);
}

void TMainForm::TitleChanged(const std::string& caption, const std::string& taskBar) {
  setWindowTitle(QString::fromStdString(caption));
  setWindowIconText(QString::fromStdString(taskBar).left(kMaxTaskBarTitle));
}

void TMainForm::BusyChanged(bool busy) {
  SetBusyCursor(busy);
  UpdateButtons();
}

void TMainForm::PlaylistChanged() {
  RefreshPlaylistPane();
  ShowSongParts(true, false);
  UpdateButtons();
}

void TMainForm::SongChanged() {
  ShowSongParts(true, true);
  SelectSongRow();
  UpdateButtons();
}

void TMainForm::PlayerChanged(TPlayerState /*state*/) {
  RefreshPlaylistPane();
  ShowSongParts(true, false);
  UpdateButtons();
  MoveMarker();
  // The track's outline comes and goes with the player.
  PlayBar->update();
  // The panes and the play bar show the new player state before the fade starts.
  Platform().Ui->ProcessMessages();
  m_graphics->Tick(true);
}

void TMainForm::ButtonsChanged() {
  UpdateButtons();
}

void TMainForm::PlayOptionsChanged() {
  // The playlist pane shows the loop setting.
  RefreshPlaylistPane();
  m_playOptions->Refresh();
}

void TMainForm::SetBusyCursor(bool busy) {
  if (busy == m_busyCursor) return;
  m_busyCursor = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TMainForm::DownloadChanged(TDownloadEvent event, std::int64_t value) {
  switch (event) {
    case TDownloadEvent::QueueChanged:
      if (value <= 0)
        TimerDL->stop();
      else if (!TimerDL->isActive())
        TimerDL->start();
      break;
    case TDownloadEvent::Started:
      TimerDL->stop();
      m_downloadRetry = 0;
      DownloadBar->setRange(0, 0);
      ShowTransferRow(true);
      TimerDLPoll->start();
      RefreshDownloadHeader();
      break;
    case TDownloadEvent::Saved:
    case TDownloadEvent::Failed:
    case TDownloadEvent::Stopped:
    case TDownloadEvent::Queued:
    case TDownloadEvent::Removed:
      RefreshDownloadHeader();
      break;
    case TDownloadEvent::Retrying:
      m_downloadRetry = static_cast<int>(value);
      ShowTransferProgress(m_admin->Downloads().Progress());
      RefreshDownloadHeader();
      break;
    case TDownloadEvent::TlsMissing:
      ShowReinstallNotice();
      break;
  }
}

void TMainForm::RefreshDownloadHeader() {
  // Without a song on view no header shows a recording, and the pane may hold an update's page
  // that a download ending meanwhile must not replace with the about page.
  if (m_admin->CurrentSong() != nullptr) ShowSongParts(true, false);
}

void TMainForm::TimerDLTimer() {
  if (!m_admin->Downloads().HasPendingDownloads()) return;
  WaitProcessingMessages(100);
  m_admin->DownloadNext();
}

void TMainForm::DownloadPollTimer() {
  // Stopped while the step may end: its notices can show a modal box, whose own event loop must
  // not run this again.
  TimerDLPoll->stop();
  if (!m_admin->Downloads().PollDownload()) {
    if (!m_programTransfer) ShowTransferRow(false);
    return;
  }
  ShowTransferProgress(m_admin->Downloads().Progress());
  TimerDLPoll->start();
}

void TMainForm::TransferChanged(const TDownloadProgress& progress, bool running) {
  m_programTransfer = running;
  if (m_programTransfer) {
    ShowTransferProgress(progress);
    ShowTransferRow(true);
  } else if (m_admin->Downloads().CurrentDownload() == nullptr) {
    ShowTransferRow(false);
  }
}

void TMainForm::Notice(const std::string& text) {
  const QString line = QString::fromStdString(text);
  StatusLine->setText(line);
  StatusLine->setToolTip(line + QStringLiteral("\n(click to close)"));
  StatusLine->show();
}

void TMainForm::NoticeWithdrawn(const std::string& text) {
  if (StatusLine->text() == QString::fromStdString(text)) StatusLine->hide();
}

void TMainForm::ShowTransferProgress(const TDownloadProgress& progress) {
  // A recording's download that failed in a way that may pass is tried again: the bar says so.
  const int retries = std::max(m_admin->Downloads().CurrentRetry().Count, m_downloadRetry);
  const QString retry = m_downloadRetry > 0 && !m_programTransfer
                            ? QStringLiteral("Retry %1 of %2: ").arg(m_downloadRetry).arg(retries)
                            : QString();
  if (progress.Total <= 0) {
    if (retry.isEmpty()) {
      DownloadBar->setRange(0, 0);
    } else {
      DownloadBar->setRange(0, 1);
      DownloadBar->setValue(0);
      DownloadBar->setFormat(retry + QStringLiteral("waiting"));
    }
    return;
  }
  const QLocale locale;
  const std::int64_t received = std::min(progress.Received, progress.Total);
  DownloadBar->setRange(0, 1000);
  DownloadBar->setValue(static_cast<int>(received * 1000 / progress.Total));
  DownloadBar->setFormat(retry + QStringLiteral("Downloading: %1 of %2")
                                     .arg(locale.formattedDataSize(received),
                                          locale.formattedDataSize(progress.Total)));
}

void TMainForm::ShowTransferRow(bool shown) {
  m_transferRow->setVisible(shown);
}

void TMainForm::ShowDownloadsWindow() {
  if (!m_downloadsWindow) m_downloadsWindow = std::make_unique<TDownloadsWindow>(*m_admin, this);
  m_downloadsWindow->show();
  m_downloadsWindow->raise();
  m_downloadsWindow->activateWindow();
}

void TMainForm::StopTransfers() {
  // The update's own stop, as its stop link gives it; the update then ends its download.
  if (m_programTransfer) m_admin->HandleLink("cmd:stop_update");
  m_admin->Downloads().CancelDownload();
}

void TMainForm::ShowReinstallNotice() {
  const std::string page = ProductPageWithoutScheme();
  Platform().Ui->MessageBox(
      "Sorry, I have to ask you to install the latest version of VLM again.\r\r"
      "Updating to the latest version of VLM from the \"About VLM\" page is usually enough,\r"
      "but this new version requires a full installation, by downloading the VLM installer\r"
      "file and going through the standard installation process.\r\r"
      "Sorry for the inconvenience. Download the latest version at " +
          page +
          "\r\rI will try to open the download page in your browser after you close this "
          "message.",
      std::string(), TMsgButtons::mbOk, TMsgKind::mkInformation);
  OpenAddress("https://" + page);
}

void TMainForm::RefreshHeader() {
  const QString before = m_headerPane->LoadedText();
  LoadPane(*m_headerPane, m_admin->HeaderText(), false);
  if (m_headerPane->LoadedText() == before) return;
  const int need = pnlSong->frameWidth() * 2 + pnlSongNumber->width() +
                   LeastWidth(*m_headerPane->document(), m_headerPane);
  if (need == m_headerNeed) return;
  m_headerNeed = need;
  // Panes the user has just moved stay where they are until the window changes its size.
  if (!m_panesMoved) ArrangePanes();
}

void TMainForm::RefreshPlaylistPane() {
  LoadPane(*m_playlistPane, m_admin->PlaylistPaneText(), true);
  RefreshHeader();
}

void TMainForm::ShowSongParts(bool header, bool page) {
  TVmSong* song = m_admin->CurrentSong();
  if (song == nullptr) {
    ShowPage(m_admin->AboutPageText());
    return;
  }
  if (page) {
    pnlSongNumber->setText(QString::number(song->Number()));
    pnlSongTop->show();
    // The same song rebuilt (a new layout, a new text size) stays where the user was reading.
    LoadPane(*m_lyricsPane, m_admin->LyricsText(), song == m_pageSong);
    m_pageSong = song;
  }
  if (header) RefreshHeader();
}

void TMainForm::ShowPage(const std::string& text) {
  pnlSongTop->hide();
  LoadPane(*m_lyricsPane, text, false);
  m_pageSong = nullptr;
}

void TMainForm::UpdateButtons() {
  const bool busy = m_admin->IsBusy();
  btnSearch->setEnabled(!busy && !Trim(edSearch->text().toStdString()).empty());
  btnOpenSong->setEnabled(m_admin->CanOpenPlayingSong());
  btnAddPlaylist->setEnabled(m_admin->HasCurrentRecording());
  btnShowAll->setEnabled(!busy && LB->Count() < MaxSongNumber);
  btnBack->setEnabled(m_admin->CanGoBack());
  btnFwrd->setEnabled(m_admin->CanGoForward());
  btnPlStart->setEnabled(m_admin->Player().CanNavigate(0));
  btnPlPrev->setEnabled(m_admin->Player().CanNavigate(-1));
  btnPlNext->setEnabled(m_admin->Player().CanNavigate(1));
  btnHelp->setEnabled(!busy);
  edSearch->setEnabled(m_admin->State() == asIdle);
  const bool playerActive = m_admin->Player().IsPlayerActive(true);
  btnStop->setEnabled(playerActive);
  BtnPause->setEnabled(playerActive);
  m_playOptions->Refresh();
  ShowLoopMarks();
  BlinkPause();
}

void TMainForm::FillSongList(bool all) {
  const std::string currentTag = m_admin->CurrentSongTag();
  const TBusyGuard busy(*m_admin);
  std::vector<TVmSong*> songs =
      m_admin->Catalogue().Search(all ? std::string() : edSearch->text().toStdString());
  int selected = -1;
  for (std::size_t row = 0; row < songs.size(); ++row) {
    if (songs[row]->Tag == currentTag) selected = static_cast<int>(row);
  }

  // Filling and selecting are no clicks: no song is shown for them.
  const QSignalBlocker quiet(LB);
  LB->Songs().SetSongs(std::move(songs));
  SelectRow(selected);
  ShowListNote();
}

void TMainForm::SelectSongRow() {
  SelectRow(LB->Songs().RowOf(m_admin->CurrentSong()));
}

// Selecting is no click: no song is shown for it.
void TMainForm::SelectRow(int row) {
  const QSignalBlocker quiet(LB);
  if (row < 0) {
    LB->clearSelection();
    return;
  }
  LB->SelectRow(row);
}

// An empty list says why it is empty: a catalogue without songs offers to fetch them, an
// empty search result says so.
void TMainForm::ShowListNote() {
  const char* note = nullptr;
  if (m_admin->Catalogue().SongCount() == 0)
    note = kEmptyCatalogueNote;
  else if (LB->Count() == 0)
    note = kNoSongsFoundNote;
  LB->setVisible(note == nullptr);
  m_listNote->setVisible(note != nullptr);
  if (note != nullptr) LoadPane(*m_listNote, note, false);
}

void TMainForm::LBClick() {
  if (m_admin->State() == asUpdating) return;
  if (TVmSong* song = LB->SelectedCurrentSong()) m_admin->ShowSong(song);
}

void TMainForm::ShowCurrentRow() {
  if (LB->SelectCurrentRow()) LBClick();
}

void TMainForm::PaneLinkClick(const std::string& address, bool& handled) {
  // While busy the click stays unhandled and is lost: a second command must not start. The
  // stop link of a running update starts nothing and is what the update waits for.
  if (m_admin->IsBusy() && address != "cmd:stop_update") return;
  handled = true;
  std::string prefix;
  if (CtrlDown()) prefix += "CTRL+";
  if (ShiftDown()) prefix += "SHIFT+";
  m_admin->HandleLink(prefix + address);
}

void TMainForm::Timer1Timer() {
  if (m_admin->Player().IsPlayerActive(true)) {
    MoveMarker();
    m_admin->Player().PollPlayer();
    ShowLoopMarks();
  }
  // The sleep timer's minutes run down.
  if (m_admin->Player().SleepTimerOn()) m_playOptions->Refresh();
  BlinkPause();
  m_graphics->Tick(false);
}

void TMainForm::MoveMarker() {
  if (!m_admin->Player().IsPlayerActive(true)) {
    PosBar->hide();
    PlayTime->hide();
    return;
  }
  PlayTime->setText(QString::fromStdString(MinutesSeconds(m_admin->Player().PlayerPosition()) +
                                           " / " +
                                           MinutesSeconds(m_admin->Player().PlayerLength())));
  PlayTime->show();
  const TMarkerPlace place = m_graphics->MarkerPlace(PosBar->width());
  PosBar->move(place.X, PosBar->y());
  const TVmMedia* recording = m_admin->Player().CurrentRecording();
  const TVmSong* song = recording != nullptr ? recording->Song() : nullptr;
  PosBar->setText(song != nullptr ? QString::number(song->Number()) : QString());
  if (PosBar->isHidden()) {
    PosBar->setGeometry(place.X, place.Top + 1, PosBar->width(), place.Bottom - place.Top);
    PosBar->show();
  }
  PosBar->repaint();
}

void TMainForm::ShowLoopMarks() {
  TLoopMarks marks;
  if (m_admin->Player().IsPlayerActive(true)) marks = m_player.LoopMarks();
  if (marks != m_graphics->DrawnMarks()) PlayBar->update();
}

void TMainForm::PlayOrPause() {
  TVmPlayer& player = m_admin->Player();
  if (player.PlayerState() == mpPlaying || player.PlayerState() == mpPaused) {
    player.PauseResume();
    return;
  }
  if (player.IsPlayerActive(true)) return;
  if (player.CurrentRecording() != nullptr) {
    player.Play();
    return;
  }
  TVmSong* song = m_admin->CurrentSong();
  if (song == nullptr) return;
  for (TVmMedia* recording : song->ShownRecordings()) {
    if (recording->DownloadStatus() == dsOnDisk) {
      player.PlayAlone(recording);
      return;
    }
  }
}

void TMainForm::BlinkPause() {
  const std::uint64_t now = Platform().Clock->TickCount64();
  if (m_admin->PlayerState() == mpPaused) {
    if (now < m_nextBlink) return;
    const bool shown = !BtnPause->text().isEmpty();
    BtnPause->setText(shown ? QString() : QStringLiteral("| |"));
    m_nextBlink = now + (shown ? 250 : 600);
  } else if (m_nextBlink != 0) {
    m_nextBlink = 0;
    BtnPause->setText(QStringLiteral("| |"));
  }
}

void TMainForm::PlayBarMouseDown(const QPoint& position) {
  m_graphics->SeekAt(position.x(), position.y(), PosBar->width());
}

void TMainForm::PlayBarMouseMove(const QPoint& position) {
  const bool overTrack =
      m_admin->Player().IsPlayerActive(false) && m_graphics->HitTest(position.x(), position.y());
  const Qt::CursorShape shape = overTrack ? Qt::UpArrowCursor : Qt::ArrowCursor;
  if (PlayBar->cursor().shape() != shape) PlayBar->setCursor(shape);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // A quick second press arrives as a double click; it seeks like any press.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (HistoryMouseButton(watched, *static_cast<QMouseEvent*>(event))) return true;
      // A click puts the notice away.
      if (watched == StatusLine) {
        StatusLine->hide();
        return true;
      }
      if (watched == PlayBar)
        PlayBarMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (watched == DownloadBar) ShowDownloadsWindow();
      break;
    case QEvent::Resize:
      if (watched == pnlSong) FitHeader();
      break;
    case QEvent::MouseMove:
      // The window's own pointer moves count too; the play bar sits at its top-left corner.
      if (watched == PlayBar || watched == this)
        PlayBarMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
      break;
    case QEvent::KeyPress:
      if (IsFirstReceiver(watched)) return FormShortCut(*static_cast<QKeyEvent*>(event));
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// A key goes to the window's focused control (the window itself when none has the focus) and
// from there to its parents; the window's keys act only on the first delivery.
bool TMainForm::IsFirstReceiver(QObject* watched) const {
  QWidget* focused = focusWidget();
  return watched == (focused != nullptr ? focused : this);
}

bool TMainForm::FormShortCut(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Escape) return m_admin->Player().StopIfActive();
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  if (key.key() == Qt::Key_C && modifiers.testFlag(Qt::ControlModifier)) {
    const std::string selection = m_lyricsPane->SelectionText();
    if (!selection.empty()) Platform().Ui->SetClipboardText(selection);
    return false;
  }
  if ((key.key() == Qt::Key_Left && modifiers == Qt::AltModifier) || key.key() == Qt::Key_Back) {
    m_admin->GoBack();
    return true;
  }
  if ((key.key() == Qt::Key_Right && modifiers == Qt::AltModifier) ||
      key.key() == Qt::Key_Forward) {
    m_admin->GoForward();
    return true;
  }
  if (key.key() == Qt::Key_D && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
    m_admin->DownloadAllOfSong();
    return true;
  }
  if (key.key() == Qt::Key_J && modifiers == Qt::ControlModifier) {
    ShowDownloadsWindow();
    return true;
  }
  if (key.key() == Qt::Key_F && modifiers == Qt::ControlModifier) {
    edSearch->setFocus(Qt::ShortcutFocusReason);
    edSearch->selectAll();
    return true;
  }
  if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && focusWidget() == LB) {
    ShowCurrentRow();
    return true;
  }
  return PlayerShortCut(key);
}

bool TMainForm::PlayerShortCut(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  // Space presses a focused button or slider, as everywhere, and is text in a text field.
  QWidget* focused = focusWidget();
  if (key.key() == Qt::Key_Space && modifiers == Qt::NoModifier &&
      qobject_cast<QLineEdit*>(focused) == nullptr &&
      qobject_cast<QAbstractButton*>(focused) == nullptr &&
      qobject_cast<QAbstractSlider*>(focused) == nullptr) {
    if (!m_admin->IsBusy()) PlayOrPause();
    return true;
  }
  if (modifiers.testFlag(Qt::ControlModifier)) {
    // Ctrl+Plus is Ctrl+= on keyboards that need Shift for the plus.
    int step = 0;
    if (key.key() == Qt::Key_Plus || key.key() == Qt::Key_Equal)
      step = 1;
    else if (key.key() == Qt::Key_Minus)
      step = -1;
    else if (key.key() != Qt::Key_0)
      return false;
    if (!m_admin->IsBusy()) m_admin->ChangeTextSize(step);
    return true;
  }
  // Letters typed into a text field are its own.
  if (qobject_cast<QLineEdit*>(focusWidget()) != nullptr || m_admin->IsBusy()) return false;
  if (!m_playOptions->PlayerKey(key)) return false;
  ShowLoopMarks();
  return true;
}

// The mouse's back and forward buttons move through the history anywhere in the window.
bool TMainForm::HistoryMouseButton(QObject* watched, const QMouseEvent& press) {
  if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this) return false;
  if (press.button() == Qt::BackButton) {
    m_admin->GoBack();
    return true;
  }
  if (press.button() == Qt::ForwardButton) {
    m_admin->GoForward();
    return true;
  }
  return false;
}
