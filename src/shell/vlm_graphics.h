// The play bar painter: a band of the backdrop photograph, grey while nothing plays and fading
// into colour while a recording plays, with the seek track outlined while the player is active.
// The photograph's sun (the columns that differ from its plain sky) keeps its proportions and
// goes where its owner puts it; the sky around it stretches across the bar.
#pragma once

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "shell/play_bar_player.h"

// The seek track in play-bar pixels; the outline runs along all four edges.
struct TTrack {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TTrack&) const = default;
};

// Where the position marker goes: its left edge and the track's top and bottom.
struct TMarkerPlace {
  int X = 0;
  int Top = 0;
  int Bottom = 0;
  bool operator==(const TMarkerPlace&) const = default;
};

// A 24-bit copy of the image whose colour is reduced to colour percent (0 grey, 100 unchanged):
// each channel moves towards the pixel's channel average, in integer arithmetic.
QImage TonedBitmap(const QImage& fullColour, int colour);

class TGraphicsManager : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFadeInLength = 30000;   // ms from grey to full colour
  static constexpr int kFadeOutLength = 60000;  // ms from full colour to grey

  // The player and the clock that times the fades must outlive the manager. The backdrop starts
  // grey, with no fade running.
  TGraphicsManager(IPlayBarPlayer& player, IClock& clock, QObject* owner = nullptr);

  // Paints playBar (not null; the manager does not own it) from now on, with the bottom band of
  // the picture (encoded image bytes; undecodable ones give a white band); computes the track.
  void Attach(QWidget* playBar, const std::string& pictureBytes);
  // Advances the colour fade: on a player state change it starts a fade in or out, otherwise
  // it steps a running fade and repaints the play bar when the colour changed.
  void Tick(bool stateChanged);
  // Whether a play-bar point lies inside the track's clickable part.
  bool HitTest(int x, int y) const;
  // Seeks the player to the share of the track under x, when the point hits the track.
  void SeekAt(int x, int y, int markerWidth);
  // Where a marker of that width goes for the player's position.
  TMarkerPlace MarkerPlace(int markerWidth) const;
  // Pixels kept free at the track's right end, for the time beside it.
  void SetTrackEndReserve(int pixels);
  // The width the sun takes on the bar (0 for a picture without one), and where its middle
  // goes; until placed it keeps its share of the picture's width.
  int SunWidth() const;
  void PlaceSun(int centre);
  // Where the sun is drawn, in play-bar pixels; empty without one.
  QRect SunArea() const;
  // The width of the position marker, under whose middle the loop marks are drawn.
  void SetMarkerWidth(int markerWidth) { m_markerWidth = markerWidth; }
  // The loop marks drawn last; the bar is drawn again when the player's differ.
  const TLoopMarks& DrawnMarks() const { return m_drawnMarks; }

  // The share of colour in the shown backdrop, 0 to 100.
  int Colour() const { return m_colour; }
  const TTrack& Track() const { return m_track; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ComputeTrack();
  // The picture's bottom band, as high as the bar or the whole picture when that is lower.
  QRect Band() const;
  // Draws the band onto the full-colour image of the bar's size.
  void ComposeBackdrop();
  // The marker's left edge for a position of the recording.
  int MarkerLeft(int position, int markerWidth) const;
  void Paint();
  void PaintLoopMarks(QPainter& painter);
  void Regenerate();
  void FadeIn(std::int64_t now);
  void FadeOut(std::int64_t now);
  // Fades from full colour or grey (100 or 0) to the other one over length ms.
  void StartFade(std::int64_t now, int to, std::int64_t length);
  void Step(std::int64_t now);

  IPlayBarPlayer& m_player;
  IClock& m_clock;
  QPointer<QWidget> m_playBar;
  QImage m_picture;
  // The picture's columns that hold the sun; empty when every column is plain sky.
  int m_sunLeft = 0;
  int m_sunRight = 0;
  std::optional<int> m_sunCentre;
  TTrack m_track;
  QImage m_fullColour;
  QImage m_toned;
  int m_colour = 0;
  bool m_fading = false;
  std::int64_t m_fadeStart = 0;
  std::int64_t m_fadeEnd = 0;
  int m_fadeFrom = 0;
  int m_fadeTo = 0;
  bool m_lastPlaying = false;
  int m_markerWidth = 0;
  int m_trackEndReserve = 0;
  TLoopMarks m_drawnMarks;
};
