// Data of the space battle: the ship and asteroid meshes (.xm), the dust
// texture "txt.bin" and the three bitmaps that the build compiles into the
// program (TEXTURE, ASTER, SHINE).
#include "sampledata.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using sampledata::put_f32;
using sampledata::put_u16;
using sampledata::put_u32;

using sampledata::V3;
using sampledata::cross;
using sampledata::dot;
using sampledata::sub;
V3 unit(V3 a) {
  float l = std::sqrt(dot(a, a));
  return l > 0 ? V3{a.x / l, a.y / l, a.z / l} : a;
}

// A closed convex mesh as flat-shaded triangles: each face gets its own
// three vertices with the face normal, wound so that (p1-p0) x (p2-p0)
// points outward (front-facing for a viewer outside).
std::vector<uint8_t> xm_mesh(const std::vector<V3>& pts, const std::vector<std::array<int, 3>>& faces, float uv_scale) {
  V3 c{0, 0, 0};
  for (V3 p : pts) c = {c.x + p.x / pts.size(), c.y + p.y / pts.size(), c.z + p.z / pts.size()};
  std::vector<uint8_t> out;
  put_u32(out, static_cast<uint32_t>(faces.size() * 3));
  put_u32(out, static_cast<uint32_t>(faces.size() * 3));
  for (auto f : faces) {
    V3 a = pts[f[0]], b = pts[f[1]], d = pts[f[2]];
    V3 n = cross(sub(b, a), sub(d, a));
    V3 mid{(a.x + b.x + d.x) / 3 - c.x, (a.y + b.y + d.y) / 3 - c.y, (a.z + b.z + d.z) / 3 - c.z};
    if (dot(n, mid) < 0) {
      std::swap(b, d);
      n = cross(sub(b, a), sub(d, a));
    }
    n = unit(n);
    for (V3 p : {a, b, d}) {
      put_f32(out, p.x);
      put_f32(out, p.y);
      put_f32(out, p.z);
      put_f32(out, n.x);
      put_f32(out, n.y);
      put_f32(out, n.z);
      put_f32(out, (p.x + p.z) * uv_scale + 0.5f);
      put_f32(out, (p.y - p.z) * uv_scale + 0.5f);
    }
  }
  for (size_t i = 0; i < faces.size() * 3; ++i) put_u16(out, static_cast<uint16_t>(i));
  return out;
}

// A ship: nose along +z, wings along x, a fin on top; radius about 1.5.
std::vector<uint8_t> ship(float wing, float fin) {
  std::vector<V3> p = {{0, 0, 1.5f}, {0, 0, -1.0f}, {-wing, 0, -0.6f}, {wing, 0, -0.6f}, {0, fin, -0.5f},
                       {0, -0.35f, -0.4f}};
  std::vector<std::array<int, 3>> f = {{0, 3, 4}, {0, 4, 2}, {0, 5, 3}, {0, 2, 5},
                                       {1, 4, 3}, {1, 2, 4}, {1, 3, 5}, {1, 5, 2}};
  return xm_mesh(p, f, 0.3f);
}

