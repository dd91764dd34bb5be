// The same full-screen layers and AA lines drawn by Mesa's software OpenGL
// (llvmpipe) into an off-screen 5:6:5 pbuffer, for a side-by-side ratio with
// the board's own rasterizer, at the same thread counts: llvmpipe's are
// LP_NUM_THREADS, set before its context is made (a context is made again
// when the count changes). A case fails when the pbuffer is not 5:6:5 or
// llvmpipe did not start the threads asked for.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"

namespace {

// llvmpipe's rasterizer threads now running ("llvmpipe-N").
int llvmpipe_threads() {
  // Counts by thread name, read from each task's comm file. The -1 for an unreadable directory can
  // equal no requested count, so make() then reports an error. A task that ends before its file is
  // opened is passed over.
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      char name[64] = {};
      if (std::fgets(name, sizeof name, f) && std::strncmp(name, "llvmpipe-", 9) == 0) n++;
      std::fclose(f);
    }
  }
  closedir(d);
  return n;
}

// Owns one EGL display, surface and context for a fixed thread count. Construction does not report
// failure by itself: the reason stays in error, which has to be checked before drawing.
struct Mesa {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLSurface surf = EGL_NO_SURFACE;
  EGLContext ctx = EGL_NO_CONTEXT;
  std::string error;   // empty when ready
  GLuint tex = 0;
  int threads = 0;

  explicit Mesa(int n) : threads(n) {
    // Overwrites the earlier value, since a later context may need another count; the software
    // switch below keeps a value the user has already set.
    setenv("LP_NUM_THREADS", std::to_string(n).c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    error = make();
  }
  // Returns an empty string when ready, else the reason. Handles go into the members as they are
  // made, so the destructor can release them after an early return.
  std::string make() {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_display) dpy = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) return "no EGL display";
    // eglChooseConfig puts the deepest colour first: of those it offers, the
    // one of exactly 5:6:5 without alpha.
    const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 5, EGL_GREEN_SIZE, 6, EGL_BLUE_SIZE, 5,
                            EGL_DEPTH_SIZE, 24, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig cfgs[256];
    EGLint n = 0;
    if (!eglChooseConfig(dpy, attrs, cfgs, 256, &n) || n < 1) return "no pbuffer config";
    EGLConfig cfg = nullptr;
    for (int i = 0; i < n && !cfg; i++) {
      EGLint r = 0, g = 0, b = 0, a = 0;
      eglGetConfigAttrib(dpy, cfgs[i], EGL_RED_SIZE, &r);
      eglGetConfigAttrib(dpy, cfgs[i], EGL_GREEN_SIZE, &g);
      eglGetConfigAttrib(dpy, cfgs[i], EGL_BLUE_SIZE, &b);
      eglGetConfigAttrib(dpy, cfgs[i], EGL_ALPHA_SIZE, &a);
      if (r == 5 && g == 6 && b == 5 && a == 0) cfg = cfgs[i];
    }
    if (!cfg) return "no 5:6:5 pbuffer config";
    const EGLint pb[] = {EGL_WIDTH, 640, EGL_HEIGHT, 480, EGL_NONE};
    surf = eglCreatePbufferSurface(dpy, cfg, pb);
    // Has to come before eglCreateContext, because EGL's default API is OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) return "no desktop OpenGL";
    ctx = eglCreateContext(dpy, cfg, EGL_NO_CONTEXT, nullptr);
    if (surf == EGL_NO_SURFACE || ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, surf, surf, ctx))
      return "no off-screen OpenGL context";
    // What the context draws into, asked of OpenGL itself.
    GLint r = 0, g = 0, b = 0, a = 0;
    glGetIntegerv(GL_RED_BITS, &r);
    glGetIntegerv(GL_GREEN_BITS, &g);
    glGetIntegerv(GL_BLUE_BITS, &b);
    glGetIntegerv(GL_ALPHA_BITS, &a);
    if (r != 5 || g != 6 || b != 5 || a != 0)
      return "the pbuffer is " + std::to_string(r) + ":" + std::to_string(g) + ":" + std::to_string(b) + ":" +
             std::to_string(a) + ", not 5:6:5";
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer || !std::strstr(renderer, "llvmpipe")) return std::string("not llvmpipe: ") + (renderer ? renderer : "?");
    std::vector<uint16_t> px(256 * 256);
    // The product wraps at 32 bits and its upper half becomes the texel, giving a repeatable
    // scattered pattern: i = 1 gives 0x9E37 and i = 2 gives 0x3C6E.
    for (int i = 0; i < 256 * 256; i++) px[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, px.data());
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel with y pointing down, so the vertices can be given in picture
    // coordinates.
    glOrtho(0, 640, 480, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    const int running = llvmpipe_threads();
    if (running != threads)
      return "llvmpipe runs " + std::to_string(running) + " threads, not " + std::to_string(threads);
    return "";
  }
  // The context is released from the thread first, because EGL puts off destroying a context or
  // surface that is still current.
  ~Mesa() {
    if (dpy != EGL_NO_DISPLAY) {
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (ctx != EGL_NO_CONTEXT) eglDestroyContext(dpy, ctx);
      if (surf != EGL_NO_SURFACE) eglDestroySurface(dpy, surf);
      eglTerminate(dpy);
      eglReleaseThread();
    }
  }
};

