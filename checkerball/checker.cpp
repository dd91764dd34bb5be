/*
 * Runs a small animated OpenGL scene from one shared state, the global checker. Key handlers
 * change that state between frames; checker_frame then advances it one step in checker_update and
 * draws the floor and the ball from the result. Motion is counted in frames, not in time, so
 * speeds follow the redraw rate. The window must be opened first, since the GL calls here need its
 * context.
 */
#include "checker.h"

#include <cmath>

CheckerState checker;

void checker_reset_state() { checker = CheckerState{}; }

bool checker_init_window() {
  auxInitDisplayMode(AUX_RGBA | AUX_DOUBLE | AUX_DEPTH16);
  auxInitPosition(0, 0, 400, 400);
  if (auxInitWindow("OPENGL DEMO") != GL_TRUE) return false;
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  return true;
}

void checker_bind_keys() {
  auxKeyFunc('a', toggle_bounce);
  auxKeyFunc('z', spin_z_faster);
  auxKeyFunc('Z', spin_z_slower);
  auxKeyFunc('x', spin_x_faster);
  auxKeyFunc('X', spin_x_slower);
  auxKeyFunc('y', spin_y_faster);
  auxKeyFunc('Y', spin_y_slower);
  auxKeyFunc('r', checker_reset_view);
  auxKeyFunc('f', toggle_freeze);
  auxKeyFunc('n', toggle_polygon_smooth);
  auxKeyFunc('o', toggle_checker_fog);
  auxKeyFunc('t', toggle_teapot);
  auxKeyFunc(AUX_UP, view_closer);
  auxKeyFunc(AUX_DOWN, view_farther);
}

void CALLBACK checker_reshape(GLsizei width, GLsizei height) {
  // A minimised window reports a height of 0.
  GLsizei h = height > 0 ? height : 1;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(60.0, static_cast<double>(static_cast<float>(width) / static_cast<float>(h)), 1.0, 25.0);
}

void CALLBACK checker_empty_display() {}

// Corrects by one turn at most, so a large rate can leave the range: 15 + 800 gives 455. Exactly
// 360 is kept.
float wrap_angle_step(float angle, float rate) {
  angle += rate;
  if (angle < 0.f) angle += 360.f;
  else if (angle > 360.f) angle -= 360.f;
  return angle;
}

void checker_update() {
  if (checker.frozen) return;
  for (int i = 0; i < 3; ++i) checker.view_angles[i] = wrap_angle_step(checker.view_angles[i], checker.spin_rates[i]);
  if (!checker.bouncing) return;
  const float k = 0.95f;
  // Positive velocity points down. From rest at 7 the first frame gives (0.1 + 0) * 0.95 = 0.095
  // and height 6.905.
  checker.ball_velocity = (checker.ball_gravity + checker.ball_velocity) * k;
  checker.ball_height = checker.ball_height - checker.ball_velocity;
  // Reflects the overshoot back above the floor; gravity loses 5% too, so it stays weaker until
  // the restart below.
  if (checker.ball_height < 0.f) {
    checker.ball_height = -k * checker.ball_height;
    checker.ball_velocity = -k * checker.ball_velocity;
    checker.ball_gravity = k * checker.ball_gravity;
  }
  // Both tests are needed: a ball at the top of its flight is slow but high, and one just off the
  // floor may still be fast.
  if (checker.ball_height <= 0.001f && std::fabs(checker.ball_velocity) <= 0.01f) {
    checker.ball_height = 7.f;
    checker.ball_velocity = 0.f;
    checker.ball_gravity = 0.1f;
  }
}

void CALLBACK checker_frame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The reshape leaves the projection matrix current.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  checker_update();
  // OpenGL applies the last call to the vertices first, so the scene turns about z, then y, then
  // x, and only then moves away from the eye.
  glTranslatef(0.f, 0.f, checker.view_distance);
  glRotatef(checker.view_angles[0], 1.f, 0.f, 0.f);
  glRotatef(checker.view_angles[1], 0.f, 1.f, 0.f);
  glRotatef(checker.view_angles[2], 0.f, 0.f, 1.f);
  draw_checker_floor();
  // The ball comes last because draw_ball leaves its own translation in the matrix.
  draw_ball();
  auxSwapBuffers();
}

