// Software rasterizer of the board. Integer edge tests (exact top-left
// rule), attribute planes in double precision evaluated in one fixed order,
// integer colour pipeline. The output depends only on the inputs, never on
// timing or threads.
#include "raster.h"
#include "raster_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace vboard {

// ---- vertex types ----------------------------------------------------------
namespace {
const VType kTypes[] = {
    // type words  c   c2  x  y  z   u   v   q
    {1, 2, -1, -1, 0, 1, -1, -1, -1, -1},
    {2, 4, -1, -1, 0, 1, -1, 2, 3, -1},
    {3, 5, -1, -1, 0, 1, -1, 2, 3, 4},
    {18, 4, 0, -1, 1, 2, 3, -1, -1, -1},
    {20, 8, 0, 1, 2, 3, 4, 5, 6, 7},
    {25, 6, 0, -1, 1, 2, -1, 3, 4, 5},
    {28, 3, 0, -1, 1, 2, -1, -1, -1, -1},
    {33, 7, 0, 1, 2, 3, -1, 4, 5, 6},
    {34, 8, 0, 1, 2, 3, 4, 5, 6, 7},
};
}  // namespace

const VType* vtype(int type) {
  for (const VType& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}

RVertex read_vertex(const VType& t, const uint32_t* w) {
  RVertex v;
  if (t.ic >= 0) v.c = w[t.ic];
  if (t.ic2 >= 0) v.c2 = w[t.ic2];
  v.x = static_cast<int32_t>(w[t.ix]);
  v.y = static_cast<int32_t>(w[t.iy]);
  if (t.iz >= 0) v.z = w[t.iz];
  if (t.iu >= 0) v.u = static_cast<int32_t>(w[t.iu]);
  if (t.iv >= 0) v.v = static_cast<int32_t>(w[t.iv]);
  if (t.iq >= 0) v.q = static_cast<int32_t>(w[t.iq]);
  return v;
}

// ---- the pixel pipeline ------------------------------------------------------
namespace {

constexpr int64_t kD = 255LL * 65536LL;   // blend factor scale (factor 1.0)

// Z modes 0-7 (none, <=, =, <, >=, >, !=, never) as the set of relations
// that pass: bit 0 less, bit 1 equal, bit 2 greater. No jump per pixel.
inline bool ztest(int mode, uint32_t n, uint32_t s) {
  static constexpr uint8_t kPass[8] = {7, 3, 2, 1, 6, 4, 5, 0};
  const unsigned rel = n < s ? 1u : n == s ? 2u : 4u;
  return static_cast<unsigned>(mode) < 8 && (kPass[mode] & rel) != 0;
}

// floor(v) as an integer, for |v| below 2^63, without a call into libm.
inline int64_t floor_int(double v) {
  const int64_t t = static_cast<int64_t>(v);
  return static_cast<double>(t) > v ? t - 1 : t;
}

__attribute__((always_inline)) inline int wrap_index(int64_t i, int32_t mask, bool clamp) {
  if (static_cast<uint64_t>(i) <= static_cast<uint64_t>(static_cast<uint32_t>(mask))) return static_cast<int>(i);
  if (mask < 0) mask = 0;
  if (clamp) {
    if (i < 0) return 0;
    if (i > mask) return mask;
    return static_cast<int>(i);
  }
  const int64_t size = static_cast<int64_t>(mask) + 1;
  if (i >= size && i < 2 * size) return static_cast<int>(i - size);
  if (i < 0 && i >= -size) return static_cast<int>(i + size);
  if ((size & (size - 1)) == 0) return static_cast<int>(i & (size - 1));
  i %= size;
  if (i < 0) i += size;
  return static_cast<int>(i);
}

__attribute__((always_inline)) inline void texel(const RCtx& c, int x, int y, int& r, int& g, int& b) {
  if (x >= c.tstride) x = c.tstride - 1;
  if (y >= c.trows) y = c.trows - 1;
  uint16_t p = c.tpx[static_cast<size_t>(y) * c.tstride + x];
  if (c.tpal) {
    uint32_t w = c.pal ? c.pal[p & 15] : 0;
    r = (w >> 16) & 255;
    g = (w >> 8) & 255;
    b = w & 255;
  } else {
    r = (p >> 11) << 3;
    g = ((p >> 5) & 63) << 2;
    b = (p & 31) << 3;
  }
}

// Bilinear for 5:6:5 sources whose masks lie inside the buffer: the same
// sums as sample(), on the unwidened channels (widening by a shift commutes
// with the weighted sum), all three carried in one 64-bit word: blue in bits
// 0-20, red in 21-41, green in 42-63. Every lane sum stays below its width
// (31 or 63 times 65536), so no lane spills into the next.
__attribute__((always_inline)) inline uint64_t lanes565(uint32_t p) {
  // Red and blue move at once: (p & 0xF81F) * 1025 puts red at bit 21 and
  // leaves blue at bit 0; the sums in between never carry past bit 20.
  return ((p & 0xF81Fu) * 1025u & 0x3E0001Fu) | (static_cast<uint64_t>(p & 0x7E0u) << 37);
}

__attribute__((always_inline)) inline void sample565(const RCtx& c, int64_t pu, int64_t pv, int& r, int& g,
                                                     int& b) {
  const int64_t iu = pu >> 16, iv = pv >> 16;
  const uint64_t fx = static_cast<uint32_t>(pu >> 8) & 0xFF, fy = static_cast<uint32_t>(pv >> 8) & 0xFF;
  int x0, x1, y0, y1;
  if (static_cast<uint64_t>(iu) < static_cast<uint64_t>(static_cast<int64_t>(c.umask)) &&
      static_cast<uint64_t>(iv) < static_cast<uint64_t>(static_cast<int64_t>(c.vmask))) {
    // Both pairs inside the texture: no wrap or clamp.
    x0 = static_cast<int>(iu);
    x1 = x0 + 1;
    y0 = static_cast<int>(iv);
    y1 = y0 + 1;
  } else {
    x0 = wrap_index(iu, c.umask, c.uclamp);
    x1 = x0 < c.umask && static_cast<uint64_t>(iu) <= static_cast<uint64_t>(c.umask) ? x0 + 1 : wrap_index(iu + 1, c.umask, c.uclamp);
    y0 = wrap_index(iv, c.vmask, c.vclamp);
    y1 = y0 < c.vmask && static_cast<uint64_t>(iv) <= static_cast<uint64_t>(c.vmask) ? y0 + 1 : wrap_index(iv + 1, c.vmask, c.vclamp);
  }
  const uint16_t* row0 = c.tpx + static_cast<size_t>(y0) * c.tstride;
  const uint16_t* row1 = c.tpx + static_cast<size_t>(y1) * c.tstride;
  // (256-fy)((256-fx)t00 + fx t10) + fy((256-fx)t01 + fx t11): the same
  // exact sum as the four product weights.
  const uint64_t top = (256 - fx) * lanes565(row0[x0]) + fx * lanes565(row0[x1]);
  const uint64_t bot = (256 - fx) * lanes565(row1[x0]) + fx * lanes565(row1[x1]);
  const uint64_t s = (256 - fy) * top + fy * bot;
  b = static_cast<int>((((s & 0x1FFFFF) << 3) + 32768) >> 16);
  r = static_cast<int>(((((s >> 21) & 0x1FFFFF) << 3) + 32768) >> 16);
  g = static_cast<int>((((s >> 42) << 2) + 32768) >> 16);
}

__attribute__((always_inline)) inline void sample(const RCtx& c, int64_t pu, int64_t pv, int& r, int& g, int& b) {
  if (!c.tpx || c.tstride <= 0 || c.trows <= 0) {
    r = g = b = 0;
    return;
  }
  int64_t iu = pu >> 16, iv = pv >> 16;
  if (!c.filter) {
    texel(c, wrap_index(iu, c.umask, c.uclamp), wrap_index(iv, c.vmask, c.vclamp), r, g, b);
    return;
  }
  if (!c.tpal) {   // (the state's masks always lie inside its texture buffer)
    sample565(c, pu, pv, r, g, b);
    return;
  }
  // 8-bit weights: they sum to 65536, so equal texels come back exactly.
  const uint32_t fx = static_cast<uint32_t>(pu >> 8) & 0xFF, fy = static_cast<uint32_t>(pv >> 8) & 0xFF;
  int x0 = wrap_index(iu, c.umask, c.uclamp), x1 = wrap_index(iu + 1, c.umask, c.uclamp);
  int y0 = wrap_index(iv, c.vmask, c.vclamp), y1 = wrap_index(iv + 1, c.vmask, c.vclamp);
  int t[4][3];
  texel(c, x0, y0, t[0][0], t[0][1], t[0][2]);
  texel(c, x1, y0, t[1][0], t[1][1], t[1][2]);
  texel(c, x0, y1, t[2][0], t[2][1], t[2][2]);
  texel(c, x1, y1, t[3][0], t[3][1], t[3][2]);
  const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy);
  const uint32_t w01 = (256 - fx) * fy, w11 = fx * fy;
  r = static_cast<int>((w00 * t[0][0] + w10 * t[1][0] + w01 * t[2][0] + w11 * t[3][0] + 32768) >> 16);
  g = static_cast<int>((w00 * t[0][1] + w10 * t[1][1] + w01 * t[2][1] + w11 * t[3][1] + 32768) >> 16);
  b = static_cast<int>((w00 * t[0][2] + w10 * t[1][2] + w01 * t[2][2] + w11 * t[3][2] + 32768) >> 16);
}

inline int64_t factor(int code, int other, int64_t a_n) {
  switch (code) {
    case 0: return 0;
    case 1: return other * 65536LL;
    case 2: return a_n;
    case 3: return kD - a_n;
    case 4: return kD;
    case 5: return 0;
    case 6: return (255 - other) * 65536LL;
    default: return kD;
  }
}

inline int blend1(int s, int d, int fs, int fd, int64_t a_n) {
  int64_t v = (s * factor(fs, d, a_n) + d * factor(fd, s, a_n) + kD / 2) / kD;
  return v > 255 ? 255 : static_cast<int>(v);
}

inline int rop(int code, int s, int d) {
  int v = 0;
  if (code & 8) v |= s & d;
  if (code & 4) v |= s & ~d;
  if (code & 2) v |= ~s & d;
  if (code & 1) v |= ~s & ~d;
  return v & 0xFF;
}

__attribute__((always_inline)) inline void shade(const RCtx& c, int x, int y, const Frag& f) {
  uint32_t* zp = nullptr;
  if (c.zb && x < c.zw && y < c.zh) {
    zp = c.zb + static_cast<size_t>(y) * c.zw + x;
    if (!ztest(c.zmode, f.z, *zp)) return;
  }
  int r, g, b;
  if (c.src_func == 0) {
    r = f.r;
    g = f.g;
    b = f.b;
  } else {
    sample(c, f.pu, f.pv, r, g, b);
    if (c.src_func == 3) {
      r = (r * (f.r + 1)) >> 8;
      g = (g * (f.g + 1)) >> 8;
      b = (b * (f.b + 1)) >> 8;
    }
  }
  if (c.specular) {
    r = std::min(255, r + f.r2);
    g = std::min(255, g + f.g2);
    b = std::min(255, b + f.b2);
  }
  uint16_t* dp = c.dst + static_cast<size_t>(y) * c.dw + x;
  if (c.blend || c.alu != 12 || f.cov < 256) {
    uint16_t d = *dp;
    int dr = (d >> 11) << 3, dg = ((d >> 5) & 63) << 2, db = (d & 31) << 3;
    if (c.blend) {
      r = blend1(r, dr, c.bsrc, c.bdst, c.a_n);
      g = blend1(g, dg, c.bsrc, c.bdst, c.a_n);
      b = blend1(b, db, c.bsrc, c.bdst, c.a_n);
    }
    if (c.alu != 12) {
      r = rop(c.alu, r, dr);
      g = rop(c.alu, g, dg);
      b = rop(c.alu, b, db);
    }
    if (f.cov < 256) {
      r = (dr * (256 - f.cov) + r * f.cov + 128) >> 8;
      g = (dg * (256 - f.cov) + g * f.cov + 128) >> 8;
      b = (db * (256 - f.cov) + b * f.cov + 128) >> 8;
    }
  }
  int d5 = 0, d6 = 0;
  if (c.dither) {
    int m = kBayer[y & 3][x & 3];
    d5 = m >> 1;
    d6 = m >> 2;
  }
  int r5 = std::min((r + d5) >> 3, 31), g6 = std::min((g + d6) >> 2, 63), b5 = std::min((b + d5) >> 3, 31);
  *dp = static_cast<uint16_t>((r5 << 11) | (g6 << 5) | b5);
  if (zp && c.zwrite) *zp = f.z;
}

inline int chan(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 255); }

