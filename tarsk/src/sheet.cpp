/*
 * Builds one waving, turning ribbon as a triangle strip, along with the lines that outline it.
 * init_sheet fills a flat master grid once; each build copies it to the shared work grid, bends,
 * colours, turns and projects it there, and then converts it to fixed point. The edges are made
 * from the finished strip, so they must be built after it. The work grid holds one ribbon at a
 * time, and each build overwrites the last.
 */
#include "sheet.h"

#include <cmath>

sheet_vertex sheet_master[SHEET_ROWS][SHEET_COLS];
sheet_vertex sheet_work[SHEET_ROWS][SHEET_COLS];
uint32_t row_colours[SHEET_COLS][SHEET_ROWS];

float ribbon_grow = 0.0f;
float sheet_scale = 1.0f;
float screen_centre_x = 0.0f;
float screen_centre_y = 0.0f;

void init_sheet() {
  for (int j = 0; j < SHEET_ROWS; j++)
    for (int c = 0; c < SHEET_COLS; c++) {
      sheet_vertex& s = sheet_master[j][c];
      s.x = float(-320 + 640 * c);
      // Rows run from -240 at j = 0 to 240 at j = 10, while v goes from 0 to 1.
      s.y = float(48 * j - 240);
      s.z = 1.0f;
      s.u = float(c);
      s.v = float(j) / 10.0f;
      s.w = 1.0f;
    }
}

void copy_sheet() {
  for (int j = 0; j < SHEET_ROWS; j++)
    for (int c = 0; c < SHEET_COLS; c++) sheet_work[j][c] = sheet_master[j][c];
}

void translate_sheet(float dx, float dy, float dz) {
  for (auto& row : sheet_work)
    for (sheet_vertex& s : row) {
      s.x += dx;
      s.y += dy;
      s.z += dz;
    }
}

void scale_sheet(float k) {
  for (auto& row : sheet_work)
    for (sheet_vertex& s : row) {
      s.x *= k;
      s.y *= k;
    }
}

// x and y count pixels, z counts units of 640 pixels.
void rotate_sheet_y(float a) {
  const double c = std::cos(double(a)), s = std::sin(double(a));
  for (auto& row : sheet_work)
    for (sheet_vertex& v : row) {
      const double x = v.x, z = v.z;
      // The factor 640 converts z to pixels and back: at a quarter turn, z = 0.5 becomes x = 320.
      v.x = float(x * c + 640.0 * z * s);
      v.z = float(z * c - (x / 640.0) * s);
    }
}

void rotate_sheet_x(float a) {
  const double c = std::cos(double(a)), s = std::sin(double(a));
  for (auto& row : sheet_work)
    for (sheet_vertex& v : row) {
      const double y = v.y, z = v.z;
      v.y = float(y * c - 640.0 * z * s);
      v.z = float(z * c + (y / 640.0) * s);
    }
}

void rotate_sheet_z(float a) {
  const double c = std::cos(double(a)), s = std::sin(double(a));
  for (auto& row : sheet_work)
    for (sheet_vertex& v : row) {
      const double x = v.x, y = v.y;
      v.x = float(x * c - y * s);
      v.y = float(x * s + y * c);
    }
}

void project_sheet() {
  for (auto& row : sheet_work)
    for (sheet_vertex& v : row) {
      v.x /= v.z;
      v.y /= v.z;
    }
}

static uint32_t clamp_byte(double v) {
  long t = long(v);  // toward zero
  if (t < 0) return 0;
  if (t > 255) return 255;
  return uint32_t(t);
}

void build_ribbon_strip(float p, ribbon_vertex strip[RIBBON_STRIP_VERTICES]) {
  copy_sheet();
  for (int j = 0; j < SHEET_ROWS; j++) {
    // Depth starts at 1 and, at full growth, waves between about 2.67 and 3.33. Neighbouring rows
    // are half a radian apart in the wave.
    const double dz = (std::sin(double(j) / 2.0 + double(p)) / 3.0 + 2.0) * double(ribbon_grow);
    for (int c = 0; c < SHEET_COLS; c++) sheet_work[j][c].z = float(double(sheet_work[j][c].z) + dz);
  }
  for (int j = 0; j < SHEET_ROWS; j++) {
    // Taken before the rotations, which change z, so the highlight follows the wave and not the
    // ribbon's attitude. Rows nearer than 3 clamp to black; z = 3.25 gives 75 and 120, or
    // 0x4B784B.
    const double d = double(sheet_work[j][0].z) - 3.0;
    const uint32_t rb = clamp_byte(d * 300.0), g = clamp_byte(d * 480.0);
    const uint32_t colour = rb << 16 | g << 8 | rb;
    row_colours[0][j] = colour;
    row_colours[1][j] = colour;
  }
  // Moves the pivot to depth 3, the middle of the full-grown wave, for the two rotations.
  translate_sheet(0.0f, 0.0f, -3.0f);
  rotate_sheet_y(p / 2.0f);
  rotate_sheet_x(p / 3.0f);
  translate_sheet(0.0f, 0.0f, 3.0f);
  // Needs z above zero. The grid's size and pivot keep it above 0.9 at every angle and stage of
  // growth. Scaling must come before centring, or the screen centre would be scaled too.
  project_sheet();
  scale_sheet(sheet_scale);
  translate_sheet(screen_centre_x, screen_centre_y, 0.0f);
  for (int j = 0; j < SHEET_ROWS; j++)
    for (int c = 0; c < SHEET_COLS; c++) {
      const sheet_vertex& s = sheet_work[j][c];
      ribbon_vertex& r = strip[2 * j + c];
      r.colour = 0xFFFFFFFFu;
      r.highlight = row_colours[c][j];
      r.x = int32_t(double(s.x) * 65536.0);
      r.y = int32_t(double(s.y) * 65536.0);
      // Nearer points get larger depths: z = 2.5 gives 2000 in 16.16.
      r.depth = uint32_t(int64_t(5000.0 / double(s.z) * 65536.0));
      r.u = int32_t(double(s.u) * 65536.0);
      r.v = int32_t(double(s.v) * 65536.0);
      r.q = uint32_t(int64_t(16777215.0 / double(s.z)));
    }
}

// The extra 50 brings the outline slightly nearer than the surface it borders.
static edge_vertex edge_end(const ribbon_vertex& r) { return edge_vertex{0xFFFFFFFFu, r.x, r.y, r.depth + 50u}; }

void build_ribbon_edges(const ribbon_vertex strip[RIBBON_STRIP_VERTICES], edge_vertex edges[RIBBON_EDGES][2]) {
  int n = 0;
  auto add = [&](int a, int b) {
    edges[n][0] = edge_end(strip[a]);
    edges[n][1] = edge_end(strip[b]);
    n++;
  };
  // Ten passes give 30 edges: both long sides and the rung at the start of each segment. The two
  // calls after the loop make 32, and only the last of them closes the far end. RIBBON_EDGES must
  // match, since draw_ribbon sends every entry.
  for (int k = 0; k < 10; k++) {
    add(2 * k, 2 * (k + 1));
    add(2 * k + 1, 2 * (k + 1) + 1);
    add(2 * k, 2 * k + 1);
  }
  add(0, 1);
  add(20, 21);
}
