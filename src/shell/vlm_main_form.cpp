// The main window's creation, first show, placement and end.
#include "shell/vlm_main_form.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "shell/design_scale.h"
#include "shell/downloads_window.h"
#include "shell/focus_frame.h"
#include "shell/html_pane.h"
#include "shell/pane_image.h"
#include "shell/pane_widths.h"
#include "shell/play_options_bar.h"
#include "shell/vlm_graphics.h"
#include "system/install_hand_over.h"
#include "system/resources.h"

namespace {

// The playlist pane's width, set in pixels when the pane is made.
constexpr int kPlaylistPaneWidth = 300;

// The buttons float over the backdrop photograph, which is light in places (its sun) and dark
// in others: each sits on a light plate of its own, so its caption reads on any part of it.
const char* const kButtonStyle =
    "QToolButton { background-color: rgba(255, 255, 255, 190); color: black;"
    " border: 1px solid rgba(255, 255, 255, 120); border-radius: 4px; padding: 0 4px; }"
    "QToolButton:hover { background-color: white; border-color: #a0a0a0; }"
    "QToolButton:pressed { background-color: #d8d8d8; }"
    "QToolButton:disabled { color: #7a7a7a; }";

QPixmap ResourcePixmap(const std::string& name) {
  QPixmap picture;
  if (const std::optional<std::string_view> bytes = ResourceStream(name))
    picture.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                         static_cast<uint>(bytes->size()));
  return picture;
}

}  // namespace

TMainForm::TMainForm(const TAdminOptions& options)
    : m_admin(std::make_unique<TVmAdmin>(options)), m_player(*m_admin) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Velmora Player"));
  setWindowIcon(ResourcePixmap("vlm_icon.png"));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
  setAutoFillBackground(true);
  setMouseTracking(true);
  m_dpi = logicalDpiY();

  m_graphics = new TGraphicsManager(m_player, this);
  CreateControls();
  CreatePanes();
  ArrangeControls();
  ConnectHandlers();
  resize(Scaled(1438), Scaled(750));

  m_admin->Observers().Subscribe(*this);
  // Keys reach the window before the focused control sees them.
  qApp->installEventFilter(this);
  Timer1->start();
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  Timer1->stop();
  TimerDL->stop();
  TimerDLPoll->stop();
  SetBusyCursor(false);
  // It follows the controller, which goes next.
  m_downloadsWindow.reset();
  const std::filesystem::path dataFolder = m_admin->Options().DataFolder;
  m_admin.reset();
  if (InstallOnExit) InstallPendingVersion(dataFolder);
}

void TPaneSplitter::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  if (OnResize) OnResize();
}

int TMainForm::Scaled(int designValue) const {
  return DesignScaled(designValue, m_dpi);
}

QToolButton* TMainForm::CreateButton(const char* name, const QRect& design, const char* text,
                                     const char* hint, bool bold) {
  auto* button = new QToolButton(this);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(Scaled(design.x()), Scaled(design.y()), Scaled(design.width()),
                      Scaled(design.height()));
  button->setText(QString::fromUtf8(text));
  button->setToolTip(QString::fromUtf8(hint));
  button->setAutoRaise(true);
  // Tab reaches the buttons; a click leaves the focus where it was.
  button->setFocusPolicy(Qt::TabFocus);
  button->setStyleSheet(QString::fromLatin1(kButtonStyle) +
                        FocusFrameStyle(QStringLiteral("QToolButton")));
  if (bold) {
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
  }
  return button;
}

