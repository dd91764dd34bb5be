// The aux toolkit: a window with an OpenGL context, key bindings, an idle
// function, a reshape function, a main loop and a few solid shapes, built on
// freeglut.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>

#ifndef CALLBACK
#define CALLBACK
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Display-mode bits. RGBA is the absence of an index bit; AUX_SINGLE is 0.
enum {
  AUX_RGBA = 0,
  AUX_RGB = 0,
  AUX_SINGLE = 0,
  AUX_INDEX = 1,
  AUX_DOUBLE = 2,
  AUX_ACCUM = 8,
  AUX_ALPHA = 16,
  AUX_DEPTH24 = 32,
  AUX_STENCIL = 64,
  AUX_DEPTH16 = 256,
  AUX_DEPTH = AUX_DEPTH16,
};

// Keys other than characters (characters bind by their own code, case
// counting). Chosen above 255 so that no typed character collides with them.
enum {
  AUX_ESCAPE = 27,
  AUX_RETURN = 13,
  AUX_SPACE = 32,
  AUX_LEFT = 0x125,
  AUX_UP = 0x126,
  AUX_RIGHT = 0x127,
  AUX_DOWN = 0x128,
};

typedef void(CALLBACK* AUXMAINPROC)(void);
typedef void(CALLBACK* AUXIDLEPROC)(void);
typedef void(CALLBACK* AUXKEYPROC)(void);
typedef void(CALLBACK* AUXRESHAPEPROC)(GLsizei, GLsizei);

void auxInitDisplayMode(GLenum mode);
void auxInitPosition(int x, int y, int width, int height);
GLenum auxInitWindow(const char* title);
void auxCloseWindow(void);
void auxReshapeFunc(AUXRESHAPEPROC fn);
void auxKeyFunc(int key, AUXKEYPROC fn);
void auxIdleFunc(AUXIDLEPROC fn);
void auxMainLoop(AUXMAINPROC display);
void auxSwapBuffers(void);
void auxCreateFont(void);
void auxSolidSphere(GLdouble radius);
void auxWireSphere(GLdouble radius);
void auxSolidTeapot(GLdouble size);
void auxWireTeapot(GLdouble size);

#ifdef __cplusplus
}  // extern "C"

namespace plat::aux {
// GLUT display-mode bits for an aux mode (exposed for tests).
unsigned glut_display_mode(unsigned aux_mode);
// The aux key for a GLUT character or special key, or -1.
int key_from_glut_char(unsigned char c);
int key_from_glut_special(int glut_key);
// Runs every function bound to `key`, in binding order; Esc's built-in
// binding ends the process with status 0. Returns how many ran.
int dispatch_key(int key);
// Forgets every binding and callback (tests only).
void reset_for_tests();
}  // namespace plat::aux
#endif
