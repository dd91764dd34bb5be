#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <plat/testkit.h>

using namespace plat::testkit;

namespace {

// The lines of a text file that start with `prefix`.
std::vector<std::string> grep_lines(const std::string& path, const std::string& prefix) {
  std::vector<std::string> out;
  std::ifstream f(path);
  for (std::string line; std::getline(f, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

}  // namespace

TEST(GlutRunControls, FramesShotClockAndScriptedKey) {
  std::string dir = temp_dir("glutwrap");
  std::string shot = dir + "/last.png";
  auto r = run(bin("plat_glut_probe"), {},
               {{"PLAT_FRAMES", "10"}, {"PLAT_SHOT", shot}, {"PLAT_SHOT_AT", "2"},
                {"PLAT_CLOCK", "25"}, {"PLAT_HEADLESS", "1"},
                {"PLAT_SCRIPT_TEXT", "5 key press g;6 key down Left;7 mouse down left 3 4"}},
               dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // Ten frames, the clock stepping 25 ms per presented frame.
  EXPECT_NE(r.out.find("frame t=0\n"), std::string::npos);
  EXPECT_NE(r.out.find("frame t=225\n"), std::string::npos);
  EXPECT_EQ(r.out.find("frame t=250\n"), std::string::npos);
  EXPECT_NE(r.out.find("key g"), std::string::npos);
  EXPECT_NE(r.out.find("special 100"), std::string::npos);  // GLUT_KEY_LEFT
  EXPECT_NE(r.out.find("mouse 0 0 3 4"), std::string::npos);

  plat::Image last, early;
  ASSERT_TRUE(plat::read_png(shot, last));
  ASSERT_TRUE(plat::read_png(dir + "/last-2.png", early));
  EXPECT_EQ(last.width, 64);
  EXPECT_EQ(last.height, 48);
  // Frame 2 was drawn before the key, the last frame after it.
  EXPECT_EQ(count_near(early, {255, 0, 0}, 2), 64 * 48);
  EXPECT_EQ(count_near(last, {0, 255, 0}, 2), 64 * 48);
}

// A run that ends before its frame limit writes its last frame; of its
// frames only the two it writes are read back from GL.
TEST(GlutRunControls, ARunEndingBeforeItsLimitWritesItsLastFrame) {
  std::string dir = temp_dir("glutwrap-early");
  std::string shot = dir + "/last.png";
  auto r = run(bin("plat_glut_probe"), {},
               {{"PLAT_FRAMES", "50"}, {"PLAT_SHOT", shot}, {"PLAT_SHOT_AT", "3"}, {"PLAT_CLOCK", "25"},
                {"PLAT_HEADLESS", "1"}, {"PLAT_SCRIPT_TEXT", "5 key press g;8 close"},
                {"PLAT_TRACE", dir + "/trace.txt"}},
               dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(grep_lines(dir + "/trace.txt", "shot: "), (std::vector<std::string>{"shot: frame 3 read", "shot: frame 8 read"}));
  plat::Image last, early;
  ASSERT_TRUE(plat::read_png(shot, last));
  ASSERT_TRUE(plat::read_png(dir + "/last-3.png", early));
  ASSERT_EQ(last.width, 64);
  ASSERT_EQ(last.height, 48);
  EXPECT_EQ(count_near(early, {255, 0, 0}, 2), 64 * 48);
  EXPECT_EQ(count_near(last, {0, 255, 0}, 2), 64 * 48);
}

// PLAT_FRAME_TIMES: one line per presented frame, numbered from 1, at times
// that never go back, written also when the run ends at its frame limit.
TEST(GlutRunControls, FrameTimesListEveryPresentedFrame) {
  std::string dir = temp_dir("glutwrap-times");
  std::string times = dir + "/times.txt";
  auto r = run(bin("plat_glut_probe"), {},
               {{"PLAT_FRAMES", "12"}, {"PLAT_CLOCK", "25"}, {"PLAT_FRAME_TIMES", times}}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  FILE* f = std::fopen(times.c_str(), "r");
  ASSERT_NE(f, nullptr);
  long n = 0, frame = 0;
  long long us = 0, prev = -1;
  while (std::fscanf(f, "%ld %lld", &frame, &us) == 2) {
    ++n;
    EXPECT_EQ(frame, n);
    EXPECT_GE(us, prev);
    prev = us;
  }
  std::fclose(f);
  EXPECT_EQ(n, 12);
}

// The one script vocabulary in a GLUT program: a click is a press and a
// release, a wheel notch is freeglut's button 3 or 4, a repeat is downs.
TEST(GlutRunControls, ClickWheelAndRepeat) {
  std::string dir = temp_dir("glutwrap_vocab");
  auto r = run(bin("plat_glut_probe"), {},
               {{"PLAT_FRAMES", "8"}, {"PLAT_CLOCK", "25"},
                {"PLAT_SCRIPT_TEXT", "2 mouse click right 5 6;3 wheel -2;4 key repeat Left 3;5 wheel 99"}},
               dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("mouse 2 0 5 6\nmouse 2 1 5 6\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mouse 4 0 5 6\nmouse 4 1 5 6\nmouse 4 0 5 6\nmouse 4 1 5 6\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("special 100\nspecial 100\nspecial 100\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("mouse 3"), std::string::npos) << r.out;  // the refused line does nothing
  EXPECT_NE(r.err.find("script line 4: wheel takes a number of notches from -10 to 10"), std::string::npos) << r.err;
}
