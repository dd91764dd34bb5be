// The fly-through's scene: the camera on its square path, the translucent
// model in the level, and the per-frame tick that moves both and has the
// front end draw the frame.
#pragma once

#include "level.h"
#include "model.h"

struct Float3 {
  float x, y, z;
};

Float3 normalize_vector(Float3 v);

struct Camera {
  Float3 position{0, 0, 0};
  Float3 up{0, 0, 1};
  float yaw = 0;  // degrees, kept at most 360

  void init(float x, float y, float z, float yaw_degrees, float up_x, float up_y, float up_z);
  void move(Float3 d);
  void turn(float degrees);
  // Sets the projection (view rotations included) and modelview matrices.
  void apply_view() const;
};

struct ModelInstance {
  Float3 position{0, 0, 0};
  Float3 scale{1, 1, 1};
  float color[4] = {1, 1, 1, 1};
  const Model* model = nullptr;  // not owned

  void draw() const;
};

// The scene globals (created at start, never released).
extern Camera camera;
extern Level level;
extern ModelInstance model_instance;
extern Float3 travel_direction;
// The front end's frame function, called as the last step of every tick.
extern void (*scene_frame_function)();

// Loads the level, its pictures and the model and sets the start state; the
// front end's GL context must be current.
void scene_init();
// One frame of motion, then the frame is drawn.
void scene_tick();

// The camera's speed along its path and its turn per frame.
constexpr float kTravelStep = 0.5f;
constexpr float kTurnStep = 90.0f / 896.0f;
