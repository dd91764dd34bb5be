// The five cube scenes.
#include "scenes.h"

#include <cmath>
#include <cstring>

#include "cube.h"

// --- scene 0: the recursive render-to-texture cube -------------------------

int recursive_angle_x = 0, recursive_angle_y = 0;

static const int kTargetSizes[4] = {64, 128, 256, 512};

static void create_targets() {
  for (int n = 0; n < 4; ++n)
    VL_CreateSurface(cube_board, &render_targets[n], 0, 1, 4, kTargetSizes[n], kTargetSizes[n]);
}

static void destroy_targets() {
  for (auto& t : render_targets) {
    VL_DestroySurface(cube_board, t);
    t = nullptr;
  }
}

static void blend_on() {
  VL_SetBlendEnable(&cube_cmdbuffer, 1);
  VL_SetBlendSrcFunc(&cube_cmdbuffer, 2);
  VL_SetBlendDstFunc(&cube_cmdbuffer, 3);
  VL_SetA(&cube_cmdbuffer, to_fixed(255.0f));
}

// Levels 0 to 3 of the chain through the four targets (scenes 0 and 4).
static void draw_target_chain(int p) {
  draw_flat_level(render_targets[0], 0, 0, 64, 64, grey16_ramp[p], proj_target64, rgb_br_ramp[p], rgb_rb_ramp[p]);
  // Each level is textured with the target drawn just before it, so these calls must keep their
  // order.
  draw_textured_level(render_targets[1], 0, 0, 0, 128, 128, mix16_ramp[p], render_targets[0], proj_target128, 1.0f,
                      rgb_br_ramp[p]);
  draw_textured_level(render_targets[2], 0, 0, 0, 256, 256, grey16_ramp[p], render_targets[1], proj_target256, 1.0f,
                      rgb_br_ramp[p]);
  draw_textured_level(render_targets[3], 0, 0, 0, 512, 512, mix16_ramp[p], render_targets[2], proj_target512, 1.0f,
                      rgb_br_ramp[p]);
}

void recursive_cube_start() {
  cube_reset_geometry();
  create_targets();
  blend_on();
  cube_play_module("aa_tjesc.xm");
}

void recursive_cube_stop() {
  destroy_targets();
  cube_stop_module();
}

// Draws the cube into the four targets in turn and then onto the screen, so pictures nest five
// levels deep. All five levels share the same transformed vertices, which is why transform and
// hidden-face marking run once, up front.
void recursive_cube_frame() {
  const int p = color_phase;
  recursive_angle_x = (recursive_angle_x + 1) % 360;
  recursive_angle_y = (recursive_angle_y + 1) % 360;
  // cube_transform changes cube_vertices in place; without this save and the final restore,
  // rotations would pile up between frames.
  cube_save_geometry();
  cube_transform(recursive_angle_x, recursive_angle_y, 450);
  cube_mark_hidden();
  draw_target_chain(p);
  draw_textured_level(cube_display, 1, 0, 0, 800, 600, grey16_ramp[p], render_targets[3], proj_screen, 1.0f,
                      rgb_br_ramp[p]);
  cube_frame_end();
  cube_restore_geometry();
}

// --- scene 1: the voxel relief ---------------------------------------------

blob_source blob_sources[2];
int blob_count = 0;
float blob_threshold = 0.0f;
unsigned int field_strength = 1;
int field_rising = 1;
float distance_table[30][30][30];

// Indexed by the absolute offset on each axis, which must stay within 0 to 29; entry [3][4][0],
// for example, is 5.
void init_distance_table() {
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j)
      for (int k = 0; k < 30; ++k) distance_table[i][j][k] = static_cast<float>(std::sqrt(i * i + j * j + k * k));
}

// Moves the strength by 5 per call between 6 and 691. A call that finds 691 while rising reaches
// 696, turns field_rising off and, through the second if, ends at 691 again. At 6 it turns
// upwards, so the unsigned value never wraps below zero.
void step_field_strength() {
  if (field_rising == 1) {
    field_strength += 5;
    if (field_strength > 695) field_rising = 0;
  }
  if (field_rising == 0) {
    field_strength -= 5;
    if (field_strength < 10) field_rising = 1;
  }
}

