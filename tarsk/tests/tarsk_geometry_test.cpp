// The ribbon show's pure parts: sheet geometry, outline edges, background
// quad, halving filter, keys and time step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../src/background.h"
#include "../src/control.h"
#include "../src/sheet.h"

namespace {

// Checks the show's arithmetic without a board or window. Each test sets the shared globals it
// needs (desktop mapping, growth, sheet, background angle, controls), calls the real functions and
// compares the results with values worked out by hand or by a separate formula. Because those
// globals outlive a test, each one starts with its own reset or set-up. The expected numbers also
// document the units: sheet depth in 640-pixel steps, vertex positions and texture coordinates in
// 16.16.
const double kPi = 3.14159265358979;

struct Desktop {
  int w, h;
};

// Gives the sheet the mapping for a desktop: its centre in whole pixels and a scale of width /
// 480, so 640 wide gives 1.333.
void set_desktop(Desktop d) {
  screen_centre_x = float(d.w / 2);
  screen_centre_y = float(d.h / 2);
  sheet_scale = float(d.w) / 480.0f;
}

// Turns a 16.16 value into a real number.
double fx(int32_t v) { return v / 65536.0; }

// --- sheet ----------------------------------------------------------------------

TEST(Sheet, MasterGrid) {
  init_sheet();
  for (int j = 0; j < 11; j++)
    for (int c = 0; c < 2; c++) {
      const sheet_vertex& s = sheet_master[j][c];
      EXPECT_EQ(s.x, c ? 320.0f : -320.0f);
      EXPECT_EQ(s.y, 48.0f * j - 240.0f);
      EXPECT_EQ(s.z, 1.0f);
      EXPECT_EQ(s.u, float(c));
      EXPECT_FLOAT_EQ(s.v, j / 10.0f);
      EXPECT_EQ(s.w, 1.0f);
    }
}

struct RotCase {
  const char* name;
  void (*op)(float);
  float angle;
  sheet_vertex in, out;
};

TEST(Sheet, RotationsCountZInUnitsOf640Pixels) {
  const float h = float(kPi / 2);
  // A quarter turn swaps an axis with depth at 640 pixels a unit: 320 pixels become 0.5 of depth,
  // and a depth of 1 becomes 640 pixels. The z turn mixes only x and y and leaves depth alone.
  const RotCase cases[] = {
      {"y quarter", rotate_sheet_y, h, {320, 10, 0, 0, 0, 1}, {0, 10, -0.5f, 0, 0, 1}},
      {"y quarter of depth", rotate_sheet_y, h, {0, 10, 1, 0, 0, 1}, {640, 10, 0, 0, 0, 1}},
      {"x quarter", rotate_sheet_x, h, {5, 320, 0, 0, 0, 1}, {5, 0, 0.5f, 0, 0, 1}},
      {"x quarter of depth", rotate_sheet_x, h, {5, 0, 1, 0, 0, 1}, {5, -640, 0, 0, 0, 1}},
      {"z quarter", rotate_sheet_z, h, {100, 0, 2, 0, 0, 1}, {0, 100, 2, 0, 0, 1}},
      {"y zero", rotate_sheet_y, 0, {7, 8, 9, 0, 0, 1}, {7, 8, 9, 0, 0, 1}},
  };
  for (const RotCase& c : cases) {
    for (auto& row : sheet_work)
      for (auto& v : row) v = c.in;
    c.op(c.angle);
    // Every point held the same input, so any one of them can be checked.
    const sheet_vertex& v = sheet_work[4][1];
    EXPECT_NEAR(v.x, c.out.x, 1e-3) << c.name;
    EXPECT_NEAR(v.y, c.out.y, 1e-3) << c.name;
    EXPECT_NEAR(v.z, c.out.z, 1e-6) << c.name;
  }
  for (auto& row : sheet_work)
    for (auto& v : row) v = {100, -50, 2, 0, 0, 1};
  // Traces (100, -50, 2): projecting divides by depth to (50, -25), scaling by 3 gives (150, -75)
  // and moving gives (151, -73). Depth is not scaled, so it ends at 2 + 3 = 5.
  project_sheet();
  scale_sheet(3);
  translate_sheet(1, 2, 3);
  EXPECT_FLOAT_EQ(sheet_work[0][0].x, 151);
  EXPECT_FLOAT_EQ(sheet_work[0][0].y, -73);
  EXPECT_FLOAT_EQ(sheet_work[0][0].z, 5);
}

TEST(Sheet, FlatRibbonAtPhaseZeroSpansTheScaledSheet) {
  for (Desktop d : {Desktop{640, 480}, Desktop{1024, 768}, Desktop{1280, 1024}}) {
    set_desktop(d);
    init_sheet();
    ribbon_grow = 0;
    ribbon_vertex strip[22];
    build_ribbon_strip(0.0f, strip);
    const double k = d.w / 480.0;
    for (int j = 0; j < 11; j++)
      for (int c = 0; c < 2; c++) {
        const ribbon_vertex& r = strip[2 * j + c];
        EXPECT_EQ(r.colour, 0xFFFFFFFFu);
        EXPECT_EQ(r.highlight, 0u);
        EXPECT_NEAR(fx(r.x), d.w / 2 + (c ? 320 : -320) * k, 1e-3);
        EXPECT_NEAR(fx(r.y), d.h / 2 + (48 * j - 240) * k, 1e-3);
        // With no growth the depth stays 1, so 5000 / z and the perspective word are at their full
        // values and x and y are not shrunk.
        EXPECT_EQ(r.depth, 5000u * 65536u);
        EXPECT_EQ(r.u, c ? 65536 : 0);
        EXPECT_EQ(r.v, int32_t(float(j) / 10.0f * 65536.0f));
        EXPECT_EQ(r.q, 16777215u);
      }
  }
}

// At phase 0 the turns are zero: the wave alone sets each row's depth, and
// the rows deeper than 3 carry the highlight (d x 300, d x 480, d x 300).
TEST(Sheet, WaveDepthAndHighlightAtFullGrowth) {
  set_desktop({640, 480});
  init_sheet();
  ribbon_grow = 1;
  ribbon_vertex strip[22];
  build_ribbon_strip(0.0f, strip);
  for (int j = 0; j < 11; j++) {
    // The bent depth at growth 1 is 3 + sin(j / 2) / 3. Row 0 lies exactly at 3, so its highlight
    // is zero.
    const double z = 1 + std::sin(j / 2.0) / 3 + 2;
    const double d = z - 3;
    const uint32_t rb = d > 0 ? uint32_t(d * 300) : 0, g = d > 0 ? uint32_t(d * 480) : 0;
    for (int c = 0; c < 2; c++) {
      const ribbon_vertex& r = strip[2 * j + c];
      EXPECT_NEAR(double(r.depth), 5000 / z * 65536, 64) << "row " << j;
      EXPECT_NEAR(double(r.q), 16777215 / z, 2) << "row " << j;
      EXPECT_EQ(r.highlight, rb << 16 | g << 8 | rb) << "row " << j;
      EXPECT_NEAR(fx(r.x), 320 + (c ? 320 : -320) * (640 / 480.0) / z, 1e-2);
    }
  }
  // Row 3 (sin 1.5) is the deepest: the highlight near its maximum.
  EXPECT_EQ(strip[6].highlight, 99u << 16 | 159u << 8 | 99u);
}

// Over every phase and growth the records stay in the ranges the board
// takes: depth in 31 bits, positive perspective, highlight at most 100/160.
TEST(Sheet, RecordsStayInRangeOverPhasesAndGrowth) {
  set_desktop({1280, 1024});
  init_sheet();
  double min_z_words = 1e18;
  for (float grow : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    for (int step = 0; step <= 600; step++) {
      ribbon_grow = grow;
      // Walks the phase from pi to 13 pi in 600 steps of pi / 50, one full wrap of the ribbon
      // angle.
      const float p = float(step * 37.699111842 / 600 + 3.1415926535);
      ribbon_vertex strip[22];
      build_ribbon_strip(p, strip);
      for (const ribbon_vertex& r : strip) {
        // Depth is 5000 / z in 16.16, so this bound holds as long as z stays above about 0.153.
        ASSERT_LT(r.depth, 0x80000000u);
        ASSERT_GT(r.q, 0u);
        // The wave reaches at most 1/3 beyond depth 3, which gives the limits 100 and 160.
        ASSERT_LE(r.highlight >> 16, 100u);
        ASSERT_LE((r.highlight >> 8) & 255, 160u);
        ASSERT_EQ(r.highlight >> 16, r.highlight & 255);
        ASSERT_LT(std::abs(fx(r.x)), 20000.0);
        ASSERT_LT(std::abs(fx(r.y)), 20000.0);
        min_z_words = std::min(min_z_words, double(r.q));
      }
    }
  // The turned sheet's depth never comes near zero (q = 2^24 / z).
  EXPECT_GT(16777215 / min_z_words, 0.8);
}

TEST(Sheet, OutlineEdgesInDrawingOrder) {
  ribbon_vertex strip[22];
  // Each vertex gets its own x, y and depth, so an edge built from the wrong index cannot pass.
  for (int i = 0; i < 22; i++) strip[i] = {0xFFFFFFFF, 0, i * 65536, -i * 65536, uint32_t(1000 + i), 0, 0, 1};
  edge_vertex e[32][2];
  build_ribbon_edges(strip, e);
  std::vector<std::pair<int, int>> want;
  // Three edges a step: for k = 2 they are 4-6, 5-7 and 4-5.
  for (int k = 0; k < 10; k++) {
    want.push_back({2 * k, 2 * k + 2});
    want.push_back({2 * k + 1, 2 * k + 3});
    want.push_back({2 * k, 2 * k + 1});
  }
  // Row 0 was already drawn across at k = 0 and comes a second time here; 3 x 10 + 2 makes the 32.
  want.push_back({0, 1});
  want.push_back({20, 21});
  ASSERT_EQ(want.size(), 32u);
  for (int n = 0; n < 32; n++)
    for (int end = 0; end < 2; end++) {
      const int i = end ? want[n].second : want[n].first;
      EXPECT_EQ(e[n][end].colour, 0xFFFFFFFFu);
      EXPECT_EQ(e[n][end].x, strip[i].x) << "edge " << n;
      EXPECT_EQ(e[n][end].y, strip[i].y) << "edge " << n;
      EXPECT_EQ(e[n][end].depth, strip[i].depth + 50) << "edge " << n;
    }
}

// --- background -------------------------------------------------------------------

TEST(Background, QuadCornersTintsAndTurn) {
  reset_background();
  background_vertex q[4];
  build_background(0.0f, 1024, 768, q);
  const int32_t xs[4] = {0, 1024, 0, 1024}, ys[4] = {0, 0, 768, 768};
  // The low byte tints the two top corners blue, and the third byte tints the bottom corners red.
  const uint32_t tint[4] = {0x7F, 0x7F, 0x4F0000, 0x4F0000};
  const int32_t us[4] = {0, 65536, 0, 65536}, vs[4] = {0, 0, 65536, 65536};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(q[i].colour, 0xFFFFFFFFu);
    EXPECT_EQ(q[i].tint, tint[i]);
    EXPECT_EQ(q[i].x, xs[i] << 16);
    EXPECT_EQ(q[i].y, ys[i] << 16);
    EXPECT_EQ(q[i].u, us[i]);
    EXPECT_EQ(q[i].v, vs[i]);
    EXPECT_EQ(q[i].q, 0xFFFFFFu);
  }
  // A quarter turn about (0.5, 0): top left (0,0) goes to (0.5, -0.5),
  // bottom right (1,1) to (-0.5, 0.5).
  reset_background();
  // The angle grows by a tenth of the step, so 5 pi turns by pi / 2. Top left is (-0.5, 0) from
  // the pivot, turns to (0, -0.5) and lands on (0.5, -0.5).
  build_background(float(kPi / 2 * 10), 1024, 768, q);
  EXPECT_NEAR(fx(q[0].u), 0.5, 1e-4);
  EXPECT_NEAR(fx(q[0].v), -0.5, 1e-4);
  EXPECT_NEAR(fx(q[3].u), -0.5, 1e-4);
  EXPECT_NEAR(fx(q[3].v), 0.5, 1e-4);
}

TEST(Background, AngleWrapsKeepingTheExcess) {
  // 62 gives 6.2, still below a full turn; one more makes 6.3, which wraps to about 0.017 instead
  // of to zero. Three steps of 30 wrap 9.0 to about 2.717.
  struct { std::vector<float> steps; float angle; } cases[] = {
      {{10.0f}, 1.0f},
      {{62.0f}, 6.2f},
      {{62.0f, 1.0f}, 6.3f - 6.283185307f},
      {{30.0f, 30.0f, 30.0f}, 9.0f - 6.283185307f},
  };
  for (auto& c : cases) {
    reset_background();
    background_vertex q[4];
    for (float dt : c.steps) build_background(dt, 640, 480, q);
    EXPECT_NEAR(background_angle, c.angle, 1e-5);
  }
}

TEST(Background, HalvingFilterAveragesEachChannel) {
  // Channels are summed apart and divided by 4, rounding down. In the third case red is 62 / 4 =
  // 15, green 63 / 4 = 15 and blue 31 / 4 = 7.
  struct { uint16_t px[4]; uint16_t want; } cases[] = {
      {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFF},
      {{0xF800, 0, 0, 0}, 7 << 11},               // 31 / 4 = 7
      {{0xF800, 0xF800, 0x07E0, 0x001F}, 15 << 11 | 15 << 5 | 7},
      {{1, 1, 1, 0}, 0},                           // 3 / 4 rounds toward zero
      {{0x0020, 0x0040, 0x0060, 0x0080}, 2 << 5},  // greens 1 2 3 4
  };
  for (auto& c : cases) {
    // A 4x2 source whose left block is the case and right block is black.
    std::vector<uint16_t> src = {c.px[0], c.px[1], 0, 0, c.px[2], c.px[3], 0, 0};
    // The filler differs from the expected results, so a pixel left unwritten is noticed.
    std::vector<uint16_t> dst(2, 0xAAAA);
    halve_image(dst.data(), src.data(), 4, 2);
    EXPECT_EQ(dst[0], c.want);
    EXPECT_EQ(dst[1], 0);
  }
  // Odd sizes drop the last column and row; rows of w / 2.
  std::vector<uint16_t> src(5 * 3, 0xFFFF), dst(6, 0x1234);
  // 5 x 3 halves to 2 x 1, so only two pixels are written and the third keeps its filler.
  halve_image(dst.data(), src.data(), 5, 3);
  EXPECT_EQ(dst[0], 0xFFFF);
  EXPECT_EQ(dst[1], 0xFFFF);
  EXPECT_EQ(dst[2], 0x1234);
}

// --- keys and time ------------------------------------------------------------------

TEST(Controls, Keys) {
  // Controls start at four ribbons with the trail off. The count stops at 10 and at 1, m toggles
  // the trail in either case, and other keys change nothing.
  struct { std::string keys; int count; int trail; bool quit; } cases[] = {
      {"", 4, 0, false},
      {"+", 5, 0, false},
      {"++++++++", 10, 0, false},
      {"-", 3, 0, false},
      {"------", 1, 0, false},
      {"m", 4, 1, false},
      {"Mm", 4, 0, false},
      {"mM+", 5, 0, false},
      {"m+m-m", 4, 1, false},
      {"x5 ", 4, 0, false},
      {"q", 4, 0, true},
      {"Q", 4, 0, true},
      {"\x1b", 4, 0, true},
  };
  for (auto& c : cases) {
    reset_controls(0);
    bool quit = false;
    // handle_char stands left of the || so that it still runs for keys after a quit key.
    for (char ch : c.keys) quit = handle_char(static_cast<unsigned char>(ch)) || quit;
    EXPECT_EQ(ribbon_count, c.count) << c.keys;
    EXPECT_EQ(trail_enabled, c.trail) << c.keys;
    EXPECT_EQ(quit, c.quit) << c.keys;
  }
}

TEST(Controls, RibbonsSpreadOverHalfATurn) {
  reset_controls(0);
  for (int n : {1, 4, 10}) {
    ribbon_count = n;
    // Ribbon i is offset by pi x i / n: four ribbons sit at 0, 0.785, 1.571 and 2.356, and none
    // reaches pi, however many there are.
    for (int i = 0; i < n; i++) EXPECT_NEAR(ribbon_phase(1.0f, i), 1.0 + kPi * i / n, 1e-5);
  }
}

// The motion scales with the process clock, 1000 ticks a second: a frame
// of 20 ms is a step of 0.3; the growth runs fast to 0.5, slower to 0.75,
// slowest to 1; the angle wraps at 12 pi.
TEST(Controls, TimeStepGrowthAndWrap) {
  // A step is 0.015 a tick. Growth adds step / 5, then step / 12 from 0.5 and step / 20 from 0.75,
  // with the rate chosen by the growth before the step: 100 then 200 adds 0.3 twice and passes 0.5
  // at the fast rate. The jump to 2000 would add 6 and is held at 1.
  struct { std::vector<long> frames; float dt, angle, grow; } cases[] = {
      {{20}, 0.3f, 0.3f, 0.06f},
      {{0}, 0.0f, 0.0f, 0.0f},
      {{100, 200}, 1.5f, 3.0f, 0.3f + 0.3f},
      {{200}, 3.0f, 3.0f, 0.6f},
      {{200, 210}, 0.15f, 3.15f, 0.6f + 0.15f / 12},
      {{200, 300, 400}, 1.5f, 6.0f, 0.6f + 1.5f / 12 + 1.5f / 12},
      {{200, 300, 400, 500}, 1.5f, 7.5f, 0.85f + 1.5f / 20},
      {{2000}, 30.0f, 30.0f, 1.0f},
      {{2000, 2600}, 9.0f, 39.0f - 37.699111842f, 1.0f},
  };
  for (auto& c : cases) {
    reset_controls(0);
    float dt = -1;
    // Times are absolute clock values, so each step is the difference from the previous frame;
    // only the last step is compared.
    for (long t : c.frames) dt = advance_frame(t);
    EXPECT_NEAR(dt, c.dt, 1e-5);
    EXPECT_NEAR(ribbon_angle, c.angle, 1e-4);
    EXPECT_NEAR(ribbon_grow, c.grow, 1e-5);
  }
}

}  // namespace
