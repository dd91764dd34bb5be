// Data of the board scene show (orvo and orvo_silent): the .dat models of
// its scenes, the BMP textures and pictures, and two 4-channel tracker
// modules of our own.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sampledata.h"

namespace {

using sampledata::put_f32;
using sampledata::put_u16;
using sampledata::put_u32;

// Builds the show's models, pictures and music in memory and writes each as one file. Model
// functions fill a Mesh, mostly through grid_surface, and dat_bytes serialises it; picture
// functions paint a Picture that bmp24 serialises; the two tunes fill Samples and Patterns for
// mod_bytes. The texture coordinates in the models and the rectangles painted in car_texture and
// bump_texture form one shared layout in 0..1 units, so moving a rectangle means changing both
// sides. In the models y grows downwards, so negative y is up.
constexpr float kPi = 3.14159265f;

// ---- models ------------------------------------------------------------------
struct V3 {
  float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector, such as the normal sum of a vertex that no face uses, becomes (0, 0, 1) instead
// of dividing by zero.
V3 unit(V3 a) {
  float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0 ? V3{a.x / l, a.y / l, a.z / l} : V3{0, 0, 1};
}

struct Face {
  int c[3];
  float st[6];      // 0..1 texture coordinates of the three corners
  int kind = 2;     // 1 colour-shaded, 2 textured
  uint32_t colour = 0x808080;
};

// A model under construction. Faces refer to vertices by index, so vertices are only appended. A
// normal list whose length differs from that of `v` is rebuilt by dat_bytes.
struct Mesh {
  std::vector<V3> v;
  std::vector<V3> n;   // empty: averaged from the faces
  std::vector<Face> f;
  int add(V3 p) {
    v.push_back(p);
    return int(v.size()) - 1;
  }
  // Corners in order with the normal (p1-p0)x(p2-p0) pointing outward.
  void tri(int a, int b, int c, const float st[6], int kind = 2) {
    Face face;
    face.c[0] = a;
    face.c[1] = b;
    face.c[2] = c;
    // `st` is a pointer here, so the size has to come from the member array: 6 floats.
    std::memcpy(face.st, st, sizeof face.st);
    face.kind = kind;
    f.push_back(face);
  }
  // A quad a-b-c-d (counter-clockwise seen from outside) as two triangles
  // mapping the texture rectangle [s0,s1]x[t0,t1].
  void quad(int a, int b, int c, int d, float s0, float t0, float s1, float t1, int kind = 2) {
    const float st1[6] = {s0, t0, s1, t0, s1, t1};
    const float st2[6] = {s0, t0, s1, t1, s0, t1};
    tri(a, b, c, st1, kind);
    tri(a, c, d, st2, kind);
  }
  void average_normals() {
    n.assign(v.size(), V3{0, 0, 0});
    for (const Face& face : f) {
      // The cross product's length is twice the triangle's area, so larger faces weigh more in the
      // vertex normal.
      V3 fn = cross(v[face.c[1]] - v[face.c[0]], v[face.c[2]] - v[face.c[0]]);
      for (int k = 0; k < 3; ++k) n[face.c[k]] = n[face.c[k]] + fn;
    }
    for (V3& x : n) x = unit(x);
  }
};

// Takes the mesh by value, so averaging the normals leaves the caller's mesh alone. The size is 12
// bytes, 12 per vertex, 56 per face, 12 per normal and 1280 zeros: picture_model, with 4 vertices
// and 2 faces, gives 12 + 48 + 112 + 48 + 1280 = 1500.
std::vector<uint8_t> dat_bytes(Mesh m) {
  if (m.n.size() != m.v.size()) m.average_normals();
  std::vector<uint8_t> b;
  put_u32(b, uint32_t(m.v.size()));
  put_u32(b, uint32_t(m.f.size()));
  put_u32(b, 0);
  for (V3 p : m.v) {
    put_f32(b, p.x);
    put_f32(b, p.y);
    put_f32(b, p.z);
  }
  for (const Face& face : m.f) {
    for (int k = 0; k < 3; ++k) put_u32(b, uint32_t(face.c[k]));
    for (int k = 0; k < 3; ++k) put_u32(b, face.colour);
    // Texture coordinates become 16.16 fixed point: 0.75 is stored as 49152.
    for (int k = 0; k < 6; ++k) put_u32(b, uint32_t(int32_t(std::lround(face.st[k] * 65536.0f))));
    put_u32(b, 0);
    put_u32(b, uint32_t(face.kind));
  }
  for (V3 p : m.n) {
    put_f32(b, p.x);
    put_f32(b, p.y);
    put_f32(b, p.z);
  }
  for (int i = 0; i < 64 * 20; ++i) b.push_back(0);
  return b;
}

// A closed surface over a (u, v) grid: u around (wrapping), v from pole to
// pole (or around, for a torus). fn gives the point; corners wind outward.
// The texture rectangle is given per grid cell by `st`.
using SurfaceFn = std::function<V3(float u, float v)>;
using CellSt = std::function<void(int i, int j, float& s0, float& t0, float& s1, float& t1)>;
// Appends to `m`, so several surfaces can share a mesh. Texture coordinates are stored per face,
// so the seam where u wraps needs no second set of vertices.
void grid_surface(Mesh& m, int nu, int nv, bool wrap_v, const SurfaceFn& fn, const CellSt& st) {
  // Between poles the last row is a row of its own, so 24 x 12 cells need 24 * 13 = 312 vertices;
  // a torus returns to row 0, so 32 x 10 cells need 320.
  int rows = wrap_v ? nv : nv + 1;
  int base = int(m.v.size());
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < nu; ++i) m.add(fn(float(i) / nu, float(j) / nv));
  // The modulo turns column nu into column 0 and, for a torus, row nv into row 0; between poles j
  // never reaches `rows`.
  auto at = [&](int i, int j) { return base + (j % rows) * nu + (i % nu); };
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      float s0, t0, s1, t1;
      st(i, j, s0, t0, s1, t1);
      int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      // Pole rows collapse to points: keep the triangle that has area.
      V3 n1 = cross(m.v[b] - m.v[a], m.v[c] - m.v[a]);
      V3 n2 = cross(m.v[c] - m.v[a], m.v[d] - m.v[a]);
      const float st1[6] = {s0, t0, s1, t0, s1, t1};
      const float st2[6] = {s0, t0, s1, t1, s0, t1};
      // On the top row a and b are the same point, so n1 is zero and only a-c-d is added. The
      // limit is compared with the squared length.
      if (n1.x * n1.x + n1.y * n1.y + n1.z * n1.z > 1e-8f) m.tri(a, b, c, st1);
      if (n2.x * n2.x + n2.y * n2.y + n2.z * n2.z > 1e-8f) m.tri(a, c, d, st2);
    }
}

