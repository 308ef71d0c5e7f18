/*
 * Shows the current song's verses in large type on a second screen or in a window, with a strip
 * along the main window's bottom for the person leading. SongChanged collects the verses, and
 * ShowVerse is the one way to a verse: it hands the blocks to the view and rewrites the strip.
 * Keys call it directly; Tick calls it as the recording enters another timed verse. The same strip
 * serves for timing lines: StartOrEndTiming begins, Stamp records starts and SaveTiming writes the
 * file and clears m_timedRecording, which makes the next Tick read the recording's times afresh.
 */
#include "shell/presenter.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "catalogue/display_settings.h"
#include "catalogue/timed_lines.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "playback/vm_player.h"
#include "util/text_utils.h"

namespace {

constexpr int kLargestType = 200;
constexpr int kSmallestType = 8;
// The share of the window's height between two fields, in lines of type.
constexpr double kFieldGap = 0.6;
// Each step down makes the type this share of the size one step up.
constexpr double kTypeStepShare = 5.0 / 6.0;

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// The largest pixel size, at most the largest, at which the blocks fit the size.
int FittingType(const std::vector<TVerse>& blocks, const QFont& base, const QSize& size,
                int largest) {
  int lines = 0;
  for (const TVerse& block : blocks) lines += static_cast<int>(block.size());
  if (lines == 0) return largest;
  const int width = size.width() * 92 / 100;
  const int height = size.height() * 92 / 100;
  // Height counts the gaps as parts of a line: two blocks of two lines need 4 + 0.6 = 4.6 line
  // spacings. Width is tested line by line, since the view does not wrap.
  const auto fits = [&](int pixels) {
    QFont font = base;
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    const double gaps =
        kFieldGap * static_cast<double>(std::max<std::size_t>(blocks.size(), 1) - 1);
    if (metrics.lineSpacing() * (lines + gaps) > height) return false;
    for (const TVerse& block : blocks)
      for (const std::string& line : block)
        if (metrics.horizontalAdvance(Text(line)) > width) return false;
    return true;
  };
  int low = kSmallestType;
  int high = largest;
  while (low < high) {
    // Rounding up is what ends the search: with 8 and 9 left, rounding down would try 8 again and
    // again without moving low.
    const int middle = (low + high + 1) / 2;
    if (fits(middle))
      low = middle;
    else
      high = middle - 1;
  }
  // When nothing fits, this is still kSmallestType, and the text then runs over the edges.
  return low;
}

}  // namespace

TPresenterView::TPresenterView() {
  setObjectName(QStringLiteral("PresenterView"));
  setWindowTitle(QStringLiteral("Present"));
  setFocusPolicy(Qt::StrongFocus);
  // Tells Qt not to clear the background, so paintEvent has to fill the whole rectangle itself,
  // blank or not.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPresenterView::SetBlocks(std::vector<TVerse> blocks) {
  m_blocks = std::move(blocks);
  update();
}

void TPresenterView::SetBlank(bool blank) {
  m_blank = blank;
  update();
}

void TPresenterView::SetColours(const QColor& background, const QColor& text) {
  m_background = background;
  m_text = text;
  update();
}

void TPresenterView::SetStepsDown(int steps) {
  m_stepsDown = std::clamp(steps, 0, kMostStepsDown);
  update();
}

// Steps shrink the size that fits, so the type still follows the window and the text: a fitting
// 120 with two steps down gives 120 * 25 / 36, rounded to 83.
int TPresenterView::TypeSize() const {
  const int fitting = FittingType(m_blocks, font(), size(), kLargestType);
  const double stepped = fitting * std::pow(kTypeStepShare, m_stepsDown);
  return std::max(kSmallestType, static_cast<int>(std::lround(stepped)));
}

