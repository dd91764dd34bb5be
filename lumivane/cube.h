// The cube demo's shared model: the cube geometry, degree tables, colour
// ramps and phase, projections, board vertex records, the two drawing passes
// and the view clipper.
#pragma once

#include <cstdint>

#include <redline.h>

struct cube_vertex {
  float x, y, z;
};

struct cube_face {
  int v[4];
  float ref_x, ref_y, ref_z;
  int hidden;
};

// A projection onto a destination: s = p / z * k + c.
struct cube_projection {
  float k, cx, cy;
};

extern cube_vertex cube_vertices[8];
extern cube_face cube_faces[6];
extern cube_vertex saved_cube_vertices[8];
extern cube_face saved_cube_faces[6];

extern float degree_sines[360];
extern float degree_cosines[361];

extern uint16_t grey16_ramp[32];
extern uint16_t mix16_ramp[32];
extern uint32_t rgb_rb_ramp[32];
extern uint32_t rgb_rg_ramp[32];
extern uint32_t rgb_br_ramp[32];

extern int color_phase;
extern int color_phase_dir;

extern const cube_projection proj_target64;
extern const cube_projection proj_target128;
extern const cube_projection proj_target256;
extern const cube_projection proj_target512;
extern const cube_projection proj_screen;

void cube_init_tables();
void init_degree_sines();
void init_degree_cosines();
void cube_init_color_ramps();
void step_color_phase();
float cube_dot3(const cube_vertex& a, const cube_vertex& b);
void cube_reset_geometry();
void cube_save_geometry();
void cube_restore_geometry();
void cube_transform(int angle_x, int angle_y, float depth);
void cube_mark_hidden();

// Float to 16.16 board fixed point, truncated toward zero.
int32_t to_fixed(float f);
// The perspective word of a textured record: (100 / z) * 16777215, truncated.
int32_t q_word(float z);

// Board vertex records.
struct rec28 {  // colour, x, y
  uint32_t color;
  int32_t x, y;
};
struct rec3 {  // x, y, u, v, q
  int32_t x, y, u, v, q;
};
struct rec18 {  // colour, x, y, z
  uint32_t color;
  int32_t x, y;
  uint32_t z;
};
static_assert(sizeof(rec28) == 12 && sizeof(rec3) == 20 && sizeof(rec18) == 16);

rec28 project28(const cube_vertex& p, const cube_projection& pr, uint32_t color);

// The board connection.
extern V_Handle cube_board;
extern VL_Surface cube_display;
extern V_CmdBuffer cube_cmdbufs[4];
extern int cube_cmdbuf_index;
extern V_CmdBuffer cube_cmdbuffer;
extern VL_Surface render_targets[4];

void cube_open_board(void* window);
V_CmdBuffer cube_issue_commands(V_Handle board, V_CmdBuffer buffer);
void cube_close_board();
// Swap, wait for the switch, then `clears` (the scene's clears for its next
// frame), then issue.
void cube_frame_end(void (*clears)() = nullptr);

// The two passes.
void draw_flat_level(VL_Surface dest, int fx, int fy, int fw, int fh, uint32_t fill, const cube_projection& pr,
                     uint32_t face_color, uint32_t edge_color);
void draw_textured_level(VL_Surface dest, int selector, int fx, int fy, int fw, int fh, uint32_t fill,
                         VL_Surface texture, const cube_projection& pr, float extent, uint32_t edge_color);

// --- view clipper ---------------------------------------------------------
struct clip_vertex {
  float x, y, z, u, v;
};
struct clip_plane {
  float nx, ny, nz, d;
};
// Room for a triangle clipped by four planes, with slack for rounding.
constexpr int CLIP_CAPACITY = 9;
extern clip_plane view_planes[4];
extern clip_vertex clip_polygon[CLIP_CAPACITY];
extern clip_vertex clip_scratch[CLIP_CAPACITY];

float vertex_plane_dot(const clip_vertex& v, const clip_plane& p);
int clip_polygon_to_plane(int* count, const clip_plane& plane);

// What a clipped triangle sends to the board: the call and its records in
// the order they are passed.
enum class clip_draw { none, triangle, strip, fan };
struct clip_result {
  clip_draw call = clip_draw::none;
  int count = 0;  // the count argument (triangles for a strip, vertices for a fan)
  int n = 0;      // records
  rec3 recs[CLIP_CAPACITY];
};
clip_result clip_triangle(const float t[15]);
void draw_clipped_triangle(float x0, float y0, float z0, float u0, float v0, float x1, float y1, float z1, float u1,
                           float v1, float x2, float y2, float z2, float u2, float v2);
