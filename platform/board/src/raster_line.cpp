// Lines, AA lines and AA edges, dots and squares: each pixel made a
// fragment and passed through shade() (raster_pixel.h).
#include <algorithm>
#include <cstdlib>

#include "raster_internal.h"
#include "raster_stats.h"

namespace vboard {

namespace {
// Queues a line for the workers when there are any and its pixels do not
// depend on each other (it does not read the buffer it draws).
bool queue_line(const RCtx& c, int kind, const RVertex& a, const RVertex& b, bool edge) {
  if (g_raster_threads <= 1 || c.tpx == c.dst) return false;
  if (queue_conflicts(c)) raster_flush();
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
  queue_push(t);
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

// Columns (xmajor) or rows [lo, hi] kept inside the clip rectangle.
inline void clip_major(const RCtx& c, bool xmajor, int64_t& lo, int64_t& hi) {
  lo = std::max<int64_t>(lo, xmajor ? c.cx0 : c.cy0);
  hi = std::min<int64_t>(hi, (xmajor ? c.cx1 : c.cy1) - 1);
}

}  // namespace

void draw_line(const RCtx& c, const RVertex& a, const RVertex& b) {
  BOARD_STAT(ST_LINES, 1);
  if (queue_line(c, 1, a, b, false)) return;
  raster_flush();
  line_rows(c, a, b, Rows{});
}

void draw_aaline(const RCtx& c, const RVertex& a, const RVertex& b, bool edge) {
  BOARD_STAT(ST_AA_LINES + edge, 1);
  if (queue_line(c, 2, a, b, edge)) return;
  BOARD_STAT(ST_AA_ON_CALLER, g_raster_threads > 1);
  raster_flush();
  aaline_rows(c, a, b, edge, Rows{});
}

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
  clip_major(c, xmajor, lo, hi);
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
    make_frag(c, s.k, at, nx, ny, f);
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
  clip_major(c, xmajor, lo, hi);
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
    BOARD_STAT(ST_AA_COLUMNS, n);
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
        make_frag(c, s.k, at, nx, ny, f);
        f.cov = cv[h];
        BOARD_STAT(ST_AA_PIXELS, 1);
        shade(c, static_cast<int>(i), static_cast<int>(j), f);
      }
    }
  }
}

void draw_dot(const RCtx& c, const RVertex& v) {
  int64_t i = v.x >> 16, j = v.y >> 16;
  if (!in_clip(c, i, j)) return;
  Needs k = needs(c, &v, 1);
  k.persp = false;
  double at[A_N] = {};
  vertex_attrs(v, k, 1.0, at);
  Frag f;
  init_frag(c, k, f, v);
  make_frag(c, k, at, i + 0.5, j + 0.5, f);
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
  make_frag(c, k, at, 0, 0, f);   // flat colour, z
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

}  // namespace vboard
