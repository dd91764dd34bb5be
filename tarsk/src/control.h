// The show's controls: keys, the time step and the growth of the wave.
#pragma once

#include <cstdint>

extern int ribbon_count;    // 1..10
extern int trail_enabled;   // 0 or 1
extern float ribbon_angle;  // radians, wrapped below 12 pi

// Starts a run: angle 0, growth 0, trail off, 4 ribbons, clock origin.
void reset_controls(long now);
// A typed character: true when it asks to quit ('q', 'Q', Esc).
bool handle_char(unsigned ch);
// One frame at process-clock reading `now` (1000 ticks a second): returns the
// time step (ticks x 0.015) after advancing the angle and the growth.
float advance_frame(long now);
// The phase of ribbon i of ribbon_count at angle a.
float ribbon_phase(float a, int i);
