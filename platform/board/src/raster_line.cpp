// Lines, AA lines and AA edges, dots and squares: each pixel made a
// fragment and passed through shade() (raster_pixel.h).
#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "raster_internal.h"
#include "raster_stats.h"

namespace vboard {

namespace {
// Queues a line for the workers when there are any. An AA line or edge that
// samples the buffer it draws is queued whole, with its footprint, when its
// texels are known to lie near it; a line that does not sample it is
// dealt by rows (its pixels do not depend on each other).
bool queue_line(const RCtx& c, int kind, const RVertex& a, const RVertex& b, bool edge) {
  if (g_raster_threads <= 1) return false;
  Tri t;
  if (c.tpx == c.dst) {
    if (kind != 2 || !aaline_footprint(c, a, b, t)) return false;
    // Queued work that samples this buffer reads it before the line draws.
    if (queue_reads(c.dst)) raster_flush();
    t.kind = 4;
  } else {
    if (queue_conflicts(c)) raster_flush();
    t.kind = kind;
    // Its rows: those of its end points and one either side (an AA line
    // covers two pixels across).
    t.j0 = (std::min(a.y, b.y) >> 16) - 1;
    t.j1 = (std::max(a.y, b.y) >> 16) + 1;
  }
  t.c = &c;
  t.la = a;
  t.lb = b;
  t.edge = edge;
  t.threads = g_raster_threads;
  queue_push(t);
  return true;
}

// Texel indices [i0, i1] along an axis of the texture (mask its last
// index, size its texels) as the indices sample() reads: false when they
// wrap round (then they may lie anywhere).
bool texel_span(int64_t& i0, int64_t& i1, int32_t mask, bool clamp, int size) {
  if (mask < 0 || size <= 0) return false;
  if (i0 < 0 || i1 > mask) {
    if (!clamp) return false;
    i0 = std::clamp<int64_t>(i0, 0, mask);
    i1 = std::clamp<int64_t>(i1, 0, mask);
  }
  // (a point sample keeps the index inside the buffer)
  i0 = std::min<int64_t>(i0, size - 1);
  return true;
}
}  // namespace

bool aaline_footprint(const RCtx& c, const RVertex& a, const RVertex& b, Tri& t) {
  // The texture is the destination, texel for pixel, and Z (if any) has
  // the same rows and columns.
  if (c.tstride != c.dw || c.tpal || (c.zb && c.zw != c.dw)) return false;
  // The pixels: the columns and rows of the end points, two more each side
  // (an AA line covers two pixels across; column centres round), clipped.
  int64_t x0 = std::max<int64_t>((std::min(a.x, b.x) >> 16) - 2, c.cx0);
  int64_t x1 = std::min<int64_t>((std::max(a.x, b.x) >> 16) + 2, c.cx1 - 1);
  int64_t y0 = std::max<int64_t>((std::min(a.y, b.y) >> 16) - 2, c.cy0);
  int64_t y1 = std::min<int64_t>((std::max(a.y, b.y) >> 16) + 2, c.cy1 - 1);
  if (x0 > x1 || y0 > y1) {   // it draws nothing
    t.fx0 = t.j0 = 0;
    t.fx1 = t.j1 = -1;
    return true;
  }
  RVertex v[2] = {a, b};
  const Needs k = needs(c, v, 2);
  // Its pixels' centres lie within a pixel of the segment (two pixels
  // across each column), so each pixel within two; without texel
  // coordinates its texels are those of the segment's nearest point moved by
  // the offsets, and the next ones, pulled only towards its pixels by a
  // clamp whose range holds the clip: within the offsets and three more. Two
  // more for rounding.
  t.reach = -1;
  if (!k.texture || !c.tpx)
    t.reach = 4;
  else if (!k.uv && (!c.uclamp || c.umask >= c.cx1 - 1) && (!c.vclamp || c.vmask >= c.cy1 - 1))
    t.reach = 7 + (std::abs(static_cast<double>(c.soff)) + std::abs(static_cast<double>(c.toff))) / 65536.0;
  if (k.texture && c.tpx && c.tstride > 0 && c.trows > 0) {
    // The 16.16 texel positions: coordinates interpolated between the end
    // points' (a perspective one is a weighted mean of them too), or the
    // nearest point of the line; four units more each way for rounding.
    int64_t pu0, pu1, pv0, pv1;
    if (k.uv) {
      pu0 = tex_pos(static_cast<int64_t>(std::min(a.u, b.u)) - 4, c.umult, c.soff);
      pu1 = tex_pos(static_cast<int64_t>(std::max(a.u, b.u)) + 4, c.umult, c.soff);
      pv0 = tex_pos(static_cast<int64_t>(std::min(a.v, b.v)) - 4, c.vmult, c.toff);
      pv1 = tex_pos(static_cast<int64_t>(std::max(a.v, b.v)) + 4, c.vmult, c.toff);
    } else {
      pu0 = static_cast<int64_t>(std::min(a.x, b.x)) - 4 + c.soff;
      pu1 = static_cast<int64_t>(std::max(a.x, b.x)) + 4 + c.soff;
      pv0 = static_cast<int64_t>(std::min(a.y, b.y)) - 4 + c.toff;
      pv1 = static_cast<int64_t>(std::max(a.y, b.y)) + 4 + c.toff;
    }
    // A bilinear sample reads the texel of the position and the next.
    int64_t iu0 = pu0 >> 16, iu1 = (pu1 >> 16) + 1, iv0 = pv0 >> 16, iv1 = (pv1 >> 16) + 1;
    if (!texel_span(iu0, iu1, c.umask, c.uclamp, c.tstride) || !texel_span(iv0, iv1, c.vmask, c.vclamp, c.trows))
      return false;
    x0 = std::min(x0, iu0);
    x1 = std::max(x1, iu1);
    y0 = std::min(y0, iv0);
    y1 = std::max(y1, iv1);
  }
  // One more all round.
  t.fx0 = x0 - 1;
  t.fx1 = x1 + 1;
  t.j0 = y0 - 1;
  t.j1 = y1 + 1;
  return true;
}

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

// ---- AA lines and edges in fixed point --------------------------------------------
// Along the major axis every attribute of an AA line is linear in the
// column: the minor coordinate, its Z, colours and texel position. Each is
// carried in fixed point as its value at the first column drawn and its
// change per column, both set up once in double precision and rounded; a
// column is then a multiply-add per attribute, no division.
namespace {

// Fraction bits: the minor coordinate in 1/2^32 pixel (the 16.16 value
// shifted by 16), colours and Z in 1/2^24 of their unit, texel positions in
// 1/2^16 of their 16.16 unit. The rounding of the step adds at most half a
// unit per column, far below what the coverage (1/256 of a pixel), the
// rounding of a channel or of Z, or a texel position's 1/65536 can show.
constexpr int kMinorBits = 16, kColourBits = 24, kZBits = 24, kUvBits = 16;

// A linear attribute: its fixed-point value k columns after the first drawn.
struct Lin {
  int64_t base = 0, step = 0;
  int64_t at(int64_t k) const { return base + k * step; }
};

inline int64_t round_to_int(double v) { return floor_int(v + 0.5); }

// The attribute from v0 (at the start point) to v1 (at the end point),
// with `bits` fraction bits; t0 is the first column's place on the line (0
// to 1) and dt its change per column.
inline Lin lin(double v0, double v1, int bits, double t0, double dt) {
  const double scale = static_cast<double>(int64_t{1} << bits);
  return {round_to_int((v0 + t0 * (v1 - v0)) * scale), round_to_int(dt * (v1 - v0) * scale)};
}

// Rounded to an 8-bit channel (as to8()), to Z (as to_z()).
inline int chan_of(int64_t v) {
  const int64_t x = (v + (int64_t{1} << (kColourBits - 1))) >> kColourBits;
  return x < 0 ? 0 : x > 255 ? 255 : static_cast<int>(x);
}
inline uint32_t z_of_fix(int64_t v) {
  const int64_t x = (v + (int64_t{1} << (kZBits - 1))) >> kZBits;
  return x < 0 ? 0u : x > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(x);
}

// The point of the segment nearest a pixel's centre, for a texture sampled
// on the ideal line: linear in the pixel (i, j) relative to a base pixel
// (ib, jb) until it reaches an end point. t is the point's place on the
// segment in 1/2^32, x and y the point in 1/2^32 pixel.
struct Nearest {
  int64_t ib = 0, jb = 0;
  int64_t t0 = 0, ti = 0, tj = 0;
  int64_t x0 = 0, xi = 0, xj = 0;
  int64_t y0 = 0, yi = 0, yj = 0;
  int64_t xa = 0, ya = 0, xb = 0, yb = 0;   // the end points, 16.16

