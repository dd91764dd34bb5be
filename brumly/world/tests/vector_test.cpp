/*
 * Checks the vector and matrix helpers against hand-worked tables and against properties that must
 * hold for random input. Lcg and RandomFrame supply repeatable unit vectors and frames, and
 * ExpectNear compares the results by component. The tables pin down conventions such as
 * right-handed turns, the axis a plane turn aims at, and what comes out for zero or parallel
 * input. The random loops check lengths, fixed axes and round trips through inverse turns. The
 * tests share no state, since each generator is a local that starts from the same seed.
 */
#include "../vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void ExpectNear(const CVector& got, const CVector& want, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// A small deterministic generator for random frames.
struct Lcg {
  uint32_t s = 12345;
  float Next() {
    s = s * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so bits 8 to 23 are used; 0 maps to -1 and
    // 65535 to 1.
    return static_cast<float>((s >> 8) & 0xFFFF) / 65535.0f * 2.0f - 1.0f;
  }
  CVector Unit() {
    for (;;) {
      CVector v = {Next(), Next(), Next()};
      float l = VecLength(v);
      // Points outside the unit ball are drawn again, otherwise the cube's corners would get more
      // than their share of directions. Very short ones are dropped because scaling them up
      // magnifies rounding.
      if (l > 0.1f && l <= 1.0f) return VecScale(v, 1.0f / l, v);
    }
  }
};

// An orthonormal pair (forward, up).
void RandomFrame(Lcg& g, CVector& fwd, CVector& up) {
  fwd = g.Unit();
  // t only has to be not parallel to fwd. r is at right angles to both, which makes up the part of
  // t that lies across fwd.
  CVector t = g.Unit(), r;
  UnitCross(r, t, fwd);
  Cross(up, fwd, r);
  up.Normalize();
}