void TPresenterView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), m_background);
  if (m_blank) return;
  QFont type = font();
  type.setPixelSize(TypeSize());
  painter.setFont(type);
  painter.setPen(m_text);
  const QFontMetrics metrics(type);
  int lines = 0;
  for (const TVerse& block : m_blocks) lines += static_cast<int>(block.size());
  const double gaps =
      kFieldGap * static_cast<double>(std::max<std::size_t>(m_blocks.size(), 1) - 1);
  const int spacing = metrics.lineSpacing();
  // Centres the text with the same line and gap count that FittingType measured; the two must
  // agree. In a height of 1080, four lines of 100 with one gap take 460 and start at 310.
  double y = (height() - spacing * (lines + gaps)) / 2;
  for (const TVerse& block : m_blocks) {
    for (const std::string& line : block) {
      painter.drawText(QRectF(0, y, width(), spacing), Qt::AlignHCenter | Qt::AlignVCenter,
                       Text(line));
      y += spacing;
    }
    y += spacing * kFieldGap;
  }
}

void TPresenterView::keyPressEvent(QKeyEvent* event) {
  if (KeyHandler && KeyHandler(*event)) return;
  QWidget::keyPressEvent(event);
}

void TPresenterView::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Reached when the window itself is closed. TPresenter::Close hides the view instead, which
  // raises no close event, and so hides the strip on its own.
  if (Closed) Closed();
}

TPresenter::TPresenter(TVmAdmin& admin, QWidget& mainWindow)
    : QObject(&mainWindow), m_admin(admin), m_mainWindow(mainWindow) {
  m_view = std::make_unique<TPresenterView>();
  m_view->KeyHandler = [this](QKeyEvent& key) { return Key(key); };
  // The strip is made further down; the handler looks at m_strip when it runs, not now.
  m_view->Closed = [this] { m_strip->hide(); };

  m_strip = new QWidget(&mainWindow);
  m_strip->setObjectName(QStringLiteral("LeaderStrip"));
  m_strip->setAutoFillBackground(true);
  QPalette colours = m_strip->palette();
  colours.setColor(QPalette::Window, QColor(0x20, 0x24, 0x30));
  colours.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
  m_strip->setPalette(colours);
  m_strip->setFocusPolicy(Qt::StrongFocus);
  auto* row = new QHBoxLayout(m_strip);
  row->setContentsMargins(8, 4, 8, 4);
  m_stripText = new QLabel(m_strip);
  m_stripText->setObjectName(QStringLiteral("LeaderStripText"));
  m_stripText->setTextFormat(Qt::PlainText);
  m_stripText->setPalette(colours);
  row->addWidget(m_stripText, 1);
  m_timeButton = new QToolButton(m_strip);
  m_timeButton->setObjectName(QStringLiteral("btnTimeLines"));
  m_timeButton->setText(QStringLiteral("Time the lines"));
  m_timeButton->setAccessibleName(QStringLiteral("Time the lines"));
  m_timeButton->setToolTip(
      QStringLiteral("Stamp each line's start with T while the recording plays"));
  row->addWidget(m_timeButton);
  connect(m_timeButton, &QToolButton::clicked, this, [this] { StartOrEndTiming(); });
  m_screenButton = new QToolButton(m_strip);
  m_screenButton->setObjectName(QStringLiteral("btnPresentScreen"));
  m_screenButton->setText(QStringLiteral("Screen"));
  m_screenButton->setAccessibleName(QStringLiteral("The screen of the presenter view"));
  m_screenButton->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(m_screenButton);
  // Filled anew at each opening, so screens plugged in or removed since then are listed correctly.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    menu->clear();
    for (QScreen* screen : QGuiApplication::screens())
      menu->addAction(screen->name(), this, [this, screen] { ChooseScreen(screen); });
  });
  m_screenButton->setMenu(menu);
  row->addWidget(m_screenButton);
  m_strip->hide();
  mainWindow.installEventFilter(this);
}

TPresenter::~TPresenter() = default;

bool TPresenter::IsOpen() const {
  return m_view->isVisible();
}

// An entry that is present but empty counts as not set.
std::string TPresenter::Setting(const std::string& name, const std::string& byDefault) const {
  const std::string value = m_admin.Settings().ChildText("Presenter>" + name);
  return value.empty() ? byDefault : value;
}

