// The present service: CPU frames into windows, the GL present hook, the
// menu strip, pacing, frame counting, screenshots and the frame limit.
#include "state.h"

#include <plat/audio.h>
#include <plat/display.h>
#include <plat/glcapture.h>

#include <SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <mutex>
#include <thread>

namespace w32 {

RECT menu_extent(HWND h);  // menu_ui.cpp: window area the menu draws (strip + open drop-down)

bool shot_overlay() {
  return plat::options().shot_overlay;
}

namespace {

bool g_stop_acted = false;

inline void put_rgba(uint8_t* d, uint8_t r, uint8_t g, uint8_t b) {
  d[0] = r;
  d[1] = g;
  d[2] = b;
  d[3] = 255;
}

// 5:6:5 to RGBA (each channel widened by repeating its top bits), for
// every value: one table read a pixel.
const uint32_t* rgba565() {
  static const uint32_t* table = [] {
    uint32_t* t = new uint32_t[65536];
    for (uint32_t v = 0; v < 65536; v++) {
      const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
      const uint8_t px[4] = {static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 2) | (g >> 4)),
                             static_cast<uint8_t>((b << 3) | (b >> 2)), 255};
      std::memcpy(&t[v], px, 4);
    }
    return t;
  }();
  return table;
}

// Reads pixel (x, y) of the source as RGBA.
inline void read_px(const uint8_t* row, int x, plat::PixelFormat fmt, uint8_t* d) {
  switch (fmt) {
    case plat::PixelFormat::RGB565: {
      const uint16_t v = static_cast<uint16_t>(row[x * 2] | (row[x * 2 + 1] << 8));
      std::memcpy(d, &rgba565()[v], 4);
      break;
    }
    case plat::PixelFormat::XRGB8888: {
      const uint8_t* p = row + x * 4;  // B G R X in memory
      put_rgba(d, p[2], p[1], p[0]);
      break;
    }
    case plat::PixelFormat::RGBA8888: {
      const uint8_t* p = row + x * 4;
      put_rgba(d, p[0], p[1], p[2]);
      break;
    }
    case plat::PixelFormat::RGBA8888As565: {
      const uint8_t* p = row + x * 4;
      put_rgba(d, static_cast<uint8_t>((p[0] & 0xF8) | p[0] >> 5), static_cast<uint8_t>((p[1] & 0xFC) | p[1] >> 6),
               static_cast<uint8_t>((p[2] & 0xF8) | p[2] >> 5));
      break;
    }
  }
}

#if defined(__SSE2__)
// Four RGBA pixels as a 5:6:5 picture shows them (RGBA8888As565), opaque.
inline __m128i cut565(__m128i v) {
  const __m128i q = _mm_and_si128(v, _mm_set1_epi32(0x00F8FCF8));
  const __m128i r_b = _mm_and_si128(_mm_srli_epi32(q, 5), _mm_set1_epi32(0x00070007));
  const __m128i g = _mm_and_si128(_mm_srli_epi32(q, 6), _mm_set1_epi32(0x00000300));
  return _mm_or_si128(_mm_or_si128(q, _mm_set1_epi32(static_cast<int>(0xFF000000u))), _mm_or_si128(r_b, g));
}
#endif

#if defined(__SSE2__)
// Eight 5:6:5 pixels widened to 8-bit channels as rgba565() does (the top
// bits repeated below), one channel in the low byte of each 16-bit lane.
inline void widen565(__m128i v, __m128i& r8, __m128i& g8, __m128i& b8) {
  const __m128i r5 = _mm_srli_epi16(v, 11);
  const __m128i g6 = _mm_and_si128(_mm_srli_epi16(v, 5), _mm_set1_epi16(63));
  const __m128i b5 = _mm_and_si128(v, _mm_set1_epi16(31));
  r8 = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
  g8 = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
  b8 = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
}
#endif

// n 5:6:5 pixels to RGBA, as rgba565() widens them, eight at a time where
// SSE2 is there.
void rgb565_row(const uint8_t* src, uint8_t* out, int n) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
  for (; x + 8 <= n; x += 8) {
    __m128i r8, g8, b8;
    widen565(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 2)), r8, g8, b8);
    const __m128i rg = _mm_or_si128(r8, _mm_slli_epi16(g8, 8)), ba = _mm_or_si128(b8, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + 16), _mm_unpackhi_epi16(rg, ba));
  }
#endif
  for (; x < n; ++x) read_px(src, x, plat::PixelFormat::RGB565, out + x * 4);
}

