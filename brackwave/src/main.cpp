// Brackwave: a skimming craft over water, terrain and buildings in a walled
// arena, flown with the mouse and the keys.
#include "collide.h"
#include "console.h"
#include "engine.h"
#include "game.h"
#include "render.h"
#include "scene.h"
#include "seams.h"
#include "textures.h"

#include <GL/freeglut.h>

#include <cstdlib>

namespace {

// Tracks what was last asked of GLUT; main sets it to 1 along with glutFullScreen, so the first
// 'f' goes back to a window.
int FullScreen = 0;

// The simulation comes first because the camera needs its state, and SetupCamera comes before
// ClearScreen because it picks the clear colour. The sky goes down before the world, which then
// covers it.
void RenderFrame() {
  FrameResult f = SimulateFrame();
  SetupCamera(f.state);
  ClearScreen();
  DrawSky(f.dt);
  DrawWorld(f.dt);
  DrawConsole(f.dt);
  FinishFrame();
}

void DisplayFrame() {
  RenderFrame();
  glutSwapBuffers();
}

// Asks for a new frame whenever GLUT has no events waiting, which keeps the simulation running
// without input.
void Idle() { glutPostRedisplay(); }

void Reshape(int w, int h) {
  // A window folded to nothing keeps the last size.
  if (SetWindowSize(w, h)) {
    SetAspect(static_cast<float>(w) / static_cast<float>(h));
    SetViewport(0, 0, w, h);
  }
  glutPostRedisplay();
}

void Keyboard(unsigned char key, int, int) {
  if (key == 27) EndProgram(0);
  ThrottleKey(key);
  if (key == 'f') {
    if (FullScreen) {
      FullScreen = 0;
      glutReshapeWindow(640, 480);
    } else {
      FullScreen = 1;
      glutFullScreen();
    }
  }
  glutPostRedisplay();
}

void SpecialKey(int key, int, int) {
  switch (key) {
    case GLUT_KEY_F1: ToggleOptions(kOptionBlend); break;
    case GLUT_KEY_F2: ToggleOptions(kOptionTexture); break;
    case GLUT_KEY_F3: ToggleOptions(kOptionFog); break;
    case GLUT_KEY_F4:
      ToggleTextureFilter();
      LoadTextures();
      break;
    case GLUT_KEY_UP: ThrottleKey('8'); break;
    case GLUT_KEY_DOWN: ThrottleKey('2'); break;
    case GLUT_KEY_RIGHT: ThrottleKey('6'); break;
    case GLUT_KEY_LEFT: ThrottleKey('4'); break;
    default: break;
  }
  glutPostRedisplay();
}

void MouseMotion(int x, int y) {
  float pitch = 0, steer = 0;
  MouseInputs(x, y, &pitch, &steer);
  // Both setters post the shared record, so one pointer move posts twice.
  SetPitchInput(&pitch);
  SetSteerInput(&steer);
}

// Needs the window's OpenGL context, so main calls it after glutCreateWindow.
void InitGame() {
  InitRenderer();
  LoadTextures();
  LoadConsoleImage();
  SetupFog();
  InitSimulation("map1.dat");
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  SetMillisSource([] { return static_cast<uint32_t>(glutGet(GLUT_ELAPSED_TIME)); });
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH);
  glutInitWindowSize(640, 480);
  glutInitWindowPosition(0, 0);
  glutCreateWindow("Brackwave");
  glutDisplayFunc(DisplayFrame);
  glutReshapeFunc(Reshape);
  glutKeyboardFunc(Keyboard);
  glutSpecialFunc(SpecialKey);
  glutPassiveMotionFunc(MouseMotion);
  glutIdleFunc(Idle);
  // Gives the camera a ratio of 640 / 480 until the first Reshape brings the real size.
  SetAspect(static_cast<float>(WindowWidth()) / static_cast<float>(WindowHeight()));
  FullScreen = 1;
  glutFullScreen();
  glutSetCursor(GLUT_CURSOR_CROSSHAIR);
  InitGame();
  glutPostRedisplay();
  glutMainLoop();
  return 0;
}
