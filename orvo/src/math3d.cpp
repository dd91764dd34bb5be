/*
 * Turns model coordinates into the integer words of the board's vertices. A scene builds
 * rotations, joins them with matrix_multiply, transforms its vectors and then projects them. The
 * projection is one shared record, so each scene must set its own before projecting through it.
 * Conversions to integer all end in trunc_i32, so extreme values saturate.
 */
#include "math3d.h"

#include <cmath>
#include <cstring>

projection show_projection = {200.0f, 500.0f, 320.0f, 240.0f};

void matrix_identity(matrix4* m) {
  memset(m, 0, sizeof *m);
  for (int i = 0; i < 4; ++i) m->m[i][i] = 1.0f;
}

namespace {
void angle(float degrees, float* c, float* s) {
  // The first factor is 1/360, the second two pi: 90 degrees is 0.25 of a turn, or about 1.5708
  // radians.
  float rad = degrees * 0.0027777778f * 6.2831855f;
  *c = cosf(rad);
  *s = sinf(rad);
}
}  // namespace

void matrix_rotate_x(float degrees, matrix4* m) {
  float c, s;
  angle(degrees, &c, &s);
  matrix_identity(m);
  m->m[1][1] = c;
  m->m[1][2] = -s;
  m->m[2][1] = s;
  m->m[2][2] = c;
}

void matrix_rotate_y(float degrees, matrix4* m) {
  float c, s;
  angle(degrees, &c, &s);
  matrix_identity(m);
  m->m[0][0] = c;
  m->m[0][2] = s;
  m->m[2][0] = -s;
  m->m[2][2] = c;
}

void matrix_rotate_z(float degrees, matrix4* m) {
  float c, s;
  angle(degrees, &c, &s);
  matrix_identity(m);
  m->m[0][0] = c;
  m->m[0][1] = -s;
  m->m[1][0] = s;
  m->m[1][1] = c;
}

void matrix_multiply(const matrix4* a, const matrix4* b, matrix4* out) {
  matrix4 t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a->m[i][k] * b->m[k][j];
      t.m[i][j] = sum;
    }
  *out = t;
}

// The sums are finished before out is written, since out may be v. With matrix_rotate_y(90) the
// vector (1, 0, 0) becomes about (0, 0, 1).
void transform_vector(const vec3* v, vec3* out, const matrix4* m) {
  float x = v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0];
  float y = v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1];
  float z = v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2];
  out->x = x;
  out->y = y;
  out->z = z;
}

void set_projection(float focal, float depth, float cx, float cy) {
  show_projection = {focal, depth, cx, cy};
}

void project_vertex(const vec3* v, int32_t* x, int32_t* y) {
  const projection& p = show_projection;
  // With the initial projection, x = 100 and z = 0 give 200 * 100 / 500 + 320 = 360, stored as 360
  // * 65536.
  float d = p.depth + v->z;
  *x = to_fixed(p.focal * v->x / d + p.cx);
  *y = to_fixed(p.focal * v->y / d + p.cy);
}

void project_point(const vec3* v, vec3* out, float* y) {
  const projection& p = show_projection;
  // Copied first because out may be v and y may point into it, as in scene_car. out->z is not
  // written, so in place the depth survives.
  float vy = v->y, vz = v->z;
  out->x = p.focal * v->x / (p.depth + vz) + p.cx;
  *y = p.focal * vy / (p.depth + vz) + p.cy;
}

int32_t trunc_i32(float v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t to_fixed(float v) { return trunc_i32(v * 65536.0f); }

uint32_t grey_shade(float nz) {
  // Squaring drops the sign, so normals facing either way shade alike: 0.5 gives 248, or 0xF8F8F8.
  int32_t g = trunc_i32(nz * nz * 3.9f * 255.0f);
  if (g > 255) g = 255;
  if (g < 0) g = 0;
  uint32_t u = static_cast<uint32_t>(g);
  return (u << 16) | (u << 8) | u;
}

uint32_t depth_word(float z) { return static_cast<uint32_t>(to_fixed(z + 550.0f)); }

uint32_t perspective_word(float z) { return static_cast<uint32_t>(trunc_i32(1.0f / (z + 550.0f) * 16777215.0f)); }

// Normals from -1 to 1 map to -0.125 to 0.375 of the texture; 0 gives 0.125, or 8192.
int32_t env_s(float nx) { return to_fixed((nx + 0.5f) * 0.25f); }
int32_t env_t(float ny) { return to_fixed((ny + 0.5f) * 0.25f); }

float face_cross(const vec3& p0, const vec3& p1, const vec3& p2) {
  // Twice the signed area: the sign follows the winding, and an edge-on face gives 0.
  return (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
}

int32_t round_i32(float v) { return trunc_i32(nearbyintf(v)); }
