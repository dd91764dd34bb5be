// brumly end to end: the mode dialog answered by the script (or its default
// button), frames under the virtual clock, screenshots of what was shown.
#include <plat/testkit.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using plat::testkit::Rgb;

struct Outcome {
  plat::testkit::RunResult r;
  plat::Image shot;
  bool have_shot = false;
};

Outcome run_brumly(const std::string& name, std::map<std::string, std::string> env, bool on_display = false) {
  std::string dir = plat::testkit::temp_dir("brumly_" + name);
  EXPECT_TRUE(plat::testkit::make_sample_data("brumly", dir));
  if (!on_display) env["PLAT_VIDEO"] = "null";
  env["PLAT_HEADLESS"] = "1";
  env["PLAT_CLOCK"] = "20";
  env["PLAT_SHOT"] = dir + "/shot.png";
  Outcome out;
  out.r = plat::testkit::run(plat::testkit::bin("brumly"), {}, env, dir, 120);
  out.have_shot = plat::read_png(dir + "/shot.png", out.shot);
  return out;
}

TEST(BrumlyE2E, WindowedBattleShowsTheFrameRateAndTheScene) {
  Outcome run = run_brumly("window", {{"PLAT_FRAMES", "101"}});
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  ASSERT_TRUE(run.have_shot);
  ASSERT_EQ(run.shot.width, 800);
  ASSERT_EQ(run.shot.height, 600);
  // The first sample: 100 frames, 99 steps of 20 ms.
  EXPECT_GT(plat::testkit::count_near(run.shot, Rgb{255, 255, 0}, 8, 0, 0, 186, 24), 60);
  EXPECT_EQ(plat::testkit::count_near(run.shot, Rgb{255, 255, 0}, 8, 186, 0, 800, 24), 0);
  // The player's ship near the centre, and the sky around it.
  EXPECT_GT(plat::testkit::lit_fraction(run.shot), 0.02);
  long centre = 0;
  for (int y = 250; y < 350; ++y)
    for (int x = 330; x < 470; ++x) {
      Rgb p = plat::testkit::pixel(run.shot, x, y);
      if (p.r + p.g + p.b > 150) ++centre;
    }
  EXPECT_GT(centre, 200);
  EXPECT_GT(plat::testkit::distinct_colours(run.shot), 40);
}

// The same path on the X display: a real window, the picture through SDL's
// window surface beside the device's own GL context.
TEST(BrumlyE2E, WindowOnTheDisplay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Outcome run = run_brumly("display", {{"PLAT_FRAMES", "12"}, {"PLAT_SCRIPT_TEXT", "answer dialog end IDOK"}}, true);
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  EXPECT_EQ(run.r.err.find("X Error"), std::string::npos) << run.r.err;
  ASSERT_TRUE(run.have_shot);
  EXPECT_EQ(run.shot.width, 800);
  EXPECT_GT(plat::testkit::count_near(run.shot, Rgb{255, 255, 0}, 8, 0, 0, 186, 24), 30);  // "0.00 fps"
  EXPECT_GT(plat::testkit::lit_fraction(run.shot), 0.02);
}

TEST(BrumlyE2E, EscapeShowsTheEndTextsForOneFrameAndEnds) {
  Outcome run = run_brumly("escape", {{"PLAT_SCRIPT_TEXT", "10 key press Escape"}, {"PLAT_FRAMES", "40"}});
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  ASSERT_TRUE(run.have_shot);
  // Both lines in red, from x = 307, at rows 150 and 200.
  EXPECT_GT(plat::testkit::count_near(run.shot, Rgb{255, 0, 0}, 8, 307, 150, 530, 174), 60);
  EXPECT_GT(plat::testkit::count_near(run.shot, Rgb{255, 0, 0}, 8, 307, 200, 530, 224), 60);
  EXPECT_EQ(plat::testkit::count_near(run.shot, Rgb{255, 0, 0}, 8, 0, 150, 300, 224), 0);
}

TEST(BrumlyE2E, FullScreen640SetsTheModeAndFlips) {
  Outcome run = run_brumly("full", {{"PLAT_SCRIPT_TEXT", "answer dialog 148 click 1013 click 1015 end IDOK"},
                                {"PLAT_FRAMES", "3"}});
  ASSERT_EQ(run.r.status, 0) << run.r.err;
  ASSERT_TRUE(run.have_shot);
  EXPECT_EQ(run.shot.width, 640);
  EXPECT_EQ(run.shot.height, 480);
  EXPECT_GT(plat::testkit::count_near(run.shot, Rgb{255, 255, 0}, 8, 0, 0, 186, 24), 30);  // "0.00 fps"
}

// Padded surface rows change no pixel: the readback, the overlay's text and
// blits and the present all follow the pitch.
TEST(BrumlyE2E, PaddedSurfaceRowsGiveTheSamePicture) {
  Outcome plain = run_brumly("plain", {{"PLAT_FRAMES", "3"}});
  Outcome padded = run_brumly("padded", {{"PLAT_FRAMES", "3"}, {"PLAT_DDRAW_PITCH_PAD", "12"}});
  ASSERT_EQ(plain.r.status, 0) << plain.r.err;
  ASSERT_EQ(padded.r.status, 0) << padded.r.err;
  ASSERT_TRUE(plain.have_shot && padded.have_shot);
  EXPECT_EQ(plat::testkit::diff_pixels(plain.shot, padded.shot), 0);
  EXPECT_GT(plat::testkit::lit_fraction(plain.shot), 0.02);
}

TEST(BrumlyE2E, CancelledDialogEndsQuietlyAndSetUpFailureSaysSoOnce) {
  Outcome cancel = run_brumly("cancel", {{"PLAT_SCRIPT_TEXT", "answer dialog end IDCANCEL"}});
  EXPECT_EQ(cancel.r.status, 0) << cancel.r.err;
  EXPECT_EQ(cancel.r.err.find("MessageBox"), std::string::npos) << cancel.r.err;
  EXPECT_FALSE(cancel.have_shot);

  Outcome failed = run_brumly("nodevice", {{"PLAT_D3D_FAIL", "FindDevice"}});
  EXPECT_EQ(failed.r.status, 1) << failed.r.err;
  const std::string box = "MessageBox [brumly] Cannot initialize DrawPrimitive";
  size_t at = failed.r.err.find(box);
  ASSERT_NE(at, std::string::npos) << failed.r.err;
  EXPECT_EQ(failed.r.err.find(box, at + 1), std::string::npos);
  EXPECT_FALSE(failed.have_shot);
}

}  // namespace