// rgb565_row into `out` and, in the same pass, the same pixels as B G R A
// (the X server's 24-bit visual) into `screen`.
void rgb565_row_twice(const uint8_t* src, uint8_t* out, uint8_t* screen, int n) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
  for (; x + 8 <= n; x += 8) {
    __m128i r8, g8, b8;
    widen565(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 2)), r8, g8, b8);
    const __m128i g8h = _mm_slli_epi16(g8, 8);
    const __m128i rg = _mm_or_si128(r8, g8h), ba = _mm_or_si128(b8, alpha);
    const __m128i bg = _mm_or_si128(b8, g8h), ra = _mm_or_si128(r8, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + 16), _mm_unpackhi_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + x * 4), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + x * 4 + 16), _mm_unpackhi_epi16(bg, ra));
  }
#endif
  for (; x < n; ++x) {
    read_px(src, x, plat::PixelFormat::RGB565, out + x * 4);
    const uint8_t* p = out + x * 4;
    const uint8_t bgra[4] = {p[2], p[1], p[0], 255};
    std::memcpy(screen + x * 4, bgra, 4);
  }
}

#if defined(__SSE2__)
// Four 32-bit pixels with their first and third bytes swapped (red and
// blue) and the fourth 255.
inline __m128i swap_rb_opaque(__m128i v) {
  const __m128i g = _mm_set1_epi32(0x0000FF00), lo = _mm_set1_epi32(0xFF), alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i r = _mm_slli_epi32(_mm_and_si128(v, lo), 16), b = _mm_and_si128(_mm_srli_epi32(v, 16), lo);
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(v, g), alpha), _mm_or_si128(r, b));
}
#endif

// n X8R8G8B8 pixels (B G R X in memory) to RGBA, four at a time where SSE2
// is there.
void xrgb_row(const uint8_t* s, uint8_t* d, int n) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 4 <= n; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4),
                     swap_rb_opaque(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4))));
#endif
  for (; x < n; ++x) read_px(s, x, plat::PixelFormat::XRGB8888, d + x * 4);
}

// n 32-bit pixels, RGBA, RGBA shown as 5:6:5 or X8R8G8B8 (`fmt`), into the
// kept picture as RGBA and, in the same pass, into `screen` as B G R A.
void rgb32_row_twice(const uint8_t* s, uint8_t* out, uint8_t* screen, int n, plat::PixelFormat fmt) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const bool bgrx = fmt == plat::PixelFormat::XRGB8888, cut = fmt == plat::PixelFormat::RGBA8888As565;
  for (; x + 4 <= n; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
    if (cut) v = cut565(v);
    const __m128i swapped = swap_rb_opaque(v), same = _mm_or_si128(v, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), bgrx ? swapped : same);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + x * 4), bgrx ? same : swapped);
  }
#endif
  for (; x < n; ++x) {
    read_px(s, x, fmt, out + x * 4);
    const uint8_t* p = out + x * 4;
    const uint8_t bgra[4] = {p[2], p[1], p[0], 255};
    std::memcpy(screen + x * 4, bgra, 4);
  }
}

// n RGBA pixels made opaque, as they are or (`cut`) shown as 5:6:5.
void rgba_row(const uint8_t* s, uint8_t* d, int n, bool cut) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), cut ? cut565(v) : _mm_or_si128(v, alpha));
  }
#endif
  for (; x < n; ++x) read_px(s, x, cut ? plat::PixelFormat::RGBA8888As565 : plat::PixelFormat::RGBA8888, d + x * 4);
}

// n pixels of a picture in `fmt` to RGBA.
void to_rgba_row(plat::PixelFormat fmt, const uint8_t* s, uint8_t* d, int n) {
  switch (fmt) {
    case plat::PixelFormat::RGB565: rgb565_row(s, d, n); break;
    case plat::PixelFormat::XRGB8888: xrgb_row(s, d, n); break;
    case plat::PixelFormat::RGBA8888: rgba_row(s, d, n, false); break;
    case plat::PixelFormat::RGBA8888As565: rgba_row(s, d, n, true); break;
  }
}

// A row of the letterbox rectangle from a picture row put in the screen's
// order (`line`, readable 8 pixels past the picture's width): each pixel
// the one under its centre, eight at a time by a permute where AVX2 is
// there (picked at run time; only this function is built for it).
#if defined(__x86_64__)
__attribute__((target("avx2"))) void gather_scaled_avx2(const Scale& sc, const uint32_t* line, uint32_t* out) {
  const int groups = sc.lw / 8;
  const int* p = sc.perm.data();
  const int* cols = sc.cols.data();
  for (int g = 0; g < groups; ++g, p += 9) {
    uint32_t* o = out + g * 8;
    if (p[0] < 0) {
      for (int j = 0; j < 8; ++j) o[j] = line[cols[g * 8 + j]];
      continue;
    }
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + p[0]));
    const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permutevar8x32_epi32(v, idx));
  }
  for (int i = groups * 8; i < sc.lw; ++i) out[i] = line[cols[i]];
}
#endif

