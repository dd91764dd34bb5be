// What presenting a CPU-drawn frame costs: a 640x480 5:6:5 frame (the
// board's) into a window of that size on the X display, and the same frame
// scaled into a full-screen window; no pacing (virtual clock), no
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

void BM_PresentBoardFrameIntoItsWindow(benchmark::State& state) {
  setup();
  HWND h = make_window(640, 480);
  auto px = frame(640, 480);
  RECT r{0, 0, 640, 480};
  for (auto _ : state) plat::present_cpu(h, px.data(), plat::PixelFormat::RGB565, 640, 480, 640 * 2, &r);
  DestroyWindow(h);
}
BENCHMARK(BM_PresentBoardFrameIntoItsWindow)->Unit(benchmark::kMillisecond);

void BM_PresentBoardFrameScaledFullScreen(benchmark::State& state) {
  setup();
  plat::display::Mode m;
  m.width = 640;
  m.height = 480;
  m.bpp = 16;
  plat::display::set(m);
  HWND h = make_window(640, 480);
  auto px = frame(640, 480);
  for (auto _ : state) plat::present_cpu(h, px.data(), plat::PixelFormat::RGB565, 640, 480, 640 * 2, nullptr);
  DestroyWindow(h);
  plat::display::restore();
}
BENCHMARK(BM_PresentBoardFrameScaledFullScreen)->Unit(benchmark::kMillisecond);

}  // namespace
