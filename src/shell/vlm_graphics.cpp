/*
 * Paints the play bar from outside, through an event filter, and turns points on it into seek
 * positions. Paint composes a full-colour image of the bar's size and derives a toned copy from
 * it; both are kept until the size, the sun's place or the picture changes. Tick moves the colour
 * share along a timed fade and refreshes only the toned copy. Hit test, seeking, marker and loop
 * marks all share the track rectangle, which must be computed again when the bar's size or the
 * reserve changes.
 */
#include "shell/vlm_graphics.h"

#include <QEvent>
#include <QPainter>
#include <QPoint>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/platform.h"

// At 50 percent a pixel of 200, 100, 0 has the average 100 and becomes 150, 100, 50.
QImage TonedBitmap(const QImage& fullColour, int colour) {
  QImage toned = fullColour.convertToFormat(QImage::Format_RGB888);
  // Counts the pixels' bytes only; scan lines may be padded at the end, and that padding must stay
  // out of the loop.
  const int bytesPerLine = toned.width() * 3;
  for (int y = 0; y < toned.height(); ++y) {
    uchar* pixel = toned.scanLine(y);
    for (int i = 0; i < bytesPerLine; i += 3) {
      const int grey = (pixel[i] + pixel[i + 1] + pixel[i + 2]) / 3;
      for (int c = i; c < i + 3; ++c)
        pixel[c] =
            static_cast<uchar>(std::min(255, (colour * pixel[c] + (100 - colour) * grey) / 100));
    }
  }
  return toned;
}

namespace {

// The first column, and the one past the last, whose mean brightness over the rows differs from
// the picture's first column by more than a trace (the plain sky is the same across); {0, 0}
// for none.
std::pair<int, int> DistinctColumns(const QImage& picture, const QRect& rows) {
  const auto mean = [&](int x) {
    int sum = 0;
    for (int y = rows.top(); y <= rows.bottom(); ++y) sum += qGray(picture.pixel(x, y));
    return sum / std::max(1, rows.height());
  };
  constexpr int kTrace = 6;
  const int sky = mean(0);
  int first = -1;
  int last = -1;
  for (int x = 0; x < picture.width(); ++x) {
    // Only the outermost distinct columns count, so plain ones between them belong to the range:
    // hits at 40 and 60 alone give {40, 61}.
    if (std::abs(mean(x) - sky) <= kTrace) continue;
    if (first < 0) first = x;
    last = x;
  }
  return first < 0 ? std::pair{0, 0} : std::pair{first, last + 1};
}

}  // namespace

TGraphicsManager::TGraphicsManager(IPlayBarPlayer& player, IClock& clock, QObject* owner)
    : QObject(owner), m_player(player), m_clock(clock) {}

void TGraphicsManager::Attach(QWidget* playBar, const std::string& pictureBytes) {
  if (m_playBar) m_playBar->removeEventFilter(this);
  m_playBar = playBar;
  m_picture = QImage::fromData(reinterpret_cast<const uchar*>(pictureBytes.data()),
                               static_cast<int>(pictureBytes.size()));
  // A null image never matches the size of a visible bar, so the next paint composes the new
  // picture.
  m_fullColour = QImage();
  m_sunLeft = m_sunRight = 0;
  if (!m_picture.isNull()) {
    // A few columns of sky on either side keep the sun's glow whole.
    constexpr int kGlow = 4;
    const auto [first, end] = DistinctColumns(m_picture, m_picture.rect());
    if (end > first) {
      m_sunLeft = std::max(0, first - kGlow);
      m_sunRight = std::min(m_picture.width(), end + kGlow);
    }
  }
  m_playBar->installEventFilter(this);
  ComputeTrack();
}

QRect TGraphicsManager::Band() const {
  const int height = m_playBar ? m_playBar->height() : 0;
  // A picture 200 high on a bar 74 high starts at row 126; one only 50 high is used whole, from
  // row 0.
  const int bandTop = std::max(0, m_picture.height() - height);
  return {0, bandTop, m_picture.width(), m_picture.height() - bandTop};
}

int TGraphicsManager::SunWidth() const {
  if (!m_playBar || m_sunRight <= m_sunLeft) return 0;
  const int bandHeight = std::max(1, Band().height());
  // Scales the width as the band's height is scaled to the bar: 100 columns from a band 50 high
  // become 148 on a bar 74 high.
  return (m_sunRight - m_sunLeft) * m_playBar->height() / bandHeight;
}

