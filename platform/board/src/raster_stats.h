// Per-frame counters of the rasterizer (PLAT_BOARD_STATS): what a frame
// draws, counted where it is drawn. Off unless the run control names a file;
// off, each counting site is one test of a flag that never changes. Each
// thread counts into a block of its own (no shared writes in the pixel
// loops); the blocks are summed when a frame is presented, after the queue
// has been flushed.
#pragma once

#include <cstdint>
#include <string>

namespace vboard {

struct Tri;
struct RCtx;

// What a triangle row's kernel is, as bits (see stat_kernel_name()).
enum : unsigned {
  SK_SRC_MASK = 3,        // 0 flat colour, 1 Gouraud, 2 texel, 3 texel*colour
  SK_BILINEAR = 1u << 2,  // textured: bilinear filter (else point sampled)
  SK_BLEND = 1u << 3,     // blending (or specular or a ROP other than copy)
  SK_Z = 1u << 4,         // Z tested
  SK_PERSP = 1u << 5,     // perspective texel positions
  SK_VECTOR = 1u << 6,    // the AVX2 kernel (which hands short or odd pieces to the scalar one)
  SK_KINDS = 1u << 7,
};

enum StatField {
  ST_TRIANGLES,        // triangles set up (with rows inside the clip)
  ST_TRI_ROWS,         // triangle rows with pixels
  ST_TRI_PIXELS,       // triangle pixels, all kernels
  ST_ZPASS,            // triangle pixels under a Z test that passed it (or had no Z cell)
  ST_ZHIDDEN_ROWS,     // triangle rows not drawn: the bounds of Z show they fail Z everywhere
  ST_LINES,            // lines
  ST_AA_LINES,         // AA lines
  ST_AA_EDGES,         // AA edges
  ST_AA_COLUMNS,       // AA columns (rows for y-major) stepped, by every thread that steps them
  ST_AA_PIXELS,        // AA pixels shaded (inside the clip, passed Z)
  ST_AA_ON_CALLER,     // AA lines and edges drawn in order by the calling thread while there are workers
  ST_FLUSHES,          // waits for the workers to finish what was queued
  ST_FILLS,            // fills of colour buffers
  ST_FILL_PIXELS,
  ST_ZFILLS,           // fills of Z buffers
  ST_ZFILL_PIXELS,
  ST_FILLS_LEFT_OUT,   // fills (of either kind) left out: a later fill covered them before anything else came
  ST_COPY_PIXELS,      // copies within a surface (VL copy)
  ST_BLIT_PIXELS,      // copies between display buffers (BltDisplayBuffer)
  ST_PRESENTS,
  ST_PRESENT_PIXELS,
  ST_PRESENT_US,       // microseconds spent presenting
  ST_FIELDS
};

static_assert(ST_AA_EDGES == ST_AA_LINES + 1, "an AA line's field, plus one for an edge");

struct StatBlock {
  uint64_t v[ST_FIELDS] = {};
  uint64_t kernel_pixels[SK_KINDS] = {};
};

// Set once, before the first frame is drawn, when PLAT_BOARD_STATS names a file.
extern bool g_stats_on;
// The calling thread's block.
StatBlock& stats_here();

#define BOARD_STAT(field, n)                                                  \
  do {                                                                        \
    if (__builtin_expect(::vboard::g_stats_on, 0))                            \
      ::vboard::stats_here().v[(field)] += static_cast<uint64_t>(n);           \
  } while (0)

// A triangle row of n pixels drawn by t's kernel.
void stats_tri_row(const Tri& t, int64_t n);
#define BOARD_STAT_ROW(t, n)                                      \
  do {                                                            \
    if (__builtin_expect(::vboard::g_stats_on, 0)) ::vboard::stats_tri_row(t, n); \
  } while (0)

// The name of a kernel's bits, e.g. "avx2.texel.bilinear.blend.z".
std::string stat_kernel_name(unsigned k);

// Reads the run control (once per board layer start).
void stats_start();
// Sums every thread's block into the frame totals and counts a frame.
void stats_frame_end();

// Times a presentation of n pixels; the frame ends when it is done.
struct StatPresent {
  explicit StatPresent(int64_t pixels);
  ~StatPresent();
  int64_t t0 = -1;
};

}  // namespace vboard
