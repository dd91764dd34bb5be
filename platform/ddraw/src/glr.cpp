/*
 * Draws into off-screen OpenGL framebuffers through a single EGL context shared by all targets.
 * The context is made at the first use, and functions that need GL go through current() first, so
 * without a context they do nothing or return a null, zero or -1 result. Callers give rectangles
 * counted from the top left, which are turned over here because GL counts rows from the bottom;
 * the viewport in State is the exception and arrives already turned. GL state outlives a call, so
 * clearing, blitting and drawing each set the state they depend on.
 */
#include "glr.h"

#include <plat/core.h>
#include <plat/present.h>

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

namespace glr {

// The framebuffer with its colour texture and depth renderbuffer. The size is kept because every
// flip between top-down and bottom-up rows needs the height.
struct Target {
  GLuint fbo = 0, color = 0, depth = 0;
  int w = 0, h = 0;
};

namespace {

// Set together once try_display has succeeded; both stay empty if no display works.
EGLDisplay g_dpy = EGL_NO_DISPLAY;
EGLContext g_ctx = EGL_NO_CONTEXT;
int g_state = 0;  // 0 untried, 1 ready, -1 failed

// Tries to get a context on one display, and takes down what it has built if creating the context
// or making it current fails. The context has no config and no surface, so drawing has to go to
// framebuffer objects.
bool try_display(EGLDisplay d) {
  if (d == EGL_NO_DISPLAY) return false;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d, &major, &minor)) return false;
  // Needed before the context is created, since EGL otherwise makes OpenGL ES contexts.
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
  // The drawing below uses fixed-function calls such as glMatrixMode and glTexEnvi, which a core
  // profile doesn't have.
  EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_NONE};
  EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
  if (c == EGL_NO_CONTEXT) {
    eglTerminate(d);
    return false;
  }
  if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
    eglDestroyContext(d, c);
    eglTerminate(d);
    return false;
  }
  g_dpy = d;
  g_ctx = c;
  return true;
}

// Makes the context at the first call and puts it back in place at later ones. Call it before any
// GL call here.
bool current() {
  if (g_state == 0) {
    // Set to failed before trying, so a failure is remembered and later calls return false at once
    // instead of trying again.
    g_state = -1;
    // Windows show our CPU pictures through SDL's own framebuffer, not
    // through a second GL context beside this one.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    // A surfaceless display needs no window system, so it comes first; the default display is
    // tried just when DISPLAY is set.
    auto getp = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getp && try_display(getp(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr))) g_state = 1;
    else if (std::getenv("DISPLAY") && try_display(eglGetDisplay(EGL_DEFAULT_DISPLAY))) g_state = 1;
    if (g_state < 0) plat::log("Direct3D: no OpenGL context (EGL)");
    else plat::set_gl_release(release_current);
  }
  if (g_state < 0) return false;
  // Another layer (a dialog's window) may have made its own context current.
  if (eglGetCurrentContext() != g_ctx) eglMakeCurrent(g_dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, g_ctx);
  return true;
}

void bind(Target* t) {
  glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
}

}  // namespace

// Not a plain query: the first call creates the context, and later ones make it current.
bool available() { return current(); }

