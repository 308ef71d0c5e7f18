/*
 * Builds the row of sound, speed, repeat and sleep controls and keeps it in step with the
 * controller. The controls are views, not the store: a handler for a play option goes through
 * Change, which copies the controller's options, alters one field and hands the set back. Looping
 * the playlist goes to the controller by a call of its own, while the marks and the sleep timer go
 * straight to the player and are followed by Refresh. Refresh reads all of these back into the
 * controls, so it needs every button and menu action to exist.
 */
#include "shell/play_options_bar.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "controller/vm_admin.h"
#include "controller/vm_setup.h"

namespace {

// The light plate behind the slider; a button whose option is on is lit.
const char* const kBarStyle =
    "#PlayOptions { background-color: rgba(255, 255, 255, 190); border-radius: 4px; }"
    "QToolButton[on=\"true\"] { background-color: #ffd27a; border-color: #c08a20; }"
    "QToolButton::menu-indicator { image: none; width: 0; }";

const int kSleepMinutes[] = {15, 30, 45, 60, 90};

// Speeds are whole thousandths of the normal one, so 1250 reads as 1.25 followed by the
// multiplication sign.
QString SpeedText(int speed) {
  return QString::number(speed / 1000.0, 'f', 2) + QChar(0x00D7);
}

// The icons' ink.
const QColor kInk(0x30, 0x30, 0x30);

// A square icon drawn on a transparent ground, in units of a sixteenth of its size.
QIcon DrawnIcon(int size, const std::function<void(QPainter&, double)>& draw) {
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // The drawing thinks in a 16 by 16 grid: at 32 pixels the unit is 2, and a point at 8.5 lands on
  // pixel 17.
  draw(painter, size / 16.0);
  painter.end();
  return QIcon(picture);
}

// A loudspeaker with its sound waves, or with a cross when muted.
QIcon SpeakerIcon(int size, bool muted) {
  return DrawnIcon(size, [muted](QPainter& painter, double unit) {
    QPainterPath speaker;
    speaker.moveTo(1 * unit, 5.5 * unit);
    speaker.lineTo(4.5 * unit, 5.5 * unit);
    speaker.lineTo(8.5 * unit, 2 * unit);
    speaker.lineTo(8.5 * unit, 14 * unit);
    speaker.lineTo(4.5 * unit, 10.5 * unit);
    speaker.lineTo(1 * unit, 10.5 * unit);
    speaker.closeSubpath();
    painter.fillPath(speaker, kInk);
    QPen pen(muted ? QColor(0xC0, 0x20, 0x20) : kInk, 1.4 * unit);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    if (muted) {
      painter.drawLine(QPointF(10.5 * unit, 5.5 * unit), QPointF(15 * unit, 10.5 * unit));
      painter.drawLine(QPointF(15 * unit, 5.5 * unit), QPointF(10.5 * unit, 10.5 * unit));
    } else {
      // Both waves are centred on the speaker's mouth at (8.5, 8); radius 3 gives a box from 5.5
      // across and 5 down, 6 wide. Qt counts arc angles in sixteenths of a degree, hence the 16:
      // the arc runs from 50 degrees below the horizontal to 50 above it.
      for (const double radius : {3.0, 5.5})
        painter.drawArc(QRectF((8.5 - radius) * unit, (8 - radius) * unit, 2 * radius * unit,
                               2 * radius * unit),
                        -50 * 16, 100 * 16);
    }
  });
}

// Two arrows chasing each other round a ring.
QIcon RepeatIcon(int size) {
  return DrawnIcon(size, [](QPainter& painter, double unit) {
    painter.setPen(QPen(kInk, 1.6 * unit));
    const QRectF ring(2.5 * unit, 3 * unit, 11 * unit, 10 * unit);
    // The arcs cover 20 to 160 and 200 to 340 degrees, which leaves gaps of 40 degrees at the left
    // and the right for the arrowheads.
    painter.drawArc(ring, 20 * 16, 140 * 16);
    painter.drawArc(ring, 200 * 16, 140 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    const QPointF top[] = {{3 * unit, 3.5 * unit}, {7 * unit, 1 * unit}, {7 * unit, 6 * unit}};
    const QPointF bottom[] = {
        {13 * unit, 12.5 * unit}, {9 * unit, 10 * unit}, {9 * unit, 15 * unit}};
    painter.drawPolygon(top, 3);
    painter.drawPolygon(bottom, 3);
  });
}

// A crescent moon.
QIcon SleepIcon(int size) {
  return DrawnIcon(size, [](QPainter& painter, double unit) {
    QPainterPath moon;
    moon.addEllipse(QRectF(2 * unit, 2 * unit, 12 * unit, 12 * unit));
    QPainterPath bite;
    // The bite reaches beyond the moon's top and right edges, so subtracting it leaves a crescent
    // that opens to the upper right rather than a disc with a hole.
    bite.addEllipse(QRectF(6 * unit, 0, 11 * unit, 11 * unit));
    painter.fillPath(moon.subtracted(bite), kInk);
  });
}

// Lights a button, or puts it out, through the bar's style.
void SetLit(QToolButton* button, bool lit) {
  // Refresh calls this for several buttons each time, so an unchanged state skips the costly
  // restyling. A button that never had the property counts as unlit. Qt does not apply style sheet
  // rules that select on a property again when the property changes, so the button must be
  // unpolished and polished for the new look to show.
  if (button->property("on").toBool() == lit) return;
  button->setProperty("on", lit);
  button->style()->unpolish(button);
  button->style()->polish(button);
}

}  // namespace

TPlayOptionsBar::TPlayOptionsBar(TVmAdmin& admin, const std::function<int(int)>& scale,
                                 const QString& buttonStyle, QWidget* parent)
    : QFrame(parent), m_admin(admin), m_scale(scale) {
  setObjectName(QStringLiteral("PlayOptions"));
  // The bar's own rules come last, so they win over buttonStyle wherever two rules are equally
  // specific.
  setStyleSheet(buttonStyle + QString::fromLatin1(kBarStyle));

  m_mute = MakeButton("btnMute", "", "Mute the player");
  m_mute->setAccessibleName(QStringLiteral("Mute"));
  m_mute->setCheckable(true);
  // The clicked signal comes from the user and not from setChecked, so Refresh can set the button
  // without sending the option back as a new order.
  connect(m_mute, &QToolButton::clicked, this, [this](bool muted) {
    Change([muted](TPlayOptions& options) { options.Muted = muted; });
  });

  m_volume = new QSlider(Qt::Horizontal, this);
  m_volume->setObjectName(QStringLiteral("VolumeBar"));
  m_volume->setRange(0, TPlayOptions::kFullVolume);
  m_volume->setSingleStep(50);
  m_volume->setPageStep(100);
  m_volume->setToolTip(QStringLiteral("Volume"));
  m_volume->setAccessibleName(QStringLiteral("Volume"));
  m_volume->setFocusPolicy(Qt::TabFocus);
  m_volume->setMinimumWidth(m_scale(40));
  // While the handle is dragged the player follows at once; the settings file keeps the
  // volume where it is let go.
  const auto setVolume = [this](bool save) {
    const int volume = m_volume->value();
    Change([volume](TPlayOptions& options) { options.Volume = volume; }, save);
  };
  // Keys and the wheel move the value with the handle up, so each of their steps is saved at once.
  // A drag passes save as false until sliderReleased hands the final value over once more with
  // save on.
  connect(m_volume, &QSlider::valueChanged, this,
          [this, setVolume] { setVolume(!m_volume->isSliderDown()); });
  connect(m_volume, &QSlider::sliderReleased, this, [setVolume] { setVolume(true); });

  m_speed = MakeButton("btnSpeed", "1.00\u00d7",
                       "Playback speed, the pitch kept ([ slower, ] faster, \\ normal)");
  m_speed->setAccessibleName(QStringLiteral("Playback speed"));
  m_speed->setMenu(MakeSpeedMenu());
  m_repeat = MakeButton("btnRepeat", "", "Repeat a recording, the playlist or a stretch");
  m_repeat->setAccessibleName(QStringLiteral("Repeat and shuffle"));
  m_repeat->setIcon(RepeatIcon(m_scale(16)));
  m_repeat->setMenu(MakeRepeatMenu());
  m_sleep = MakeButton("btnSleep", "", "Sleep timer: off");
  m_sleep->setAccessibleName(QStringLiteral("Sleep timer"));
  m_sleep->setIcon(SleepIcon(m_scale(16)));
  m_sleep->setMenu(MakeSleepMenu());
  for (QToolButton* button : {m_mute, m_repeat, m_sleep})
    button->setIconSize(QSize(m_scale(16), m_scale(16)));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(m_scale(4));
  row->addWidget(m_mute);
  row->addWidget(m_volume, 1);
  row->addWidget(m_speed);
  row->addWidget(m_repeat);
  row->addWidget(m_sleep);
  // Comes last because it touches all the controls and menu actions made above; it also gives the
  // mute button its first icon.
  Refresh();
}

std::vector<QWidget*> TPlayOptionsBar::TabStops() const {
  return {m_mute, m_volume, m_speed, m_repeat, m_sleep};
}

// Asking for no more than the minimum keeps the row from claiming width that its neighbours could
// use; the slider's stretch takes up whatever it is given beyond that.
QSize TPlayOptionsBar::sizeHint() const {
  return minimumSizeHint();
}

// An empty text means a button with an icon, which gets no accessible name here, so the caller
// must set one. Focus comes by Tab alone, so a click does not take the keyboard from where it was.
// InstantPopup matters to the buttons that later get a menu: a plain click opens it. Without a
// menu, as for mute, the click stays an ordinary click.
QToolButton* TPlayOptionsBar::MakeButton(const char* name, const char* text, const char* hint) {
  auto* button = new QToolButton(this);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(QString::fromUtf8(text));
  button->setToolTip(QString::fromUtf8(hint));
  if (*text != '\0') button->setAccessibleName(QString::fromUtf8(text));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::TabFocus);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  return button;
}

