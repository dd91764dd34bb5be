/*
 * Checks the cube's tables, hidden-face marking, fixed-point conversion and view clipper without
 * opening a board or a window. The code under test works on global tables, vertices and a clip
 * polygon, so the CubeTables fixture rebuilds the tables and resets the colour phase before each
 * test. Tests that need the cube reset its geometry themselves. The clipper is exercised whole
 * through clip_triangle and one plane at a time through clip_polygon_to_plane.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "cube.h"

namespace {

struct CubeTables : ::testing::Test {
  void SetUp() override {
    cube_init_tables();
    cube_init_color_ramps();
    color_phase = 0;
    color_phase_dir = 1;
  }
};

}  // namespace

TEST_F(CubeTables, RampEntries) {
  struct Row {
    int i;
    uint16_t grey, mix;
    uint32_t rb, rg, br;
  };
  // In row 1 the grey word has gained 1 in red, 2 in green and 1 in blue, packed 5-6-5. In row 31
  // the mix sum is 31 * 2048 + 224 * 32 = 70656, which wraps in 16 bits to 5120.
  const Row rows[] = {
      {0, 0, 8160, 0x0000FF, 0x00FF00, 0xFF8000},
      {1, 2048 + 64 + 1, 2048 + 254 * 32, 0x0800F7, 0x08F700, 0xF78008},
      {31, 65503, 5120, 0xF80007, 0xF80700, 0x0780F8},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.i);
    EXPECT_EQ(grey16_ramp[r.i], r.grey);
    EXPECT_EQ(mix16_ramp[r.i], r.mix);
    EXPECT_EQ(rgb_rb_ramp[r.i], r.rb);
    EXPECT_EQ(rgb_rg_ramp[r.i], r.rg);
    EXPECT_EQ(rgb_br_ramp[r.i], r.br);
  }
}

TEST_F(CubeTables, ColourPhaseHasPeriod61AndNeverShows31) {
  std::vector<int> seq;
  // These calls cover two periods of 61. The phase starts at 0 and is recorded after each step, so
  // the first value is 1.
  for (int n = 0; n < 122; ++n) {
    step_color_phase();
    seq.push_back(color_phase);
  }
  for (int n = 0; n < 30; ++n) EXPECT_EQ(seq[n], n + 1);
  EXPECT_EQ(seq[29], 30);
  EXPECT_EQ(seq[30], 30);  // 30 repeats once at the top
  EXPECT_EQ(seq[59], 1);
  EXPECT_EQ(seq[60], 0);
  EXPECT_EQ(seq[61], 1);
  for (int n = 0; n < 61; ++n) EXPECT_EQ(seq[n], seq[n + 61]);
  for (int v : seq) EXPECT_LT(v, 31);
}

TEST_F(CubeTables, DegreeTables) {
  EXPECT_FLOAT_EQ(degree_sines[0], 0.0f);
  EXPECT_FLOAT_EQ(degree_sines[90], 1.0f);
  EXPECT_FLOAT_EQ(degree_cosines[0], 1.0f);
  EXPECT_NEAR(degree_cosines[360], 1.0f, 1e-6);
  EXPECT_NEAR(degree_sines[30], 0.5f, 1e-6);
}

TEST_F(CubeTables, OnlyTheNearFaceShowsAtRest) {
  cube_reset_geometry();
  // The cube reaches 100 either way from its centre, so at depth 450 it spans 350 to 550, with
  // vertex 0 on the near side.
  cube_transform(0, 0, 450);
  cube_mark_hidden();
  for (int f = 0; f < 6; ++f) EXPECT_EQ(cube_faces[f].hidden, f == 0 ? 0 : 1) << f;
  EXPECT_FLOAT_EQ(cube_vertices[0].z, 350.0f);
  EXPECT_FLOAT_EQ(cube_vertices[7].z, 550.0f);
}

TEST_F(CubeTables, BackFaceTestOverAngles) {
  // Opposite faces are never both visible, and one to three faces show.
  const int opposite[6] = {3, 2, 1, 0, 5, 4};
  // Steps of 7 and 11 degrees give 52 * 33 = 1716 orientations.
  for (int a = 0; a < 360; a += 7) {
    for (int b = 0; b < 360; b += 11) {
      cube_reset_geometry();
      cube_save_geometry();
      cube_transform(a, b, 450);
      cube_mark_hidden();
      int visible = 0;
      for (int f = 0; f < 6; ++f) {
        if (!cube_faces[f].hidden) {
          ++visible;
          EXPECT_TRUE(cube_faces[opposite[f]].hidden) << a << " " << b << " face " << f;
        }
      }
      EXPECT_GE(visible, 1);
      EXPECT_LE(visible, 3);
      cube_restore_geometry();
      EXPECT_FLOAT_EQ(cube_vertices[0].x, -100.0f);  // restored untransformed
    }
  }
}

TEST_F(CubeTables, FixedPointTruncatesTowardZero) {
  EXPECT_EQ(to_fixed(1.0f), 0x10000);
  EXPECT_EQ(to_fixed(-0.5f), -0x8000);
  EXPECT_EQ(to_fixed(400.99999f), static_cast<int32_t>(400.99999f * 65536.0f));
  // Doubling the depth halves the word; half of 16777215 is 8388607.5, and the fraction is cut
  // off.
  EXPECT_EQ(q_word(100.0f), 16777215);
  EXPECT_EQ(q_word(200.0f), 8388607);
}

// --- view clipper -----------------------------------------------------------

namespace {

// t holds three vertices of x, y, z, u, v, and n is the number of records produced. count depends
// on the call: n - 2 triangles for a strip, n vertices for a fan or a single triangle.
struct Tri {
  const char* name;
  float t[15];
  clip_draw call;
  int count;
  int n;
};

}  // namespace

TEST_F(CubeTables, ClipperDrawsByRemainingVertexCount) {
  // At z = 100 the view reaches about 57.7 to each side (400 / 692.8203 * 100) and 43.3 up and
  // down, which decides what each triangle crosses.
  const Tri cases[] = {
      {"inside", {0, 0, 100, 0, 0, 10, 0, 100, 1, 0, 0, 10, 100, 0, 1}, clip_draw::triangle, 3, 3},
      {"one corner past left", {-100, 0, 100, 0, 0, 10, 0, 100, 1, 0, 0, 10, 100, 0, 1}, clip_draw::strip, 2, 4},
      {"wholly right", {100, 0, 100, 0, 0, 110, 0, 100, 1, 0, 100, 10, 100, 0, 1}, clip_draw::none, 0, 0},
      {"wholly above", {0, -100, 100, 0, 0, 10, -100, 100, 1, 0, 0, -90, 100, 0, 1}, clip_draw::none, 0, 0},
      {"cut by the right and last-row planes", {0, 0, 100, 0, 0, 200, 0, 100, 1, 0, 0, 60, 100, 0, 1},
       clip_draw::strip, 3, 5},
      {"the whole view inside a huge triangle", {-1000, -1000, 100, 0, 0, 1000, -1000, 100, 1, 0, 0, 2000, 100, 0, 1},
       clip_draw::strip, 2, 4},
      {"six left after four planes", {-70, -20, 100, 0, 0, 20, -60, 100, 1, 0, 40, 70, 100, 0, 1}, clip_draw::fan, 6,
       6},
      // Crossing every edge leaves seven: drawn as a fan of seven.
      {"seven left after four planes", {-80, 0, 100, 0, 0, 0, -70, 100, 1, 0, 80, 60, 100, 0, 1}, clip_draw::fan, 7,
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clip_result r = clip_triangle(c.t);
    EXPECT_EQ(static_cast<int>(r.call), static_cast<int>(c.call));
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.n, c.n);
    // Every record lies on or inside the screen.
    for (int i = 0; i < r.n; ++i) {
      EXPECT_GE(r.recs[i].x, to_fixed(-0.01f)) << i;
      EXPECT_LE(r.recs[i].x, to_fixed(800.01f)) << i;
      EXPECT_GE(r.recs[i].y, to_fixed(-0.01f)) << i;
      EXPECT_LE(r.recs[i].y, to_fixed(600.01f)) << i;
    }
  }
}

TEST_F(CubeTables, InsideTriangleKeepsOrderAndProjects) {
  const float t[15] = {0, 0, 100, 0, 0, 10, 0, 100, 1, 0, 0, 10, 200, 0, 1};
  clip_result r = clip_triangle(t);
  ASSERT_EQ(r.call, clip_draw::triangle);
  EXPECT_EQ(r.recs[0].x, to_fixed(400.0f));
  EXPECT_EQ(r.recs[0].y, to_fixed(300.0f));
  EXPECT_EQ(r.recs[1].x, to_fixed(10.0f / 100.0f * 692.8203f + 400.0f));
  EXPECT_EQ(r.recs[1].u, 0x10000);
  EXPECT_EQ(r.recs[2].v, 0x10000);
  EXPECT_EQ(r.recs[2].q, q_word(200.0f));
}

TEST_F(CubeTables, LeftClipInterpolatesTextureAndUsesStripOrder) {
  // Vertex 0 outside the left plane; edges 0-1 and 2-0 are cut.
  const float t[15] = {-100, 0, 100, 0, 0, 10, 0, 100, 1, 0, 0, 10, 100, 0, 1};
  clip_result r = clip_triangle(t);
  ASSERT_EQ(r.call, clip_draw::strip);
  ASSERT_EQ(r.n, 4);
  // Clipped list: I(0-1), v1, v2, I(2-0); strip order 0, 1, 3, 2.
  // The first record is the cut on edge 0-1 at the left edge of the screen.
  EXPECT_NEAR(r.recs[0].x / 65536.0, 0.0, 0.01);
  // Edge 0-1 runs from x = -100 to 10 and is cut at about -57.7, so u is about 42.3 / 110 = 0.38.
  EXPECT_GT(r.recs[0].u, 0);
  EXPECT_LT(r.recs[0].u, 0x10000);
  EXPECT_EQ(r.recs[1].u, 0x10000);       // v1 itself
  EXPECT_NEAR(r.recs[2].x / 65536.0, 0.0, 0.01);  // the cut on edge 2-0
  EXPECT_EQ(r.recs[3].v, 0x10000);       // v2 itself
}

TEST_F(CubeTables, VertexOnAPlaneIsInsideAndDoubled) {
  // v0 exactly on the left plane (x = -z tan 30 with the plane's numbers).
  clip_polygon[0] = {0.0f, 0.0f, 0.0f, 0, 0};  // the eye lies on every plane
  clip_polygon[1] = {-100, 0, 100, 0, 0};      // outside left
  clip_polygon[2] = {10, 0, 100, 1, 0};
  int n = 3;
  // clip_polygon is both input and output, and n is updated through the pointer, so both are read
  // again after the call.
  ASSERT_EQ(clip_polygon_to_plane(&n, view_planes[0]), 1);
  // Output: I(0-1) = v0 itself, v2 side..., so v0 appears twice in a row.
  ASSERT_GE(n, 3);
  int zeros = 0;
  for (int i = 0; i < n; ++i)
    if (clip_polygon[i].x == 0.0f && clip_polygon[i].z == 0.0f) ++zeros;
  EXPECT_EQ(zeros, 2);
}

TEST_F(CubeTables, ClipNeverWritesPastItsPolygon) {
  // Degenerate and near-plane inputs stay within capacity.
  int n = CLIP_CAPACITY + 1;
  // A count above the capacity is refused, and n becomes 0.
  EXPECT_EQ(clip_polygon_to_plane(&n, view_planes[0]), 0);
  EXPECT_EQ(n, 0);
  // Neighbours alternate between x = 1, inside the left plane, and x = -1, outside it. Edges
  // between them are all cut, and each outside vertex gives way to two cuts, so the polygon tries
  // to grow.
  for (int i = 0; i < CLIP_CAPACITY; ++i) clip_polygon[i] = {static_cast<float>(i % 2 ? -1 : 1), 0, 1, 0, 0};
  n = CLIP_CAPACITY;
  clip_polygon_to_plane(&n, view_planes[0]);
  EXPECT_LE(n, CLIP_CAPACITY);
}
