// toonview under X: the clear colour around a cel-shaded model in two
// shades with black outlines; Right steps through the five models.
#include <gtest/gtest.h>
#include <plat/testkit.h>
#include <plat/testkit_checks.h>

#include <string>

using namespace plat::testkit;

namespace {

plat::Image run_toonview(const std::string& name, const std::string& script, int frames, int* status = nullptr) {
  ScriptedRun run = run_scripted("toonview", "toonview", name, script, frames);
  const RunResult& r = run.r;
  const std::string& png = run.shot;
  if (status) *status = r.status;
  // The frame limit ends the loop through WM_QUIT, which WinMain answers with 1.
  EXPECT_EQ(r.status, 1) << r.err;
  plat::Image img;
  EXPECT_TRUE(plat::read_png(png, img)) << name << "\n" << r.err;
  return img;
}

}  // namespace

TEST(ToonviewE2E, TwoShadesOutlinesAndModelStepping) {
  plat::Image first = run_toonview("first", "", 12);
  ASSERT_EQ(first.width, 640);
  ASSERT_EQ(first.height, 480);
  const Rgb clear{255, 204, 204}, full{153, 153, 204}, half{76, 76, 102}, black{0, 0, 0};
  for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}}) {
    Rgb p = pixel(first, x, y);
    EXPECT_NEAR(p.r, clear.r, 1);
    EXPECT_NEAR(p.g, clear.g, 1);
    EXPECT_NEAR(p.b, clear.b, 1);
  }
  const long n_clear = count_near(first, clear, 2), n_full = count_near(first, full, 2),
             n_half = count_near(first, half, 2), n_black = count_near(first, black, 2);
  EXPECT_GT(n_full, 2000);
  EXPECT_GT(n_half, 2000);
  EXPECT_GT(n_black, 300);
  // Nothing but the two tones, the outlines and the background.
  const long other = 640L * 480 - n_clear - n_full - n_half - n_black;
  EXPECT_LT(other, (n_full + n_half) / 100) << other;

  // Right: the spaceship, in its own colours, not the default ones.
  plat::Image second = run_toonview("second", "1 key press Right", 12);
  EXPECT_LT(count_near(second, full, 2), 50);
  EXPECT_GT(count_near(second, black, 2), 300);
  EXPECT_GT(diff_pixels(first, second, 8), 5000);

  // Five presses come back to the first model, at the same spin.
  plat::Image again = run_toonview(
      "again", "1 key press Right;2 key press Right;3 key press Right;4 key press Right;5 key press Right", 12);
  EXPECT_EQ(diff_pixels(first, again, 2), 0);

  // Minimised (a 0 x 0 client area) and restored: the same picture again.
  plat::Image restored = run_toonview("restored", "3 minimize;5 restore", 12);
  EXPECT_EQ(diff_pixels(first, restored, 2), 0);
}

TEST(ToonviewE2E, FailedPixelFormatOrContextEndsWithoutDrawing) {
  expect_failed_gl_setup_ends_without_drawing("toonview", "toonview");
}
