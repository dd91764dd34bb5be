// How long the AI's turn takes to bring the nose onto a fixed direction:
// for a sweep of directions (a grid around the nose and random ones), the
// frames until the nose is within 3 degrees of it (the thrust cone of the
// steering), at the given frame times.
//
//   brumly_turn_sweep [frame ms ...]      (default: 16 33)
//
// Per frame time: the turn step s and 180 / s; for the whole sweep, the
// grid, the random directions and those within 30 degrees of the nose, the
// median and the largest frame count and how many directions need more than
// 2 x 180 / s frames; three single targets; the slowest directions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "world/tests/turn_sweep.h"
#include "world/world.h"

int main(int argc, char** argv) {
  std::vector<int> times;
  for (int i = 1; i < argc; ++i) times.push_back(std::atoi(argv[i]));
  if (times.empty()) times = {16, 33};
  const std::vector<CVector> dirs = TurnSweepDirections(300, 1);
  for (int ms : times) {
    if (ms <= 0) {
      std::fprintf(stderr, "brumly_turn_sweep: a frame time must be a positive number of ms\n");
      return 2;
    }
    CEnemyShip ship(nullptr, 0, 2);
    g_frameTimeMs = static_cast<DWORD>(ms);
    ship.PreUpdate();
    const float s = ship.m_turnStep;
    const float half = 180.0f / s;
    const int cap = 20000;
    struct Row {
      int frames;
      CVector dir;
    };
    std::vector<Row> rows;
    for (const CVector& d : dirs) rows.push_back({FramesToFace(ship, d, 3.0f, cap), d});
    const size_t grid = dirs.size() - 300;
    auto summary = [&](const char* what, size_t from, size_t to, float within) {
      std::vector<int> n;
      for (size_t i = from; i < to; ++i)
        if (rows[i].dir.z >= std::cos(within * 0.017453292519943295f)) n.push_back(rows[i].frames);
      if (n.empty()) return;
      std::sort(n.begin(), n.end());
      int over = 0;
      for (int f : n) over += f > 2 * half;
      std::printf("  %-34s %4zu directions: median %5d, max %5d%s, %4d over 2 x 180/s\n", what, n.size(),
                  n[n.size() / 2], n.back(), n.back() >= cap ? " (never)" : "", over);
    };
    std::printf("%d ms frames: s = %.4f deg, 180/s = %.1f frames, 2 x 180/s = %.0f\n", ms, s, half, 2 * half);
    summary("grid and random", 0, rows.size(), 180);
    summary("grid", 0, grid, 180);
    summary("random", grid, rows.size(), 180);
    summary("random, within 30 deg of the nose", grid, rows.size(), 30);
    const float k20 = 20 * 0.017453292519943295f;
    std::printf("  20 deg to the right: %d frames; 20 deg up: %d; 90 deg to the right: %d\n",
                FramesToFace(ship, CVector{std::sin(k20), 0, std::cos(k20)}, 3.0f, cap),
                FramesToFace(ship, CVector{0, std::sin(k20), std::cos(k20)}, 3.0f, cap),
                FramesToFace(ship, CVector{1, 0, 0}, 3.0f, cap));
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.frames > b.frames; });
    for (size_t i = 0; i < 5 && i < rows.size(); ++i) {
      const CVector& d = rows[i].dir;
      std::printf("  slowest: %6d frames for (%.4f, %.4f, %.4f), %.1f deg off the nose\n", rows[i].frames, d.x, d.y,
                  d.z, std::acos(std::fmax(-1.0f, std::fmin(1.0f, d.z))) * 57.29578f);
    }
  }
  return 0;
}