inline int to8(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<int>(v + 0.5);
}

inline uint32_t to_z(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(static_cast<uint64_t>(v + 0.5));
}

inline int64_t to_fix(double v) {   // 16.16 value from a double of raw units
  if (!(v > -1e15)) return static_cast<int64_t>(-1e15);
  if (v > 1e15) return static_cast<int64_t>(1e15);
  return floor_int(v);
}

inline int64_t tex_pos(int64_t coord, uint32_t mult, int32_t off) {
  return ((coord * static_cast<int64_t>(mult)) >> 16) + off;
}

// Which attributes a primitive interpolates.
struct Needs {
  bool colour, colour2, z, uv, persp, texture;
};

Needs needs(const RCtx& c, const RVertex* v, int n) {
  Needs k;
  k.texture = c.src_func != 0;
  k.colour = (c.src_func == 0 || c.src_func == 3) && c.has_colour;
  k.colour2 = c.specular && c.has_colour2;
  k.z = c.zb != nullptr && c.has_z;
  k.uv = k.texture && c.has_uv;
  k.persp = k.uv && c.has_q;
  bool same_q = true;
  for (int i = 0; i < n && k.persp; i++) {
    if (v[i].q <= 0) k.persp = false;
    if (v[i].q != v[0].q) same_q = false;
  }
  if (same_q) k.persp = false;   // equal q everywhere: the mapping is affine
  return k;
}

// Attribute slots.
enum { A_R, A_G, A_B, A_R2, A_G2, A_B2, A_Z, A_U, A_V, A_Q, A_N };

void vertex_attrs(const RVertex& v, const Needs& k, double qscale, double* a) {
  a[A_R] = chan(v.c, 16);
  a[A_G] = chan(v.c, 8);
  a[A_B] = chan(v.c, 0);
  a[A_R2] = chan(v.c2, 16);
  a[A_G2] = chan(v.c2, 8);
  a[A_B2] = chan(v.c2, 0);
  a[A_Z] = static_cast<double>(v.z);
  double q = k.persp ? static_cast<double>(v.q) * qscale : 1.0;
  a[A_U] = static_cast<double>(v.u) * q;
  a[A_V] = static_cast<double>(v.v) * q;
  a[A_Q] = q;
}

// Builds the fragment of a pixel from interpolated attributes.
inline void make_frag(const RCtx& c, const Needs& k, const double* a, int x, int y, double nx,
                      double ny, Frag& f) {
  if (k.colour) {
    f.r = to8(a[A_R]);
    f.g = to8(a[A_G]);
    f.b = to8(a[A_B]);
  }
  if (k.colour2) {
    f.r2 = to8(a[A_R2]);
    f.g2 = to8(a[A_G2]);
    f.b2 = to8(a[A_B2]);
  }
  if (k.z) f.z = to_z(a[A_Z]);
  if (k.texture) {
    if (k.uv) {
      double u = a[A_U], v = a[A_V];
      if (k.persp) {
        u /= a[A_Q];
        v /= a[A_Q];
      }
      f.pu = tex_pos(to_fix(u), c.umult, c.soff);
      f.pv = tex_pos(to_fix(v), c.vmult, c.toff);
    } else {
      (void)x;
      (void)y;
      f.pu = to_fix(nx * 65536.0) + c.soff;
      f.pv = to_fix(ny * 65536.0) + c.toff;
    }
  }
}