// An asteroid: an icosahedron of radius 0.4 with a fixed jitter.
std::vector<uint8_t> asteroid() {
  const float t = (1 + std::sqrt(5.0f)) / 2;
  std::vector<V3> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                       {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  sampledata::Rng rng(4242);
  for (V3& v : p) {
    V3 u = unit(v);
    float r = 0.4f * (0.85f + 0.3f * rng.unit());
    v = {u.x * r, u.y * r, u.z * r};
  }
  std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                       {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                       {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                       {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  return xm_mesh(p, f, 1.2f);
}

// A BMP file: bpp 24 (pixel gives r, g, b) or 8 (pixel gives an index into
// `palette`); rows stored bottom-up.
template <class F>
std::vector<uint8_t> bmp(int w, int h, int bpp, const std::vector<std::array<uint8_t, 3>>& palette, F pixel) {
  int stride = ((w * bpp + 31) / 32) * 4;
  uint32_t pal_bytes = static_cast<uint32_t>(palette.size() * 4);
  uint32_t off = 54 + pal_bytes;
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  put_u32(v, off + static_cast<uint32_t>(stride * h));
  put_u32(v, 0);
  put_u32(v, off);
  put_u32(v, 40);
  put_u32(v, static_cast<uint32_t>(w));
  put_u32(v, static_cast<uint32_t>(h));
  put_u16(v, 1);
  put_u16(v, static_cast<uint16_t>(bpp));
  put_u32(v, 0);
  put_u32(v, static_cast<uint32_t>(stride * h));
  put_u32(v, 2835);
  put_u32(v, 2835);
  put_u32(v, static_cast<uint32_t>(palette.size()));
  put_u32(v, 0);
  for (auto c : palette) {
    v.push_back(c[2]);
    v.push_back(c[1]);
    v.push_back(c[0]);
    v.push_back(0);
  }
  for (int y = h - 1; y >= 0; --y) {
    size_t start = v.size();
    for (int x = 0; x < w; ++x) {
      std::array<uint8_t, 3> c = pixel(x, y);
      if (bpp == 24) {
        v.push_back(c[2]);
        v.push_back(c[1]);
        v.push_back(c[0]);
      } else {
        v.push_back(c[0]);
      }
    }
    while (v.size() - start < static_cast<size_t>(stride)) v.push_back(0);
  }
  return v;
}

uint8_t clamp8(float v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

SAMPLEDATA_MODULE("brumly") {
  using sampledata::write_file;
  bool ok = write_file(dir + "/All.xm", ship(1.4f, 0.6f)) && write_file(dir + "/All2.xm", ship(1.1f, 0.9f)) &&
            write_file(dir + "/s2.xm", asteroid());

  // TEXTURE: light hull plates with dark seams and a red stripe.
  sampledata::Rng rng(77);
  std::vector<uint8_t> noise(128 * 128);
  for (auto& n : noise) n = static_cast<uint8_t>(rng.range(0, 24));
  ok = ok && write_file(dir + "/TEXTURE.bmp", bmp(128, 128, 24, {}, [&](int x, int y) {
         uint8_t g = static_cast<uint8_t>(170 + noise[y * 128 + x]);
         if (x % 32 == 0 || y % 32 == 0) g = 70;
         if (y >= 56 && y < 72) return std::array<uint8_t, 3>{200, 40, 30};
         return std::array<uint8_t, 3>{g, g, static_cast<uint8_t>(g + 10)};
       }));
  // ASTER: brown-grey rock with blotches.
  ok = ok && write_file(dir + "/ASTER.bmp", bmp(128, 128, 24, {}, [&](int x, int y) {
         float v = 110 + 40 * std::sin(x * 0.21f) * std::cos(y * 0.17f) + noise[(x * 7 + y * 13) % (128 * 128)];
         return std::array<uint8_t, 3>{clamp8(v * 1.05f), clamp8(v * 0.9f), clamp8(v * 0.75f)};
       }));
  // SHINE: 256 x 256, 8-bit, a 4 x 4 atlas of 64 x 64 cells: round stars of
  // growing size; cell 10 is the flare (a bright disc with a soft halo).
  std::vector<std::array<uint8_t, 3>> pal(256);
  for (int i = 0; i < 256; ++i)
    pal[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 15 / 16), static_cast<uint8_t>(i * 3 / 4 + (i > 0 ? 60 * (255 - i) / 255 : 0))};
  ok = ok && write_file(dir + "/SHINE.bmp", bmp(256, 256, 8, pal, [&](int x, int y) {
         int cell = (y / 64) * 4 + x / 64;
         float dx = (x % 64) - 31.5f, dy = (y % 64) - 31.5f;
         float d = std::sqrt(dx * dx + dy * dy);
         float radius = cell == 10 ? 30.0f : 4.0f + 1.6f * static_cast<float>(cell % 10);
         float v = d >= radius ? 0 : 255 * (1 - d / radius) * (1 - d / radius);
         if (cell == 10 && d < 8) v = 255;
         return std::array<uint8_t, 3>{clamp8(v), 0, 0};
       }));
  // txt.bin: 512 x 512 ARGB words, rows top first: a 3 x 3 grid of soft
  // dust puffs, alpha falling off from the centre of each.
  std::vector<uint8_t> dust;
  dust.reserve(512 * 512 * 4);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      float cx = (x % 171) - 85.0f, cy = (y % 171) - 85.0f;
      float d = std::sqrt(cx * cx + cy * cy) / 85.0f;
      float wob = 0.85f + 0.15f * std::sin(x * 0.09f + y * 0.05f);
      float a = d >= 1 ? 0 : 255 * (1 - d) * wob;
      uint32_t w = (static_cast<uint32_t>(clamp8(a)) << 24) | (200u << 16) | (190u << 8) | 170u;
      put_u32(dust, w);
    }
  ok = ok && write_file(dir + "/txt.bin", dust);
  return ok;
}