// Sphere-like shape, poles on the y axis. The winding (u around y, v from
// the top pole down) makes the normals point outward.
V3 ellipsoid(float u, float v, V3 r, float e = 1.0f) {
  float th = u * 2 * kPi, ph = v * kPi;
  // Signed power: e = 1 keeps a true ellipsoid, and smaller values push points outwards to a
  // boxier shape; with e = 0.35 a cosine of 0.1 becomes about 0.45. The sign is put back
  // afterwards, as pow of a negative base with a fractional exponent gives NaN.
  auto sp = [e](float c) { return std::copysign(std::pow(std::fabs(c), e), c); };
  // v = 0 gives y = -r.y, the top. The minus on z sets the direction of u and with it the outward
  // winding.
  return {r.x * sp(std::sin(ph)) * sp(std::cos(th)), -r.y * sp(std::cos(ph)), -r.z * sp(std::sin(ph)) * sp(std::sin(th))};
}

Mesh ride_model() {
  Mesh m;
  // A ring of tube around the z axis, textured one tile per cell.
  const float R = 70, r = 22;
  grid_surface(
      m, 32, 10, true,
      [&](float u, float v) {
        // a runs round the ring and b round the tube. Distances from the axis go from 70 - 22 = 48
        // to 92, which leaves room for the fins, whose outer radius is 46.
        float a = u * 2 * kPi, b = v * 2 * kPi;
        float rr = R + r * std::cos(b);
        return V3{rr * std::cos(a), rr * std::sin(a), -r * std::sin(b)};
      },
      [](int, int, float& s0, float& t0, float& s1, float& t1) {
        // Each cell gets the ride tile of car_texture; stopping at 0.99 and 0.79 keeps just inside
        // its edges.
        s0 = 0.75f, s1 = 0.99f, t0 = 0.5f, t1 = 0.79f;
      });
  // Fins inside the ring, colour-shaded: a tilted annulus (both sides).
  int base = int(m.v.size());
  const int n = 24;
  for (int i = 0; i < n; ++i) {
    float a = float(i) / n * 2 * kPi;
    for (float rad : {28.0f, 46.0f}) {
      float x = rad * std::cos(a), y = rad * std::sin(a);
      // Two vertices per spoke, the inner at even and the outer at odd offsets from `base`; z =
      // 0.6 * y tilts the disc.
      m.add({x, y, 0.6f * y});
    }
  }
  for (int i = 0; i < n; ++i) {
    int a0 = base + 2 * i, a1 = base + 2 * i + 1, b0 = base + 2 * ((i + 1) % n), b1 = b0 + 1;
    const float st[6] = {0.6f, 0.6f, 0.62f, 0.6f, 0.62f, 0.62f};
    m.tri(a0, a1, b1, st, 1);
    m.tri(a0, b1, b0, st, 1);
    // The same two triangles with their corners reversed, so that the fins have a front on either
    // side.
    m.tri(a0, b1, a1, st, 1);
    m.tri(a0, b0, b1, st, 1);
  }
  return m;
}

