// The walk-through's window, menu commands and frame loop.
#include <windows.h>

#include "arena.h"
#include "arena_menu.h"
#include "pixel_format.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>

namespace {

// CreateWindowExA runs WM_CREATE before it returns, so this is still NULL while that message is
// handled; the handlers use their own window argument instead.
HWND main_window = NULL;
HDC device_context = NULL;
// Non-null only while a context exists that was made current. The rest of the file tests it before
// touching OpenGL.
HGLRC gl_context = NULL;

// The context is unbound before it is deleted, and the device context goes last because the GL
// context was made on it. Clearing both handles makes a second call do nothing, which matters
// because WM_CLOSE calls this and then DestroyWindow leads to WM_DESTROY, which calls it again.
void release_context(HWND window) {
  if (gl_context) {
    wglMakeCurrent(NULL, NULL);
    wglDeleteContext(gl_context);
    gl_context = NULL;
  }
  if (device_context) {
    ReleaseDC(window, device_context);
    device_context = NULL;
  }
}

}  // namespace

void arena_resize(int width, int height);
void arena_init_gl(int width, int height);
void arena_render();
void arena_frame_step();
void arena_free_resources();
LRESULT CALLBACK arena_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_command) {
  load_all_levels();
  arena_reset_state();

  WNDCLASSA wc = {};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = arena_window_proc;
  wc.hInstance = instance;
  wc.hIcon = NULL;
  wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
  // Windows accepts a system colour index plus one in place of a brush handle; the plus one keeps
  // index 0 distinct from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  wc.lpszMenuName = NULL;
  wc.lpszClassName = "Velmora";
  if (!RegisterClassA(&wc)) return 0;

  HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_MAIN_MENU));
  main_window = CreateWindowExA(0, "Velmora", "Velmora", WS_OVERLAPPEDWINDOW, 0, 0, 512, 384, NULL, menu, instance,
                                NULL);
  if (!main_window) return 0;
  ShowWindow(main_window, show_command);
  UpdateWindow(main_window);

  MSG msg;
  for (;;) {
    arena_frame_step();
    // The queue is drained completely between frames. Peeking first keeps GetMessageA from
    // blocking, and WM_QUIT makes it return 0, so the program ends with 1 before another frame is
    // stepped.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE)) {
      if (!GetMessageA(&msg, NULL, 0, 0)) return 1;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

void arena_command(WPARAM command) {
  switch (command) {
    case ID_FILE_RESET: reset_camera(); break;
    // ExitProcess does not return, so control cannot fall into the next case. The exit code is 0
    // here, unlike the 1 returned from the message loop.
    case ID_FILE_EXIT: ExitProcess(0);
    case ID_MODE_TEXTURE: wireframe_mode = 0; break;
    case ID_MODE_WIREFRAME: wireframe_mode = 1; break;
    case ID_MODE_LINEAR:
      // The choice is stored even without a context; only the upload needs one.
      linear_filter = 1;
      if (gl_context) upload_arena_textures();
      break;
    case ID_MODE_NEAREST:
      linear_filter = 0;
      if (gl_context) upload_arena_textures();
      break;
    case ID_CULL_ENABLE:
      if (gl_context) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);
      }
      break;
    case ID_CULL_DISABLE:
      if (gl_context) glDisable(GL_CULL_FACE);
      break;
    // The menu counts arenas from 1 and current_arena from 0. The arena is chosen first, then the
    // camera is reset for it.
    case ID_ARENA_1: current_arena = 0; reset_camera(); break;
    case ID_ARENA_2: current_arena = 1; reset_camera(); break;
    case ID_ARENA_3: current_arena = 2; reset_camera(); break;
    case ID_HELP_ABOUT:
      MessageBoxA(NULL, "Velmora arena walk-through\nwritten by its author, 1998", "About", MB_OK);
      break;
    default: break;
  }
}

LRESULT CALLBACK arena_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      device_context = GetDC(window);
      if (!setup_pixel_format(device_context)) {
        // Returning 1 does not cancel creation, as only -1 does that. The window appears, frame
        // steps skip drawing because gl_context is NULL, and the posted WM_QUIT ends the loop.
        PostQuitMessage(0);
        return 1;
      }
      gl_context = wglCreateContext(device_context);
      if (!gl_context || !wglMakeCurrent(device_context, gl_context)) {
        // A context that could not be made current is deleted here, so a non-null gl_context can
        // be relied on for drawing.
        if (gl_context) wglDeleteContext(gl_context);
        gl_context = NULL;
        PostQuitMessage(0);
        return 1;
      }
      RECT rc;
      GetClientRect(window, &rc);
      arena_init_gl(rc.right - rc.left, rc.bottom - rc.top);
      return 1;
    }
    case WM_SIZE:
      arena_resize(LOWORD(lparam), HIWORD(lparam));
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair draws nothing but marks the window as painted. Without it Windows would keep
      // producing WM_PAINT and the drain loop in WinMain would not reach the next frame.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 1;
    }
    case WM_CLOSE:
      release_context(window);
      DestroyWindow(window);
      return 1;
    case WM_DESTROY:
      release_context(window);
      PostQuitMessage(0);
      return 1;
    case WM_KILLFOCUS:
      // A key released while another window has focus sends no key-up.
      std::memset(held_keys, 0, sizeof held_keys);
      return DefWindowProcA(window, message, wparam, lparam);
    case WM_KEYDOWN:
    case WM_KEYUP: {
      const int slot = key_slot(static_cast<unsigned>(wparam));
      // Slots are not always key codes: 'A' arrives as 65 and uses slot 97. Keys without a slot
      // give -1 and must not index the array.
      if (slot >= 0) held_keys[slot] = message == WM_KEYDOWN ? 1 : 0;
      if (message == WM_KEYDOWN && wparam == 'T') wireframe_mode = 0;
      if (message == WM_KEYDOWN && wparam == 'W') wireframe_mode = 1;
      return 1;
    }
    case WM_CHAR:
      if (wparam == 27) {
        arena_free_resources();
        PostQuitMessage(0);
      }
      return 1;
    case WM_COMMAND:
      arena_command(wparam);
      return 1;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

void arena_init_gl(int width, int height) {
  load_arena_textures();
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glClearDepth(1.0);
  glDepthFunc(GL_LEQUAL);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DEPTH_TEST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glDisable(GL_CULL_FACE);
  // Needs gl_context already set, as WM_CREATE does, or the projection would be left unset.
  arena_resize(width, height);
}

void arena_resize(int width, int height) {
  if (!gl_context) return;
  const int h = height > 0 ? height : 1;  // a minimised window is 0 x 0
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Dividing by h rather than height avoids a zero divisor; a 400 x 300 client area gives an
  // aspect of about 1.33. Geometry nearer than 1 or farther than 2300 units is clipped.
  gluPerspective(60.0, static_cast<double>(static_cast<float>(width) / static_cast<float>(h)), 1.0, 2300.0);
  glMatrixMode(GL_MODELVIEW);
}

void arena_render() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw_arena_scene();
  SwapBuffers(device_context);
}

void arena_frame_step() {
  arena_step_state();
  if (gl_context) arena_render();
}

void arena_free_resources() {
  free_levels();
  free_arena_textures();
}
