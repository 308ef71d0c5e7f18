// The main window's creation, first show, placement and end.
#include "shell/vlm_main_form.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <utility>

#include "shell/busy_section.h"
#include "shell/html_pane.h"
#include "shell/pane_image.h"
#include "shell/vlm_graphics.h"
#include "system/install_hand_over.h"
#include "system/resources.h"

namespace {

// The window was designed at this density; every design value is scaled to the screen's.
constexpr int kDesignDpi = 120;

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

  m_admin->OnNotify = [this](TAdminEvent code, const std::string& text, std::int64_t kind,
                             std::int64_t) { OnNotify(code, text, kind); };
  // Keys reach the window before the focused control sees them.
  qApp->installEventFilter(this);
  Timer1->start();
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  Timer1->stop();
  SetBusyCursor(false);
  const std::filesystem::path dataFolder = m_admin->Options().DataFolder;
  m_admin.reset();
  if (InstallOnExit) InstallPendingVersion(dataFolder);
}

void TSongList::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    event->ignore();
    return;
  }
  QListWidget::keyPressEvent(event);
}

int TMainForm::Scaled(int designValue) const {
  return (designValue * m_dpi + kDesignDpi / 2) / kDesignDpi;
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
  button->setFocusPolicy(Qt::NoFocus);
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
                           "Play the previus song in the playlist", true);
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
  BtnPause = CreateButton("BtnPause", {1228, 40, 51, 32}, "| |", "Pause/Resume player", true);

  const std::pair<QToolButton*, const char*> pictures[] = {{btnOpenSong, "openlyrics24.png"},
                                                           {btnAddPlaylist, "add_playlist.png"},
                                                           {btnStop, "stop.png"}};
  for (const auto& [button, name] : pictures) {
    const QPixmap picture = ResourcePixmap(name);
    button->setIcon(picture);
    button->setIconSize(QSize(Scaled(picture.width()), Scaled(picture.height())));
  }
  // Adding to a playlist and moving through one need the playlists, which the controller does
  // not keep.
  for (QToolButton* button : {btnAddPlaylist, btnPlStart, btnPlPrev, btnPlNext})
    button->setEnabled(false);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(150);
}

void TMainForm::CreatePanes() {
  const auto linkClick = [this](const std::string& address, bool& handled) {
    PaneLinkClick(address, handled);
  };
  const auto picture = [](const std::string& name) { return PaneImage(name); };
  m_playlistPane = CreatePane(this, linkClick, {}, picture);
  m_headerPane = CreatePane(pnlSongTop, linkClick, {}, picture);
  m_lyricsPane = CreatePane(pnlSong, linkClick, {}, picture);
  for (THtmlPane* pane : {m_playlistPane, m_headerPane, m_lyricsPane}) pane->SetMargins(20, 2);
  m_playlistPane->setFixedWidth(300);
  // The header is as high as its panel; with the fonts here its cells' bottom padding alone
  // would call up a scroll bar.
  m_headerPane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_lyricsPane->SetTextSelection(true);
}

// Top to bottom: the play bar and its shadow over the full width; below them the song list on
// the left, the playlists on the right and the song page between them.
void TMainForm::ArrangeControls() {
  PlayBar->setFixedHeight(Scaled(74));
  Shadow->setFixedHeight(Scaled(10));
  SearchBar->setFixedWidth(Scaled(300));
  pnlSongTop->setFixedHeight(Scaled(88));
  pnlSongNumber->setFixedWidth(Scaled(130));

  auto* searchBar = new QVBoxLayout(SearchBar);
  searchBar->setContentsMargins(0, 0, 0, 0);
  searchBar->addWidget(LB);

  auto* songTop = new QHBoxLayout(pnlSongTop);
  songTop->setContentsMargins(0, 0, 0, 0);
  songTop->setSpacing(0);
  songTop->addWidget(pnlSongNumber);
  songTop->addWidget(m_headerPane);

  auto* song = new QVBoxLayout(pnlSong);
  song->setContentsMargins(0, 0, 0, 0);
  song->setSpacing(0);
  song->addWidget(pnlSongTop);
  song->addWidget(m_lyricsPane);

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  body->addWidget(SearchBar);
  body->addWidget(pnlSong);
  body->addWidget(m_playlistPane);

  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->setSpacing(0);
  window->addWidget(PlayBar);
  window->addWidget(Shadow);
  window->addLayout(body);

  // The floating controls lie over the play bar.
  for (QWidget* control : std::initializer_list<QWidget*>{
           btnSearch, btnOpenSong, btnAddPlaylist, btnPlStart, btnPlPrev, btnPlNext, btnHelp,
           btnShowAll, edSearch, btnBack, btnFwrd, btnStop, PosBar, BtnPause})
    control->raise();
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (std::exchange(m_shown, true)) return;
  FormShow();
}

void TMainForm::FormShow() {
  m_graphics->Attach(PlayBar, ResourceText("backdrop.jpg"));
  LayoutButtonRow();
  {
    TBusySection busy(*m_admin);
    PlaceByDefault();
    m_admin->Settings->RegisterControls({{this, nullptr}, {nullptr, edSearch}});
    RefreshPlaylistPane();
    FillSongList(true);
    m_admin->ShowStartSong();
  }
  PlayBar->update();
  m_admin->SetState(asIdle);
}

void TMainForm::LayoutButtonRow() {
  const std::pair<QToolButton*, int> row[] = {{btnSearch, 8},   {btnShowAll, 4},     {btnHelp, 8},
                                              {btnOpenSong, 8}, {btnAddPlaylist, 8}, {btnBack, 8},
                                              {btnFwrd, 4},     {btnPlStart, 8},     {btnPlPrev, 4},
                                              {btnPlNext, 4},   {BtnPause, 4},       {btnStop, 4}};
  int x = edSearch->x() + edSearch->width();
  for (const auto& [button, gap] : row) {
    button->move(x + gap, button->y());
    x = button->x() + button->width();
  }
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

void TMainForm::closeEvent(QCloseEvent* event) {
  m_admin->PrepareClose();
  event->accept();
}

TRect TMainForm::Bounds() const {
  // A window's position includes its frame, its size does not; restoring the same pair puts
  // the window back exactly, with or without a frame.
  const QPoint position = pos();
  return {position.x(), position.y(), position.x() + width(), position.y() + height()};
}

void TMainForm::SetBounds(const TRect& bounds) {
  move(bounds.Left, bounds.Top);
  resize(bounds.Width(), bounds.Height());
}

bool TMainForm::IsMaximized() const {
  return isMaximized();
}

void TMainForm::SetMaximized(bool maximized) {
  setWindowState(maximized ? windowState() | Qt::WindowMaximized
                           : windowState() & ~Qt::WindowMaximized);
}
