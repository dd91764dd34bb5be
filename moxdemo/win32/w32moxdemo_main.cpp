// w32moxdemo32 / w32moxDemo: the fly-through full screen under Win32, in a
// borderless 800 x 600 window with an OpenGL context and the display
// switched to 800 x 600. One source, built for 32-bit colour
// (MOX_COLOR_BITS 32) and for 16-bit colour (MOX_COLOR_BITS 16).
#include <windows.h>

#include <GL/gl.h>

#include "scene.h"

#ifndef MOX_COLOR_BITS
// A build that sets nothing gets 32. The value picks the message texts below, the pixel format's
// colour bits and the depth of the display mode searched for.
#define MOX_COLOR_BITS 32
#endif

namespace {

#if MOX_COLOR_BITS == 16
const char* const kModeNotFound = "Fullscreen not supported for requested colordepth";
const char* const kMustRestart = "Must restart to get Fullscreen 16-bit";
const char* const kBadMode = "Fullscreen 16-bit not supported";
const char* const kHardwareFailed = "Hardware failed to change to 800x600x16bit";
#else
const char* const kModeNotFound = "Fullscreen not supported for requested mode";
const char* const kMustRestart = "Must restart to get Fullscreen 32-bit";
const char* const kBadMode = "Fullscreen 32-bit not supported";
const char* const kHardwareFailed = "Hardware failed to change to 800x600x32bit";
#endif

HWND main_window = nullptr;
HDC device_context = nullptr;
HGLRC gl_context = nullptr;
// The loop in WinMain tests this flag and does not look for WM_QUIT, so a path that ends the show
// has to set it; PostQuitMessage alone would leave the loop running.
int quit_requested = 0;

PIXELFORMATDESCRIPTOR make_pixel_format() {
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = MOX_COLOR_BITS;
  pfd.cDepthBits = 16;
  pfd.iLayerType = PFD_MAIN_PLANE;
  return pfd;
}
const PIXELFORMATDESCRIPTOR pixel_format = make_pixel_format();
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

// Needs device_context, which WM_CREATE fills just before the call. The pixel format must be set
// before wglCreateContext, and Windows lets a window's format be set only once. If the context
// cannot be made current it is deleted again, so a null result leaves no context behind.
HGLRC create_gl_context() {
  int format = ChoosePixelFormat(device_context, &pixel_format);
  if (format == 0) return nullptr;
  if (!SetPixelFormat(device_context, format, &pixel_format)) return nullptr;
  HGLRC context = wglCreateContext(device_context);
  if (!context) return nullptr;
  if (!wglMakeCurrent(device_context, context)) {
    wglDeleteContext(context);
    return nullptr;
  }
  return context;
}

// WinMain installs this as scene_frame_function. It draws into the back buffer of the
// double-buffered format, and nothing is seen until SwapBuffers.
void draw_frame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  camera.apply_view();
  level.draw();
  model_instance.draw();
  SwapBuffers(device_context);
}

LRESULT CALLBACK flythrough_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      // The class style CS_OWNDC gives the window this device context for its whole life, so it
      // can be kept in a global. WM_CREATE arrives inside CreateWindowExA, so gl_context is
      // already decided when that call returns. On failure DestroyWindow sends WM_DESTROY at once,
      // which sets quit_requested.
      device_context = GetDC(window);
      gl_context = create_gl_context();
      if (!gl_context) {
        MessageBoxA(nullptr, "Failed to Create OpenGL Rendering Context.", "TestA", MB_ICONERROR);
        DestroyWindow(window);
      }
      // For WM_CREATE only -1 cancels the window, so 1 lets creation go on.
      return 1;
    case WM_CLOSE:
      DestroyWindow(window);
      return 1;
    case WM_SIZE:
      return 1;  // the viewport stays the window's first size
    case WM_DESTROY:
      PostQuitMessage(0);
      quit_requested = 1;
      return 1;
    case WM_QUIT:
      quit_requested = 1;
      return 1;
    case WM_CHAR:
      // 27 is the Escape character; it comes as WM_CHAR because the main loop calls
      // TranslateMessage.
      if (wparam == 27) {
        quit_requested = 1;
        PostQuitMessage(0);
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Switches the display to 800 x 600 at the build's colour depth. False
// (after its message) when that cannot be done; no change is then left.
bool enter_full_screen() {
  DEVMODEA mode = {};
  // Windows reads dmSize to learn the structure's version, so it is set before the first
  // enumeration call.
  mode.dmSize = sizeof(DEVMODEA);
  mode.dmBitsPerPel = 0;
  bool found = false;
  // Tries mode 0, 1, 2 and so on until the call returns zero. The first entry that fits is taken
  // whatever its refresh rate, and mode still holds it after the break.
  for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i) {
    if (mode.dmPelsWidth == 800 && mode.dmPelsHeight == 600 && mode.dmBitsPerPel == MOX_COLOR_BITS) {
      found = true;
      break;
    }
  }
  if (!found) {
    MessageBoxA(nullptr, kModeNotFound, "Init", MB_ICONERROR);
    return false;
  }
  if (ChangeDisplaySettingsA(&mode, 0) == DISP_CHANGE_SUCCESSFUL) return true;

  // Second attempt: dmFields now names just depth, width and height, so the refresh rate and other
  // values left by the enumeration no longer count.
  mode.dmBitsPerPel = MOX_COLOR_BITS;
  mode.dmPelsWidth = 800;
  mode.dmPelsHeight = 600;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  switch (ChangeDisplaySettingsA(&mode, 0)) {
    case DISP_CHANGE_SUCCESSFUL:
      return true;
    // The mode would take effect only after a reboot, so this counts as a failure for the present
    // run.
    case DISP_CHANGE_RESTART:
      MessageBoxA(nullptr, kMustRestart, "Init", MB_ICONERROR);
      return false;
    case DISP_CHANGE_BADMODE:
      MessageBoxA(nullptr, kBadMode, "Init", MB_ICONERROR);
      return false;
    case DISP_CHANGE_FAILED:
      MessageBoxA(nullptr, kHardwareFailed, "Init", MB_ICONERROR);
      return false;
    default:
      return false;
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  quit_requested = 0;

  WNDCLASSA wc = {};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = flythrough_window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "moxDemo";
  if (!RegisterClassA(&wc)) {
    MessageBoxA(nullptr, "Couldn't Register Window Class", "moxDemo", MB_ICONERROR);
    return 0;
  }

  // WS_POPUP gives a window without border or caption, and OpenGL windows need both clip styles.
  // Without WS_VISIBLE it stays hidden until ShowWindow.
  main_window = CreateWindowExA(0, "moxDemo", "moxDemo",
                                WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MAXIMIZE, 0, 0, 800,
                                600, nullptr, nullptr, instance, nullptr);
  if (!main_window) {
    MessageBoxA(nullptr, "Couldn't Create Window", "moxDemo", MB_ICONERROR);
    return 0;
  }
  // Without a context there is nothing to draw with: stop before any set-up
  // or display change.
  if (!gl_context || quit_requested) return 0;

  scene_frame_function = draw_frame;
  scene_init();

  ShowWindow(main_window, SW_SHOWDEFAULT);
  UpdateWindow(main_window);
  SetFocus(main_window);

  if (!enter_full_screen()) return 0;

  MSG msg;
  while (!quit_requested) {
    scene_tick();
    // Takes at most one message per pass and does not wait for one, so the scene ticks whether or
    // not input is queued.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // A null mode brings back the display settings stored in the registry.
  ChangeDisplaySettingsA(nullptr, 0);
  return 0;
}
