// How many workers the board draws with when neither the program nor the
// user sets it: the cores the rest of the machine leaves free, measured
// between frames.
//
// Measured on 15 cores (Tarsk at 1920x1080): with the machine otherwise
// idle, 14 workers drew a frame in 16 ms against 22 ms with 8. With 4 other
// busy cores, 14 took 35 ms, 11 took 22 and 8 took 25; with 7 others, 11
// took 40 ms and 8 took 25. A worker that loses its core holds up the rows
// dealt to it, so the count follows what is free.
#include "threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace vboard {
namespace {

// The cores this process may run on.
int allowed_cores() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  return std::max(1, cores);
}

// The busy time of all the machine's cores together, in seconds, and how
// many there are; false where the system does not tell.
bool machine_busy(double& busy, int& cpus) {
  FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return false;
  unsigned long long v[8] = {};
  char line[512];
  bool ok = false;
  cpus = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] != 'c' || line[1] != 'p' || line[2] != 'u') break;
    if (line[3] == ' ')
      ok = std::sscanf(line + 3, "%llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                       &v[5], &v[6], &v[7]) == 8;
    else
      cpus++;
  }
  std::fclose(f);
  const long hz = sysconf(_SC_CLK_TCK);
  if (!ok || cpus <= 0 || hz <= 0) return false;
  // user, nice, system, (not idle and iowait), irq, softirq, steal: a core
  // the host takes is not free either.
  busy = static_cast<double>(v[0] + v[1] + v[2] + v[5] + v[6] + v[7]) / static_cast<double>(hz);
  return true;
}

double own_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wall_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Watch {
  bool started = false, unknown = false;   // unknown: not measured (or no choice)
  double wall = 0, busy = 0, own = 0;
  double drawn = 0;   // seconds of the board's work, and frames, since the last measurement
  int frames = 0;
  int depth = 0;      // command buffers being carried out, and since when
  double work_start = 0;
  int pause_depth = 0;   // stretches that are not work, and since when
  double pause_start = 0;
  Pace pace;
};
Watch g_watch;

}  // namespace

int first_threads(int allowed) {
  // Until the first measurement: at most 8, which a machine with a few
  // other busy cores still has room for. All of one or two cores.
  return allowed <= 2 ? std::max(1, allowed) : std::min(8, allowed - 1);
}

int first_threads() { return first_threads(allowed_cores()); }

int workers_for(double free_cores, int allowed) {
  // A worker for each free core: the main thread, which queues the work,
  // mostly waits for the workers while they draw. A quarter of a core short
  // of a whole number counts as that number: the measurement is coarse (the
  // system counts in hundredths of a second). Never more than the cores
  // less one (the main thread has work of its own), and never fewer than
  // the first count: beside 7 other busy cores, Tarsk's frames took 25 ms
  // with 8 workers and 35 to 40 ms with 7.
  const int least = first_threads(allowed);
  const int most = allowed <= 2 ? least : std::min(64, allowed - 1);
  return std::clamp(static_cast<int>(std::max(0.0, free_cores) + 0.25), least, std::max(least, most));
}

int next_count(int now, int free_count, int first, double frame_s, Pace& p) {
  // More workers than the first count only for frames that take a good
  // part of a display period (8 ms of 16.7), and back to the first count
  // only below half that: a show that draws in a few milliseconds shows
  // nothing more with more workers, and its waiting workers would cost the
  // machine cores (orvo at 60 frames a second in a window took 1.8 to 2.2
  // cores with 8 workers and 2.2 to 3.8 with 14).
  constexpr double kHeavy = 0.008, kLight = 0.004;
  p.heavy = frame_s >= (p.heavy ? kLight : kHeavy);
  const int want = p.heavy ? free_count : std::min(free_count, first);
  // Fewer at once; more only when two measurements in a row have room.
  if (want > now && ++p.rises < 2) return now;
  p.rises = 0;
  return want;
}

void board_work_begin() {
  if (g_watch.depth++ == 0) g_watch.work_start = wall_s();
}

void board_work_end() {
  if (--g_watch.depth == 0) g_watch.drawn += wall_s() - g_watch.work_start;
}

NotBoardWork::NotBoardWork() {
  if (g_watch.pause_depth++ == 0) g_watch.pause_start = wall_s();
}

NotBoardWork::~NotBoardWork() {
  if (--g_watch.pause_depth == 0 && g_watch.depth > 0) g_watch.drawn -= wall_s() - g_watch.pause_start;
}

double board_work_s() { return g_watch.drawn; }

int adapt_threads(int now) {
  constexpr double kEvery = 0.3;   // seconds between measurements
  Watch& w = g_watch;
  if (w.unknown) return now;
  w.frames++;
  // (called at every presentation: only the clock is read between
  // measurements)
  const double t = wall_s();
  if (w.started && t - w.wall < kEvery) return now;
  const int allowed = allowed_cores();
  if (workers_for(0, allowed) == workers_for(allowed, allowed)) {   // no choice
    w.unknown = true;
    return workers_for(0, allowed);
  }
  double busy;
  int cpus;
  if (!machine_busy(busy, cpus)) {
    w.unknown = true;
    return now;
  }
  const double own = own_cpu_s();
  const bool first = !w.started;
  const double others = first ? 0.0 : std::max(0.0, ((busy - w.busy) - (own - w.own)) / (t - w.wall));
  w.started = true;
  w.wall = t;
  w.busy = busy;
  w.own = own;
  const double frame_s = w.frames > 0 ? std::max(0.0, w.drawn) / w.frames : 0.0;
  w.drawn = 0;
  w.frames = 0;
  if (first) return now;
  return next_count(now, workers_for(std::min<double>(allowed, cpus - others), allowed), workers_for(0, allowed),
                    frame_s, w.pace);
}

}  // namespace vboard
