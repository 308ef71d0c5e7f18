// The listener's controls at the end of the play bar's row: loudness with mute, speed with the
// pitch kept, repeat (one recording, the playlist, a marked stretch), shuffle and the sleep
// timer. They show and change the controller's play options.
#pragma once

#include <QFrame>
#include <functional>
#include <vector>

#include "playback/vm_player.h"

class QAction;
class QKeyEvent;
class QMenu;
class QSlider;
class QToolButton;
class TVmAdmin;

class TPlayOptionsBar : public QFrame {
 public:
  // The controller must outlive the bar. scale turns design pixels into the screen's; the
  // buttons take buttonStyle, the bar a light plate of its own.
  TPlayOptionsBar(TVmAdmin& admin, const std::function<int(int)>& scale, const QString& buttonStyle,
                  QWidget* parent);

  // Shows the controller's options, the sleep timer and what the marks can do now.
  void Refresh();
  // The player's keys while no text field has the focus: "[" slower, "]" faster, "\" the
  // recording's own speed; "A" and "B" mark the stretch to repeat, "C" clears the marks.
  // True when the key was one of them.
  bool PlayerKey(const QKeyEvent& key);
  // The controls in the order Tab reaches them.
  std::vector<QWidget*> TabStops() const;
  // What the row gives way to at the least: the volume slider short, the buttons whole.
  QSize sizeHint() const override;

 private:
  // Changes the options as told and hands them to the controller; without save the settings
  // file keeps them from its next save.
  void Change(const std::function<void(TPlayOptions&)>& change, bool save = true);
  // The speed that many steps faster (negative: slower), within its range; 0 steps: normal.
  void StepSpeed(int steps);
  void SetSpeed(int speed);
  QMenu* MakeSpeedMenu();
  QMenu* MakeRepeatMenu();
  QMenu* MakeSleepMenu();
  QToolButton* MakeButton(const char* name, const char* text, const char* hint);

  TVmAdmin& m_admin;
  std::function<int(int)> m_scale;
  QToolButton* m_mute = nullptr;
  QSlider* m_volume = nullptr;
  QToolButton* m_speed = nullptr;
  QToolButton* m_repeat = nullptr;
  QToolButton* m_sleep = nullptr;
  QMenu* m_speedMenu = nullptr;
  QAction* m_repeatOne = nullptr;
  QAction* m_loopPlaylist = nullptr;
  QAction* m_shuffle = nullptr;
  QAction* m_markA = nullptr;
  QAction* m_markB = nullptr;
  QAction* m_clearMarks = nullptr;
  QAction* m_sleepAtEnd = nullptr;
  QAction* m_sleepOff = nullptr;
};