// Null means a plain window, the case with a single screen. Otherwise the remembered screen wins
// if it is attached, and failing that the first one that does not hold the main window.
QScreen* TPresenter::PickedScreen() const {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.size() < 2) return nullptr;
  const QString remembered = Text(Setting("Screen", ""));
  for (QScreen* screen : screens)
    if (screen->name() == remembered) return screen;
  QScreen* own = m_mainWindow.screen();
  for (QScreen* screen : screens)
    if (screen != own) return screen;
  return nullptr;
}

QString TPresenter::ScreenName() const {
  QScreen* screen = PickedScreen();
  return screen != nullptr ? screen->name() : QString();
}

void TPresenter::ChooseScreen(QScreen* screen) {
  m_admin.Settings().ChildByPath("Presenter>Screen")->SetText(screen->name().toStdString());
  // The choice is stored even while the view is closed. An open view is closed and opened again,
  // because Open is where the screen is picked.
  if (!IsOpen()) return;
  Close();
  Open();
}

// A positive step enlarges, so it lowers the count of steps down: from 2, a step of 1 gives 1. The
// view clamps the count, and the clamped value is read back for the settings, so no number out of
// range is stored.
void TPresenter::StepType(int step) {
  m_view->SetStepsDown(step == 0 ? 0 : m_view->StepsDown() - step);
  m_admin.Settings()
      .ChildByPath("Presenter>TypeStepsDown")
      ->SetText(std::to_string(m_view->StepsDown()));
}

void TPresenter::Open() {
  const QColor background(Text(Setting("Background", "#101418")));
  const QColor text(Text(Setting("Foreground", "#F4F1E8")));
  // A colour that Qt cannot read falls back to black or white, so the text stays visible.
  m_view->SetColours(background.isValid() ? background : QColor(Qt::black),
                     text.isValid() ? text : QColor(Qt::white));
  m_view->SetBlank(false);
  int stepsDown = 0;
  m_view->SetStepsDown(TryTextToInt(Setting("TypeStepsDown", "0"), stepsDown) ? stepsDown : 0);
  if (QScreen* screen = PickedScreen()) {
    m_view->setGeometry(screen->geometry());
    m_view->showFullScreen();
    // windowHandle is null until the window has been created, so the screen can be set only after
    // showing. The geometry is given again afterwards to hold the view to that screen.
    m_view->windowHandle()->setScreen(screen);
    m_view->setGeometry(screen->geometry());
  } else {
    m_view->resize(960, 540);
    m_view->showNormal();
  }
  // Starts at the first verse, and fills the strip before PlaceStrip measures its height.
  SongChanged();
  m_strip->show();
  PlaceStrip();
  m_mainWindow.activateWindow();
  // The verse keys are text in the search box: the leader's keys start at the strip.
  m_strip->setFocus(Qt::OtherFocusReason);
}

void TPresenter::Close() {
  m_view->hide();
  m_strip->hide();
}

void TPresenter::Toggle() {
  if (IsOpen())
    Close();
  else
    Open();
}

bool TPresenter::eventFilter(QObject* watched, QEvent* event) {
  // The strip lies outside the main window's layout, so it has to follow each resize by hand. The
  // event itself is passed on untouched.
  if (watched == &m_mainWindow && event->type() == QEvent::Resize && m_strip->isVisible())
    PlaceStrip();
  return QObject::eventFilter(watched, event);
}

void TPresenter::PlaceStrip() {
  const int height = m_strip->sizeHint().height();
  m_strip->setGeometry(0, m_mainWindow.height() - height, m_mainWindow.width(), height);
  m_strip->raise();
}

