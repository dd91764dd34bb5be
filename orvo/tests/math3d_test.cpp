// Rotations in degrees, products, transforms, the projection to 16.16 and
// the per-vertex words.
#include "math3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The matrix goes in uninitialised, so the rotation has to fill it completely by itself.
vec3 rotate(void (*rot)(float, matrix4*), float deg, vec3 v) {
  matrix4 m;
  rot(deg, &m);
  vec3 out;
  transform_vector(&v, &out, &m);
  return out;
}

TEST(Math3d, RotationsByNinetyDegrees) {
  struct Case {
    const char* name;
    void (*rot)(float, matrix4*);
    vec3 in, out;
  } cases[] = {
      {"z", matrix_rotate_z, {1, 0, 0}, {0, -1, 0}},
      {"y", matrix_rotate_y, {1, 0, 0}, {0, 0, 1}},
      {"x", matrix_rotate_x, {0, 1, 0}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vec3 r = rotate(c.rot, 90.0f, c.in);
    EXPECT_NEAR(r.x, c.out.x, 1e-6);
    EXPECT_NEAR(r.y, c.out.y, 1e-6);
    EXPECT_NEAR(r.z, c.out.z, 1e-6);
    // A zero angle must leave the vector exactly as it was, while the quarter turns above allow
    // for rounding in the sine and cosine.
    vec3 same = rotate(c.rot, 0.0f, {1.5f, -2.5f, 3.5f});
    EXPECT_EQ(same.x, 1.5f);
    EXPECT_EQ(same.y, -2.5f);
    EXPECT_EQ(same.z, 3.5f);
  }
}

TEST(Math3d, MultiplyInPlaceEqualsSeparateAndLeftActsFirst) {
  matrix4 a, b, sep, in_a, in_b;
  matrix_rotate_y(30, &a);
  matrix_rotate_x(50, &b);
  matrix_multiply(&a, &b, &sep);
  in_a = a;
  // The output is also an operand, so the product must not overwrite elements it still has to
  // read. Both operands are tried, as each could fail alone.
  matrix_multiply(&in_a, &b, &in_a);
  in_b = b;
  matrix_multiply(&a, &in_b, &in_b);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(in_a.m[i][j], sep.m[i][j]);
      EXPECT_EQ(in_b.m[i][j], sep.m[i][j]);
    }
  // (1,0,0) rotated 90 about Z then 90 about X: (0,-1,0) then (0,0,1).
  matrix4 z, x, zx;
  matrix_rotate_z(90, &z);
  matrix_rotate_x(90, &x);
  matrix_multiply(&z, &x, &zx);
  vec3 v = {1, 0, 0};
  transform_vector(&v, &v, &zx);
  EXPECT_NEAR(v.x, 0, 1e-6);
  EXPECT_NEAR(v.y, 0, 1e-6);
  EXPECT_NEAR(v.z, 1, 1e-6);
}

TEST(Math3d, ProjectionTo1616) {
  // The projection stays set between calls, so each test that projects sets its own. With these
  // values x = 200 * 100 / 500 + 320 = 360 and y = 200 * -50 / 500 + 240 = 220 in the second case.
  set_projection(200, 500, 320, 240);
  struct Case {
    vec3 v;
    int32_t x, y;
  } cases[] = {
      {{0, 0, 0}, 320 << 16, 240 << 16},
      {{100, -50, 0}, 360 << 16, 220 << 16},
      {{0, 0, 500}, 320 << 16, 240 << 16},
      // screen x = 200*-900/500 + 320 = -40: truncated toward zero
      {{-900, 0, 0}, -40 << 16, 240 << 16},
      {{-1601.0f, 0, 0}, -(int32_t)(0.4f * 65536.0f) - 320 * 65536, 240 << 16},
  };
  for (const Case& c : cases) {
    int32_t x, y;
    project_vertex(&c.v, &x, &y);
    EXPECT_NEAR(x, c.x, 2) << c.v.x;
    EXPECT_EQ(y, c.y);
  }
  vec3 p = {100, 50, 0};
  // The results land on the input: y must come from the old p.y, 200 * 50 / 500 + 240 = 260.
  project_point(&p, &p, &p.y);
  EXPECT_FLOAT_EQ(p.x, 360.0f);
  EXPECT_FLOAT_EQ(p.y, 260.0f) << "y from the untouched v.y";
  set_projection(200, 500, 320, 240);
}

// A 16.16 value holds whole parts below 32768, so 40000 is pinned to the limit instead of
// wrapping. NaN is expected at the lower limit.
TEST(Math3d, ConversionsSaturate) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    int32_t out;
  } cases[] = {
      {1.5f, 98304},         {-1.5f, -98304},       {-0.00001f, 0},
      {40000.0f, INT32_MAX}, {-40000.0f, INT32_MIN}, {inf, INT32_MAX},
      {-inf, INT32_MIN},     {std::nanf(""), INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(to_fixed(c.in), c.out) << c.in;
  EXPECT_EQ(trunc_i32(-2.9f), -2);
  // Halves go to the even neighbour: 2.5 gives 2, but 3.5 gives 4.
  EXPECT_EQ(round_i32(2.5f), 2);
  EXPECT_EQ(round_i32(3.5f), 4);
  EXPECT_EQ(round_i32(-2.6f), -3);
  // A vertex on the viewer's plane: the division gives infinity.
  set_projection(200, 500, 320, 240);
  // z + 500 is 0 here, and perspective_word meets the same case at z = -550.
  vec3 v = {10, 10, -500};
  int32_t x, y;
  project_vertex(&v, &x, &y);
  EXPECT_EQ(x, INT32_MAX);
  EXPECT_EQ(perspective_word(-550.0f), uint32_t(INT32_MAX));
}

// The sign of nz is dropped and the grey grows with its square: 0.25 gives 62 and 0.5 gives 248,
// four times as much. At 0.51 it would be about 258, which must stop at 255 rather than carry into
// the next channel.
TEST(Math3d, GreyShadeIsClampedToOneChannel) {
  struct Case {
    float nz;
    uint32_t word;
  } cases[] = {
      {0.0f, 0x000000},  {0.25f, 0x3E3E3E},  {-0.25f, 0x3E3E3E},
      {0.5f, 0xF8F8F8},  {0.51f, 0xFFFFFF},  {0.6f, 0xFFFFFF}, {1.0f, 0xFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(grey_shade(c.nz), c.word) << c.nz;
}

TEST(Math3d, PerVertexWords) {
  EXPECT_EQ(depth_word(0), 550u << 16);
  // -50.5 + 550 = 499.5, in 16.16.
  EXPECT_EQ(depth_word(-50.5f), uint32_t(499.5 * 65536));
  EXPECT_EQ(perspective_word(0), uint32_t(1.0f / 550.0f * 16777215.0f));
  // One unit of the normal spans 16384 around a centre of 8192, so -1 gives -8192 and 1 gives
  // 24576.
  EXPECT_EQ(env_s(0), 8192);
  EXPECT_EQ(env_t(-1), -8192);
  EXPECT_EQ(env_s(1), 24576);
  vec3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
  // Swapping two corners reverses the winding and must flip the sign.
  EXPECT_EQ(face_cross(a, b, c), 1.0f);
  EXPECT_EQ(face_cross(a, c, b), -1.0f);
}

}  // namespace
