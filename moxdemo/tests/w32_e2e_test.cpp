// w32moxdemo32 and w32moxDemo end to end under X: 800 x 600, the lit level
// and the translucent model, the display switched and restored.
#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace plat::testkit;

namespace {

struct W32Run {
  RunResult result;
  plat::Image image;
  std::vector<std::string> trace;
};

W32Run run_w32(const std::string& prog, const std::string& name, const std::map<std::string, std::string>& extra,
               const std::vector<std::string>& remove = {}) {
  W32Run r;
  std::string dir = temp_dir(name);
  EXPECT_TRUE(make_sample_data("moxdemo", dir));
  for (const auto& f : remove) std::filesystem::remove(dir + "/" + f);
  std::map<std::string, std::string> env = {{"PLAT_SHOT", dir + "/shot.png"}, {"PLAT_CLOCK", "16"},
                                            {"PLAT_HEADLESS", "1"}, {"PLAT_TRACE", dir + "/trace.txt"}};
  // The programs leave their GL context to the system at exit, as they are
  // meant to; the driver's allocations behind a live context then look
  // leaked to the leak checker (its frames cannot be symbolised to be
  // suppressed). Memory errors are still caught.
  env["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1";
  for (const auto& [k, v] : extra) env[k] = v;
  r.result = run(bin(prog), {}, env, dir, 60);
  plat::read_png(dir + "/shot.png", r.image);
  std::ifstream t(dir + "/trace.txt");
  for (std::string line; std::getline(t, line);) r.trace.push_back(line);
  return r;
}

size_t index_of(const std::vector<std::string>& v, const std::string& prefix) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].rfind(prefix, 0) == 0) return i;
  return v.size();
}

class W32Builds : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(W32Builds, FliesFullScreenAndRestoresTheDisplay) {
  const auto& [prog, bits] = GetParam();
  W32Run r = run_w32(prog, prog + "-frames", {{"PLAT_FRAMES", "10"}});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.result.err.find("CRT error"), std::string::npos) << r.result.err;
  ASSERT_EQ(r.image.width, 800);
  ASSERT_EQ(r.image.height, 600);
  EXPECT_GT(lit_fraction(r.image), 0.95);
  EXPECT_GT(distinct_colours(r.image), 60);
  Rgb top = mean(r.image, 0, 0, 800, 100), bottom = mean(r.image, 0, 450, 800, 600);
  EXPECT_GT(top.b, top.r);
  EXPECT_GT(bottom.r, bottom.b);

  // The mode is changed once to 800x600 at the build's depth and restored.
  size_t change = index_of(r.trace, "ChangeDisplaySettings(800x600x" + bits + ")=0");
  size_t restore = index_of(r.trace, "display restore");
  ASSERT_LT(change, r.trace.size());
  ASSERT_LT(restore, r.trace.size());
  EXPECT_LT(change, restore);

  // Esc ends the loop: the program restores the display itself, before the
  // window goes at exit.
  W32Run esc = run_w32(prog, prog + "-esc", {{"PLAT_SCRIPT_TEXT", "4 key press Escape"}, {"PLAT_FRAMES", "200"}});
  ASSERT_EQ(esc.result.status, 0) << esc.result.err;
  size_t esc_restore = index_of(esc.trace, "display restore");
  ASSERT_LT(esc_restore, esc.trace.size());
  EXPECT_LT(esc_restore, index_of(esc.trace, "window destroy"));

  // A missing model file is reported and the level still flies, without
  // the translucent figure at the centre.
  W32Run bare = run_w32(prog, prog + "-nomodel", {{"PLAT_FRAMES", "10"}}, {"mino.moxm"});
  ASSERT_EQ(bare.result.status, 0) << bare.result.err;
  EXPECT_NE(bare.result.err.find("CRT error: Couldn't open file"), std::string::npos);
  ASSERT_EQ(bare.image.width, 800);
  Rgb with = mean(r.image, 380, 240, 420, 300), without = mean(bare.image, 380, 240, 420, 300);
  EXPECT_GT(with.r + with.g + with.b, without.r + without.g + without.b + 40);
}

TEST_P(W32Builds, FailedContextEndsBeforeAnyDisplayChange) {
  const auto& [prog, bits] = GetParam();
  // No data either: a scene set-up would report every missing file.
  W32Run r = run_w32(prog, prog + "-nocontext", {{"PLAT_FAIL", "wglCreateContext"}, {"PLAT_FRAMES", "10"}},
                     {"e1m1.m3d", "mino.moxm", "new1-2.tga", "newwall.tga", "star.tga", "amblit.raw", "circlit.raw"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("Failed to Create OpenGL Rendering Context."), std::string::npos) << r.result.err;
  EXPECT_EQ(index_of(r.trace, "ChangeDisplaySettings"), r.trace.size());
  EXPECT_EQ(r.result.err.find("CRT error"), std::string::npos) << r.result.err;
}

INSTANTIATE_TEST_SUITE_P(Builds, W32Builds,
                         ::testing::Values(std::make_pair(std::string("w32moxdemo32"), std::string("32")),
                                           std::make_pair(std::string("w32moxDemo"), std::string("16"))),
                         [](const auto& info) { return info.param.first; });

}  // namespace
