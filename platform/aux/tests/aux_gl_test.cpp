// Under X: the aux window, the reshape before the first idle frame, the main
// loop returning, and the solid shapes showing their outside with back faces
// culled.
#include <GL/glaux.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;
int g_rw = 0, g_rh = 0;
int g_idles = 0;

struct DepthProbe {
  float culled = 0, unculled = 0;
  GLint front_after = 0;
};
DepthProbe g_sphere, g_teapot;

void reshape(GLsizei w, GLsizei h) {
  g_calls.push_back("reshape");
  g_rw = w;
  g_rh = h;
}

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

void idle() {
  if (g_idles++ == 0) g_calls.push_back("idle");
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(60.0, 1.0, 1.0, 10.0);
  glEnable(GL_DEPTH_TEST);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  g_sphere.culled = centre_depth(sphere, true);
  g_sphere.unculled = centre_depth(sphere, false);
  glGetIntegerv(GL_FRONT_FACE, &g_sphere.front_after);
  g_teapot.culled = centre_depth(teapot, true);
  g_teapot.unculled = centre_depth(teapot, false);
  glGetIntegerv(GL_FRONT_FACE, &g_teapot.front_after);
  auxSwapBuffers();
  glutLeaveMainLoop();
}

void display() {}

}  // namespace

TEST(AuxWindow, ReshapeFirstShapesOutwardLoopReturns) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  auxInitDisplayMode(AUX_RGBA | AUX_DOUBLE | AUX_DEPTH16);
  auxInitPosition(0, 0, 64, 64);
  ASSERT_EQ(auxInitWindow("aux test"), static_cast<GLenum>(GL_TRUE));
  GLfloat clear[4] = {1, 1, 1, 1};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 0.f);
  GLint depth_bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
  EXPECT_GE(depth_bits, 16);
  auxReshapeFunc(reshape);
  auxIdleFunc(idle);
  auxCreateFont();
  auxMainLoop(display);  // returns: the idle function left the loop

  ASSERT_GE(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0], "reshape");
  EXPECT_EQ(g_calls[1], "idle");
  EXPECT_EQ(g_rw, 64);
  EXPECT_EQ(g_rh, 64);
  // The outside faces are front faces: culling keeps the near surface.
  EXPECT_LT(g_sphere.unculled, 0.99f);
  EXPECT_NEAR(g_sphere.culled, g_sphere.unculled, 1e-4);
  EXPECT_LT(g_teapot.unculled, 0.99f);
  EXPECT_NEAR(g_teapot.culled, g_teapot.unculled, 1e-4);
  EXPECT_EQ(g_sphere.front_after, GL_CCW);
  EXPECT_EQ(g_teapot.front_after, GL_CCW);
}