void gather_scaled(const Scale& sc, const uint32_t* line, uint32_t* out) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    gather_scaled_avx2(sc, line, out);
    return;
  }
#endif
  const int n = sc.lw;
  const int* cols = sc.cols.data();
  for (int i = 0; i < n; ++i) out[i] = line[cols[i]];
}

// n pixels from `s` (or zeros, when s is null) to screen memory. The
// stores go past the cache where SSE2 has them: nothing here reads the
// screen again, and a full-screen picture is several times the cache. The
// writer ends with stream_fence(), so that the pixels are there for whoever
// it hands the screen to next (another thread, the X server).
void stream_row(uint32_t* d, const uint32_t* s, int n) {
  int i = 0;
#if defined(__SSE2__)
  for (; i < n && (reinterpret_cast<uintptr_t>(d + i) & 15) != 0; ++i) d[i] = s ? s[i] : 0;
  if (s) {
    for (; i + 4 <= n; i += 4)
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  } else {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), zero);
  }
#endif
  if (i >= n) return;
  if (s) std::memcpy(d + i, s + i, static_cast<size_t>(n - i) * 4);
  else std::memset(d + i, 0, static_cast<size_t>(n - i) * 4);
}

void stream_fence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// Rows r0 to r1 - 1 of the letterbox rectangle on screen `surf`, each the
// screen row `line` (sc.lw pixels, B G R A), the bars beside it black.
void put_scaled_rows(SDL_Surface* surf, const Scale& sc, int r0, int r1, const uint32_t* line) {
  uint8_t* base = static_cast<uint8_t*>(surf->pixels);
  for (int r = r0; r < r1; ++r) {
    uint32_t* d = reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(sc.y + r) * surf->pitch);
    stream_row(d, nullptr, sc.x);
    stream_row(d + sc.x, line, sc.lw);
    stream_row(d + sc.x + sc.lw, nullptr, surf->w - sc.x - sc.lw);
  }
}

// The screen's rows above (`above`) or below the letterbox rectangle, black.
void put_scaled_bar(SDL_Surface* surf, const Scale& sc, bool above) {
  uint8_t* base = static_cast<uint8_t*>(surf->pixels);
  const int from = above ? 0 : sc.y + sc.lh, to = above ? std::min(sc.y, surf->h) : surf->h;
  for (int row = from; row < to; ++row)
    stream_row(reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(row) * surf->pitch), nullptr, surf->w);
}

void pace_present() {
  plat::pace(plat::display::changed() ? plat::display::current().hz : 60);
}

// The whole window's picture (menu strip, client area, an open drop-down)
// in `buf`, which is kept from frame to frame.
void compose_window(HWND__* w, std::vector<uint8_t>& buf) {
  int ww = std::max(1, w->w), wh = std::max(1, w->h);
  const size_t n = static_cast<size_t>(ww) * wh * 4;
  int top = strip_h(w);
  bool covered = w->have_canvas && w->canvas.width >= ww && w->canvas.height >= wh - top;
  if (buf.size() != n || !covered) {
    buf.assign(n, 0);
    for (size_t i = 3; i < buf.size(); i += 4) buf[i] = 255;
  }
  if (w->have_canvas) {
    int cw = std::min(w->canvas.width, ww), ch = std::min(w->canvas.height, wh - top);
    for (int y = 0; y < ch; ++y)
      std::memcpy(&buf[(static_cast<size_t>(y + top) * ww) * 4], &w->canvas.rgba[static_cast<size_t>(y) * w->canvas.width * 4],
                  static_cast<size_t>(cw) * 4);
  }
  if (w->menu) menu_draw(w, buf.data(), ww, wh, ww * 4);
}

