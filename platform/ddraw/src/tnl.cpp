/*
 * Carries a vertex from model space to GL clip coordinates and computes its lit colours. Matrices
 * are combined and applied to points and normals, and clip points then go either to GL still
 * homogeneous or to divided screen coordinates. Lighting works on a position, normal and eye that
 * share one space. Nothing here keeps state between calls.
 */
#include "tnl.h"

#include <algorithm>
#include <cmath>

namespace tnl {

// With row vectors the left factor acts first: transforming by mul(a, b) equals transforming by a,
// then by b.
Mat mul(const Mat& a, const Mat& b) {
  Mat r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(i, k) * b.at(k, j);
      r.m[i * 4 + j] = s;
    }
  return r;
}

std::array<float, 4> transform(const Mat& m, float x, float y, float z) {
  std::array<float, 4> o{};
  for (int j = 0; j < 4; ++j) o[j] = x * m.at(0, j) + y * m.at(1, j) + z * m.at(2, j) + m.at(3, j);
  return o;
}

std::array<float, 3> transform_normal(const Mat& m, float x, float y, float z) {
  std::array<float, 3> o{};
  for (int j = 0; j < 3; ++j) o[j] = x * m.at(0, j) + y * m.at(1, j) + z * m.at(2, j);
  return o;
}

std::array<float, 3> eye_of_view(const Mat& v) {
  std::array<float, 3> e{};
  for (int j = 0; j < 3; ++j) e[j] = -(v.at(3, 0) * v.at(j, 0) + v.at(3, 1) * v.at(j, 1) + v.at(3, 2) * v.at(j, 2));
  return e;
}

std::array<float, 4> to_gl(const std::array<float, 4>& c, const Viewport& vp) {
  float w = c[3];
  // x_n = 2 (x/w - clipX)/clipW - 1 + 1/W, multiplied through by w.
  float xn = 2.0f * (c[0] - vp.clip_x * w) / vp.clip_w - w + w / static_cast<float>(vp.w);
  float yn = w - 2.0f * (vp.clip_y * w - c[1]) / vp.clip_h - w / static_cast<float>(vp.h);
  float zn = 2.0f * (c[2] - vp.min_z * w) / (vp.max_z - vp.min_z) - w;
  return {xn, yn, zn, w};
}

std::array<float, 3> to_screen(const std::array<float, 4>& c, const Viewport& vp) {
  // Divides by w, so the caller must pass a point whose w is not zero.
  float x = c[0] / c[3], y = c[1] / c[3], z = c[2] / c[3];
  return {vp.x + vp.w * (x - vp.clip_x) / vp.clip_w, vp.y + vp.h * (vp.clip_y - y) / vp.clip_h,
          (z - vp.min_z) / (vp.max_z - vp.min_z)};
}

static float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

void light_vertex(const float p[3], const float n[3], const float eye[3], const std::vector<Light>& lights,
                  const Color& ambient, const Material& mat, Color& dif, Color& specular) {
  float dr = mat.emissive.r + mat.ambient.r * ambient.r;
  float dg = mat.emissive.g + mat.ambient.g * ambient.g;
  float db = mat.emissive.b + mat.ambient.b * ambient.b;
  float sr = 0, sg = 0, sb = 0;
  float vx = eye[0] - p[0], vy = eye[1] - p[1], vz = eye[2] - p[2];
  float vl = std::sqrt(vx * vx + vy * vy + vz * vz);
  if (vl > 0) { vx /= vl; vy /= vl; vz /= vl; }
  for (const Light& l : lights) {
    float lx = -l.dir[0], ly = -l.dir[1], lz = -l.dir[2];
    float ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    if (ll <= 0) continue;
    lx /= ll; ly /= ll; lz /= ll;
    // The normal is used at the length given, so a scaled one scales the diffuse term.
    float nl = n[0] * lx + n[1] * ly + n[2] * lz;
    if (nl <= 0) continue;
    dr += mat.diffuse.r * l.color.r * nl;
    dg += mat.diffuse.g * l.color.g * nl;
    db += mat.diffuse.b * l.color.b * nl;
    float hx = lx + vx, hy = ly + vy, hz = lz + vz;
    float hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    // The diffuse share is already added, so skipping here drops only the highlight.
    if (hl <= 0) continue;
    float nh = (n[0] * hx + n[1] * hy + n[2] * hz) / hl;
    if (nh <= 0) continue;
    // A power of 0 gives full specular wherever nh is positive.
    float f = mat.power > 0 ? std::pow(nh, mat.power) : 1.0f;
    sr += mat.specular.r * l.color.r * f;
    sg += mat.specular.g * l.color.g * f;
    sb += mat.specular.b * l.color.b * f;
  }
  // Clamping waits until all lights are summed.
  dif = {clamp01(dr), clamp01(dg), clamp01(db), clamp01(mat.diffuse.a)};
  specular = {clamp01(sr), clamp01(sg), clamp01(sb), 0};
}

Color from_argb(unsigned v) {
  return {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f, ((v >> 24) & 255) / 255.0f};
}

}  // namespace tnl
