// A tiny GLUT program for testing the run controls: it clears to red, or to
// green once it has seen the 'g' key, and reports what reaches it.
#include <GL/freeglut.h>

#include <cstdio>

static bool g_green = false;

static void display() {
  if (g_green) glClearColor(0.f, 1.f, 0.f, 1.f);
  else glClearColor(1.f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  std::printf("frame t=%d\n", glutGet(GLUT_ELAPSED_TIME));
  std::fflush(stdout);
  glutSwapBuffers();
}

static void idle() { glutPostRedisplay(); }

static void key(unsigned char k, int, int) {
  std::printf("key %c\n", k);
  if (k == 'g') g_green = true;
}

static void special(int k, int, int) { std::printf("special %d\n", k); }

static void mouse(int b, int s, int x, int y) { std::printf("mouse %d %d %d %d\n", b, s, x, y); }

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(64, 48);
  glutCreateWindow("probe");
  glutDisplayFunc(display);
  glutIdleFunc(idle);
  glutKeyboardFunc(key);
  glutSpecialFunc(special);
  glutMouseFunc(mouse);
  glutMainLoop();
  return 0;
}
