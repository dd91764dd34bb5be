/*
 * Decides whether the camera may stand at an offset, by testing it against the boxes of the
 * current arena. Each box is tested in its own frame: the point is moved relative to the origin,
 * turned by the box's angles and compared with the corners. The results of all boxes are combined,
 * so overlapping boxes form one larger walkable space.
 */
#include "arena.h"

#include <cmath>

namespace {

constexpr float kDegToRad = 3.14159265358979323846f / 180.f;

// Builds a walkable box from half sizes: corners 0 to 3 go round the low-y side and 4 to 7 lie
// opposite them. point_in_box relies on this order.
constexpr CollisionVolume box(uint16_t ax, uint16_t ay, uint16_t az, float hx, float hy, float hz, float ox, float oy,
                              float oz) {
  return CollisionVolume{0,
                         {ax, ay, az},
                         {{-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, -hy, hz}, {-hx, -hy, hz},
                          {-hx, hy, -hz}, {hx, hy, -hz}, {hx, hy, hz}, {-hx, hy, hz}},
                         {ox, oy, oz}};
}

const CollisionVolume kStartBox[] = {box(0, 0, 0, 512, 544, 511, 0, -485.49036f, 0)};

// Four equal boxes about one centre, turned in steps of 45 degrees, together cover a roughly
// eight-sided room.
const CollisionVolume kOctagon[] = {
    box(0, 0, 0, 385, 430, 894, 8.561401f, -218, 275.12048f),
    box(0, 45, 0, 385, 430, 894, 8.561401f, -218, 275.12048f),
    box(0, 90, 0, 385, 430, 894, 8.561401f, -218, 275.12048f),
    box(0, 135, 0, 385, 430, 894, 8.561401f, -218, 275.12048f),
};

const CollisionVolume kTube[] = {
    box(0, 0, 0, 256, 256, 1695, 16.000061f, -85.49041f, 1520),
    box(0, 0, 0, 1984, 255, 255, -1712, -85.49053f, 2960.0005f),
    box(0, 0, 0, 256, 256, 544, -3440, -85.49047f, 2672.0005f),
    box(0, 0, 0, 1984, 256, 256, -5168, -85.49035f, 2384.0015f),
    box(0, 0, 0, 256, 255, 3423, -6896, -85.49034f, 5552.001f),
    box(0, 0, 0, 1984, 255, 256, -8624, -85.49048f, 8720),
    box(0, 0, 0, 256, 255, 544, -10352, -85.49054f, 8432.001f),
    box(0, 0, 0, 1984, 256, 256, -12080, -85.49036f, 8144.0015f),
    box(0, 0, 0, 256, 256, 1696, -13808, -85.490295f, 9584.002f),
};

// Each count must match the length of its array, since the test loop trusts it.
const CollisionSet kSets[3] = {{1, kStartBox}, {4, kOctagon}, {9, kTube}};

bool between(float v, float a, float b) { return a <= b ? (a <= v && v <= b) : (b <= v && v <= a); }

}  // namespace

const CollisionSet& collision_set(int arena) { return kSets[(arena == 1 || arena == 2) ? arena : 0]; }

// Turns about x, then y, then z; the order matters when more than one angle is set. With angles
// (0, 90, 0), the vector (1, 0, 0) becomes (0, 0, 1).
void rotate_vector_xyz(const uint16_t angles[3], const float v[3], float out[3]) {
  const float ax = angles[0] * kDegToRad, ay = angles[1] * kDegToRad, az = angles[2] * kDegToRad;
  const float x = v[0], y = v[1], z = v[2];
  const float y1 = y * std::cos(ax) + z * std::sin(ax);
  const float z1 = z * std::cos(ax) - y * std::sin(ax);
  const float x2 = x * std::cos(ay) - z1 * std::sin(ay);
  const float z2 = z1 * std::cos(ay) + x * std::sin(ay);
  const float x3 = x2 * std::cos(az) - y1 * std::sin(az);
  const float y3 = y1 * std::cos(az) + x2 * std::sin(az);
  out[0] = x3;
  out[1] = y3;
  out[2] = z2;
}

int point_in_box(const CollisionVolume& v, const float p[3]) {
  // Corners 0 and 1 bound x, 1 and 2 bound z, 0 and 4 bound y; points on a face count as inside.
  return between(p[0], v.corner[0][0], v.corner[1][0]) && between(p[2], v.corner[1][2], v.corner[2][2]) &&
                 between(p[1], v.corner[0][1], v.corner[4][1])
             ? 1
             : 0;
}

void test_collision_volume(const float t[3], const CollisionVolume& v, int& walkable, int& obstacle) {
  const float r[3] = {t[0] - v.origin[0], t[1] - v.origin[1], t[2] - v.origin[2]};
  float rr[3];
  rotate_vector_xyz(v.angle, r, rr);
  const int inside = point_in_box(v, rr);
  if (v.flags & 1) obstacle |= inside;
  else walkable |= inside;
}

// An obstacle wins over any walkable box, and a point in no box is blocked, as is every point of
// an empty set. The start offset (0, -128, -256) in arena 0 lies at about (0, 357.5, -256) from
// the box origin, within 512, 544 and 511, so it is free.
int camera_position_blocked_in(const CollisionSet& set, const float t[3]) {
  if (set.count <= 0) return 1;
  int walkable = 0, obstacle = 0;
  for (int i = 0; i < set.count; ++i) test_collision_volume(t, set.volumes[i], walkable, obstacle);
  if (obstacle) return 1;
  return walkable ? 0 : 1;
}

int camera_position_blocked(const float t[3]) { return camera_position_blocked_in(collision_set(current_arena), t); }
