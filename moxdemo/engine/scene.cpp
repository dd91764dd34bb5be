/*
 * Drives the fly-through from global state: scene_init fills the level, the model instance, the
 * camera and the travel direction, then each scene_tick picks a direction, moves and turns the
 * camera, animates the level and calls the frame function. That function draws by calling
 * apply_view first, because the level and the model instance are placed on top of the matrices it
 * loads.
 */
#include "scene.h"

#include <GL/gl.h>

#include <cmath>

Camera camera;
Level level;
ModelInstance model_instance;
Float3 travel_direction{1, 0, 0};
void (*scene_frame_function)() = nullptr;

namespace {
Model* scene_model = nullptr;
}

// Needs a non-zero vector, since each component is divided by the length.
Float3 normalize_vector(Float3 v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / len, v.y / len, v.z / len};
}

void Camera::init(float x, float y, float z, float yaw_degrees, float up_x, float up_y,
                  float up_z) {
  position = {x, y, z};
  yaw = yaw_degrees;
  up = normalize_vector({up_x, up_y, up_z});
}

void Camera::move(Float3 d) {
  position.x += d.x;
  position.y += d.y;
  position.z += d.z;
}

void Camera::turn(float degrees) {
  yaw += degrees;
  // One subtraction is enough for steps up to 360 degrees; negative angles are not wrapped.
  if (yaw > 360.0f) yaw -= 360.0f;
}

void Camera::apply_view() const {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Half width 4 at near distance 4 gives a 90 degree horizontal view.
  glFrustum(-4, 4, -2.7042250633239746, 2.7042250633239746, 4, 4096);
  // World (x, y, z) to eye (-x, z, y): +z is up, yaw 0 looks along -y.
  glRotatef(180, 0, 1, 1);
  glRotatef(yaw, 0, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(-position.x, -position.y, -position.z);
}

void ModelInstance::draw() const {
  glPushMatrix();
  glTranslatef(position.x, position.y, position.z);
  glScalef(scale.x, scale.y, scale.z);
  // Blending mixes with colours already in the frame, so the level must be drawn first. Texturing
  // stays off afterwards.
  glDepthFunc(GL_LESS);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBegin(GL_TRIANGLES);
  if (model) {
    for (const Face& f : model->faces) {
      glColor4f(color[0], color[1], color[2], color[3]);
      for (int32_t i : f.vertex) {
        const ModelVertex& v = model->vertices[static_cast<size_t>(i)];
        glVertex3f(v.x, v.y, v.z);
      }
    }
  }
  glEnd();
  glDisable(GL_BLEND);
  glPopMatrix();
}

void scene_init() {
  level.load("e1m1.m3d");
  level.load_textures();
  level.load_light_maps();

  // A repeated call reloads the same object, so model_instance.model stays valid.
  if (!scene_model) scene_model = new Model;
  scene_model->load("mino.moxm");

  model_instance.model = scene_model;
  model_instance.scale = {3, 3, 3};
  model_instance.color[0] = 1;
  model_instance.color[1] = 1;
  model_instance.color[2] = 1;
  model_instance.color[3] = 0.25f;
  model_instance.position = {3232, 3232, 140};

  camera.init(3232, 3520, 128, 0, 0, 0, 1);
  travel_direction = {1, 0, 0};

  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glClearColor(0, 0, 0, 0);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
}

void scene_tick() {
  const Float3 p = camera.position;
  const Float3 d = travel_direction;
  // Exact comparison works because steps of 0.5 are exact in a float: from x 3232, 576 ticks land
  // on 3520. A full side of 448 takes 896 ticks, in which kTurnStep adds up to 90 degrees.
  if (p.x == 3072.0f && d.x == -1.0f)
    travel_direction = {0, 1, 0};
  else if (p.x == 3520.0f && d.x == 1.0f)
    travel_direction = {0, -1, 0};
  else if (p.y == 3072.0f && d.y == -1.0f)
    travel_direction = {-1, 0, 0};
  else if (p.y == 3520.0f && d.y == 1.0f)
    travel_direction = {1, 0, 0};

  camera.move({travel_direction.x * kTravelStep, travel_direction.y * kTravelStep,
               travel_direction.z * kTravelStep});
  camera.turn(kTurnStep);
  level.animate();
  if (scene_frame_function) scene_frame_function();
}
