/*
 * Checks that keys and mouse reach the engine as inputs, and that stepping frames yields the right
 * time steps, printed lines and exit. Input tests call a setter and read the value back from the
 * engine's slot for the current tick, so they need no frame. Frame tests move the fixture's clock
 * by hand, then call SimulateFrame(), which sees only the ticks passed since the last call.
 */
#include "fixture.h"

#include <cmath>

namespace {

class ControlsTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    EInitialize(1);
    SetLocalPlayerDead(1);
    Respawn();
  }
  // The inputs the engine holds for the current tick.
  static PlayerState* Now() { return ESlot(ESlotIndex(CurrentTick(), 0)); }
};

TEST_F(ControlsTest, ThrottleKeys) {
  // Twelve presses of 6 stop at the ceiling of 1 and three of 4 at the floor of -0.2. The clock
  // stands still, so all cases write to the same slot.
  struct Case { const char* keys; float throttle; } cases[] = {
      {"666666666666", 1.0f}, {"444", -0.2f}, {"8", 1.0f}, {"82", 0.0f}, {"86", 1.0f}, {"64", 0.0f}, {"x", 0.0f},
  };
  for (const auto& c : cases) {
    Throttle() = 0;
    for (const char* k = c.keys; *k; ++k) ThrottleKey(static_cast<unsigned char>(*k));
    EXPECT_NEAR(Throttle(), c.throttle, 1e-6) << c.keys;
    EXPECT_NEAR(Now()->throttle, c.throttle, 1e-6) << c.keys;
  }
  EXPECT_FALSE(ThrottleKey('q'));
  EXPECT_EQ(Now()->flags & 1u, 1u);
}

TEST_F(ControlsTest, MouseInputs) {
  // Each axis is 1 - 2 * position / size, clamped to -1..1: y 360 of 480 gives pitch -0.5, x 160
  // of 640 gives steer 0.5. The odd-sized window fails if the centre is rounded to a whole pixel.
  struct Case { int w, h, x, y; float pitch, steer; } cases[] = {
      {640, 480, 320, 240, 0, 0},   {640, 480, 0, 0, 1, 1},        {640, 480, 640, 480, -1, -1},
      {640, 480, 160, 360, -0.5f, 0.5f}, {640, 480, -5000, 9000, -1, 1}, {801, 601, 400, 300, 0.00166389f, 0.00124844f},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetWindowSize(c.w, c.h));
    float pitch = 9, steer = 9;
    MouseInputs(c.x, c.y, &pitch, &steer);
    EXPECT_NEAR(pitch, c.pitch, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(steer, c.steer, 1e-6) << c.x << "," << c.y;
  }
}

TEST_F(ControlsTest, ZeroSizedWindowsAndBadInputs) {
  ASSERT_TRUE(SetWindowSize(800, 600));
  EXPECT_FALSE(SetWindowSize(0, 0));
  EXPECT_FALSE(SetWindowSize(640, 0));
  EXPECT_FALSE(SetWindowSize(-1, 100));
  EXPECT_EQ(WindowWidth(), 800);
  EXPECT_EQ(WindowHeight(), 600);
  float pitch, steer;
  // Row 0 gives 1 only if the rejected sizes left the height at 600.
  MouseInputs(400, 0, &pitch, &steer);
  EXPECT_EQ(pitch, 1.0f);
  float bad = NAN;
  SetPitchInput(&bad);
  EXPECT_EQ(Now()->pitchInput, 0.0f);
  float big = 1e30f;
  SetSteerInput(&big);
  EXPECT_EQ(Now()->steerInput, 1.0f);
  float inf = -INFINITY;
  SetThrottle(&inf);
  EXPECT_EQ(Now()->throttle, 0.0f) << "non-finite throttle becomes 0";
  // Every setter posts all three inputs of the local state.
  float p = 0.25f;
  SetPitchInput(&p);
  EXPECT_EQ(Now()->pitchInput, 0.25f);
  EXPECT_EQ(Now()->steerInput, 1.0f);
}

TEST_F(ControlsTest, FrameTimesAndTheFrameRateLine) {
  testing::internal::CaptureStdout();
  FrameResult f = SimulateFrame();
  EXPECT_EQ(f.dt, 0.0f) << "the first frame has no time step";
  f = SimulateFrame();
  EXPECT_EQ(f.dt, 0.0f) << "same tick: nothing moves";
  AtTick(15);
  f = SimulateFrame();
  EXPECT_FLOAT_EQ(f.dt, 0.5f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  AtTick(30);
  SimulateFrame();
  AtTick(45);
  SimulateFrame();
  // The two captured frames together print a single line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Frames per second: 3.000000\n");
}

TEST_F(ControlsTest, TimeOutAfterTenSecondsWithoutAFrame) {
  SimulateFrame();
  AtTick(299);
  SimulateFrame();
  testing::internal::CaptureStdout();
  // The frame at 299 moved the window to ticks 299..598, so tick 599 is the first one outside it.
  AtTick(299 + 300);
  try {
    SimulateFrame();
    ADD_FAILURE() << "the game went on";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.status, 0);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Bummer C: Bummer E: Bummer F: Sorry, you timed out and were disconnected, please reconnect\n"),
            std::string::npos)
      << out;
}

// Frames slower than ticks: a throttle change between frames holds.
TEST_F(ControlsTest, InputBetweenSlowFramesIsNotLost) {
  SimulateFrame();
  AtTick(2);
  SimulateFrame();
  AtTick(3);
  // The key lands on tick 3, between frames; the frame at 6 must carry it through ticks 4 to 6.
  ThrottleKey('8');
  AtTick(6);
  FrameResult f = SimulateFrame();
  EXPECT_EQ(f.state->throttle, 1.0f);
  AtTick(9);
  f = SimulateFrame();
  EXPECT_EQ(f.state->throttle, 1.0f);
  EXPECT_GT(f.state->speed, 0.0f);
}

}  // namespace