static void voxel_clear_next() {
  VL_FillBuffer(&cube_cmdbuffer, cube_display, 1, 0, 0, 800, 600, grey16_ramp[color_phase]);
  VL_FillBuffer(&cube_cmdbuffer, cube_display, 2, 0, 0, 800, 600, 0xFFFF);
}

void voxel_blobs_start() {
  init_distance_table();
  // The scene swaps the shared display surface for one of another kind, so the new handle must be
  // installed as destination and depth buffer before drawing.
  VL_DestroySurface(cube_board, cube_display);
  VL_CreateSurface(cube_board, &cube_display, 3, 3, 4, 800, 600);
  VL_InstallDstBuffer(&cube_cmdbuffer, cube_display);
  VL_InstallZBuffer(&cube_cmdbuffer, cube_display);
  VL_SetZBufWrMode(&cube_cmdbuffer, 1);
  VL_SetZBufMode(&cube_cmdbuffer, 1);
  VL_SetSrcFunc(&cube_cmdbuffer, 0);
  VL_FillBuffer(&cube_cmdbuffer, cube_display, 1, 0, 0, 800, 600, 0);
  VL_FillBuffer(&cube_cmdbuffer, cube_display, 2, 0, 0, 800, 600, 0xFFFF);
  cube_frame_end();
  cube_play_module("citadel.xm");
}

void voxel_blobs_stop() {
  VL_DestroySurface(cube_board, cube_display);
  VL_CreateSurface(cube_board, &cube_display, 2, 2, 4, 800, 600);
  VL_InstallDstBuffer(&cube_cmdbuffer, cube_display);
  VL_SetSrcFunc(&cube_cmdbuffer, 0);
  VL_FillBuffer(&cube_cmdbuffer, cube_display, 1, 0, 0, 800, 600, 0);
  cube_frame_end();
  cube_stop_module();
}

// Perspective projection from an eye at the origin onto a screen centred at 400, 300. Z must not
// be 0; draw_voxel passes 11.547 or more. Its largest depth, 41.547 * 1024 or about 42544, fits 16
// integer bits only without a sign.
static rec18 voxel_corner(float X, float Y, float Z, uint32_t colour) {
  rec18 r;
  r.color = colour;
  r.x = to_fixed(X / Z * 230.9401f + 400.0f);
  r.y = to_fixed(Y / Z * 230.9401f + 300.0f);
  // Z * 1024 in 16.16 reaches past 2^31: the word is unsigned.
  r.z = static_cast<uint32_t>(static_cast<int64_t>(Z * 1024.0f * 65536.0f));
  return r;
}

