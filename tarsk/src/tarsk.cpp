// Tarsk: textured ribbons waving and turning over a rotating star field,
// drawn by the Verite board into a borderless desktop-size window.
//
//   Tarsk picture.bmp      q / Esc quit, + / - more or fewer ribbons (1-10),
//                          m motion trail on/off
#include <windows.h>
#include <mmsystem.h>
#include <plat/crt.h>

#include <cstdlib>
#include <cstring>

#include "control.h"
#include "ribbon.h"

V_Handle ribbon_verite = nullptr;
V_CmdBuffer ribbon_cmdbufs[RIBBON_CMDBUFS];
int ribbon_cmdbuf_index = 0;
V_CmdBuffer ribbon_cmdbuffer = nullptr;
VL_Surface ribbon_display = nullptr;
int desktop_width = 0;
int desktop_height = 0;
const char* texture_file_name = "";
VL_SetSpecularEnable_t VL_SetSpecularEnable = nullptr;
VL_SetSpecularColorRGB_t VL_SetSpecularColorRGB = nullptr;
ribbon_vertex* ribbon_strip = nullptr;
background_vertex* background_quad = nullptr;

typedef BOOL(WINAPI* play_sound_fn)(LPCSTR name, HMODULE module, DWORD flags);

static HMODULE winmm_module = nullptr;
static play_sound_fn play_sound_entry = nullptr;
static HWND ribbon_window = nullptr;
static RECT blit_rect;

static const char kTitle[] = "Tarsk";

void set_desktop_size(int width, int height) {
  desktop_width = width;
  desktop_height = height;
  screen_centre_x = float(desktop_width / 2);
  screen_centre_y = float(desktop_height / 2);
  sheet_scale = float(desktop_width) / 480.0f;
}

V_CmdBuffer ribbon_issue_commands(V_Handle board, V_CmdBuffer buffer) {
  V_IssueCmdBufferAsync(board, buffer);
  ribbon_cmdbuf_index = (ribbon_cmdbuf_index + 1) % RIBBON_CMDBUFS;
  ribbon_cmdbuffer = ribbon_cmdbufs[ribbon_cmdbuf_index];
  while (V_QueryCmdBuffer(board, ribbon_cmdbuffer) == V_CMDBUF_BUSY) {
  }
  return ribbon_cmdbuffer;
}

static void ribbon_clear() {
  VL_FillBuffer(&ribbon_cmdbuffer, ribbon_display, 1, 0, 0, desktop_width, desktop_height, 0);
  VL_FillBuffer(&ribbon_cmdbuffer, ribbon_display, 2, 0, 0, desktop_width, desktop_height, 0);
}