  void setup(const RVertex& a, const RVertex& b) {
    xa = a.x;
    ya = a.y;
    xb = b.x;
    yb = b.y;
    ib = a.x >> 16;
    jb = a.y >> 16;
    const double dx = (xb - xa) / 65536.0, dy = (yb - ya) / 65536.0;
    const double len2 = dx * dx + dy * dy;
    const double r = len2 > 0 ? 1.0 / len2 : 0.0;
    // The base pixel's centre from the start point, in pixels.
    const double px = ib + 0.5 - xa / 65536.0, py = jb + 0.5 - ya / 65536.0;
    const double tb = (px * dx + py * dy) * r;
    constexpr double S = 4294967296.0;
    t0 = round_to_int(tb * S);
    ti = round_to_int(dx * r * S);
    tj = round_to_int(dy * r * S);
    x0 = xa * 65536 + round_to_int(tb * dx * S);
    xi = round_to_int(dx * dx * r * S);
    xj = round_to_int(dx * dy * r * S);
    y0 = ya * 65536 + round_to_int(tb * dy * S);
    yi = xj;
    yj = round_to_int(dy * dy * r * S);
  }
  // The nearest point to pixel (i, j) in 16.16 pixels.
  void at(int64_t i, int64_t j, int64_t& nx, int64_t& ny) const {
    const int64_t di = i - ib, dj = j - jb;
    const int64_t t = t0 + di * ti + dj * tj;
    if (t <= 0) {
      nx = xa;
      ny = ya;
    } else if (t >= (int64_t{1} << 32)) {
      nx = xb;
      ny = yb;
    } else {
      nx = (x0 + di * xi + dj * xj) >> 16;
      ny = (y0 + di * yi + dj * yj) >> 16;
    }
  }
};

}  // namespace

void aaline_rows(const RCtx& ctx, const RVertex& a, const RVertex& b, bool edge, Rows own) {
  (void)edge;   // lines and edges sample a texture without coordinates alike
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
  bool xmajor = std::llabs(dX) >= std::llabs(dY);
  // Columns (rows) whose centre lies in [min, max) of the major coordinate.
  const int64_t A = xmajor ? a.x : a.y, B = xmajor ? b.x : b.y;
  int64_t mn = std::min(A, B), mx = std::max(A, B);
  int64_t lo = static_cast<int64_t>(ceil_div(static_cast<i128>(mn) - 32768, 65536));
  int64_t hi = static_cast<int64_t>(ceil_div(static_cast<i128>(mx) - 32768, 65536)) - 1;
  clip_major(c, xmajor, lo, hi);
  if (lo > hi) return;
  // The first column's place on the line and the change per column (the
  // centres lie inside the segment, so 0 <= t <= 1 without a clamp).
  const double dmaj = static_cast<double>(B - A);
  const double t0 = (static_cast<double>(lo) * 65536.0 + 32768.0 - static_cast<double>(A)) / dmaj;
  const double dt = lo < hi ? 65536.0 / dmaj : 0.0;
  // The minor coordinate less half a pixel: pixels floor(o) and floor(o)+1
  // share the column by its fraction.
  const double oa = (xmajor ? a.y : a.x) - 32768.0, ob = (xmajor ? b.y : b.x) - 32768.0;
  const Lin minor = lin(oa, ob, kMinorBits, t0, dt);
  const Lin z = s.k.z ? lin(a.z, b.z, kZBits, t0, dt) : Lin{};
  Lin col[6];
  if (s.k.colour)
    for (int i = 0; i < 3; i++) col[i] = lin(chan(a.c, 16 - 8 * i), chan(b.c, 16 - 8 * i), kColourBits, t0, dt);
  if (s.k.colour2)
    for (int i = 0; i < 3; i++)
      col[3 + i] = lin(chan(a.c2, 16 - 8 * i), chan(b.c2, 16 - 8 * i), kColourBits, t0, dt);
  const bool uv = s.k.texture && s.k.uv, affine = uv && !s.k.persp;
  Lin lu, lv;
  if (affine) {
    lu = lin(a.u, b.u, kUvBits, t0, dt);
    lv = lin(a.v, b.v, kUvBits, t0, dt);
  }
  const bool point = needs_point(s);
  Nearest near;
  if (point) near.setup(a, b);
  // The columns, with the axis fixed at compile time.
  auto columns = [&](auto major) __attribute__((always_inline)) {
    constexpr bool XMAJOR = decltype(major)::value;
    // Columns go in runs: first the place of each on the line, with its Z and
    // colour cells fetched (an edge drawn over what the worker threads have
    // just drawn finds them in other cores' caches); then its two pixels, in
    // order.
    constexpr int kRun = 16;
    int64_t n0s[kRun];
    int covs[kRun];
    uint32_t zs[kRun];
    const bool zb = c.zb && c.zw > 0 && c.zh > 0;
    const uintptr_t zaddr = reinterpret_cast<uintptr_t>(c.zb), daddr = reinterpret_cast<uintptr_t>(c.dst);
    for (int64_t m0 = lo; m0 <= hi; m0 += kRun) {
      const int n = static_cast<int>(std::min<int64_t>(kRun, hi - m0 + 1));
      BOARD_STAT(ST_AA_COLUMNS, n);
      for (int k = 0; k < n; k++) {
        const int64_t m = m0 + k;
        // The minor coordinate in 1/256 pixel, rounded.
        const int64_t w = (minor.at(m - lo) + (int64_t{1} << (kMinorBits + 7))) >> (kMinorBits + 8);
        const int64_t n0 = w >> 8;
        n0s[k] = n0;
        covs[k] = static_cast<int>(w & 255);
        zs[k] = s.k.z ? z_of_fix(z.at(m - lo)) : f.z;
        for (int h = 0; h < 2; h++) {
          const int64_t pi = XMAJOR ? m : n0 + h, pj = XMAJOR ? n0 + h : m;
          // (a prefetch never faults: the address is only worked out in
          // whole numbers, and may lie outside the buffers)
          if (zb)
            __builtin_prefetch(reinterpret_cast<const void*>(
                zaddr + static_cast<uintptr_t>(pj * c.zw + pi) * sizeof(uint32_t)));
          __builtin_prefetch(
              reinterpret_cast<const void*>(daddr + static_cast<uintptr_t>(pj * c.dw + pi) * sizeof(uint16_t)), 1);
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
          const int64_t i = XMAJOR ? m : nn, j = XMAJOR ? nn : m;
          // (the major coordinate lies inside the clip already)
          if (XMAJOR ? (j < c.cy0 || j >= c.cy1) : (i < c.cx0 || i >= c.cx1)) continue;
          if (!own.has(j) || z_fails(c, zs[k], i, j)) continue;
          if (!attrs) {
            attrs = true;
            const int64_t kk = m - lo;
            if (s.k.colour) {
              f.r = chan_of(col[0].at(kk));
              f.g = chan_of(col[1].at(kk));
              f.b = chan_of(col[2].at(kk));
            }
            if (s.k.colour2) {
              f.r2 = chan_of(col[3].at(kk));
              f.g2 = chan_of(col[4].at(kk));
              f.b2 = chan_of(col[5].at(kk));
            }
            if (s.k.z) f.z = zs[k];
            if (affine) {
              f.pu = tex_pos(lu.at(kk) >> kUvBits, c.umult, c.soff);
              f.pv = tex_pos(lv.at(kk) >> kUvBits, c.vmult, c.toff);
            } else if (uv) {
              // Perspective: u*q, v*q and q at the column's place, divided
              // (only the texel position is taken).
              const double d = XMAJOR ? s.dxp : s.dyp, base = XMAJOR ? s.xa : s.ya;
              double at[A_N] = {};
              line_attrs(s, std::min(std::max((m + 0.5 - base) / d, 0.0), 1.0), at);
              Frag tf = f;
              make_frag(c, s.k, at, 0, 0, tf);
              f.pu = tf.pu;
              f.pv = tf.pv;
            }
          }
          if (point) {
            int64_t nx, ny;
            near.at(i, j, nx, ny);
            f.pu = nx + c.soff;
            f.pv = ny + c.toff;
          }
          f.cov = cv[h];
          BOARD_STAT(ST_AA_PIXELS, 1);
          shade(c, static_cast<int>(i), static_cast<int>(j), f);
        }
      }
    }
  };
  if (xmajor)
    columns(std::true_type{});
  else
    columns(std::false_type{});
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