void init_frag(const RCtx& c, const Needs& k, Frag& f, const RVertex& flat) {
  f = Frag();
  if (!k.colour) {
    if (c.has_colour && (c.src_func == 0 || c.src_func == 3)) {
      f.r = chan(flat.c, 16);
      f.g = chan(flat.c, 8);
      f.b = chan(flat.c, 0);
    } else {
      f.r = c.reg_r;
      f.g = c.reg_g;
      f.b = c.reg_b;
    }
  }
  if (c.specular && !k.colour2) {
    f.r2 = chan(c.spec_rgb, 16);
    f.g2 = chan(c.spec_rgb, 8);
    f.b2 = chan(c.spec_rgb, 0);
  }
}

// ---- exact integer edge spans ------------------------------------------------
typedef __int128 i128;

inline i128 floor_div(i128 a, i128 b) {   // b > 0
  i128 q = a / b;
  if ((a % b != 0) && (a < 0)) q--;
  return q;
}
// In the type of a: 64 bits where the values allow, else 128.
template <typename I>
inline I ceil_div(I a, std::type_identity_t<I> b) {   // b > 0
  I q = a / b;
  if ((a % b != 0) && (a > 0)) q++;
  return q;
}

struct Edge {
  int64_t xa, ya, dx, dy;
};

// The pixels [lo, hi] of row j (centre y = j + 0.5) inside all three edges.
template <typename I>
bool row_span(const Edge* e, int j, int64_t& lo, int64_t& hi) {
  const I py = static_cast<I>(j) * 65536 + 32768;
  for (int k = 0; k < 3; k++) {
    const Edge& g = e[k];
    I cc = static_cast<I>(g.dx) * (py - g.ya) - static_cast<I>(g.dy) * (32768 - g.xa);
    if (g.dy == 0) {
      if (!(cc > 0 || (cc == 0 && g.dx > 0))) return false;
    } else if (g.dy > 0) {
      I kk = static_cast<I>(g.dy) * 65536;
      I m = ceil_div<I>(cc, kk) - 1;
      if (m < hi) hi = static_cast<int64_t>(m);
    } else {
      I kk = static_cast<I>(-g.dy) * 65536;
      I m = ceil_div<I>(-cc, kk);
      if (m > lo) lo = static_cast<int64_t>(m);
    }
    if (lo > hi) return false;
  }
  return true;
}

}  // namespace

namespace {
// round(v * 65536), clamped to a safe range
inline int64_t round_fix(double v) {
  double s = v * 65536.0;
  if (!(s > -4e18)) s = -4e18;
  if (s > 4e18) s = 4e18;
  return static_cast<int64_t>(s >= 0 ? s + 0.5 : s - 0.5);
}
// floor(v), clamped
inline int64_t floor_fix(double v) {
  if (!(v > -1e15)) v = -1e15;
  if (v > 1e15) v = 1e15;
  return floor_int(v);
}
inline int clamp_fix8(int32_t v) {
  int x = (v + 0x8000) >> 16;
  return x < 0 ? 0 : (x > 255 ? 255 : x);
}
}  // namespace

namespace {

// ---- row kernels for triangles -------------------------------------------------
// Dither and 5:6:5 packing by table: row d of 17 (16 Bayer cells, then none).
struct PackTables {
  uint16_t r[17][256], g[17][256], b[17][256];
  PackTables() {
    for (int d = 0; d < 17; d++) {
      int m = d < 16 ? kBayer[d >> 2][d & 3] : 0;
      int d5 = m >> 1, d6 = m >> 2;
      for (int v = 0; v < 256; v++) {
        r[d][v] = static_cast<uint16_t>(std::min((v + d5) >> 3, 31) << 11);
        g[d][v] = static_cast<uint16_t>(std::min((v + d6) >> 2, 63) << 5);
        b[d][v] = static_cast<uint16_t>(std::min((v + d5) >> 3, 31));
      }
    }
  }
};
const PackTables& packs() {
  static const PackTables* t = new PackTables();
  return *t;
}

// One row of a triangle. SRC: 0 colour, 1 texel, 3 modulate. SIMPLE: no
// blend, no specular, ALU copy.
template <int SRC, int COORD, bool FILTER, bool ZB, bool SIMPLE>
void row_kernel(const RCtx& ctx, Row& row, Frag& frag) {
  // Local copies: the Z stores below may not alias the state or the
  // accumulators, so they stay in registers.
  const RCtx c = ctx;
  Row w = row;
  Frag f = frag;
  const PackTables& pk = packs();
  const int j = w.j;
  const int drow = (j & 3) << 2;
  uint16_t* dst = c.dst + static_cast<size_t>(j) * c.dw;
  uint32_t* zrow = nullptr;
  int64_t zlimit = -1;
  if (ZB && j < c.zh) {
    zrow = c.zb + static_cast<size_t>(j) * c.zw;
    zlimit = c.zw;
  }
  for (int64_t i = w.lo; i <= w.hi; i++) {
    uint32_t* zp = nullptr;
    uint32_t zval = 0;
    if constexpr (ZB) {
      int64_t zz = (w.z + 0x8000) >> 16;
      zval = zz < 0 ? 0u : zz > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(zz);
      w.z += w.dz;
      if (i < zlimit) {
        zp = zrow + i;
        if (!ztest(c.zmode, zval, *zp)) {
          if constexpr (SRC != 1) {
            for (int k = 0; k < 3; k++) w.col[k] += w.dcol[k];
          }
          if constexpr (!SIMPLE) {
            for (int k = 3; k < 6; k++) w.col[k] += w.dcol[k];
          }
          if constexpr (SRC != 0) {
            if constexpr (COORD == COORD_AFFINE) {
              w.pu += w.dpu;
              w.pv += w.dpv;
            } else if constexpr (COORD == COORD_PERSP) {
              w.uq += w.duq;
              w.vq += w.dvq;
              w.q += w.dq;
            }
          }
          continue;
        }
      }
    }
    int r, g, b;
    if constexpr (SRC != 1) {
      f.r = clamp_fix8(w.col[0]);
      f.g = clamp_fix8(w.col[1]);
      f.b = clamp_fix8(w.col[2]);
      for (int k = 0; k < 3; k++) w.col[k] += w.dcol[k];
    }
    if constexpr (SRC == 0) {
      r = f.r;
      g = f.g;
      b = f.b;
    } else {
      int64_t pu, pv;
      if constexpr (COORD == COORD_AFFINE) {
        pu = w.pu >> 16;
        pv = w.pv >> 16;
        w.pu += w.dpu;
        w.pv += w.dpv;
      } else if constexpr (COORD == COORD_PERSP) {
        const double rq = 1.0 / w.q;
        pu = floor_fix(w.uq * rq * w.mu + c.soff);
        pv = floor_fix(w.vq * rq * w.mv + c.toff);
        w.uq += w.duq;
        w.vq += w.dvq;
        w.q += w.dq;
      } else {
        pu = (i << 16) + 32768 + c.soff;
        pv = (static_cast<int64_t>(j) << 16) + 32768 + c.toff;
      }
      if (!c.tpx || c.tstride <= 0 || c.trows <= 0) {
        r = g = b = 0;
      } else if constexpr (FILTER) {
        sample(c, pu, pv, r, g, b);
      } else {
        texel(c, wrap_index(pu >> 16, c.umask, c.uclamp), wrap_index(pv >> 16, c.vmask, c.vclamp), r, g, b);
      }
      if constexpr (SRC == 3) {
        r = (r * (f.r + 1)) >> 8;
        g = (g * (f.g + 1)) >> 8;
        b = (b * (f.b + 1)) >> 8;
      }
    }
    if constexpr (SIMPLE) {
      const int d = c.dither ? drow | static_cast<int>(i & 3) : 16;
      dst[i] = static_cast<uint16_t>(pk.r[d][r] | pk.g[d][g] | pk.b[d][b]);
    } else {
      if (c.specular) {
        f.r2 = clamp_fix8(w.col[3]);
        f.g2 = clamp_fix8(w.col[4]);
        f.b2 = clamp_fix8(w.col[5]);
        r = std::min(255, r + f.r2);
        g = std::min(255, g + f.g2);
        b = std::min(255, b + f.b2);
      }
      for (int k = 3; k < 6; k++) w.col[k] += w.dcol[k];
      uint16_t dv = dst[i];
      int dr = (dv >> 11) << 3, dg = ((dv >> 5) & 63) << 2, db = (dv & 31) << 3;
      if (c.blend) {
        if (c.fs_n >= 0 && c.fd_n >= 0) {
          r = static_cast<int>(std::min<int64_t>(255, (r * c.fs_n + dr * c.fd_n + kD / 2) / kD));
          g = static_cast<int>(std::min<int64_t>(255, (g * c.fs_n + dg * c.fd_n + kD / 2) / kD));
          b = static_cast<int>(std::min<int64_t>(255, (b * c.fs_n + db * c.fd_n + kD / 2) / kD));
        } else {
          r = blend1(r, dr, c.bsrc, c.bdst, c.a_n);
          g = blend1(g, dg, c.bsrc, c.bdst, c.a_n);
          b = blend1(b, db, c.bsrc, c.bdst, c.a_n);
        }
      }
      if (c.alu != 12) {
        r = rop(c.alu, r, dr);
        g = rop(c.alu, g, dg);
        b = rop(c.alu, b, db);
      }
      const int d = c.dither ? drow | static_cast<int>(i & 3) : 16;
      dst[i] = static_cast<uint16_t>(pk.r[d][r] | pk.g[d][g] | pk.b[d][b]);
    }
    if constexpr (ZB) {
      if (zp && c.zwrite) *zp = zval;
    }
  }
  row = w;
  frag = f;
}

template <int SRC, int COORD, bool FILTER>
RowFn pick_zs(bool zb, bool simple) {
  if (zb) return simple ? row_kernel<SRC, COORD, FILTER, true, true> : row_kernel<SRC, COORD, FILTER, true, false>;
  return simple ? row_kernel<SRC, COORD, FILTER, false, true> : row_kernel<SRC, COORD, FILTER, false, false>;
}
template <int SRC>
RowFn pick_coord(int coord, bool filter, bool zb, bool simple) {
  switch (coord) {
    case COORD_AFFINE: return filter ? pick_zs<SRC, COORD_AFFINE, true>(zb, simple) : pick_zs<SRC, COORD_AFFINE, false>(zb, simple);
    case COORD_PERSP: return filter ? pick_zs<SRC, COORD_PERSP, true>(zb, simple) : pick_zs<SRC, COORD_PERSP, false>(zb, simple);
    default: return filter ? pick_zs<SRC, COORD_SCREEN, true>(zb, simple) : pick_zs<SRC, COORD_SCREEN, false>(zb, simple);
  }
}
RowFn pick_row(const RCtx& c, int coord, bool zb) {
  const bool simple = !c.blend && !c.specular && c.alu == 12;
  if (c.src_func == 0) return pick_zs<0, COORD_SCREEN, false>(zb, simple);
  if (c.src_func == 3) return pick_coord<3>(coord, c.filter, zb, simple);
  return pick_coord<1>(coord, c.filter, zb, simple);
}

}  // namespace