void blit_software(HWND__* w) {
  plat::finish_pending_show();  // an update still due comes first
  if (!w->sdl || w->gl || w->minimized) return;
  update_fullscreen(w);
  SDL_Surface* surf = SDL_GetWindowSurface(w->sdl);
  if (!surf) return;
  int ww = std::max(1, w->w), wh = std::max(1, w->h);
  // Without a menu the client area is the window: its picture goes to the
  // screen as it is, else the window's picture is put together first.
  const uint8_t* pic = nullptr;
  if (!w->menu && w->have_canvas && w->canvas.width == ww && w->canvas.height == wh) {
    pic = w->canvas.rgba.data();
  } else {
    compose_window(w, w->composed);
    pic = w->composed.data();
  }
  const Uint32 f = surf->format->format;
  const bool bgra = f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888;
  if (w->fullscreen && (surf->w != ww || surf->h != wh)) {
    // The mode's picture scaled into the desktop (the one scaling, as GL
    // swaps do): black bars, then each row of the picture's nearest pixels,
    // in one pass.
    const Scale& sc = scale_for(w->scale, ww, wh, surf->w, surf->h);
    const int x = sc.x, y = sc.y, lw = sc.lw, lh = sc.lh;
    if (!bgra || lw <= 0 || lh <= 0) {
      SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pic), ww, wh, 32, ww * 4,
                                                            SDL_PIXELFORMAT_ABGR8888);
      if (src) {
        SDL_FillRect(surf, nullptr, SDL_MapRGB(surf->format, 0, 0, 0));
        SDL_Rect dr{x, y, lw, lh};
        SDL_BlitScaled(src, nullptr, surf, &dr);
        SDL_FreeSurface(src);
        SDL_UpdateWindowSurface(w->sdl);
      }
      return;
    }
    if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
    // Each picture row shown goes into the screen's order once, then each
    // screen pixel is a plain copy of the pixel under its centre.
    w->scale.row.resize(static_cast<size_t>(ww) + 8 + static_cast<size_t>(lw));
    uint32_t* line = w->scale.row.data();
    uint32_t* out = line + ww + 8;
    put_scaled_bar(surf, sc, true);
    put_scaled_bar(surf, sc, false);
    for (int sy = 0; sy < wh; ++sy) {
      const int r0 = sc.first[static_cast<size_t>(sy)], r1 = sc.first[static_cast<size_t>(sy) + 1];
      if (r0 == r1) continue;
      xrgb_row(pic + static_cast<size_t>(sy) * ww * 4, reinterpret_cast<uint8_t*>(line), ww);  // RGBA to B G R A, opaque
      gather_scaled(sc, line, out);
      put_scaled_rows(surf, sc, r0, r1, out);
    }
    stream_fence();
    if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
    SDL_UpdateWindowSurface(w->sdl);
    return;
  }
  int cw = std::min(ww, surf->w), ch = std::min(wh, surf->h);
  if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
  if (bgra) {
    for (int y = 0; y < ch; ++y)
      plat::swap_red_blue_row(pic + static_cast<size_t>(y) * ww * 4, static_cast<uint8_t*>(surf->pixels) + static_cast<ptrdiff_t>(y) * surf->pitch, cw, true);
  } else {
    SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_ABGR8888, pic, ww * 4, f, surf->pixels, surf->pitch);
  }
  if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
  SDL_UpdateWindowSurface(w->sdl);
}

void ensure_canvas(HWND__* w) {
  int cw = std::max(1, client_w(w)), ch = std::max(1, client_h(w));
  if (w->canvas.width != cw || w->canvas.height != ch) {
    plat::keep_shown_frame();  // the frame shown until now, before its picture changes size
    plat::Image img;
    img.width = cw;
    img.height = ch;
    // The first content: the class background (white for the white stock
    // brush and COLOR_WINDOW+1), else black.
    uint8_t bg = 0;
    HBRUSH br = w->cls ? w->cls->wc.hbrBackground : nullptr;
    if (!w->have_canvas && (br == reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)) ||
                            br == reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1))))
      bg = 255;
    img.rgba.assign(static_cast<size_t>(cw) * ch * 4, bg);
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    if (w->have_canvas) {
      int mw = std::min(cw, w->canvas.width), mh = std::min(ch, w->canvas.height);
      for (int y = 0; y < mh; ++y)
        std::memcpy(&img.rgba[static_cast<size_t>(y) * cw * 4], &w->canvas.rgba[static_cast<size_t>(y) * w->canvas.width * 4],
                    static_cast<size_t>(mw) * 4);
    }
    w->canvas = std::move(img);
  }
  w->have_canvas = true;
}

}  // namespace

void letterbox(int w, int h, int dw, int dh, int& x, int& y, int& lw, int& lh) {
  if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0) {
    x = y = 0;
    lw = dw;
    lh = dh;
    return;
  }
  if (static_cast<int64_t>(dw) * h <= static_cast<int64_t>(dh) * w) {
    lw = dw;
    lh = static_cast<int>(static_cast<int64_t>(dw) * h / w);
  } else {
    lh = dh;
    lw = static_cast<int>(static_cast<int64_t>(dh) * w / h);
  }
  x = (dw - lw) / 2;
  y = (dh - lh) / 2;
}

