// The five scenes of the cube demo and the music calls they make.
#pragma once

#include <cstdint>

// Each scene runs as start, then any number of frame calls, then stop, which releases what start
// created.
void recursive_cube_start();
void recursive_cube_stop();
void recursive_cube_frame();
void voxel_blobs_start();
void voxel_blobs_stop();
void voxel_blobs_frame();
void palette_cube_start();
void palette_cube_stop();
void palette_cube_frame();
void cube_trail_start();
void cube_trail_stop();
void cube_trail_frame();
void cube_zoom_start();
void cube_zoom_stop();
void cube_zoom_frame();

// Music (the shell).
int cube_play_module(const char* file_name);
void cube_stop_module();

// Scene state, visible to tests.
extern int recursive_angle_x, recursive_angle_y;

// Adds strength - falloff * distance to the field wherever that is positive; x, y and z are grid
// cells from 0 to 29.
struct blob_source {
  int x, y, z;
  float strength;
  float falloff;
};
extern blob_source blob_sources[2];
extern int blob_count;
extern float blob_threshold;
extern unsigned int field_strength;
extern int field_rising;
extern float distance_table[30][30][30];
void init_distance_table();
void draw_voxel_blobs();
void step_field_strength();

extern int palette_angle_x, palette_angle_y;
extern int flash_index;
extern const uint8_t (&ring_pattern)[128];
extern uint32_t pattern_palette[16];

extern int trail_angle_x, trail_angle_y;
extern int trail_highlight;

// Angles are degrees from 0 to 359. The depth is the distance handed to cube_transform, and
// smaller is nearer.
struct zoom_level {
  int angle_x;
  int angle_y;
  float depth;
};
extern zoom_level* zoom_levels[5];
extern int zoom_angle_x, zoom_angle_y;
void advance_zoom_nest();
