// Span shading: the scalar row kernels of the triangle rasterizer, one per
// kind of state, each drawing pixels [lo, hi] of a row with the pixel
// operations of raster_pixel.h in their order there. The accumulators step
// per pixel by adding (colours and Z 16.16, affine texel positions 32.32,
// perspective u*q, v*q and q in double), so a row's pixels come out the
// same whichever kernel draws them.
#include <algorithm>

#include "raster_kernel.h"
#include "raster_stats.h"

namespace vboard {
namespace {

// dither_pack() by table, for the kernels' inner loops: a channel's field
// under each dither cell. Row d of 17: the 16 cells of the matrix (row-major),
// then none.
struct PackTables {
  uint16_t r[17][256], g[17][256], b[17][256];
  PackTables() {
    for (int d = 0; d < 17; d++) {
      const int m = d < 16 ? kBayer[d >> 2][d & 3] : 0;
      for (int v = 0; v < 256; v++) {
        r[d][v] = static_cast<uint16_t>(dither5(v, m) << 11);
        g[d][v] = static_cast<uint16_t>(dither6(v, m) << 5);
        b[d][v] = static_cast<uint16_t>(dither5(v, m));
      }
    }
  }
  uint16_t pack(int d, int red, int green, int blue) const { return r[d][red] | g[d][green] | b[d][blue]; }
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
  const int j = w.j;
  const PackTables& pk = packs();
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
      zval = z_of(w.z);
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
    if constexpr (ZB) BOARD_STAT(ST_ZPASS, 1);
    int r, g, b;
    if constexpr (SRC != 1) {
      f.r = colour_of(w.col[0]);
      f.g = colour_of(w.col[1]);
      f.b = colour_of(w.col[2]);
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
        pu = persp_pos(w.uq, rq, w.mu, c.soff);
        pv = persp_pos(w.vq, rq, w.mv, c.toff);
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
        r = modulate(r, f.r);
        g = modulate(g, f.g);
        b = modulate(b, f.b);
      }
    }
    if constexpr (!SIMPLE) {
      if (c.specular) {
        f.r2 = colour_of(w.col[3]);
        f.g2 = colour_of(w.col[4]);
        f.b2 = colour_of(w.col[5]);
        r = add_specular(r, f.r2);
        g = add_specular(g, f.g2);
        b = add_specular(b, f.b2);
      }
      for (int k = 3; k < 6; k++) w.col[k] += w.dcol[k];
      int dr, dg, db;
      unpack565(dst[i], dr, dg, db);
      blend_and_rop(c, r, g, b, dr, dg, db);
    }
    dst[i] = pk.pack(c.dither ? drow | static_cast<int>(i & 3) : 16, r, g, b);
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

}  // namespace

RowFn pick_row(const RCtx& c, int coord, bool zb) {
  const bool simple = !c.blend && !c.specular && c.alu == 12;
  if (c.src_func == 0) return pick_zs<0, COORD_SCREEN, false>(zb, simple);
  if (c.src_func == 3) return pick_coord<3>(coord, c.filter, zb, simple);
  return pick_coord<1>(coord, c.filter, zb, simple);
}

}  // namespace vboard