void TMainForm::CreateControls() {
  PlayBar = new QWidget(this);
  PlayBar->setObjectName(QStringLiteral("PlayBar"));
  PlayBar->setMouseTracking(true);

  m_body = new TPaneSplitter(this);
  m_body->setObjectName(QStringLiteral("Splitter"));
  m_body->setChildrenCollapsible(false);
  SearchBar = new QFrame(this);
  SearchBar->setObjectName(QStringLiteral("SearchBar"));
  LB = new TSongList(SearchBar);
  LB->setObjectName(QStringLiteral("LB"));
  LB->setUniformItemSizes(true);
  LB->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  pnlSong = new QFrame(this);
  pnlSong->setObjectName(QStringLiteral("pnlSong"));
  pnlSong->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pnlSongTop = new QFrame(pnlSong);
  pnlSongTop->setObjectName(QStringLiteral("pnlSongTop"));
  pnlSongNumber = new QLabel(QStringLiteral("123"), pnlSongTop);
  pnlSongNumber->setObjectName(QStringLiteral("pnlSongNumber"));
  pnlSongNumber->setAlignment(Qt::AlignCenter);
  QFont numberFont = pnlSongNumber->font();
  numberFont.setPixelSize(Scaled(40));
  numberFont.setBold(true);
  pnlSongNumber->setFont(numberFont);

  Shadow = new QLabel(this);
  Shadow->setObjectName(QStringLiteral("Shadow"));
  Shadow->setPixmap(ResourcePixmap("shadow.png"));
  Shadow->setScaledContents(true);

  // The controls that float over the lower part of the play bar, in the order of the form.
  btnSearch = CreateButton("btnSearch", {302, 40, 100, 32}, "Search",
                           "Search songs matching the text", false);
  btnOpenSong = CreateButton("btnOpenSong", {648, 40, 94, 32}, "",
                             "Reopen lyrics page of song currently playing", false);
  btnAddPlaylist = CreateButton("btnAddPlaylist", {746, 40, 94, 32}, "",
                                "Add currently playing song to a playlist", false);
  btnPlStart =
      CreateButton("btnPlStart", {1000, 40, 69, 32}, "|<", "Play first song of playlist", true);
  btnPlPrev = CreateButton("btnPlPrev", {1072, 40, 69, 32}, "<",
                           "Play the previous song in the playlist", true);
  btnPlNext = CreateButton("btnPlNext", {1144, 40, 69, 32}, ">",
                           "Play the next song in the playlist", true);
  btnHelp = CreateButton("btnHelp", {515, 40, 104, 32}, "About VLM", "Info page about VLM", false);
  btnShowAll = CreateButton("btnShowAll", {406, 40, 100, 32}, "Show all",
                            "Show all songs in the list", false);
  edSearch = new TSettingsEdit(this);
  edSearch->setObjectName(QStringLiteral("edSearch"));
  edSearch->setGeometry(Scaled(9), Scaled(40), Scaled(288), Scaled(28));
  edSearch->setToolTip(QStringLiteral("Enter song number or search text"));
  btnBack =
      CreateButton("btnBack", {862, 40, 52, 32}, "<<", "Back to the last song you viewed", true);
  btnFwrd = CreateButton("btnFwrd", {920, 40, 52, 32}, ">>",
                         "Forward to next song in your viewing history", true);
  btnStop = CreateButton("btnStop", {1282, 40, 59, 32}, "", "Stop player", true);
  PosBar = new QLabel(QStringLiteral("1234"), this);
  PosBar->setObjectName(QStringLiteral("PosBar"));
  PosBar->setGeometry(Scaled(842), Scaled(9), Scaled(52), Scaled(28));
  PosBar->setAlignment(Qt::AlignCenter);
  PosBar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PosBar->setAutoFillBackground(true);
  QPalette markerColours = PosBar->palette();
  markerColours.setColor(QPalette::Window, Qt::white);
  markerColours.setColor(QPalette::WindowText, QColor(0x40, 0x40, 0x40));
  markerColours.setColor(QPalette::Dark, QColor(0xC0, 0xC0, 0xC0));
  PosBar->setPalette(markerColours);
  PosBar->hide();
  PlayTime = new QLabel(this);
  PlayTime->setObjectName(QStringLiteral("PlayTime"));
  PlayTime->setAlignment(Qt::AlignCenter);
  PlayTime->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PlayTime->setAutoFillBackground(true);
  PlayTime->setPalette(markerColours);
  PlayTime->setAccessibleName(QStringLiteral("Time played and length"));
  PlayTime->hide();
  BtnPause = CreateButton("BtnPause", {1228, 40, 51, 32}, "| |", "Pause/Resume player", true);
  m_playOptions = new TPlayOptionsBar(
      *m_admin, [this](int value) { return Scaled(value); }, QString::fromLatin1(kButtonStyle),
      this);
  m_playOptions->setGeometry(Scaled(1349), Scaled(40), Scaled(300), Scaled(32));

  // What a screen reader says of each button; the captions of several are signs.
  const std::pair<QToolButton*, const char*> spoken[] = {
      {btnSearch, "Search"},
      {btnShowAll, "Show all songs"},
      {btnHelp, "About VLM"},
      {btnOpenSong, "Open the playing song"},
      {btnAddPlaylist, "Add the playing song to a playlist"},
      {btnBack, "Back"},
      {btnFwrd, "Forward"},
      {btnPlStart, "First song of the playlist"},
      {btnPlPrev, "Previous song of the playlist"},
      {btnPlNext, "Next song of the playlist"},
      {BtnPause, "Pause or resume"},
      {btnStop, "Stop the player"}};
  for (const auto& [button, name] : spoken) button->setAccessibleName(QString::fromUtf8(name));

  m_buttonRow = {{btnSearch, 8, 0},      {btnShowAll, 4, 0}, {btnHelp, 8, 0},  {btnOpenSong, 8, 0},
                 {btnAddPlaylist, 8, 0}, {btnBack, 8, 0},    {btnFwrd, 4, 0},  {btnPlStart, 8, 0},
                 {btnPlPrev, 4, 0},      {btnPlNext, 4, 0},  {BtnPause, 4, 0}, {btnStop, 4, 0},
                 {m_playOptions, 8, 0}};
  for (TRowButton& entry : m_buttonRow) entry.Width = entry.Button->width();

  const std::pair<QToolButton*, const char*> pictures[] = {{btnOpenSong, "openlyrics24.png"},
                                                           {btnAddPlaylist, "add_playlist.png"},
                                                           {btnStop, "stop.png"}};
  for (const auto& [button, name] : pictures) {
    const QPixmap picture = ResourcePixmap(name);
    button->setIcon(picture);
    button->setIconSize(QSize(Scaled(picture.width()), Scaled(picture.height())));
  }

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(150);
  TimerDL = new QTimer(this);
  TimerDL->setObjectName(QStringLiteral("TimerDL"));
  TimerDL->setInterval(1000);

  m_transferRow = new QWidget(this);
  m_transferRow->hide();
  DownloadBar = new QProgressBar(m_transferRow);
  DownloadBar->setObjectName(QStringLiteral("DownloadBar"));
  DownloadBar->setFixedHeight(Scaled(18));
  DownloadBar->setAlignment(Qt::AlignCenter);
  DownloadStop = new QToolButton(m_transferRow);
  DownloadStop->setObjectName(QStringLiteral("DownloadStop"));
  DownloadStop->setText(QStringLiteral("Stop"));
  DownloadStop->setToolTip(QStringLiteral("Stop the download"));
  DownloadStop->setAccessibleName(QStringLiteral("Stop the download"));
  DownloadStop->setFixedHeight(Scaled(18));
  TimerDLPoll = new QTimer(this);
  TimerDLPoll->setObjectName(QStringLiteral("TimerDLPoll"));
  TimerDLPoll->setInterval(100);

  StatusLine = new QLabel(this);
  StatusLine->setObjectName(QStringLiteral("StatusLine"));
  StatusLine->setAccessibleName(QStringLiteral("Status"));
  StatusLine->setTextFormat(Qt::PlainText);
  // A long notice is cut at the window's edge (its hover text has it whole) rather than
  // widening the window.
  StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  StatusLine->setContentsMargins(Scaled(6), Scaled(2), Scaled(6), Scaled(2));
  StatusLine->setStyleSheet(QStringLiteral("QLabel { background: #FFF4E0; color: #802000; }"));
  StatusLine->setCursor(Qt::PointingHandCursor);
  StatusLine->installEventFilter(this);
  StatusLine->hide();
}

