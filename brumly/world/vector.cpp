// Vectors, plane turns and frame changes of the battle world.
#include "vector.h"

// Implements float vector arithmetic and the rotations built from it. The plane turns take a
// direction vector and use its two normalised components directly as sine and cosine, so no angle
// is computed. RotateOntoImpl chains seven such turns to carry one direction onto another, and
// RotateFrameBack combines its forward and inverse forms to match a pair of directions. Rotations
// do not commute, so each undo has to run in reverse order.
float g_tanHalfFovY = static_cast<float>(std::tan(0.3926990816875));
// Reads the variable above during initialisation, so the two definitions must stay in this order.
float g_tanHalfFovX = static_cast<float>(g_tanHalfFovY * 1.3333333333333333);
CVector g_red = {1, 0, 0};
CVector g_green = {0, 1, 0};
CVector g_blue = {0, 0, 1};

namespace {
// Bounds components and lengths in the turns, but a squared length in UnitCross, where it means a
// length of 1e-5.
const float kTiny = 1e-10f;
}

CVector& VecAdd(CVector& dest, const CVector& a, const CVector& b) {
  return dest.Set(a.x + b.x, a.y + b.y, a.z + b.z);
}
CVector& VecSub(CVector& dest, const CVector& a, const CVector& b) {
  return dest.Set(a.x - b.x, a.y - b.y, a.z - b.z);
}
CVector& VecScale(CVector& dest, float s, const CVector& v) { return dest.Set(s * v.x, s * v.y, s * v.z); }
CVector& VecDivide(CVector& dest, const CVector& v, float s) { return dest.Set(v.x / s, v.y / s, v.z / s); }
float VecDot(const CVector& a, const CVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float VecLengthSq(const CVector& v) { return VecDot(v, v); }
float VecLength(const CVector& v) { return std::sqrt(VecDot(v, v)); }
bool VecIsFinite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The result is built in a local first, so dest may be the same object as a or b.
CVector& Cross(CVector& dest, const CVector& a, const CVector& b) {
  CVector c = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return dest.Assign(c);
}

CVector& UnitCross(CVector& dest, const CVector& a, const CVector& b) {
  CVector c;
  Cross(c, a, b);
  float sq = VecDot(c, c);
  if (sq > kTiny) return VecScale(dest, 1.0f / std::sqrt(sq), c);
  return dest.Set(0, 0, 0);
}

CVector& CVector::Normalize() {
  float len = VecLength(*this);
  if (len > 0 && std::isfinite(len)) VecScale(*this, 1.0f / len, *this);
  return *this;
}

CVector2& CVector2::Normalize() {
  float len = std::sqrt(x * x + y * y);
  if (len > 0 && std::isfinite(len)) {
    x /= len;
    y /= len;
  }
  return *this;
}

CVector2& Vec2Add(CVector2& dest, const CVector2& a, const CVector2& b) { return dest.Set(a.x + b.x, a.y + b.y); }
CVector2& Vec2Scale(CVector2& dest, float s, const CVector2& v) { return dest.Set(s * v.x, s * v.y); }
float Vec2Dot(const CVector2& a, const CVector2& b) { return a.x * b.x + a.y * b.y; }

// Splits v into b * u along the axis and a perpendicular part of length L, then turns the latter
// in the plane of n (its own direction) and s (90 degrees ahead). For (1, 0, 0) about +y, s is (0,
// 0, -1) and n is (1, 0, 0). When v is parallel to the axis, both are zero and only b * u remains,
// which is v.
CVector& RotateAboutAxis(CVector& v, const CVector& axis, float degrees) {
  float alen = VecLength(axis);
  if (!(alen > 0) || !std::isfinite(alen)) return v;
  float theta = degrees * 6.283185307f / 360.0f;
  CVector u, s, n;
  VecScale(u, 1.0f / alen, axis);
  UnitCross(s, u, v);
  UnitCross(n, s, u);
  float b = VecDot(u, v);
  CVector perp = {v.x - b * u.x, v.y - b * u.y, v.z - b * u.z};
  float L = VecLength(perp);
  float c = std::cos(theta), sn = std::sin(theta);
  return v.Set(L * (c * n.x + sn * s.x) + b * u.x, L * (c * n.y + sn * s.y) + b * u.y,
               L * (c * n.z + sn * s.z) + b * u.z);
}

// ---- plane turns ----

namespace {
// Both results are computed before either is stored, since z still needs the old x. With d = (3,
// 0, 4), c = 0.6 and s = 0.8 take d itself to x = 5, z = 0.
inline void TurnXZBy(CVector& v, float c, float s) {
  float x = c * v.x + s * v.z;
  float z = -s * v.x + c * v.z;
  v.x = x;
  v.z = z;
}
inline void TurnXYBy(CVector& v, float p, float q) {
  float x = q * v.x - p * v.y;
  float y = p * v.x + q * v.y;
  v.x = x;
  v.y = y;
}
}  // namespace

CVector& CVector::TurnXZ(const CVector& d) {
  if (std::fabs(d.x) <= kTiny && std::fabs(d.z) <= kTiny) return *this;
  float len = std::sqrt(d.x * d.x + d.z * d.z);
  TurnXZBy(*this, d.x / len, d.z / len);
  return *this;
}

float CVector::TurnXZWithScale(const CVector& d) {
  if (std::fabs(d.x) <= kTiny && std::fabs(d.z) <= kTiny) return 0;
  float k = 1.0f / std::sqrt(d.x * d.x + d.z * d.z);
  TurnXZBy(*this, k * d.x, k * d.z);
  return k;
}

// Takes the k returned by TurnXZWithScale, saving a second square root; its 0 for a degenerate d
// makes this turn a no-op too.
CVector& CVector::TurnXZScaled(const CVector& d, float k) {
  if (!(k > kTiny)) return *this;
  TurnXZBy(*this, k * d.x, k * d.z);
  return *this;
}

// (d.x, d.z) must already have unit length, otherwise the vector is scaled as well as turned.
CVector& CVector::TurnXZRaw(const CVector& d) {
  TurnXZBy(*this, d.x, d.z);
  return *this;
}

CVector& CVector::TurnXY(const CVector& d) {
  if (std::fabs(d.x) <= kTiny && std::fabs(d.y) <= kTiny) return *this;
  float len = std::sqrt(d.x * d.x + d.y * d.y);
  TurnXYBy(*this, d.x / len, d.y / len);
  return *this;
}

CVector& CVector::TurnXYRaw(const CVector& d) {
  TurnXYBy(*this, d.x, d.y);
  return *this;
}

CVector& CVector::TurnYZ(const CVector& d) {
  if (std::fabs(d.y) <= kTiny && std::fabs(d.z) <= kTiny) return *this;
  float len = std::sqrt(d.y * d.y + d.z * d.z);
  float p = d.y / len, q = d.z / len;
  float y2 = q * y - p * z;
  float z2 = p * y + q * z;
  y = y2;
  z = z2;
  return *this;
}

// ---- frame changes ----

namespace {
bool Degenerate(const CVector& P, const CVector& Q) {
  CVector d;
  VecSub(d, Q, P);
  return VecLength(d) <= kTiny || VecLength(Q) <= kTiny || VecLength(P) <= kTiny;
}

// RotateOnto as a conjugation: A = the three turns that put P on +y and Q in
// the x-y plane; the middle turn carries Q onto +y. 'inverse' turns the middle
// step the other way, which inverts the whole.
void RotateOntoImpl(CVector& v, CVector P, CVector Q, bool inverse) {
  if (Degenerate(P, Q)) return;
  // D1, D2 and D3 keep each direction as it was before its turn, because Q, v and the undo steps
  // below still need it.
  CVector D1 = P;
  P.TurnXZ(D1);
  Q.TurnXZ(D1);
  v.TurnXZ(D1);
  CVector D2 = P;
  P.TurnXY(D2);
  Q.TurnXY(D2);
  v.TurnXY(D2);
  CVector D3 = Q;
  P.TurnXZ(D3);
  Q.TurnXZ(D3);
  v.TurnXZ(D3);
  // P now lies on +y, so carrying Q there aligns them. If Q is opposite to P, it lies on -y and
  // this becomes a half turn.
  CVector mid = Q;
  if (inverse) mid.x = -mid.x;
  v.TurnXY(mid);
  // Negating the sine component reverses a turn. With P = (1, 0, 0) and Q = v = (0, 0, 1), v is
  // (0, 1, 0) here and ends as (1, 0, 0).
  v.TurnXZ(Vec(D3.x, D3.y, -D3.z));
  v.TurnXY(Vec(-D2.x, D2.y, D2.z));
  v.TurnXZ(Vec(D1.x, D1.y, -D1.z));
}
}  // namespace

CVector& CVector::RotateOnto(CVector P, CVector Q) {
  RotateOntoImpl(*this, P, Q, false);
  return *this;
}

CVector& CVector::RotateOntoInverse(CVector P, CVector Q) {
  RotateOntoImpl(*this, P, Q, true);
  return *this;
}

CVector& CVector::RotateFrameBack(CVector P, CVector Q, CVector R, CVector S) {
  // Forward (world to model): RotateOnto(Q, P), then RotateOnto(S, R') with
  // R' = R after the first step. Undo both, last first.
  CVector Rt = R;
  // RotateOnto carries its second argument onto its first, so this moves P onto Q and takes R
  // along.
  Rt.RotateOnto(Q, P);
  RotateOntoInverse(S, Rt);
  RotateOntoInverse(Q, P);
  return *this;
}