void TGraphicsManager::PlaceSun(int centre) {
  if (m_sunCentre == centre) return;
  m_sunCentre = centre;
  // Dropping the image makes the next paint compose the backdrop again with the sun at its new
  // place.
  m_fullColour = QImage();
  if (m_playBar) m_playBar->update();
}

QRect TGraphicsManager::SunArea() const {
  const int width = SunWidth();
  if (width == 0) return {};
  const int centre = m_sunCentre
                         ? *m_sunCentre
                         : (m_sunLeft + m_sunRight) * m_playBar->width() / (2 * m_picture.width());
  return {centre - width / 2, 0, width, m_playBar->height()};
}

void TGraphicsManager::ComposeBackdrop() {
  if (m_picture.isNull()) {
    m_fullColour.fill(Qt::white);
    return;
  }
  const QRect band = Band();
  QPainter painter(&m_fullColour);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect bar(QPoint(0, 0), m_fullColour.size());
  if (m_sunRight <= m_sunLeft) {
    painter.drawImage(bar, m_picture, band);
    return;
  }
  // The sky of the wider side of the sun, stretched; then the sun at its place.
  const bool leftWider = m_sunLeft >= m_picture.width() - m_sunRight;
  const QRect sky =
      leftWider ? QRect(0, band.top(), m_sunLeft, band.height())
                : QRect(m_sunRight, band.top(), m_picture.width() - m_sunRight, band.height());
  painter.drawImage(bar, m_picture, sky);
  painter.drawImage(SunArea(), m_picture,
                    QRect(m_sunLeft, band.top(), m_sunRight - m_sunLeft, band.height()));
}

void TGraphicsManager::ComputeTrack() {
  if (!m_playBar) return;
  // The track lies in the bar's upper half: a bar of 1000 by 74 with a reserve of 150 gives left
  // 16, top 8, right 834, bottom 33.
  m_track = {16, 8, m_playBar->width() - 16 - m_trackEndReserve, m_playBar->height() / 2 - 4};
}

void TGraphicsManager::SetTrackEndReserve(int pixels) {
  m_trackEndReserve = pixels;
  ComputeTrack();
}

bool TGraphicsManager::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_playBar) {
    if (event->type() == QEvent::Paint) {
      Paint();
      // Returning true keeps the event from the widget, whose own painting would otherwise follow.
      return true;
    }
    // A resize moves the track's right end; the hit test must not wait for the next outline.
    if (event->type() == QEvent::Resize) ComputeTrack();
  }
  return QObject::eventFilter(watched, event);
}

void TGraphicsManager::Paint() {
  const QSize size = m_playBar->size();
  if (size.isEmpty()) return;
  if (m_fullColour.size() != size) {
    m_fullColour = QImage(size, QImage::Format_RGB888);
    ComposeBackdrop();
    // The toned copy must follow the composing, as it is made from the finished full-colour image.
    Regenerate();
  }

  QPainter painter(m_playBar);
  painter.drawImage(0, 0, m_colour == 100 ? m_fullColour : m_toned);
  if (m_player.IsPlayerActive(true)) {
    ComputeTrack();
    painter.setPen(QColor(0xC0, 0xC0, 0xC0));
    const QPoint outline[] = {{m_track.Left, m_track.Top},
                              {m_track.Right, m_track.Top},
                              {m_track.Right, m_track.Bottom},
                              {m_track.Left, m_track.Bottom},
                              {m_track.Left, m_track.Top}};
    painter.drawPolyline(outline, 5);
  }
  PaintLoopMarks(painter);
}

// Each mark is a line across the track under the marker's middle at that position, with its
// letter beside it.
void TGraphicsManager::PaintLoopMarks(QPainter& painter) {
  m_drawnMarks = m_player.IsPlayerActive(true) ? m_player.LoopMarks() : TLoopMarks{};
  QFont letters = painter.font();
  letters.setBold(true);
  letters.setPixelSize(std::max(8, m_track.Bottom - m_track.Top - 2));
  painter.setFont(letters);
  const QColor colour(0xD0, 0x50, 0x00);
  for (const auto& [mark, letter] : {std::pair{m_drawnMarks.A, 'A'}, {m_drawnMarks.B, 'B'}}) {
    if (mark < 0) continue;
    const int x = MarkerLeft(mark, m_markerWidth) + m_markerWidth / 2;
    painter.fillRect(x - 1, m_track.Top, 2, m_track.Bottom - m_track.Top + 1, colour);
    painter.setPen(colour);
    painter.drawText(
        QRect(x + 3, m_track.Top, m_track.Bottom - m_track.Top, m_track.Bottom - m_track.Top + 1),
        Qt::AlignLeft | Qt::AlignVCenter, QString(QChar::fromLatin1(letter)));
  }
}