namespace {

// Everything a row of one triangle needs: the set-up draw_triangle() does
// once, then any number of rows in any order.
struct alignas(64) Tri {
  // First, what a worker needs to see whether it has rows of this one.
  int kind = 0;      // 0 a triangle; 1 a line, 2 an AA line or edge, 3 a fill
  int threads = 1;   // row blocks of 8 are dealt round-robin to this many workers
  int64_t j0 = 0, j1 = -1;   // the rows it may touch
  const RCtx* c = nullptr;   // the queue's copy of the state
  Edge e[3];
  bool small = true;
  Needs k{};
  double at0[A_N] = {}, ddx[A_N] = {}, ddy[A_N] = {};
  double x0 = 0, y0 = 0;
  Frag f;
  RowFn fn = nullptr, scalar = nullptr;
  int coord = 0;
  bool zb = false;
  RVertex la, lb;
  bool edge = false;
  // A fill (kind 3) of columns [x, x + rw) of rows j0 to j1, each w wide.
  struct Fill {
    void* px = nullptr;
    int w = 0, x = 0, rw = 0;
    uint32_t value = 0;
    bool wide = false;   // 32-bit cells (Z), else 16-bit
  } fill;
};

// The rows a worker draws: blocks of 8 rows dealt round-robin.
struct Rows {
  int me = 0, threads = 1;
  bool has(int64_t j) const { return threads == 1 || block(j >> 3); }
  bool any(int64_t j0, int64_t j1) const {
    if (threads == 1) return true;
    for (int64_t b = j0 >> 3; b <= (j1 >> 3) && b < (j0 >> 3) + threads; b++)
      if (block(b)) return true;
    return false;
  }
  bool block(int64_t b) const {
    int64_t r = b % threads;
    if (r < 0) r += threads;
    return r == me;
  }
};
void line_rows(const RCtx& c, const RVertex& a, const RVertex& b, Rows own);
void aaline_rows(const RCtx& c, const RVertex& a, const RVertex& b, bool edge, Rows own);

void fill_rows(const Tri::Fill& f, int64_t j0, int64_t j1, Rows own) {
  for (int64_t j = j0; j <= j1; j++) {
    if (!own.has(j)) continue;
    const size_t at = static_cast<size_t>(j) * static_cast<size_t>(f.w) + static_cast<size_t>(f.x);
    if (f.wide)
      std::fill_n(static_cast<uint32_t*>(f.px) + at, f.rw, f.value);
    else
      std::fill_n(static_cast<uint16_t*>(f.px) + at, f.rw, static_cast<uint16_t>(f.value));
  }
}

// The per-pixel steps of a triangle's rows.
Row row_steps(const Tri& t) {
  const RCtx& c = *t.c;
  Row w;
  for (int s2 = 0; s2 < 6; s2++) w.dcol[s2] = static_cast<int32_t>(round_fix(t.ddx[A_R + s2]));
  if (!t.k.colour)
    for (int s2 = 0; s2 < 3; s2++) w.dcol[s2] = 0;
  if (!t.k.colour2)
    for (int s2 = 3; s2 < 6; s2++) w.dcol[s2] = 0;
  w.dz = round_fix(t.ddx[A_Z]);
  w.mu = c.umult / 65536.0;
  w.mv = c.vmult / 65536.0;
  w.dpu = round_fix(t.ddx[A_U] * w.mu);
  w.dpv = round_fix(t.ddx[A_V] * w.mv);
  w.duq = t.ddx[A_U];
  w.dvq = t.ddx[A_V];
  w.dq = t.ddx[A_Q];
  w.scalar = t.scalar;
  return w;
}

void tri_row(const Tri& t, int64_t j, Row& w) {
  const RCtx& c = *t.c;
  int64_t lo = c.cx0, hi = c.cx1 - 1;
  bool ok = t.small ? row_span<int64_t>(t.e, static_cast<int>(j), lo, hi)
                    : row_span<i128>(t.e, static_cast<int>(j), lo, hi);
  if (!ok) return;
  const double py = (j + 0.5) - t.y0;
  const double px = (lo + 0.5) - t.x0;
  auto start = [&](int s2) { return t.at0[s2] + t.ddx[s2] * px + t.ddy[s2] * py; };
  w.lo = lo;
  w.hi = hi;
  w.j = static_cast<int>(j);
  // Each colour interpolated, or the flat one.
  auto colour = [&](int first, bool interpolated, const int (&flat)[3]) {
    for (int s2 = 0; s2 < 3; s2++)
      w.col[first + s2] = interpolated ? static_cast<int32_t>(round_fix(start(A_R + first + s2))) : flat[s2] << 16;
  };
  colour(0, t.k.colour, {t.f.r, t.f.g, t.f.b});
  colour(3, t.k.colour2, {t.f.r2, t.f.g2, t.f.b2});
  if (t.zb) w.z = round_fix(start(A_Z));
  if (t.coord == COORD_AFFINE) {
    w.pu = round_fix(start(A_U) * w.mu + c.soff);
    w.pv = round_fix(start(A_V) * w.mv + c.toff);
  } else if (t.coord == COORD_PERSP) {
    w.uq = start(A_U);
    w.vq = start(A_V);
    w.q = start(A_Q);
  }
  Frag scratch = t.f;
  t.fn(c, w, scratch);
}

// ---- worker threads ------------------------------------------------------------
// Triangles, lines and fills go to a queue in the order they come; row
// block b (8 rows) of every one is drawn by worker b % threads, so each row
// sees them in order and the result is the same bits as with one thread,
// without a wait after each one. (A fill of a Z buffer has the rows of the
// colour it goes with.) The queue is flushed before anything else reads or
// writes pixels. (Textures and destinations are whole buffers, so two of
// them are either the same buffer or apart.) The workers live until the
// process ends (never destroyed: a handler may exit() at any time).
class Queue {
 public:
  static Queue& get() {
    static Queue* q = new Queue();
    return *q;
  }

