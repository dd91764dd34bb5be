// The game's own state between GLUT callbacks: the local craft's inputs,
// the throttle the keys edit, the window size and the simulation half of a
// frame. None of it needs a window.
#pragma once

#include "engine.h"

#include <cstdint>

PlayerState& LocalState();
float& Throttle();

// Throttle limited to -0.2..1 in place, stored as input 2, then posted.
void SetThrottle(float* p);
// Pitch and steer inputs (kept finite and within -1..1), then posted.
void SetPitchInput(float* p);
void SetSteerInput(float* p);

// Throttle keys: '8' full, '2' stop, '6' up a tenth, '4' down a tenth.
// True when the key was one of them.
bool ThrottleKey(unsigned char key);

// Window size; a zero or negative size is ignored. True when it was taken.
bool SetWindowSize(int w, int h);
int WindowWidth();
int WindowHeight();

// Pitch and steer from a pointer position in the window: 1 at the top and
// left edges, -1 at the bottom and right edges, 0 in the centre.
void MouseInputs(int x, int y, float* pitch, float* steer);

struct FrameResult {
  PlayerState* state;  // the local player's current state
  float dt;            // game seconds since the previous frame
  float t;             // game seconds now
};
// The simulation half of a frame: respawn check, engine step, current
// state (or the time-out text and the end of the program), frame-rate line.
FrameResult SimulateFrame();

// Start-up of the simulation: map, engine, first respawn.
void InitSimulation(const char* mapName);
// Back to program start (tests).
void ResetGame();
