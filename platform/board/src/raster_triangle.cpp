// Triangles: vertex records, the set-up of a triangle's edges and
// attribute planes, and its rows handed to the row kernels.
//
// Coordinates are 16.16 pixels; pixel (i, j) has its centre at
// (i + 0.5, j + 0.5). A pixel is drawn when its centre lies inside all
// three edges, or on an edge that is a top edge (horizontal, the inside
// below it) or a left edge (the inside to its right): the top-left rule,
// exact in integers, so triangles that share an edge draw each of its
// pixels once. Attributes are planes a + ddx * x + ddy * y in double
// precision, evaluated in one fixed order; the row kernels then step them
// per pixel in fixed point (raster_kernel.h). The output depends only on
// the inputs, never on timing or threads.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "raster_internal.h"
#include "raster_kernel.h"
#include "raster_stats.h"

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

// ---- edges ---------------------------------------------------------------------
namespace {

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

// ---- rows --------------------------------------------------------------------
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

// Rows tested against the bounds of Z and rows left out, counted by each
// thread in a block of its own (read, while they may change, by the thread
// that weighs whether the bounds are worth keeping). Blocks are never freed.
struct alignas(64) ZBoundCount {
  std::atomic<uint64_t> tested{0}, hidden{0};
};
std::mutex g_zcount_lock;
std::vector<ZBoundCount*>& zcount_blocks() {
  static auto* v = new std::vector<ZBoundCount*>();
  return *v;
}
ZBoundCount& zcount_here() {
  thread_local ZBoundCount* mine = nullptr;
  if (!mine) {
    mine = new ZBoundCount();
    std::lock_guard<std::mutex> g(g_zcount_lock);
    zcount_blocks().push_back(mine);
  }
  return *mine;
}
inline void count(std::atomic<uint64_t>& n) { n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

// True when new Z values from a to b (either way round) fail the Z test
// (kZPass bits `pass`) against every stored value from lo to hi.
inline bool run_fails(unsigned pass, uint32_t a, uint32_t b, uint32_t lo, uint32_t hi) {
  const uint32_t nmin = std::min(a, b), nmax = std::max(a, b);
  if ((pass & 1) && nmin < hi) return false;                  // some new value below some stored one
  if ((pass & 2) && nmin <= hi && lo <= nmax) return false;   // some equal
  if ((pass & 4) && nmax > lo) return false;                  // some above
  return true;
}

}  // namespace

bool z_runs_fail(const uint32_t* bounds, int64_t k, int64_t n, int64_t z, int64_t dz, unsigned pass) {
  for (int64_t i = 0; i < n; i++) {
    const int64_t first = z + 8 * i * dz;
    if (!run_fails(pass, z_of(first), z_of(first + 7 * dz), bounds[2 * (k + i)], bounds[2 * (k + i) + 1]))
      return false;
  }
  return true;
}

namespace {

// True when every pixel of row w would fail the Z test against the bounds
// of the Z cells under it, run by run of 8 cells: the kernel would draw
// nothing there. (Z is linear along the row, so its values over a run lie
// between those at the run's ends.)
bool z_hidden(const RCtx& c, const Row& w) {
  if (w.j >= c.zh || w.hi >= c.zw) return false;   // (a pixel without a Z cell is drawn)
  constexpr i128 lim = i128{1} << 62;
  const i128 zend = static_cast<i128>(w.z) + static_cast<i128>(w.hi - w.lo) * w.dz;
  if (w.z < -lim || w.z > lim || zend < -lim || zend > lim) return false;
  const unsigned pass = static_cast<unsigned>(c.zmode) < 8 ? kZPass[c.zmode] : 0u;
  const uint32_t* bounds = c.zbounds + 2 * static_cast<size_t>(w.j) * static_cast<size_t>(c.zruns);
  // True when run k (which the row may cover in part) fails everywhere.
  auto fails = [&](int64_t k) {
    const int64_t x0 = std::max(w.lo, k * 8), x1 = std::min(w.hi, k * 8 + 7);
    return run_fails(pass, z_of(w.z + (x0 - w.lo) * w.dz), z_of(w.z + (x1 - w.lo) * w.dz), bounds[2 * k],
                     bounds[2 * k + 1]);
  };
  // The end runs (which the row may cover in part), then the whole runs
  // between, four at a time where the processor allows.
  const int64_t k0 = w.lo / 8, k1 = w.hi / 8;
  if (!fails(k0) || (k1 > k0 && !fails(k1))) return false;
  int64_t k = k0 + 1;
  const int64_t whole = k1 - k;
  if (whole >= 4 && g_raster_simd && have_avx2()) {
    const i128 first = static_cast<i128>(w.z) + 0x8000, last = zend + 0x8000;
    constexpr i128 range = i128{1} << 48;
    if (first >= 0 && last >= 0 && first < range && last < range) {
      const int64_t n = whole & ~int64_t{3};
      if (!z_runs_fail_avx2(bounds, k, n, w.z + (k * 8 - w.lo) * w.dz, w.dz, pass)) return false;
      k += n;
    }
  }
  return k >= k1 || z_runs_fail(bounds, k, k1 - k, w.z + (k * 8 - w.lo) * w.dz, w.dz, pass);
}

// The bounds of the runs of Z cells that row j's pixels [lo, hi] may have
// written, worked out afresh.
void keep_bounds(const RCtx& c, int64_t j, int64_t lo, int64_t hi) {
  if (j >= c.zh) return;
  const uint32_t* z = c.zb + static_cast<size_t>(j) * static_cast<size_t>(c.zw);
  uint32_t* bounds = c.zbounds + 2 * static_cast<size_t>(j) * static_cast<size_t>(c.zruns);
  const int64_t last = std::min<int64_t>(hi, c.zw - 1);
  for (int64_t k = lo / 8; k * 8 <= last; k++) {
    const int64_t end = std::min<int64_t>(k * 8 + 7, c.zw - 1);
    uint32_t a = UINT32_MAX, b = 0;
    for (int64_t i = k * 8; i <= end; i++) {
      a = std::min(a, z[i]);
      b = std::max(b, z[i]);
    }
    bounds[2 * k] = a;
    bounds[2 * k + 1] = b;
  }
}

void tri_row(const Tri& t, int64_t j, Row& w) {
  const RCtx& c = *t.c;
  int64_t lo = c.cx0, hi = c.cx1 - 1;
  bool ok = t.small ? row_span<int64_t>(t.e, static_cast<int>(j), lo, hi)
                    : row_span<i128>(t.e, static_cast<int>(j), lo, hi);
  if (!ok) return;
  BOARD_STAT_ROW(t, hi - lo + 1);
  if (t.zb && c.zbounds && j + 2 < c.zh) {
    // The bounds two rows on, about where that row will be (a prefetch
    // never faults, and these addresses lie in the buffer).
    const uint32_t* next = c.zbounds + 2 * (static_cast<size_t>(j + 2) * static_cast<size_t>(c.zruns));
    const int64_t k0 = std::min<int64_t>(lo / 8, c.zruns - 1), k1 = std::min<int64_t>(hi / 8, c.zruns - 1);
    __builtin_prefetch(next + 2 * k0);
    __builtin_prefetch(next + 2 * k1);
  }
  const double py = (j + 0.5) - t.y0;
  const double px = (lo + 0.5) - t.x0;
  auto start = [&](int s2) { return t.at0[s2] + t.ddx[s2] * px + t.ddy[s2] * py; };
  w.lo = lo;
  w.hi = hi;
  w.j = static_cast<int>(j);
  if (t.zb) {
    w.z = round_fix(start(A_Z));
    // (before the rest of the row is set up: most hidden rows are)
    if (c.zbounds) {
      ZBoundCount& n = zcount_here();
      count(n.tested);
      if (z_hidden(c, w)) {
        count(n.hidden);
        BOARD_STAT(ST_ZHIDDEN_ROWS, 1);
        return;
      }
    }
  }
  // Each colour interpolated, or the flat one.
  auto colour = [&](int first, bool interpolated, const int (&flat)[3]) {
    for (int s2 = 0; s2 < 3; s2++)
      w.col[first + s2] = interpolated ? static_cast<int32_t>(round_fix(start(A_R + first + s2))) : flat[s2] << 16;
  };
  colour(0, t.k.colour, {t.f.r, t.f.g, t.f.b});
  colour(3, t.k.colour2, {t.f.r2, t.f.g2, t.f.b2});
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
  if (t.zb && c.zbounds && c.zwrite) keep_bounds(c, j, lo, hi);
}

}  // namespace

void triangle_rows(const Tri& t, Rows own) {
  Row w = row_steps(t);
  for (int64_t b = t.j0 >> 3; b <= t.j1 >> 3; b++) {
    if (!own.has(b * 8)) continue;
    for (int64_t j = std::max(t.j0, b * 8); j <= std::min(t.j1, b * 8 + 7); j++) tri_row(t, j, w);
  }
}

void zbound_counts(uint64_t& tested, uint64_t& hidden) {
  tested = hidden = 0;
  std::lock_guard<std::mutex> g(g_zcount_lock);
  for (const ZBoundCount* b : zcount_blocks()) {
    tested += b->tested.load(std::memory_order_relaxed);
    hidden += b->hidden.load(std::memory_order_relaxed);
  }
}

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
  BOARD_STAT(ST_TRIANGLES, 1);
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
    if (queue_conflicts(c)) raster_flush();
    t.threads = g_raster_threads;
    queue_push(t);
    return;
  }
  raster_flush();
  triangle_rows(t, Rows{});
}

}  // namespace vboard
