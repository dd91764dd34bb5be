// What the board's benchmark and its Mesa comparison share: the thread
// counts every case runs at, and the wheel of AA lines.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace benchkit {

// "All threads": PLAT_BOARD_THREADS when set, else the cores this process
// may run on. Every case runs with one thread and with this many.
inline int all_threads() {
  if (const char* e = std::getenv("PLAT_BOARD_THREADS")) {
    const int n = std::atoi(e);
    if (n >= 1 && n <= 64) return n;
  }
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  return static_cast<int>(std::clamp(cores, 1u, 64u));
}

// Spokes of a wheel about the picture's centre, one a degree, from radius r0
// to r1 (so every slope): put(x0, y0, x1, y1) records each. The result is
// the pixels their AA lines cover.
template <typename Put>
long spokes(double r0, double r1, Put put) {
  long pixels = 0;
  for (int i = 0; i < 360; i++) {
    double a = i * M_PI / 180;
    double x0 = 320 + r0 * std::cos(a), y0 = 240 + r0 * std::sin(a);
    double x1 = 320 + r1 * std::cos(a), y1 = 240 + r1 * std::sin(a);
    put(x0, y0, x1, y1);
    pixels += 2 * static_cast<long>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)));
  }
  return pixels;
}

}  // namespace benchkit

// Registers a case at one thread and at all threads (real time: the work is
// spread over threads).
#define BOARD_BENCH(fn) \
  BENCHMARK(fn)->ArgName("threads")->Arg(1)->Arg(benchkit::all_threads())->Unit(benchmark::kMillisecond)->UseRealTime()
