// Brackwave on its sample data under the virtual clock (100 ms a frame, so
// three game ticks a frame), flown by scripted keys and mouse.
#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

using namespace plat::testkit;

namespace {

struct Flight {
  RunResult result;
  std::string dir;
  plat::Image Shot(long frame) const {
    plat::Image img;
    EXPECT_TRUE(plat::read_png(dir + "/shot-" + std::to_string(frame) + ".png", img)) << frame;
    return img;
  }
};

Flight Fly(const std::string& name, long frames, const std::string& shotsAt, const std::string& script,
           const std::string& clockMs = "100", int timeoutSeconds = 120) {
  Flight run;
  run.dir = temp_dir(name);
  EXPECT_TRUE(make_sample_data("brackwave", run.dir));
  run.result = plat::testkit::run(bin("Brackwave"), {},
                                  {{"PLAT_FRAMES", std::to_string(frames)},
                                   {"PLAT_SHOT", run.dir + "/shot.png"},
                                   {"PLAT_SHOT_AT", shotsAt},
                                   {"PLAT_CLOCK", clockMs},
                                   {"PLAT_HEADLESS", "1"},
                                   {"PLAT_SCRIPT_TEXT", script}},
                                  run.dir, timeoutSeconds);
  return run;
}

long CountIf(const plat::Image& img, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& pred) {
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pred(pixel(img, x, y));
  return n;
}

bool Sky(Rgb c) { return c.b > 200 && c.g > 170 && c.r < 170; }
bool Building(Rgb c) { return c.b > c.r + 50 && c.b > c.g + 50; }

// The health bar of the console strip (picture columns 6..9, row 20) and the
// engine-speed bar (columns 26..29, row 50), scaled into the 640 x 480 window.
Rgb HealthBar(const plat::Image& img) { return mean(img, 16, 395, 24, 400); }
Rgb SpeedBar(const plat::Image& img) { return mean(img, 66, 450, 74, 455); }

TEST(BrackwaveEndToEnd, CrashesIntoTheBuildingAheadAndRespawnsOnAPad) {
  Flight run = Fly("brackwave_crash", 72, "2,30,40,70", "2 key down Up");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("Frames per second: "), std::string::npos);
  EXPECT_EQ(run.result.out.find("Bummer"), std::string::npos) << run.result.out;
  EXPECT_EQ(run.result.err.find("Brackwave:"), std::string::npos) << run.result.err;

  plat::Image start = run.Shot(2), near = run.Shot(30), hit = run.Shot(40), again = run.Shot(70);
  ASSERT_EQ(start.width, 640);
  ASSERT_EQ(start.height, 480);

  // The view from the pad: sky above, the building ahead, land at the
  // shore on the right, water in front, the console strip below.
  EXPECT_TRUE(Sky(mean(start, 520, 0, 640, 30)));
  EXPECT_TRUE(Building(mean(start, 300, 100, 340, 200)));
  Rgb land = mean(start, 420, 255, 520, 265);
  EXPECT_GT(land.r, land.b + 40) << "sand-coloured land";
  Rgb water = mean(start, 200, 330, 440, 355);
  EXPECT_GT(water.g, water.r + 15) << "green-blue water over the sand";
  EXPECT_GT(distinct_colours(start), 200);
  Rgb panel = mean(start, 140, 375, 180, 395);
  EXPECT_LT(panel.r, 90) << "the dark console panel";
  EXPECT_GT(HealthBar(start).b, 180) << "full health";
  EXPECT_LT(SpeedBar(start).r, 80) << "engine still at rest";

  // Full throttle: the building comes closer and the speed bar fills.
  long before = CountIf(start, 0, 0, 640, 300, Building);
  long closer = CountIf(near, 0, 0, 640, 300, Building);
  EXPECT_GT(closer, before * 2) << before << " -> " << closer;
  Rgb speed = SpeedBar(near);
  EXPECT_GT(speed.r, 180);
  EXPECT_LT(speed.b, 110);
  EXPECT_GT(HealthBar(near).b, 180);

  // The crash: the health bar is empty above 0.6.
  EXPECT_LT(HealthBar(hit).b, 90) << "health lost";

  // After the second and third crash the craft is back on a pad at full
  // health, somewhere else.
  EXPECT_GT(HealthBar(again).b, 180) << "full health after the respawn";
  EXPECT_LT(SpeedBar(again).r, 80) << "the respawned engine is at rest";
  EXPECT_GT(diff_pixels(hit, again, 24), 640L * 360 / 3);
  EXPECT_LT(CountIf(again, 200, 0, 440, 300, Building), CountIf(hit, 200, 0, 440, 300, Building) / 4);
}

