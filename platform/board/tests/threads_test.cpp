// The board's default worker count: how many workers the cores left free
// by the rest of the machine are given.
#include <gtest/gtest.h>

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

}  // namespace