void TMainForm::CreatePanes() {
  const auto linkClick = [this](const std::string& address, bool& handled) {
    PaneLinkClick(address, handled);
  };
  const auto picture = [](const std::string& name) { return PaneImage(name); };
  m_playlistPane = CreatePane(this, linkClick, {}, picture);
  m_headerPane = CreatePane(pnlSongTop, linkClick, {}, picture);
  m_lyricsPane = CreatePane(pnlSong, linkClick, {}, picture);
  m_listNote = CreatePane(SearchBar, linkClick, {}, picture);
  for (THtmlPane* pane : {m_playlistPane, m_headerPane, m_lyricsPane}) {
    pane->SetMargins(20, 2);
    // A recording's links and marks name it and tell why its download failed.
    pane->ToolTipFor = [this](const std::string& address, const std::vector<std::string>& links) {
      return m_admin->RecordingHoverText(address, links);
    };
  }
  m_listNote->SetMargins(8, 8);
  m_listNote->hide();
  // The header's height follows its content; FitHeader gives it a scroll bar only when it is
  // capped.
  m_headerPane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_headerPane->OnLayout = [this] { FitHeader(); };
  m_lyricsPane->SetTextSelection(true);
}

// Top to bottom: the play bar and its shadow over the full width; below them the song list on
// the left, the playlists on the right and the song page between them, with splitters between
// the three.
void TMainForm::ArrangeControls() {
  PlayBar->setFixedHeight(Scaled(74));
  Shadow->setFixedHeight(Scaled(10));
  pnlSongTop->setFixedHeight(Scaled(88));
  // The number keeps its place at the top when the header grows taller.
  pnlSongNumber->setFixedSize(Scaled(130), Scaled(88));

  auto* searchBar = new QVBoxLayout(SearchBar);
  searchBar->setContentsMargins(0, 0, 0, 0);
  searchBar->addWidget(LB);
  searchBar->addWidget(m_listNote);

  auto* songTop = new QHBoxLayout(pnlSongTop);
  songTop->setContentsMargins(0, 0, 0, 0);
  songTop->setSpacing(0);
  songTop->addWidget(pnlSongNumber, 0, Qt::AlignTop);
  songTop->addWidget(m_headerPane);

  auto* song = new QVBoxLayout(pnlSong);
  song->setContentsMargins(0, 0, 0, 0);
  song->setSpacing(0);
  song->addWidget(pnlSongTop);
  auto* transfer = new QHBoxLayout(m_transferRow);
  transfer->setContentsMargins(0, 0, 0, 0);
  transfer->setSpacing(Scaled(4));
  transfer->addWidget(DownloadBar, 1);
  transfer->addWidget(DownloadStop);
  song->addWidget(m_transferRow);
  song->addWidget(m_lyricsPane);

  m_body->addWidget(SearchBar);
  m_body->addWidget(pnlSong);
  m_body->addWidget(m_playlistPane);
  // A new window size goes to the song panel first; ArrangePanes then shares it out.
  m_body->setStretchFactor(1, 1);
  m_body->OnResize = [this] { ArrangePanes(); };
  connect(m_body, &QSplitter::splitterMoved, this, [this] { PanesMoved(); });

  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->setSpacing(0);
  window->addWidget(PlayBar);
  window->addWidget(Shadow);
  window->addWidget(m_body);
  window->addWidget(StatusLine);

  // Tab goes along the row, then to the list and the panes, whose links it visits in turn.
  std::vector<QWidget*> tabOrder = {edSearch,       btnSearch, btnShowAll, btnHelp,    btnOpenSong,
                                    btnAddPlaylist, btnBack,   btnFwrd,    btnPlStart, btnPlPrev,
                                    btnPlNext,      BtnPause,  btnStop};
  for (QWidget* stop : m_playOptions->TabStops()) tabOrder.push_back(stop);
  tabOrder.insert(tabOrder.end(), {LB, m_headerPane, m_lyricsPane, m_playlistPane, DownloadStop});
  for (std::size_t i = 1; i < tabOrder.size(); ++i)
    QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // The floating controls lie over the play bar.
  for (QWidget* control :
       std::initializer_list<QWidget*>{btnSearch, btnOpenSong, btnAddPlaylist, btnPlStart,
                                       btnPlPrev, btnPlNext, btnHelp, btnShowAll, edSearch, btnBack,
                                       btnFwrd, btnStop, PosBar, PlayTime, BtnPause, m_playOptions})
    control->raise();
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (std::exchange(m_shown, true)) return;
  FormShow();
}