  // Queues t (whose state pointer it changes to the queue's copy).
  void push(Tri& t) {
    start_workers(t.threads);
    const uint64_t n = written_;
    if (n - least_ >= kSlots) {
      least_ = least_done();
      if (n - least_ >= kSlots) {
        publish();
        wait([&] { return n - (least_ = least_done()) < kSlots; });
      }
    }
    // The state goes to a ring beside the slots, once for a run of
    // triangles that share it. Each slot adds at most one state, so when a
    // state is overwritten the queue is at least kSlots slots past the last
    // one that used it, and the wait above has seen that one finished.
    const RCtx* c = t.c;
    if (c) {
      if (states_written_ == 0 || !(states_[(states_written_ - 1) % kSlots] == *c))
        states_[states_written_++ % kSlots] = *c;
      t.c = &states_[(states_written_ - 1) % kSlots];
    }
    put(slots_[n % kSlots], t);
    written_ = n + 1;
    // Handed over a few at a time: each hand-over costs a fence.
    if (written_ - published_.load(std::memory_order_relaxed) >= kBatch) publish();
    pending_ = true;
    if (!c) {
      note(dsts_, t.fill.px);
      return;
    }
    note(dsts_, c->dst);
    if (c->tpx) note(texs_, c->tpx);
  }

  void flush() {
    if (!pending_) return;
    publish();
    const uint64_t n = written_;
    wait([&] { return least_done() == n; });
    least_ = n;
    pending_ = false;
    dsts_.clear();
    texs_.clear();
  }

  // True when queued work samples (or draws into) the buffer at px.
  bool reads(const void* px) const { return pending_ && has(texs_, px); }
  bool draws(const void* px) const { return pending_ && has(dsts_, px); }

  // True when a triangle with this state must wait for the queue: it reads
  // what queued work draws, or draws what queued work reads.
  bool conflicts(const RCtx& c) const { return draws(c.tpx) || reads(c.dst); }

 private:
  static constexpr uint64_t kSlots = 256, kBatch = 32;

  // A slot's cache lines were last read by the workers: written around the
  // cache, the main thread does not wait for them to come back first.
  static void put(Tri& slot, const Tri& t) {
    static_assert(std::is_trivially_copyable_v<Tri> && sizeof(Tri) % 16 == 0);
#if defined(__SSE2__)
    const __m128i* from = reinterpret_cast<const __m128i*>(&t);
    __m128i* to = reinterpret_cast<__m128i*>(&slot);
    for (size_t i = 0; i < sizeof(Tri) / 16; i++) _mm_stream_si128(to + i, _mm_load_si128(from + i));
#else
    slot = t;
#endif
  }

  void publish() {
#if defined(__SSE2__)
    _mm_sfence();   // the streamed slots before the count that hands them over
#endif
    published_.store(written_);
    if (sleepers_.load() > 0) {
      std::lock_guard<std::mutex> lk(mu_);
      work_cv_.notify_all();
    }
  }
  static constexpr int kMaxWorkers = 64;
  // How long a thread waits awake before it sleeps. Workers wait longer: a
  // program's serial work between triangles (AA edges over the picture
  // they draw) often takes a few hundred microseconds, and waking eight
  // sleeping threads each time costs the main thread more than that.
  static constexpr int kMainSpinUs = 200, kWorkerSpinUs = 1000;

  static bool has(const std::vector<const void*>& v, const void* p) {
    return std::find(v.begin(), v.end(), p) != v.end();
  }
  static void note(std::vector<const void*>& v, const void* p) {
    if (!has(v, p)) v.push_back(p);
  }

  uint64_t least_done() const {
    uint64_t m = published_.load();
    const int n = started_;
    for (int i = 0; i < n; i++) m = std::min<uint64_t>(m, done_[i].n.load());
    return m;
  }

  // Waits a little while for cond without sleeping (a frame's triangles
  // come one after another; waking sleeping threads for each would cost
  // more than their rows). False when cond never held.
  template <typename Cond>
  static bool spin(Cond cond, int us) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    for (int k = 0;; k++) {
      if (cond()) return true;
      if ((k & 63) == 63 && std::chrono::steady_clock::now() > until) return false;
      // A short busy wait, then yielding: with more threads than free
      // cores the one with the work must get the core.
#if defined(__x86_64__) || defined(__i386__)
      if (k < 256) {
        __builtin_ia32_pause();
        continue;
      }
#endif
      std::this_thread::yield();
    }
  }

  // The main thread's wait for the workers.
  template <typename Cond>
  void wait(Cond cond) {
    if (spin(cond, kMainSpinUs)) return;
    std::unique_lock<std::mutex> lk(mu_);
    main_waiting_.store(true);
    done_cv_.wait(lk, cond);
    main_waiting_.store(false);
  }

  void start_workers(int n) {
    n = std::min(n, kMaxWorkers);
    for (int i = started_; i < n; i++) {
      // Earlier triangles were dealt to fewer workers: nothing for this one.
      done_[i].n.store(written_);
      started_ = i + 1;
      std::thread([this, i] { work(i); }).detach();
    }
  }

  void work(int me) {
    uint64_t next = done_[me].n.load();
    for (;;) {
      if (!spin([&] { return published_.load() > next; }, kWorkerSpinUs)) {
        std::unique_lock<std::mutex> lk(mu_);
        sleepers_.fetch_add(1);
        work_cv_.wait(lk, [&] { return published_.load() > next; });
        sleepers_.fetch_sub(1);
      }
      for (const uint64_t avail = published_.load(); next < avail; next++) {
        const Tri& t = slots_[next % kSlots];
        const Rows own{me, t.threads};
        if (me >= t.threads || !own.any(t.j0, t.j1)) {
          // none of its rows are this worker's
        } else if (t.kind == 1) {
          line_rows(*t.c, t.la, t.lb, own);
        } else if (t.kind == 2) {
          aaline_rows(*t.c, t.la, t.lb, t.edge, own);
        } else if (t.kind == 3) {
          fill_rows(t.fill, t.j0, t.j1, own);
        } else {
          Row w = row_steps(t);
          for (int64_t b = t.j0 >> 3; b <= t.j1 >> 3; b++) {
            if (!own.has(b * 8)) continue;
            for (int64_t j = std::max(t.j0, b * 8); j <= std::min(t.j1, b * 8 + 7); j++) tri_row(t, j, w);
          }
        }
        // Progress is told every few triangles, not after each: the
        // counters are read by the main thread.
        if ((next & 15) == 15) done_[me].n.store(next + 1);
      }
      done_[me].n.store(next);
      if (main_waiting_.load()) {
        std::lock_guard<std::mutex> lk(mu_);
        done_cv_.notify_all();
      }
    }
  }

