// Direct3D 5 transform and lighting on the CPU: row-vector matrices, the
// D3DVIEWPORT2 clip volume mapped onto GL's, directional lights with the
// ambient light state and local-viewer specular. Pure functions.
#pragma once

#include <array>
#include <vector>

namespace tnl {

// Row-major 4x4 (_11 .. _44); a point is a row vector: v' = v M.
struct Mat {
  float m[16];
  static Mat identity() { return Mat{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }
  float at(int r, int c) const { return m[r * 4 + c]; }
};
Mat mul(const Mat& a, const Mat& b);
// (x, y, z, 1) M
std::array<float, 4> transform(const Mat& m, float x, float y, float z);
// n W3 (the upper 3x3 block), not renormalised.
std::array<float, 3> transform_normal(const Mat& m, float x, float y, float z);
// The eye of a view matrix [R3 0; t 1] with orthonormal R3: -t R3^T.
std::array<float, 3> eye_of_view(const Mat& view);

struct Viewport {
  int x = 0, y = 0, w = 1, h = 1;
  float clip_x = -1, clip_y = 1, clip_w = 2, clip_h = 2, min_z = 0, max_z = 1;
};
// Clip coordinates into the coordinates handed to GL (identity GL
// matrices, glViewport(x, fbo_h - y - h, w, h)), D3D pixel centres.
std::array<float, 4> to_gl(const std::array<float, 4>& clip, const Viewport& vp);
// Screen coordinates of a clip point (sx, sy with y down, depth 0..1).
std::array<float, 3> to_screen(const std::array<float, 4>& clip, const Viewport& vp);

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};
struct Light {
  Color color;
  float dir[3] = {0, 0, 1};  // the way the light travels
};
struct Material {
  Color diffuse, ambient, specular, emissive;
  float power = 0;
};
// Lit colours of one vertex: diffuse (with the material's diffuse alpha)
// and specular (rgb), clamped to 0..1.
void light_vertex(const float pos_world[3], const float normal_world[3], const float eye[3],
                  const std::vector<Light>& lights, const Color& ambient, const Material& mat, Color& diffuse,
                  Color& specular);

// An ARGB colour word as floats.
Color from_argb(unsigned v);

}  // namespace tnl