void TMainForm::FormShow() {
  m_graphics->Attach(PlayBar, ResourceText("backdrop.jpg"));
  m_graphics->SetMarkerWidth(PosBar->width());
  // Room for the longest time that a recording of up to 99 minutes shows.
  const int timeWidth =
      PlayTime->fontMetrics().horizontalAdvance(QStringLiteral("88:88 / 88:88")) + Scaled(12);
  m_graphics->SetTrackEndReserve(timeWidth + Scaled(6));
  PlayTime->resize(timeWidth, PosBar->height());
  PlacePlayTime();
  LayoutButtonRow();
  {
    const TBusyGuard busy(*m_admin);
    PlaceByDefault();
    m_admin->Settings().RegisterControls({{this, nullptr}, {nullptr, edSearch}});
    m_paneSizes = m_admin->Settings().PaneSizes();
    ArrangePanes();
    RefreshPlaylistPane();
    FillSongList(true);
    m_admin->ShowStartSong();
    m_admin->QueueKeptDownloads();
  }
  PlayBar->update();
  m_admin->SetState(asIdle);
  // Told over the window once it is up, from the message loop.
  QTimer::singleShot(0, this, [this] { m_admin->ShowStartNotice(); });
}

// The buttons at their design places when the window is wide enough; otherwise the search box
// and the buttons give way, in proportion, each down to what its content needs. The play bar
// is never narrower than the row at its narrowest, so no button leaves the window.
void TMainForm::LayoutButtonRow() {
  const int left = edSearch->x();
  const int searchWidth = Scaled(288);
  const int searchLeast = Scaled(120);
  int designEnd = left + searchWidth;
  int spare = searchWidth - searchLeast;
  std::vector<int> least;
  for (const TRowButton& entry : m_buttonRow) {
    least.push_back(std::min(entry.Width, entry.Button->sizeHint().width()));
    designEnd += entry.Gap + entry.Width;
    spare += entry.Width - least.back();
  }
  const int margin = Scaled(4);
  PlayBar->setMinimumWidth(designEnd - spare + margin);
  const int overflow = std::clamp(designEnd + margin - width(), 0, spare);
  // Each control gives up the same share of its spare width.
  const double share = spare > 0 ? static_cast<double>(overflow) / spare : 0;
  const auto Narrowed = [share](int design, int leastWidth) {
    return design - static_cast<int>(std::lround((design - leastWidth) * share));
  };
  edSearch->resize(Narrowed(searchWidth, searchLeast), edSearch->height());
  int x = edSearch->x() + edSearch->width();
  for (std::size_t i = 0; i < m_buttonRow.size(); ++i) {
    const TRowButton& entry = m_buttonRow[i];
    entry.Button->setGeometry(x + entry.Gap, entry.Button->y(), Narrowed(entry.Width, least[i]),
                              entry.Button->height());
    x = entry.Button->x() + entry.Button->width();
  }
  // The backdrop's sun, light as the buttons' plates, never lies behind one: it goes into the
  // room right of the row when that holds it, else behind the search box, whose white field
  // covers its lower half.
  const int room = width() - x - 2 * margin;
  m_graphics->PlaceSun(room >= m_graphics->SunWidth() ? x + margin + room / 2
                                                      : edSearch->x() + edSearch->width() / 2);
}