Mesh car_model() {
  Mesh m;
  auto paint = [](int i, int j, float& s0, float& t0, float& s1, float& t1) {
    // Spreads the paint rectangle over 24 x 12 cells; body and cabin both have to use this grid
    // size, or the coordinates no longer fit the rectangle.
    s0 = 0.5f + 0.24f * float(i) / 24, s1 = 0.5f + 0.24f * float(i + 1) / 24;
    t0 = 0.5f + 0.29f * float(j) / 12, t1 = 0.5f + 0.29f * float(j + 1) / 12;
  };
  grid_surface(
      m, 24, 12, false, [](float u, float v) { return ellipsoid(u, v, {85, 20, 38}, 0.35f); }, paint);
  grid_surface(
      m, 24, 12, false,
      [](float u, float v) {
        V3 p = ellipsoid(u, v, {42, 18, 32}, 0.5f);
        return V3{p.x - 8, p.y - 22, p.z};
      },
      paint);
  // Four wheels.
  for (float wx : {-52.0f, 52.0f})
    for (float wz : {-36.0f, 36.0f})
      grid_surface(
          m, 12, 6, false,
          [=](float u, float v) {
            // Wheels reach down to y = 14 + 15 = 29, just past the platform of base_model at 28.
            V3 p = ellipsoid(u, v, {15, 15, 6});
            return V3{p.x + wx, p.y + 14, p.z + wz};
          },
          [](int, int, float& s0, float& t0, float& s1, float& t1) {
            // One small patch serves the whole wheel; it lies in the near black area of
            // car_texture.
            s0 = 0.55f, s1 = 0.56f, t0 = 0.82f, t1 = 0.83f;
          });
  return m;
}

Mesh base_model() {
  Mesh m;
  // A flat round platform under the car, facing up (-y).
  const int n = 32;
  // The centre is vertex 0 and the rim is 1 to 32, which the index sums below rely on; for i = 31
  // the modulo leads back to vertex 1.
  int centre = m.add({0, 28, 0});
  for (int i = 0; i < n; ++i) {
    float a = float(i) / n * 2 * kPi;
    m.add({115 * std::cos(a), 28, 115 * std::sin(a)});
  }
  for (int i = 0; i < n; ++i) {
    float a0 = float(i) / n, a1 = float(i + 1) / n;
    const float st[6] = {0.75f, 0.9f, 0.5f + 0.5f * a0, 0.8f, 0.5f + 0.5f * a1, 0.8f};
    m.tri(centre, 1 + i, 1 + (i + 1) % n, st);
  }
  return m;
}

Mesh picture_model() {
  Mesh m;
  // Corners: top left, bottom right, top right, bottom left.
  m.add({-44, -48, 0});
  m.add({44, 48, 0});
  m.add({44, -48, 0});
  m.add({-44, 48, 0});
  const float st[6] = {0, 0, 1, 1, 1, 0};
  m.tri(0, 2, 1, st);
  m.tri(0, 1, 3, st);
  // Four normals for four vertices, so dat_bytes keeps these and does not average.
  m.n.assign(4, V3{0, 0, -1});
  return m;
}

