// moxDemo end to end under X: the textured, light-mapped level, the
// translucent model and the text overlay, and a run with a missing file.
#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <filesystem>

using namespace plat::testkit;

namespace {

struct Shot {
  RunResult result;
  plat::Image image;
};

Shot run_moxdemo(const std::string& name, const std::vector<std::string>& remove = {}) {
  Shot s;
  std::string dir = temp_dir(name);
  EXPECT_TRUE(make_sample_data("moxdemo", dir));
  for (const auto& f : remove) std::filesystem::remove(dir + "/" + f);
  std::string shot = dir + "/shot.png";
  s.result = run(bin("moxDemo"), {},
                 {{"PLAT_FRAMES", "8"}, {"PLAT_SHOT", shot}, {"PLAT_CLOCK", "16"}, {"PLAT_HEADLESS", "1"}}, dir, 60);
  EXPECT_TRUE(plat::read_png(shot, s.image)) << s.result.err;
  return s;
}

long white(const plat::Image& img, int x0, int y0, int x1, int y1) {
  return count_near(img, {255, 255, 255}, 1, x0, y0, x1, y1);
}

}  // namespace

TEST(MoxDemo, DrawsTheLitLevelTheTranslucentModelAndTheOverlay) {
  Shot full = run_moxdemo("moxdemo-full");
  ASSERT_EQ(full.result.status, 0) << full.result.err;
  EXPECT_EQ(full.result.err.find("CRT error"), std::string::npos) << full.result.err;
  const plat::Image& img = full.image;
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 480);

  // The level fills the window: textured and lit, many colours, ceiling
  // above, floor below, both unlike each other.
  EXPECT_GT(lit_fraction(img), 0.95);
  EXPECT_GT(distinct_colours(img), 60);
  Rgb top = mean(img, 0, 0, 640, 80), bottom = mean(img, 0, 330, 640, 420);
  EXPECT_GT(top.b, top.r);       // the starry blue ceiling
  EXPECT_GT(bottom.r, bottom.b);  // the warm tiled floor
  // The text overlay: two lines of white 8x13 text at the bottom left.
  EXPECT_GT(white(img, 16, 455, 640, 476), 150);   // "Running on ... OpenGL by ..."
  EXPECT_GT(white(img, 16, 425, 400, 446), 150);   // the credit line
  EXPECT_LT(white(img, 0, 0, 640, 400), 40);       // no white text elsewhere

  // Without the model file the same frame lacks the translucent figure:
  // the file's absence is reported and the program runs on.
  Shot bare = run_moxdemo("moxdemo-nomodel", {"mino.moxm"});
  ASSERT_EQ(bare.result.status, 0) << bare.result.err;
  EXPECT_NE(bare.result.err.find("CRT error: Couldn't open file"), std::string::npos) << bare.result.err;
  Rgb with = mean(img, 300, 190, 340, 240), without = mean(bare.image, 300, 190, 340, 240);
  EXPECT_GT(with.r + with.g + with.b, without.r + without.g + without.b + 40);
  EXPECT_LT(diff_pixels(img, bare.image, 12), 640L * 480 / 4);  // the rest is the same scene
}

TEST(MoxDemo, RunsWithNoDataAtAllReportingEachFile) {
  Shot none = run_moxdemo("moxdemo-nodata", {"e1m1.m3d", "mino.moxm", "new1-2.tga", "newwall.tga", "star.tga",
                                             "amblit.raw", "circlit.raw"});
  ASSERT_EQ(none.result.status, 0) << none.result.err;
  size_t reports = 0;
  for (size_t p = 0; (p = none.result.err.find("CRT error: Couldn't open file", p)) != std::string::npos; ++p)
    ++reports;
  EXPECT_EQ(reports, 7u) << none.result.err;
  // Only the overlay is drawn on black.
  EXPECT_GT(white(none.image, 16, 455, 640, 476), 150);
  EXPECT_LT(lit_fraction(none.image), 0.05);
}
