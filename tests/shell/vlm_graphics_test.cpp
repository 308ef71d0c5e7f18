#include "shell/vlm_graphics.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <vector>

#include "fakes/fake_platform.h"
#include "shell/png_bytes.h"

namespace {

class TFakePlayer : public IPlayBarPlayer {
 public:
  bool IsPlayerActive(bool includePaused) override {
    return Playing || Opening || (includePaused && Paused);
  }
  bool IsPlayerPlaying() override { return Playing; }
  int PlayerPosition() override { return Position; }
  int PlayerLength() override { return Length; }
  void SeekTo(double fraction) override { Seeks.push_back(fraction); }
  TLoopMarks LoopMarks() override { return Marks; }

  bool Opening = false;
  bool Playing = false;
  bool Paused = false;
  int Position = 0;
  int Length = 0;
  TLoopMarks Marks;
  std::vector<double> Seeks;
};

// The program's play bar: 1438 × 74 over a 1000 × 100 photograph of one colour.
class TGraphicsManagerTest : public testing::Test {
 protected:
  TGraphicsManagerTest() {
    m_bar.resize(1438, 74);
    QImage photo(1000, 100, QImage::Format_RGB888);
    photo.fill(QColor(200, 100, 30));
    m_manager.Attach(&m_bar, PngBytes(photo));
  }

  QColor PaintedPixel(int x, int y) { return m_bar.grab().toImage().pixelColor(x, y); }

  // Starts (or ends) playing and lets the clock run, ticking like the main window's timer.
  std::vector<int> PlayFor(bool playing, int milliseconds) {
    m_player.Playing = playing;
    m_manager.Tick(true);
    std::vector<int> colours;
    for (int t = 0; t < milliseconds; t += 150) {
      m_platform.Clock.Ticks += 150;
      m_manager.Tick(false);
      colours.push_back(m_manager.Colour());
    }
    return colours;
  }