  // Set once, read by every thread.
  std::unique_ptr<Tri[]> slots_{new Tri[kSlots]};
  std::unique_ptr<RCtx[]> states_{new RCtx[kSlots]};
  // Main thread only, on lines of their own (the workers would otherwise
  // miss in their cache each time the main thread queues one): slots and
  // states written, the least count of slots all workers had finished when
  // last looked at, the workers started, whether anything is queued, and
  // the buffers queued triangles draw into and read.
  alignas(64) uint64_t written_ = 0, least_ = 0, states_written_ = 0;
  int started_ = 0;
  bool pending_ = false;
  std::vector<const void*> dsts_, texs_;
  // Slots handed to the workers, and each worker's finished count, a
  // cache line each.
  alignas(64) std::atomic<uint64_t> published_{0};
  struct alignas(64) Done {
    std::atomic<uint64_t> n{0};
  };
  Done done_[kMaxWorkers];
  alignas(64) std::atomic<int> sleepers_{0};
  alignas(64) std::atomic<bool> main_waiting_{false};
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
};

}  // namespace

int g_raster_threads = 1;
bool g_raster_simd = true;

// ---- triangles ---------------------------------------------------------------
void draw_triangle(const RCtx& c, const RVertex& a0, const RVertex& a1, const RVertex& a2) {
  if (c.cx0 >= c.cx1 || c.cy0 >= c.cy1) return;
  RVertex v[3] = {a0, a1, a2};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; i++) {
    X[i] = v[i].x;
    Y[i] = v[i].y;
  }
  i128 area = static_cast<i128>(X[1] - X[0]) * (Y[2] - Y[0]) -
              static_cast<i128>(Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0) return;
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  Edge e[3];
  for (int k = 0; k < 3; k++) {
    int a = k, b = (k + 1) % 3;
    e[k] = {X[a], Y[a], X[b] - X[a], Y[b] - Y[a]};
  }
  int64_t ymin = std::min({Y[0], Y[1], Y[2]}), ymax = std::max({Y[0], Y[1], Y[2]});
  int64_t j0 = static_cast<int64_t>(ceil_div(static_cast<i128>(ymin) - 32768, 65536));
  int64_t j1 = static_cast<int64_t>(floor_div(static_cast<i128>(ymax) - 32768, 65536));
  j0 = std::max<int64_t>(j0, c.cy0);
  j1 = std::min<int64_t>(j1, c.cy1 - 1);
  if (j0 > j1) return;
  // int64 suffices while every product stays below 2^62.
  bool small = true;
  for (int i = 0; i < 3; i++)
    if (X[i] < -(1LL << 29) || X[i] > (1LL << 29) || Y[i] < -(1LL << 29) || Y[i] > (1LL << 29))
      small = false;

  Needs k = needs(c, v, 3);
  double qmax = 1.0;
  if (k.persp) qmax = std::max({v[0].q, v[1].q, v[2].q});
  double at[3][A_N];
  for (int i = 0; i < 3; i++) vertex_attrs(v[i], k, 1.0 / qmax, at[i]);
  double x0 = X[0] / 65536.0, y0 = Y[0] / 65536.0;
  double x1 = X[1] / 65536.0 - x0, y1 = Y[1] / 65536.0 - y0;
  double x2 = X[2] / 65536.0 - x0, y2 = Y[2] / 65536.0 - y0;
  double det = x1 * y2 - x2 * y1;
  double ddx[A_N], ddy[A_N];
  for (int s = 0; s < A_N; s++) {
    double d1 = at[1][s] - at[0][s], d2 = at[2][s] - at[0][s];
    ddx[s] = (d1 * y2 - d2 * y1) / det;
    ddy[s] = (d2 * x1 - d1 * x2) / det;
  }
  Tri t;
  t.c = &c;
  std::copy(e, e + 3, t.e);
  t.small = small;
  t.k = k;
  std::copy(at[0], at[0] + A_N, t.at0);
  std::copy(ddx, ddx + A_N, t.ddx);
  std::copy(ddy, ddy + A_N, t.ddy);
  t.x0 = x0;
  t.y0 = y0;
  init_frag(c, k, t.f, v[0]);
  t.coord = !k.uv ? COORD_SCREEN : k.persp ? COORD_PERSP : COORD_AFFINE;
  t.zb = k.z && c.zb;
  t.fn = pick_row(c, t.coord, t.zb);
  if (g_raster_simd && c.tpx != c.dst) {
    if (RowFn vk = pick_row_avx2(c, t.coord, t.zb)) {
      t.scalar = t.fn;
      t.fn = vk;
    }
  }
  t.j0 = j0;
  t.j1 = j1;
  // Reading the destination as a texture makes rows depend on each other:
  // such triangles are drawn here, row after row, after the queue.
  if (g_raster_threads > 1 && c.tpx != c.dst) {
    Queue& q = Queue::get();
    if (q.conflicts(c)) q.flush();
    t.threads = g_raster_threads;
    q.push(t);
    return;
  }
  raster_flush();
  Row rw = row_steps(t);
  for (int64_t j = j0; j <= j1; j++) tri_row(t, j, rw);
}

void raster_flush() { Queue::get().flush(); }

namespace {
// Queues a line for the workers when there are any and its pixels do not
// depend on each other (it does not read the buffer it draws).
bool queue_line(const RCtx& c, int kind, const RVertex& a, const RVertex& b, bool edge) {
  if (g_raster_threads <= 1 || c.tpx == c.dst) return false;
  Queue& q = Queue::get();
  if (q.conflicts(c)) q.flush();
  Tri t;
  t.c = &c;
  t.kind = kind;
  t.la = a;
  t.lb = b;
  t.edge = edge;
  // Its rows: those of its end points and one either side (an AA line
  // covers two pixels across).
  t.j0 = (std::min(a.y, b.y) >> 16) - 1;
  t.j1 = (std::max(a.y, b.y) >> 16) + 1;
  t.threads = g_raster_threads;
  q.push(t);
  return true;
}
}  // namespace

