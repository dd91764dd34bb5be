// A harness's own top-level window (class "fuzz", 320 x 200), for readers
// and interpreters that act on a window; the layers are quiet, so nothing
// is shown.
#pragma once

#include <windows.h>

namespace fuzz {

inline HWND make_window(WNDPROC proc = DefWindowProcA) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "fuzz";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "fuzz", "fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr, wc.hInstance,
                         nullptr);
}

}  // namespace fuzz