TEST(BrackwaveEndToEnd, MouseSteersAndF1MakesTheWaterOpaque) {
  // F4 also switches the texture filter and reloads every picture; 'f'
  // leaves full screen for the 640 x 480 window.
  Flight run = Fly("brackwave_steer", 20, "2",
                   "1 key press F1;1 mouse move 0 240;2 key down Up;3 key press F4;4 char f");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.err.find("Brackwave:"), std::string::npos) << run.result.err;
  plat::Image start = run.Shot(2), last;
  ASSERT_TRUE(plat::read_png(run.dir + "/shot.png", last));
  EXPECT_EQ(last.width, 640);
  EXPECT_EQ(last.height, 480);

  // Without transparency the sun and the clouds are gone (the sky is the
  // clear colour alone) and the water is opaque.
  EXPECT_EQ(count_near(start, {127, 229, 255}, 3, 520, 0, 640, 30), 120L * 30);
  Rgb water = mean(start, 200, 330, 440, 355);
  EXPECT_GT(water.b, water.r + 60);

  // Steering left under throttle turns the building ahead out of the middle.
  EXPECT_TRUE(Building(mean(start, 300, 100, 340, 200)));
  EXPECT_TRUE(Sky(mean(last, 300, 100, 340, 200)));
  EXPECT_GT(CountIf(last, 340, 0, 640, 300, Building), CountIf(start, 340, 0, 640, 300, Building));
}

// How much a band of rows changes from one picture to the next: the pixels
// whose colour moves by more than `tol`, and the mean move of a colour
// channel.
long Changed(const plat::Image& a, const plat::Image& b, int y0, int y1, int tol) {
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < 640; ++x) {
      Rgb p = pixel(a, x, y), q = pixel(b, x, y);
      n += std::abs(p.r - q.r) > tol || std::abs(p.g - q.g) > tol || std::abs(p.b - q.b) > tol;
    }
  return n;
}
double MeanMove(const plat::Image& a, const plat::Image& b, int y0, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < 640; ++x) {
      Rgb p = pixel(a, x, y), q = pixel(b, x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return sum / (3.0 * 640 * (y1 - y0));
}

// The craft rests on its pad while the water and the clouds drift. Where
// their scrolls wrap, the picture changes no more than between neighbouring
// frames elsewhere (900 to 902): the water in front of the pad (rows 300 to
// 360, above the console) not by a single level at 33 ms a frame, around
// 60 s of game time, nor at 330 ms a frame, around 600 s, where the water's
// scroll wraps. The sky (rows 0 to 100) shows more or less of the clouds
// as they drift, so where the clouds' scrolls wrap (27.8 s and 41.7 s, at
// 33 ms a frame) each frame's mean move stays within 1.5 times the median
// move of its neighbours (a jump of the clouds moves it by whole levels).
TEST(BrackwaveEndToEnd, WaterAndCloudsDoNotJumpWhereTheirScrollsWrap) {
  struct Window { long from, to; bool sky; };
  struct Case { const char* clockMs; std::vector<Window> windows; } cases[] = {
      {"33", {{839, 845, true}, {1259, 1266, true}, {1815, 1823, false}}},
      {"330", {{1815, 1823, false}}},
  };
  constexpr int kWater0 = 300, kWater1 = 360, kSky0 = 0, kSky1 = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clockMs) + " ms a frame");
    std::string at = "900,901,902";
    long last = 902;
    for (const auto& w : c.windows) {
      for (long f = w.from; f <= w.to; ++f) at += "," + std::to_string(f);
      last = std::max(last, w.to);
    }
    Flight run = Fly(std::string("brackwave_wrap_") + c.clockMs, last + 1, at, "", c.clockMs, 300);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.out.find("Bummer"), std::string::npos);
    plat::Image e0 = run.Shot(900), e1 = run.Shot(901), e2 = run.Shot(902);
    long water = std::max(Changed(e0, e1, kWater0, kWater1, 1), Changed(e1, e2, kWater0, kWater1, 1));
    EXPECT_GT(MeanMove(e0, e1, kSky0, kSky1), 0) << "the clouds drift";
    for (const auto& w : c.windows) {
      plat::Image prev = run.Shot(w.from);
      std::vector<double> sky;
      for (long f = w.from + 1; f <= w.to; ++f) {
        plat::Image next = run.Shot(f);
        EXPECT_LE(Changed(prev, next, kWater0, kWater1, 1), water) << "water, frames " << f - 1 << " and " << f;
        sky.push_back(MeanMove(prev, next, kSky0, kSky1));
        prev = std::move(next);
      }
      if (!w.sky) continue;
      std::vector<double> sorted = sky;
      std::sort(sorted.begin(), sorted.end());
      const double median = sorted[sorted.size() / 2];
      for (size_t i = 0; i < sky.size(); ++i)
        EXPECT_LE(sky[i], 1.5 * median) << "sky, frames " << w.from + i << " and " << w.from + i + 1;
    }
  }
}

}  // namespace
