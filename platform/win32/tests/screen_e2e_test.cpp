// What the user sees: for each way a frame reaches the screen, the picture
// the X server shows for the program's window against the screenshot of the
// same frame, in a window and in full screen. The run holds at one frame
// while the screen is read back.
#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <filesystem>

using namespace plat::testkit;

namespace {

struct Path {
  const char* name;
  const char* module;  // sample data
  const char* program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  const char* title;
  bool fullscreen;
  long hold = 6;  // the frame looked at
  // Full screen from a CPU picture: the screen shows the screenshot scaled
  // pixel for pixel (each screen pixel the picture's pixel under its
  // centre), the bars black.
  bool exact = false;
};

void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }

class PresentPath : public ::testing::TestWithParam<Path> {};

TEST_P(PresentPath, TheScreenShowsTheScreenshot) {
  const Path& p = GetParam();
  std::string dir = temp_dir(std::string("screen-") + p.program);
  ASSERT_TRUE(make_sample_data(p.module, dir));
  const long hold = p.hold;
  std::map<std::string, std::string> env = {{"PLAT_SHOT", dir + "/shot.png"}, {"PLAT_SHOT_AT", std::to_string(hold)},
                                            {"PLAT_SHOT_OVERLAY", "1"},       {"PLAT_CLOCK", "16"},
                                            {"PLAT_FRAMES", std::to_string(hold + 4)}, {"PLAT_FRAMES_ACTION", "exit"}, {"PLAT_AUDIO", "off"},
                                            {"ASAN_OPTIONS", "detect_leaks=0:halt_on_error=1"}};
  for (const auto& [k, v] : p.env) env[k] = v;
  // A display of its own: no other test's window may cover the program's.
  PrivateX x;
  ASSERT_TRUE(x.ok()) << "cannot start Xvfb";
  env["DISPLAY"] = x.name();
  // What a user's run does on the screen: not the test kit's headless run.
  env["PLAT_HEADLESS"] = "0";
  plat::Image shown, full;
  ScreenRect where, screen_size;
  bool found = false, looked = false;
  RunResult r = run_held(bin(p.program), p.args, env, dir, hold, [&] {
    found = screen_of_window(p.title, shown, &where);
    screen(full, &screen_size);
  }, &looked, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(looked) << "the program never showed frame " << hold << "\n" << r.err;
  ASSERT_TRUE(found) << "no window \"" << p.title << "\" on the screen";
  plat::Image shot;
  ASSERT_TRUE(plat::read_png(dir + "/shot-" + std::to_string(hold) + ".png", shot));
  ASSERT_GT(lit_fraction(shot), 0.05) << "a blank screenshot proves nothing";

  if (!p.fullscreen) {
    // A window shows the screenshot pixel for pixel.
    ASSERT_EQ(where.w, shot.width) << where.h << " " << shot.height;
    ASSERT_EQ(where.h, shot.height);
    EXPECT_LE(diff_pixels(shown, shot, 8), static_cast<long>(shot.width) * shot.height / 200);
    return;
  }
  // Full screen: the window covers the whole screen, the picture scaled
  // into it with its aspect kept and black bars beside it.
  EXPECT_EQ(where.x, 0);
  EXPECT_EQ(where.y, 0);
  EXPECT_EQ(where.w, screen_size.w);
  EXPECT_EQ(where.h, screen_size.h);
  int W = screen_size.w, H = screen_size.h, lw = W, lh = H;
  if (static_cast<long>(W) * shot.height <= static_cast<long>(H) * shot.width) lh = static_cast<int>(static_cast<long>(W) * shot.height / shot.width);
  else lw = static_cast<int>(static_cast<long>(H) * shot.width / shot.height);
  int lx = (W - lw) / 2, ly = (H - lh) / 2;
  plat::Image picture = crop(full, lx, ly, lw, lh);
  EXPECT_EQ(grid_mismatch(picture, shot, 8, 24), 0) << "the screen does not show the screenshot, scaled";
  if (p.exact) {
    auto centre = [](int i, int n, int from) { return std::min<long>(from - 1, (2L * i + 1) * from / (2L * n)); };
    long bad = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool in = x >= lx && x < lx + lw && y >= ly && y < ly + lh;
        const Rgb want = in ? pixel(shot, static_cast<int>(centre(x - lx, lw, shot.width)), static_cast<int>(centre(y - ly, lh, shot.height)))
                            : Rgb{0, 0, 0};
        const Rgb got = pixel(full, x, y);
        if ((got.r != want.r || got.g != want.g || got.b != want.b) && ++bad <= 5)
          ADD_FAILURE() << "screen pixel " << x << "," << y << ": " << got.r << " " << got.g << " " << got.b << ", not "
                        << want.r << " " << want.g << " " << want.b;
      }
    EXPECT_EQ(bad, 0) << "screen pixels that are not the screenshot's, scaled";
  }
  if (ly > 2) {
    EXPECT_EQ(count_near(full, {0, 0, 0}, 8, 0, 0, W, ly - 1), static_cast<long>(W) * (ly - 1));
    EXPECT_EQ(count_near(full, {0, 0, 0}, 8, 0, ly + lh + 1, W, H), static_cast<long>(W) * (H - ly - lh - 1));
  }
}

