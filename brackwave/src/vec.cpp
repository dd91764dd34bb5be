/*
 * Does arithmetic on three-float vectors, building results in a local before storing them, which
 * is what makes an output that is also an input work. Positive rotations turn y toward z, z toward
 * x, and x toward y.
 */
#include "vec.h"

#include <cmath>

void Vec3Set(Vec3* out, float x, float y, float z) { *out = {x, y, z}; }
void Vec3Copy(Vec3* out, const Vec3* a) { *out = *a; }

void Vec3Add(Vec3* out, const Vec3* a, const Vec3* b) {
  Vec3 r{a->x + b->x, a->y + b->y, a->z + b->z};
  *out = r;
}

void Vec3Sub(Vec3* out, const Vec3* a, const Vec3* b) {
  Vec3 r{a->x - b->x, a->y - b->y, a->z - b->z};
  *out = r;
}

float Vec3Dot(const Vec3* a, const Vec3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void Vec3Cross(Vec3* out, const Vec3* a, const Vec3* b) {
  Vec3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
}

void Vec3Scale(Vec3* out, const Vec3* a, float f) {
  Vec3 r{f * a->x, f * a->y, f * a->z};
  *out = r;
}

void VecRotateX(Vec3* out, const Vec3* a, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Vec3 r{a->x, c * a->y - s * a->z, s * a->y + c * a->z};
  *out = r;
}

void VecRotateY(Vec3* out, const Vec3* a, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Vec3 r{c * a->x + s * a->z, a->y, c * a->z - s * a->x};
  *out = r;
}

void VecRotateZ(Vec3* out, const Vec3* a, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Vec3 r{c * a->x - s * a->y, s * a->x + c * a->y, a->z};
  *out = r;
}

// Both edges start at p2, so the order of the corners decides the side: (0,0,0), (1,0,0), (0,1,0)
// gives (0,0,1). Corners on one line give a zero vector.
void TriangleNormal(Vec3* out, const Vec3* p1, const Vec3* p2, const Vec3* p3) {
  Vec3 a, b;
  Vec3Sub(&a, p3, p2);
  Vec3Sub(&b, p1, p2);
  Vec3Cross(out, &a, &b);
}

float Square(float x) { return x * x; }

float Sign(float x) {
  if (x > 0) return 1;
  // Returning x keeps the sign of a negative zero; NaN fails both tests and gives -1.
  if (x == 0) return x;
  return -1;
}
