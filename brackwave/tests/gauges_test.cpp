/*
 * Paints the health, speed and airspeed bars into the console picture and reads the pixels back.
 * SetUp gives the picture a known fill, PaintGauges draws over it, and LitRows turns one column
 * into a number to compare with the gauge value. The last test goes the longer way, from an input
 * message through a simulated tick to the bars.
 */
#include "fixture.h"

#include "gauges.h"

#include <cstring>

namespace {

class GaugesTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // An untouched pixel then reads 0x11111111, which is not black, so a bar row left unpainted
    // would count as lit.
    std::memset(ConsoleImage(), 0x11, kConsoleWidth * kConsoleHeight * 4);
  }
  // The lit rows of a bar, from row 58 up.
  static int LitRows(int column) {
    int n = 0;
    for (int r = 58; r >= 6; --r)
      if (ConsolePixel(column, r) != 0xFF000000u) ++n;
    return n;
  }
};

TEST_F(GaugesTest, BarsLightUpToTheirValues) {
  // Row r lights while (58 - r) / 52 is below the value: 0.2 reaches up to 10.4, so offsets 0 to
  // 10 give 11 rows. Anything above 1 lights row 6 too, which makes 53.
  struct Case { float health, speed, air; int healthRows, speedRows, airRows; } cases[] = {
      {1.0f, 0.5f, 1.0f, 52, 26, 52},  // full: row 6 (g = 1) stays dark
      {0.0f, 0.0f, 0.0f, 0, 0, 0},
      {-0.5f, 0.2f, 1.5f, 0, 11, 53},
      {0.01f, 1.0001f, 0.5f, 1, 53, 26},
  };
  for (const auto& c : cases) {
    PaintGauges(c.health, c.speed, c.air);
    EXPECT_EQ(LitRows(6), c.healthRows) << c.health;
    EXPECT_EQ(LitRows(9), c.healthRows) << c.health;
    EXPECT_EQ(LitRows(26), c.speedRows) << c.speed;
    // The two marks over the airspeed bar count as lit.
    int marks = (c.airRows < 51 ? 1 : 0) + (c.airRows < 29 ? 1 : 0);
    EXPECT_EQ(LitRows(45), c.airRows + marks) << c.air;
  }
}

TEST_F(GaugesTest, ColoursMarksAndUntouchedPixels) {
  PaintGauges(1, 1, 1);
  EXPECT_EQ(ConsolePixel(6, 58), 0xFFFF0000u) << "health empty end: blue";
  EXPECT_EQ(ConsolePixel(6, 7), 0xFFFFFAFAu) << "health near full: near white";
  EXPECT_EQ(ConsolePixel(26, 58), 0xFF007FFFu) << "speed empty end: orange";
  EXPECT_EQ(ConsolePixel(45, 58), 0xFF3F7F00u) << "airspeed empty end";
  EXPECT_EQ(ConsolePixel(45, 30), 0xFF7F7F7Fu) << "grey mark";
  EXPECT_EQ(ConsolePixel(48, 8), 0xFF00007Fu) << "dark red mark";
  EXPECT_EQ(ConsolePixel(10, 30), 0x11111111u) << "the picture stays beside the bars";
  EXPECT_EQ(ConsolePixel(6, 5), 0x11111111u);
  EXPECT_EQ(ConsolePixel(6, 59), 0x11111111u);
  SetConsolePixel(300, 2, 0);  // outside: ignored
  SetConsolePixel(1, 2, 0xAABBCCDDu);
  // The lowest byte of the colour is stored first.
  EXPECT_EQ(ConsoleImage()[(2 * 256 + 1) * 4], 0xDD);
}

TEST_F(GaugesTest, ValuesComeFromTheLocalPlayersLastTick) {
  EInitialize(1);
  EActivatePlayer(0);
  PlayerState in{};
  in.throttle = -0.2f;
  EngineMessage m{0, kInputMessage, 0, &in};
  EReceiveMessage(&m);
  AtTick(60);
  ESimulate();
  EXPECT_FLOAT_EQ(GetSpeedGauge(), -0.2f);
  UpdateConsoleGauges(0);
  int want = 0;
  for (int r = 58; r >= 6; --r) want += (58 - r) / 52.0f < 0.2f;
  EXPECT_EQ(LitRows(26), want) << "reverse throttle shows its size";
  EXPECT_EQ(LitRows(6), 52);
}

}  // namespace