// Makes one entry for each step from kMinSpeed to kMaxSpeed. The entry carries its speed as data,
// by which Refresh finds the one to tick, and the action group, exclusive by default, keeps two
// speeds from being ticked together.
QMenu* TPlayOptionsBar::MakeSpeedMenu() {
  m_speedMenu = new QMenu(this);
  auto* speeds = new QActionGroup(m_speedMenu);
  for (int speed = TPlayOptions::kMinSpeed; speed <= TPlayOptions::kMaxSpeed;
       speed += TPlayOptions::kSpeedStep) {
    QAction* action =
        m_speedMenu->addAction(SpeedText(speed), this, [this, speed] { SetSpeed(speed); });
    action->setCheckable(true);
    action->setData(speed);
    speeds->addAction(action);
  }
  return m_speedMenu;
}

QMenu* TPlayOptionsBar::MakeRepeatMenu() {
  auto* menu = new QMenu(this);
  m_repeatOne = menu->addAction(QStringLiteral("Repeat this recording"), this, [this](bool on) {
    Change([on](TPlayOptions& options) { options.RepeatOne = on; });
  });
  // Looping the playlist is kept in the settings rather than in TPlayOptions, so it goes past
  // Change, and Refresh reads it from Settings.
  m_loopPlaylist = menu->addAction(QStringLiteral("Loop the playlist"), this,
                                   [this](bool on) { m_admin.SetLoopPlaylist(on); });
  m_shuffle = menu->addAction(QStringLiteral("Shuffle the playlist"), this, [this](bool on) {
    Change([on](TPlayOptions& options) { options.Shuffle = on; });
  });
  for (QAction* action : {m_repeatOne, m_loopPlaylist, m_shuffle}) action->setCheckable(true);
  menu->addSeparator();
  TVmPlayer& player = m_admin.Player();
  m_markA =
      menu->addAction(QStringLiteral("Mark A: the stretch starts here"), this, [this, &player] {
        player.MarkA();
        Refresh();
      });
  m_markB = menu->addAction(QStringLiteral("Mark B: repeat from A to here"), this, [this, &player] {
    player.MarkB();
    Refresh();
  });
  m_clearMarks = menu->addAction(QStringLiteral("Clear the marks"), this, [this, &player] {
    player.ClearMarks();
    Refresh();
  });
  m_markA->setShortcut(Qt::Key_A);
  m_markB->setShortcut(Qt::Key_B);
  m_clearMarks->setShortcut(Qt::Key_C);
  // The window takes the keys; the menu only names them.
  for (QAction* action : {m_markA, m_markB, m_clearMarks})
    action->setShortcutContext(Qt::WidgetShortcut);
  // What the mark entries allow depends on the player's state at this moment, so it is worked out
  // again each time the menu opens.
  connect(menu, &QMenu::aboutToShow, this, [this] { Refresh(); });
  return menu;
}