const char* kBrumlyWindow = "answer dialog end IDOK";
const char* kBrumlyFull = "answer dialog 148 click 1013 click 1015 end IDOK";

INSTANTIATE_TEST_SUITE_P(
    Paths, PresentPath,
    ::testing::Values(
        Path{"software window (edit view)", "flexil", "flexil", {"-e", "flexil.msh"}, {{"PLAT_SCRIPT_TEXT", "t3000 close"}, {"PLAT_FRAMES", ""}}, "Flexil - Edit Mode", false, 1},
        Path{"board blit into a window", "flexil", "flexil", {"-m", "flexil.msh"}, {}, "Flexil - Morph Mode", false},
        Path{"board, full screen", "orvo", "orvo", {}, {}, "Orvo-Demo", true, 6, true},
        Path{"board, windowed mode", "orvo", "orvo", {}, {{"PLAT_WINDOWED", "1"}}, "Orvo-Demo", false},
        Path{"GL window", "velmora", "Velmora", {}, {}, "Velmora", false},
        Path{"GL, scaled full screen", "moxdemo", "w32moxdemo32", {}, {}, "moxDemo", true},
        Path{"GL, 16-bit scaled full screen", "moxdemo", "w32moxDemo", {}, {}, "moxDemo", true},
        Path{"GL, full screen by mode switch", "moxdemo", "w32moxdemo32", {}, {{"PLAT_FULLSCREEN", "mode"}}, "moxDemo", true},
        Path{"GL, windowed mode", "moxdemo", "w32moxdemo32", {}, {{"PLAT_WINDOWED", "1"}}, "moxDemo", false},
        Path{"DirectDraw blit into a window", "brumly", "brumly", {}, {{"PLAT_SCRIPT_TEXT", kBrumlyWindow}}, "Demo", false},
        Path{"DirectDraw flip, full screen", "brumly", "brumly", {}, {{"PLAT_SCRIPT_TEXT", kBrumlyFull}}, "Demo", true, 6, true},
        Path{"GLUT swap", "moxdemo", "moxDemo", {}, {}, "moxDemo", false}),
    [](const ::testing::TestParamInfo<Path>& i) {
      std::string n = i.param.name;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

}  // namespace

namespace {

// flexil's animation window is 176 pixels wide: its menu strip wraps onto a
// second row (the window grows, the picture keeps its size) and the Mesh
// drop-down, wider and taller than the window, opens beside and below it
// on the desktop.
TEST(MenuOnTheScreen, StripWrapsAndADropDownOpensWhereItFits) {
  std::string dir = temp_dir("screen-menu");
  ASSERT_TRUE(make_sample_data("flexil", dir));
  PrivateX x;
  ASSERT_TRUE(x.ok());
  std::map<std::string, std::string> env = {
      {"DISPLAY", x.name()}, {"PLAT_HEADLESS", "0"}, {"PLAT_CLOCK", "16"}, {"PLAT_FRAMES", "12"}, {"PLAT_FRAMES_ACTION", "exit"},
      {"PLAT_SHOT", dir + "/shot.png"}, {"PLAT_AUDIO", "off"},
      // F10, then Right to Mode, Command, Mesh (on the second row), Down opens it.
      {"PLAT_SCRIPT_TEXT", "3 key press F10;4 key press Right;4 key press Right;4 key press Right;5 key press Down"}};
  plat::Image full, win;
  ScreenRect where;
  bool found = false, looked = false;
  RunResult r = run_held(bin("flexil"), {"-m", "flexil.msh"}, env, dir, 8, [&] {
    found = screen_of_window("Flexil - Morph Mode", win, &where);
    screen(full);
  }, &looked, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(looked && found);
  plat::Image shot;
  ASSERT_TRUE(plat::read_png(dir + "/shot.png", shot));
  // Two rows of strip above a client area of the size the program asked for.
  EXPECT_EQ(where.w, 176);
  EXPECT_EQ(where.h, shot.height + 40);
  const Rgb face{0xD4, 0xD0, 0xC8};
  EXPECT_GT(count_near(win, face, 4, 0, 20, 176, 40), 176 * 10) << "no second row of the strip";
  // The drop-down on the desktop right of the window and below it.
  const int right = where.x + where.w, bottom = where.y + where.h;
  EXPECT_GT(count_near(full, face, 4, right, where.y + 40, right + 40, bottom), 40 * 60) << "cut at the window's right";
  EXPECT_GT(count_near(full, face, 4, where.x, bottom, right, bottom + 8), 100) << "cut at the window's bottom";
}

}  // namespace
