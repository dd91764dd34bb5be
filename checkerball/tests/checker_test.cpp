#include "checker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
struct CheckerTest : ::testing::Test {
  void SetUp() override {
    checker_reset_state();
    plat::aux::reset_for_tests();
  }
};
}  // namespace

TEST_F(CheckerTest, WrapAngleStepOnce) {
  struct Case { float angle, rate, out; };
  const Case cases[] = {
      {15, 0, 15}, {15, 400, 55}, {15, 800, 455}, {359, 1, 360}, {360, 1, 1},
      {0, -1, 359}, {0, -400, -40}, {10, -10, 0},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(wrap_angle_step(c.angle, c.rate), c.out) << c.angle << " " << c.rate;
}

TEST_F(CheckerTest, BounceFirstFrameAndRestart) {
  checker.bouncing = true;
  checker_update();
  EXPECT_FLOAT_EQ(checker.ball_velocity, 0.095f);
  EXPECT_FLOAT_EQ(checker.ball_height, 6.905f);
  // The first fall, worked out apart from the code: from rest at height 7,
  // frame n moves the ball by v_n = g k (1 - k^n) / (1 - k) (gravity g = 0.1
  // added, then the speed damped by k = 0.95), so after n frames it has
  // fallen S_n = g k / (1 - k) * (n - k (1 - k^n) / (1 - k)); it first
  // bounces on the frame S_n passes 7.
  const double g = 0.1, k = 0.95;
  int first_bounce = 1;
  while (g * k / (1 - k) * (first_bounce - k * (1 - std::pow(k, first_bounce)) / (1 - k)) <= 7) ++first_bounce;
  ASSERT_EQ(first_bounce, 13);
  // The bounces lose height until the ball rests, then it starts again.
  int frames = 1;
  int bounces = 0, first_bounce_seen = 0;
  while (!(checker.ball_height == 7.f && checker.ball_velocity == 0.f) && frames < 10000) {
    const float gravity = checker.ball_gravity;   // a bounce takes 5% of it
    checker_update();
    ++frames;
    if (checker.ball_gravity < gravity && ++bounces == 1) first_bounce_seen = frames;
    EXPECT_GE(checker.ball_height, 0.f);
  }
  EXPECT_EQ(first_bounce_seen, first_bounce);
  // Every bounce keeps 95% of the height, speed and gravity, so the flights
  // shorten (13 frames, then 16, 12, 10, ... down to single frames) until a
  // bounce leaves the ball at most 0.001 high and at most 0.01 fast: after
  // 26 bounces, on frame 130. (That frame depends on the rounding of every
  // float step on the way, so it is pinned rather than worked out.)
  EXPECT_EQ(bounces, 26);
  EXPECT_EQ(frames, 130);
  EXPECT_FLOAT_EQ(checker.ball_gravity, 0.1f);
}

TEST_F(CheckerTest, FreezeStopsSpinAndBounceResetKeepsBall) {
  checker.bouncing = true;
  checker.spin_rates[1] = 2;
  checker_update();
  float h = checker.ball_height;
  checker.frozen = true;
  checker_update();
  EXPECT_EQ(checker.ball_height, h);
  EXPECT_FLOAT_EQ(checker.view_angles[1], 2.f);
  checker.frozen = false;
  checker.view_distance = -3;
  checker_reset_view();
  EXPECT_TRUE(checker.bouncing);
  EXPECT_EQ(checker.ball_height, h);
  EXPECT_FLOAT_EQ(checker.view_angles[0], 15.f);
  EXPECT_FLOAT_EQ(checker.view_angles[1], 0.f);
  EXPECT_FLOAT_EQ(checker.spin_rates[1], 0.f);
  EXPECT_FLOAT_EQ(checker.view_distance, -15.f);
}

TEST_F(CheckerTest, KeyBindings) {
  checker_bind_keys();
  struct Case { int key; int field; float delta; };  // field: 0-2 spin rate, 3 distance
  const Case cases[] = {
      {'z', 2, 1}, {'Z', 2, -1}, {'x', 0, 1}, {'X', 0, -1}, {'y', 1, 1}, {'Y', 1, -1},
      {AUX_UP, 3, 1}, {AUX_DOWN, 3, -1},
  };
  for (const Case& c : cases) {
    checker_reset_state();
    EXPECT_EQ(plat::aux::dispatch_key(c.key), 1) << c.key;
    float v = c.field == 3 ? checker.view_distance + 15.f : checker.spin_rates[c.field];
    EXPECT_FLOAT_EQ(v, c.delta) << c.key;
  }
  checker_reset_state();
  plat::aux::dispatch_key('a');
  plat::aux::dispatch_key('f');
  plat::aux::dispatch_key('t');
  EXPECT_TRUE(checker.bouncing);
  EXPECT_TRUE(checker.frozen);
  EXPECT_TRUE(checker.show_teapot);
  plat::aux::dispatch_key('a');
  EXPECT_FALSE(checker.bouncing);
  EXPECT_EQ(plat::aux::dispatch_key('q'), 0);
}

TEST_F(CheckerTest, FloorQuads) {
  auto quads = checker_floor_quads();
  int up = 0, down = 0;
  float minx = 99, maxx = -99, minz = 99, maxz = -99;
  for (const FloorQuad& q : quads) {
    (q.faces_up ? up : down)++;
    // Orientation seen from +y: the signed area in (x, z) decides.
    float area = 0;
    for (int k = 0; k < 4; ++k) {
      int n = (k + 1) % 4;
      area += q.x[k] * q.z[n] - q.x[n] * q.z[k];
    }
    // Counter-clockwise seen from above (+y looking down) is clockwise in (x, z).
    if (q.faces_up) EXPECT_LT(area, 0.f); else EXPECT_GT(area, 0.f);
    for (int k = 0; k < 4; ++k) {
      minx = std::min(minx, q.x[k]); maxx = std::max(maxx, q.x[k]);
      minz = std::min(minz, q.z[k]); maxz = std::max(maxz, q.z[k]);
    }
  }
  EXPECT_EQ(up, 100);
  EXPECT_EQ(down, 50);
  EXPECT_EQ(minx, -5.f); EXPECT_EQ(maxx, 5.f);
  EXPECT_EQ(minz, -5.f); EXPECT_EQ(maxz, 5.f);
  // I = 1, J = 1: corners (-5,-5), (-5,-4), (-4,-4), (-4,-5); the red one at (-4, -4).
  const FloorQuad& q = quads[0];
  EXPECT_TRUE(q.faces_up);
  for (int k = 0; k < 4; ++k) {
    bool red = q.x[k] == -4.f && q.z[k] == -4.f;
    EXPECT_FLOAT_EQ(q.rgb[k][0], red ? 0.8f : 0.f);
    EXPECT_FLOAT_EQ(q.rgb[k][2], red ? 0.f : 0.8f);
  }
  // I = 1, J = 2 is odd: its downward quad follows it, in reverse order.
  const FloorQuad& u = quads[1];
  const FloorQuad& d = quads[2];
  EXPECT_TRUE(u.faces_up);
  EXPECT_FALSE(d.faces_up);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(d.x[k], u.x[3 - k]);
    EXPECT_EQ(d.z[k], u.z[3 - k]);
  }
  EXPECT_FLOAT_EQ(d.rgb[1][1], 1.f);
  EXPECT_FLOAT_EQ(d.rgb[3][0], 1.f);
}
