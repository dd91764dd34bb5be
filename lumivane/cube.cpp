// The cube model, its tables and colour ramps, and the view clipper.
#include "cube.h"

#include <cmath>
#include <cstring>

// Holds the cube as shared global state and turns it, or a free triangle, into fixed-point board
// records. The tables must be filled before anything is rotated or clipped. A frame starts from
// reset or restored geometry, transforms it in place, marks the hidden faces and then projects the
// corners. The clipper is separate: it works on camera-space triangles in its own global polygon
// buffers, so a later call overwrites the polygon of an earlier one.
cube_vertex cube_vertices[8];
cube_face cube_faces[6];
cube_vertex saved_cube_vertices[8];
cube_face saved_cube_faces[6];

float degree_sines[360];
float degree_cosines[361];

uint16_t grey16_ramp[32];
uint16_t mix16_ramp[32];
uint32_t rgb_rb_ramp[32];
uint32_t rgb_rg_ramp[32];
uint32_t rgb_br_ramp[32];

int color_phase = 0;
int color_phase_dir = 1;

// Each k is half the target's width times the square root of 3, which gives a 60 degree horizontal
// view at every size: 32 * 1.7320508 = 55.4256 and 400 * 1.7320508 = 692.8203.
const cube_projection proj_target64 = {55.4256f, 32.0f, 32.0f};
const cube_projection proj_target128 = {110.8513f, 64.0f, 64.0f};
const cube_projection proj_target256 = {221.7025f, 128.0f, 128.0f};
const cube_projection proj_target512 = {443.405f, 256.0f, 256.0f};
const cube_projection proj_screen = {692.8203f, 400.0f, 300.0f};

clip_plane view_planes[4];
clip_vertex clip_polygon[CLIP_CAPACITY];
clip_vertex clip_scratch[CLIP_CAPACITY];

void init_degree_sines() {
  for (int i = 0; i < 360; ++i) degree_sines[i] = static_cast<float>(std::sin(i * 0.0174532925));
}

void init_degree_cosines() {
  for (int i = 0; i < 361; ++i) degree_cosines[i] = static_cast<float>(std::cos(i * 0.0174532925));
}

void cube_init_tables() {
  init_degree_sines();
  init_degree_cosines();
  // Unit normals pointing into the view, with d zero because all four planes pass through the eye.
  // The side planes lean 30 degrees; the row planes match 300 / 692.8203, the slope to the
  // screen's top and bottom.
  view_planes[0] = {0.8660254f, 0.0f, 0.5f, 0.0f};         // left
  view_planes[1] = {-0.8660254f, 0.0f, 0.5f, 0.0f};        // right
  view_planes[2] = {0.0f, -0.9176629f, 0.3973597f, 0.0f};  // last row
  view_planes[3] = {0.0f, 0.9176629f, 0.3973597f, 0.0f};   // first row
}

void cube_init_color_ramps() {
  for (uint32_t i = 0; i < 32; ++i) {
    // Packed 5-6-5, green doubled to fill its extra bit: i = 31 gives 31, 62, 31.
    grey16_ramp[i] = static_cast<uint16_t>(i * 2048 + 2 * i * 32 + i);
    mix16_ramp[i] = static_cast<uint16_t>((i * 2048 + (255 - i) * 32) % 65536);
    rgb_rb_ramp[i] = ((8 * i) << 16) | (255 - 8 * i);
    rgb_rg_ramp[i] = ((8 * i) << 16) | ((255 - 8 * i) << 8);
    rgb_br_ramp[i] = ((255 - 8 * i) << 16) | (0x80u << 8) | (8 * i);
  }
}

// The second test sees a direction changed by the first, so a call at 30 goes to 31 and straight
// back to 30. After a call the phase is 0 to 30, and 30 comes up twice running.
void step_color_phase() {
  if (color_phase_dir == 1) {
    color_phase += 1;
    if (color_phase >= 31) color_phase_dir = 0;
  }
  if (color_phase_dir == 0) {
    color_phase -= 1;
    if (color_phase <= 0) color_phase_dir = 1;
  }
}

