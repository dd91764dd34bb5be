// The native side of a window, for the layers that draw into windows (board,
// DirectDraw/Direct3D, GDI, aux). Part of plat_win32.
#pragma once

#include <windows.h>

#include <cstdint>

struct SDL_Window;

// A device context. Window DCs come from GetDC/BeginPaint (kind = Window);
// other layers make their own DC records with another kind and keep their
// state in `ext`. Every HDC the programs see points at one of these.
struct HDC__ {
  uint32_t magic = 0x44434443u;  // "CDCD"
  int kind = 0;                  // 1 window DC; other values belong to other layers
  HWND hwnd = nullptr;           // the window (window DCs)
  void* ext = nullptr;           // owned by the layer that made the DC
  int pixel_format = 0;          // WGL: chosen format, 0 none
};

namespace w32 {

enum class Kind { Software, GL };

struct GLAttrs {
  bool double_buffer = true;
  int depth_bits = 16;   // at least
  int stencil_bits = 0;
};

// The SDL window of `h`, created on first request (hidden windows stay
// hidden until ShowWindow). A window is created once: a later request of the
// other kind gets the existing window. nullptr under PLAT_VIDEO=null, for an
// invalid handle, or when SDL fails (logged).
SDL_Window* native(HWND h, Kind kind, const GLAttrs* gl = nullptr);
// The SDL window if it exists already, else nullptr.
SDL_Window* native_if_exists(HWND h);
// True when the layer runs without SDL video (PLAT_VIDEO=null).
bool null_video();

// Client size in pixels (the window minus the menu strip).
int client_width(HWND h);
int client_height(HWND h);
// Screen position of the client area's top-left corner.
POINT client_origin(HWND h);
// Height of the window's menu strip: MENU_H when it has a menu, else 0.
int menu_height(HWND h);
constexpr int MENU_H = 20;

// The window a DC belongs to (window DCs), else nullptr.
HWND window_of(HDC dc);
// True when h is a live window.
bool valid(HWND h);
// The top-level window that has focus or was created last (for layers that
// need "the program's window"), nullptr when none is left.
HWND main_window();

}  // namespace w32
