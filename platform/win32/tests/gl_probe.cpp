// A small WinMain program for the window-system tests: a GL window with a
// menu (or a software window with CPU presents when the command line says
// "cpu"), driven by the run controls.
#include <windows.h>
#include <commdlg.h>

#include <GL/gl.h>

#include <plat/native.h>
#include <plat/present.h>

#include <SDL.h>
#include <plat/resources.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// WinMain creates the window, then takes messages while there are some and draws a frame whenever
// the queue is empty. proc builds the GL context during WM_CREATE and turns menu commands into a
// colour change, a file prompt or a message box, and draw reads the colour and mode left in these
// globals. g_cpu has to be set before the window is created, because WM_CREATE decides by it
// whether to make a context. Results go to stdout as short lines that the tests search for.
HDC g_dc = nullptr;
HGLRC g_rc = nullptr;
float g_colour[3] = {1, 0, 0};
bool g_cpu = false;

// The menu tree is flattened depth first: entries after an MF_POPUP are its children up to the one
// with MF_END. So 501 closes the first drop-down, and the second popup carries MF_END itself as
// the last entry of the bar.
const plat::res::MenuItem kMenu[] = {
    {MF_POPUP, 0, "&Colour"},
    {MF_STRING, 500, "&Blue\tb"},
    {MF_STRING | MF_GRAYED, 502, "&Grey"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 501, "&Open..."},
    {MF_POPUP | MF_END, 0, "&Help"},
    {MF_STRING | MF_END, 503, "&About"},
};
PLAT_RESOURCES { plat::res::add_menu(MAKEINTRESOURCE(101), kMenu, sizeof kMenu / sizeof kMenu[0]); }

void open_file(HWND h) {
  char name[260] = "start.msh";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = h;
  ofn.lpstrFilter = "Mesh File (*.msh)\0*.msh\0All Files (*.*)\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name;
  ofn.nMaxFile = sizeof name;
  ofn.lpstrTitle = "Mesh File Open Box";
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  ofn.lpstrDefExt = "msh";
  if (GetOpenFileNameA(&ofn)) std::printf("open %s\n", name);
  else std::printf("open cancelled\n");
  std::fflush(stdout);
}

LRESULT CALLBACK proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE: {
      // g_rc stays null on this path, so WM_CLOSE has no context to tear down.
      if (g_cpu) return 0;
      g_dc = GetDC(h);
      PIXELFORMATDESCRIPTOR pfd{};
      pfd.nSize = sizeof pfd;
      pfd.nVersion = 1;
      pfd.dwFlags = PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;  // no DRAW_TO_WINDOW, as some programs ask
      pfd.iPixelType = PFD_TYPE_RGBA;
      pfd.cColorBits = 16;
      pfd.cDepthBits = 16;
      int f = ChoosePixelFormat(g_dc, &pfd);
      if (!f || !SetPixelFormat(g_dc, f, &pfd)) {
        MessageBoxA(h, "SetPixelFormat failed", "Error", MB_OK);
        // Returning -1 here makes CreateWindowExA give null, and WinMain then exits with 2.
        return -1;
      }
      g_rc = wglCreateContext(g_dc);
      if (!g_rc || !wglMakeCurrent(g_dc, g_rc)) {
        MessageBoxA(h, "wglCreateContext failed", "Error", MB_OK);
        return -1;
      }
      // A context's first wglMakeCurrent sets the viewport to the client size, so this reports the
      // area left under the menu.
      GLint vp[4];
      glGetIntegerv(GL_VIEWPORT, vp);
      std::printf("viewport %d %d\n", vp[2], vp[3]);
      std::fflush(stdout);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == 500) g_colour[0] = 0, g_colour[2] = 1;
      if (LOWORD(wp) == 501) open_file(h);
      if (LOWORD(wp) == 503) MessageBoxA(h, "hello", "About", MB_OK);
      // Printed after the handlers above, so "command 503" appears only once the message box has
      // returned.
      std::printf("command %d\n", static_cast<int>(LOWORD(wp)));
      std::fflush(stdout);
      return 0;
    case WM_CHAR:
      if (wp == 27) PostMessageA(h, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      // The context is released and deleted while its window still exists.
      if (g_rc) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(g_rc);
        g_rc = nullptr;
      }
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      std::printf("destroyed\n");
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(h, m, wp, lp);
  }
}

void draw(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  if (g_cpu) {
    std::vector<uint32_t> px(static_cast<size_t>(r.right) * r.bottom);
    // Green is left out because it stays 0: {1, 0, 0} packs to 0xFF0000, and {0, 0, 1} after
    // command 500 to 0x0000FF.
    uint32_t c = (static_cast<uint32_t>(g_colour[0] * 255) << 16) | (static_cast<uint32_t>(g_colour[2] * 255));
    for (auto& p : px) p = c;
    plat::present_cpu(h, px.data(), plat::PixelFormat::XRGB8888, r.right, r.bottom, r.right * 4);
    return;
  }
  glClearColor(g_colour[0], g_colour[1], g_colour[2], 1);
  glClear(GL_COLOR_BUFFER_BIT);
  SwapBuffers(g_dc);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR cmd, int show) {
  g_cpu = std::strstr(cmd, "cpu") != nullptr;
  WNDCLASSA wc{};
  // g_dc is kept for the window's whole life, which needs a device context private to it.
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "Probe";
  if (!RegisterClassA(&wc)) return 1;
  bool full = std::strstr(cmd, "full") != nullptr;
  HMENU menu = full ? nullptr : LoadMenuA(inst, MAKEINTRESOURCE(101));
  HWND h = full ? CreateWindowExA(0, "Probe", "Probe", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, inst, nullptr)
                : CreateWindowExA(0, "Probe", "Probe", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, menu, inst, nullptr);
  if (!h) return 2;
  ShowWindow(h, show);
  UpdateWindow(h);
  if (full) {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmPelsWidth = 640;
    dm.dmPelsHeight = 480;
    dm.dmBitsPerPel = 32;
    dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    std::printf("mode %ld\n", static_cast<long>(ChangeDisplaySettingsA(&dm, 0)));
  }
  MSG m;
  for (;;) {
    // The message is only peeked at, so GetMessageA can take WM_QUIT, return 0 and end the loop
    // with the exit code in m.wParam.
    if (PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!GetMessageA(&m, nullptr, 0, 0)) break;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    } else {
      draw(h);
      if (SDL_Window* sw = w32::native_if_exists(h)) {
        int dw = 0, dh = 0;
        SDL_GetWindowSize(sw, &dw, &dh);
        static int last_w = -1;
        // Prints on the first pass with a native window, then only when the width changes.
        if (dw != last_w) std::printf("native %dx%d\n", dw, dh);
        last_w = dw;
        std::fflush(stdout);
      }
    }
  }
  if (full) ChangeDisplaySettingsA(nullptr, 0);
  return static_cast<int>(m.wParam);
}
