// The same full-screen layers drawn by Mesa's software OpenGL (llvmpipe) into
// an off-screen 5:6:5 pbuffer, for a side-by-side ratio with the board's own
// rasterizer. One llvmpipe thread unless LP_NUM_THREADS says otherwise.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdlib>
#include <vector>

namespace {

struct Mesa {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLSurface surf = EGL_NO_SURFACE;
  EGLContext ctx = EGL_NO_CONTEXT;
  bool ok = false;
  GLuint tex = 0;

  Mesa() {
    setenv("LP_NUM_THREADS", "1", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_display) dpy = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) return;
    const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 5, EGL_GREEN_SIZE, 6, EGL_BLUE_SIZE, 5,
                            EGL_DEPTH_SIZE, 24, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig cfg;
    EGLint n = 0;
    if (!eglChooseConfig(dpy, attrs, &cfg, 1, &n) || n < 1) return;
    const EGLint pb[] = {EGL_WIDTH, 640, EGL_HEIGHT, 480, EGL_NONE};
    surf = eglCreatePbufferSurface(dpy, cfg, pb);
    if (!eglBindAPI(EGL_OPENGL_API)) return;
    ctx = eglCreateContext(dpy, cfg, EGL_NO_CONTEXT, nullptr);
    if (surf == EGL_NO_SURFACE || ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, surf, surf, ctx)) return;
    std::vector<uint16_t> px(256 * 256);
    for (int i = 0; i < 256 * 256; i++) px[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, px.data());
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 640, 480, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ok = true;
  }
  ~Mesa() {
    if (dpy != EGL_NO_DISPLAY) {
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (ctx != EGL_NO_CONTEXT) eglDestroyContext(dpy, ctx);
      if (surf != EGL_NO_SURFACE) eglDestroySurface(dpy, surf);
      eglTerminate(dpy);
    }
  }
};

Mesa& mesa() {
  static Mesa* m = new Mesa();
  return *m;
}

void layer(benchmark::State& state, bool texture, bool filter, bool persp, bool depth, bool blend) {
  Mesa& m = mesa();
  if (!m.ok) {
    state.SkipWithError("no off-screen OpenGL context");
    return;
  }
  glBindTexture(GL_TEXTURE_2D, m.tex);
  texture ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
  GLint f = filter ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
  const float xs[4] = {0, 640, 640, 0}, ys[4] = {0, 0, 480, 480};
  const float qs[4] = {1.0f, 0.5f, 0.25f, 0.8f};
  for (auto _ : state) {
    glClear(GL_DEPTH_BUFFER_BIT);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
      float q = persp ? qs[i] : 1.0f;
      float s = xs[i] / 256.0f * 0.9f, t = ys[i] / 256.0f * 0.9f;
      glColor3f(0.75f, 0.6f, 0.5f);
      glTexCoord4f(s * q, t * q, 0, q);
      glVertex3f(xs[i], ys[i], 0.1f * static_cast<float>(i) / 4);
    }
    glEnd();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}

void BM_Mesa_Flat(benchmark::State& s) { layer(s, false, false, false, false, false); }
void BM_Mesa_TexturePointAffine(benchmark::State& s) { layer(s, true, false, false, false, false); }
void BM_Mesa_TextureBilinearPerspectiveZ(benchmark::State& s) { layer(s, true, true, true, true, false); }
void BM_Mesa_TextureBilinearPerspectiveZBlend(benchmark::State& s) { layer(s, true, true, true, true, true); }

BENCHMARK(BM_Mesa_Flat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mesa_TexturePointAffine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mesa_TextureBilinearPerspectiveZ)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mesa_TextureBilinearPerspectiveZBlend)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
