// A bad run control in a whole program: one line on stderr naming it, and
// every layer goes on as if it were unset (they share one limit).
#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <string>

using namespace plat::testkit;

namespace {

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// Tarsk asks the window layer for the desktop and the board for a screen of
// that size: a desktop over the limit is refused once, for both.
TEST(BadRunControl, DesktopOverTheLimitIsIgnoredByEveryLayer) {
  std::string dir = temp_dir("options_tarsk");
  ASSERT_TRUE(make_sample_data("tarsk", dir));
  std::string shot = dir + "/shot.png";
  RunResult r = run(bin("Tarsk"), {"ribbon.bmp"},
                    {{"PLAT_DESKTOP", "8200x600"}, {"PLAT_FRAMES", "4"}, {"PLAT_CLOCK", "20"}, {"PLAT_SHOT", shot},
                     {"PLAT_VIDEO", "null"}},
                    dir, 120);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "[plat] PLAT_DESKTOP=8200x600: takes WIDTHxHEIGHT, each from 1 to 8192; ignored\n"), 1u)
      << r.err;
  EXPECT_EQ(r.err.find("Failed"), std::string::npos) << r.err;
  plat::Image img;
  ASSERT_TRUE(plat::read_png(shot, img)) << r.err;
  EXPECT_LE(img.width, 8192);
  EXPECT_GT(distinct_colours(img), 8);
}

}  // namespace