// ---- lines -------------------------------------------------------------------
namespace {

struct LineSetup {
  double xa, ya, dxp, dyp, len2;
  Needs k;
  double at[2][A_N];
};

void line_setup(const RCtx& c, const RVertex& a, const RVertex& b, LineSetup& s) {
  s.xa = a.x / 65536.0;
  s.ya = a.y / 65536.0;
  s.dxp = b.x / 65536.0 - s.xa;
  s.dyp = b.y / 65536.0 - s.ya;
  s.len2 = s.dxp * s.dxp + s.dyp * s.dyp;
  RVertex v[2] = {a, b};
  s.k = needs(c, v, 2);
  double qmax = s.k.persp ? std::max(a.q, b.q) : 1.0;
  vertex_attrs(a, s.k, 1.0 / qmax, s.at[0]);
  vertex_attrs(b, s.k, 1.0 / qmax, s.at[1]);
}

// Only the slots make_frag() reads for these needs.
inline void line_attrs(const LineSetup& s, double t, double* a) {
  auto lerp = [&](int i) { a[i] = s.at[0][i] + t * (s.at[1][i] - s.at[0][i]); };
  if (s.k.colour)
    for (int i = A_R; i <= A_B; i++) lerp(i);
  if (s.k.colour2)
    for (int i = A_R2; i <= A_B2; i++) lerp(i);
  if (s.k.z) lerp(A_Z);
  if (s.k.texture && s.k.uv)
    for (int i = A_U; i <= A_Q; i++) lerp(i);
}
// True when make_frag() samples at a point of the ideal line.
inline bool needs_point(const LineSetup& s) { return s.k.texture && !s.k.uv; }

// The point of the segment nearest (px, py).
inline void nearest(const LineSetup& s, double px, double py, double& nx, double& ny) {
  double t = s.len2 > 0 ? ((px - s.xa) * s.dxp + (py - s.ya) * s.dyp) / s.len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  nx = s.xa + t * s.dxp;
  ny = s.ya + t * s.dyp;
}

inline bool in_clip(const RCtx& c, int64_t i, int64_t j) {
  return i >= c.cx0 && i < c.cx1 && j >= c.cy0 && j < c.cy1;
}

// True when the pixel (inside the clip) at depth z fails the Z test that
// shade() would make: a line's pixel is then dropped before its texel
// position is worked out.
inline bool z_fails(const RCtx& c, uint32_t z, int64_t i, int64_t j) {
  if (!c.zb || i >= c.zw || j >= c.zh) return false;
  return !ztest(c.zmode, z, c.zb[static_cast<size_t>(j) * c.zw + static_cast<size_t>(i)]);
}
// The same at the line's depth there.
inline bool z_fails(const RCtx& c, const LineSetup& s, const double* at, const Frag& f, int64_t i,
                    int64_t j) {
  return z_fails(c, s.k.z ? to_z(at[A_Z]) : f.z, i, j);
}

inline int64_t floor64(double v) { return floor_int(std::clamp(v, -4e12, 4e12)); }

}  // namespace

void draw_line(const RCtx& c, const RVertex& a, const RVertex& b) {
  if (queue_line(c, 1, a, b, false)) return;
  raster_flush();
  line_rows(c, a, b, Rows{});
}

void draw_aaline(const RCtx& c, const RVertex& a, const RVertex& b, bool edge) {
  if (queue_line(c, 2, a, b, edge)) return;
  raster_flush();
  aaline_rows(c, a, b, edge, Rows{});
}

namespace {

void line_rows(const RCtx& c, const RVertex& a, const RVertex& b, Rows own) {
  if (c.cx0 >= c.cx1 || c.cy0 >= c.cy1) return;
  LineSetup s;
  line_setup(c, a, b, s);
  Frag f;
  init_frag(c, s.k, f, a);
  double at[A_N] = {};
  int64_t dX = static_cast<int64_t>(b.x) - a.x, dY = static_cast<int64_t>(b.y) - a.y;
  bool xmajor = std::llabs(dX) >= std::llabs(dY);
  int64_t ia = xmajor ? (a.x >> 16) : (a.y >> 16);
  int64_t ib = xmajor ? (b.x >> 16) : (b.y >> 16);
  int64_t lo = std::min(ia, ib), hi = std::max(ia, ib);
  if (xmajor) {
    lo = std::max<int64_t>(lo, c.cx0);
    hi = std::min<int64_t>(hi, c.cx1 - 1);
  } else {
    lo = std::max<int64_t>(lo, c.cy0);
    hi = std::min<int64_t>(hi, c.cy1 - 1);
  }
  for (int64_t m = lo; m <= hi; m++) {
    double centre = m + 0.5;
    double d = xmajor ? s.dxp : s.dyp;
    double t = d != 0 ? (centre - (xmajor ? s.xa : s.ya)) / d : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    double other = xmajor ? s.ya + t * s.dyp : s.xa + t * s.dxp;
    int64_t n = floor64(other);
    int64_t i = xmajor ? m : n, j = xmajor ? n : m;
    if (!in_clip(c, i, j) || !own.has(j)) continue;
    line_attrs(s, t, at);
    if (z_fails(c, s, at, f, i, j)) continue;
    double nx = 0, ny = 0;
    if (needs_point(s)) nearest(s, i + 0.5, j + 0.5, nx, ny);
    make_frag(c, s.k, at, static_cast<int>(i), static_cast<int>(j), nx, ny, f);
    shade(c, static_cast<int>(i), static_cast<int>(j), f);
  }
}

void aaline_rows(const RCtx& ctx, const RVertex& a, const RVertex& b, bool edge, Rows own) {
  // A local copy: the pixel stores below may not alias the state, so it
  // stays in registers.
  const RCtx c = ctx;
  if (c.cx0 >= c.cx1 || c.cy0 >= c.cy1) return;
  int64_t dX = static_cast<int64_t>(b.x) - a.x, dY = static_cast<int64_t>(b.y) - a.y;
  if (dX == 0 && dY == 0) return;
  LineSetup s;
  line_setup(c, a, b, s);
  Frag f;
  init_frag(c, s.k, f, a);
  double at[A_N] = {};
  bool xmajor = std::llabs(dX) >= std::llabs(dY);
  // Columns (rows) whose centre lies in [min, max) of the major coordinate.
  int64_t A = xmajor ? a.x : a.y, B = xmajor ? b.x : b.y;
  int64_t mn = std::min(A, B), mx = std::max(A, B);
  int64_t lo = static_cast<int64_t>(ceil_div(static_cast<i128>(mn) - 32768, 65536));
  int64_t hi = static_cast<int64_t>(ceil_div(static_cast<i128>(mx) - 32768, 65536)) - 1;
  if (xmajor) {
    lo = std::max<int64_t>(lo, c.cx0);
    hi = std::min<int64_t>(hi, c.cx1 - 1);
  } else {
    lo = std::max<int64_t>(lo, c.cy0);
    hi = std::min<int64_t>(hi, c.cy1 - 1);
  }
  const double d = xmajor ? s.dxp : s.dyp;
  const double base = xmajor ? s.xa : s.ya;
  const double o0 = xmajor ? s.ya : s.xa, od = xmajor ? s.dyp : s.dxp;
  // Columns go in runs: first the place of each on the line (these do not
  // depend on one another, so they overlap), with its Z and colour cells
  // fetched (an edge drawn over what the worker threads have just drawn
  // finds them in other cores' caches); then its two pixels, in order.
  constexpr int kRun = 16;
  double ts[kRun];
  int64_t n0s[kRun];
  int covs[kRun];
  uint32_t zs[kRun];
  const bool zb = c.zb && c.zw > 0 && c.zh > 0;
  for (int64_t m0 = lo; m0 <= hi; m0 += kRun) {
    const int n = static_cast<int>(std::min<int64_t>(kRun, hi - m0 + 1));
    for (int k = 0; k < n; k++) {
      const int64_t m = m0 + k;
      // (std::clamp's own comparisons, without its branches)
      const double t = std::min(std::max((m + 0.5 - base) / d, 0.0), 1.0);
      const double other = (o0 + t * od) - 0.5;
      const int64_t n0 = floor64(other);
      const double fr = other - static_cast<double>(n0);
      ts[k] = t;
      n0s[k] = n0;
      covs[k] = static_cast<int>(fr * 256.0 + 0.5);
      zs[k] = s.k.z ? to_z(s.at[0][A_Z] + t * (s.at[1][A_Z] - s.at[0][A_Z])) : f.z;
      for (int h = 0; h < 2; h++) {
        const int64_t pi = xmajor ? m : n0 + h, pj = xmajor ? n0 + h : m;
        if (zb)
          __builtin_prefetch(c.zb + static_cast<size_t>(std::clamp<int64_t>(pj, 0, c.zh - 1)) * c.zw +
                             std::clamp<int64_t>(pi, 0, c.zw - 1));
        __builtin_prefetch(c.dst + static_cast<size_t>(std::clamp<int64_t>(pj, c.cy0, c.cy1 - 1)) * c.dw +
                               std::clamp<int64_t>(pi, c.cx0, c.cx1 - 1),
                           1);
      }
    }
    for (int k = 0; k < n; k++) {
      const int64_t m = m0 + k;
      const int cov_hi = covs[k];
      const int cv[2] = {256 - cov_hi, cov_hi};
      bool attrs = false;
      for (int h = 0; h < 2; h++) {
        if (cv[h] <= 0) continue;
        const int64_t nn = n0s[k] + h;
        const int64_t i = xmajor ? m : nn, j = xmajor ? nn : m;
        if (!in_clip(c, i, j) || !own.has(j) || z_fails(c, zs[k], i, j)) continue;
        if (!attrs) {
          line_attrs(s, ts[k], at);
          attrs = true;
        }
        double nx = 0, ny = 0;
        if (!needs_point(s)) {
        } else if (edge) {
          nearest(s, i + 0.5, j + 0.5, nx, ny);
        } else {
          nx = i + 0.5;
          ny = j + 0.5;
          nearest(s, nx, ny, nx, ny);
        }
        make_frag(c, s.k, at, static_cast<int>(i), static_cast<int>(j), nx, ny, f);
        f.cov = cv[h];
        shade(c, static_cast<int>(i), static_cast<int>(j), f);
      }
    }
  }
}

}  // namespace

