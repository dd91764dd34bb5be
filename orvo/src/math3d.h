// 4x4 matrices from rotations in degrees, the vector transform, the
// perspective projection to 16.16 screen coordinates and the per-vertex
// words the scenes share.
#pragma once

#include <cstdint>

#include "model.h"

struct matrix4 {
  float m[4][4];  // m[row][column]; v' = v x M, only the 3x3 part is used
};

struct projection {
  float focal, depth, cx, cy;
};
extern projection show_projection;  // initially 200, 500, 320, 240

void matrix_identity(matrix4* m);
void matrix_rotate_x(float degrees, matrix4* m);
void matrix_rotate_y(float degrees, matrix4* m);
void matrix_rotate_z(float degrees, matrix4* m);
// out = a x b (a acts first); out may be a or b.
void matrix_multiply(const matrix4* a, const matrix4* b, matrix4* out);
// out = v x m (3x3 part); out may be v.
void transform_vector(const vec3* v, vec3* out, const matrix4* m);

void set_projection(float focal, float depth, float cx, float cy);
// 16.16 screen x and y.
void project_vertex(const vec3* v, int32_t* x, int32_t* y);
// Float screen x into out->x and screen y into *y; out may be v.
void project_point(const vec3* v, vec3* out, float* y);

// Truncation toward zero to a 32-bit integer that saturates: values beyond
// the range give INT32_MAX or INT32_MIN, NaN gives INT32_MIN.
int32_t trunc_i32(float v);
// trunc_i32(v * 65536): a float to 16.16.
int32_t to_fixed(float v);

// Per-vertex words (z, nx, ny, nz transformed).
uint32_t grey_shade(float nz);      // g = nz*nz*3.9*255, clamped to 255; (g<<16)|(g<<8)|g
uint32_t depth_word(float z);       // (z + 550) in 16.16
uint32_t perspective_word(float z); // 16777215 / (z + 550)
int32_t env_s(float nx);            // (nx + 0.5) * 0.25 in 16.16
int32_t env_t(float ny);
// Facing test of transformed corners (x, y before projection).
float face_cross(const vec3& p0, const vec3& p1, const vec3& p2);
// Rounding to the nearest integer (ties to even), saturating like trunc_i32.
int32_t round_i32(float v);
