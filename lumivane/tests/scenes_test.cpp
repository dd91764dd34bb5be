/*
 * Checks the scenes by their state and by the drawing commands they send. The SceneState tests set
 * globals, call the step functions and compare numbers, with no board open. The SceneBoard tests
 * run a scene's start, frame and stop on a headless board and count recorded lines by their
 * prefix. The recording is taken once after start and thrown away, so that the counts cover the
 * frame alone. Scene state lives in globals, so the tests set the values their expected results
 * depend on.
 */
#include <gtest/gtest.h>

#include <plat/board.h>
#include <plat/board_testkit.h>

#include <sstream>
#include <string>
#include <vector>

#include "cube.h"
#include "scenes.h"
#include "shell.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  std::string line;
  while (std::getline(is, line)) out.push_back(line);
  return out;
}

// The match must begin at the first character, so the prefix "line" does not count "aaline" lines.
long count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  long n = 0;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

// A board with no window, recording what the scenes send.
struct SceneBoard : ::testing::Test {
  void SetUp() override {
    plat::testkit::fresh_headless_board();
    cube_init_tables();
    cube_init_color_ramps();
    // These globals outlive a test, so they are put back before each one; with cube_music_ok at 0
    // the scenes make no module calls.
    color_phase = 0;
    color_phase_dir = 1;
    cube_music_ok = 0;
    cube_open_board(reinterpret_cast<void*>(1));
    ASSERT_NE(cube_board, nullptr);
    plat::board::set_recording(plat::board::Record::Brief, false);
    plat::board::take_recording();
  }
  void TearDown() override {
    cube_close_board();
    plat::board::reset_for_tests();
  }
};

}  // namespace

// The strength climbs by 5 from 6 at index 0 to 6 + 5 * 137 = 691 at index 137. The top value is
// held for one more step, then 137 steps lead back to 6 at index 275. The top thus appears twice
// per cycle and the bottom once, which gives the period of 275; 600 steps cover two full cycles.
TEST(SceneState, FieldStrengthCycle) {
  field_strength = 1;
  field_rising = 1;
  std::vector<unsigned> seq;
  for (int n = 0; n < 600; ++n) {
    step_field_strength();
    seq.push_back(field_strength);
  }
  EXPECT_EQ(seq[0], 6u);
  EXPECT_EQ(seq[1], 11u);
  EXPECT_EQ(seq[137], 691u);
  EXPECT_EQ(seq[138], 691u);
  for (unsigned v : seq) {
    EXPECT_GE(v, 6u);
    EXPECT_LE(v, 691u);
  }
  for (int n = 0; n + 275 < 600; ++n) EXPECT_EQ(seq[n], seq[n + 275]) << n;
}

// The pattern packs two 4-bit texels into a byte, 8 bytes to a row of 16, with the even x in the
// high half. The expected values are the distance to the nearest edge plus one: (3, 10) is 3 from
// the left edge, so it holds 4, in the low half of byte 81.
TEST(SceneState, RingPattern) {
  auto texel = [](int x, int y) {
    uint8_t b = ring_pattern[8 * y + x / 2];
    return x % 2 ? b & 15 : b >> 4;
  };
  EXPECT_EQ(texel(0, 0), 1);
  EXPECT_EQ(texel(15, 7), 1);
  EXPECT_EQ(texel(7, 7), 8);
  EXPECT_EQ(texel(8, 8), 8);
  EXPECT_EQ(texel(3, 10), 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_NE(texel(x, y), 0);
}

// Levels start 90 apart in depth and the nearest one approaches by 10 a frame. After nine frames
// the level that began at 380 would stand at 290, where the nearest one began, so the sequence
// repeats.
TEST(SceneState, ZoomNestRepeatsEveryNineFrames) {
  for (int n = 0; n < 5; ++n) zoom_levels[n] = new zoom_level{315 + 9 * n, 315 + 9 * n, 650.0f - 90.0f * n};
  std::vector<float> nearest;
  for (int f = 0; f < 18; ++f) {
    nearest.push_back(zoom_levels[4]->depth);
    advance_zoom_nest();
  }
  const float want[9] = {290, 280, 270, 260, 250, 240, 230, 220, 210};
  for (int f = 0; f < 18; ++f) EXPECT_FLOAT_EQ(nearest[f], want[f % 9]) << f;
  // After 18 frames, two full repeats, each slot must hold its starting angle and depth again,
  // which shows that the nest does not drift.
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(zoom_levels[n]->angle_x, 315 + 9 * n);
    EXPECT_FLOAT_EQ(zoom_levels[n]->depth, 650.0f - 90.0f * n);
    delete zoom_levels[n];
    zoom_levels[n] = nullptr;
  }
}

