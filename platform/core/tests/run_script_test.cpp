// scripts/run on a machine without a display: the program runs on a private
// virtual X server for a few seconds of its clock, and its last frame (and
// its sound, where it plays any) are left beside its data, their paths and
// the exit status printed. Runs on this build tree, already built: nothing
// is installed or built.
#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace plat::testkit;

namespace {

struct Case {
  const char* program;
  int width, height;  // of its first scene's frames
  bool sound;         // it plays sound in its first seconds
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.program; }

class RunWithoutDisplay : public ::testing::TestWithParam<Case> {};

std::string line_after(const std::string& text, const std::string& label) {
  auto p = text.find(label);
  if (p == std::string::npos) return "";
  p += label.size();
  return text.substr(p, text.find('\n', p) - p);
}

TEST_P(RunWithoutDisplay, LeavesTheLastFrameAndTheSound) {
  const Case& c = GetParam();
  std::string tree = std::filesystem::path(PLAT_BIN_DIR).parent_path().string();
  std::string data = tree + "/rundata/" + c.program;
  RunResult r = run("/bin/bash", {std::string(PLAT_SOURCE_DIR) + "/scripts/run", c.program},
                    {{"PLAT_RUN_PREBUILT", tree}}, "", 200, {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // One line says what happens, then the paths and the status.
  EXPECT_EQ(r.out.find("no display"), 0u) << r.out;
  EXPECT_EQ(line_after(r.out, "last frame: "), data + "/last-frame.png") << r.out;
  EXPECT_NE(r.out.find("exit status: 0\n"), std::string::npos) << r.out;

  plat::Image img;
  ASSERT_TRUE(plat::read_png(data + "/last-frame.png", img)) << r.out;
  EXPECT_EQ(img.width, c.width);
  EXPECT_EQ(img.height, c.height);
  EXPECT_GT(distinct_colours(img), 8);   // a drawn scene, not a cleared window
  EXPECT_GT(lit_fraction(img), 0.05);
  if (std::string(c.program) == "checkerball") {
    // Its first scene: the red and blue floor, the cyan ball, black around.
    EXPECT_GT(count_near(img, {88, 205, 205}, 3), 200);
    long floor_blue = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        Rgb p = pixel(img, x, y);
        if (p.r < 40 && p.g < 8 && p.b > 150) ++floor_blue;
      }
    EXPECT_GT(floor_blue, 2000);
    EXPECT_EQ(count_near(img, {0, 0, 0}, 0, 0, 0, 20, 20), 400);
  }

  if (c.sound) {
    EXPECT_EQ(line_after(r.out, "sound: "), data + "/sound.wav") << r.out;
    std::ifstream f(data + "/sound.wav", std::ios::binary);
    std::string wav((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), 44u + 44100u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    long loud = 0;
    for (size_t i = 44; i + 1 < wav.size(); i += 2)
      if (std::abs(static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | (static_cast<uint8_t>(wav[i + 1]) << 8))) > 256) ++loud;
    EXPECT_GT(loud, 1000);  // music, not silence
  } else {
    EXPECT_NE(r.out.find("sound: none"), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, RunWithoutDisplay,
                         ::testing::Values(Case{"checkerball", 400, 400, false},
                                           Case{"lumivane", 800, 600, true}),
                         [](const auto& info) { return std::string(info.param.program); });

}  // namespace
