/*
 * Keeps the local craft's input record between callbacks and runs the simulation part of a frame.
 * Key and mouse values are limited, stored in one shared record and posted to the engine.
 * SimulateFrame then steps the engine and copies the local player's result back into that record,
 * so the next post starts from the simulated state. InitSimulation has to run before the first
 * frame.
 */
#include "game.h"

#include "collide.h"
#include "dynamics.h"
#include "seams.h"
#include "world.h"

#include <cmath>
#include <cstdio>

namespace {

PlayerState LocalStateRecord{};
float ThrottleValue = 0;
int Width = 640, Height = 480;
float LastFrameTime = 0;
bool HaveFrameTime = false;
uint32_t LastFpsSecond = 0;
uint32_t FrameCount = 0;

// Tests for finite first, since NaN fails both comparisons and would pass through; an infinity
// also gives 0, not a bound.
float Limited(float v, float lo, float hi) {
  if (!std::isfinite(v)) return 0;
  if (v > hi) return hi;
  if (v < lo) return lo;
  return v;
}

}  // namespace

PlayerState& LocalState() { return LocalStateRecord; }
float& Throttle() { return ThrottleValue; }

void SetThrottle(float* p) {
  if (!std::isfinite(*p)) *p = 0;
  if (*p > 1) *p = 1;
  if (*p < -0.2f) *p = -0.2f;
  LocalStateRecord.throttle = *p;
  EPostInput(&LocalStateRecord);
}

void SetPitchInput(float* p) {
  *p = Limited(*p, -1, 1);
  LocalStateRecord.pitchInput = *p;
  EPostInput(&LocalStateRecord);
}

void SetSteerInput(float* p) {
  *p = Limited(*p, -1, 1);
  LocalStateRecord.steerInput = *p;
  EPostInput(&LocalStateRecord);
}

bool ThrottleKey(unsigned char key) {
  switch (key) {
    case '8': ThrottleValue = 1; break;
    case '2': ThrottleValue = 0; break;
    case '6': ThrottleValue = static_cast<float>(ThrottleValue + 0.1); break;
    case '4': ThrottleValue = static_cast<float>(ThrottleValue - 0.1); break;
    default: return false;
  }
  // SetThrottle limits the value in place, so steps do not pile up past the ends: 0.95 plus 0.1
  // becomes 1, and the next '4' gives 0.9.
  SetThrottle(&ThrottleValue);
  return true;
}

bool SetWindowSize(int w, int h) {
  if (w <= 0 || h <= 0) return false;
  Width = w;
  Height = h;
  return true;
}

int WindowWidth() { return Width; }
int WindowHeight() { return Height; }

void MouseInputs(int x, int y, float* pitch, float* steer) {
  // At width 640, x = 480 gives -(480 - 320) / 320 = -0.5. SetWindowSize refuses sizes of zero or
  // less, which keeps both divisors above zero.
  float hw = static_cast<float>(Width * 0.5);
  float hh = static_cast<float>(Height * 0.5);
  *steer = Limited(-((x - hw) / hw), -1, 1);
  *pitch = Limited(-((y - hh) / hh), -1, 1);
}

FrameResult SimulateFrame() {
  if (!HaveFrameTime) {
    // Thirty ticks make one game second; starting from the current tick keeps the first dt from
    // spanning the time before it.
    LastFrameTime = static_cast<float>(CurrentTick() / 30.0);
    HaveFrameTime = true;
  }
  float t = static_cast<float>(CurrentTick() / 30.0);
  float dt = t - LastFrameTime;
  CheckRespawn();
  ESimulate();
  PlayerState* s = EGetState(LocalPlayerId());
  if (!s) {
    std::fputs("Sorry, you timed out and were disconnected, please reconnect\n", stdout);
    EndProgram(0);
  }
  LocalStateRecord = *s;
  if (t - LastFpsSecond >= 1) {
    // Dropping the fraction ties the lines to whole seconds: after one at 2.4 the next is due from
    // 3.0.
    LastFpsSecond = static_cast<uint32_t>(t);
    std::printf("Frames per second: %f\n", FrameCount / t);
    std::fflush(stdout);
  }
  FrameCount += 1;
  LastFrameTime = t;
  return {s, dt, t};
}

void InitSimulation(const char* mapName) {
  LoadMap(mapName);
  EInitialize(1);
  Respawn();
}

void ResetGame() {
  LocalStateRecord = PlayerState{};
  ThrottleValue = 0;
  Width = 640;
  Height = 480;
  LastFrameTime = 0;
  HaveFrameTime = false;
  LastFpsSecond = 0;
  FrameCount = 0;
  SetLocalPlayerDead(1);
  ResetWorld();
  ResetDynamics();
}
