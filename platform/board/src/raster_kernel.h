// Row kernels of the triangle rasterizer: the state one row carries, and the
// vector kernels that draw a row exactly as the scalar one does.
#pragma once

#include <cstdint>

#include "raster.h"
#include "raster_pixel.h"

namespace vboard {

struct Row;
typedef void (*RowFn)(const RCtx&, Row&, Frag&);

// One row of a triangle: pixels [lo, hi] of row j, and the accumulators at
// pixel lo (16.16 colours, 16.16 Z, texel positions in 32.32 for affine
// mapping, u*q, v*q and q for perspective).
struct Row {
  int64_t lo = 0, hi = 0;
  int j = 0;
  int32_t col[6] = {}, dcol[6] = {};
  int64_t z = 0, dz = 0;
  int64_t pu = 0, pv = 0, dpu = 0, dpv = 0;
  double uq = 0, vq = 0, q = 1, duq = 0, dvq = 0, dq = 0, mu = 1, mv = 1;
  // The scalar kernel for the same state: a vector kernel hands it the
  // pixels it does not draw itself.
  RowFn scalar = nullptr;
};

enum { COORD_AFFINE, COORD_PERSP, COORD_SCREEN };

// The scalar kernel for a state: any state, any coordinates.
RowFn pick_row(const RCtx& c, int coord, bool zb);

// The AVX2 kernel for a state (colour source, or texel or modulate source
// with affine or perspective coordinates; ALU copy; blend factors that do not
// depend on the colours), or null when there is none or the processor lacks AVX2. Its
// output equals the scalar kernel's bit for bit.
RowFn pick_row_avx2(const RCtx& c, int coord, bool zb);

// True when every one of n whole runs of 8 Z cells from run k fails the Z
// test (kZPass bits `pass`) against the runs' bounds (low, high pairs)
// everywhere: z is the row's 16.16 Z at the first cell of run k, dz its
// step per cell (within +-2^62 over the runs).
bool z_runs_fail(const uint32_t* bounds, int64_t k, int64_t n, int64_t z, int64_t dz, unsigned pass);
// True when the processor has AVX2 (for the vector helpers below).
bool have_avx2();
// z_runs_fail() four runs at a time, where z + 0x8000 lies in [0, 2^48)
// over all n runs and n is a multiple of 4. Only where have_avx2().
bool z_runs_fail_avx2(const uint32_t* bounds, int64_t k, int64_t n, int64_t z, int64_t dz, unsigned pass);

}  // namespace vboard