// Forgets all that belongs to the song before, the loaded times included, so the next Tick reads
// them again. Without a current song the verses stay empty and ShowVerse shows none.
void TPresenter::SongChanged() {
  m_markedLine = -1;
  m_verses = TSongVerses();
  m_timedRecording = nullptr;
  m_times = TVerseTimes();
  m_followedVerse = -1;
  if (TVmSong* song = m_admin.CurrentSong()) {
    const std::string order = ReadDisplaySettings(&m_admin.Settings()).LayoutOrder;
    const std::string chosen = Setting("Fields", "rne");
    std::string fields;
    // The layout decides the order and the setting only which fields appear: order "ner" with "rn"
    // chosen gives "nr".
    for (const char field : order)
      if (chosen.find(field) != std::string::npos) fields += field;
    m_verses = ShownVerses(*song, fields);
  }
  ShowVerse(0);
}

void TPresenter::ShowVerse(int verse) {
  // Callers may pass a verse before the first or past the last: with three verses, 5 becomes 2 and
  // -1 becomes 0. Without verses it is 0.
  m_verse = std::clamp(verse, 0, std::max(VerseCount() - 1, 0));
  std::vector<TVerse> blocks;
  // A field with fewer verses than the others simply adds no block.
  for (const auto& field : m_verses.Verses)
    if (static_cast<std::size_t>(m_verse) < field.size()) blocks.push_back(field[m_verse]);
  m_view->SetBlocks(std::move(blocks));
  ShowStrip();
}

void TPresenter::ShowStrip() {
  QString text;
  if (VerseCount() == 0) {
    text = QStringLiteral("No verse to show");
  } else {
    text = QStringLiteral("Verse %1 of %2").arg(m_verse + 1).arg(VerseCount());
    if (m_view->Blank()) text += QStringLiteral(" (blank)");
    const QString screen = ScreenName();
    text += screen.isEmpty() ? QStringLiteral(" in a window") : QStringLiteral(" on ") + screen;
    // Milliseconds are rounded up, so 1001 shows as 2 s and the count reaches 0 only at the
    // verse's start.
    if (m_nextVerseIn >= 0)
      text += QStringLiteral(", next verse in %1 s").arg((m_nextVerseIn + 999) / 1000);
    const std::vector<TVerse>& first = m_verses.Verses.front();
    QStringList lines;
    for (const std::string& line : first[static_cast<std::size_t>(m_verse)]) lines << Text(line);
    text += QLatin1Char('\n') + lines.join(QStringLiteral(" / "));
    if (static_cast<std::size_t>(m_verse + 1) < first.size())
      text += QStringLiteral("\nNext: ") + Text(first[static_cast<std::size_t>(m_verse + 1)][0]);
    else
      text += QStringLiteral("\nNext: the end of the song");
  }
  if (m_stamper) {
    // Next is used as an index into the song's lines, so Done has to be asked first.
    text += m_stamper->Done() ? QStringLiteral("\nEvery line is timed")
                              : QStringLiteral("\nT or Enter stamps: ") +
                                    Text(m_stamper->SongLines()[m_stamper->Next()]);
  }
  m_stripText->setText(text);
  m_timeButton->setText(m_stamper ? QStringLiteral("Save the timing")
                                  : QStringLiteral("Time the lines"));
  // The number of text lines varies, and with it the height the strip needs.
  if (m_strip->isVisible()) PlaceStrip();
}

// A paused recording counts too. Its song is not compared with the one on show; Tick does that.
TVmMedia* TPresenter::PlayingRecordingOfSong() const {
  TVmPlayer& player = m_admin.Player();
  TVmMedia* recording = player.CurrentRecording();
  if (!player.IsPlayerActive(true) || recording == nullptr) return nullptr;
  return recording;
}

