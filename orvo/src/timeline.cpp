/*
 * Turns the offsets into absolute bounds once, then runs the scenes whose windows the clock is in.
 */
#include "timeline.h"

const Timeline kShowTimeline = {{23000, 47000, 72000, 96000, 121000, 144000, 264000}};
const Timeline kSilentTimeline = {{30000, 56000, 86000, 112000, 142000, 168000, 288000}};

bool timeline_pass(const Timeline& tl, TimelineState& st, const std::function<uint32_t()>& clock,
                   const std::function<void(int window)>& run) {
  if (!st.started) {
    uint32_t t0 = clock();
    for (int i = 0; i < 7; ++i) st.bound[i] = t0 + tl.offsets[i];
    st.started = true;
  }
  if (clock() < st.bound[0]) run(kRide);
  // Both comparisons are strict: a reading of exactly t0 + 23000 opens neither window 1 nor window
  // 2.
  for (int w = 2; w <= 7; ++w)
    if (clock() > st.bound[w - 2] && clock() < st.bound[w - 1]) run(w);
  return clock() > st.bound[6];
}