void draw_dot(const RCtx& c, const RVertex& v) {
  int64_t i = v.x >> 16, j = v.y >> 16;
  if (!in_clip(c, i, j)) return;
  Needs k = needs(c, &v, 1);
  k.persp = false;
  double at[A_N] = {};
  vertex_attrs(v, k, 1.0, at);
  Frag f;
  init_frag(c, k, f, v);
  make_frag(c, k, at, static_cast<int>(i), static_cast<int>(j), i + 0.5, j + 0.5, f);
  shade(c, static_cast<int>(i), static_cast<int>(j), f);
}

void draw_square(const RCtx& c, const RVertex& v, int32_t size) {
  if (size <= 0 || c.cx0 >= c.cx1 || c.cy0 >= c.cy1) return;
  const int64_t S = size;
  const int64_t L2 = 2LL * v.x - S, T2 = 2LL * v.y - S;     // doubled left/top edge
  const int64_t R2 = 2LL * v.x + S, B2 = 2LL * v.y + S;
  // centre2 = i*131072 + 65536 in [L2, R2)
  int64_t i0 = static_cast<int64_t>(ceil_div(static_cast<i128>(L2) - 65536, 131072));
  int64_t i1 = static_cast<int64_t>(ceil_div(static_cast<i128>(R2) - 65536, 131072)) - 1;
  int64_t j0 = static_cast<int64_t>(ceil_div(static_cast<i128>(T2) - 65536, 131072));
  int64_t j1 = static_cast<int64_t>(ceil_div(static_cast<i128>(B2) - 65536, 131072)) - 1;
  i0 = std::max<int64_t>(i0, c.cx0);
  i1 = std::min<int64_t>(i1, c.cx1 - 1);
  j0 = std::max<int64_t>(j0, c.cy0);
  j1 = std::min<int64_t>(j1, c.cy1 - 1);
  RVertex flat = v;
  Needs k = needs(c, &flat, 1);
  k.persp = false;
  k.uv = false;
  double at[A_N] = {};
  vertex_attrs(flat, k, 1.0, at);
  Frag f;
  init_frag(c, k, f, flat);
  make_frag(c, k, at, 0, 0, 0, 0, f);   // flat colour, z
  for (int64_t j = j0; j <= j1; j++) {
    int64_t cv = j * 131072 + 65536 - T2;
    int64_t tv = static_cast<int64_t>((static_cast<i128>(cv) * 65536) / (2 * S));
    for (int64_t i = i0; i <= i1; i++) {
      if (k.texture) {
        int64_t cu = i * 131072 + 65536 - L2;
        int64_t tu = static_cast<int64_t>((static_cast<i128>(cu) * 65536) / (2 * S));
        f.pu = tex_pos(tu, c.umult, c.soff);
        f.pv = tex_pos(tv, c.vmult, c.toff);
      }
      shade(c, static_cast<int>(i), static_cast<int>(j), f);
    }
  }
}

// ---- raw buffer operations ---------------------------------------------------
namespace {
bool clip_rect(int w, int h, int& x, int& y, int& rw, int& rh) {
  int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  int64_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + rw, w);
  int64_t y1 = std::min<int64_t>(static_cast<int64_t>(y) + rh, h);
  if (rw <= 0 || rh <= 0 || x0 >= x1 || y0 >= y1) return false;
  x = static_cast<int>(x0);
  y = static_cast<int>(y0);
  rw = static_cast<int>(x1 - x0);
  rh = static_cast<int>(y1 - y0);
  return true;
}

// Queues a fill of the clipped rectangle, or (one thread) fills it now.
void draw_fill(void* px, bool wide, int w, int h, int x, int y, int rw, int rh, uint32_t value) {
  if (!clip_rect(w, h, x, y, rw, rh)) return;
  Tri t;
  t.kind = 3;
  t.j0 = y;
  t.j1 = static_cast<int64_t>(y) + rh - 1;
  t.fill.px = px;
  t.fill.w = w;
  t.fill.x = x;
  t.fill.rw = rw;
  t.fill.value = value;
  t.fill.wide = wide;
  if (g_raster_threads <= 1) {
    raster_flush();
    fill_rows(t.fill, t.j0, t.j1, Rows{});
    return;
  }
  Queue& q = Queue::get();
  if (q.reads(px)) q.flush();
  t.threads = g_raster_threads;
  q.push(t);
}
}  // namespace

void draw_fill16(uint16_t* px, int w, int h, int x, int y, int rw, int rh, uint16_t value) {
  draw_fill(px, false, w, h, x, y, rw, rh, value);
}
void draw_fill32(uint32_t* px, int w, int h, int x, int y, int rw, int rh, uint32_t value) {
  draw_fill(px, true, w, h, x, y, rw, rh, value);
}

void copy_rect16(uint16_t* px, int w, int h, int code, int dx, int dy, int rw, int rh, int sx,
                 int sy) {
  if (rw <= 0 || rh <= 0) return;
  // Clip so that both the source and the destination rectangles lie inside.
  int64_t ox = 0, oy = 0;
  int64_t cw = rw, ch = rh;
  int64_t lsx = sx, lsy = sy, ldx = dx, ldy = dy;
  int64_t shift_x = std::max<int64_t>({0, -lsx, -ldx}), shift_y = std::max<int64_t>({0, -lsy, -ldy});
  ox += shift_x;
  oy += shift_y;
  cw -= shift_x;
  ch -= shift_y;
  cw = std::min<int64_t>({cw, w - (lsx + ox), w - (ldx + ox)});
  ch = std::min<int64_t>({ch, h - (lsy + oy), h - (ldy + oy)});
  if (cw <= 0 || ch <= 0) return;
  int64_t s_x = lsx + ox, s_y = lsy + oy, d_x = ldx + ox, d_y = ldy + oy;
  std::vector<uint16_t> tmp(static_cast<size_t>(cw * ch));
  for (int64_t j = 0; j < ch; j++)
    std::memcpy(&tmp[static_cast<size_t>(j * cw)], px + (s_y + j) * w + s_x,
                static_cast<size_t>(cw) * 2);
  for (int64_t j = 0; j < ch; j++) {
    uint16_t* d = px + (d_y + j) * w + d_x;
    const uint16_t* s = &tmp[static_cast<size_t>(j * cw)];
    if (code == 12) {
      std::memcpy(d, s, static_cast<size_t>(cw) * 2);
    } else {
      for (int64_t i = 0; i < cw; i++) {
        unsigned sv = s[i], dv = d[i], v = 0;
        if (code & 8) v |= sv & dv;
        if (code & 4) v |= sv & ~dv;
        if (code & 2) v |= ~sv & dv;
        if (code & 1) v |= ~sv & ~dv;
        d[i] = static_cast<uint16_t>(v);
      }
    }
  }
}

}  // namespace vboard
