// A WinMain program for the tests of a present whose update of the window
// is left pending: a plain window shows blue, then red is presented with
// the update left due, then the program waits the way its command line
// names ("sleep", "message": a message loop with nothing to take until a
// timer; "destroy": the window goes with the update still due). It then
// prints what the X server shows at the window's centre.
#include <windows.h>

#include <plat/core.h>
#include <plat/present.h>
#include <plat/testkit.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 64, kH = 48;

LRESULT CALLBACK proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

void present(HWND h, uint32_t colour) {
  std::vector<uint32_t> px(static_cast<size_t>(kW) * kH, colour);
  plat::present_cpu(h, px.data(), plat::PixelFormat::XRGB8888, kW, kH, kW * 4, nullptr, true);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR cmd, int show) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.lpszClassName = "ShowProbe";
  if (!RegisterClassA(&wc)) return 1;
  HWND h = CreateWindowExA(0, "ShowProbe", "Show probe", WS_POPUP, 20, 20, kW, kH, nullptr, nullptr, inst, nullptr);
  if (!h) return 2;
  ShowWindow(h, show);
  present(h, 0x0000FF);
  plat::finish_pending_show();
  // What the window system sends a new window (its exposure, which
  // repaints it) is taken before the frame under test.
  MSG m;
  for (int i = 0; i < 5; i++) {
    Sleep(10);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  present(h, 0xFF0000);
  std::printf("pending %d\n", plat::show_pending() ? 1 : 0);
  if (std::strstr(cmd, "sleep")) {
    Sleep(1);
  } else if (std::strstr(cmd, "message")) {
    SetTimer(h, 1, 20, nullptr);
    while (GetMessageA(&m, nullptr, 0, 0) && m.message != WM_TIMER) DispatchMessageA(&m);
    KillTimer(h, 1);
  } else if (std::strstr(cmd, "destroy")) {
    DestroyWindow(h);
    std::printf("destroyed, pending %d\n", plat::show_pending() ? 1 : 0);
    return 0;
  }
  plat::Image shown;
  if (!plat::testkit::screen_of_window("Show probe", shown)) {
    std::printf("not on the screen\n");
    return 3;
  }
  const plat::testkit::Rgb c = plat::testkit::pixel(shown, kW / 2, kH / 2);
  std::printf("shown %d %d %d\n", c.r, c.g, c.b);
  return 0;
}