float cube_dot3(const cube_vertex& a, const cube_vertex& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The bits of a corner's index choose its signs: corner 5 (binary 101) is at +100, -100, +100.
void cube_reset_geometry() {
  for (int i = 0; i < 8; ++i) {
    cube_vertices[i].x = (i & 1) ? 100.0f : -100.0f;
    cube_vertices[i].y = (i & 2) ? 100.0f : -100.0f;
    cube_vertices[i].z = (i & 4) ? 100.0f : -100.0f;
  }
  // Each reference point is the face's first corner moved one unit outward. Face 1 starts at
  // corner 1 (100, -100, -100), so its point is (101, -100, -100); cube_mark_hidden gets the
  // normal from the difference.
  static const cube_face start[6] = {
      {{0, 1, 3, 2}, -100.0f, -100.0f, -101.0f, 0}, {{1, 5, 7, 3}, 101.0f, -100.0f, -100.0f, 0},
      {{4, 0, 2, 6}, -101.0f, -100.0f, 100.0f, 0},  {{5, 4, 6, 7}, 100.0f, -100.0f, 101.0f, 0},
      {{4, 5, 1, 0}, -100.0f, -101.0f, 100.0f, 0},  {{2, 3, 7, 6}, -100.0f, 101.0f, -100.0f, 0},
  };
  std::memcpy(cube_faces, start, sizeof start);
}

void cube_save_geometry() {
  std::memcpy(saved_cube_vertices, cube_vertices, sizeof cube_vertices);
  std::memcpy(saved_cube_faces, cube_faces, sizeof cube_faces);
}

void cube_restore_geometry() {
  std::memcpy(cube_vertices, saved_cube_vertices, sizeof cube_vertices);
  std::memcpy(cube_faces, saved_cube_faces, sizeof cube_faces);
}

// Turns about x by a, then about y by b, then pushes along z. Angles are whole degrees from 0 to
// 359, used as table indices without wrapping.
static void rotate_push(float& x, float& y, float& z, int a, int b, float depth) {
  float sa = degree_sines[a], ca = degree_cosines[a];
  float sb = degree_sines[b], cb = degree_cosines[b];
  float y1 = y * ca + z * sa;
  float z1 = z * ca - y * sa;
  float x2 = x * cb - z1 * sb;
  float z2 = z1 * cb + x * sb + depth;
  x = x2;
  y = y1;
  z = z2;
}

// Works in place, so a second call turns the already pushed cube about the eye and adds depth
// again; restore the geometry first. Reference points move with the corners to keep the normals
// right.
void cube_transform(int angle_x, int angle_y, float depth) {
  for (auto& v : cube_vertices) rotate_push(v.x, v.y, v.z, angle_x, angle_y, depth);
  for (auto& f : cube_faces) rotate_push(f.ref_x, f.ref_y, f.ref_z, angle_x, angle_y, depth);
}

// Depth cancels in the difference, leaving the turned outward normal. Unturned at depth 400, the
// near face gives (0, 0, -1) . (-100, -100, 300) = -300 and shows; the far face gives 500 and is
// hidden. An edge-on face, at 0, counts as visible.
void cube_mark_hidden() {
  for (auto& f : cube_faces) {
    const cube_vertex& p = cube_vertices[f.v[0]];
    cube_vertex d = {f.ref_x - p.x, f.ref_y - p.y, f.ref_z - p.z};
    f.hidden = cube_dot3(d, p) > 0.0f ? 1 : 0;
  }
}

int32_t to_fixed(float f) {
  // Through 64 bits so that no value is undefined to convert; the board
  // word keeps the low 32 bits.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(f * 65536.0f)));
}

// z = 100 gives 16777215 and z = 200 gives 8388607. z must not be zero.
int32_t q_word(float z) { return static_cast<int32_t>(static_cast<int64_t>((100.0f / z) * 16777215.0f)); }

rec28 project28(const cube_vertex& p, const cube_projection& pr, uint32_t color) {
  rec28 r;
  r.color = color;
  r.x = to_fixed(p.x / p.z * pr.k + pr.cx);
  r.y = to_fixed(p.y / p.z * pr.k + pr.cy);
  return r;
}

// --- view clipper ---------------------------------------------------------

float vertex_plane_dot(const clip_vertex& v, const clip_plane& p) { return v.x * p.nx + v.y * p.ny + v.z * p.nz; }

static clip_vertex lerp(const clip_vertex& a, const clip_vertex& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.u + (b.u - a.u) * t,
          a.v + (b.v - a.v) * t};
}