void TGraphicsManager::Regenerate() {
  // Before the first paint there is nothing to tone; Paint calls this again once it has composed
  // the image.
  if (!m_fullColour.isNull()) m_toned = TonedBitmap(m_fullColour, m_colour);
}

void TGraphicsManager::Tick(bool stateChanged) {
  const auto now = static_cast<std::int64_t>(m_clock.TickCount64());
  if (stateChanged) {
    const bool playing = m_player.IsPlayerPlaying();
    // Only a change between playing and not playing starts a fade; other state changes leave a
    // running one as it is.
    if (m_lastPlaying && !playing)
      FadeOut(now);
    else if (!m_lastPlaying && playing)
      FadeIn(now);
    m_lastPlaying = playing;
  } else if (m_fading) {
    Step(now);
  }
}

void TGraphicsManager::FadeIn(std::int64_t now) {
  StartFade(now, 100, kFadeInLength);
}

void TGraphicsManager::FadeOut(std::int64_t now) {
  StartFade(now, 0, kFadeOutLength);
}

void TGraphicsManager::StartFade(std::int64_t now, int to, std::int64_t length) {
  m_fading = false;
  if (m_colour == to) return;
  m_fadeFrom = 100 - to;
  m_fadeTo = to;
  // Start as far back as the colour already shown, so the fade goes on from there.
  const std::int64_t shift = std::abs(m_colour - m_fadeFrom) * length / 100;
  m_fadeStart = now - shift;
  m_fadeEnd = now + length - shift;
  m_fading = true;
}

void TGraphicsManager::Step(std::int64_t now) {
  int colour = m_fadeTo;
  if (now < m_fadeEnd) {
    const double share =
        static_cast<double>(now - m_fadeStart) / static_cast<double>(m_fadeEnd - m_fadeStart);
    colour = m_fadeFrom + static_cast<int>(std::nearbyint((m_fadeTo - m_fadeFrom) * share));
  }
  // Rounding down to even values limits a whole fade to 50 changes, each of which tones the full
  // image again; 41 becomes 40, while 100 stays reachable.
  colour = colour / 2 * 2;
  if (colour == m_colour) return;
  m_colour = colour;
  Regenerate();
  if (m_playBar) m_playBar->update();
}

bool TGraphicsManager::HitTest(int x, int y) const {
  // The comparisons are strict, so the outline itself does not count: a track from 16 to 834 takes
  // x from 17 to 823.
  return m_track.Left < x && x < m_track.Right - 10 && m_track.Top < y && y < m_track.Bottom - 1;
}

void TGraphicsManager::SeekAt(int x, int y, int markerWidth) {
  if (!HitTest(x, y)) return;
  const int span = m_track.Right - m_track.Left - markerWidth;
  // A marker as wide as the track leaves nothing to choose from: seek to the start.
  double fraction = 0;
  if (span > 0)
    fraction = static_cast<double>(x - m_track.Left - markerWidth / 2) / static_cast<double>(span);
  // The marker's middle lands under the pointer: on a track from 16 to 834 with a marker 52 wide,
  // x = 425 gives 383 / 766 = 0.5. Points within half a marker of the left end come out negative
  // and are clamped to the start.
  m_player.SeekTo(std::clamp(fraction, 0.0, 1.0));
}

TMarkerPlace TGraphicsManager::MarkerPlace(int markerWidth) const {
  return {MarkerLeft(m_player.PlayerPosition(), markerWidth), m_track.Top, m_track.Bottom};
}

int TGraphicsManager::MarkerLeft(int position, int markerWidth) const {
  // At least 1, so that an empty recording does not divide by zero.
  const int length = std::max(1, m_player.PlayerLength());
  // An unknown position (-1) is the start; 64 bits, since position × span passes 2^31 for
  // recordings of an hour in milliseconds.
  const std::int64_t clamped = std::clamp(position, 0, length);
  const std::int64_t span = m_track.Right - m_track.Left - markerWidth;
  // The inverse of SeekAt: half the length on that same track gives 16 + 383 = 399, which puts the
  // marker's middle back at 425.
  return m_track.Left + static_cast<int>(clamped * span / length);
}
