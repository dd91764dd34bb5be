// checkerball under X: the floor and the ball, and what its keys change.
#include <gtest/gtest.h>
#include <plat/testkit.h>
#include <plat/testkit_checks.h>

#include <string>

using namespace plat::testkit;

namespace {

struct Shot {
  plat::Image img;
  long ball = 0;       // pixels of the ball colour
  double ball_y = 0;   // their mean row
  long red = 0, blue = 0;
  int max_red = 0;
};

Shot run_checkerball(const std::string& name, const std::string& script, int frames) {
  Shot s;
  ScriptedRun run = run_scripted("checkerball", "checkerball", name, script, frames);
  const RunResult& r = run.r;
  const std::string& png = run.shot;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(plat::read_png(png, s.img)) << name;
  if (s.img.width == 0) return s;
  long sum_y = 0;
  for (int y = 0; y < s.img.height; ++y) {
    for (int x = 0; x < s.img.width; ++x) {
      Rgb p = pixel(s.img, x, y);
      if (std::abs(p.r - 88) <= 3 && std::abs(p.g - 205) <= 3 && std::abs(p.b - 205) <= 3) {
        ++s.ball;
        sum_y += y;
      }
      if (p.g < 8 && p.r > 100 && p.r > p.b) ++s.red;
      if (p.r < 40 && p.g < 8 && p.b > 150) ++s.blue;
      if (p.g < 8) s.max_red = std::max(s.max_red, p.r);
    }
  }
  if (s.ball) s.ball_y = static_cast<double>(sum_y) / s.ball;
  return s;
}

}  // namespace

TEST(CheckerballE2E, FloorBallAndKeys) {
  Shot base = run_checkerball("base", "", 5);
  ASSERT_EQ(base.img.width, 400);
  ASSERT_EQ(base.img.height, 400);
  // The shaded red/blue floor, the cyan ball above it, a black background.
  EXPECT_GT(base.red, 500);
  EXPECT_GT(base.blue, 2000);
  EXPECT_GE(base.max_red, 195);
  EXPECT_GT(base.ball, 200);
  EXPECT_LT(base.ball_y, 100.0);
  EXPECT_EQ(count_near(base.img, {0, 0, 0}, 0, 0, 0, 20, 20), 400);

  // t: the teapot instead of the sphere, at the same place.
  Shot teapot = run_checkerball("teapot", "1 key press t", 5);
  EXPECT_GT(teapot.ball, 200);
  EXPECT_GT(std::abs(teapot.ball - base.ball), 50);
  EXPECT_NEAR(teapot.ball_y, base.ball_y, 15.0);

  // a: the ball falls; f freezes it where it is.
  Shot fall = run_checkerball("fall", "1 key press a", 30);
  EXPECT_GT(fall.ball, 200);
  EXPECT_GT(fall.ball_y, base.ball_y + 60);
  Shot frozen = run_checkerball("frozen", "1 key press f;1 key press a", 30);
  EXPECT_NEAR(frozen.ball_y, base.ball_y, 1.0);

  // o: linear fog to black darkens the floor.
  Shot fog = run_checkerball("fog", "1 key press o", 5);
  EXPECT_LT(fog.max_red, base.max_red - 40);

  // Up arrow: nearer, so the floor fills more of the window.
  Shot near = run_checkerball("near", "1 key press Up;2 key press Up;3 key press Up", 6);
  EXPECT_GT(near.red + near.blue, (base.red + base.blue) * 5 / 4);
}