QMenu* TPlayOptionsBar::MakeSleepMenu() {
  auto* menu = new QMenu(this);
  TVmPlayer& player = m_admin.Player();
  for (const int minutes : kSleepMinutes)
    menu->addAction(QStringLiteral("Stop in %1 minutes").arg(minutes), this,
                    [this, &player, minutes] {
                      player.SetSleepTimer(minutes);
                      Refresh();
                    });
  m_sleepAtEnd =
      menu->addAction(QStringLiteral("Stop at the end of this recording"), this, [this, &player] {
        player.SetSleepAtEnd();
        Refresh();
      });
  menu->addSeparator();
  // Zero minutes is the order that ends the timer.
  m_sleepOff = menu->addAction(QStringLiteral("Turn the sleep timer off"), this, [this, &player] {
    player.SetSleepTimer(0);
    Refresh();
  });
  connect(menu, &QMenu::aboutToShow, this, [this] { Refresh(); });
  return menu;
}

// Works on a copy of the controller's current options, so a caller sets its one field and the
// others pass through as they are. The controller receives the whole set in a single call.
void TPlayOptionsBar::Change(const std::function<void(TPlayOptions&)>& change, bool save) {
  TPlayOptions options = m_admin.PlayOptions();
  change(options);
  m_admin.SetPlayOptions(options, save);
}

