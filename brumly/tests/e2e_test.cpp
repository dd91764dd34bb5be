// brumly end to end: the mode dialog answered by the script (or its default
// button), frames under the virtual clock, screenshots of what was shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "brumly_e2e.h"

namespace {

using plat::testkit::Rgb;

using brumly_e2e::Outcome;
using brumly_e2e::run_brumly;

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
  EXPECT_GT(brumly_e2e::bright_pixels(run.shot, 150, 330, 250, 470, 350), 200);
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
  EXPECT_EQ(brumly_e2e::times_told(failed.r.err, box), 1u) << failed.r.err;
  EXPECT_FALSE(failed.have_shot);
}

}  // namespace