void TPresenter::LoadTimedLines(TVmMedia* recording) {
  // Noted before the early returns, so a recording without readable times is not tried again at
  // each Tick.
  m_timedRecording = recording;
  m_times = TVerseTimes();
  m_songLineOf.clear();
  m_followedVerse = -1;
  if (recording == nullptr || recording->Song() == nullptr) return;
  const TTimedLinesRead read =
      ReadTimedLines(TimedLinesFileName(recording->LocalFileName(TMediaLayout::mlCurrent)));
  if (!read.Ok) return;
  TVmSong& song = *recording->Song();
  std::vector<std::string> texts;
  for (const TTimedLine& line : read.Lines.Lines) texts.push_back(line.Text);
  std::vector<int> verses;
  // Two steps lead from a timed line to a verse: its text is matched to a line of the song, and
  // that line to its verse. Both lists run parallel to the timed lines, with -1 where no song line
  // matched.
  m_songLineOf = MatchSongLines(TimedSongLines(song), texts);
  for (const int line : m_songLineOf)
    verses.push_back(line < 0 ? -1 : VerseOfSongLine(song, static_cast<std::size_t>(line)));
  m_times = TVerseTimes(read.Lines, std::move(verses));
}

void TPresenter::Tick() {
  TVmMedia* recording = PlayingRecordingOfSong();
  if (recording != m_timedRecording) LoadTimedLines(recording);
  const int before = m_nextVerseIn;
  m_nextVerseIn = -1;
  int sung = -1;
  // Times are followed only while the recording belongs to the song on show; otherwise its verse
  // numbers would turn the pages of another song.
  if (recording != nullptr && !m_times.Empty() && recording->Song() == m_admin.CurrentSong()) {
    const int position = m_admin.Player().PlayerPosition();
    const TLinePlace place = m_times.PlaceAt(position);
    if (place.Line >= 0 && static_cast<std::size_t>(place.Line) < m_songLineOf.size())
      sung = m_songLineOf[static_cast<std::size_t>(place.Line)];
    // With the next verse at 42000 and the position at 40500, 1500 is left, which the strip shows
    // as 2 s.
    if (place.NextVerseStart >= 0) m_nextVerseIn = place.NextVerseStart - position;
    if (place.Verse >= 0 && place.Verse != m_followedVerse) {
      // A key press leads until the next verse starts; then the recording leads again.
      m_followedVerse = place.Verse;
      if (IsOpen()) ShowVerse(place.Verse);
    }
  }
  if (before != m_nextVerseIn && IsOpen()) ShowStrip();
  // The page goes back to its own bytes when nothing timed plays.
  if (sung != m_markedLine && MarkLine) {
    m_markedLine = sung;
    MarkLine(sung);
  }
}

void TPresenter::StartOrEndTiming() {
  // The same button and key begin and end the timing, so a second call saves what has been
  // stamped.
  if (m_stamper) {
    SaveTiming();
    return;
  }
  TVmMedia* recording = PlayingRecordingOfSong();
  if (recording == nullptr || recording->Song() == nullptr) return;
  m_stamper.emplace(TimedSongLines(*recording->Song()));
  m_stampedRecording = recording;
  m_strip->show();
  PlaceStrip();
  ShowStrip();
}

void TPresenter::Stamp() {
  // Once the player has moved to another recording, its position says nothing about the lines
  // being timed, and the stamp is ignored.
  if (!m_stamper || m_admin.Player().CurrentRecording() != m_stampedRecording) return;
  if (!m_stamper->Stamp(m_admin.Player().PlayerPosition())) return;
  if (m_stamper->Done()) SaveTiming();
  ShowStrip();
}

void TPresenter::SaveTiming() {
  TVmMedia* recording = m_stampedRecording;
  // A timing without a single stamp writes no file; one broken off part of the way is written with
  // what it has.
  if (m_stamper && recording != nullptr && recording->Song() != nullptr && m_stamper->Next() > 0) {
    WriteTimedLines(TimedLinesFileName(recording->LocalFileName(TMediaLayout::mlCurrent)),
                    m_stamper->Result(recording->Song()->TitleUtf8(), recording->SingerName()));
  }
  m_stamper.reset();
  m_stampedRecording = nullptr;
  // Makes the next Tick see a changed recording and load the times just written.
  m_timedRecording = nullptr;
  if (!IsOpen()) m_strip->hide();
  ShowStrip();
}

