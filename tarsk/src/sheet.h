// The ribbon sheet: a 2 x 11 grid of points bent by a travelling wave,
// turned about depth 3, projected and packed into board vertex records.
#pragma once

#include <cstdint>

struct sheet_vertex {
  float x, y, z, u, v, w;
};

// Board vertex records (32-bit words).
struct ribbon_vertex {   // vertex type 34
  uint32_t colour;
  uint32_t highlight;
  int32_t x, y;          // 16.16 pixels
  uint32_t depth;        // grows toward the viewer
  int32_t u, v;          // 16.16
  uint32_t q;            // perspective word
};
struct edge_vertex {     // vertex type 18
  uint32_t colour;
  int32_t x, y;
  uint32_t depth;
};
static_assert(sizeof(ribbon_vertex) == 32 && sizeof(edge_vertex) == 16, "board records");

enum : int {
  SHEET_ROWS = 11,
  SHEET_COLS = 2,
  RIBBON_STRIP_VERTICES = 22,
  RIBBON_EDGES = 32,
  RIBBON_VERTEX_TYPE = 34,
  EDGE_VERTEX_TYPE = 18,
};

extern sheet_vertex sheet_master[SHEET_ROWS][SHEET_COLS];
extern sheet_vertex sheet_work[SHEET_ROWS][SHEET_COLS];
extern uint32_t row_colours[SHEET_COLS][SHEET_ROWS];

// Wave strength 0..1, and the desktop mapping (set at start-up).
extern float ribbon_grow;
extern float sheet_scale;
extern float screen_centre_x;
extern float screen_centre_y;

void init_sheet();
void copy_sheet();
void translate_sheet(float dx, float dy, float dz);
void scale_sheet(float k);
void rotate_sheet_x(float a);
void rotate_sheet_y(float a);
void rotate_sheet_z(float a);
void project_sheet();

// A ribbon at phase p, made from a fresh copy of the sheet: bent in depth
// row by row, each row coloured by its bent depth (so before it turns),
// turned about its own centre three units ahead, projected, then scaled and
// moved to the screen's centre, and packed into the 22 strip records
// (vertex 2j + c = column c of row j).
void build_ribbon_strip(float p, ribbon_vertex strip[RIBBON_STRIP_VERTICES]);

// The 32 outline edges of a strip, in drawing order: for k = 0..9 column 0
// from row k to k+1, column 1 from row k to k+1, row k across; then row 0
// across again and row 10 across. Each end sits 50 above its vertex's depth.
void build_ribbon_edges(const ribbon_vertex strip[RIBBON_STRIP_VERTICES],
                        edge_vertex edges[RIBBON_EDGES][2]);