Mesh face_model() {
  Mesh m;
  // A head facing -z (the scene turns it about), with a nose and brows.
  grid_surface(
      m, 28, 16, false,
      [](float u, float v) {
        V3 p = ellipsoid(u, v, {28, 33, 22});
        // Front is -z: nose bump near the middle, brow ridge above it.
        float front = std::max(0.0f, -p.z / 22);
        // `front` is 1 at the foremost point and 0 on the back half, so the bumps touch only the
        // face. The nose peaks at x = 0, y = 2, where it moves the surface from about -22 to about
        // -31.
        float nose = 9 * std::exp(-(p.x * p.x) / 30 - (p.y - 2) * (p.y - 2) / 60) * front;
        float brow = 3 * std::exp(-(p.y + 10) * (p.y + 10) / 12) * front;
        p.z -= nose + brow;
        return p;
      },
      [](int i, int j, float& s0, float& t0, float& s1, float& t1) {
        // 0.49 rather than 0.5 keeps the coordinates inside the top left quarter of bump_texture:
        // 0.49 * 256 is about 125, below 128.
        s0 = 0.49f * float(i) / 28, s1 = 0.49f * float(i + 1) / 28;
        t0 = 0.49f * float(j) / 16, t1 = 0.49f * float(j + 1) / 16;
      });
  return m;
}

Mesh sky_model() {
  Mesh m;
  grid_surface(
      m, 24, 12, false, [](float u, float v) { return ellipsoid(u, v, {80, 80, 80}); },
      [](int i, int j, float& s0, float& t0, float& s1, float& t1) {
        // Maps onto the top right quarter of bump_texture, where the clouds are painted.
        s0 = 0.5f + 0.49f * float(i) / 24, s1 = 0.5f + 0.49f * float(i + 1) / 24;
        t0 = 0.49f * float(j) / 12, t1 = 0.49f * float(j + 1) / 12;
      });
  return m;
}

// ---- pictures ----------------------------------------------------------------
struct Picture {
  int w, h;
  std::vector<uint8_t> rgb;  // top row first
  // Pixels start black, and `rgb` must keep w * h * 3 bytes, as set() and bmp24 index by that.
  Picture(int w_, int h_) : w(w_), h(h_), rgb(size_t(w_) * h_ * 3) {}
  void set(int x, int y, float r, float g, float b) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
    // Clamped before the cast, as converting a float outside a byte's range is undefined.
    // car_texture relies on it: its green reaches about 280 at the highlight.
    p[0] = uint8_t(std::fmin(255.0f, std::fmax(0.0f, r)));
    p[1] = uint8_t(std::fmin(255.0f, std::fmax(0.0f, g)));
    p[2] = uint8_t(std::fmin(255.0f, std::fmax(0.0f, b)));
  }
  // u and v run over the whole picture even when only a rectangle is filled, so painters use the
  // same 0..1 units as the models. x1 and y1 are exclusive, and negative ones mean the full size.
  void fill(const std::function<void(float u, float v, float& r, float& g, float& b)>& fn, int x0 = 0, int y0 = 0,
            int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = w;
    if (y1 < 0) y1 = h;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        // Not initialised, so `fn` must set all three.
        float r, g, b;
        fn((x + 0.5f) / w, (y + 0.5f) / h, r, g, b);
        set(x, y, r, g, b);
      }
  }
};

std::vector<uint8_t> bmp24(const Picture& p) {
  uint32_t stride = (uint32_t(p.w) * 3 + 3) & ~3u;
  uint32_t data = stride * uint32_t(p.h);
  std::vector<uint8_t> b = {'B', 'M'};
  put_u32(b, 54 + data);
  put_u32(b, 0);
  put_u32(b, 54);
  put_u32(b, 40);
  put_u32(b, uint32_t(p.w));
  put_u32(b, uint32_t(p.h));
  put_u16(b, 1);
  put_u16(b, 24);
  put_u32(b, 0);
  put_u32(b, data);
  put_u32(b, 2835);
  put_u32(b, 2835);
  put_u32(b, 0);
  put_u32(b, 0);
  // The positive height above means the bottom row comes first, while `rgb` holds the top row
  // first.
  for (int y = p.h - 1; y >= 0; --y) {
    for (int x = 0; x < p.w; ++x) {
      const uint8_t* s = &p.rgb[(size_t(y) * p.w + x) * 3];
      b.push_back(s[2]);
      b.push_back(s[1]);
      b.push_back(s[0]);
    }
    for (uint32_t k = uint32_t(p.w) * 3; k < stride; ++k) b.push_back(0);
  }
  return b;
}