const Scale& scale_for(Scale& s, int w, int h, int dw, int dh) {
  if (s.w == w && s.h == h && s.dw == dw && s.dh == dh) return s;
  s.w = w;
  s.h = h;
  s.dw = dw;
  s.dh = dh;
  letterbox(w, h, dw, dh, s.x, s.y, s.lw, s.lh);
  // The centre of screen pixel i is at (i + 1/2) * w / lw in the picture.
  auto centres = [](std::vector<int>& v, int n, int from) {
    v.resize(static_cast<size_t>(std::max(0, n)));
    for (int i = 0; i < n; ++i)
      v[static_cast<size_t>(i)] = static_cast<int>(std::min<int64_t>(from - 1, (2 * static_cast<int64_t>(i) + 1) * from / (2 * static_cast<int64_t>(n))));
  };
  centres(s.cols, s.lw, w);
  centres(s.rows, s.lh, h);
  s.perm.assign(static_cast<size_t>(s.lw / 8) * 9, 0);
  for (int g = 0; g < s.lw / 8; ++g) {
    int* p = &s.perm[static_cast<size_t>(g) * 9];
    const int* c = &s.cols[static_cast<size_t>(g) * 8];
    const int lo = *std::min_element(c, c + 8), hi = *std::max_element(c, c + 8);
    p[0] = hi - lo < 8 ? lo : -1;
    for (int j = 0; j < 8; ++j) p[1 + j] = p[0] < 0 ? 0 : c[j] - lo;
  }
  s.first.assign(static_cast<size_t>(std::max(0, h)) + 1, s.lh);
  for (int r = s.lh - 1; r >= 0; --r) s.first[static_cast<size_t>(s.rows[static_cast<size_t>(r)])] = r;
  for (int i = h - 1; i >= 0; --i) s.first[static_cast<size_t>(i)] = std::min(s.first[static_cast<size_t>(i)], s.first[static_cast<size_t>(i) + 1]);
  return s;
}

namespace {

// Full screen without a window manager: nobody acts on SDL's request, so the
// layer covers the screen with the window itself (and puts it back after).
void self_fullscreen(HWND__* w, bool on) {
  if (on) {
    SDL_Rect b{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(0, &b) != 0 || b.w <= 0 || b.h <= 0) return;
    w->self_fullscreen = true;
    SDL_SetWindowBordered(w->sdl, SDL_FALSE);
    SDL_SetWindowResizable(w->sdl, SDL_FALSE);
    SDL_SetWindowSize(w->sdl, b.w, b.h);
    SDL_SetWindowPosition(w->sdl, b.x, b.y);
    SDL_RaiseWindow(w->sdl);
  } else if (w->self_fullscreen) {
    w->self_fullscreen = false;
    SDL_SetWindowBordered(w->sdl, (w->style & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowSize(w->sdl, std::max(1, w->w), std::max(1, w->h));
    SDL_SetWindowPosition(w->sdl, w->x, w->y);
    native_sync(w);
  }
}

}  // namespace

bool update_fullscreen(HWND__* w) {
  bool want = false;
  if (w->sdl && !plat::headless() && plat::display::changed()) {
    plat::display::Mode m = plat::display::current();
    bool covers = w->maximized || ((w->style & WS_POPUP) && w->x == 0 && w->y == 0 && w->w == m.width && w->h == m.height);
    want = covers && !plat::options().windowed;
  }
  if (want == w->fullscreen) return want;
  w->fullscreen = want;
  if (!w->sdl) return want;
  if (!window_manager_present(w->sdl)) {
    // No mode switch either: SDL asks the window manager for both.
    self_fullscreen(w, want);
    return want;
  }
  if (want && plat::options().fullscreen_mode) {
    // A real mode switch, to the closest mode the screen has.
    plat::display::Mode m = plat::display::current();
    SDL_DisplayMode want_mode{SDL_PIXELFORMAT_UNKNOWN, m.width, m.height, m.hz, nullptr}, got{};
    if (SDL_GetClosestDisplayMode(0, &want_mode, &got)) SDL_SetWindowDisplayMode(w->sdl, &got);
    SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN);
  } else {
    SDL_SetWindowFullscreen(w->sdl, want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  if (!want) SDL_SetWindowSize(w->sdl, std::max(1, w->w), std::max(1, w->h));
  return want;
}

void reset_frame_action() { g_stop_acted = false; }

void frame_action(HWND__* w) {
  if (g_stop_acted) return;
  g_stop_acted = true;
  std::string act = plat::options().frames_action;
  if (act.rfind("exit", 0) == 0) {
    int code = 0;
    if (act.size() > 5) code = std::atoi(act.c_str() + 5);
    plat::exit_process(code);
  } else if (act == "quit") {
    PostQuitMessage(0);
  } else if (act.rfind("key:", 0) == 0) {
    int vk = static_cast<int>(std::strtol(act.c_str() + 4, nullptr, 0));
    HWND h = win(w) ? w : main_window();
    if (h && vk > 0) {
      key_event(h, vk, 0, false, true, false, vk == VK_ESCAPE ? 27 : -1);
      key_event(h, vk, 0, false, false, false, -1);
    }
  } else {
    HWND h = win(w) ? w : main_window();
    if (h) post_input(h, WM_CLOSE, 0, 0);
    else plat::exit_process(0);
  }
}

void represent(HWND__* w) {
  if (!w || w->gl) return;
  blit_software(w);
}

}  // namespace w32

namespace plat {

void swap_red_blue_row(const uint8_t* s, uint8_t* d, int n, bool keep_alpha) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i ga = _mm_set1_epi32(static_cast<int>(keep_alpha ? 0xFF00FF00u : 0x0000FF00u));
  const __m128i lo = _mm_set1_epi32(0xFF);
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
    const __m128i r = _mm_slli_epi32(_mm_and_si128(v, lo), 16), b = _mm_and_si128(_mm_srli_epi32(v, 16), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), _mm_or_si128(_mm_and_si128(v, ga), _mm_or_si128(r, b)));
  }
#endif
  for (; x < n; ++x) {
    d[x * 4] = s[x * 4 + 2];
    d[x * 4 + 1] = s[x * 4 + 1];
    d[x * 4 + 2] = s[x * 4];
    d[x * 4 + 3] = keep_alpha ? s[x * 4 + 3] : 0;
  }
}

