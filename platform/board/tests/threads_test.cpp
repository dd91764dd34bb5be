// The board's default worker count: how many workers the cores left free
// by the rest of the machine are given.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "threads.h"

namespace {

TEST(BoardThreads, FreeCoresGiveAWorkerEachBetweenTheFirstCountAndTheCoresLessOne) {
  struct Case {
    int allowed;
    double free_cores;
    int workers;
  };
  const Case cases[] = {
      {15, 15.0, 14},  {15, 14.8, 14},  // idle: every core but the main thread's
      {15, 11.0, 11},  {15, 10.8, 11}, {15, 10.7, 10},   // a quarter short still counts
      {15, 8.0, 8},    {15, 7.5, 8},   {15, 0.0, 8},   {15, -1.0, 8},   // never below the first count
      {64, 64.0, 63},  {100, 100.0, 64},                  // at most 64
      {9, 9.0, 8},     {9, 0.0, 8},    {4, 4.0, 3},     {4, 0.0, 3},   // no choice on fewer cores
      {2, 2.0, 2},     {2, 0.0, 2},    {1, 1.0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vboard::workers_for(c.free_cores, c.allowed), c.workers) << c.allowed << " cores, " << c.free_cores
                                                                        << " free";
  EXPECT_EQ(vboard::first_threads(15), 8);
  EXPECT_EQ(vboard::first_threads(2), 2);
  EXPECT_EQ(vboard::first_threads(1), 1);
}

// Measurement after measurement: the count rises above the first only for
// heavy frames, and only after two measurements with room; it falls at once.
TEST(BoardThreads, MoreWorkersOnlyForHeavyFramesAndOnlyAfterTwoMeasurements) {
  struct Step {
    int free_count;
    double frame_ms;
    int count;   // the count after this measurement
  };
  const Step steps[] = {
      {14, 2.0, 8},   {14, 2.0, 8},                   // light frames keep the first count
      {14, 20.0, 8},  {14, 20.0, 14},                 // heavy: more after the second measurement
      {14, 6.0, 14},                                  // still heavy above half the threshold
      {10, 20.0, 10},                                 // fewer cores free: fewer at once
      {12, 20.0, 10}, {14, 20.0, 14},                 // (two in a row with room)
      {14, 3.0, 8},                                   // light again: back to the first count at once
      {14, 6.0, 8},   {14, 9.0, 8},  {14, 9.0, 14},   // heavy again only at 8 ms
      {8, 9.0, 8},
  };
  vboard::Pace pace;
  int now = 8;
  int k = 0;
  for (const Step& s : steps) {
    now = vboard::next_count(now, s.free_count, 8, s.frame_ms / 1000.0, pace);
    EXPECT_EQ(now, s.count) << "measurement " << k;
    k++;
  }
}

// A stretch that is not the board's work inside another (a frame shown
// while a presentation flushes the queue) is left out of the work once.
TEST(BoardThreads, StretchesThatAreNotWorkCountOnceWhenOneIsInsideAnother) {
  using namespace std::chrono_literals;
  const double before = vboard::board_work_s();
  vboard::board_work_begin();
  {
    const vboard::NotBoardWork outer;
    std::this_thread::sleep_for(10ms);
    {
      const vboard::NotBoardWork inner;
      std::this_thread::sleep_for(10ms);
    }
  }
  vboard::board_work_end();
  const double work = vboard::board_work_s() - before;
  EXPECT_GE(work, 0.0);
  EXPECT_LT(work, 0.005);
}

}  // namespace
