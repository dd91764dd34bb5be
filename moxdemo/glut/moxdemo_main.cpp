// moxDemo: the fly-through in a 640 x 480 GLUT window, with two lines of
// white text over the picture.
#include "scene.h"

#include <GL/glut.h>
#include <GL/glu.h>

#include <cstdarg>
#include <cstdio>

namespace {

// Saves both matrices and maps the window to 320 x 240 units, so y = 5 is 10 pixels up in a 480
// pixel window. Leaves the modelview stack selected, which end_overlay relies on for its first
// pop.
void begin_overlay() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(0, 320, 0, 240);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

void end_overlay() {
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
}

__attribute__((format(printf, 3, 4))) void draw_overlay_text(float x, float y, const char* format,
                                                             ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  // Text past 1023 characters is cut off.
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // Without this the scene's depth values could hide the text.
  glDisable(GL_DEPTH_TEST);
  // The colour must come before glRasterPos2f, which latches it for the bitmaps.
  glColor3f(1, 1, 1);
  glRasterPos2f(x, y);
  for (const char* p = text; *p; ++p) glutBitmapCharacter(GLUT_BITMAP_8_BY_13, *p);
  glEnable(GL_DEPTH_TEST);
}

const char* gl_text(GLenum what) {
  const GLubyte* s = glGetString(what);
  // A null string must not reach the %s in the overlay.
  return s ? reinterpret_cast<const char*>(s) : "";
}

void flythrough_display() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  camera.apply_view();
  level.draw();
  model_instance.draw();
  begin_overlay();
  draw_overlay_text(10, 5, "Running on %s OpenGL by %s", gl_text(GL_RENDERER), gl_text(GL_VENDOR));
  draw_overlay_text(10, 20, "MoxDemo-- a light-mapped fly-through, 1998");
  end_overlay();
  glutSwapBuffers();
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_RGB);
  glutInitWindowSize(640, 480);
  glutInitWindowPosition(0, 0);
  glutCreateWindow("moxDemo");
  // Set before the main loop, since scene_tick draws through this pointer.
  scene_frame_function = flythrough_display;
  glutIdleFunc(scene_tick);
  glutDisplayFunc(flythrough_display);
  scene_init();
  glutMainLoop();
  return 0;
}
