// The show's timeline: which scene windows a pass of the message loop runs,
// chosen by fresh clock readings against bounds fixed at the first idle pass.
#pragma once

#include <cstdint>
#include <functional>

enum ShowWindow : int {
  kRide = 1,
  kPicture1 = 2,
  kCar = 3,
  kPicture2 = 4,
  kFace = 5,
  kPicture3 = 6,
  kScroller = 7,
};

struct Timeline {
  uint32_t offsets[7];  // ms after t0: the upper bounds of windows 1..7
};
// orvo: 23, 47, 72, 96, 121, 144, 264 s; orvo_silent: 30, 56, 86, 112, 142,
// 168, 288 s.
extern const Timeline kShowTimeline;
extern const Timeline kSilentTimeline;

struct TimelineState {
  bool started = false;
  uint32_t bound[7] = {};
};

// One idle pass: fixes the bounds on the first pass, then tests the windows
// in order, each comparison reading the clock afresh, calling run(window)
// for each open one. Returns true when the show is over (the loop is left
// after this pass).
bool timeline_pass(const Timeline& tl, TimelineState& st, const std::function<uint32_t()>& clock,
                   const std::function<void(int window)>& run);
