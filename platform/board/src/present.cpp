// Presentation of the board's display buffers, pacing, and the layer
// settings.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <plat/core.h>

#include "internal.h"
#include "raster.h"
#include "raster_stats.h"
#include "threads.h"

#include <plat/display.h>
#include <plat/native.h>
#include <plat/present.h>
#include <windows.h>

namespace vboard {
namespace {

double now_s() {
  using namespace std::chrono;
  static const steady_clock::time_point t0 = steady_clock::now();
  return duration<double>(steady_clock::now() - t0).count();
}

void sleep_until_s(double t) {
  const NotBoardWork pacing;
  double d = t - now_s();
  if (d > 0) {
    plat::finish_pending_show();
    std::this_thread::sleep_for(std::chrono::duration<double>(d));
  }
}

bool pacing_on() {
  settings_from_env();
  return L().settings.pacing && !plat::virtual_clock();
}

void to_rgba(const std::vector<uint16_t>& px, int w, int h, plat::Image& img) {
  img.width = w;
  img.height = h;
  img.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i++) {
    uint16_t p = px[i];
    int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    img.rgba[i * 4 + 0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    img.rgba[i * 4 + 1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    img.rgba[i * 4 + 2] = static_cast<uint8_t>((b << 3) | (b >> 2));
    img.rgba[i * 4 + 3] = 255;
  }
}

// The frame limit was reached on the in-memory display: ask the program to
// end the way the window layer does (PLAT_FRAMES_ACTION), once. There is no
// window to close or to send a key to, so "close" ends the process as the
// window layer does without a window, and a key action is left to the grace
// frames.
void frame_limit_action() {
  Layer& l = L();
  if (l.frame_limit_acted) return;
  l.frame_limit_acted = true;
  const std::string act = plat::options().frames_action;
  if (act.rfind("exit", 0) == 0) {
    plat::exit_process(act.size() > 5 ? std::atoi(act.c_str() + 5) : 0);
  } else if (act == "quit") {
    PostQuitMessage(0);
  } else if (act.rfind("key:", 0) != 0) {
    plat::exit_process(0);
  }
}

}  // namespace

extern int g_raster_threads;
extern bool g_raster_simd;
extern bool g_raster_zbounds;

static bool g_threads_measured = false;   // the worker count follows the free cores

void apply_threads() {
  int n = L().settings.threads;
  if (n <= 0) n = plat::options().board_threads;
  g_threads_measured = n <= 0;
  if (n <= 0) n = first_threads();
  g_raster_threads = std::clamp(n, 1, 64);
  g_raster_simd = L().settings.simd;
  g_raster_zbounds = L().settings.zbounds;
}

void settings_from_env() {
  Layer& l = L();
  if (l.env_read) return;
  l.env_read = true;
  if (!l.settings_set) {
    plat::board::Settings s;
    const plat::Options& o = plat::options();
    s.windowed_only = o.windowed;
    s.pacing = o.board_pacing;
    s.headless = plat::headless() || o.video == "null";
    if (o.desktop_width > 0) {
      s.desktop_width = o.desktop_width;
      s.desktop_height = o.desktop_height;
    }
    l.settings = s;
  }
  apply_threads();
  // The rows of a presented picture are converted by the rasterizer's workers.
  plat::set_row_runner(&raster_rows);
  stats_start();
  if (const char* f = plat::options().board_record.c_str(); *f) {
    if (!l.record_file) {
      l.record_file = std::fopen(f, "a");
      if (!l.record_file) plat::log("board: cannot open the recording file %s", f);
    }
    if (l.record_file && l.record == plat::board::Record::Off)
      l.record = plat::options().board_record_brief ? plat::board::Record::Brief
                                                     : plat::board::Record::Full;
  }
  if (!plat::options().board_draw) l.draw = false;
}

void desktop_picture(Pixels& px, int w, int h) {
  // A fixed "desktop": a colour gradient under a grid of 32-pixel cells.
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      int r = w > 1 ? x * 31 / (w - 1) : 0;
      int g = h > 1 ? y * 63 / (h - 1) : 0;
      int b = 12 + ((x / 32 + y / 32) & 1) * 8;
      if (x % 32 == 0 || y % 32 == 0) {
        r = 24;
        g = 48;
        b = 31;
      }
      px[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>((r << 11) | (g << 5) | b);
    }
  }
}

bool window_is_native(void* window) {
  return window && w32::valid(static_cast<HWND>(window));
}

bool window_client_origin(void* window, int& x, int& y) {
  x = 0;
  y = 0;
  if (window_is_native(window)) {
    POINT p = w32::client_origin(static_cast<HWND>(window));
    x = p.x;
    y = p.y;
  }
  return true;
}

void apply_display(Board* b) {
  if (!b->native || L().settings.windowed_only) return;
  if (b->display_type == 2 && b->mode_w > 0) {
    plat::display::Mode m;
    m.width = b->mode_w;
    m.height = b->mode_h;
    m.bpp = 16;
    m.hz = b->mode_hz;
    if (plat::display::set(m) == 0) b->fullscreen_shown = true;
  }
}

namespace {
// The presented picture is kept (last_frame()); at a desktop's size that is
// megabytes, so the workers copy it, row bands each, while the calling
// thread would otherwise copy it alone with the workers idle.
struct KeepRows {
  uint16_t* to;
  const uint16_t* from;
  int w;
};
void keep_rows(void* ctx, int64_t y0, int64_t y1) {
  const KeepRows& k = *static_cast<const KeepRows*>(ctx);
  const size_t w = static_cast<size_t>(k.w);
  std::memcpy(k.to + static_cast<size_t>(y0) * w, k.from + static_cast<size_t>(y0) * w,
              static_cast<size_t>(y1 - y0) * w * sizeof(uint16_t));
}
void keep_frame(std::vector<uint16_t>& to, const uint16_t* from, int w, int h) {
  to.resize(static_cast<size_t>(w) * h);
  KeepRows k{to.data(), from, w};
  raster_rows(h, w, &keep_rows, &k);
}
}  // namespace

void present_buffer(Board* b, Surface* s, int buffer) {
  const NotBoardWork presenting;   // (paced where it goes to a window)
  if (g_threads_measured) {
    // Between frames, the worker count follows what the machine has free.
    const int n = adapt_threads(g_raster_threads);
    if (n != g_raster_threads) {
      raster_flush();
      g_raster_threads = n;
    }
  }
  const StatPresent counted(int64_t{s->w} * s->h);
  Layer& l = L();
  l.frame.width = s->w;
  l.frame.height = s->h;
  keep_frame(l.frame.pixels, s->buf[buffer].data(), s->w, s->h);
  l.frame.count++;
  if (b->native) {
    RECT r{0, 0, s->w, s->h};
    const bool full = b->display_type == 2;
    // With workers, the window system takes the picture while they draw
    // the next frame: the main thread's next wait for them shows it
    // (raster_queue.cpp). One thread draws alone, so it shows it at once.
    plat::present_cpu(static_cast<HWND>(b->window), s->buf[buffer].data(), plat::PixelFormat::RGB565,
                      s->w, s->h, s->w * 2, full ? nullptr : &r, g_raster_threads > 1);
    return;
  }
  const plat::board::Frame* f = &l.frame;
  const bool stop = plat::frame_presented([f](plat::Image& img) {
    to_rgba(f->pixels, f->width, f->height, img);
    return true;
  });
  if (stop) frame_limit_action();
}

// Presentations through the window layer are paced there.
void pace_switch(Board* b) {
  if (b->native || !pacing_on()) return;
  double period = 1.0 / (b->mode_hz > 0 ? b->mode_hz : 60);
  double now = now_s();
  if (!b->tick_started) {
    b->tick_started = true;
    b->next_tick = now;
  }
  b->next_tick += period;
  if (b->next_tick < now) b->next_tick += std::ceil((now - b->next_tick) / period) * period;
  sleep_until_s(b->next_tick);
}

void pace_blit(Board* b) {
  if (b->native || !pacing_on()) return;
  const double period = 1.0 / 60;
  double now = now_s();
  if (b->blit_started && now < b->last_blit + period) {
    sleep_until_s(b->last_blit + period);
    b->last_blit += period;
  } else {
    b->last_blit = now;
  }
  b->blit_started = true;
}

void leave_fullscreen(Board* b) {
  if (b->native && b->fullscreen_shown) plat::display::restore();
  b->fullscreen_shown = false;
}

}  // namespace vboard
