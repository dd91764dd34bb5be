/*
 * Holds the model table, the selection, the rotation and the light, and steps the spin and the
 * selection with wrap-around.
 */
#include "viewer_state.h"

ToonMesh* model_table[20] = {};
int model_count = 0;
int current_model = 0;
float model_rotation[3] = {0.f, 0.f, 0.f};
float light_direction[3] = {0.f, 0.f, 0.f};

float advance_spin(float angle) {
  angle += 3.5f;
  // 357 + 3.5 = 360.5 becomes 0.5, while exactly 360 is kept.
  if (angle > 360.f) angle -= 360.f;
  return angle;
}

void select_next_model() {
  current_model = current_model + 1;
  if (current_model >= model_count) current_model = 0;
}
