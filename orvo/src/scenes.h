// The show's five scenes. Each sets itself up on its first call and draws
// one frame per call, ending in a presentation.
#pragma once

#include <redline.h>

#include "model.h"

extern dat_model model_main, model_aux;

void scene_ride(const char* model, VL_Surface texture);
void scene_car(const char* car, const char* base, VL_Surface texture);
#ifdef ORVO_SILENT
void scene_picture(const char* model, const char* picture);
#else
void scene_picture(const char* model);
#endif
void scene_face(const char* model, VL_Surface texture);
void scene_scroller(VL_Surface texture);
// The driver clears the picture scene's set-up flag after every car and
// face frame, so each picture window starts afresh.
void scene_picture_clear_setup();

// The pseudo-random generator of the car's particles (values 0..32767).
extern int (*show_rand)();

// Forgets every scene's state (tests only).
void scenes_reset_for_tests();

// Music (nothing in the silent build): the show's start, the switch to
// another module at the scroller, and the stop.
void show_start_music(const char* module);
void show_switch_music(const char* module);