float wrapd(float a, float c) {
  // Distance on a circle of length 1: 0.95 and 0.125 are 0.825 apart, so the result is 0.175,
  // across the edge. Both must lie within 0..1.
  float d = std::fabs(a - c);
  return std::fmin(d, 1 - d);
}

// Later fills paint over earlier ones, so the full-size sweep has to come first and the sprite
// last.
Picture car_texture() {
  Picture p(256, 256);
  // Environment map around (0.125, 0.125), wrapping: a white highlight over
  // a sky-blue to deep-blue sweep.
  p.fill([](float u, float v, float& r, float& g, float& b) {
    float d = std::sqrt(wrapd(u, 0.125f) * wrapd(u, 0.125f) + wrapd(v, 0.125f) * wrapd(v, 0.125f)) / 0.25f;
    float hi = std::exp(-d * d * 6);
    r = 30 + 225 * hi;
    g = 60 + 180 * hi + 40 * (1 - d);
    b = 140 + 115 * hi;
  });
  // Car paint: red with a white stripe.
  p.fill(
      [](float, float v, float& r, float& g, float& b) {
        // The stripe covers v from 0.60 to 0.64, inside the 0.50 to 0.79 that car_model maps over
        // body and cabin.
        bool stripe = std::fabs(v - 0.62f) < 0.02f;
        r = stripe ? 240 : 200;
        g = stripe ? 240 : 24;
        b = stripe ? 240 : 30;
      },
      128, 128, 192, 205);
  // Ride tile: orange and purple checks with a bright rim.
  p.fill(
      [](float u, float v, float& r, float& g, float& b) {
        int cu = int((u - 0.75f) * 16), cv = int((v - 0.5f) * 16);
        bool check = (cu + cv) % 2 == 0;
        r = check ? 250 : 120;
        g = check ? 150 : 40;
        b = check ? 20 : 170;
      },
      192, 128, 256, 205);
  // Base: grey tiles; wheels: near black.
  p.fill(
      [](float u, float v, float& r, float& g, float& b) {
        bool line = std::fmod(u * 64, 1.0f) < 0.1f || std::fmod(v * 64, 1.0f) < 0.1f;
        r = g = b = line ? 70 : 150;
        // Covers the patch 0.55..0.56 by 0.82..0.83 that the car's wheels use.
        if (u < 0.58f && v > 0.815f && v < 0.84f) r = g = b = 25;
      },
      128, 205, 256, 256);
  // The particle sprite: a soft yellow-white dot on black, with a black
  // border (also in the last row, which the filter reaches by wrapping).
  for (int y = -2; y < 13; ++y)
    for (int x = 130; x < 148; ++x) p.set(x, (y + 256) % 256, 0, 0, 0);
  // Must follow the clearing above. The dot fills columns 132 to 145 and rows 0 to 10, which
  // leaves two black columns on each side; `a` falls from near 1 in the middle to 0 at the rim.
  for (int y = 0; y < 11; ++y)
    for (int x = 132; x < 146; ++x) {
      float dx = (x - 138.5f) / 5.5f, dy = (y - 4.8f) / 4.8f;
      float a = std::fmax(0.0f, 1 - dx * dx - dy * dy);
      p.set(x, y, 255 * a, 230 * a, 140 * a);
    }
  return p;
}

Picture bump_texture() {
  Picture p(256, 256);
  // Top left: the face's skin; top right: the sky; bottom half: the relief
  // added on top of the skin.
  p.fill(
      [](float u, float v, float& r, float& g, float& b) {
        float su = u / 0.5f, sv = v / 0.5f;
        float band = 0.5f + 0.5f * std::sin(sv * 40);
        r = 200 + 30 * band;
        g = 130 + 40 * band + 20 * su;
        b = 90 + 20 * band;
      },
      0, 0, 128, 128);
  p.fill(
      [](float u, float v, float& r, float& g, float& b) {
        // The weights keep `cloud` within 0..1; squaring it for red and green leaves thin cloud
        // bluer.
        float cloud = 0.5f + 0.25f * std::sin(u * 50) * std::sin(v * 37) + 0.25f * std::sin(u * 13 + v * 29);
        r = 40 + 150 * cloud * cloud;
        g = 80 + 140 * cloud * cloud;
        b = 170 + 80 * cloud;
      },
      128, 0, 256, 128);
  p.fill(
      [](float u, float v, float& r, float& g, float& b) {
        float bump = 0.5f + 0.5f * std::sin(u * 90) * std::sin(v * 70);
        r = g = b = 10 + 50 * bump;
      },
      0, 128, 256, 256);
  return p;
}

