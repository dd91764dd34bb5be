// Raw buffer operations: fills (queued for the worker threads like the
// primitives) and copies with a ROP (at once). No scissor, blend, dither or
// Z: the buffer's cells are written as they are given.
#include <algorithm>
#include <cstring>
#include <vector>

#include "raster_internal.h"
#include "raster_stats.h"

namespace vboard {

namespace {
// The bounds of row j's runs of 8 Z cells after a fill of [x, x + rw): a
// run filled whole holds the value alone, one filled in part holds it too.
void fill_bounds(const Tri::Fill& f, int64_t j) {
  const int64_t runs = (f.w + 7) / 8, x1 = static_cast<int64_t>(f.x) + f.rw - 1;
  uint32_t* b = f.bounds + 2 * j * runs;
  for (int64_t k = f.x / 8; k <= x1 / 8; k++) {
    if (k * 8 >= f.x && std::min<int64_t>(k * 8 + 7, f.w - 1) <= x1) {
      b[2 * k] = b[2 * k + 1] = f.value;
    } else {
      b[2 * k] = std::min(b[2 * k], f.value);
      b[2 * k + 1] = std::max(b[2 * k + 1], f.value);
    }
  }
}
}  // namespace

void fill_rows(const Tri::Fill& f, int64_t j0, int64_t j1, Rows own) {
  for (int64_t j = j0; j <= j1; j++) {
    if (!own.has(j)) continue;
    const size_t at = static_cast<size_t>(j) * static_cast<size_t>(f.w) + static_cast<size_t>(f.x);
    if (f.wide) {
      std::fill_n(static_cast<uint32_t*>(f.px) + at, f.rw, f.value);
      if (f.bounds) fill_bounds(f, j);
    } else
      std::fill_n(static_cast<uint16_t*>(f.px) + at, f.rw, static_cast<uint16_t>(f.value));
  }
}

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
void draw_fill(void* px, bool wide, int w, int h, int x, int y, int rw, int rh, uint32_t value,
               uint32_t* bounds = nullptr) {
  if (!clip_rect(w, h, x, y, rw, rh)) return;
  BOARD_STAT(wide ? ST_ZFILLS : ST_FILLS, 1);
  BOARD_STAT(wide ? ST_ZFILL_PIXELS : ST_FILL_PIXELS, int64_t{rw} * rh);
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
  t.fill.bounds = bounds;
  if (g_raster_threads <= 1) {
    raster_flush();
    fill_rows(t.fill, t.j0, t.j1, Rows{});
    return;
  }
  if (queue_reads(px)) raster_flush();
  t.threads = g_raster_threads;
  queue_push(t);
}
}  // namespace

void draw_fill16(uint16_t* px, int w, int h, int x, int y, int rw, int rh, uint16_t value) {
  draw_fill(px, false, w, h, x, y, rw, rh, value);
}
void draw_fill32(uint32_t* px, int w, int h, int x, int y, int rw, int rh, uint32_t value, uint32_t* bounds) {
  draw_fill(px, true, w, h, x, y, rw, rh, value, bounds);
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
  BOARD_STAT(ST_COPY_PIXELS, cw * ch);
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
      for (int64_t i = 0; i < cw; i++) d[i] = static_cast<uint16_t>(rop_bits<unsigned>(code, s[i], d[i]));
    }
  }
}

}  // namespace vboard
