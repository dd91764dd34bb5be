// Small operations on three-float vectors. Every operation reads its inputs
// before it writes, so the output may be one of the inputs.
#pragma once

struct Vec3 {
  float x, y, z;
};

void Vec3Set(Vec3* out, float x, float y, float z);
void Vec3Copy(Vec3* out, const Vec3* a);
void Vec3Add(Vec3* out, const Vec3* a, const Vec3* b);
void Vec3Sub(Vec3* out, const Vec3* a, const Vec3* b);
float Vec3Dot(const Vec3* a, const Vec3* b);
void Vec3Cross(Vec3* out, const Vec3* a, const Vec3* b);
void Vec3Scale(Vec3* out, const Vec3* a, float f);
// Rotations by an angle in radians about one axis.
void VecRotateX(Vec3* out, const Vec3* a, float angle);
void VecRotateY(Vec3* out, const Vec3* a, float angle);
void VecRotateZ(Vec3* out, const Vec3* a, float angle);
// (p3 - p2) x (p1 - p2), not normalised.
void TriangleNormal(Vec3* out, const Vec3* p1, const Vec3* p2, const Vec3* p3);
float Square(float x);
float Sign(float x);