// The rate is passes divided by seconds with two decimals, so 1001 / 3 gives 333.67. Zero seconds
// must print 0.00 rather than divide.
TEST(SceneState, ReportText) {
  struct Row {
    unsigned passes;
    long long seconds;
    const char* text;
  };
  const Row rows[] = {
      {12000, 200, "12000 Frames; 200 Seconds; 60.00 FPS"},
      {1001, 3, "1001 Frames; 3 Seconds; 333.67 FPS"},
      {17, 0, "17 Frames; 0 Seconds; 0.00 FPS"},  // a run under one second
  };
  for (const auto& r : rows) EXPECT_EQ(cube_report_text(r.passes, r.seconds), r.text);
}

TEST_F(SceneBoard, RecursiveCubeDrawsFiveLevels) {
  recursive_cube_start();
  plat::board::take_recording();
  recursive_cube_frame();
  auto lines = lines_of(plat::board::take_recording());
  EXPECT_EQ(recursive_angle_x, 1);
  // Four targets and the display are filled, then the frame is swapped.
  EXPECT_EQ(count_prefix(lines, "fill"), 5);
  EXPECT_EQ(count_prefix(lines, "swap"), 1);
  EXPECT_GT(count_prefix(lines, "strip t=28"), 0);
  EXPECT_GT(count_prefix(lines, "strip t=3"), 0);
  EXPECT_GT(count_prefix(lines, "aaline"), 0);
  recursive_cube_stop();
}

TEST_F(SceneBoard, PaletteSceneWhitensGreyEntriesInOrder) {
  flash_index = 1;
  palette_cube_start();
  std::vector<int> order;
  for (int f = 0; f < 8; ++f) {
    uint16_t before[32];
    std::copy(grey16_ramp, grey16_ramp + 32, before);
    // Entries 1 to 8 are overwritten with a value that is not white, so a 0xFFFF found after the
    // frame was written by that frame. The saved ramp is put back afterwards, which keeps the
    // marks out of the next round.
    for (int i = 1; i <= 8; ++i) grey16_ramp[i] = 1;  // mark
    palette_cube_frame();
    for (int i = 1; i <= 8; ++i)
      if (grey16_ramp[i] == 0xFFFF) order.push_back(i);
    std::copy(before, before + 32, grey16_ramp);
  }
  // Eight frames must whiten eight entries in total; from a flash_index of 1 the first is entry 3,
  // and entry 8 is followed by entry 1.
  EXPECT_EQ(order, (std::vector<int>{3, 4, 5, 6, 7, 8, 1, 2}));
  palette_cube_stop();
}

TEST_F(SceneBoard, TrailHighlightWalksAndColoursWrap) {
  trail_angle_x = trail_angle_y = 0;
  trail_highlight = 1;
  cube_trail_start();
  plat::board::set_recording(plat::board::Record::Full, false);
  plat::board::take_recording();
  color_phase = 30;
  cube_trail_frame();
  EXPECT_EQ(trail_highlight, 2);
  auto lines = lines_of(plat::board::take_recording());
  // 30 copies of a cube with 12 edges make 360 lines, so the first line of copy k is aa[12 * k].
  EXPECT_EQ(count_prefix(lines, "aaline"), 30 * 12);
  // Copy 2 is white; copies 0 and 1 use ramp entries 30 and 31, copy 3
  // entry 2 (32 wraps to 1, not 0).
  std::vector<std::string> aa;
  for (const auto& l : lines)
    if (l.rfind("aaline", 0) == 0) aa.push_back(l);
  auto has_colour = [](const std::string& l, uint32_t c) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "c=%08x", c);
    return l.find(hex) != std::string::npos;
  };
  EXPECT_TRUE(has_colour(aa[0], rgb_br_ramp[30]));
  EXPECT_TRUE(has_colour(aa[12], rgb_br_ramp[31]));
  EXPECT_TRUE(has_colour(aa[24], 0xFFFFFFFFu));
  EXPECT_TRUE(has_colour(aa[36], rgb_br_ramp[2]));
  cube_trail_stop();
}

TEST_F(SceneBoard, VoxelWallIsFlatAtLowStrength) {
  voxel_blobs_start();
  plat::board::take_recording();
  // The frame steps the strength itself, from 1 to 6, the lowest value of the cycle.
  field_strength = 1;
  field_rising = 1;
  voxel_blobs_frame();  // strength 6: no sum reaches the threshold
  auto lines = lines_of(plat::board::take_recording());
  // 900 front voxels, each a front face, one of each side pair, and 4 lines.
  EXPECT_EQ(count_prefix(lines, "strip t=18"), 900 * 3);
  EXPECT_EQ(count_prefix(lines, "line t=18"), 900 * 4);
  voxel_blobs_stop();
}

TEST_F(SceneBoard, ZoomSceneSendsClippedTrianglesOnScreen) {
  cube_zoom_start();
  plat::board::take_recording();
  cube_zoom_frame();
  auto lines = lines_of(plat::board::take_recording());
  long singles = count_prefix(lines, "triangle t=3");
  long strips = count_prefix(lines, "strip t=3");
  long fans = count_prefix(lines, "fan t=3");
  // Clipping can leave shapes with different corner counts, so single triangles, strips and fans
  // are added up and the test accepts whichever form is sent.
  EXPECT_GT(singles + strips + fans, 0);
  cube_zoom_stop();
}
