// Presentation of the board's display buffers, pacing, and the layer
// settings.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <plat/core.h>

#include "internal.h"

namespace vboard {
namespace {

double now_s() {
  using namespace std::chrono;
  static const steady_clock::time_point t0 = steady_clock::now();
  return duration<double>(steady_clock::now() - t0).count();
}

void sleep_until_s(double t) {
  double d = t - now_s();
  if (d > 0) std::this_thread::sleep_for(std::chrono::duration<double>(d));
}

bool pacing_on() {
  settings_from_env();
  return L().settings.pacing && !plat::virtual_clock();
}

bool env_is(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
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

}  // namespace

void settings_from_env() {
  Layer& l = L();
  if (l.env_read) return;
  l.env_read = true;
  if (!l.settings_set) {
    plat::board::Settings s;
    s.windowed_only = env_is("PLAT_WINDOWED", "1");
    s.pacing = !env_is("PLAT_BOARD_PACING", "0");
    s.headless = plat::headless() || env_is("PLAT_VIDEO", "null");
    if (const char* d = std::getenv("PLAT_DESKTOP")) {
      int w = 0, h = 0;
      if (std::sscanf(d, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192) {
        s.desktop_width = w;
        s.desktop_height = h;
      }
    }
    l.settings = s;
  }
  if (const char* f = std::getenv("PLAT_BOARD_RECORD")) {
    if (*f && !l.record_file) {
      l.record_file = std::fopen(f, "a");
      if (!l.record_file) plat::log("board: cannot open the recording file %s", f);
      if (l.record == plat::board::Record::Off)
        l.record = env_is("PLAT_BOARD_RECORD_MODE", "brief") ? plat::board::Record::Brief
                                                             : plat::board::Record::Full;
    }
  }
  if (env_is("PLAT_BOARD_DRAW", "0")) l.draw = false;
}

void desktop_picture(std::vector<uint16_t>& px, int w, int h) {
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

bool window_client_origin(void* window, int& x, int& y) {
  (void)window;
  x = 0;
  y = 0;
  return true;
}

void present_buffer(Board* b, Surface* s, int buffer) {
  Layer& l = L();
  if (b->display_type == 2 && !l.settings.windowed_only) b->fullscreen_shown = true;
  l.frame.width = s->w;
  l.frame.height = s->h;
  l.frame.pixels = s->buf[buffer];
  l.frame.count++;
  const plat::board::Frame* f = &l.frame;
  plat::frame_presented([f](plat::Image& img) {
    to_rgba(f->pixels, f->width, f->height, img);
    return true;
  });
}

void pace_switch(Board* b) {
  if (!pacing_on()) return;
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
  if (!pacing_on()) return;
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

void leave_fullscreen(Board* b) { b->fullscreen_shown = false; }

}  // namespace vboard
