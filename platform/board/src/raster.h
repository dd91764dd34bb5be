// The software rasterizer behind the board: triangles, lines, AA lines and
// edges, dots and squares into 5:6:5 buffers, with 32-bit Z, textures
// (5:6:5 or 4-bit palette), blending, ROPs and ordered dither.
#pragma once

#include <cstdint>

namespace vboard {

// A vertex record decoded from its words.
struct RVertex {
  int32_t x = 0, y = 0;     // 16.16 pixels
  uint32_t c = 0, c2 = 0;   // 0xAARRGGBB
  uint32_t z = 0;           // unsigned 16.16
  int32_t u = 0, v = 0;     // 16.16
  int32_t q = 0;
};

struct VType {
  int type = 0;
  int words = 0;
  int ic = -1, ic2 = -1, ix = -1, iy = -1, iz = -1, iu = -1, iv = -1, iq = -1;
};
// Layout of a vertex type, or null for an unknown type.
const VType* vtype(int type);
RVertex read_vertex(const VType& t, const uint32_t* w);

// Everything one primitive needs, resolved from the render state.
struct RCtx {
  // destination, clip rectangle [cx0, cx1) x [cy0, cy1)
  uint16_t* dst = nullptr;
  int dw = 0, dh = 0;
  int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  // Z
  uint32_t* zb = nullptr;   // null: no Z for this primitive
  int zw = 0, zh = 0;
  int zmode = 0;
  bool zwrite = false;
  // Bounds of the Z buffer's values (null: none kept): run k of row j, its
  // cells 8k to 8k+7, holds values from zbounds[2n] to zbounds[2n + 1], n
  // being j * zruns + k. Triangle rows keep them and skip rows that fail Z
  // against them everywhere.
  uint32_t* zbounds = nullptr;
  int zruns = 0;
  // vertex type
  bool has_colour = false, has_colour2 = false, has_uv = false, has_q = false, has_z = false;
  // source function: 0 colour, 1/2 texel, 3 texel*colour
  int src_func = 0;
  int reg_r = 255, reg_g = 255, reg_b = 255;   // registers, 8-bit
  // texture (tpx null: texels read as 0)
  const uint16_t* tpx = nullptr;
  int tstride = 0, trows = 0;   // texels per row, rows available
  bool tpal = false;
  const uint32_t* pal = nullptr;
  int32_t umask = 0, vmask = 0;
  bool uclamp = false, vclamp = false;
  uint32_t umult = 0x10000, vmult = 0x10000;
  int32_t soff = 0, toff = 0;
  bool filter = false;
  // specular
  bool specular = false;
  uint32_t spec_rgb = 0;
  // blending: factors on a 255*65536 scale
  bool blend = false;
  int bsrc = 7, bdst = 0;
  int64_t a_n = 0xFF0000;   // min(A, 255.0) in 16.16, >= 0
  // factors that do not depend on the colours (codes 0, 2, 3, 4, 5, 7),
  // on the 255*65536 scale; -1 when the factor depends on a colour
  int64_t fs_n = -1, fd_n = -1;
  int alu = 12;
  bool dither = true;

  bool operator==(const RCtx&) const = default;
};

// Draws everything the worker threads still have queued.
void raster_flush();
// Runs job(ctx, y0, y1) over rows [y0, y1) that together make [0, rows)
// of `row_pixels` pixels each, after everything queued, and returns when all
// are done: shared among the worker threads when there are any and the rows
// hold enough pixels to be worth waking them for (so job must touch only
// its own rows), else on the calling thread.
void raster_rows(int64_t rows, int64_t row_pixels, void (*job)(void* ctx, int64_t y0, int64_t y1), void* ctx);
void draw_triangle(const RCtx& c, const RVertex& v0, const RVertex& v1, const RVertex& v2);
void draw_line(const RCtx& c, const RVertex& a, const RVertex& b);
// AA line (edge = false) or AA edge (edge = true: texture-reading source
// functions sample at the nearest point of the ideal line).
void draw_aaline(const RCtx& c, const RVertex& a, const RVertex& b, bool edge);
void draw_dot(const RCtx& c, const RVertex& v);
void draw_square(const RCtx& c, const RVertex& v, int32_t size);

// Raw buffer operations (no scissor, blend, dither or Z). Fills are queued
// for the worker threads like the primitives; copies act at once.
void draw_fill16(uint16_t* px, int w, int h, int x, int y, int rw, int rh, uint16_t value);
// Rows tested against bounds of Z, and rows left out, so far (every thread's
// counts summed).
void zbound_counts(uint64_t& tested, uint64_t& hidden);

// A fill of a Z buffer keeps its bounds (as RCtx::zbounds, a run per 8
// cells of each row) when they are given.
void draw_fill32(uint32_t* px, int w, int h, int x, int y, int rw, int rh, uint32_t value,
                 uint32_t* bounds = nullptr);
void copy_rect16(uint16_t* px, int w, int h, int rop, int dx, int dy, int rw, int rh, int sx,
                 int sy);

}  // namespace vboard