TEST(Vector, BasicOperations) {
  CVector a = {1, 2, 3}, b = {4, -5, 6}, d;
  ExpectNear(VecAdd(d, a, b), Vec(5, -3, 9));
  ExpectNear(VecSub(d, a, b), Vec(-3, 7, -3));
  ExpectNear(VecScale(d, 2, a), Vec(2, 4, 6));
  ExpectNear(VecDivide(d, b, 2), Vec(2, -2.5f, 3));
  EXPECT_FLOAT_EQ(VecDot(a, b), 4 - 10 + 18);
  EXPECT_FLOAT_EQ(VecLengthSq(a), 14);
  EXPECT_FLOAT_EQ(VecLength(Vec(3, 4, 0)), 5);
  ExpectNear(Cross(d, Vec(1, 0, 0), Vec(0, 1, 0)), Vec(0, 0, 1));
  // The destination may be an operand.
  d = a;
  // The result is (27, 6, -13). Writing x in place first would turn y into 3 * 4 - 27 * 6 = -150.
  ExpectNear(Cross(d, d, b), Vec(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
}

TEST(Vector, UnitCrossAndNormalize) {
  struct Case {
    CVector a, b, want;
  } cases[] = {
      {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}},
      {{1, 1, 0}, {2, 2, 0}, {0, 0, 0}},         // parallel
      {{1e-6f, 0, 0}, {0, 1e-6f, 0}, {0, 0, 0}},  // below 1e-10 squared
      {{0, 0, 3}, {0, 3, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    CVector d;
    ExpectNear(UnitCross(d, c.a, c.b), c.want);
  }
  CVector v = {3, 0, 4};
  ExpectNear(v.Normalize(), Vec(0.6f, 0, 0.8f));
  CVector z = {0, 0, 0};
  z.Normalize();  // a zero vector stays zero instead of turning into NaN
  ExpectNear(z, Vec(0, 0, 0), 0);
  EXPECT_TRUE(VecIsFinite(z));
  EXPECT_FALSE(VecIsFinite(Vec(0, NAN, 0)));
  EXPECT_FALSE(VecIsFinite(Vec(INFINITY, 0, 0)));
}

TEST(Vector, RotateAboutAxisTable) {
  struct Case {
    CVector v, axis;
    float degrees;
    CVector want;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 90, {0, 0, -1}},   // right-handed
      {{0, 1, 0}, {1, 0, 0}, 90, {0, 0, 1}},
      {{1, 0, 0}, {0, 5, 0}, 90, {0, 0, -1}},   // axis length does not matter
      {{1, 0, 0}, {0, 1e-6f, 0}, 90, {0, 0, -1}},  // tiny axis: still a rotation
      {{2, 0, 0}, {0, 1, 0}, 180, {-2, 0, 0}},
      {{1, 1, 0}, {0, 1, 0}, -90, {0, 1, 1}},  // parallel part kept
      {{0, 3, 0}, {0, 1, 0}, 37, {0, 3, 0}},    // about itself: unchanged
      {{1, 2, 3}, {0, 0, 0}, 45, {1, 2, 3}},    // zero axis: no rotation
      {{1, 0, 0}, {0, 0, 1}, 0, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    CVector v = c.v;
    CVector& r = RotateAboutAxis(v, c.axis, c.degrees);
    EXPECT_EQ(&r, &v);
    ExpectNear(v, c.want);
  }
}

TEST(Vector, RotateAboutAxisKeepsLengthForRandomAxes) {
  Lcg g;
  for (int i = 0; i < 200; ++i) {
    CVector v = g.Unit(), a = g.Unit();
    // An axis of 1e-6 has a squared length of 1e-12, under the 1e-10 at which UnitCross gives
    // zero, so the rotation must not share that cut-off.
    float scale = (i % 3 == 0) ? 1e-6f : 1.0f;  // short axes too
    VecScale(a, scale, a);
    float deg = g.Next() * 360;
    CVector r = v;
    RotateAboutAxis(r, a, deg);
    EXPECT_NEAR(VecLength(r), 1.0f, 1e-5f);
    // Measured along a unit axis: with the 1e-6 long one both products would be so small that the
    // tolerance accepted any result.
    CVector u = a;
    u.Normalize();
    EXPECT_NEAR(VecDot(r, u), VecDot(v, u), 1e-5f);
  }
}

TEST(Vector, PlaneTurnsTable) {
  // TurnXZ turns a vector by the angle that brings d onto +x in that plane and leaves y alone: (3,
  // 4) becomes (5, 0). TurnXY aims at +y and TurnYZ at +z, as the cases after the loop show.
  struct Case {
    const char* name;
    CVector d;
    CVector want;  // the turned d
  } xz[] = {
      {"xz", {3, 7, 4}, {5, 7, 0}},
      {"xz onto +x from -z", {0, 1, -2}, {2, 1, 0}},
      {"xz degenerate", {0, 5, 0}, {0, 5, 0}},
  };
  for (const Case& c : xz) {
    CVector v = c.d;
    v.TurnXZ(c.d);
    SCOPED_TRACE(c.name);
    ExpectNear(v, c.want);
  }
  CVector v = {3, 4, 9};
  ExpectNear(v.TurnXY(Vec(3, 4, 9)), Vec(0, 5, 9));
  v = {2, 0, 0};
  ExpectNear(v.TurnXY(Vec(0, 0, 1)), Vec(2, 0, 0));  // degenerate
  v = {1, 0, 2};
  ExpectNear(v.TurnYZ(Vec(1, 0, 2)), Vec(1, 0, 2));  // already along +z in y-z
  v = {7, 3, 4};
  ExpectNear(v.TurnYZ(Vec(7, 3, 4)), Vec(7, 0, 5));

  // The scaled and raw variants agree with the plain turn.
  CVector d = {3, 1, 4};
  CVector a = {1, 2, 3}, b = a, c = a, e = a;
  a.TurnXZ(d);
  // The scale is one over d's length in the plane, 1 / sqrt(9 + 16) = 0.2, and can be passed on to
  // TurnXZScaled. A d with no part in the plane gives 0, which means no turn.
  float k = b.TurnXZWithScale(d);
  EXPECT_FLOAT_EQ(k, 0.2f);
  ExpectNear(b, a);
  c.TurnXZScaled(d, k);
  ExpectNear(c, a);
  e.TurnXZRaw(Vec(0.6f, 0, 0.8f));
  ExpectNear(e, a);
  CVector f = {1, 2, 3};
  EXPECT_EQ(f.TurnXZWithScale(Vec(0, 1, 0)), 0.0f);
  ExpectNear(f.TurnXZScaled(d, 0), Vec(1, 2, 3));
  CVector g = {1, 2, 3}, h = g;
  g.TurnXY(Vec(4, 3, 0));
  h.TurnXYRaw(Vec(0.8f, 0.6f, 0));
  ExpectNear(h, g);
}

TEST(Vector, RotateOnto) {
  Lcg g;
  for (int i = 0; i < 300; ++i) {
    CVector P = g.Unit(), Q = VecScale(Q, 2.5f, g.Unit());
    CVector v = Q;
    v.RotateOnto(P, Q);
    ExpectNear(v, VecScale(v, 2.5f, P), 2e-5f);  // Q's length along P
    CVector axis;
    Cross(axis, P, Q);
    // The axis is at right angles to P and Q, so the turn between them must leave it where it is.
    CVector w = axis;
    w.RotateOnto(P, Q);
    ExpectNear(w, axis, 2e-5f);
    // The inverse undoes it.
    CVector x = g.Unit(), y = x;
    y.RotateOnto(P, Q).RotateOntoInverse(P, Q);
    ExpectNear(y, x, 2e-5f);
  }
  CVector v = {1, 2, 3};
  ExpectNear(v.RotateOnto(Vec(0, 0, 1), Vec(0, 0, 1)), Vec(1, 2, 3), 0);
  ExpectNear(v.RotateOnto(Vec(0, 0, 0), Vec(0, 0, 1)), Vec(1, 2, 3), 0);
}

// The frame change of the laser's ray test: into model space by two
// RotateOnto steps, back again by RotateFrameBack.
CVector IntoModel(const CVector& p, const CVector& fwd, const CVector& up) {
  CVector v = p, u = up;
  const CVector z = {0, 0, 1}, y = {0, 1, 0};
  v.RotateOnto(z, fwd);
  // up goes through the first turn too, since the second has to start from where it landed. With
  // fwd and up perpendicular, u is then at right angles to z, so the second turn is about z and
  // forward stays put.
  u.RotateOnto(z, fwd);
  v.RotateOnto(y, u);
  return v;
}

TEST(Vector, RotateFrameBackInvertsTheRayTestSteps) {
  Lcg g;
  const CVector z = {0, 0, 1}, y = {0, 1, 0};
  for (int i = 0; i < 300; ++i) {
    CVector fwd, up;
    RandomFrame(g, fwd, up);
    // Random frames practically never face exactly +z, where the first turn has no angle. Clearing
    // z keeps up perpendicular to forward.
    if (i % 4 == 0) {  // facing exactly +z with a rolled up vector
      fwd = z;
      up = g.Unit();
      up.z = 0;
      up.Normalize();
    }
    SCOPED_TRACE(i);
    // The model's z and y axes must come back as fwd and up.
    CVector a = z, b = y;
    ExpectNear(a.RotateFrameBack(fwd, z, up, y), fwd, 2e-5f);
    ExpectNear(b.RotateFrameBack(fwd, z, up, y), up, 2e-5f);
    CVector p = VecScale(p, 3.0f, g.Unit());
    CVector back = IntoModel(p, fwd, up);
    back.RotateFrameBack(fwd, z, up, y);
    ExpectNear(back, p, 5e-5f);
  }
}

TEST(Vector, RotateFrameBackWithEqualFramesChangesNothing) {
  CVector v = {0.3f, -2, 5};
  ExpectNear(v.RotateFrameBack(Vec(0, 0, 1), Vec(0, 0, 1), Vec(0, 1, 0), Vec(0, 1, 0)), Vec(0.3f, -2, 5), 1e-6f);
  // P = Q but R rolled by 90 degrees about z: S still turns onto R.
  CVector s = {0, 1, 0};
  ExpectNear(s.RotateFrameBack(Vec(0, 0, 1), Vec(0, 0, 1), Vec(-1, 0, 0), Vec(0, 1, 0)), Vec(-1, 0, 0));
}

TEST(Vector, ViewConstantsAndMatrices) {
  // This is the tangent of 22.5 degrees, half of a 45 degree view; the next line ties the width to
  // a 4:3 picture.
  EXPECT_NEAR(g_tanHalfFovY, 0.4142136f, 1e-6f);
  EXPECT_NEAR(g_tanHalfFovY * 4 / 3, g_tanHalfFovX, 1e-6f);
  ExpectNear(g_red, Vec(1, 0, 0), 0);
  ExpectNear(g_green, Vec(0, 1, 0), 0);
  ExpectNear(g_blue, Vec(0, 0, 1), 0);

  struct M {
    float _11, _12, _13, _14, _21, _22, _23, _24, _31, _32, _33, _34, _41, _42, _43, _44;
  } m;
  SetMatrix(m, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const float* f = &m._11;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f[i], i + 1);
  M zero = ZeroMatrix<M>();
  for (int i = 0; i < 16; ++i) EXPECT_EQ((&zero._11)[i], 0);
  SetFrameMatrix(m, Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1), Vec(7, 8, 9));
  // The position goes in the fourth row, as for row vectors multiplied from the left.
  EXPECT_EQ(m._41, 7);
  EXPECT_EQ(m._42, 8);
  EXPECT_EQ(m._43, 9);
  EXPECT_EQ(m._44, 1);
  EXPECT_EQ(m._33, 1);
  EXPECT_EQ(m._14, 0);
}

TEST(Vector, TwoDimensional) {
  CVector2 a, b = {3, 4}, d;
  a.Set(1, 2);
  EXPECT_FLOAT_EQ(Vec2Dot(a, b), 11);
  Vec2Add(d, a, b);
  EXPECT_FLOAT_EQ(d.x, 4);
  Vec2Scale(d, 2, b);
  EXPECT_FLOAT_EQ(d.y, 8);
  b.Normalize();
  EXPECT_FLOAT_EQ(b.x, 0.6f);
  CVector2 z = {0, 0};
  // A zero vector has no direction, so it must stay zero and not turn into NaN.
  z.Normalize();
  EXPECT_EQ(z.x, 0);
}

}  // namespace
