// What the rasterizer's primitives share: the attributes a primitive
// interpolates and the fragment made of them, exact integer division, and
// the queued item the worker threads draw (raster_queue.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "raster.h"
#include "raster_kernel.h"

namespace vboard {

extern int g_raster_threads;
extern bool g_raster_simd;
extern bool g_raster_zbounds;

// ---- exact integer division ----------------------------------------------------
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

// ---- attributes ----------------------------------------------------------------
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

// round(v * 65536), clamped to a safe range
inline int64_t round_fix(double v) {
  double s = v * 65536.0;
  if (!(s > -4e18)) s = -4e18;
  if (s > 4e18) s = 4e18;
  return static_cast<int64_t>(s >= 0 ? s + 0.5 : s - 0.5);
}

inline int64_t tex_pos(int64_t coord, uint32_t mult, int32_t off) {
  return ((coord * static_cast<int64_t>(mult)) >> 16) + off;
}

// Which attributes a primitive interpolates.
struct Needs {
  bool colour, colour2, z, uv, persp, texture;
};

inline Needs needs(const RCtx& c, const RVertex* v, int n) {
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

inline void vertex_attrs(const RVertex& v, const Needs& k, double qscale, double* a) {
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

// Builds the fragment of a pixel from interpolated attributes; (nx, ny) is
// the point a texture without coordinates is sampled at.
inline void make_frag(const RCtx& c, const Needs& k, const double* a, double nx, double ny, Frag& f) {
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
      f.pu = to_fix(nx * 65536.0) + c.soff;
      f.pv = to_fix(ny * 65536.0) + c.toff;
    }
  }
}

// The fragment's flat parts: the colours a primitive does not interpolate.
inline void init_frag(const RCtx& c, const Needs& k, Frag& f, const RVertex& flat) {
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

// ---- queued work -------------------------------------------------------------------
// An edge of a triangle: from (xa, ya) by (dx, dy), in 16.16 pixels.
struct Edge {
  int64_t xa, ya, dx, dy;
};

// Everything a row of one primitive needs: the set-up done once, then any
// number of rows in any order.
struct alignas(64) Tri {
  // First, what a worker needs to see whether it has rows of this one.
  int kind = 0;      // 0 a triangle; 1 a line, 2 an AA line or edge, 3 a fill,
                     // 4 an AA line or edge that reads the buffer it draws,
                     // 5 a job over rows (raster_rows)
  int threads = 1;   // row blocks of 8 are dealt round-robin to this many workers
  int64_t j0 = 0, j1 = -1;   // the rows it may touch
  // Kind 4 is drawn whole by worker `owner`; [fx0, fx1] x [j0, j1] holds every
  // pixel it draws and every texel it reads (its footprint).
  int owner = 0;
  int64_t fx0 = 0, fx1 = -1;
  // Of kind 4, when reach >= 0: every pixel it draws and texel it reads lies
  // within `reach` pixels of its segment (a thin footprint inside the
  // rectangle). And the earlier lines of kind 4 it waits for, by worker: slot
  // line_dep[k] - 1 finished by worker line_dep_owner[k] (besides dep).
  double reach = -1;
  static constexpr int kLineDeps = 8;
  int line_deps = 0;
  uint64_t line_dep[kLineDeps];
  int line_dep_owner[kLineDeps];
  // The earlier work it must wait for: slot dep - 1 (dep 0: none) finished
  // by worker dep_owner, or by every worker (dep_owner -1). A row item waits
  // only where its rows meet [dep_j0, dep_j1].
  uint64_t dep = 0;
  int dep_owner = -1;
  int64_t dep_j0 = 0, dep_j1 = -1;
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
    uint32_t* bounds = nullptr;   // a Z buffer's bounds (RCtx::zbounds), or null
  } fill;
  // A job over rows (kind 5): called for each run of rows [y0, y1) of j0 to j1.
  void (*job)(void* ctx, int64_t y0, int64_t y1) = nullptr;
  void* job_ctx = nullptr;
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

// The rows of a primitive that one worker (or, with Rows{}, the caller) draws.
void triangle_rows(const Tri& t, Rows own);
void line_rows(const RCtx& c, const RVertex& a, const RVertex& b, Rows own);
void aaline_rows(const RCtx& c, const RVertex& a, const RVertex& b, bool edge, Rows own);
void fill_rows(const Tri::Fill& f, int64_t j0, int64_t j1, Rows own);
// The footprint of an AA line or edge whose texture is the buffer it draws
// (Tri's fx0, fx1, j0, j1), when a bound of its texels is known: false when
// it must be drawn in order after everything before it.
bool aaline_footprint(const RCtx& c, const RVertex& a, const RVertex& b, Tri& t);

// The queue of the worker threads (raster_queue.cpp).
// Queues t (whose state pointer it changes to the queue's copy).
void queue_push(Tri& t);
// True when queued work samples (or draws into) the buffer at px.
bool queue_reads(const void* px);
// True when a primitive with this state must wait for the queue: it reads
// what queued work draws, or draws what queued work reads.
bool queue_conflicts(const RCtx& c);

}  // namespace vboard
