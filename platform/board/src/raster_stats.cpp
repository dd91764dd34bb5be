// The rasterizer's per-frame counters (raster_stats.h) and their file.
#include "raster_stats.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <plat/board.h>
#include <plat/core.h>

#include "raster_internal.h"

namespace vboard {

// Gathers the counters of all counting threads in one registry and writes them as a text report at
// exit. A thread's first count registers its block through new_block(); the end of a StatPresent
// closes the frame with stats_frame_end(), which moves the blocks into the total and zeroes them.
// stats() and write_stats() read only that total, so counts made since the last frame end don't
// show. The registry's mutex guards the block list and the total but not a thread's writes to its
// own block, so blocks are read or cleared only after raster_flush().
bool g_stats_on = false;

namespace {

struct Registry {
  std::mutex mu;
  std::vector<StatBlock*> blocks;   // one per thread that counted, never freed
  StatBlock total;                  // the frames presented so far
  long frames = 0;
  std::string path;
  bool hooked = false;
};
Registry& reg() {
  static Registry* r = new Registry();   // alive for the exit hooks
  return *r;
}

StatBlock* new_block() {
  StatBlock* b = new StatBlock();
  Registry& r = reg();
  std::lock_guard<std::mutex> lk(r.mu);
  r.blocks.push_back(b);
  return b;
}

// Indexed by StatField, so the order must follow that enum; a name left out would leave a null
// pointer for stats() to turn into a string.
const char* const kFieldNames[ST_FIELDS] = {
    "triangles",      "triangle_rows", "triangle_pixels", "zpass_pixels",   "zhidden_rows", "lines",
    "aa_lines",       "aa_edges",      "aa_columns",      "aa_pixels",      "aa_on_caller", "flushes",
    "fills",          "fill_pixels",   "zfills",          "zfill_pixels",   "fills_left_out", "copy_pixels",
    "blit_pixels",    "presents",      "present_pixels",  "present_us",
};

int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

StatBlock& stats_here() {
  static thread_local StatBlock* mine = new_block();
  return *mine;
}

void stats_tri_row(const Tri& t, int64_t n) {
  const RCtx& c = *t.c;
  // src_func 0 splits into flat or Gouraud by whether colour is interpolated, 3 stays 3, and other
  // values count as plain texel. A filtered, perspective, Z-tested, unblended src_func 3 row on
  // the vector kernel gives 3 + 4 + 16 + 32 + 64 = 119, named
  // "avx2.texel*colour.bilinear.persp.opaque.z".
  unsigned k = c.src_func == 0 ? (t.k.colour ? 1u : 0u) : c.src_func == 3 ? 3u : 2u;
  if (c.src_func != 0 && c.filter) k |= SK_BILINEAR;
  if (c.blend || c.specular || c.alu != 12) k |= SK_BLEND;
  if (t.zb) k |= SK_Z;
  if (t.coord == COORD_PERSP) k |= SK_PERSP;
  if (t.scalar) k |= SK_VECTOR;
  StatBlock& b = stats_here();
  b.v[ST_TRI_ROWS]++;
  b.v[ST_TRI_PIXELS] += static_cast<uint64_t>(n);
  b.kernel_pixels[k] += static_cast<uint64_t>(n);
}

void stats_start() {
  const std::string& path = plat::options().board_stats;
  g_stats_on = !path.empty();
  if (path.empty()) return;
  Registry& r = reg();
  r.path = path;
  // One hook is enough even if this runs again: it reads the path at exit, so the last path set is
  // the one written.
  if (!r.hooked) {
    r.hooked = true;
    plat::on_exit([] {
      if (!plat::board::write_stats(reg().path))
        std::fprintf(stderr, "[plat] cannot write %s\n", reg().path.c_str());
    });
  }
}

void stats_frame_end() {
  // Must come before the lock, since a thread counting for the first time takes the same mutex in
  // new_block().
  raster_flush();   // (already done before any presentation: the workers are idle)
  Registry& r = reg();
  std::lock_guard<std::mutex> lk(r.mu);
  for (StatBlock* b : r.blocks) {
    for (int i = 0; i < ST_FIELDS; i++) r.total.v[i] += b->v[i];
    for (unsigned k = 0; k < SK_KINDS; k++) r.total.kernel_pixels[k] += b->kernel_pixels[k];
    *b = StatBlock();
  }
  r.frames++;
}

StatPresent::StatPresent(int64_t pixels) {
  if (!g_stats_on) return;
  StatBlock& b = stats_here();
  b.v[ST_PRESENTS]++;
  b.v[ST_PRESENT_PIXELS] += static_cast<uint64_t>(pixels);
  t0 = now_us();
}

StatPresent::~StatPresent() {
  // t0 keeps its -1 when counting was off at construction, and then no frame is counted. The time
  // is added before the frame is closed, so it belongs to the frame it measures.
  if (t0 < 0) return;
  stats_here().v[ST_PRESENT_US] += static_cast<uint64_t>(now_us() - t0);
  stats_frame_end();
}

std::string stat_kernel_name(unsigned k) {
  static const char* const src[] = {"flat", "gouraud", "texel", "texel*colour"};
  std::string s = (k & SK_VECTOR) ? "avx2." : "scalar.";
  s += src[k & SK_SRC_MASK];
  if ((k & SK_SRC_MASK) >= 2) s += (k & SK_BILINEAR) ? ".bilinear" : ".point";
  if (k & SK_PERSP) s += ".persp";
  s += (k & SK_BLEND) ? ".blend" : ".opaque";
  if (k & SK_Z) s += ".z";
  return s;
}

}  // namespace vboard

namespace plat::board {

Stats stats() {
  using namespace vboard;
  Registry& r = reg();
  std::lock_guard<std::mutex> lk(r.mu);
  Stats s;
  s.frames = r.frames;
  for (int i = 0; i < ST_FIELDS; i++) s.totals.emplace_back(kFieldNames[i], r.total.v[i]);
  // Kernel kinds that drew nothing are left out, so Stats::get() answers 0 for them just as for an
  // unknown name.
  for (unsigned k = 0; k < SK_KINDS; k++)
    if (r.total.kernel_pixels[k]) s.totals.emplace_back("pixels." + stat_kernel_name(k), r.total.kernel_pixels[k]);
  return s;
}

uint64_t Stats::get(const std::string& name) const {
  for (const auto& [n, v] : totals)
    if (n == name) return v;
  return 0;
}

bool write_stats(const std::string& path) {
  const Stats s = stats();
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = std::fprintf(f, "# board counters: name, average per frame, total over the frames\nframes %ld\n",
                         s.frames) > 0;
  // With no frames the divisor is 1, which avoids dividing by zero. 600 triangles over 3 frames
  // print as "triangles 200.0 600".
  const double n = s.frames > 0 ? static_cast<double>(s.frames) : 1.0;
  for (const auto& [name, v] : s.totals)
    ok = ok && std::fprintf(f, "%s %.1f %llu\n", name.c_str(), static_cast<double>(v) / n,
                            static_cast<unsigned long long>(v)) > 0;
  // Buffered output may fail only when it is written out here, so closing counts towards success.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

void reset_stats() {
  using namespace vboard;
  raster_flush();
  Registry& r = reg();
  std::lock_guard<std::mutex> lk(r.mu);
  // The blocks are cleared along with the total, or counts of an unfinished frame would turn up in
  // the first frame after the reset.
  for (StatBlock* b : r.blocks) *b = StatBlock();
  r.total = StatBlock();
  r.frames = 0;
}

}  // namespace plat::board