void TPlayOptionsBar::SetSpeed(int speed) {
  Change([speed](TPlayOptions& options) { options.Speed = speed; });
}

// Zero is an order of its own, back to kNormalSpeed, and not a step that changes nothing. Beyond
// either end the clamp holds: one step faster from kMaxSpeed stays at kMaxSpeed.
void TPlayOptionsBar::StepSpeed(int steps) {
  const int speed = m_admin.PlayOptions().Speed;
  SetSpeed(steps == 0 ? TPlayOptions::kNormalSpeed
                      : std::clamp(speed + steps * TPlayOptions::kSpeedStep,
                                   TPlayOptions::kMinSpeed, TPlayOptions::kMaxSpeed));
}

void TPlayOptionsBar::Refresh() {
  const TPlayOptions options = m_admin.PlayOptions();
  // A handle being dragged is left alone, or it would jump under the user's hand. The blocker
  // keeps setValue from raising valueChanged, which would send the value just read back to the
  // controller and save it.
  if (!m_volume->isSliderDown()) {
    const QSignalBlocker quiet(m_volume);
    m_volume->setValue(options.Volume);
  }
  m_mute->setChecked(options.Muted);
  m_mute->setIcon(SpeakerIcon(m_scale(16), options.Muted));
  m_mute->setToolTip(options.Muted ? QStringLiteral("Sound off: click to turn it on")
                                   : QStringLiteral("Mute the player"));
  m_speed->setText(SpeedText(options.Speed));
  // A speed that lies between two of the menu's steps matches no entry, and then none is ticked.
  for (QAction* action : m_speedMenu->actions())
    action->setChecked(action->data().toInt() == options.Speed);
  SetLit(m_speed, options.Speed != TPlayOptions::kNormalSpeed);

  TVmPlayer& player = m_admin.Player();
  m_repeatOne->setChecked(options.RepeatOne);
  m_loopPlaylist->setChecked(m_admin.Settings().LoopPL());
  m_shuffle->setChecked(options.Shuffle);
  const bool playing = player.PlayerState() == mpPlaying;
  m_markA->setEnabled(playing || player.PlayerState() == mpPaused);
  // A mark at position 0 is a real one, hence the tests against 0 rather than for a positive
  // value. B needs a playing recording, a set A and no B yet; once both are set, the marks have to
  // be cleared before B can be chosen again.
  m_markB->setEnabled(playing && player.MarkAPosition() >= 0 && player.MarkBPosition() < 0);
  m_clearMarks->setEnabled(player.MarkAPosition() >= 0);
  // The light stands for one recording or a complete stretch being repeated; A alone, looping the
  // playlist and shuffling do not switch it on.
  SetLit(m_repeat, options.RepeatOne || player.MarkBPosition() >= 0);

  const int minutes = player.SleepMinutesLeft();
  // Three cases: no timer, a timer with minutes left, and a timer that is on with no minutes to
  // count, which is shown as the stop at the recording's end.
  m_sleep->setToolTip(!player.SleepTimerOn() ? QStringLiteral("Sleep timer: off")
                      : minutes > 0
                          ? QStringLiteral("Sleep timer: the player stops in %1 min").arg(minutes)
                          : QStringLiteral("Sleep timer: the player stops at the end of this "
                                           "recording"));
  m_sleepOff->setEnabled(player.SleepTimerOn());
  m_sleepAtEnd->setEnabled(player.IsPlayerActive(true));
  SetLit(m_sleep, player.SleepTimerOn());
}

bool TPlayOptionsBar::PlayerKey(const QKeyEvent& key) {
  // Shift for the capitals, and the key that picks the brackets' level on many layouts.
  const Qt::KeyboardModifiers plain =
      Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier;
  // Any other modifier leaves the key to its usual meaning: Shift+A still marks, while Ctrl+C is
  // refused here and can go on copying text.
  if ((key.modifiers() & ~plain) != Qt::NoModifier) return false;
  TVmPlayer& player = m_admin.Player();
  switch (key.key()) {
    case Qt::Key_BracketLeft:
      StepSpeed(-1);
      return true;
    case Qt::Key_BracketRight:
      StepSpeed(1);
      return true;
    case Qt::Key_Backslash:
      StepSpeed(0);
      return true;
    case Qt::Key_A:
      player.MarkA();
      break;
    case Qt::Key_B:
      player.MarkB();
      break;
    case Qt::Key_C:
      player.ClearMarks();
      break;
    default:
      return false;
  }
  // The marks change inside the player without passing through Change, so the bar has to be
  // brought up to date here.
  Refresh();
  return true;
}
