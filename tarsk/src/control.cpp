/*
 * Keeps the key-driven settings and turns clock readings into the angle and growth that shape the
 * ribbons. Each frame measures its step from the previous reading, so reset_controls must set the
 * origin before the first one.
 */
#include "control.h"

#include "sheet.h"

int ribbon_count = 4;
int trail_enabled = 0;
float ribbon_angle = 0.0f;
static long prev_ticks = 0;

static const float kTwelvePi = 37.699111842f;

void reset_controls(long now) {
  ribbon_angle = 0.0f;
  ribbon_grow = 0.0f;
  trail_enabled = 0;
  ribbon_count = 4;
  prev_ticks = now;
}

bool handle_char(unsigned ch) {
  switch (ch) {
    case 'q':
    case 'Q':
    case 27:
      return true;
    case '+':
      if (ribbon_count < 10) ribbon_count++;
      break;
    case '-':
      if (ribbon_count > 1) ribbon_count--;
      break;
    case 'm':
    case 'M':
      trail_enabled = !trail_enabled;
      break;
  }
  return false;
}

float advance_frame(long now) {
  const float dt = float(now - prev_ticks) * 0.015f;
  ribbon_angle += dt;
  // Growth slows in three stages; from 0 to 1 it takes a total dt of about 10.5, or 700 ticks.
  if (ribbon_grow < 0.5f)
    ribbon_grow += dt / 5.0f;
  else if (ribbon_grow < 0.75f)
    ribbon_grow += dt / 12.0f;
  else
    ribbon_grow += dt / 20.0f;
  if (ribbon_grow >= 1.0f) ribbon_grow = 1.0f;
  prev_ticks = now;
  // The sheet uses the angle whole, halved and divided by three, with periods of 2, 4 and 6 pi.
  // They meet again at 12 pi, so the wrap causes no jump.
  if (ribbon_angle > kTwelvePi) ribbon_angle -= kTwelvePi;
  return dt;
}

// The ribbons share half a turn evenly: 4 of them lie 45 degrees apart.
float ribbon_phase(float a, int i) { return a + 3.1415926535f * float(i) / float(ribbon_count); }
