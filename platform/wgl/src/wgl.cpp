// WGL over SDL2: pixel formats, contexts and SwapBuffers.
#include "state.h"

#include <plat/test.h>

#include <SDL.h>
#include <GL/gl.h>

#include <cstring>
#include <memory>
#include <vector>

struct HGLRC__ {
  uint32_t magic = 0x43524c47u;  // "GLRC"
  bool alive = true;
  SDL_GLContext ctx = nullptr;
  HWND hwnd = nullptr;
  bool bound_once = false;
};

namespace {

std::vector<std::unique_ptr<HGLRC__>> g_contexts;
HGLRC g_current = nullptr;
HDC g_current_dc = nullptr;

HGLRC__* rec(HGLRC rc) {
  for (auto& c : g_contexts)
    if (c.get() == rc) return c->alive ? c.get() : nullptr;
  return nullptr;
}

// The layer's formats: 1 double-buffered, 2 single-buffered; both RGB 8:8:8
// with a 24-bit depth buffer and 8 stencil bits available.
void describe(int format, PIXELFORMATDESCRIPTOR* p) {
  std::memset(p, 0, sizeof *p);
  p->nSize = sizeof *p;
  p->nVersion = 1;
  p->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (format == 1 ? PFD_DOUBLEBUFFER : 0);
  p->iPixelType = PFD_TYPE_RGBA;
  p->cColorBits = 24;
  p->cRedBits = 8;
  p->cRedShift = 16;
  p->cGreenBits = 8;
  p->cGreenShift = 8;
  p->cBlueBits = 8;
  p->cDepthBits = 24;
  p->cStencilBits = 8;
  p->iLayerType = PFD_MAIN_PLANE;
}

void set_swap_interval() {
  const char* v = std::getenv("PLAT_VSYNC");
  bool off = plat::virtual_clock() || plat::headless() || (v && std::strcmp(v, "0") == 0);
  SDL_GL_SetSwapInterval(off ? 0 : 1);
}

}  // namespace

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR is 40 bytes");

using namespace w32;

extern "C" {

int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
  if (!dc || !pfd || plat::test::failing("ChoosePixelFormat")) return 0;
  // The closest format: double buffering as asked; everything else fits.
  return (pfd->dwFlags & PFD_DOUBLEBUFFER) ? 1 : 2;
}

int WINAPI DescribePixelFormat(HDC, int format, UINT size, LPPIXELFORMATDESCRIPTOR pfd) {
  if (pfd && size >= sizeof *pfd && (format == 1 || format == 2)) describe(format, pfd);
  return 2;
}

int WINAPI GetPixelFormat(HDC dc) {
  HWND__* w = win(window_of(dc));
  return w ? w->pixel_format : 0;
}

BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd) {
  HWND__* w = win(window_of(dc));
  if (!w || (format != 1 && format != 2) || plat::test::failing("SetPixelFormat")) return FALSE;
  if (w->pixel_format) return w->pixel_format == format ? TRUE : FALSE;
  w->pixel_format = format;
  if (pfd) w->pfd = *pfd;
  GLAttrs a;
  a.double_buffer = format == 1;
  a.depth_bits = pfd && pfd->cDepthBits > 16 ? pfd->cDepthBits : 16;
  a.stencil_bits = pfd ? pfd->cStencilBits : 0;
  native(w, Kind::GL, &a);
  return TRUE;
}

HGLRC WINAPI wglCreateContext(HDC dc) {
  HWND__* w = win(window_of(dc));
  if (!w || plat::test::failing("wglCreateContext")) return nullptr;
  if (!w->pixel_format) {
    PIXELFORMATDESCRIPTOR p;
    describe(1, &p);
    p.cDepthBits = 16;
    SetPixelFormat(dc, 1, &p);
  }
  SDL_Window* sw = native(w, Kind::GL, &w->gl_attrs);
  if (!sw || !w->gl) return nullptr;
  SDL_Window* prev_win = SDL_GL_GetCurrentWindow();
  SDL_GLContext prev_ctx = SDL_GL_GetCurrentContext();
  SDL_GLContext ctx = SDL_GL_CreateContext(sw);
  if (!ctx) {
    plat::log("cannot create a GL context: %s", SDL_GetError());
    return nullptr;
  }
  // Creating does not make it current: put back what was current.
  if (prev_win && prev_ctx) SDL_GL_MakeCurrent(prev_win, prev_ctx);
  else SDL_GL_MakeCurrent(sw, nullptr);
  auto r = std::make_unique<HGLRC__>();
  r->ctx = ctx;
  r->hwnd = w;
  HGLRC h = r.get();
  g_contexts.push_back(std::move(r));
  return h;
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC rc) {
  if (!rc) {
    if (g_current) {
      HGLRC__* c = rec(g_current);
      HWND__* w = c ? win(c->hwnd) : nullptr;
      SDL_GL_MakeCurrent(w ? w->sdl : SDL_GL_GetCurrentWindow(), nullptr);
    }
    g_current = nullptr;
    g_current_dc = nullptr;
    return TRUE;
  }
  HGLRC__* c = rec(rc);
  HWND__* w = win(window_of(dc));
  if (!c || !w || !w->sdl || !w->gl) return FALSE;
  if (SDL_GL_MakeCurrent(w->sdl, c->ctx) != 0) return FALSE;
  g_current = rc;
  g_current_dc = dc;
  if (!c->bound_once) {
    c->bound_once = true;
    // The first binding covers the client area (below the menu strip).
    glViewport(0, 0, client_w(w), client_h(w));
    glScissor(0, 0, client_w(w), client_h(w));
    set_swap_interval();
  }
  return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC rc) {
  HGLRC__* c = rec(rc);
  if (!c) return FALSE;
  if (g_current == rc) wglMakeCurrent(nullptr, nullptr);
  SDL_GL_DeleteContext(c->ctx);
  c->ctx = nullptr;
  c->alive = false;
  return TRUE;
}

HGLRC WINAPI wglGetCurrentContext(void) { return rec(g_current) ? g_current : nullptr; }
HDC WINAPI wglGetCurrentDC(void) { return rec(g_current) ? g_current_dc : nullptr; }

PVOID WINAPI wglGetProcAddress(LPCSTR name) { return name ? SDL_GL_GetProcAddress(name) : nullptr; }

BOOL WINAPI SwapBuffers(HDC dc) {
  HWND h = window_of(dc);
  HWND__* w = win(h);
  if (!w || !w->sdl || !w->gl) {
    plat::present_gl(h);
    return w != nullptr;
  }
  plat::present_gl(h);
  if (win(h) && w->sdl) SDL_GL_SwapWindow(w->sdl);
  return TRUE;
}

}  // extern "C"
