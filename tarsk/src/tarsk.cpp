// Tarsk: textured ribbons waving and turning over a rotating star field,
// drawn by the Verite board into a borderless desktop-size window.
//
//   Tarsk picture.bmp      q / Esc quit, + / - more or fewer ribbons (1-10),
//                          m motion trail on/off
#include <windows.h>
#include <mmsystem.h>
#include <plat/crt.h>

#include <cstring>

#include "control.h"
#include "ribbon.h"

// Runs the show from start-up to exit. WinMain loads winmm by hand, keeps the picture's file name,
// has ribbon_init make the window and the board ready, then stays in ribbon_main_loop until a quit
// message arrives. The loop handles waiting messages first and draws a frame only when the queue
// is empty: clear, draw, flip. The file's statics hold the library, the window and the blit
// rectangle; ribbon_init fills that rectangle before the first flip, and ribbon_shutdown gives the
// library, board and window back.
typedef BOOL(WINAPI* play_sound_fn)(LPCSTR name, HMODULE module, DWORD flags);

static HMODULE winmm_module = nullptr;
static play_sound_fn play_sound_entry = nullptr;
static HWND ribbon_window = nullptr;
// Client area in screen coordinates, filled during start-up and read at every flip.
static RECT blit_rect;

static const char kTitle[] = "Tarsk";

static void ribbon_page_flip() {
  // The queued commands go to the board before the blit, or the copy would lack the frame they
  // draw.
  ribbon_issue_commands(ribbon_verite, ribbon_cmdbuffer);
  V_BltDisplayBuffer(ribbon_verite, ribbon_display->group, 0, &blit_rect, ribbon_display->group, 1, 0);
  ribbon_clear();
}

// GetClientRect counts from the window's own corner, so both corners are converted to screen
// coordinates.
static void update_blit_origin(HWND window) {
  GetClientRect(window, &blit_rect);
  POINT tl = {blit_rect.left, blit_rect.top}, br = {blit_rect.right, blit_rect.bottom};
  ClientToScreen(window, &tl);
  ClientToScreen(window, &br);
  blit_rect.left = tl.x;
  blit_rect.top = tl.y;
  blit_rect.right = br.x;
  blit_rect.bottom = br.y;
}

static LRESULT CALLBACK ribbon_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CHAR:
      if (handle_char(unsigned(wparam) & 0xFF)) PostQuitMessage(0);
      break;
    case WM_SETCURSOR:
      // Returning 1 keeps DefWindowProcA from putting the class arrow back.
      SetCursor(nullptr);
      return 1;
    case WM_CLOSE:
      // A close from the window manager ends the show through its shutdown.
      PostQuitMessage(0);
      return 0;
    case WM_DESTROY:
      // Forgetting the handle here keeps ribbon_shutdown from destroying the same window twice.
      if (window == ribbon_window) ribbon_window = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

static int ribbon_create_window(HINSTANCE instance, HWND* out) {
  WNDCLASSA wc;
  std::memset(&wc, 0, sizeof wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ribbon_window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // With a null brush Windows does not erase the client area over the board's picture.
  wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
  wc.lpszMenuName = "AppMenu";
  wc.lpszClassName = "tarskClass";
  if (!RegisterClassA(&wc)) return 0;
  HWND window = CreateWindowExA(0, "tarskClass", kTitle, WS_POPUP, 0, 0, desktop_width, desktop_height, nullptr,
                                nullptr, instance, nullptr);
  if (!window) return 0;
  *out = window;
  ShowWindow(window, SW_HIDE);
  return 1;
}

static void ribbon_shutdown() {
  if (winmm_module) {
    // Stop the splash before its library goes.
    if (play_sound_entry) play_sound_entry(nullptr, nullptr, 0);
    FreeLibrary(winmm_module);
    winmm_module = nullptr;
    play_sound_entry = nullptr;
  }
  ribbon_release_board();
  if (ribbon_window) {
    // DestroyWindow sends WM_DESTROY before it returns, and that handler clears ribbon_window, so
    // the handle is kept in a local.
    HWND w = ribbon_window;
    ShowWindow(w, SW_HIDE);
    DestroyWindow(w);
    ribbon_window = nullptr;
  }
}

static int ribbon_init(HINSTANCE instance) {
  HWND desktop = GetDesktopWindow();
  if (!desktop) return 0;
  RECT r;
  GetWindowRect(desktop, &r);
  // The desktop size comes first because the window is created with it.
  set_desktop_size(r.right - r.left, r.bottom - r.top);

  if (!ribbon_create_window(instance, &ribbon_window)) return 0;
  if (!ribbon_open_board(ribbon_window)) {
    ribbon_shutdown();
    return 0;
  }
  SetWindowPos(ribbon_window, HWND_TOPMOST, 0, 0, desktop_width, desktop_height, SWP_NOMOVE | SWP_NOOWNERZORDER);
  update_blit_origin(ribbon_window);
  ribbon_clear();
  // One flip before the window is shown, so it appears with a cleared picture.
  ribbon_page_flip();
  ShowWindow(ribbon_window, SW_SHOW);
  SetCursor(nullptr);
  return 1;
}

static void ribbon_main_loop() {
  reset_background();
  reset_controls(plat_clock());
  for (;;) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      // GetMessageA returns 0 for WM_QUIT, which is how each PostQuitMessage ends the loop.
      if (!GetMessageA(&msg, nullptr, 0, 0)) return;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    ribbon_clear();
    ribbon_draw_frame(plat_clock());
    ribbon_page_flip();
  }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
  winmm_module = LoadLibraryA("winmm");
  if (!winmm_module) {
    MessageBoxA(nullptr, "Failed to load WINMM.DLL", kTitle, MB_ICONERROR);
    return 1;
  }
  play_sound_entry = reinterpret_cast<play_sound_fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(winmm_module, "PlaySound")));
  if (!play_sound_entry) {
    MessageBoxA(nullptr, "Failed to load PlaySound function", kTitle, MB_ICONERROR);
    FreeLibrary(winmm_module);
    winmm_module = nullptr;
    return 1;
  }
  // The argument text is taken whole as one file name, with no splitting at spaces.
  texture_file_name = command_line ? command_line : "";
  if (!ribbon_init(instance)) {
    MessageBoxA(nullptr,
                "Failed to initialize the Verite. Make sure your desktop is set at 16-bit color. "
                "You can also try lowering your desktop resolution.",
                kTitle, MB_ICONERROR);
    return 1;
  }
  // SND_ASYNC returns at once, so the splash plays while the first frames are drawn.
  play_sound_entry("sndSplash", instance, SND_RESOURCE | SND_ASYNC);
  ribbon_main_loop();
  ribbon_shutdown();
  return 0;
}
