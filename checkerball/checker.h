// The checkerboard ball demo: a ball (or a teapot) over a 10 x 10 floor,
// with keys for spin, distance, bounce, freeze, fog and smoothing.
#pragma once

#include <GL/glaux.h>

#include <vector>

struct CheckerState {
  float view_angles[3] = {15.f, 0.f, 0.f};
  float spin_rates[3] = {0.f, 0.f, 0.f};
  float view_distance = -15.f;
  float ball_height = 7.f;
  float ball_velocity = 0.f;
  float ball_gravity = 0.1f;
  bool frozen = false;
  bool bouncing = false;
  bool polygon_smooth_on = false;
  bool fog_on = false;
  bool show_teapot = false;
};

extern CheckerState checker;

// One floor quad: four corners (x, z at y = 0) and their colours.
struct FloorQuad {
  float x[4], z[4];
  float rgb[4][3];
  bool faces_up;
};

void checker_reset_state();  // back to the start values (tests)
bool checker_init_window();
void checker_bind_keys();    // the fourteen key bindings, in order
void CALLBACK checker_reshape(GLsizei width, GLsizei height);
void CALLBACK checker_frame();
void CALLBACK checker_empty_display();
void checker_update();
float wrap_angle_step(float angle, float rate);
std::vector<FloorQuad> checker_floor_quads();
void draw_checker_floor();
void draw_ball();

void CALLBACK toggle_bounce();
void CALLBACK spin_z_faster();
void CALLBACK spin_z_slower();
void CALLBACK spin_x_faster();
void CALLBACK spin_x_slower();
void CALLBACK spin_y_faster();
void CALLBACK spin_y_slower();
void CALLBACK checker_reset_view();
void CALLBACK toggle_freeze();
void CALLBACK toggle_polygon_smooth();
void CALLBACK toggle_checker_fog();
void CALLBACK toggle_teapot();
void CALLBACK view_closer();
void CALLBACK view_farther();
