/*
 * Opens a borderless window with an OpenGL context, loads five models and draws the selected one,
 * spinning, whenever the message queue is empty. The context is made while WM_CREATE is handled,
 * and viewer_init runs only once it is current. If that setup fails, gl_context stays NULL, a quit
 * message is posted, and the resize and frame functions return early. Each frame projects the
 * mesh, draws its outlines, then its shaded triangles, and finally advances the spin.
 */
#include "viewer.h"

#include "pixel_format.h"
#include "toon_shade.h"

#include <GL/gl.h>
#include <GL/glu.h>

HWND main_window = NULL;
HDC device_context = NULL;
HGLRC gl_context = NULL;

namespace {

// Runs for WM_CLOSE and again for the WM_DESTROY that DestroyWindow sends; the NULL checks and
// resets make the second run do nothing. The context is made not current and deleted before its
// device context is released.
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

void create_context(HWND window) {
  device_context = GetDC(window);
  // The pixel format must be set on the device context before wglCreateContext can make a context
  // for it.
  if (!setup_pixel_format(device_context)) {
    // The loop ends at its first pass; no GL call runs without a context.
    PostQuitMessage(0);
    return;
  }
  gl_context = wglCreateContext(device_context);
  if (!gl_context || !wglMakeCurrent(device_context, gl_context)) {
    if (gl_context) wglDeleteContext(gl_context);
    gl_context = NULL;
    PostQuitMessage(0);
    return;
  }
  RECT rc;
  GetClientRect(window, &rc);
  viewer_init(rc.right - rc.left, rc.bottom - rc.top);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_command) {
  WNDCLASSA wc = {};
  wc.style = 0;
  wc.lpfnWndProc = viewer_window_proc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = instance;
  wc.hIcon = NULL;
  wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
  // Win32 takes a system colour as a class brush only as its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  wc.lpszMenuName = NULL;
  wc.lpszClassName = "OpenGL Demo";
  if (!RegisterClassA(&wc)) return 0;

  // WM_CREATE arrives before this call returns, while main_window is still NULL, so the handlers
  // use their own window argument.
  main_window = CreateWindowExA(0, "OpenGL Demo", "OpenGL Demo", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                640, 480, NULL, NULL, instance, NULL);
  if (!main_window) return 0;
  ShowWindow(main_window, show_command);
  UpdateWindow(main_window);

  MSG msg;
  for (;;) {
    while (PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE)) {
      // The peek leaves the message queued, so GetMessageA takes it and returns 0 for WM_QUIT,
      // which ends the program before another frame is drawn.
      if (!GetMessageA(&msg, NULL, 0, 0)) return 1;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    viewer_render_frame();
  }
}

LRESULT CALLBACK viewer_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      create_context(window);
      return 1;
    case WM_SIZE:
      viewer_resize(LOWORD(lparam), HIWORD(lparam));
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Marks the window as painted; without this pair Windows would keep sending WM_PAINT. The
      // picture itself comes from the main loop.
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
    case WM_KEYDOWN:
      if (wparam == VK_RIGHT) select_next_model();
      return DefWindowProcA(window, message, wparam, lparam);
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

void viewer_init(int width, int height) {
  glClearColor(1.f, 0.8f, 0.8f, 0.f);
  glClearDepth(1.0);
  glDepthFunc(GL_LEQUAL);
  // One colour per triangle; the change of tone inside a triangle comes from the texture alone.
  glShadeModel(GL_FLAT);
  glEnable(GL_DEPTH_TEST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  viewer_resize(width, height);
  static const char* const names[5] = {"cowloss.obj", "space2.obj", "fish.obj", "deer.obj", "tricerat.obj"};
  model_table[0] = new ToonMesh;
  make_shade_image();
  upload_shade_texture();
  model_table[0]->load_obj(names[0]);
  model_count = 1;
  for (int i = 1; i < 5; ++i) {
    model_table[i] = new ToonMesh;
    model_table[i]->load_obj(names[i]);
    // Raised only after the slot is filled, so select_next_model stays within existing meshes.
    model_count = i + 1;
  }
  light_direction[0] = -1.f;
  light_direction[1] = 1.f;
  light_direction[2] = 0.f;
  vec3_normalize(light_direction);
}

void viewer_resize(int width, int height) {
  if (!gl_context) return;
  // Keeps the aspect ratio from dividing by zero when the window has no height.
  int h = height > 0 ? height : 1;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(60.0, static_cast<double>(static_cast<float>(width) / static_cast<float>(h)), 3.0, 30.0);
  glMatrixMode(GL_MODELVIEW);
}

void viewer_render_frame() {
  if (!gl_context) return;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0.f, 0.f, -15.f);
  glRotatef(model_rotation[0], 0.f, 0.f, 1.f);
  glRotatef(model_rotation[1], 0.f, 1.f, 0.f);
  glRotatef(model_rotation[2], 1.f, 0.f, 0.f);
  // Pushes filled triangles back in depth, so that outlines along their edges stay visible; it
  // takes effect only while GL_POLYGON_OFFSET_FILL is enabled below.
  glPolygonOffset(2.f, 2.f);
  glLineWidth(2.f);

  float light[3];
  {
    float m[16];
    glPushMatrix();
    glLoadIdentity();
    glRotatef(model_rotation[0], 0.f, 0.f, 1.f);
    glRotatef(model_rotation[1], 0.f, 1.f, 0.f);
    glRotatef(model_rotation[2], 1.f, 0.f, 0.f);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // m holds the model's rotation without the translation, and the transpose of a rotation is its
    // inverse. The light thus moves into the model's space, where it can be compared with the
    // stored normals directly.
    rotate_by_transposed_matrix(light_direction, m, light);
    vec3_normalize(light);
    glPopMatrix();
  }

  ToonMesh* mesh = current_model >= 0 && current_model < 20 ? model_table[current_model] : nullptr;
  if (mesh) {
    // Must run while the model's matrices are still loaded and before both draw calls, which
    // depend on its result.
    mesh->project_vertices();
    glColor3f(0.f, 0.f, 0.f);
    mesh->draw_silhouette();
    glEnable(GL_POLYGON_OFFSET_FILL);
    mesh->draw_shaded(light, 1);
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  glPopMatrix();
  viewer_swap_buffers();
  // The step is per frame, not per second, so the spin speed follows the frame rate.
  model_rotation[1] = advance_spin(model_rotation[1]);
}

void viewer_swap_buffers() { SwapBuffers(device_context); }