// 5x7 capitals, digits and a few signs: rows top down, bit 4 = left column.
const char* kGlyphChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.!-,'";
const uint8_t kGlyphs[][7] = {
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},
    {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},
};

Picture text_texture() {
  const char* lines[] = {
      "",         "",          "ORVO",          "",          "A SHOW OF",     "FIVE SCENES", "",
      "THE RIDE", "A PICTURE", "THE CAR",       "THE FACE",  "AND THIS TEXT", "",            "",
      "MODELS,",  "PICTURES",  "AND MUSIC",     "MADE BY",   "THE SAMPLE",    "DATA",        "GENERATOR",
      "",         "",          "PRESS Q",       "TO LEAVE",  "",              "",            "THANKS FOR",
      "WATCHING!", "",         "",              "",
  };
  // The 32 lines of 16 pixels add up to the height of 512.
  Picture p(256, 512);
  const int scale = 2, adv = 6 * scale, line_h = 16;
  int y0 = 8;
  for (const char* line : lines) {
    int len = int(std::strlen(line));
    int x0 = (256 - len * adv) / 2;
    for (int i = 0; i < len; ++i) {
      const char* at = std::strchr(kGlyphChars, line[i]);
      // Characters without a glyph, such as the space, are skipped but still take up their width,
      // as the position is computed from i.
      if (!at || line[i] == ' ') continue;
      const uint8_t* g = kGlyphs[at - kGlyphChars];
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g[row] & (0x10 >> col))
            for (int dy = 0; dy < scale; ++dy)
              for (int dx = 0; dx < scale; ++dx)
                p.set(x0 + i * adv + col * scale + dx, y0 + row * scale + dy, 255, 240, 200);
    }
    y0 += line_h;
  }
  return p;
}

Picture scene_picture(int which) {
  Picture p(256, 192);
  p.fill([which](float u, float v, float& r, float& g, float& b) {
    switch (which) {
      case 0: {  // night: deep blue with a moon and stars
        r = 10 + 20 * v;
        g = 15 + 25 * v;
        b = 60 + 60 * v;
        // 0.75 is the height-to-width ratio 192 / 256, which keeps the moon round.
        float d = std::hypot(u - 0.72f, (v - 0.3f) * 0.75f);
        if (d < 0.09f) r = 230, g = 230, b = 200;
        // A cheap hash of the position: the same pixels become stars each time, and a negative
        // sine never passes the test.
        if (std::fmod(std::sin(u * 911.0f + v * 347.0f) * 4375.5f, 1.0f) > 0.985f) r = g = b = 240;
        break;
      }
      case 1: {  // fairy: green meadow with glowing rings
        float glow = std::exp(-(std::hypot(u - 0.5f, v - 0.45f) - 0.2f) * (std::hypot(u - 0.5f, v - 0.45f) - 0.2f) * 400);
        r = 40 + 200 * glow;
        g = 150 + 80 * v + 60 * glow;
        b = 40 + 60 * glow;
        break;
      }
      default: {  // worm man: warm brown with wavy bands
        float w = 0.5f + 0.5f * std::sin(u * 30 + 6 * std::sin(v * 12));
        r = 150 + 90 * w;
        g = 70 + 60 * w;
        b = 20 + 30 * w;
        break;
      }
    }
  });
  return p;
}

// ---- tracker modules ---------------------------------------------------------
struct Sample {
  std::vector<int8_t> data;
  int volume = 64;
  bool loop = true;
};

Sample wave(int cycle, int cycles, float (*shape)(float), int volume = 64) {
  Sample s;
  // `shape` gets the position in the cycle, from 0 up to but not including 1, and must return
  // -1..1, so samples reach 100 at most. Whole cycles are stored, so the loop keeps its phase.
  for (int i = 0; i < cycle * cycles; ++i) s.data.push_back(int8_t(std::lround(100 * shape(float(i % cycle) / cycle))));
  s.volume = volume;
  return s;
}
float square(float x) { return x < 0.5f ? 1.0f : -1.0f; }
float triangle(float x) { return x < 0.5f ? 4 * x - 1 : 3 - 4 * x; }
float sine(float x) { return std::sin(x * 2 * kPi); }

