// Velmora under X: the textured start box, wireframe, culling, arenas,
// walking until a wall blocks the way, and Esc.
#include <gtest/gtest.h>
#include <plat/testkit.h>
#include <plat/testkit_checks.h>

#include <map>
#include <string>

using namespace plat::testkit;

namespace {

struct VelmoraRun {
  int status = -1;
  std::string err;
  std::string dir;
  plat::Image last;
};

// A run that reaches its frame limit closes the window, and WinMain answers
// the WM_QUIT that follows with 1.
VelmoraRun run_velmora(const std::string& name, const std::string& script, int frames, const std::string& shots = "",
                       const std::string& frames_action = "") {
  VelmoraRun out;
  out.dir = temp_dir("velmora_" + name);
  EXPECT_TRUE(make_sample_data("velmora", out.dir));
  std::map<std::string, std::string> env = {{"PLAT_FRAMES", std::to_string(frames)},
                                            {"PLAT_SHOT", out.dir + "/shot.png"},
                                            {"PLAT_HEADLESS", "1"},
                                            {"PLAT_CLOCK", "16"},
                                            {"PLAT_SCRIPT_TEXT", script}};
  if (!shots.empty()) env["PLAT_SHOT_AT"] = shots;
  if (!frames_action.empty()) env["PLAT_FRAMES_ACTION"] = frames_action;
  auto r = run(bin("Velmora"), {}, env, out.dir, 90);
  out.status = r.status;
  out.err = r.err;
  plat::read_png(out.dir + "/shot.png", out.last);
  return out;
}

plat::Image shot_at(const VelmoraRun& r, int frame) {
  plat::Image img;
  EXPECT_TRUE(plat::read_png(r.dir + "/shot-" + std::to_string(frame) + ".png", img)) << frame;
  return img;
}

long blue_lines(const plat::Image& img) { return count_near(img, {0, 0, 255}, 8); }

}  // namespace

TEST(VelmoraE2E, TexturedWireframeAndCulling) {
  VelmoraRun textured = run_velmora("textured", "", 4);
  ASSERT_EQ(textured.status, 1) << textured.err;
  ASSERT_GT(textured.last.width, 0);
  EXPECT_GT(distinct_colours(textured.last), 40);
  EXPECT_GT(lit_fraction(textured.last), 0.9);
  EXPECT_EQ(blue_lines(textured.last), 0);

  VelmoraRun wire = run_velmora("wire", "1 menu 40009", 4);
  ASSERT_EQ(wire.status, 1) << wire.err;
  EXPECT_GT(blue_lines(wire.last), 300);
  EXPECT_LT(lit_fraction(wire.last), 0.2);

  // The walls face the walker under the culling mode, so nothing vanishes.
  VelmoraRun culled = run_velmora("culled", "1 menu 40015", 4);
  EXPECT_GT(lit_fraction(culled.last), 0.9);
  EXPECT_LT(diff_pixels(culled.last, textured.last, 4), 200);

  // Linear filtering changes how the textures look.
  VelmoraRun linear = run_velmora("linear", "1 menu 40012", 4);
  EXPECT_GT(diff_pixels(linear.last, textured.last, 4), 500);
}

TEST(VelmoraE2E, ArenasAndWalkingIntoAWall) {
  VelmoraRun octagon = run_velmora("octagon", "1 menu 40019", 4);
  VelmoraRun tube = run_velmora("tube", "1 menu 40020", 4);
  VelmoraRun start = run_velmora("start", "", 4);
  EXPECT_GT(diff_pixels(octagon.last, start.last, 8), 10000);
  EXPECT_GT(diff_pixels(tube.last, start.last, 8), 10000);
  EXPECT_GT(lit_fraction(octagon.last), 0.5);
  EXPECT_GT(lit_fraction(tube.last), 0.5);

  // Forward from the start: the view changes while walking, then the far
  // wall stops the walk and the view stays the same.
  VelmoraRun walk = run_velmora("walk", "1 key down Up", 70, "10,20,58,68");
  ASSERT_EQ(walk.status, 1) << walk.err;
  EXPECT_GT(diff_pixels(shot_at(walk, 10), shot_at(walk, 20), 8), 2000);
  EXPECT_EQ(diff_pixels(shot_at(walk, 58), shot_at(walk, 68), 0), 0);

  // In the tube (no spinning object in sight): losing the focus while Up is
  // held stops the walk, as if the key had been released.
  VelmoraRun focus = run_velmora("focus", "1 menu 40020;2 key down Up;12 focus off", 30, "6,10,16,26");
  ASSERT_EQ(focus.status, 1) << focus.err;
  EXPECT_GT(diff_pixels(shot_at(focus, 6), shot_at(focus, 10), 8), 2000);
  EXPECT_EQ(diff_pixels(shot_at(focus, 16), shot_at(focus, 26), 0), 0);

  // Minimised (0 x 0) and restored: the tube looks as before.
  VelmoraRun tube2 = run_velmora("tube_restored", "1 menu 40020;2 minimize;3 restore", 4);
  ASSERT_EQ(tube2.status, 1) << tube2.err;
  EXPECT_LT(diff_pixels(tube2.last, tube.last, 2), 50);
}

TEST(VelmoraE2E, EscapeEndsWithOne) {
  // Esc frees the data and quits before another frame is drawn; the frame
  // limit (never reached) would have ended with 7.
  VelmoraRun esc = run_velmora("esc", "3 key press Escape;3 key press Escape", 50, "2,5", "exit:7");
  EXPECT_EQ(esc.status, 1) << esc.err;
  plat::Image img;
  EXPECT_TRUE(plat::read_png(esc.dir + "/shot-2.png", img));
  EXPECT_FALSE(plat::read_png(esc.dir + "/shot-5.png", img));
}

TEST(VelmoraE2E, FailedPixelFormatOrContextEndsWithoutDrawing) {
  expect_failed_gl_setup_ends_without_drawing("Velmora", "velmora");
}

TEST(VelmoraE2E, FileMenuAndAbout) {
  // About shows its box (answered at once when headless); Exit ends the
  // process at once with 0, before the frame limit's 7.
  VelmoraRun about = run_velmora("about", "1 menu 40017;3 menu 40014", 50, "", "exit:7");
  EXPECT_EQ(about.status, 0) << about.err;
  EXPECT_NE(about.err.find("MessageBox [About]"), std::string::npos) << about.err;
  EXPECT_NE(about.err.find("1998"), std::string::npos) << about.err;

  // Reset brings the walker back to the arena's start.
  VelmoraRun tube = run_velmora("tube_plain", "1 menu 40020", 4);
  VelmoraRun reset = run_velmora("tube_reset", "1 menu 40020;2 key down Up;2 key down Left;8 key up Up;8 key up Left;10 menu 40002", 14);
  VelmoraRun walked = run_velmora("tube_walked", "1 menu 40020;2 key down Up;2 key down Left;8 key up Up;8 key up Left", 14);
  EXPECT_LT(diff_pixels(reset.last, tube.last, 2), 50);
  EXPECT_GT(diff_pixels(walked.last, tube.last, 8), 2000);
}