namespace {
bool even(int v) { return v % 2 == 0; }
void corner_colour(int x, int z, float out[3]) {
  // Of two neighbouring integers one is even, so each tile has exactly one red corner; for the
  // first tile it is (-4, -4).
  bool red = even(x) && even(z);
  out[0] = red ? 0.8f : 0.f;
  out[1] = 0.f;
  out[2] = red ? 0.f : 0.8f;
}
}  // namespace

std::vector<FloorQuad> checker_floor_quads() {
  static const float under[4][3] = {{0.4f, 0.4f, 0.6f}, {0.f, 1.f, 0.f}, {0.4f, 0.4f, 0.6f}, {1.f, 1.f, 0.f}};
  std::vector<FloorQuad> quads;
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 10; ++j) {
      const int x0 = i - 6, x1 = i - 5, z0 = j - 6, z1 = j - 5;
      const int cx[4] = {x0, x0, x1, x1};
      const int cz[4] = {z0, z1, z1, z0};
      FloorQuad up{};
      up.faces_up = true;
      for (int k = 0; k < 4; ++k) {
        up.x[k] = static_cast<float>(cx[k]);
        up.z[k] = static_cast<float>(cz[k]);
        corner_colour(cx[k], cz[k], up.rgb[k]);
      }
      quads.push_back(up);
      // Half the tiles, 50 of 100, get an underside. Reversing the corners flips the winding, so
      // back-face culling shows it only from below.
      if ((i + j) % 2 == 1) {
        FloorQuad down{};
        down.faces_up = false;
        for (int k = 0; k < 4; ++k) {
          down.x[k] = up.x[3 - k];
          down.z[k] = up.z[3 - k];
          for (int c = 0; c < 3; ++c) down.rgb[k][c] = under[k][c];
        }
        quads.push_back(down);
      }
    }
  }
  return quads;
}

void draw_checker_floor() {
  static const std::vector<FloorQuad> quads = checker_floor_quads();
  for (const FloorQuad& q : quads) {
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; ++k) {
      glColor3f(q.rgb[k][0], q.rgb[k][1], q.rgb[k][2]);
      glVertex3f(q.x[k], 0.f, q.z[k]);
    }
    glEnd();
  }
}

void draw_ball() {
  if (!(checker.ball_height > 0.f)) return;
  glColor3f(0.347f, 0.805f, 0.805f);
  // Lifts by the sphere's radius, so ball_height measures the gap beneath it.
  glTranslatef(0.f, checker.ball_height + 0.5f, 0.f);
  if (checker.show_teapot) auxSolidTeapot(0.5);
  else auxSolidSphere(0.5);
}

void CALLBACK toggle_bounce() { checker.bouncing = !checker.bouncing; }
void CALLBACK spin_z_faster() { checker.spin_rates[2] += 1.f; }
void CALLBACK spin_z_slower() { checker.spin_rates[2] -= 1.f; }
void CALLBACK spin_x_faster() { checker.spin_rates[0] += 1.f; }
void CALLBACK spin_x_slower() { checker.spin_rates[0] -= 1.f; }
void CALLBACK spin_y_faster() { checker.spin_rates[1] += 1.f; }
void CALLBACK spin_y_slower() { checker.spin_rates[1] -= 1.f; }

// Leaves the ball, freeze and bounce as they are.
void CALLBACK checker_reset_view() {
  checker.view_angles[0] = 15.f;
  checker.view_angles[1] = 0.f;
  checker.view_angles[2] = 0.f;
  checker.view_distance = -15.f;
  for (float& r : checker.spin_rates) r = 0.f;
}

void CALLBACK toggle_freeze() { checker.frozen = !checker.frozen; }

void CALLBACK toggle_polygon_smooth() {
  checker.polygon_smooth_on = !checker.polygon_smooth_on;
  // The frame code never reads this flag, so the GL switch must change here.
  if (checker.polygon_smooth_on) glEnable(GL_POLYGON_SMOOTH);
  else glDisable(GL_POLYGON_SMOOTH);
}

void CALLBACK toggle_checker_fog() {
  checker.fog_on = !checker.fog_on;
  if (checker.fog_on) glEnable(GL_FOG);
  else glDisable(GL_FOG);
}

void CALLBACK toggle_teapot() { checker.show_teapot = !checker.show_teapot; }
void CALLBACK view_closer() { checker.view_distance += 1.f; }
void CALLBACK view_farther() { checker.view_distance -= 1.f; }
