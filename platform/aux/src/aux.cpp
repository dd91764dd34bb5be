// The aux toolkit on freeglut. The buffer swap goes through glutSwapBuffers
// and the callbacks through glutIdleFunc/glutKeyboardFunc/glutSpecialFunc,
// so programs linked with the GLUT run-control wrappers get the frame limit,
// screenshots and scripted keys.
#include <GL/glaux.h>
#include <GL/freeglut.h>

#include <plat/core.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

static_assert((AUX_RGBA | AUX_DOUBLE | AUX_DEPTH16) == 258, "the display mode programs pass");

namespace {

struct State {
  unsigned mode = AUX_RGBA | AUX_SINGLE;
  int x = 0, y = 0, w = 300, h = 300;
  bool glut_ready = false;
  int window = 0;
  AUXRESHAPEPROC reshape = nullptr;
  AUXIDLEPROC idle = nullptr;
  AUXMAINPROC display = nullptr;
  std::map<int, std::vector<AUXKEYPROC>> keys;
  int last_w = -1, last_h = -1;
};

State& st() {
  static State s;
  return s;
}

void call_reshape(int w, int h) {
  State& s = st();
  if (w == s.last_w && h == s.last_h) return;
  s.last_w = w;
  s.last_h = h;
  if (s.reshape) s.reshape(w, h);
}

void reshape_tramp(int w, int h) { call_reshape(w, h); }

void display_tramp() {
  if (st().display) st().display();
}

void idle_tramp() {
  if (st().idle) st().idle();
}

void keyboard_tramp(unsigned char c, int, int) {
  int k = plat::aux::key_from_glut_char(c);
  if (k >= 0) plat::aux::dispatch_key(k);
}

void special_tramp(int key, int, int) {
  int k = plat::aux::key_from_glut_special(key);
  if (k >= 0) plat::aux::dispatch_key(k);
}

void init_glut_once() {
  State& s = st();
  if (s.glut_ready) return;
  static char arg0[] = "aux";
  static char* argv[] = {arg0, nullptr};
  int argc = 1;
  glutInit(&argc, argv);
  s.glut_ready = true;
}

}  // namespace

namespace plat::aux {

unsigned glut_display_mode(unsigned m) {
  unsigned g = (m & AUX_INDEX) ? GLUT_INDEX : GLUT_RGBA;
  g |= (m & AUX_DOUBLE) ? GLUT_DOUBLE : GLUT_SINGLE;
  if (m & (AUX_DEPTH16 | AUX_DEPTH24)) g |= GLUT_DEPTH;
  if (m & AUX_ALPHA) g |= GLUT_ALPHA;
  if (m & AUX_STENCIL) g |= GLUT_STENCIL;
  if (m & AUX_ACCUM) g |= GLUT_ACCUM;
  return g;
}

int key_from_glut_char(unsigned char c) { return c; }

int key_from_glut_special(int k) {
  switch (k) {
    case GLUT_KEY_LEFT: return AUX_LEFT;
    case GLUT_KEY_UP: return AUX_UP;
    case GLUT_KEY_RIGHT: return AUX_RIGHT;
    case GLUT_KEY_DOWN: return AUX_DOWN;
    default: return -1;
  }
}

int dispatch_key(int key) {
  if (key == AUX_ESCAPE) {
    auxCloseWindow();
    plat::exit_process(0);
  }
  auto it = st().keys.find(key);
  if (it == st().keys.end()) return 0;
  // Copy: a bound function may bind further keys.
  std::vector<AUXKEYPROC> fns = it->second;
  for (AUXKEYPROC fn : fns) fn();
  return static_cast<int>(fns.size());
}

void reset_for_tests() {
  State& s = st();
  s.reshape = nullptr;
  s.idle = nullptr;
  s.display = nullptr;
  s.keys.clear();
  s.last_w = s.last_h = -1;
}

}  // namespace plat::aux

extern "C" {

void auxInitDisplayMode(GLenum mode) { st().mode = mode; }

void auxInitPosition(int x, int y, int width, int height) {
  State& s = st();
  s.x = x;
  s.y = y;
  s.w = width > 0 ? width : 1;
  s.h = height > 0 ? height : 1;
}

GLenum auxInitWindow(const char* title) {
  State& s = st();
  init_glut_once();
  glutInitDisplayMode(plat::aux::glut_display_mode(s.mode));
  glutInitWindowPosition(s.x, s.y);
  glutInitWindowSize(s.w, s.h);
  s.window = glutCreateWindow(title ? title : "");
  if (s.window <= 0) return GL_FALSE;
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  glutKeyboardFunc(keyboard_tramp);
  glutSpecialFunc(special_tramp);
  glutReshapeFunc(reshape_tramp);
  glutDisplayFunc(display_tramp);
  glClearColor(0.f, 0.f, 0.f, 0.f);
  return GL_TRUE;
}

void auxCloseWindow(void) {
  State& s = st();
  if (s.window > 0) {
    glutDestroyWindow(s.window);
    s.window = 0;
  }
}

void auxReshapeFunc(AUXRESHAPEPROC fn) { st().reshape = fn; }

void auxKeyFunc(int key, AUXKEYPROC fn) {
  if (fn) st().keys[key].push_back(fn);
}

void auxIdleFunc(AUXIDLEPROC fn) {
  st().idle = fn;
  if (st().window > 0) glutIdleFunc(fn ? idle_tramp : nullptr);
}

void auxMainLoop(AUXMAINPROC display) {
  State& s = st();
  if (s.window <= 0) return;
  s.display = display;
  glutDisplayFunc(display_tramp);
  glutIdleFunc(s.idle ? idle_tramp : nullptr);
  // The first reshape comes before the first idle frame, with the client size.
  call_reshape(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
  glutMainLoop();
  s.window = 0;
}

// Programs that move by a fixed step per frame run at display rate: shown
// frames are paced to 60 per second of real time (not under the virtual
// clock, nor with PLAT_VSYNC=0).
void auxSwapBuffers(void) {
  using clock = std::chrono::steady_clock;
  static const bool pace = [] {
    return !plat::virtual_clock() && plat::options().vsync;
  }();
  if (pace) {
    static clock::time_point next = clock::now();
    const auto period = std::chrono::microseconds(16667);
    const auto now = clock::now();
    if (now < next) std::this_thread::sleep_until(next);
    next = (now > next + period ? now : next) + period;
  }
  glutSwapBuffers();
}

// Nothing draws with the toolkit's font; it exists for programs that ask.
void auxCreateFont(void) {}

void auxSolidSphere(GLdouble radius) { glutSolidSphere(radius, 24, 16); }
void auxWireSphere(GLdouble radius) { glutWireSphere(radius, 24, 16); }

// freeglut's teapot patches are wound clockwise seen from outside: make
// them front faces for the duration of the call.
void auxSolidTeapot(GLdouble size) {
  GLint front = GL_CCW;
  glGetIntegerv(GL_FRONT_FACE, &front);
  glFrontFace(front == GL_CCW ? GL_CW : GL_CCW);
  glutSolidTeapot(size);
  glFrontFace(front);
}

void auxWireTeapot(GLdouble size) { glutWireTeapot(size); }

}  // extern "C"
