// WGL over SDL2: pixel formats, contexts and SwapBuffers.
#include "state.h"

#include <plat/present.h>
#include <plat/test.h>

#include <SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// Carries the WGL calls out on SDL windows and contexts. SetPixelFormat fixes a window's format
// and asks for its native GL window, wglCreateContext records an SDL context in g_contexts,
// wglMakeCurrent binds one and remembers it in g_current and g_current_dc, and SwapBuffers shows
// the frame. A full-screen window also gets an off-screen framebuffer, kept in the window record:
// sync_fbo makes, resizes or drops it after a bind and after a swap, and swap_fullscreen scales it
// into the window.
struct HGLRC__ {
  uint32_t magic = 0x43524c47u;  // "GLRC"
  // Cleared by wglDeleteContext; rec then treats the handle as unknown.
  bool alive = true;
  SDL_GLContext ctx = nullptr;
  HWND hwnd = nullptr;
  bool bound_once = false;
};

using namespace w32;

namespace {

// Owns the records. Deleted ones stay in the list, so an old handle's address is not reused for a
// new context.
std::vector<std::unique_ptr<HGLRC__>> g_contexts;
HGLRC g_current = nullptr;
HDC g_current_dc = nullptr;

// Compares the handle with the list before following it, so null, foreign and deleted handles give
// null.
HGLRC__* rec(HGLRC rc) {
  for (auto& c : g_contexts)
    if (c.get() == rc) return c->alive ? c.get() : nullptr;
  return nullptr;
}

// The layer's formats: 1 double-buffered, 2 single-buffered; both RGB 8:8:8
// with a 24-bit depth buffer and 8 stencil bits available.
void describe(int format, PIXELFORMATDESCRIPTOR* p) {
  // Fields not set below stay 0, among them the blue shift, which puts red, green and blue at bits
  // 16, 8 and 0.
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

// Framebuffer objects, for full-screen windows: the program draws into one of
// the mode's size, which SwapBuffers scales into the desktop.
constexpr GLenum kFramebuffer = 0x8D40, kReadFb = 0x8CA8, kDrawFb = 0x8CA9, kRenderbuffer = 0x8D41,
                 kColor0 = 0x8CE0, kDepthStencilAtt = 0x821A, kDepth24Stencil8 = 0x88F0, kRgba8 = 0x8058;
// Entry points looked up at run time; they may be used only when ok is true.
struct FboFns {
  bool loaded = false, ok = false;
  void (*gen_fb)(GLsizei, GLuint*) = nullptr;
  void (*del_fb)(GLsizei, const GLuint*) = nullptr;
  void (*bind_fb)(GLenum, GLuint) = nullptr;
  void (*gen_rb)(GLsizei, GLuint*) = nullptr;
  void (*del_rb)(GLsizei, const GLuint*) = nullptr;
  void (*bind_rb)(GLenum, GLuint) = nullptr;
  void (*rb_storage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
  void (*fb_rb)(GLenum, GLenum, GLenum, GLuint) = nullptr;
  void (*blit)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum) = nullptr;
  GLenum (*status)(GLenum) = nullptr;
};
FboFns& fbo_fns() {
  static FboFns f;
  // Looked up once per process; loaded is set first, so a failed lookup is not repeated.
  if (!f.loaded) {
    f.loaded = true;
    auto get = [](const char* n) { return SDL_GL_GetProcAddress(n); };
    f.gen_fb = reinterpret_cast<decltype(f.gen_fb)>(get("glGenFramebuffers"));
    f.del_fb = reinterpret_cast<decltype(f.del_fb)>(get("glDeleteFramebuffers"));
    f.bind_fb = reinterpret_cast<decltype(f.bind_fb)>(get("glBindFramebuffer"));
    f.gen_rb = reinterpret_cast<decltype(f.gen_rb)>(get("glGenRenderbuffers"));
    f.del_rb = reinterpret_cast<decltype(f.del_rb)>(get("glDeleteRenderbuffers"));
    f.bind_rb = reinterpret_cast<decltype(f.bind_rb)>(get("glBindRenderbuffer"));
    f.rb_storage = reinterpret_cast<decltype(f.rb_storage)>(get("glRenderbufferStorage"));
    f.fb_rb = reinterpret_cast<decltype(f.fb_rb)>(get("glFramebufferRenderbuffer"));
    f.blit = reinterpret_cast<decltype(f.blit)>(get("glBlitFramebuffer"));
    f.status = reinterpret_cast<decltype(f.status)>(get("glCheckFramebufferStatus"));
    // One missing function turns the whole off-screen path off, and windows are then drawn
    // directly.
    f.ok = f.gen_fb && f.del_fb && f.bind_fb && f.gen_rb && f.del_rb && f.bind_rb && f.rb_storage && f.fb_rb && f.blit &&
           f.status;
  }
  return f;
}

// Needs the window's context current, because framebuffer names belong to a context.
void drop_fbo(HWND__* w) {
  FboFns& f = fbo_fns();
  if (!w->fbo || !f.ok) return;
  f.bind_fb(kFramebuffer, 0);
  GLuint fb = w->fbo, rbs[2] = {w->fbo_color, w->fbo_depth};
  f.del_fb(1, &fb);
  f.del_rb(2, rbs);
  // A zero fbo means "none" to sync_fbo, SwapBuffers and wglMakeCurrent.
  w->fbo = w->fbo_color = w->fbo_depth = 0;
}

// Makes the window's framebuffer match its full-screen state (current context).
void sync_fbo(HWND__* w) {
  bool fs = update_fullscreen(w);
  FboFns& f = fbo_fns();
  if (!f.ok) return;
  if (!fs) {
    drop_fbo(w);
    return;
  }
  // The size still fits: keep the framebuffer and the picture in it.
  if (w->fbo && w->fbo_w == w->w && w->fbo_h == w->h) return;
  drop_fbo(w);
  GLuint fb = 0, rb[2] = {0, 0};
  f.gen_fb(1, &fb);
  f.gen_rb(2, rb);
  f.bind_rb(kRenderbuffer, rb[0]);
  // At least 1 x 1, so a window with no width or height still gets storage.
  f.rb_storage(kRenderbuffer, kRgba8, std::max(1, w->w), std::max(1, w->h));
  f.bind_rb(kRenderbuffer, rb[1]);
  f.rb_storage(kRenderbuffer, kDepth24Stencil8, std::max(1, w->w), std::max(1, w->h));
  f.bind_rb(kRenderbuffer, 0);
  f.bind_fb(kFramebuffer, fb);
  f.fb_rb(kFramebuffer, kColor0, kRenderbuffer, rb[0]);
  // One packed renderbuffer serves both depth and stencil.
  f.fb_rb(kFramebuffer, kDepthStencilAtt, kRenderbuffer, rb[1]);
  // On failure w->fbo stays 0, so SwapBuffers takes the plain swap.
  if (f.status(kFramebuffer) != 0x8CD5 /* COMPLETE */) {
    plat::log("full screen: no off-screen framebuffer, drawing unscaled");
    f.bind_fb(kFramebuffer, 0);
    f.del_fb(1, &fb);
    f.del_rb(2, rb);
    return;
  }
  w->fbo = fb;
  w->fbo_color = rb[0];
  w->fbo_depth = rb[1];
  // The size it was made for, which the next sync_fbo compares with the window's.
  w->fbo_w = w->w;
  w->fbo_h = w->h;
  // Binding a framebuffer leaves the viewport alone, so it is set to the new size here.
  glViewport(0, 0, client_w(w), client_h(w));
  glDrawBuffer(kColor0);
  glReadBuffer(kColor0);
}

// Scales the off-screen picture into the window and swaps.
void swap_fullscreen(HWND__* w) {
  FboFns& f = fbo_fns();
  int dw = 0, dh = 0;
  // The size in pixels, which can differ from the window's size on high-density screens.
  SDL_GL_GetDrawableSize(w->sdl, &dw, &dh);
  // The one scaling of a full-screen picture (as CPU presents do): the
  // nearest pixel under each screen pixel's centre, black bars around.
  const Scale& sc = scale_for(w->scale, w->fbo_w, w->fbo_h, dw, dh);
  const int x = sc.x, lw = sc.lw, lh = sc.lh;
  // For example, with dh 601, sc.y 0 and lh 600 the spare row lies at the bottom, so y is 1.
  const int y = dh - sc.y - lh;  // GL's rows go bottom up
  // Keeps the program's scissor box, scissor switch and clear colour, which are changed below.
  glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
  f.bind_fb(kReadFb, w->fbo);
  f.bind_fb(kDrawFb, 0);
  glDrawBuffer(GL_BACK);
  glClearColor(0, 0, 0, 1);
  // Only the bars are cleared: the picture covers the rest.
  glEnable(GL_SCISSOR_TEST);
  // Bottom, top, left and right, each as x, y, width, height. A 1440 x 1080 picture at x 240 on a
  // 1920 x 1080 screen leaves the first two empty and gives 240-pixel bars at x 0 and x 1680.
  const int bars[4][4] = {{0, 0, dw, y}, {0, y + lh, dw, dh - y - lh}, {0, y, x, lh}, {x + lw, y, dw - x - lw, lh}};
  for (const auto& b : bars) {
    // Skips empty bars; a negative size would also be a GL error in glScissor.
    if (b[2] <= 0 || b[3] <= 0) continue;
    glScissor(b[0], b[1], b[2], b[3]);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The scissor also clips blits: left on, it would confine the picture to the last bar's box.
  glDisable(GL_SCISSOR_TEST);
  // The target is given by its corners, not by its size.
  f.blit(0, 0, w->fbo_w, w->fbo_h, x, y, x + lw, y + lh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glPopAttrib();
  SDL_GL_SwapWindow(w->sdl);
  // Later drawing by the program must go off-screen again, not into the window.
  f.bind_fb(kFramebuffer, w->fbo);
  glDrawBuffer(kColor0);
  glReadBuffer(kColor0);
}

// An interval of 1 waits for the display's refresh, 0 swaps at once. It acts on the current
// context, hence the call after a bind.
void set_swap_interval() { SDL_GL_SetSwapInterval(plat::pacing_on() ? 1 : 0); }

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
  // A null or too small buffer is left untouched, yet the number of formats is still returned, so
  // a caller can ask for the count alone.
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
  // A window's format is set once: the same number again succeeds, another one fails.
  if (w->pixel_format) return w->pixel_format == format ? TRUE : FALSE;
  w->pixel_format = format;
  if (pfd) w->pfd = *pfd;
  GLAttrs a;
  a.double_buffer = format == 1;
  // At least 16 bits of depth: a request for 0, or no descriptor, gives 16, while 24 stays 24.
  a.depth_bits = pfd && pfd->cDepthBits > 16 ? pfd->cDepthBits : 16;
  a.stencil_bits = pfd ? pfd->cStencilBits : 0;
  // The attributes go along because SDL applies them when the window is created.
  native(w, Kind::GL, &a);
  return TRUE;
}

HGLRC WINAPI wglCreateContext(HDC dc) {
  HWND__* w = win(window_of(dc));
  if (!w || plat::test::failing("wglCreateContext")) return nullptr;
  // A window without a format gets the double-buffered one, with 16-bit depth and 8 stencil bits.
  if (!w->pixel_format) {
    PIXELFORMATDESCRIPTOR p;
    describe(1, &p);
    p.cDepthBits = 16;
    SetPixelFormat(dc, 1, &p);
  }
  SDL_Window* sw = native(w, Kind::GL, &w->gl_attrs);
  if (!sw || !w->gl) return nullptr;
  // SDL makes a new context current as it creates it, so the present pair is noted first.
  SDL_Window* prev_win = SDL_GL_GetCurrentWindow();
  SDL_GLContext prev_ctx = SDL_GL_GetCurrentContext();
  plat::release_layer_gl();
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
  // Taken before the move below, which leaves r empty.
  HGLRC h = r.get();
  g_contexts.push_back(std::move(r));
  return h;
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC rc) {
  // The last frame is read from the current context: before it changes.
  if (rc != g_current || dc != g_current_dc) plat::keep_shown_frame();
  if (!rc) {
    if (g_current) {
      HGLRC__* c = rec(g_current);
      HWND__* w = c ? win(c->hwnd) : nullptr;
      // If the context's window is gone, SDL's own current window serves for the unbinding.
      SDL_GL_MakeCurrent(w ? w->sdl : SDL_GL_GetCurrentWindow(), nullptr);
    }
    g_current = nullptr;
    g_current_dc = nullptr;
    return TRUE;
  }
  HGLRC__* c = rec(rc);
  HWND__* w = win(window_of(dc));
  // Checked before the binding changes, so a refused call leaves the former context current.
  if (!c || !w || !w->sdl || !w->gl) return FALSE;
  plat::release_layer_gl();
  if (SDL_GL_MakeCurrent(w->sdl, c->ctx) != 0) return FALSE;
  g_current = rc;
  g_current_dc = dc;
  // Only the first time: later bindings keep the viewport and scissor box the program has set.
  if (!c->bound_once) {
    c->bound_once = true;
    // The first binding covers the client area (below the menu strip).
    glViewport(0, 0, client_w(w), client_h(w));
    glScissor(0, 0, client_w(w), client_h(w));
    set_swap_interval();
  }
  if (w->fbo && c->hwnd == w) {
    fbo_fns().bind_fb(kFramebuffer, w->fbo);
  }
  sync_fbo(w);
  return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC rc) {
  HGLRC__* c = rec(rc);
  if (!c) return FALSE;
  plat::keep_shown_frame();
  // Unbind through the normal path first, so g_current and g_current_dc do not point at a deleted
  // context.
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
  // The window is looked up again after present_gl, before w is read, since its record may have
  // gone meanwhile.
  if (!win(h) || !w->sdl) return TRUE;
  if (w->fbo) swap_fullscreen(w);
  else SDL_GL_SwapWindow(w->sdl);
  plat::frame_shown();
  // Done after the swap, so a change of mode replaces the framebuffer between frames and the
  // finished picture is shown first.
  sync_fbo(w);
  return TRUE;
}

}  // extern "C"