  TFakePlatform m_platform;
  TFakePlayer m_player;
  QWidget m_bar;
  TGraphicsManager m_manager{m_player, m_platform.Clock};
};

TEST(TonedBitmapTest, MovesEachChannelTowardsThePixelsAverage) {
  struct TCase {
    int colour;
    QColor in;
    QColor out;
  };
  const TCase cases[] = {
      {0, QColor(200, 100, 30), QColor(110, 110, 110)},
      {50, QColor(200, 100, 30), QColor(155, 105, 70)},
      {100, QColor(200, 100, 30), QColor(200, 100, 30)},
      {30, QColor(255, 255, 0), QColor(195, 195, 119)},
      {99, QColor(255, 255, 255), QColor(255, 255, 255)},
  };
  for (const TCase& c : cases) {
    QImage image(2, 1, QImage::Format_RGB888);
    image.fill(c.in);
    const QImage toned = TonedBitmap(image, c.colour);
    EXPECT_EQ(toned.format(), QImage::Format_RGB888);
    EXPECT_EQ(toned.pixelColor(1, 0), c.out) << "colour " << c.colour;
    EXPECT_EQ(image.pixelColor(1, 0), c.in);
  }
}

TEST_F(TGraphicsManagerTest, TrackFollowsThePlayBarsSize) {
  EXPECT_EQ(m_manager.Track(), (TTrack{16, 8, 1422, 33}));
  m_bar.show();
  m_bar.resize(1000, 60);
  EXPECT_EQ(m_manager.Track(), (TTrack{16, 8, 984, 26}));
}

TEST_F(TGraphicsManagerTest, HitTestTakesTheTracksInsideShortOfItsRightEnd) {
  struct TCase {
    int x, y;
    bool hit;
  };
  const TCase cases[] = {
      {16, 20, false}, {17, 20, true}, {1411, 20, true}, {1412, 20, false}, {1415, 20, false},
      {700, 8, false}, {700, 9, true}, {700, 31, true},  {700, 32, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(m_manager.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST_F(TGraphicsManagerTest, SeekAtSeeksToTheClampedShareOfTheTrack) {
  struct TCase {
    int x, y;
    std::vector<double> seeks;
  };
  // span 1422 - 16 - 52 = 1354; the marker's middle (26) is the pointer.
  const TCase cases[] = {
      {17, 20, {0.0}},    // left of the marker's half width: clamped
      {719, 20, {0.5}},   // 16 + 26 + 677
      {1411, 20, {1.0}},  // past the last marker place: clamped
      {1415, 20, {}},     // outside the track: no seek
      {700, 5, {}},       // above the track
  };
  for (const TCase& c : cases) {
    m_player.Seeks.clear();
    m_manager.SeekAt(c.x, c.y, 52);
    EXPECT_EQ(m_player.Seeks, c.seeks) << c.x << "," << c.y;
  }
}

TEST_F(TGraphicsManagerTest, MarkerPlaceRidesFromTheLeftEndToTheRightEndLessTheMarker) {
  struct TCase {
    int position, length, x;
  };
  const TCase cases[] = {
      {0, 1000, 16},
      {500, 1000, 16 + 677},
      {1000, 1000, 16 + 1354},
      {2000, 1000, 16 + 1354},        // past the end: at the end
      {-1, -1, 16},                   // the device answers nothing
      {-1, 1000, 16},                 // unknown position: the start
      {5, 0, 16 + 1354},              // no length: counts as 1
      {3000000, 3600000, 16 + 1128},  // an hour in milliseconds does not overflow
  };
  for (const TCase& c : cases) {
    m_player.Position = c.position;
    m_player.Length = c.length;
    EXPECT_EQ(m_manager.MarkerPlace(52), (TMarkerPlace{c.x, 8, 33}))
        << c.position << "/" << c.length;
  }
}

TEST_F(TGraphicsManagerTest, LoopMarksAreDrawnUnderTheMarkersMiddleWhileThePlayerIsActive) {
  m_manager.SetMarkerWidth(52);
  m_player.Length = 1000;
  m_player.Marks = {250, 750};
  // The marker's middle: 16 + 26 + share × 1354.
  const int a = 16 + 26 + 338;
  const int b = 16 + 26 + 1015;
  const QColor backdrop = PaintedPixel(a, 20);
  EXPECT_EQ(PaintedPixel(b, 20), backdrop);
  EXPECT_EQ(m_manager.DrawnMarks(), TLoopMarks{});

  m_player.Paused = true;
  for (const int x : {a, b}) EXPECT_NE(PaintedPixel(x, 20), backdrop) << x;
  EXPECT_EQ(PaintedPixel((a + b) / 2, 20), backdrop);
  EXPECT_EQ(m_manager.DrawnMarks(), m_player.Marks);

  m_player.Marks = {250, -1};
  EXPECT_NE(PaintedPixel(a, 20), backdrop);
  EXPECT_EQ(PaintedPixel(b, 20), backdrop);
}

TEST_F(TGraphicsManagerTest, FadesToFullColourOverThirtySecondsInStepsOfTwo) {
  EXPECT_EQ(m_manager.Colour(), 0);
  const std::vector<int> colours = PlayFor(true, 40000);
  int previous = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    const int elapsed = static_cast<int>(i + 1) * 150;
    EXPECT_EQ(colours[i] % 2, 0);
    EXPECT_GE(colours[i] - previous, 0);
    EXPECT_LE(colours[i] - previous, 2);
    EXPECT_EQ(colours[i] == 100, elapsed >= 29850) << elapsed;  // 99 counts as 98
    previous = colours[i];
  }
}

TEST_F(TGraphicsManagerTest, PauseFadesBackToGreyFromTheColourReached) {
  PlayFor(true, 15000);
  EXPECT_EQ(m_manager.Colour(), 50);
  // From 50 the fade out takes half of its 60 seconds.
  const std::vector<int> colours = PlayFor(false, 35000);
  EXPECT_EQ(colours[29100 / 150 - 1], 2);
  EXPECT_EQ(colours[29250 / 150 - 1], 0);
  EXPECT_EQ(colours.back(), 0);
}

TEST_F(TGraphicsManagerTest, ResumingGoesOnFromTheColourShown) {
  PlayFor(true, 15000);
  PlayFor(false, 15000);
  EXPECT_EQ(m_manager.Colour(), 24);
  const std::vector<int> colours = PlayFor(true, 23000);
  EXPECT_EQ(colours.front(), 24);
  EXPECT_EQ(colours[22650 / 150 - 1], 100);
  EXPECT_LT(colours[22500 / 150 - 1], 100);
}

TEST_F(TGraphicsManagerTest, PaintsTheTonedBandAndOutlinesTheTrackWhileActive) {
  const QColor grey(110, 110, 110);
  const QColor silver(0xC0, 0xC0, 0xC0);
  EXPECT_EQ(PaintedPixel(700, 60), grey);
  EXPECT_EQ(PaintedPixel(16, 8), grey);

  m_player.Paused = true;  // paused counts as active for the outline
  EXPECT_EQ(PaintedPixel(16, 8), silver);
  EXPECT_EQ(PaintedPixel(1422, 33), silver);
  EXPECT_EQ(PaintedPixel(700, 8), silver);
  EXPECT_EQ(PaintedPixel(700, 20), grey);

  m_player.Paused = false;
  PlayFor(true, 31000);
  m_player.Playing = false;
  EXPECT_EQ(PaintedPixel(700, 60), QColor(200, 100, 30));
}

// A manager over a bar of its own, for pictures other than the program's.
class TGraphicsManagerPictureTest : public testing::Test {
 protected:
  static QImage PlainSky(const QColor& colour) {
    QImage photo(1000, 100, QImage::Format_RGB888);
    photo.fill(colour);
    return photo;
  }

  TFakePlatform Platform;
  TFakePlayer Player;
  TGraphicsManager Manager{Player, Platform.Clock};
  QWidget Bar;
};

TEST_F(TGraphicsManagerPictureTest, UndecodablePictureGivesAWhiteBand) {
  Bar.resize(200, 74);
  Manager.Attach(&Bar, "not a picture");
  EXPECT_EQ(Bar.grab().toImage().pixelColor(100, 60), QColor(Qt::white));
}

TEST_F(TGraphicsManagerPictureTest, BarTallerThanThePictureStretchesAllOfIt) {
  Bar.resize(300, 150);
  Manager.Attach(&Bar, PngBytes(PlainSky(QColor(90, 90, 90))));
  const QImage painted = Bar.grab().toImage();
  EXPECT_EQ(painted.pixelColor(150, 0), QColor(90, 90, 90));
  EXPECT_EQ(painted.pixelColor(150, 149), QColor(90, 90, 90));
}

TEST_F(TGraphicsManagerPictureTest, TheSunKeepsItsProportionsAndGoesWhereItIsPlaced) {
  Bar.resize(1500, 74);
  // Plain sky with a light square at columns 600 to 649, rows 40 to 79 (bar rows 14 to 53).
  QImage photo = PlainSky(QColor(90, 90, 90));
  for (int y = 40; y < 80; ++y)
    for (int x = 600; x < 650; ++x) photo.setPixelColor(x, y, QColor(250, 240, 200));
  Manager.Attach(&Bar, PngBytes(photo));
  Player.Playing = true;  // in full colour once the fade has run
  Manager.Tick(true);
  Platform.Clock.Ticks += TGraphicsManager::kFadeInLength;
  Manager.Tick(false);

  // Its columns and a little glow either side, as wide as in the picture for a bar as high as
  // the band; until placed, at its share of the bar's width.
  EXPECT_EQ(Manager.SunWidth(), 58);
  EXPECT_EQ(Manager.SunArea(), QRect(937 - 29, 0, 58, 74));
  Manager.PlaceSun(200);
  EXPECT_EQ(Manager.SunArea(), QRect(171, 0, 58, 74));
  const QImage painted = Bar.grab().toImage();
  EXPECT_EQ(painted.pixelColor(200, 30), QColor(250, 240, 200));
  // The sky elsewhere, also where the sun stood in the stretched picture.
  for (int x : {10, 165, 235, 937, 1490})
    EXPECT_EQ(painted.pixelColor(x, 30), QColor(90, 90, 90)) << x;

  // A picture of plain sky has no sun.
  Manager.Attach(&Bar, PngBytes(PlainSky(QColor(90, 90, 90))));
  EXPECT_EQ(Manager.SunWidth(), 0);
  EXPECT_TRUE(Manager.SunArea().isEmpty());
}

}  // namespace
