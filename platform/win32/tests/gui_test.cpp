// The window system under X: a GL window with a menu strip, screenshots
// through SwapBuffers and CPU presents, scripted menu selections, a scripted
// file-dialog answer and a message box that does not block.
#include <plat/testkit.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tk = plat::testkit;

namespace {

struct ProbeRun {
  tk::RunResult r;
  plat::Image shot;
  bool have_shot = false;
};

ProbeRun probe(const std::string& name, const std::map<std::string, std::string>& extra, const std::string& args = "") {
  std::string dir = tk::temp_dir("win32-" + name);
  std::map<std::string, std::string> env = {{"PLAT_FRAMES", "6"},         {"PLAT_CLOCK", "20"},
                                            {"PLAT_HEADLESS", "1"},       {"PLAT_VIDEO", "sdl"},
                                            {"PLAT_SHOT", dir + "/shot.png"}, {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                            {"SDL_AUDIODRIVER", "dummy"}};
  for (auto& [k, v] : extra) env[k] = v;
  ProbeRun out;
  std::vector<std::string> argv;
  if (!args.empty()) argv.push_back(args);
  out.r = tk::run(tk::bin("plat_win32_probe"), argv, env, dir, 60);
  out.have_shot = plat::read_png(dir + "/shot.png", out.shot);
  return out;
}

bool near(const tk::Rgb& c, int r, int g, int b, int tol = 12) {
  return std::abs(c.r - r) <= tol && std::abs(c.g - g) <= tol && std::abs(c.b - b) <= tol;
}

struct Case {
  const char* name;
  const char* args;
  const char* script;
  const char* overlay;
  int shot_w, shot_h;
  tk::Rgb client;       // colour of the client area at the end
  const char* out_has;  // text the program printed
  const char* err_has;
};

class Gui : public ::testing::TestWithParam<Case> {};

TEST_P(Gui, Runs) {
  const Case& c = GetParam();
  std::map<std::string, std::string> env = {{"PLAT_SCRIPT_TEXT", c.script}, {"PLAT_SHOT_OVERLAY", c.overlay}};
  ProbeRun run = probe(c.name, env, c.args);
  EXPECT_EQ(run.r.status, 0) << run.r.err;
  ASSERT_TRUE(run.have_shot) << run.r.err;
  EXPECT_EQ(run.shot.width, c.shot_w);
  EXPECT_EQ(run.shot.height, c.shot_h);
  // The bottom of the picture is the client area.
  tk::Rgb m = tk::mean(run.shot, 10, c.shot_h - 40, c.shot_w - 10, c.shot_h - 10);
  EXPECT_TRUE(near(m, c.client.r, c.client.g, c.client.b)) << m.r << "," << m.g << "," << m.b;
  if (std::string(c.overlay) == "1") {
    // The strip: menu face grey with dark text.
    tk::Rgb s = tk::mean(run.shot, 200, 2, 300, 16);
    EXPECT_TRUE(near(s, 0xD4, 0xD0, 0xC8, 20)) << s.r << "," << s.g << "," << s.b;
    EXPECT_GT(tk::count_near(run.shot, {0, 0, 0}, 40, 0, 0, 100, 20), 10);
  }
  EXPECT_NE(run.r.out.find(c.out_has), std::string::npos) << run.r.out;
  EXPECT_NE(run.r.err.find(c.err_has), std::string::npos) << run.r.err;
  EXPECT_NE(run.r.out.find("destroyed"), std::string::npos);  // the frame limit closed the window
}

INSTANTIATE_TEST_SUITE_P(
    Table, Gui,
    ::testing::Values(
        Case{"gl", "", "", "0", 320, 220, {255, 0, 0}, "viewport 320 220", ""},
        Case{"gl_overlay", "", "", "1", 320, 240, {255, 0, 0}, "viewport", ""},
        Case{"gl_menu", "", "2 menu 500", "0", 320, 220, {0, 0, 255}, "command 500", ""},
        Case{"gl_keys", "", "1 key down Left Alt;1 key press C;1 key up Left Alt;3 key press B", "0", 320, 220,
             {0, 0, 255}, "command 500", ""},
        Case{"gl_file", "", "answer file picked.msh;1 menu 501", "0", 320, 220, {255, 0, 0}, "open /", ""},
        Case{"gl_about", "", "1 menu 503", "0", 320, 220, {255, 0, 0}, "command 503", "MessageBox [About] hello"},
        Case{"cpu", "cpu", "2 menu 500", "1", 320, 240, {0, 0, 255}, "command 500", ""},
        Case{"cpu_plain", "cpu", "", "0", 320, 220, {255, 0, 0}, "destroyed", ""}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(GuiMenu, OpenDropDownIsDrawnOverTheClientArea) {
  ProbeRun run = probe("dropdown", {{"PLAT_SCRIPT_TEXT", "1 key down Left Alt;1 key press C;1 key up Left Alt"},
                               {"PLAT_SHOT_OVERLAY", "1"}, {"PLAT_FRAMES_ACTION", "exit"}},
                  "cpu");
  EXPECT_EQ(run.r.status, 0) << run.r.err;
  ASSERT_TRUE(run.have_shot);
  // The drop-down of "Colour" hangs below the strip at the left: grey face
  // with the highlighted first item (dark blue).
  EXPECT_GT(tk::count_near(run.shot, {0xD4, 0xD0, 0xC8}, 10, 0, 22, 120, 80), 500);
  EXPECT_GT(tk::count_near(run.shot, {0x0A, 0x24, 0x6A}, 10, 0, 20, 120, 45), 300);
  // Far right stays red.
  EXPECT_TRUE(near(tk::mean(run.shot, 250, 60, 310, 200), 255, 0, 0));
}

// Interactively the file prompt opens in its own window drawn with ImGui:
// the folder listing under the filter, the path field, the buttons.
TEST(GuiDialog, FilePromptIsDrawnAndCancels) {
  std::string dir = tk::temp_dir("win32-dialog");
  std::string shot = dir + "/dialog.png";
  {
    FILE* f = std::fopen((dir + "/a.msh").c_str(), "w");
    std::fclose(f);
  }
  ProbeRun run = probe("dialog_run", {{"PLAT_HEADLESS", "0"}, {"PLAT_SCRIPT_TEXT", "1 menu 501"},
                                      {"PLAT_MODAL_FRAMES", "4"}, {"PLAT_MODAL_SHOT", shot}});
  EXPECT_EQ(run.r.status, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("open cancelled"), std::string::npos) << run.r.out;
  plat::Image img;
  ASSERT_TRUE(plat::read_png(shot, img)) << run.r.err;
  EXPECT_EQ(img.width, 560);
  EXPECT_EQ(img.height, 400);
  EXPECT_GT(tk::distinct_colours(img), 4);  // text, field, list and buttons
}

// Interactively, a full-screen mode fills the desktop and the program's
// picture is scaled into it; the program and its screenshots keep the
// mode's size.
class FullScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(FullScreen, ModeFillsTheDesktop) {
  ProbeRun run = probe(std::string("full_") + GetParam(),
                       {{"PLAT_HEADLESS", "0"}, {"PLAT_FRAMES", "12"}, {"PLAT_DESKTOP", "1280x1024"}},
                       std::string(GetParam()) + " full");
  EXPECT_EQ(run.r.status, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("mode 0"), std::string::npos) << run.r.out;
  EXPECT_NE(run.r.out.find("native 1280x1024"), std::string::npos) << run.r.out;
  ASSERT_TRUE(run.have_shot) << run.r.err;
  EXPECT_EQ(run.shot.width, 640);
  EXPECT_EQ(run.shot.height, 480);
  EXPECT_TRUE(near(tk::mean(run.shot, 0, 0, 640, 480), 255, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullScreen, ::testing::Values("gl", "cpu"));

// A frame presented with its update of the window left due reaches the
// screen before the program waits: in a sleep, and in a message loop with
// nothing to take; a window that goes with its update due goes cleanly.
// (Unpaced: a paced present shows its frame before it waits for the period.)
TEST(PendingShow, TheScreenShowsTheFrameOnceTheProgramWaits) {
  struct Case {
    const char* wait;
    const char* out;
  } cases[] = {{"sleep", "shown 255 0 0"}, {"message", "shown 255 0 0"}, {"destroy", "destroyed, pending 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    std::string dir = tk::temp_dir(std::string("show-") + c.wait);
    tk::PrivateX x;   // (no other window over this one)
    ASSERT_TRUE(x.ok()) << "cannot start Xvfb";
    tk::RunResult r = tk::run(tk::bin("plat_win32_show_probe"), {c.wait},
                              {{"DISPLAY", x.name()}, {"PLAT_HEADLESS", "0"}, {"PLAT_VSYNC", "0"}, {"PLAT_AUDIO", "off"},
                               {"SDL_AUDIODRIVER", "dummy"}, {"ASAN_OPTIONS", "detect_leaks=0:halt_on_error=1"}},
                              dir, 60);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("pending 1"), std::string::npos) << "the update was not left due: " << r.out;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