void TPresenter::Nudge(int delta, bool all) {
  TTimedLines lines = m_times.Lines();
  if (all) {
    ShiftLines(lines, delta);
  } else {
    // A single nudge moves the line being sung; before the first line there is none, and nothing
    // is written.
    const int line = lines.LineAt(m_admin.Player().PlayerPosition());
    if (line < 0) return;
    NudgeLine(lines, static_cast<std::size_t>(line), delta);
  }
  TVmMedia* recording = m_timedRecording;
  WriteTimedLines(TimedLinesFileName(recording->LocalFileName(TMediaLayout::mlCurrent)), lines);
  // Reading the file back rebuilds the times together with their verses, and lets the next Tick
  // show the sung verse anew.
  LoadTimedLines(recording);
}

// The order of the tests matters: those that also work with the view closed come first, and the
// verse keys last. True means the key is used up; false leaves it to its usual handling. The
// keypad modifier is dropped so that keypad keys count like the others.
bool TPresenter::Key(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  if (key.key() == Qt::Key_F5 && modifiers == Qt::NoModifier) {
    Toggle();
    return true;
  }
  if (key.key() == Qt::Key_T && modifiers == Qt::ControlModifier) {
    StartOrEndTiming();
    return true;
  }
  // T stamps wherever the key comes from, but Enter only with the focus on the strip, so that it
  // keeps its meaning elsewhere.
  if (m_stamper && modifiers == Qt::NoModifier &&
      (key.key() == Qt::Key_T ||
       ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && m_strip->hasFocus()))) {
    Stamp();
    return true;
  }
  const bool nudge =
      modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
  if (nudge && (key.key() == Qt::Key_Left || key.key() == Qt::Key_Right)) {
    TVmPlayer& player = m_admin.Player();
    // The loaded times must be those of the recording in the player, or the nudge would be
    // measured against another recording's position.
    if (m_times.Empty() || m_timedRecording != player.CurrentRecording()) return false;
    Nudge(key.key() == Qt::Key_Left ? -kNudgeStep : kNudgeStep,
          modifiers.testFlag(Qt::ShiftModifier));
    return true;
  }
  if (key.key() == Qt::Key_L && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
    TVmPlayer& player = m_admin.Player();
    if (m_times.Empty() || m_timedRecording != player.CurrentRecording()) return false;
    // Shift extends the loop; plain L ends a running one or starts one.
    if (modifiers == Qt::ShiftModifier)
      m_loop.Extend(player, m_times.Lines());
    else if (m_loop.Active(player))
      m_loop.End(player);
    else
      m_loop.Start(player, m_times.Lines());
    return true;
  }
  // While the view is open, the keys that size the type size its type rather than the page's.
  if (IsOpen() && modifiers.testFlag(Qt::ControlModifier) &&
      (key.key() == Qt::Key_Plus || key.key() == Qt::Key_Equal || key.key() == Qt::Key_Minus ||
       key.key() == Qt::Key_0)) {
    StepType(key.key() == Qt::Key_Minus ? -1 : key.key() == Qt::Key_0 ? 0 : 1);
    return true;
  }
  if (!IsOpen() || (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier)) return false;
  int verse = -1;
  switch (key.key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
      verse = m_verse + 1;
      break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
      verse = m_verse - 1;
      break;
    case Qt::Key_Home:
      verse = 0;
      break;
    case Qt::Key_End:
      verse = VerseCount() - 1;
      break;
    case Qt::Key_Period:
      m_view->SetBlank(!m_view->Blank());
      ShowStrip();
      return true;
    case Qt::Key_Escape:
      Close();
      return true;
    default:
      if (key.key() >= Qt::Key_1 && key.key() <= Qt::Key_9) {
        // Keys count from 1 and verses from 0: the key 3 gives verse 2, and ShowVerse clamps a
        // number beyond the song's end.
        verse = key.key() - Qt::Key_1;
        break;
      }
      return false;
  }
  ShowVerse(verse);
  return true;
}