// Shifts the cell indices to centre the 30 by 30 grid on the view axis and shrinks y by 0.75. Cell
// 0, 0, 0 has its front corner at -15, -11.25, 11.547, which projects to pixel 100, 75; the
// opposite grid corner lands on 700, 525.
static void draw_voxel(int i, int j, int k, int p) {
  const cube_vertex c = {i - 14.5f, j - 14.5f, k + 12.047f};
  const float xm = c.x - 0.5f, xp = c.x + 0.5f;
  const float ym = (c.y - 0.5f) * 0.75f, yp = (c.y + 0.5f) * 0.75f;
  const float zm = c.z - 0.5f, zp = c.z + 0.5f;
  rec18 q[4];
  auto strip = [&]() { VL_Tristrip(&cube_cmdbuffer, 18, 2, q); };
  // A side face is drawn only if it is turned to the eye: a cell with negative c.y shows its y +
  // 0.5 face. As c.x and c.y are never 0, one of faces 1 and 2 and one of faces 3 and 4 is drawn.
  if (cube_dot3({0, -1, 0}, c) > 0) {  // face 1: plane y = cy + 0.5
    const uint32_t col = 0xFF0000;
    q[0] = voxel_corner(xm, yp, zm, col); q[1] = voxel_corner(xm, yp, zp, col);
    q[2] = voxel_corner(xp, yp, zm, col); q[3] = voxel_corner(xp, yp, zp, col);
    strip();
  }
  if (cube_dot3({0, 1, 0}, c) > 0) {  // face 2: plane y = cy - 0.5
    const uint32_t col = 0x00FF00;
    q[0] = voxel_corner(xm, ym, zm, col); q[1] = voxel_corner(xm, ym, zp, col);
    q[2] = voxel_corner(xp, ym, zm, col); q[3] = voxel_corner(xp, ym, zp, col);
    strip();
  }
  if (cube_dot3({1, 0, 0}, c) > 0) {  // face 3: plane x = cx - 0.5
    const uint32_t col = 0x0000FF;
    q[0] = voxel_corner(xm, yp, zm, col); q[1] = voxel_corner(xm, yp, zp, col);
    q[2] = voxel_corner(xm, ym, zm, col); q[3] = voxel_corner(xm, ym, zp, col);
    strip();
  }
  if (cube_dot3({-1, 0, 0}, c) > 0) {  // face 4: plane x = cx + 0.5
    const uint32_t col = 0xFF00FF;
    q[0] = voxel_corner(xp, yp, zm, col); q[1] = voxel_corner(xp, yp, zp, col);
    q[2] = voxel_corner(xp, ym, zm, col); q[3] = voxel_corner(xp, ym, zp, col);
    strip();
  }
  // Face 5, the front: plane z = cz - 0.5, then its outline.
  const uint32_t front = rgb_br_ramp[p];
  q[0] = voxel_corner(xm, yp, zm, front); q[1] = voxel_corner(xp, yp, zm, front);
  q[2] = voxel_corner(xm, ym, zm, front); q[3] = voxel_corner(xp, ym, zm, front);
  strip();
  // The corners are copied so that the outline has its own colour at the same positions. The strip
  // runs in Z order, so 1-2 is the diagonal and is left out.
  rec18 l[4];
  for (int n = 0; n < 4; ++n) {
    l[n] = q[n];
    l[n].color = rgb_rg_ramp[p];
  }
  VL_Line(&cube_cmdbuffer, 18, &l[0], &l[1]);
  VL_Line(&cube_cmdbuffer, 18, &l[2], &l[3]);
  VL_Line(&cube_cmdbuffer, 18, &l[0], &l[2]);
  VL_Line(&cube_cmdbuffer, 18, &l[1], &l[3]);
}

// Walks each column from the front and draws only the first cell whose field is below the
// threshold, so a strong field carves hollows. With strength 101, column 5, 5 yields 101, 81, 61,
// 41, 21 and 1, so at threshold 20 its voxel sits at k = 5. A column that never drops below the
// threshold draws nothing.
void draw_voxel_blobs() {
  const int p = color_phase;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) {
      for (int k = 0; k < 30; ++k) {
        float sum = 0.0f;
        for (int s = 0; s < blob_count && s < 2; ++s) {
          const blob_source& b = blob_sources[s];
          float value = b.strength - distance_table[std::abs(i - b.x)][std::abs(j - b.y)][std::abs(k - b.z)] * b.falloff;
          // Negative values are dropped so that a distant source cannot weaken a near one.
          if (value > 0.0f) sum += value;
        }
        if (sum < blob_threshold) {
          draw_voxel(i, j, k, p);
          break;
        }
      }
    }
  }
}

void voxel_blobs_frame() {
  step_field_strength();
  blob_count = 2;
  blob_threshold = 20.0f;
  blob_sources[0] = {5, 5, 0, static_cast<float>(field_strength), 20.0f};
  blob_sources[1] = {22, 22, 0, static_cast<float>(field_strength), 20.0f};
  draw_voxel_blobs();
  cube_frame_end(voxel_clear_next);
}

// --- scene 2: the palette-cycled texture cube --------------------------------

int palette_angle_x = 0, palette_angle_y = 0;
int flash_index = 1;
uint32_t pattern_palette[16];
static V_MemObject pattern_memory = nullptr;
static VL_Surface pattern_texture = nullptr;

