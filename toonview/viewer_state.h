// The toon viewer's models and spin, apart from its window.
#pragma once

#include "toon_mesh.h"

extern ToonMesh* model_table[20];
extern int model_count;
extern int current_model;
extern float model_rotation[3];  // about z, y and x, degrees
extern float light_direction[3];

void select_next_model();
// The y angle after one frame's spin.
float advance_spin(float angle);