Sample kick() {
  Sample s;
  float phase = 0;
  for (int i = 0; i < 3000; ++i) {
    float f = 0.02f + 0.08f * std::exp(-i / 300.0f);
    // Summing the phase lets the pitch slide from 0.1 to 0.02 cycles per sample without breaks in
    // the wave.
    phase += f;
    s.data.push_back(int8_t(std::lround(110 * std::sin(phase * 2 * kPi) * std::exp(-i / 1200.0f))));
  }
  s.loop = false;
  return s;
}

Sample hat() {
  Sample s;
  uint32_t x = 12345;
  for (int i = 0; i < 600; ++i) {
    // A fixed start value and wrapping unsigned arithmetic give the same noise each run.
    x = x * 1103515245u + 12345u;
    s.data.push_back(int8_t(int((x >> 16) & 0xFF) - 128) / 3 * std::exp(-i / 150.0f));
  }
  s.loop = false;
  s.volume = 40;
  return s;
}

struct Cell {
  // Sample numbers start at 1; 0 in `sample` or `period` means none, so a default cell is empty.
  int sample = 0, period = 0, effect = 0, param = 0;
};
struct Pattern {
  Cell cell[64][4];
};

// ProTracker periods, octaves 1 to 3 (finetune 0), C to B.
const int kPeriods[3][12] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453},
    {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226},
    {214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
};
// No range check: octave must be 1 to 3 and semitone 0 to 11. note(2, 0) is 428.
int note(int octave, int semitone) { return kPeriods[octave - 1][semitone]; }