// Concentric square rings, 16 x 16 texels at 4 bits: ring 1 on the border,
// ring 8 in the middle; the left texel of a byte in its high nibble.
static constexpr uint8_t ring_texel(int x, int y) {
  int m = x;
  if (15 - x < m) m = 15 - x;
  if (y < m) m = y;
  if (15 - y < m) m = 15 - y;
  return static_cast<uint8_t>(1 + m);
}

struct RingBytes {
  uint8_t b[128];
};
static constexpr RingBytes make_ring_pattern() {
  RingBytes r{};
  // Row 7, for example, packs to the hex bytes 12 34 56 78 87 65 43 21.
  for (int y = 0; y < 16; ++y)
    for (int bx = 0; bx < 8; ++bx)
      r.b[8 * y + bx] = static_cast<uint8_t>((ring_texel(2 * bx, y) << 4) | ring_texel(2 * bx + 1, y));
  return r;
}
static constexpr RingBytes kRingPattern = make_ring_pattern();
const uint8_t (&ring_pattern)[128] = kRingPattern.b;

void palette_cube_start() {
  cube_reset_geometry();
  pattern_memory = V_AllocLockedMem(cube_board, 128);
  if (pattern_memory) {
    void* host = V_GetMemoryObjectAddress(pattern_memory);
    if (host) std::memcpy(host, ring_pattern, 128);
  }
  VL_CreateSurface(cube_board, &pattern_texture, 0, 1, 8, 16, 16);
  if (pattern_memory) VL_LoadBuffer(&cube_cmdbuffer, pattern_texture, 0, 8, 16, 16, pattern_memory, 0);
  VL_SetSurfaceClamp(pattern_texture, 0, 0);
  VL_CreateSurface(cube_board, &render_targets[0], 0, 1, 4, 256, 256);
  VL_SetSurfaceClamp(render_targets[0], 0, 0);
  blend_on();
  VL_SetSrcFilter(&cube_cmdbuffer, 1);
  VL_SetSOffset(&cube_cmdbuffer, to_fixed(-0.5f));
  VL_SetTOffset(&cube_cmdbuffer, to_fixed(-0.5f));
  cube_play_module("artifact.xm");
}

void palette_cube_stop() {
  if (pattern_memory) V_FreeLockedMem(cube_board, pattern_memory);
  pattern_memory = nullptr;
  VL_DestroySurface(cube_board, render_targets[0]);
  render_targets[0] = nullptr;
  VL_DestroySurface(cube_board, pattern_texture);
  pattern_texture = nullptr;
  cube_stop_module();
}

void palette_cube_frame() {
  palette_angle_x = (palette_angle_x + 1) % 360;
  palette_angle_y = (palette_angle_y + 1) % 360;
  flash_index = (flash_index + 1) % 8;
  // cube_render_frame has already stepped the phase for this frame, so colours move two steps
  // here; p must be read afterwards.
  step_color_phase();
  const int p = color_phase;
  cube_save_geometry();
  cube_transform(palette_angle_x, palette_angle_y, 450);
  cube_mark_hidden();
  draw_flat_level(render_targets[0], 0, 0, 130, 130, mix16_ramp[p], proj_target128, rgb_rb_ramp[p], rgb_br_ramp[p]);
  VL_SetSrcFunc(&cube_cmdbuffer, 1);
  // The rings move through the palette alone, while the texels stay as loaded. Ring r takes ramp
  // entry (p + r) % 32: with p = 30, ring 1 uses entry 31 and ring 2 wraps to 0.
  for (int i = 0; i < 16; ++i) pattern_palette[i] = rgb_br_ramp[(p + i) % 32];
  grey16_ramp[flash_index + 1] = 0xFFFF;
  auto set_palette =
      reinterpret_cast<VL_SetSurfaceTexturePalette_t>(VL_GetExtensionFunction("VL_SetSurfaceTexturePalette"));
  if (set_palette) set_palette(pattern_texture, 0, 16, pattern_palette);
  VL_InstallTextureMap(&cube_cmdbuffer, pattern_texture);
  const rec3 centre = {to_fixed(191.0f), to_fixed(63.0f), 0, 0, 0};
  VL_Square(&cube_cmdbuffer, 3, to_fixed(128.0f), &centre);
  VL_CopyBuffer(&cube_cmdbuffer, render_targets[0], 0, 12, 127, 126, 129, 130, 0, 0);
  VL_CopyBuffer(&cube_cmdbuffer, render_targets[0], 0, 12, 0, 127, 128, 128, 127, 0);
  draw_textured_level(cube_display, 1, 0, 0, 800, 600, grey16_ramp[p], render_targets[0], proj_screen, 2.0f,
                      rgb_br_ramp[p]);
  cube_frame_end();
  cube_restore_geometry();
}