using namespace w32;

namespace {
RowRunner g_row_runner = nullptr;

// The rows of a large frame that goes straight to the screen when no layer
// set a runner (the Direct3D programs): up to four helper threads, started
// at the first such frame, and the calling thread each take a part, one
// part for every 131072 pixels written to the screen (fewer are done
// sooner than helpers are woken: a 640x480 frame into its window takes two
// parts, a full-screen one on a 1280x1024 desktop five); the call returns
// when all are done. Helpers sleep between frames.
class RowHelpers {
 public:
  static RowHelpers& get() {
    static RowHelpers& h = *new RowHelpers;  // never freed: a frame may be shown at exit
    return h;
  }
  void run(int64_t rows, int64_t screen_pixels, void (*job)(void*, int64_t, int64_t), void* ctx) {
    constexpr int64_t kPartPixels = int64_t{1} << 17;
    if (rows <= 0) return;
    const int parts = static_cast<int>(std::min<int64_t>({count_ + 1, screen_pixels / kPartPixels, rows}));
    if (parts < 2) {
      job(ctx, 0, rows);
      return;
    }
    {
      std::lock_guard<std::mutex> lk(mu_);
      start();
      job_ = job;
      ctx_ = ctx;
      rows_ = rows;
      parts_ = parts;
      pending_ = parts - 1;
      ++generation_;
    }
    for (int i = 1; i < parts; ++i) wake_[i - 1].notify_one();  // only the helpers needed
    job(ctx, 0, rows / parts);
    std::unique_lock<std::mutex> lk(mu_);
    done_.wait(lk, [this] { return pending_ == 0; });
  }

 private:
  RowHelpers() {
    const unsigned cores = std::thread::hardware_concurrency();
    count_ = cores >= 8 ? kHelpers : cores >= 4 ? 1 : 0;
  }
  void start() {  // with mu_ held
    while (static_cast<int>(threads_.size()) < count_) {
      const int part = static_cast<int>(threads_.size()) + 1;
      threads_.emplace_back([this, part] { loop(part); });
      threads_.back().detach();
    }
  }
  void loop(int part) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      wake_[part - 1].wait(lk, [&] { return generation_ != seen && part < parts_; });
      seen = generation_;
      const int64_t y0 = rows_ * part / parts_, y1 = rows_ * (part + 1) / parts_;
      auto* job = job_;
      void* ctx = ctx_;
      lk.unlock();
      job(ctx, y0, y1);
      lk.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }
  static constexpr int kHelpers = 4;
  int count_ = 0;
  std::mutex mu_;
  std::condition_variable wake_[kHelpers], done_;
  std::vector<std::thread> threads_;
  uint64_t generation_ = 0;
  void (*job_)(void*, int64_t, int64_t) = nullptr;
  void* ctx_ = nullptr;
  int64_t rows_ = 0;
  int parts_ = 0;
  int pending_ = 0;
};
}  // namespace

void set_row_runner(RowRunner runner) { g_row_runner = runner; }

namespace {
HWND g_update_due = nullptr;  // the window whose surface is still to be shown

void show_due_update() {
  HWND__* w = win(g_update_due);
  g_update_due = nullptr;
  if (w && w->sdl) SDL_UpdateWindowSurface(w->sdl);
}
}  // namespace

namespace {
void (*g_gl_release)() = nullptr;
}  // namespace

void set_gl_release(void (*release)()) { g_gl_release = release; }

void release_layer_gl() {
  if (g_gl_release) g_gl_release();
}

