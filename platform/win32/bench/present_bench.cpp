// What presenting a CPU-drawn frame costs: a 640x480 5:6:5 frame (the
// board's) into a window of that size on the X display, and the same frame
// scaled into a full-screen window (also an 800x600 one); no pacing (virtual clock), no
// screenshot.
#include <benchmark/benchmark.h>
#include <plat/core.h>
#include <plat/display.h>
#include <plat/present.h>
#include <windows.h>

#include <cstdint>
#include <vector>

namespace {

LRESULT CALLBACK proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

HWND make_window(int w, int h) {
  static bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "PresentBench";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  HWND hw = CreateWindowExA(0, "PresentBench", "present bench", WS_POPUP, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(hw, SW_SHOW);
  return hw;
}

std::vector<uint16_t> frame(int w, int h) {
  std::vector<uint16_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(x * 31 / w << 11 | y * 63 / h << 5 | ((x + y) & 31));
  return px;
}

void setup() {
  plat::Options o;
  o.clock_step = 16;  // no pacing
  plat::reset_for_tests(o, "");
}

void into_its_window(benchmark::State& state, int w, int h) {
  setup();
  HWND hw = make_window(w, h);
  auto px = frame(w, h);
  RECT r{0, 0, w, h};
  for (auto _ : state) plat::present_cpu(hw, px.data(), plat::PixelFormat::RGB565, w, h, w * 2, &r);
  DestroyWindow(hw);
}

void BM_PresentBoardFrameIntoItsWindow(benchmark::State& state) { into_its_window(state, 640, 480); }
BENCHMARK(BM_PresentBoardFrameIntoItsWindow)->Unit(benchmark::kMillisecond);

void BM_Present800x600FrameIntoItsWindow(benchmark::State& state) { into_its_window(state, 800, 600); }
BENCHMARK(BM_Present800x600FrameIntoItsWindow)->Unit(benchmark::kMillisecond);

// A w x h 5:6:5 frame in a full-screen mode of its size, scaled into the
// desktop: 640x480 (the board's) and 800x600 (brumly's, whose columns do
// not scale by a whole number).
void scaled_full_screen(benchmark::State& state, int w, int h) {
  setup();
  plat::display::Mode m;
  m.width = w;
  m.height = h;
  m.bpp = 16;
  plat::display::set(m);
  HWND hw = make_window(w, h);
  auto px = frame(w, h);
  for (auto _ : state) plat::present_cpu(hw, px.data(), plat::PixelFormat::RGB565, w, h, w * 2, nullptr);
  DestroyWindow(hw);
  plat::display::restore();
}

void BM_PresentBoardFrameScaledFullScreen(benchmark::State& state) { scaled_full_screen(state, 640, 480); }
BENCHMARK(BM_PresentBoardFrameScaledFullScreen)->Unit(benchmark::kMillisecond);

void BM_Present800x600FrameScaledFullScreen(benchmark::State& state) { scaled_full_screen(state, 800, 600); }
BENCHMARK(BM_Present800x600FrameScaledFullScreen)->Unit(benchmark::kMillisecond);

}  // namespace