// Walks the polygon's edges, keeping inside corners and adding a point where an edge crosses. One
// corner of a triangle outside leaves four vertices, two outside leave three. The first vertex is
// emitted last, so the start may shift but the winding stays. Returns 0 with a zero count when
// fewer than three remain.
int clip_polygon_to_plane(int* count, const clip_plane& plane) {
  int n = *count;
  if (n < 1 || n > CLIP_CAPACITY) {
    *count = 0;
    return 0;
  }
  int out = 0;
  auto put = [&](const clip_vertex& v) {
    if (out < CLIP_CAPACITY) clip_scratch[out++] = v;
  };
  const clip_vertex p0 = clip_polygon[0];
  float a0 = vertex_plane_dot(p0, plane) - plane.d;
  clip_vertex prev = p0;
  float a = a0;
  bool prev_in = a >= 0.0f;
  for (int i = 1; i <= n; ++i) {
    // The closing edge comes last: from the last vertex back to the first.
    const clip_vertex cur = i < n ? clip_polygon[i] : p0;
    float b = i < n ? vertex_plane_dot(cur, plane) - plane.d : a0;
    bool cur_in = b >= 0.0f;
    // The ends lie on opposite sides here, so b - a cannot be zero. With d zero, a = -2 and b = 6
    // give t = 0.25.
    if (cur_in != prev_in) put(lerp(prev, cur, (plane.d - a) / (b - a)));
    if (cur_in) put(cur);
    prev = cur;
    a = b;
    prev_in = cur_in;
  }
  if (out < 3) {
    *count = 0;
    return 0;
  }
  std::memcpy(clip_polygon, clip_scratch, sizeof(clip_vertex) * static_cast<size_t>(out));
  *count = out;
  return 1;
}

clip_result clip_triangle(const float t[15]) {
  clip_result res;
  bool left = false, right = false, above = false, below = false;
  for (int i = 0; i < 3; ++i) {
    float x = t[i * 5], y = t[i * 5 + 1], z = t[i * 5 + 2];
    // Only planes that some corner fails are clipped against. A corner behind the eye fails left,
    // right or both, so the side planes cut it away without a near plane.
    if (x < -0.5773502692f * z) left = true;
    if (x > 0.5773502692f * z) right = true;
    if (y < -0.4330127019f * z) above = true;
    if (y > 0.4330127019f * z) below = true;
  }
  for (int i = 0; i < 3; ++i) clip_polygon[i] = {t[i * 5], t[i * 5 + 1], t[i * 5 + 2], t[i * 5 + 3], t[i * 5 + 4]};
  int count = 3;
  // The untouched result still says none, so nothing is drawn.
  if (left && !clip_polygon_to_plane(&count, view_planes[0])) return res;
  if (right && !clip_polygon_to_plane(&count, view_planes[1])) return res;
  if (above && !clip_polygon_to_plane(&count, view_planes[3])) return res;
  if (below && !clip_polygon_to_plane(&count, view_planes[2])) return res;

  rec3 r[CLIP_CAPACITY];
  for (int i = 0; i < count; ++i) {
    clip_vertex& v = clip_polygon[i];
    // Same scale and centre as proj_screen. z is left alone because the perspective word still
    // needs it.
    v.x = v.x / v.z * 692.8203f + 400.0f;
    v.y = v.y / v.z * 692.8203f + 300.0f;
    r[i] = {to_fixed(v.x), to_fixed(v.y), to_fixed(v.u), to_fixed(v.v), q_word(v.z)};
  }
  static const int order4[4] = {0, 1, 3, 2};
  // Ring order recut as a strip: five vertices become triangles 0-1-4, 1-4-2 and 4-2-3.
  static const int order5[5] = {0, 1, 4, 2, 3};
  switch (count) {
    case 3:
      res.call = clip_draw::triangle;
      res.count = 3;
      res.n = 3;
      for (int i = 0; i < 3; ++i) res.recs[i] = r[i];
      break;
    case 4:
      res.call = clip_draw::strip;
      res.count = 2;
      res.n = 4;
      for (int i = 0; i < 4; ++i) res.recs[i] = r[order4[i]];
      break;
    case 5:
      res.call = clip_draw::strip;
      res.count = 3;
      res.n = 5;
      for (int i = 0; i < 5; ++i) res.recs[i] = r[order5[i]];
      break;
    default:
      // Six vertices and more (a triangle crossing every edge leaves seven)
      // go out as one fan that counts its vertices.
      res.call = clip_draw::fan;
      res.count = count;
      res.n = count;
      for (int i = 0; i < count; ++i) res.recs[i] = r[i];
      break;
  }
  return res;
}