// 5 % of the primary work area left free at the left, right and top, 10 % at the bottom.
void TMainForm::PlaceByDefault() {
  const std::vector<TRect> areas = Platform().Ui->MonitorWorkAreas();
  if (areas.empty()) return;
  const TRect& area = areas.front();
  const int dx = area.Width() / 20;
  const int dy = area.Height() / 20;
  const int left = area.Left + dx;
  const int top = area.Top + dy;
  SetBounds({left, top, left + area.Width() - 2 * dx, top + area.Height() - 3 * dy});
}

void TMainForm::BringToFront() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (m_paneSizes.List > 0 || m_paneSizes.Playlist > 0)
    m_admin->Settings().SetPaneSizes(m_paneSizes);
  m_admin->PrepareClose();
  event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new size is the program's to share out again.
  m_panesMoved = false;
  if (m_shown) {
    LayoutButtonRow();
    PlacePlayTime();
  }
}

void TMainForm::PlacePlayTime() {
  const TTrack& track = m_graphics->Track();
  PlayTime->setGeometry(track.Right + Scaled(6), track.Top + 1, PlayTime->width(),
                        track.Bottom - track.Top);
}

// The side panes keep the widths the user gave them (the design widths until then) as long as
// the song panel keeps half the window and room for the whole header; otherwise they give way.
void TMainForm::ArrangePanes() {
  const int panes = m_body->width() - 2 * m_body->handleWidth();
  const int list = m_paneSizes.List > 0 ? m_paneSizes.List : Scaled(300);
  const int playlist = m_paneSizes.Playlist > 0 ? m_paneSizes.Playlist : kPlaylistPaneWidth;
  const int sideMinimum = Scaled(100);
  const TPaneWidths widths =
      SplitPaneWidths(panes, list, playlist, std::max(width() / 2, m_headerNeed), sideMinimum);
  m_body->setSizes({widths.List, widths.Song, widths.Playlist});
}