// --- scene 3: the wire-frame trail -------------------------------------------

int trail_angle_x = 0, trail_angle_y = 0;
int trail_highlight = 1;

void cube_trail_start() {
  cube_reset_geometry();
  blend_on();
  VL_SetSrcFunc(&cube_cmdbuffer, 0);
  VL_SetDitherEnable(&cube_cmdbuffer, 1);
  cube_play_module("beginnin.xm");
}

void cube_trail_stop() { cube_stop_module(); }

static void trail_clear_next() {
  VL_FillBuffer(&cube_cmdbuffer, cube_display, 1, 0, 0, 800, 600, mix16_ramp[color_phase]);
}

void cube_trail_frame() {
  const int p = color_phase;
  // Copy i turns a further i degrees, so wrapping at 330 keeps the sum at 329 + 29 = 358 or less.
  trail_angle_x = (trail_angle_x + 1) % 330;
  trail_angle_y = (trail_angle_y + 1) % 330;
  trail_highlight = (trail_highlight + 1) % 30;
  static const int pairs[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                   {7, 6}, {6, 4}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};
  for (int i = 0; i < 30; ++i) {
    // Each copy starts from the untransformed cube. Scaling comes before the transform so that it
    // shrinks the cube about its own centre, not towards the eye.
    cube_save_geometry();
    const float f = 1.0f - i * 0.0166667f;
    for (auto& v : cube_vertices) {
      v.x *= f;
      v.y *= f;
      v.z *= f;
    }
    cube_transform(trail_angle_x + i, trail_angle_y + i, 450);
    int c = p + i;
    // Wraps to entry 1, not 0: a sum of 32 gives 1. The largest sum, 30 + 29 = 59, gives 28, so
    // one subtraction is enough.
    if (c > 31) c -= 31;
    const uint32_t colour = i == trail_highlight ? 0xFFFFFFFFu : rgb_br_ramp[c];
    rec28 r[8];
    for (int n = 0; n < 8; ++n) r[n] = project28(cube_vertices[n], proj_screen, colour);
    for (const auto& pr : pairs) VL_AALine(&cube_cmdbuffer, 28, &r[pr[0]], &r[pr[1]]);
    cube_restore_geometry();
  }
  cube_frame_end(trail_clear_next);
}

// --- scene 4: the nested zoom ------------------------------------------------

zoom_level* zoom_levels[5] = {};
int zoom_angle_x = 0, zoom_angle_y = 0;

void cube_zoom_start() {
  cube_reset_geometry();
  // The levels are one flight sampled nine frames apart: each starts 9 degrees and 90 units
  // further along, and advance_zoom_nest moves 1 degree and 10 units a frame.
  for (int n = 0; n < 5; ++n) zoom_levels[n] = new zoom_level{315 + 9 * n, 315 + 9 * n, 650.0f - 90.0f * n};
  create_targets();
  blend_on();
  VL_SetDitherEnable(&cube_cmdbuffer, 1);
  VL_SetSrcFilter(&cube_cmdbuffer, 1);
  VL_SetSOffset(&cube_cmdbuffer, to_fixed(-0.5f));
  VL_SetTOffset(&cube_cmdbuffer, to_fixed(-0.5f));
  cube_play_module("aa_tjesc.xm");
}

