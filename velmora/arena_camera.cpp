/*
 * Keeps the camera, spin and key state of the walk-through and advances it once per frame.
 * arena_step_state turns the spin angles, then applies the action of every held slot, so several
 * keys can act in one frame. Movement goes through try_move_camera, which stores a new offset only
 * if the collision test of the current arena accepts it.
 */
#include "arena.h"

#include <cmath>
#include <cstring>

uint8_t held_keys[512];
float camera_offset[3];
float camera_angles[3];
float spin_angles[3];
int current_arena = 0;
int wireframe_mode = 0;
int linear_filter = 0;

namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.f;

// Corrects by one turn at most, which is enough for the small steps used here. 360 becomes 0;
// 359.5 drops to -0.5 and the second test brings it back to 359.5.
void wrap_one(float& a) {
  if (a > 359.f) a -= 360.f;
  if (a < 0.f) a += 360.f;
}

void try_move(float x, float y, float z) {
  const float d[3] = {x, y, z};
  try_move_camera(d);
}
}  // namespace

void reset_camera() {
  camera_offset[0] = camera_offset[1] = camera_offset[2] = 0.f;
  camera_angles[0] = camera_angles[1] = camera_angles[2] = 0.f;
  if (current_arena == 0) {
    camera_offset[1] = -128.f;
    camera_offset[2] = -256.f;
  }
}

void arena_reset_state() {
  std::memset(held_keys, 0, sizeof held_keys);
  reset_camera();
  wireframe_mode = 0;
  linear_filter = 0;
  spin_angles[0] = spin_angles[1] = spin_angles[2] = 0.f;
  current_arena = 0;
}

void wrap_angles(float& a, float& b, float& c) {
  wrap_one(a);
  wrap_one(b);
  wrap_one(c);
}

// At yaw 90 the vector (0, 0, 20) becomes (-20, 0, 0). Both results are computed before out is
// written, so v and out may be the same array.
void rotate_vector_y(const float v[3], float yaw, float out[3]) {
  const float k = yaw * kDegToRad;
  const float x = v[0] * std::cos(k) - v[2] * std::sin(k);
  const float z = v[2] * std::cos(k) + v[0] * std::sin(k);
  out[0] = x;
  out[1] = v[1];
  out[2] = z;
}

void try_move_camera(const float delta[3]) {
  const float t[3] = {camera_offset[0] + delta[0], camera_offset[1] + delta[1], camera_offset[2] + delta[2]};
  if (!camera_position_blocked(t)) {
    camera_offset[0] = t[0];
    camera_offset[1] = t[1];
    camera_offset[2] = t[2];
  }
}

void apply_key_action(int slot) {
  static const float ahead[3] = {0.f, 0.f, 20.f};
  float f[3];
  rotate_vector_y(ahead, camera_angles[1], f);
  float& pitch = camera_angles[0];
  switch (slot) {
    case 33:
      pitch -= 5.f;
      wrap_angles(camera_angles[0], camera_angles[1], camera_angles[2]);
      // Pitch may lie in 0 to 65 or 295 to 360, that is 65 degrees either way. From 295 a step
      // gives 290, which is put back to 295.
      if (pitch > 180.f && pitch < 295.f) pitch = 295.f;
      break;
    case 34:
      pitch += 5.f;
      wrap_angles(camera_angles[0], camera_angles[1], camera_angles[2]);
      if (pitch > 65.f && pitch < 180.f) pitch = 65.f;
      break;
    case 36: pitch = 0.f; break;
    case 37: camera_angles[1] -= 5.f; break;
    case 39: camera_angles[1] += 5.f; break;
    // x and z are tried separately, so a wall that blocks one still lets the camera slide along
    // the other.
    case 38: try_move(f[0], 0, 0); try_move(0, 0, f[2]); break;
    case 40: try_move(-f[0], 0, 0); try_move(0, 0, -f[2]); break;
    case 99: try_move(-f[2], 0, 0); try_move(0, 0, f[0]); break;
    case 120: try_move(f[2], 0, 0); try_move(0, 0, -f[0]); break;
    // The offset moves the world rather than the eye, so lowering y raises the viewer.
    case 97: try_move(0, -20, 0); break;
    case 122: try_move(0, 20, 0); break;
    default: break;
  }
}

void arena_step_state() {
  spin_angles[0] += 3.f;
  spin_angles[1] += 5.f;
  spin_angles[2] += 5.f;
  wrap_angles(spin_angles[0], spin_angles[1], spin_angles[2]);
  for (int slot = 0; slot < 512; ++slot)
    if (held_keys[slot]) apply_key_action(slot);
}

// Letters map to the slots that apply_key_action switches on. A caller must check for -1 before
// indexing held_keys.
int key_slot(unsigned vk) {
  switch (vk) {
    case 33: case 34: case 36: case 37: case 38: case 39: case 40: return static_cast<int>(vk);
    case 'A': return 97;
    case 'C': return 99;
    case 'X': return 120;
    case 'Z': return 122;
    default: return -1;
  }
}
