// Opens an aux window and checks, from inside its main loop, the reshape
// before the first idle frame and that the solid shapes show their outside
// with back faces culled. Prints "ok NAME" or "fail NAME ..." lines.
#include <GL/glaux.h>
#include <GL/freeglut.h>

#include <plat/core.h>

#include <cmath>
#include <cstdio>

namespace {

int g_reshapes = 0, g_rw = 0, g_rh = 0;
bool g_reshape_first = false;
int g_idles = 0;

// The values reach printf as doubles, so fmt may use only floating conversions such as %g; values
// it does not name are ignored.
void check(bool ok, const char* name, const char* fmt = "", double a = 0, double b = 0) {
  if (ok) {
    std::printf("ok %s\n", name);
  } else {
    std::printf("fail %s ", name);
    std::printf(fmt, a, b);
    std::printf("\n");
  }
}

void reshape(GLsizei w, GLsizei h) {
  // idle() raises g_idles before it checks the flag, so a reshape that comes only after the first
  // idle frame has begun cannot set it.
  if (g_idles == 0) g_reshape_first = true;
  ++g_reshapes;
  g_rw = w;
  g_rh = h;
}

// Draws the shape three units away and returns the depth at the middle of the 64x64 window. A
// result of 1, the cleared depth, means that nothing was drawn there.
float centre_depth(void (*draw)(), bool cull) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (cull) glEnable(GL_CULL_FACE); else glDisable(GL_CULL_FACE);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.f, 0.f, -3.f);
  glRotatef(20.f, 1.f, 0.f, 0.f);
  draw();
  glFinish();
  float d = 1.f;
  glReadBuffer(GL_BACK);
  glReadPixels(32, 32, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
  return d;
}

void sphere() { auxSolidSphere(0.8); }
void teapot() { auxSolidTeapot(0.8); }

void shape(const char* name, void (*draw)()) {
  float culled = centre_depth(draw, true), unculled = centre_depth(draw, false);
  GLint front = 0;
  glGetIntegerv(GL_FRONT_FACE, &front);
  char n1[64], n2[64], n3[64];
  std::snprintf(n1, sizeof n1, "%s-drawn", name);
  std::snprintf(n2, sizeof n2, "%s-outside-front", name);
  std::snprintf(n3, sizeof n3, "%s-front-face-kept", name);
  check(unculled < 0.99f, n1, "depth %g", unculled);
  // Were the winding inverted, culling would remove the near wall and leave the inside of the far
  // one. For the sphere, with planes at 1 and 10, the near wall at distance 2.2 has depth of about
  // 0.61 and the far wall at 3.8 about 0.82, far beyond the tolerance.
  check(std::fabs(culled - unculled) < 1e-4f, n2, "culled %g unculled %g", culled, unculled);
  check(front == GL_CCW, n3);
}

void idle() {
  ++g_idles;
  check(g_reshape_first, "reshape-before-first-idle");
  check(g_rw == 64 && g_rh == 64, "reshape-client-size", "%g x %g", g_rw, g_rh);
  GLfloat clear[4] = {1, 1, 1, 1};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  check(clear[0] + clear[1] + clear[2] + clear[3] == 0.f, "clear-black");
  GLint depth_bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
  check(depth_bits >= 16, "depth-16", "%g bits", depth_bits);
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(60.0, 1.0, 1.0, 10.0);
  glEnable(GL_DEPTH_TEST);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  shape("sphere", sphere);
  shape("teapot", teapot);
  // The swap comes after the depth reads, since the back buffer's contents are undefined once
  // swapped.
  auxSwapBuffers();
  glutLeaveMainLoop();
}

void display() {}

}  // namespace

int main() {
  auxInitDisplayMode(AUX_RGBA | AUX_DOUBLE | AUX_DEPTH16);
  auxInitPosition(0, 0, 64, 64);
  if (auxInitWindow("aux probe") != GL_TRUE) {
    std::printf("fail window\n");
    plat::exit_process(1);
  }
  auxReshapeFunc(reshape);
  auxIdleFunc(idle);
  auxCreateFont();
  auxMainLoop(display);  // returns once the idle function leaves the loop
  std::printf("ok main-loop-returned\n");
  plat::exit_process(0);
}