bool present_cpu(HWND h, const void* pixels, PixelFormat fmt, int sw, int sh, int pitch, const RECT* dst,
                 bool defer_update) {
  ensure_started();
  finish_pending_show();  // (the rows below write the surface it shows)
  HWND__* w = win(h);
  if (!w) return false;
  if (!dst && plat::display::changed()) {
    // A full-screen present of the mode's picture: the window becomes the
    // screen of that mode (and follows later mode changes).
    plat::display::Mode m = plat::display::current();
    if (sw == m.width && sh == m.height && (!w->maximized || client_w(w) != m.width || client_h(w) != m.height)) {
      w->maximized = true;
      w->x = 0;
      w->y = 0;
      if (w->sdl) SDL_SetWindowPosition(w->sdl, 0, 0);
      resize_window(w, m.width, m.height + strip_h(w), true);
      if (!win(h)) return false;
    }
  }
  ensure_canvas(w);
  RECT r = dst ? *dst : RECT{0, 0, client_w(w), client_h(w)};
  int dw = r.right - r.left, dh = r.bottom - r.top;
  if (!w->sdl && !null_video() && w->visible) native(h, Kind::Software);
  if (!win(h)) return false;
  // A frame that covers a plain window (no menu strip, not scaled) goes to
  // the screen in the same pass that keeps its picture.
  // In full screen such a frame, scaled into the desktop, also goes to the
  // screen in that pass: each picture row, once in the kept picture's order
  // and once in the screen's, then copied to the screen rows that show it.
  SDL_Surface* direct = nullptr;
  SDL_Surface* scaled = nullptr;
  if (pixels && dw == sw && dh == sh && r.left == 0 && r.top == 0 &&
      dw == w->canvas.width && dh == w->canvas.height && w->canvas.width == w->w && w->canvas.height == w->h &&
      w->sdl && !w->gl && !w->minimized && !w->menu) {
    const bool full = update_fullscreen(w);
    SDL_Surface* s = SDL_GetWindowSurface(w->sdl);
    if (s && !SDL_MUSTLOCK(s) &&
        (s->format->format == SDL_PIXELFORMAT_RGB888 || s->format->format == SDL_PIXELFORMAT_ARGB8888)) {
      if (s->w == w->w && s->h == w->h) direct = s;
      else if (full) scaled = s;
    }
  }
  const Scale* sc = scaled ? &scale_for(w->scale, w->w, w->h, scaled->w, scaled->h) : nullptr;
  if (sc && (sc->lw <= 0 || sc->lh <= 0)) scaled = nullptr, sc = nullptr;
  if (pixels && sw > 0 && sh > 0 && dw > 0 && dh > 0) {
    const uint8_t* src = static_cast<const uint8_t*>(pixels);
    const int cw = w->canvas.width, ch = w->canvas.height;
    const int ya = std::max<int>(0, r.top), yb = std::min<int>(ch, r.bottom);
    // Each row of the window from its own row of the picture, alone: the
    // rows may be converted in any order, on any thread.
    auto rows = [&](int64_t y0, int64_t y1) {
      // Scaled, the first rows' part also draws the bar above the picture
      // and the last rows' part the bar below it.
      if (sc && y0 == 0) put_scaled_bar(scaled, *sc, true);
      if (sc && ya + y1 == yb) put_scaled_bar(scaled, *sc, false);
      for (int y = ya + static_cast<int>(y0); y < ya + y1; ++y) {
        int sy = static_cast<int>(static_cast<int64_t>(y - r.top) * sh / dh);
        const uint8_t* row = src + static_cast<ptrdiff_t>(sy) * pitch;
        uint8_t* out = &w->canvas.rgba[static_cast<size_t>(y) * cw * 4];
        if (sc) {
          const int r0 = sc->first[static_cast<size_t>(y)], r1 = sc->first[static_cast<size_t>(y) + 1];
          if (r0 == r1) {
            to_rgba_row(fmt, row, out, cw);
            continue;
          }
          // Buffers of this thread, kept from frame to frame.
          thread_local std::vector<uint32_t> line, screen_row;
          line.resize(static_cast<size_t>(cw) + 8);
          screen_row.resize(static_cast<size_t>(sc->lw));
          uint8_t* l = reinterpret_cast<uint8_t*>(line.data());
          if (fmt == PixelFormat::RGB565) rgb565_row_twice(row, out, l, cw);
          else rgb32_row_twice(row, out, l, cw, fmt);
          gather_scaled(*sc, line.data(), screen_row.data());
          put_scaled_rows(scaled, *sc, r0, r1, screen_row.data());
        } else if (direct) {
          uint8_t* screen = static_cast<uint8_t*>(direct->pixels) + static_cast<ptrdiff_t>(y) * direct->pitch;
          if (fmt == PixelFormat::RGB565) rgb565_row_twice(row, out, screen, cw);
          else rgb32_row_twice(row, out, screen, cw, fmt);
        } else if (dw == sw) {
          const int x0 = std::max<int>(0, r.left), x1 = std::min<int>(cw, r.right);
          const int bpp = fmt == PixelFormat::RGB565 ? 2 : 4;
          to_rgba_row(fmt, row + static_cast<ptrdiff_t>(x0 - r.left) * bpp, out + static_cast<size_t>(x0) * 4, x1 - x0);
        } else {
          for (int x = std::max<int>(0, r.left); x < std::min<int>(cw, r.right); ++x)
            read_px(row, static_cast<int>(static_cast<int64_t>(x - r.left) * sw / dw), fmt, out + x * 4);
        }
      }
      if (sc) stream_fence();
    };
    if (yb > ya) {
      using Rows = decltype(rows);
      auto job = [](void* ctx, int64_t y0, int64_t y1) { (*static_cast<Rows*>(ctx))(y0, y1); };
      if (g_row_runner)
        g_row_runner(yb - ya, cw, job, &rows);
      else if (direct || sc)
        RowHelpers::get().run(yb - ya, sc ? static_cast<int64_t>(scaled->w) * scaled->h : static_cast<int64_t>(yb - ya) * cw,
                              job, &rows);
      else
        rows(0, yb - ya);
    }
  }
  if ((direct || scaled) && defer_update) {
    g_update_due = h;
    defer_show(&show_due_update);
  } else if (direct || scaled) {
    SDL_UpdateWindowSurface(w->sdl);
  } else {
    blit_software(w);
  }
  bool stop = frame_presented([w](Image& img) {
    if (shot_overlay() && w->menu) {
      std::vector<uint8_t> buf;
      compose_window(w, buf);
      img.width = std::max(1, w->w);
      img.height = std::max(1, w->h);
      img.rgba = std::move(buf);
      return true;
    }
    img = w->canvas;
    return true;
  });
  frame_shown();
  audio::sync();
  pace_present();
  if (stop) frame_action(w);
  return true;
}

