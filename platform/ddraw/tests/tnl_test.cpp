/*
 * Checks the transform and lighting arithmetic against values worked out by hand, without a device
 * or a window. Points go through a projection and a viewport to screen pixels and to GL
 * coordinates, a look-at matrix is taken apart again, and one light is applied to a vertex.
 * Tolerances are wide enough for the rounded constants in the cases.
 */
#include "tnl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// brumly's projection (near 0.4, far 300, 45 degree horizontal field) and
// its 800x600 viewport.
tnl::Mat projection() {
  // t is half the field in radians and q is 300 / (300 - 0.4). Each term carries a factor of sin
  // t, which cancels when dividing by w.
  float t = 0.3926991f, c = std::cos(t), s = std::sin(t), q = 1.0013351f;
  return tnl::Mat{{c, 0, 0, 0, 0, c, 0, 0, 0, 0, s * q, s, 0, 0, -0.4f * s * q, 0}};
}
tnl::Viewport viewport() {
  tnl::Viewport v;
  v.w = 800;
  v.h = 600;
  v.clip_x = -1;
  // The clip window is 2 wide and 1.5 high, the ratio of 800 to 600, so one focal factor serves
  // both axes.
  v.clip_y = 0.75f;
  v.clip_w = 2;
  v.clip_h = 1.5f;
  return v;
}

TEST(Tnl, CameraPointsLandOnTheirPixelsAndDepths) {
  struct Case { float x, y, z, sx, sy, depth; };
  // At z = 10 the left edge is 10 * tan(22.5 degrees) = 4.1421 and the top is 0.75 of that,
  // 3.1066. The depth there is q * (10 - 0.4) / 10 = 0.9613.
  for (Case c : {Case{-4.1421f, 3.1066f, 10, 0, 0, 0.9613f}, Case{4.1421f, -3.1066f, 10, 800, 600, 0.9613f},
                 Case{0, 0, 0.4f, 400, 300, 0}, Case{0, 0, 300, 400, 300, 1}}) {
    auto clip = tnl::transform(projection(), c.x, c.y, c.z);
    auto s = tnl::to_screen(clip, viewport());
    EXPECT_NEAR(s[0], c.sx, 0.05) << c.x << "," << c.y << "," << c.z;
    EXPECT_NEAR(s[1], c.sy, 0.05);
    EXPECT_NEAR(s[2], c.depth, 2e-4);
    // GL's coordinates: the same point half a pixel in, depth -1..1.
    auto g = tnl::to_gl(clip, viewport());
    EXPECT_NEAR(g[0] / g[3], (c.sx + 0.5f) / 400.0f - 1.0f, 1e-3);
    EXPECT_NEAR(g[1] / g[3], 1.0f - (c.sy + 0.5f) / 300.0f, 1e-3);
    EXPECT_NEAR(g[2] / g[3], 2 * c.depth - 1, 4e-4);
  }
}

TEST(Tnl, RowVectorsAndEyeOfALookAt) {
  // The look-at for eye (0, 0, 4), target 0, up y: rows (-1,0,0,0),
  // (0,1,0,0), (0,0,-1,0), (0,0,4,1).
  tnl::Mat view{{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 4, 1}};
  auto e = tnl::eye_of_view(view);
  EXPECT_FLOAT_EQ(e[0], 0);
  EXPECT_FLOAT_EQ(e[1], 0);
  EXPECT_FLOAT_EQ(e[2], 4);
  auto p = tnl::transform(view, 0, 0, 4);  // the eye maps to the origin
  EXPECT_FLOAT_EQ(p[2], 0);
  tnl::Mat move = tnl::Mat::identity();
  move.m[12] = 5;
  // The left matrix applies first: x = 1 moves to 6 and the view negates it. The other order would
  // give 4.
  auto q = tnl::transform(tnl::mul(move, view), 1, 0, 0);  // moved, then viewed
  EXPECT_FLOAT_EQ(q[0], -6);
}

TEST(Tnl, LightingOfTheMeshMaterial) {
  tnl::Material m;
  m.diffuse = {0.8f, 0.8f, 0.8f, 0.8f};
  m.ambient = {0.8f, 0.8f, 0.8f, 0};
  m.specular = {0, 0.2f, 0, 0};
  m.power = 2;
  tnl::Light l;
  l.color = {0.8f, 0.8f, 0.8f, 1};
  l.dir[0] = 0; l.dir[1] = 0; l.dir[2] = 0.5f;
  tnl::Color amb = tnl::from_argb(0x64505050u);
  float p[3] = {0, 0, 0};
  struct Case { float n[3]; float eye[3]; float dif, spec_g; };
  // Ambient alone is 80 / 255 * 0.8 = 0.2510, and a facing light adds 0.8 * 0.8 = 0.64. Full
  // specular is 0.8 * 0.2 = 0.16. With the eye at right angles to the light, the half vector gives
  // 0.7071 squared, so 0.08.
  for (Case c : {Case{{0, 0, -1}, {0, 10, 0}, 0.8910f, 0.08f}, Case{{0, 0, 1}, {0, 0, -5}, 0.2510f, 0},
                 Case{{1, 0, 0}, {0, 0, -5}, 0.2510f, 0}, Case{{0, 0, -1}, {0, 0, -5}, 0.8910f, 0.16f}}) {
    tnl::Color d, s;
    tnl::light_vertex(p, c.n, c.eye, {l}, amb, m, d, s);
    EXPECT_NEAR(d.r, c.dif, 1e-3);
    EXPECT_NEAR(d.a, 0.8f, 1e-6);
    EXPECT_NEAR(s.g, c.spec_g, 1e-3);
    EXPECT_EQ(s.r, 0);
  }
}

}  // namespace