void cube_zoom_stop() {
  destroy_targets();
  for (auto& z : zoom_levels) {
    delete z;
    z = nullptr;
  }
  cube_stop_module();
}

// Valid only between cube_zoom_start and cube_zoom_stop, while the levels exist. Level 4 goes from
// 290 to 200 in nine calls; then each level takes its predecessor's state, which brings back the
// starting values, so the motion repeats every nine frames.
void advance_zoom_nest() {
  for (auto* z : zoom_levels) {
    z->angle_x = (z->angle_x + 1) % 360;
    z->angle_y = (z->angle_y + 1) % 360;
    z->depth -= 10.0f;
  }
  if (zoom_levels[4]->depth < 210.0f) {
    // Copying from the last level down reads each state before it is overwritten. Values move, not
    // pointers, so each level is still deleted once.
    for (int n = 4; n >= 1; --n) *zoom_levels[n] = *zoom_levels[n - 1];
    *zoom_levels[0] = {315, 315, 650.0f};
  }
}

// Builds the same chain of targets as the recursive cube, but with an angle and depth per level,
// so the transform is redone each time. One save serves all the restores, so the saved geometry
// has to survive a restore.
void cube_zoom_frame() {
  const int p = color_phase;
  for (int n = 0; n < 5; ++n) {
    if (n == 0) cube_save_geometry();
    else cube_restore_geometry();
    zoom_angle_x = zoom_levels[n]->angle_x;
    zoom_angle_y = zoom_levels[n]->angle_y;
    cube_transform(zoom_angle_x, zoom_angle_y, zoom_levels[n]->depth);
    cube_mark_hidden();
    switch (n) {
      case 0:
        draw_flat_level(render_targets[0], 0, 0, 64, 64, grey16_ramp[p], proj_target64, rgb_br_ramp[p],
                        rgb_rb_ramp[p]);
        break;
      case 1:
        draw_textured_level(render_targets[1], 0, 0, 0, 128, 128, mix16_ramp[p], render_targets[0], proj_target128,
                            1.0f, rgb_br_ramp[p]);
        break;
      case 2:
        draw_textured_level(render_targets[2], 0, 0, 0, 256, 256, grey16_ramp[p], render_targets[1], proj_target256,
                            1.0f, rgb_br_ramp[p]);
        break;
      case 3:
        draw_textured_level(render_targets[3], 0, 0, 0, 512, 512, mix16_ramp[p], render_targets[2], proj_target512,
                            1.0f, rgb_br_ramp[p]);
        break;
      default: {
        // This level draws its faces itself, so it must also clear the screen and install
        // destination and texture. Clipping is needed because the near cube reaches past the
        // screen edges.
        VL_FillBuffer(&cube_cmdbuffer, cube_display, 1, 0, 0, 800, 600, grey16_ramp[p]);
        VL_InstallDstBuffer(&cube_cmdbuffer, cube_display);
        VL_InstallTextureMap(&cube_cmdbuffer, render_targets[3]);
        for (const auto& f : cube_faces) {
          if (f.hidden) continue;
          const cube_vertex& a = cube_vertices[f.v[0]];
          const cube_vertex& b = cube_vertices[f.v[1]];
          const cube_vertex& c = cube_vertices[f.v[2]];
          const cube_vertex& d = cube_vertices[f.v[3]];
          VL_SetSrcFunc(&cube_cmdbuffer, 1);
          // The quad is split along a-c, and both triangles give a and c the same texture
          // coordinates, so the picture continues across the cut.
          draw_clipped_triangle(a.x, a.y, a.z, 0, 0, b.x, b.y, b.z, 1, 0, c.x, c.y, c.z, 1, 1);
          draw_clipped_triangle(d.x, d.y, d.z, 0, 1, c.x, c.y, c.z, 1, 1, a.x, a.y, a.z, 0, 0);
        }
        break;
      }
    }
  }
  advance_zoom_nest();
  cube_frame_end();
  cube_restore_geometry();
}
