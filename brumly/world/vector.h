// Vectors, plane turns, frame changes and matrix fillers of the battle world.
//
// CVector has the layout of D3DVECTOR (three floats x, y, z). Matrices are
// D3DMATRIX: 16 floats row by row, row-vector convention (a point multiplies
// on the left, the translation sits in the fourth row). The matrix fillers are
// templates so that this header does not need the Direct3D headers; they
// accept any type with the members _11 .. _44.
//
// Functions that produce a vector write it into a destination the caller gives
// and return that destination.
#pragma once

#include <cmath>

struct CVector {
  float x, y, z;

  CVector& Set(float nx, float ny, float nz) {
    x = nx;
    y = ny;
    z = nz;
    return *this;
  }
  CVector& Assign(const CVector& v) {
    x = v.x;
    y = v.y;
    z = v.z;
    return *this;
  }
  // Scales to unit length. A zero vector (or one whose length is not a
  // positive finite number) is left as it is.
  CVector& Normalize();

  // Plane turns; each changes this vector in place and leaves d alone.
  // Rotation about y carrying the x-z direction of d onto +x.
  CVector& TurnXZ(const CVector& d);
  // The same; returns 1 / length of (d.x, d.z), or 0 (and no change) when
  // both components are at most 1e-10.
  float TurnXZWithScale(const CVector& d);
  // The same turn with the factor k (nothing unless k > 1e-10).
  CVector& TurnXZScaled(const CVector& d, float k);
  // The same turn with (d.x, d.z) taken as they are.
  CVector& TurnXZRaw(const CVector& d);
  // Rotation about z carrying the x-y direction of d onto +y.
  CVector& TurnXY(const CVector& d);
  CVector& TurnXYRaw(const CVector& d);
  // Rotation about x carrying the y-z direction of d onto +z.
  CVector& TurnYZ(const CVector& d);

  // Turns this vector by the rotation that carries the direction of Q onto
  // that of P (about the axis perpendicular to both). Nothing when P, Q or
  // Q - P is at most 1e-10 long.
  CVector& RotateOnto(CVector P, CVector Q);
  // Exactly undoes RotateOnto(P, Q) (the same plane turns in reverse order).
  CVector& RotateOntoInverse(CVector P, CVector Q);
  // Turns this vector by the rotation that carries Q onto P and S onto R: the
  // inverse of RotateOnto(Q, P) followed by RotateOnto(S, R') where R' is R
  // after the first step. For unit vectors with P perpendicular to R and Q
  // perpendicular to S this is the rotation of the frame (Q, S) onto (P, R);
  // P = Q with R != S still turns S onto R.
  CVector& RotateFrameBack(CVector P, CVector Q, CVector R, CVector S);
};

static_assert(sizeof(CVector) == 12, "CVector has the layout of D3DVECTOR");

struct CVector2 {
  float x, y;
  CVector2& Set(float nx, float ny) {
    x = nx;
    y = ny;
    return *this;
  }
  CVector2& Assign(const CVector2& v) {
    x = v.x;
    y = v.y;
    return *this;
  }
  CVector2& Normalize();
};

CVector& VecAdd(CVector& dest, const CVector& a, const CVector& b);
CVector& VecSub(CVector& dest, const CVector& a, const CVector& b);
CVector& VecScale(CVector& dest, float s, const CVector& v);
CVector& VecDivide(CVector& dest, const CVector& v, float s);
float VecDot(const CVector& a, const CVector& b);
float VecLengthSq(const CVector& v);
float VecLength(const CVector& v);
CVector& Cross(CVector& dest, const CVector& a, const CVector& b);
// Cross(a, b) divided by its length when its square exceeds 1e-10, else zero.
CVector& UnitCross(CVector& dest, const CVector& a, const CVector& b);
// Turns v about the axis by the angle in degrees (right-handed: (1, 0, 0)
// about (0, 1, 0) by 90 gives (0, 0, -1)) and returns v. The axis is
// normalised first; a zero axis leaves v unchanged.
CVector& RotateAboutAxis(CVector& v, const CVector& axis, float degrees);
// True when every component is finite.
bool VecIsFinite(const CVector& v);

CVector2& Vec2Add(CVector2& dest, const CVector2& a, const CVector2& b);
CVector2& Vec2Scale(CVector2& dest, float s, const CVector2& v);
float Vec2Dot(const CVector2& a, const CVector2& b);

// Value-returning shorthands used by the world code.
inline CVector Vec(float x, float y, float z) { return CVector{x, y, z}; }
inline CVector operator+(const CVector& a, const CVector& b) { return CVector{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline CVector operator-(const CVector& a, const CVector& b) { return CVector{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline CVector operator-(const CVector& a) { return CVector{-a.x, -a.y, -a.z}; }
inline CVector operator*(float s, const CVector& v) { return CVector{s * v.x, s * v.y, s * v.z}; }

// Fills m row by row: _11, _12, _13, _14, _21, ... _44.
template <class M>
M& SetMatrix(M& m, float a11, float a12, float a13, float a14, float a21, float a22, float a23, float a24,
             float a31, float a32, float a33, float a34, float a41, float a42, float a43, float a44) {
  m._11 = a11; m._12 = a12; m._13 = a13; m._14 = a14;
  m._21 = a21; m._22 = a22; m._23 = a23; m._24 = a24;
  m._31 = a31; m._32 = a32; m._33 = a33; m._34 = a34;
  m._41 = a41; m._42 = a42; m._43 = a43; m._44 = a44;
  return m;
}
template <class M>
M& SetMatrix(M& m, const float v[16]) {
  return SetMatrix(m, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                   v[14], v[15]);
}
// A matrix of 16 zeros.
template <class M>
M ZeroMatrix() {
  M m;
  return SetMatrix(m, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}
// The orientation and position of an entity as a world matrix: the rows are
// right, up, forward and the position (row-vector convention).
template <class M>
M& SetFrameMatrix(M& m, const CVector& right, const CVector& up, const CVector& forward, const CVector& pos) {
  return SetMatrix(m, right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, forward.x, forward.y, forward.z, 0, pos.x,
                   pos.y, pos.z, 1);
}

// View constants, set before anything else runs.
extern float g_tanHalfFovY;  // tan(22.5 degrees): the vertical half-angle tangent
extern float g_tanHalfFovX;  // g_tanHalfFovY * 4 / 3: the horizontal one
extern CVector g_red, g_green, g_blue;