void present_gl(HWND h) {
  ensure_started();
  finish_pending_show();
  HWND__* w = win(h);
  if (!w) {
    frame_presented(nullptr);
    return;
  }
  int ww = std::max(1, w->w), wh = std::max(1, w->h);
  if (w->menu && w->sdl) {
    // The strip (and an open drop-down) drawn into the window's buffer, kept
    // from frame to frame; only those parts of it go to GL.
    std::vector<uint8_t>& buf = w->composed;
    buf.resize(static_cast<size_t>(ww) * wh * 4);
    menu_draw(w, buf.data(), ww, wh, ww * 4);
    RECT ext = menu_extent(w);
    using WinPos = void (*)(GLint, GLint);
    static WinPos window_pos = reinterpret_cast<WinPos>(SDL_GL_GetProcAddress("glWindowPos2i"));
    if (window_pos) {
      glPushAttrib(GL_ALL_ATTRIB_BITS);
      glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_BLEND);
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_LIGHTING);
      glDisable(GL_FOG);
      glDisable(GL_SCISSOR_TEST);
      glDisable(GL_ALPHA_TEST);
      glDisable(GL_STENCIL_TEST);
      glDisable(GL_CULL_FACE);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelZoom(1.0f, 1.0f);
      glViewport(0, 0, ww, wh);
      auto draw_rect = [&](int x0, int y0, int x1, int y1) {
        x0 = std::max(0, x0); y0 = std::max(0, y0); x1 = std::min(ww, x1); y1 = std::min(wh, y1);
        if (x1 <= x0 || y1 <= y0) return;
        int rw = x1 - x0, rh = y1 - y0;
        static std::vector<uint8_t>& part = *new std::vector<uint8_t>;  // kept from frame to frame
        part.resize(static_cast<size_t>(rw) * rh * 4);
        for (int y = 0; y < rh; ++y)  // GL rows go bottom up
          std::memcpy(&part[static_cast<size_t>(rh - 1 - y) * rw * 4], &buf[(static_cast<size_t>(y0 + y) * ww + x0) * 4],
                      static_cast<size_t>(rw) * 4);
        window_pos(x0, wh - y1);
        glDrawPixels(rw, rh, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
      };
      draw_rect(0, 0, ww, strip_h(w));
      if (ext.bottom > strip_h(w)) draw_rect(ext.left, strip_h(w), ext.right, ext.bottom);
      glPopClientAttrib();
      glPopAttrib();
    }
  }
  bool stop = frame_presented([w, ww, wh](Image& img) {
    if (!w->sdl) return false;
    bool overlay = shot_overlay() && w->menu;
    int gh = overlay ? wh : std::max(1, client_h(w));
    GLint fb = 0;
    glGetIntegerv(0x8CAA /* GL_READ_FRAMEBUFFER_BINDING */, &fb);
    return plat::gl::capture(ww, gh, fb ? 0x8CE0 /* GL_COLOR_ATTACHMENT0 */ : (w->gl_attrs.double_buffer ? GL_BACK : GL_FRONT), img);
  });
  audio::sync();
  pace_present();
  if (stop) frame_action(w);
}

bool last_frame(HWND h, Image& out) {
  HWND__* w = win(h);
  if (!w || !w->have_canvas) return false;
  out = w->canvas;
  return true;
}

}  // namespace plat