// Writes title, 31 sample headers, order list, tag, patterns and sample data in this fixed order;
// the part before the patterns takes 20 + 31 * 30 + 134 = 1084 bytes. Players take the pattern
// count from the highest order entry, so `order` must name the last pattern in `pats`.
std::vector<uint8_t> mod_bytes(const char* title, const std::vector<Sample>& samples, const std::vector<Pattern>& pats,
                               const std::vector<int>& order) {
  std::vector<uint8_t> b(20, 0);
  std::memcpy(b.data(), title, std::min<size_t>(20, std::strlen(title)));
  // MOD words are big-endian, unlike the BMP fields, so put_u16 does not serve here.
  auto be16 = [&](int x) {
    b.push_back(uint8_t(x >> 8));
    b.push_back(uint8_t(x));
  };
  for (int i = 0; i < 31; ++i) {
    std::vector<uint8_t> name(22, 0);
    b.insert(b.end(), name.begin(), name.end());
    if (i < int(samples.size())) {
      const Sample& s = samples[size_t(i)];
      // Lengths count 2-byte words, so an odd last byte is dropped; the data loop at the end drops
      // it too, else the next sample would start one byte off.
      int words = int(s.data.size() / 2);
      be16(words);
      b.push_back(0);
      b.push_back(uint8_t(s.volume));
      be16(0);
      // A repeat length of one word means no loop.
      be16(s.loop ? words : 1);
    } else {
      be16(0);
      b.push_back(0);
      b.push_back(0);
      be16(0);
      be16(1);
    }
  }
  b.push_back(uint8_t(order.size()));
  b.push_back(127);
  for (int i = 0; i < 128; ++i) b.push_back(i < int(order.size()) ? uint8_t(order[size_t(i)]) : 0);
  b.insert(b.end(), {'M', '.', 'K', '.'});
  for (const Pattern& p : pats)
    for (int row = 0; row < 64; ++row)
      for (int ch = 0; ch < 4; ++ch) {
        const Cell& c = p.cell[row][ch];
        // The sample number is split over two bytes: sample 1 with period 428 (0x1AC) becomes 01
        // AC 10 00.
        b.push_back(uint8_t((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
        b.push_back(uint8_t(c.period & 0xFF));
        b.push_back(uint8_t(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
        b.push_back(uint8_t(c.param));
      }
  for (const Sample& s : samples) {
    size_t even = s.data.size() & ~size_t(1);
    for (size_t i = 0; i < even; ++i) b.push_back(uint8_t(s.data[i]));
  }
  return b;
}

// d1: a calm loop in A minor: square bass, triangle arpeggios, kick.
std::vector<uint8_t> module_d1() {
  std::vector<Sample> samples = {wave(32, 8, square, 48), wave(32, 8, triangle, 40), kick()};
  // chords by root (octave 1) and arpeggio (octave 2): Am F C G
  const int roots[4] = {9, 5, 0, 7};
  const int arps[4][3] = {{9, 0, 4}, {5, 9, 0}, {0, 4, 7}, {7, 11, 2}};
  std::vector<Pattern> pats(2);
  for (int p = 0; p < 2; ++p)
    for (int row = 0; row < 64; ++row) {
      // Each chord lasts 32 rows: pattern 0 has chords 0 and 1, pattern 1 has 2 and 3.
      int chord = p * 2 + row / 32;
      Pattern& pt = pats[size_t(p)];
      if (row % 8 == 0) pt.cell[row][0] = {1, note(1, roots[chord]), 0, 0};
      // Falls between the bass notes, on rows 2, 6, 10 and so on, and steps through the chord's
      // three notes in turn.
      if (row % 4 == 2) pt.cell[row][1] = {2, note(2, arps[chord][(row / 4) % 3]), 0, 0};
      if (row % 16 == 0) pt.cell[row][2] = {3, note(2, 0), 0, 0};
    }
  // Effect F with a value below 32 sets the ticks per row; it holds on in later patterns, so one
  // is enough.
  pats[0].cell[0][3] = {0, 0, 0xF, 6};  // speed 6
  return mod_bytes("orvo d1", samples, pats, {0, 1, 0, 1});
}

// d3: a bright closing tune: high thin lead and echoes, hats.
std::vector<uint8_t> module_d3() {
  // A cycle of 8 samples sounds two octaves above one of 32 at the same period.
  std::vector<Sample> samples = {wave(8, 32, square, 44), wave(8, 32, sine, 36), hat()};
  // Sixteen steps of four rows fill the 64-row pattern; entries must stay below 12 for note().
  const int tune[16] = {0, 4, 7, 11, 12 % 12, 7, 4, 2, 5, 9, 0, 4, 7, 5, 4, 2};
  std::vector<Pattern> pats(1);
  Pattern& pt = pats[0];
  for (int row = 0; row < 64; ++row) {
    if (row % 4 == 0) pt.cell[row][0] = {1, note(2, tune[(row / 4) % 16]), 0, 0};
    // Takes the melody five steps ahead and an octave up: row 2 plays tune[5].
    if (row % 4 == 2) pt.cell[row][1] = {2, note(3, tune[(row / 4 + 5) % 16]), 0, 0};
    if (row % 2 == 1) pt.cell[row][2] = {3, note(3, 0), 0, 0};
  }
  pt.cell[0][3] = {0, 0, 0xF, 5};  // speed 5
  return mod_bytes("orvo d3", samples, pats, {0});
}

bool write(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  return sampledata::write_file(dir + "/" + name, bytes);
}

}  // namespace

// &= does not stop at a failure, so the remaining files are still tried and the result is false if
// one failed.
SAMPLEDATA_MODULE("orvo") {
  bool ok = true;
  ok &= write(dir, "rride4.dat", dat_bytes(ride_model()));
  ok &= write(dir, "car7.dat", dat_bytes(car_model()));
  ok &= write(dir, "car_base.dat", dat_bytes(base_model()));
  ok &= write(dir, "kuva.dat", dat_bytes(picture_model()));
  ok &= write(dir, "naama.dat", dat_bytes(face_model()));
  ok &= write(dir, "taivas.dat", dat_bytes(sky_model()));
  ok &= write(dir, "carall2.bmp", bmp24(car_texture()));
  ok &= write(dir, "bumpall.bmp", bmp24(bump_texture()));
  ok &= write(dir, "teksti.bmp", bmp24(text_texture()));
  ok &= write(dir, "dark.bmp", bmp24(scene_picture(0)));
  ok &= write(dir, "keiju.bmp", bmp24(scene_picture(1)));
  ok &= write(dir, "matomies.bmp", bmp24(scene_picture(2)));
  ok &= write(dir, "d1.mod", module_d1());
  ok &= write(dir, "d3.mod", module_d3());
  return ok;
}
