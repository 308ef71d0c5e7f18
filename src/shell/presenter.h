// The presenter view: the verse of the song on view in large type on a window of its own (full
// screen on a screen the user picks where there are several), driven from the main window's
// keys; the leader's strip along the main window's bottom; the lines timed to the recording
// (stamped with T, followed as it plays, one of them looped with L).
#pragma once

#include <QLabel>
#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/song_verses.h"
#include "playback/line_timing.h"

class QKeyEvent;
class QScreen;
class QToolButton;
class TVmAdmin;
class TVmMedia;

// The window the room sees: the verse's fields stacked, light on dark, the largest type with
// which every line fits, or that type some steps smaller.
class TPresenterView : public QWidget {
 public:
  static constexpr int kMostStepsDown = 10;

  TPresenterView();
  // One block of lines per field; empty blocks for nothing.
  void SetBlocks(std::vector<TVerse> blocks);
  void SetBlank(bool blank);
  bool Blank() const { return m_blank; }
  void SetColours(const QColor& background, const QColor& text);
  // How many steps (of about a sixth each) below the largest type that fits the type is, 0 to
  // kMostStepsDown; larger type would cut lines.
  void SetStepsDown(int steps);
  int StepsDown() const { return m_stepsDown; }
  // The pixel size of the type that the window shows now.
  int TypeSize() const;
  std::function<bool(QKeyEvent&)> KeyHandler;
  std::function<void()> Closed;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::vector<TVerse> m_blocks;
  bool m_blank = false;
  int m_stepsDown = 0;
  QColor m_background{Qt::black};
  QColor m_text{Qt::white};
};

class TPresenter : public QObject {
  Q_OBJECT

 public:
  // The strip goes into the main window (its child), the view is a window of its own.
  TPresenter(TVmAdmin& admin, QWidget& mainWindow);
  ~TPresenter() override;

  bool IsOpen() const;
  void Open();
  void Close();
  void Toggle();
  // The keys of the view and of timing in either window; true when the key was one of them.
  bool Key(const QKeyEvent& key);
  // The song on view changed: its first verse.
  void SongChanged();
  // The player's poll: the view follows a timed recording, the strip counts down.
  void Tick();
  // Places the strip along the bottom of the main window.
  void PlaceStrip();

  TPresenterView& View() { return *m_view; }
  QWidget& Strip() { return *m_strip; }
  int Verse() const { return m_verse; }
  int VerseCount() const { return static_cast<int>(m_verses.Count()); }
  // Which screen the view is on ("" for the main window's when there is one screen).
  QString ScreenName() const;
  // Moves the view to the screen and remembers it.
  void ChooseScreen(QScreen* screen);
  // Makes the view's type a step larger (1) or smaller (-1), or the largest that fits (0), and
  // remembers it.
  void StepType(int step);
  bool Timing() const { return m_stamper.has_value(); }
  // Shows the song page with the song's line at that index marked as sung (-1: unmarked).
  std::function<void(int songLine)> MarkLine;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ShowVerse(int verse);
  void ShowStrip();
  QScreen* PickedScreen() const;
  std::string Setting(const std::string& name, const std::string& byDefault) const;
  // The recording playing when it is of the song on view, else none.
  TVmMedia* PlayingRecordingOfSong() const;
  void LoadTimedLines(TVmMedia* recording);
  void StartOrEndTiming();
  void Stamp();
  void SaveTiming();
  // Moves the line playing (or, with all, every line) by delta milliseconds in the file.
  void Nudge(int delta, bool all);

  TVmAdmin& m_admin;
  QWidget& m_mainWindow;
  std::unique_ptr<TPresenterView> m_view;
  QWidget* m_strip = nullptr;
  QLabel* m_stripText = nullptr;
  QToolButton* m_screenButton = nullptr;
  QToolButton* m_timeButton = nullptr;
  TSongVerses m_verses;
  int m_verse = 0;
  // The timed lines of the recording playing and which recording they are of.
  TVmMedia* m_timedRecording = nullptr;
  TVerseTimes m_times;
  std::vector<int> m_songLineOf;  // of each timed line; -1 for a line that matches none
  int m_markedLine = -1;
  int m_followedVerse = -1;
  int m_nextVerseIn = -1;  // milliseconds until the next verse starts; -1 when not timed
  TLineLoop m_loop;
  std::optional<TLineStamper> m_stamper;
  TVmMedia* m_stampedRecording = nullptr;
};