// Lets go of the context only if it is ours, so one that another layer has made current stays in
// place. The next call to current() takes ours back.
void release_current() {
  if (g_state == 1 && eglGetCurrentContext() == g_ctx)
    eglMakeCurrent(g_dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Builds a target with RGBA8 colour and 16-bit depth, or returns null. The colour storage gets no
// initial pixels, so it must be uploaded or cleared before its contents mean anything.
Target* create_target(int w, int h) {
  if (!current() || w <= 0 || h <= 0) return nullptr;
  auto* t = new Target;
  t->w = w;
  t->h = h;
  glGenTextures(1, &t->color);
  glBindTexture(GL_TEXTURE_2D, t->color);
  // GL's default minifying filter expects mipmaps, which this texture doesn't have.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenRenderbuffers(1, &t->depth);
  glBindRenderbuffer(GL_RENDERBUFFER, t->depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
  glGenFramebuffers(1, &t->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->color, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    plat::log("Direct3D: incomplete framebuffer %dx%d", w, h);
    // Frees the partly built target together with its GL objects.
    destroy_target(t);
    return nullptr;
  }
  // Context state, so it holds for later transfers as well: rows are packed without padding.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  return t;
}

// Accepts null. Without a context there are no GL names to delete, but the struct is still freed.
void destroy_target(Target* t) {
  if (!t) return;
  if (current()) {
    glDeleteFramebuffers(1, &t->fbo);
    glDeleteRenderbuffers(1, &t->depth);
    glDeleteTextures(1, &t->color);
  }
  delete t;
}

void upload_color(Target* t, const uint8_t* rgba) {
  if (!current()) return;
  // GL rows go bottom up: row 0 of the picture (its top) is GL row h-1.
  // The buffer is kept from call to call (never freed: a device may go at exit).
  static std::vector<uint8_t>& flipped = *new std::vector<uint8_t>;
  // The buffer serves all targets, so its size follows whichever one is being uploaded.
  flipped.resize(static_cast<size_t>(t->w) * t->h * 4);
  size_t row = static_cast<size_t>(t->w) * 4;
  for (int y = 0; y < t->h; ++y) std::memcpy(&flipped[(t->h - 1 - y) * row], rgba + y * row, row);
  glBindTexture(GL_TEXTURE_2D, t->color);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->w, t->h, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
}

// Returns the picture with its top row first, turning over what GL delivers. Without a context the
// result is all zeros at the right size.
void read_color(Target* t, std::vector<uint8_t>& rgba) {
  rgba.assign(static_cast<size_t>(t->w) * t->h * 4, 0);
  if (!current()) return;
  bind(t);
  std::vector<uint8_t> raw(rgba.size());
  glReadPixels(0, 0, t->w, t->h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  size_t row = static_cast<size_t>(t->w) * 4;
  for (int y = 0; y < t->h; ++y) std::memcpy(&rgba[y * row], &raw[(t->h - 1 - y) * row], row);
}

// Like read_color but leaves GL's bottom-up order, which saves the second buffer and the copy. A
// buffer of the right size is reused, so it must be zeroed by hand when there is no context, or
// old pixels would pass for a result.
void read_color_gl_rows(Target* t, std::vector<uint8_t>& out) {
  const size_t n = static_cast<size_t>(t->w) * t->h * 4;
  if (out.size() != n) out.assign(n, 0);
  if (!current()) {
    std::fill(out.begin(), out.end(), 0);
    return;
  }
  bind(t);
  glReadPixels(0, 0, t->w, t->h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
}

// Draws RGBA pixels, top row first, with x and y giving the top left corner in the picture.
void put_pixels(Target* t, int x, int y, int w, int h, const uint8_t* rgba) {
  if (!current() || w <= 0 || h <= 0) return;
  bind(t);
  glViewport(0, 0, t->w, t->h);
  // glDrawPixels sends its pixels through the fragment stages, so depth test, blending, texturing
  // or fog left on by an earlier draw would change or drop them.
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_FOG);
  glDisable(GL_COLOR_SUM);
  glDisable(GL_DITHER);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Alpha decides whether a pixel is written at all: 128 (about 0.502) passes and 127 (about
  // 0.498) is dropped.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  // Drawn downwards from the rect's top edge (GL counts rows from the bottom).
  glWindowPos2i(x, t->h - y);
  // The negative zoom makes rows run downwards. On a target 480 high, y 10 starts at 470 and the
  // first row fills GL row 469, which is picture row 10. The zoom is context state, so it is put
  // back afterwards.
  glPixelZoom(1.0f, -1.0f);
  glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPixelZoom(1.0f, 1.0f);
  glDisable(GL_ALPHA_TEST);
}

// Reads the depth at one picture position. Stored depths lie between 0 and 1, so -1 can stand for
// no context.
float read_depth(Target* t, int x, int y) {
  if (!current()) return -1;
  bind(t);
  float z = -1;
  glReadPixels(x, t->h - 1 - y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
  return z;
}

void clear(Target* t, int x, int y, int w, int h, bool color, const float c[4], bool depth, float z) {
  if (!current() || w <= 0 || h <= 0) return;
  bind(t);
  // glClear ignores the viewport but obeys the scissor, so that is what limits it to the
  // rectangle.
  glEnable(GL_SCISSOR_TEST);
  // On a target 480 high, y 100 with height 50 gives a lower edge of 480 - 100 - 50 = 330.
  glScissor(x, t->h - y - h, w, h);
  GLbitfield bits = 0;
  if (color) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(c[0], c[1], c[2], c[3]);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if (depth) {
    // glClear also obeys the write masks, and a draw without depth test leaves this one off; the
    // depth clear would then do nothing.
    glDepthMask(GL_TRUE);
    glClearDepth(z);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  glClear(bits);
  // Left on, it would cut later draws to this rectangle.
  glDisable(GL_SCISSOR_TEST);
}

// Returns 0 without a context. GL uses 0 for no texture, and delete_texture and upload_texture
// ignore it.
unsigned create_texture() {
  if (!current()) return 0;
  GLuint t = 0;
  glGenTextures(1, &t);
  return t;
}

void delete_texture(unsigned tex) {
  if (tex && current()) {
    GLuint t = tex;
    glDeleteTextures(1, &t);
  }
}

// Without has_alpha the texture is stored as RGB, so it samples with alpha 1 whatever the source
// bytes hold. A single level is enough, as draw picks filters that use no mipmaps.
void upload_texture(unsigned tex, int w, int h, const uint8_t* rgba, bool has_alpha) {
  if (!current() || !tex) return;
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, has_alpha ? GL_RGBA8 : GL_RGB8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void draw(Target* t, const State& s, bool lines, const std::vector<Vertex>& v) {
  if (v.empty() || !current()) return;
  bind(t);
  glViewport(s.vp_x, s.vp_y, s.vp_w, s.vp_h);
  glDepthRange(0, 1);
  // The vertices arrive already in clip space and with their final colours, so both matrices are
  // identity and GL's lighting is off.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  if (s.texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s.tex_linear_mag ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, s.tex_linear_min ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, s.tex_wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, s.tex_wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    // Plain GL_MODULATE multiplies alpha too: texture alpha 1 with vertex alpha 0.5 would give
    // 0.5, where this keeps 1.
    if (s.tex_alpha && !s.modulate_alpha) {
      // MODULATE with an alpha texture: colour T*C, alpha from the texture.
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
      glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
      glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
      glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
      glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
      glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
      glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
      glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
      glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    } else {
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
  } else {
    glDisable(GL_TEXTURE_2D);
  }

  // GL puts a smooth line's edge coverage into alpha, which shows only with blending on. So this
  // case sets its own blend function and overrides the one in the state.
  bool smooth_lines = lines && s.line_smooth;
  if (smooth_lines) {
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_LINE_SMOOTH);
    if (s.blend) {
      glEnable(GL_BLEND);
      glBlendFunc(static_cast<GLenum>(s.src_factor), static_cast<GLenum>(s.dst_factor));
    } else {
      glDisable(GL_BLEND);
    }
  }
  if (s.depth_test) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(static_cast<GLenum>(s.depth_func));
    glDepthMask(s.depth_write ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  }
  // Clockwise triangles are the front. Code 1 therefore removes the back, counterclockwise ones,
  // and any other nonzero code the clockwise ones.
  if (s.cull == 0) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(s.cull == 1 ? GL_BACK : GL_FRONT);
  }
  glShadeModel(s.flat ? GL_FLAT : GL_SMOOTH);
  // For flat shading Direct3D takes the colour of the first vertex, while GL's default is the
  // last.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // With this off the secondary colour is still passed along but not added to the result.
  if (s.specular) glEnable(GL_COLOR_SUM);
  else glDisable(GL_COLOR_SUM);
  if (s.dither) glEnable(GL_DITHER);
  else glDisable(GL_DITHER);

  const GLsizei stride = sizeof(Vertex);
  glEnableClientState(GL_VERTEX_ARRAY);
  // The pointers lead straight into v. glDrawArrays has read them by the time it returns, so the
  // caller may free v afterwards.
  glVertexPointer(4, GL_FLOAT, stride, v[0].pos);
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_FLOAT, stride, v[0].col);
  glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
  glSecondaryColorPointer(3, GL_FLOAT, stride, v[0].specular);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, stride, v[0].uv);
  glDrawArrays(lines ? GL_LINES : GL_TRIANGLES, 0, static_cast<GLsizei>(v.size()));
  // Switched off again so that a later array draw doesn't read through pointers to vertices that
  // are gone.
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

}  // namespace glr
