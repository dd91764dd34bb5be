// The sample arenas' walls stand where the walkable boxes end: walking
// towards a wall is blocked just before reaching it, in every direction.
#include "arena.h"

#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct V { double x, y, z; };
V sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Distance along d from e to the nearest polygon, or -1; `facing` is the
// cosine between d and that polygon's normal.
double first_hit(const std::vector<LevelPolygon>& polys, V e, V d, double& facing) {
  double best = -1;
  for (const LevelPolygon& p : polys) {
    // Flag 0x10 marks a triangle, whose fourth corner must be ignored.
    const int n = (p.flags & 0x10) ? 3 : 4;
    V c[4];
    for (int i = 0; i < n; ++i) c[i] = {p.corner[i][0], p.corner[i][1], p.corner[i][2]};
    V nrm = cross(sub(c[1], c[0]), sub(c[2], c[0]));
    double den = dot(nrm, d);
    // The ray runs parallel to the plane, or the polygon has no area; dividing would give a
    // meaningless distance.
    if (std::fabs(den) < 1e-9) continue;
    double t = dot(nrm, sub(c[0], e)) / den;
    if (t <= 0) continue;
    V h{e.x + t * d.x, e.y + t * d.y, e.z + t * d.z};
    bool inside = true;
    // The hit must be on the inner side of every edge. The normal comes from the same corner
    // order, so the test works for either winding, provided the polygon is convex.
    for (int i = 0; i < n && inside; ++i)
      if (dot(cross(sub(c[(i + 1) % n], c[i]), sub(h, c[i])), nrm) < -1e-6) inside = false;
    if (inside && (best < 0 || t < best)) {
      best = t;
      facing = std::fabs(den) / std::sqrt(dot(nrm, nrm));
    }
  }
  return best;
}

}  // namespace

TEST(SampleArenas, FilesParseAndWallsMatchCollision) {
  std::string dir = plat::testkit::temp_dir("velmora_arenas");
  ASSERT_TRUE(plat::testkit::make_sample_data("velmora", dir));
  std::vector<LevelPolygon> levels[kLevelCount];
  for (int i = 0; i < kLevelCount; ++i) {
    std::ifstream f(dir + "/" + level_name_table[i], std::ios::binary);
    ASSERT_TRUE(f) << level_name_table[i];
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string report;
    levels[i] = parse_level(bytes, report);
    EXPECT_TRUE(report.empty()) << level_name_table[i] << ": " << report;
    EXPECT_FALSE(levels[i].empty()) << level_name_table[i];
    for (const LevelPolygon& p : levels[i]) EXPECT_LT(p.texture, kTextureCount);
  }
  for (int i = 0; i < kTextureCount; ++i) {
    std::ifstream f(dir + "/" + texture_name_table[i], std::ios::binary);
    ASSERT_TRUE(f) << texture_name_table[i];
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ArenaTexture t;
    std::string report;
    EXPECT_TRUE(parse_tga(bytes, t, report)) << texture_name_table[i] << ": " << report;
  }
  for (int arena = 0; arena < 3; ++arena) {
    current_arena = arena;
    reset_camera();
    // The camera offset is the negated eye position, while polygons are in world coordinates.
    const V eye{-camera_offset[0], -camera_offset[1], -camera_offset[2]};
    // Sixteen horizontal directions, 22.5 degrees apart.
    for (int k = 0; k < 16; ++k) {
      const double a = 2 * M_PI * k / 16;
      const V d{std::cos(a), 0, std::sin(a)};
      // Turns a gap measured along the ray into one measured straight out from the wall: 20 units
      // at a facing of 0.5 is a real gap of 10.
      double facing = 1;
      const double wall = first_hit(levels[arena], eye, d, facing);
      ASSERT_GT(wall, 0) << "arena " << arena << " direction " << k;
      double free_to = 0;
      // Walks outwards one unit at a time and remembers the last free distance, so free_to can
      // fall short of the true limit by up to one unit. The bound ends the walk if nothing ever
      // blocks.
      for (double s = 0; s < 20000; s += 1) {
        // Negated back into an offset, the form the collision check expects.
        const float t[3] = {static_cast<float>(-(eye.x + s * d.x)), static_cast<float>(-eye.y),
                            static_cast<float>(-(eye.z + s * d.z))};
        if (camera_position_blocked(t)) break;
        free_to = s;
      }
      EXPECT_LE(free_to, wall) << "arena " << arena << " direction " << k;
      // The wall stands a small distance outside the walkable space.
      EXPECT_LT((wall - free_to) * facing, 14.0) << "arena " << arena << " direction " << k;
    }
  }
  // Puts the shared global back to the first arena for tests that run later in the same process.
  current_arena = 0;
}
