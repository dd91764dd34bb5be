// Each build's timeline as a function of clock readings.
#include "timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs passes with a clock that reads the given values in turn (then the
// last one forever); returns the windows run and whether the show ended.
struct Pass {
  std::vector<int> windows;
  bool over;
};
Pass run_pass(const Timeline& tl, TimelineState& st, std::vector<uint32_t> readings) {
  size_t i = 0;
  Pass p;
  auto clock = [&]() { return readings[i < readings.size() ? i++ : readings.size() - 1]; };
  p.over = timeline_pass(tl, st, clock, [&](int w) { p.windows.push_back(w); });
  return p;
}

// The window that a steady clock reading (the same every time) runs.
std::vector<int> at(const Timeline& tl, uint32_t t0, uint32_t t, bool* over = nullptr) {
  TimelineState st;
  run_pass(tl, st, {t0, t0});  // fixes the bounds
  Pass p = run_pass(tl, st, {t});
  if (over) *over = p.over;
  return p.windows;
}

TEST(Timeline, EachBuildRunsItsScenesInTheirWindows) {
  struct Case {
    const char* build;
    const Timeline* tl;
    uint32_t t;
    std::vector<int> windows;
    bool over;
  } cases[] = {
      {"orvo", &kShowTimeline, 0, {kRide}, false},
      {"orvo", &kShowTimeline, 22999, {kRide}, false},
      {"orvo", &kShowTimeline, 23000, {}, false},
      {"orvo", &kShowTimeline, 23001, {kPicture1}, false},
      {"orvo", &kShowTimeline, 50000, {kCar}, false},
      {"orvo", &kShowTimeline, 80000, {kPicture2}, false},
      {"orvo", &kShowTimeline, 100000, {kFace}, false},
      {"orvo", &kShowTimeline, 130000, {kPicture3}, false},
      {"orvo", &kShowTimeline, 200000, {kScroller}, false},
      {"orvo", &kShowTimeline, 263999, {kScroller}, false},
      {"orvo", &kShowTimeline, 264000, {}, false},
      {"orvo", &kShowTimeline, 264001, {}, true},
      {"orvo_silent", &kSilentTimeline, 29999, {kRide}, false},
      {"orvo_silent", &kSilentTimeline, 30001, {kPicture1}, false},
      {"orvo_silent", &kSilentTimeline, 60000, {kCar}, false},
      {"orvo_silent", &kSilentTimeline, 100000, {kPicture2}, false},
      {"orvo_silent", &kSilentTimeline, 120000, {kFace}, false},
      {"orvo_silent", &kSilentTimeline, 150000, {kPicture3}, false},
      {"orvo_silent", &kSilentTimeline, 287999, {kScroller}, false},
      {"orvo_silent", &kSilentTimeline, 288001, {}, true},
  };
  const uint32_t t0 = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.build) + " at " + std::to_string(c.t));
    bool over = false;
    EXPECT_EQ(at(*c.tl, t0, t0 + c.t, &over), c.windows);
    EXPECT_EQ(over, c.over);
  }
}

TEST(Timeline, BoundsAreFixedAtTheFirstPass) {
  TimelineState st;
  // The first pass reads t0 = 1000 and then tests the windows.
  Pass first = run_pass(kShowTimeline, st, {1000, 1000});
  EXPECT_EQ(first.windows, std::vector<int>{kRide});
  EXPECT_EQ(st.bound[0], 24000u);
  EXPECT_EQ(st.bound[6], 265000u);
  // Time spent before the first pass does not shorten the first window.
  EXPECT_EQ(run_pass(kShowTimeline, st, {23999}).windows, std::vector<int>{kRide});
}

TEST(Timeline, EveryComparisonReadsTheClockAfresh) {
  TimelineState st;
  run_pass(kShowTimeline, st, {0, 0});
  // The ride's test reads 22999, the picture window's lower test then 23001:
  // one pass runs both scenes.
  Pass p = run_pass(kShowTimeline, st, {22999, 23001, 23002});
  EXPECT_EQ(p.windows, (std::vector<int>{kRide, kPicture1}));
  // The end of the car window and the start of the next picture in one pass:
  // ride, picture 1 (lower, upper), car (lower, upper), picture 2 (lower, upper)...
  p = run_pass(kShowTimeline, st, {71000, 71000, 71000, 71000, 71999, 72001, 72001});
  EXPECT_EQ(p.windows, (std::vector<int>{kCar, kPicture2}));
}

}  // namespace