static void ribbon_page_flip() {
  ribbon_issue_commands(ribbon_verite, ribbon_cmdbuffer);
  V_BltDisplayBuffer(ribbon_verite, ribbon_display->group, 0, &blit_rect, ribbon_display->group, 1, 0);
  ribbon_clear();
}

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
      SetCursor(nullptr);
      return 1;
    case WM_CLOSE:
      // A close from the window manager ends the show through its shutdown.
      PostQuitMessage(0);
      return 0;
    case WM_DESTROY:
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
  std::free(ribbon_strip);
  std::free(background_quad);
  ribbon_strip = nullptr;
  background_quad = nullptr;
  if (ribbon_cmdbuffer) {
    for (V_CmdBuffer b : ribbon_cmdbufs)
      while (b && V_QueryCmdBuffer(ribbon_verite, b) != V_CMDBUF_DONE) {
      }
    for (V_CmdBuffer& b : ribbon_cmdbufs) {
      if (b) V_DestroyCmdBuffer(ribbon_verite, b);
      b = nullptr;
    }
    ribbon_cmdbuffer = nullptr;
  }
  if (ribbon_display) VL_DestroySurface(ribbon_verite, ribbon_display);
  ribbon_display = nullptr;
  release_textures();
  if (ribbon_verite) VL_CloseVerite(ribbon_verite);
  ribbon_verite = nullptr;
  if (ribbon_window) {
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
  set_desktop_size(r.right - r.left, r.bottom - r.top);

  if (!ribbon_create_window(instance, &ribbon_window)) return 0;
  if (VL_OpenVerite(ribbon_window, &ribbon_verite) != VL_SUCCESS) {
    ribbon_verite = nullptr;
    ribbon_shutdown();
    return 0;
  }
  V_SetDisplayType(ribbon_verite, 1);
  for (V_CmdBuffer& b : ribbon_cmdbufs) {
    b = V_CreateCmdBuffer(ribbon_verite, 1024, 4096);
    V_SetCmdBufferCallBack(b, ribbon_issue_commands);
  }
  ribbon_cmdbuf_index = 0;
  ribbon_cmdbuffer = ribbon_cmdbufs[0];

  if (VL_CreateSurface(ribbon_verite, &ribbon_display, 3, 3, 4, desktop_width, desktop_height) != VL_SUCCESS ||
      VL_InstallDstBuffer(&ribbon_cmdbuffer, ribbon_display) != VL_SUCCESS ||
      VL_InstallZBuffer(&ribbon_cmdbuffer, ribbon_display) != VL_SUCCESS) {
    ribbon_shutdown();
    return 0;
  }
  const char* ext = VL_GetExtensions(ribbon_verite);
  if (!ext || !std::strstr(ext, " Specular ")) {
    ribbon_shutdown();
    return 0;
  }
  VL_SetSpecularEnable = reinterpret_cast<VL_SetSpecularEnable_t>(VL_GetExtensionFunction("VL_SetSpecularEnable"));
  VL_SetSpecularColorRGB =
      reinterpret_cast<VL_SetSpecularColorRGB_t>(VL_GetExtensionFunction("VL_SetSpecularColorRGB"));
  if (!VL_SetSpecularEnable) {
    ribbon_shutdown();
    return 0;
  }
  VL_SetZBufWrMode(&ribbon_cmdbuffer, 1);
  VL_SetZBufMode(&ribbon_cmdbuffer, 4);
  VL_SetSOffset(&ribbon_cmdbuffer, -32768);
  VL_SetTOffset(&ribbon_cmdbuffer, -32768);

  if (!load_picture_texture() && !grab_display_texture()) {
    ribbon_shutdown();
    return 0;
  }
  if (!load_stars_texture()) {
    ribbon_shutdown();
    return 0;
  }
  ribbon_strip = static_cast<ribbon_vertex*>(std::malloc(sizeof(ribbon_vertex) * RIBBON_STRIP_VERTICES));
  background_quad = static_cast<background_vertex*>(std::malloc(sizeof(background_vertex) * 4));
  if (!ribbon_strip || !background_quad) {
    ribbon_shutdown();
    return 0;
  }
  SetWindowPos(ribbon_window, HWND_TOPMOST, 0, 0, desktop_width, desktop_height, SWP_NOMOVE | SWP_NOOWNERZORDER);
  update_blit_origin(ribbon_window);
  ribbon_clear();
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
      if (!GetMessageA(&msg, nullptr, 0, 0)) return;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    ribbon_clear();
    const float dt = advance_frame(plat_clock());

    VL_InstallTextureMap(&ribbon_cmdbuffer, stars_texture);
    VL_SetSrcFunc(&ribbon_cmdbuffer, 3);
    VL_SetSpecularEnable(&ribbon_cmdbuffer, 1);
    VL_SetZBufWrMode(&ribbon_cmdbuffer, 0);
    VL_SetZBufMode(&ribbon_cmdbuffer, 0);
    draw_background(dt);
    ribbon_issue_commands(ribbon_verite, ribbon_cmdbuffer);

    VL_SetZBufWrMode(&ribbon_cmdbuffer, 1);
    VL_SetZBufMode(&ribbon_cmdbuffer, 4);
    VL_SetSrcFunc(&ribbon_cmdbuffer, 3);
    VL_InstallTextureMap(&ribbon_cmdbuffer, ribbon_texture);
    VL_SetSpecularEnable(&ribbon_cmdbuffer, 1);

    VL_FillBuffer(&ribbon_cmdbuffer, ribbon_display, 2, 0, 0, desktop_width, desktop_height, 0);
    for (int i = 0; i < ribbon_count; i++) {
      VL_SetSrcFunc(&ribbon_cmdbuffer, 3);
      VL_InstallTextureMap(&ribbon_cmdbuffer, ribbon_texture);
      draw_ribbon(ribbon_phase(ribbon_angle, i));
    }
    if (trail_enabled) {
      for (int i = 0; i < ribbon_count; i++) {
        VL_SetFGColorARGB(&ribbon_cmdbuffer, 0x7FFFFFFF);
        VL_InstallTextureMap(&ribbon_cmdbuffer, ribbon_texture);
        VL_SetBlendEnable(&ribbon_cmdbuffer, 1);
        VL_SetBlendSrcFunc(&ribbon_cmdbuffer, 2);
        VL_SetBlendDstFunc(&ribbon_cmdbuffer, 3);
        VL_SetZBufWrMode(&ribbon_cmdbuffer, 0);
        VL_SetSrcFunc(&ribbon_cmdbuffer, 3);
        draw_ribbon(ribbon_phase(ribbon_angle - 0.1f, i));
        VL_SetFGColorARGB(&ribbon_cmdbuffer, 0x4FFFFFFF);
        VL_InstallTextureMap(&ribbon_cmdbuffer, ribbon_texture);
        VL_SetBlendEnable(&ribbon_cmdbuffer, 1);
        VL_SetBlendSrcFunc(&ribbon_cmdbuffer, 2);
        VL_SetBlendDstFunc(&ribbon_cmdbuffer, 3);
        VL_SetZBufWrMode(&ribbon_cmdbuffer, 0);
        VL_SetSrcFunc(&ribbon_cmdbuffer, 3);
        draw_ribbon(ribbon_phase(ribbon_angle - 0.15f, i));
      }
      VL_SetBlendEnable(&ribbon_cmdbuffer, 0);
      VL_SetZBufWrMode(&ribbon_cmdbuffer, 1);
    }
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
  texture_file_name = command_line ? command_line : "";
  if (!ribbon_init(instance)) {
    MessageBoxA(nullptr,
                "Failed to initialize the Verite. Make sure your desktop is set at 16-bit color. "
                "You can also try lowering your desktop resolution.",
                kTitle, MB_ICONERROR);
    return 1;
  }
  play_sound_entry("sndSplash", instance, SND_RESOURCE | SND_ASYNC);
  ribbon_main_loop();
  ribbon_shutdown();
  return 0;
}