void TMainForm::PanesMoved() {
  const QList<int> sizes = m_body->sizes();
  m_paneSizes = {sizes.value(0), sizes.value(2)};
  m_panesMoved = true;
}

// The header is as high as its content, at least as the number panel and at most half the
// song panel; the lyrics pane takes the rest.
void TMainForm::FitHeader() {
  int height = static_cast<int>(std::ceil(m_headerPane->document()->size().height()));
  if (m_headerPane->IsWiderThanView())
    height += m_headerPane->horizontalScrollBar()->sizeHint().height();
  const int least = Scaled(88);
  const int most = std::max(least, pnlSong->height() / 2);
  m_headerPane->setVerticalScrollBarPolicy(height > most ? Qt::ScrollBarAsNeeded
                                                         : Qt::ScrollBarAlwaysOff);
  const int fitted = std::clamp(height, least, most);
  if (pnlSongTop->height() != fitted) pnlSongTop->setFixedHeight(fitted);
}

TRect TMainForm::Bounds() const {
  // A window's position includes its frame, its size does not; restoring the same pair puts
  // the window back exactly, with or without a frame.
  const QPoint position = pos();
  return {position.x(), position.y(), position.x() + width(), position.y() + height()};
}

void TMainForm::SetBounds(const TRect& bounds) {
  resize(bounds.Width(), bounds.Height());
  move(bounds.Left, bounds.Top);
  // Before the window manager has framed the window (its first show), the toolkit takes a move
  // of a window that already exists for the place of its client area, and the frame lands above
  // and left of the point stored: the window would creep at each start. Saying that the point
  // is the frame's makes the window manager put the frame there.
  if (QWindow* window = windowHandle()) window->setFramePosition(QPoint(bounds.Left, bounds.Top));
}

bool TMainForm::IsMaximized() const {
  return isMaximized();
}

void TMainForm::SetMaximized(bool maximized) {
  setWindowState(maximized ? windowState() | Qt::WindowMaximized
                           : windowState() & ~Qt::WindowMaximized);
}
