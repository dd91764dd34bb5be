// Entry point of the checkerboard ball demo.
#include <windows.h>

#include "checker.h"

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (!checker_init_window()) {
    std::fprintf(stderr, "checkerball: cannot open the OpenGL window\n");
    return 1;
  }
  auxReshapeFunc(checker_reshape);
  checker_bind_keys();
  auxIdleFunc(checker_frame);
  auxCreateFont();
  // Linear fog runs from the default start 0 to 30, beyond the far plane at 25, so a point there
  // keeps a sixth of its colour.
  glFogi(GL_FOG_END, 30);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  auxMainLoop(checker_empty_display);
  return 0;
}