// The context for this many threads (made again when the count changes).
Mesa& mesa(int threads) {
  // One context is kept between calls, even a failed one, whose error is then reported again for
  // the same count. The old one is deleted before the new one is made, so that its threads are not
  // counted with the new ones.
  static Mesa* m = nullptr;
  if (!m || m->threads != threads) {
    delete m;
    m = new Mesa(threads);
  }
  return *m;
}

// After SkipWithError the caller must return without drawing, as there may be no usable context.
bool ready(benchmark::State& state, Mesa& m) {
  if (m.error.empty()) return true;
  state.SkipWithError(m.error.c_str());
  return false;
}

// OpenGL state outlives a case when the context is reused, so each switch is set explicitly both
// ways instead of relying on defaults.
void layer(benchmark::State& state, bool texture, bool filter, bool persp, bool depth, bool blend) {
  Mesa& m = mesa(static_cast<int>(state.range(0)));
  if (!ready(state, m)) return;
  glBindTexture(GL_TEXTURE_2D, m.tex);
  texture ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
  GLint f = filter ? GL_LINEAR : GL_NEAREST;
  // Only level 0 was uploaded. With OpenGL's default mipmapped minifying filter the texture would
  // be incomplete and would not be applied.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
  glDisable(GL_LINE_SMOOTH);
  const float xs[4] = {0, 640, 640, 0}, ys[4] = {0, 0, 480, 480};
  const float qs[4] = {1.0f, 0.5f, 0.25f, 0.8f};
  auto draw = [&] {
    glClear(GL_DEPTH_BUFFER_BIT);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
      float q = persp ? qs[i] : 1.0f;
      float s = xs[i] / 256.0f * 0.9f, t = ys[i] / 256.0f * 0.9f;
      glColor3f(0.75f, 0.6f, 0.5f);
      // OpenGL divides s and t by q at each pixel, so multiplying here keeps the corner
      // coordinates and changes only the interpolation between them. At corner 2, s = 2.25 and q =
      // 0.25 send 0.5625, which divides back to 2.25.
      glTexCoord4f(s * q, t * q, 0, q);
      // Under the projection set in make(), z from 0 to 0.075 becomes depth from 0.5 to 0.4625, in
      // front of the cleared depth of 1.
      glVertex3f(xs[i], ys[i], 0.1f * static_cast<float>(i) / 4);
    }
    glEnd();
    // Waits for the rasterizer threads, so that an iteration times the finished pixels and not
    // just the queueing of commands.
    glFinish();
  };
  draw();   // (the first draw of a state compiles its shaders)
  for (auto _ : state) draw();
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}

void BM_Mesa_Flat(benchmark::State& s) { layer(s, false, false, false, false, false); }
void BM_Mesa_TexturePointAffine(benchmark::State& s) { layer(s, true, false, false, false, false); }
void BM_Mesa_TextureBilinearPerspectiveZ(benchmark::State& s) { layer(s, true, true, true, true, false); }
void BM_Mesa_TextureBilinearPerspectiveZBlend(benchmark::State& s) { layer(s, true, true, true, true, true); }

// The wheel of the board's AA lines case: smooth lines one pixel wide,
// Gouraud from end to end, blended over the picture by their coverage.
void BM_Mesa_AALines(benchmark::State& state) {
  Mesa& m = mesa(static_cast<int>(state.range(0)));
  if (!ready(state, m)) return;
  struct Spoke {
    float x0, y0, x1, y1;
  };
  std::vector<Spoke> wheel;
  // The endpoints are computed once, outside the timed loop. The count takes two pixels per step
  // along the longer axis: the spoke at 0 degrees is 190 long and adds 380, the one at 45 degrees
  // spans about 134.35 and adds 268.
  const long pixels = benchkit::spokes(40, 230, [&](double x0, double y0, double x1, double y1) {
    wheel.push_back({static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)});
  });
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // glColor3ub leaves alpha at 1 and line smoothing multiplies it by coverage, so source alpha
  // weights each pixel by how much of it the line covers.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glLineWidth(1.0f);
  auto draw = [&] {
    glBegin(GL_LINES);
    for (const Spoke& s : wheel) {
      glColor3ub(0xFF, 0xC0, 0x80);
      glVertex2f(s.x0, s.y0);
      glColor3ub(0x40, 0x80, 0xFF);
      glVertex2f(s.x1, s.y1);
    }
    glEnd();
    glFinish();
  };
  // An untimed first draw, as in layer(), keeps one-time set-up for this state out of the
  // measurement.
  draw();
  for (auto _ : state) draw();
  glDisable(GL_LINE_SMOOTH);
  state.SetItemsProcessed(state.iterations() * pixels);
}

BOARD_BENCH(BM_Mesa_Flat);
BOARD_BENCH(BM_Mesa_TexturePointAffine);
BOARD_BENCH(BM_Mesa_TextureBilinearPerspectiveZ);
BOARD_BENCH(BM_Mesa_TextureBilinearPerspectiveZBlend);
BOARD_BENCH(BM_Mesa_AALines);

}  // namespace
