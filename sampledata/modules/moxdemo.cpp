// Data for the light-mapped fly-through (moxDemo, w32moxdemo32, w32moxDemo):
// the level "e1m1.m3d" (a room of 3 x 3 cells around the camera's square
// path: a bobbing tiled floor, brick walls and a starry ceiling), the
// translucent model "mino.moxm", three 24-bit TGA textures and two raw
// 64 x 64 light maps.
#include "sampledata.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using sampledata::put_f32;
using sampledata::put_u16;
using sampledata::put_u32;

using sampledata::V3;
using sampledata::cross;
using sampledata::dot;
using sampledata::sub;

struct Face {
  int32_t v[3];
  float tex[6];
  float light[6];
  int32_t texture, light_map;
};

void put_face(std::vector<uint8_t>& out, const Face& f) {
  for (int32_t i : f.v) put_u32(out, static_cast<uint32_t>(i));
  for (float t : f.tex) put_f32(out, t);
  for (float t : f.light) put_f32(out, t);
  put_u32(out, static_cast<uint32_t>(f.texture));
  put_u32(out, static_cast<uint32_t>(f.light_map));
}

// Orders a triangle's corners so that it is wound clockwise as seen from
// `viewer` (the programs cull counter-clockwise faces). `facing_in` turns
// the test round for closed models seen from outside their centre.
void wind_clockwise(Face& f, const std::vector<V3>& pos, V3 viewer) {
  V3 a = pos[f.v[0]], b = pos[f.v[1]], c = pos[f.v[2]];
  V3 n = cross(sub(b, a), sub(c, a));
  if (dot(n, sub(viewer, a)) > 0) {
    std::swap(f.v[1], f.v[2]);
    std::swap(f.tex[2], f.tex[4]);
    std::swap(f.tex[3], f.tex[5]);
    std::swap(f.light[2], f.light[4]);
    std::swap(f.light[3], f.light[5]);
  }
}

// --- the level -------------------------------------------------------------

constexpr float kRoomMin = 2864, kCell = 288, kRoomMax = kRoomMin + 3 * kCell;
constexpr float kFloorStep = 72, kWallBottom = -48, kCeiling = 224;
const V3 kRoomViewer = {3296, 3296, 128};

struct Cell {
  std::vector<std::array<float, 4>> vertices;  // x, y, z, w
  std::vector<Face> faces;
  std::vector<V3> pos() const {
    std::vector<V3> p;
    for (auto& v : vertices) p.push_back({v[0], v[1], v[2]});
    return p;
  }
};

// Floor heights: a travelling wave of even heights between -16 and 16
// (the bob rule turns vertices exactly at -32 and 32); the room's edge
// stays at rest.
void floor_height(int gx, int gy, float& z, float& w) {
  if (gx == 0 || gy == 0 || gx == 12 || gy == 12) {
    z = 0;
    w = 0;
    return;
  }
  int phase = (gx * 5 + gy * 3) % 32;
  int tri = phase < 16 ? phase : 32 - phase;  // 0..16
  z = static_cast<float>(2 * tri - 16);
  w = phase < 16 ? 1.0f : -1.0f;
}

void add_quad(Cell& cell, const std::array<std::array<float, 4>, 4>& corners,
              const std::array<std::array<float, 2>, 4>& tex, const std::array<std::array<float, 2>, 4>& light,
              int texture, int light_map) {
  int base = static_cast<int>(cell.vertices.size());
  for (auto& c : corners) cell.vertices.push_back(c);
  const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (auto& t : tris) {
    Face f{};
    for (int k = 0; k < 3; ++k) {
      f.v[k] = base + t[k];
      f.tex[2 * k] = tex[t[k]][0];
      f.tex[2 * k + 1] = tex[t[k]][1];
      f.light[2 * k] = light[t[k]][0];
      f.light[2 * k + 1] = light[t[k]][1];
    }
    f.texture = texture;
    f.light_map = light_map;
    cell.faces.push_back(f);
  }
}

Cell make_cell(int row, int col) {
  Cell cell;
  const float x0 = kRoomMin + (col - 3) * kCell, y0 = kRoomMin + (row - 3) * kCell;
  const float room = kRoomMax - kRoomMin;
  const int n = static_cast<int>(kCell / kFloorStep);  // 4 quads a side

  // Floor: a shared 5 x 5 vertex grid, texture 0 lit by the round light map.
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      float x = x0 + i * kFloorStep, y = y0 + j * kFloorStep, z, w;
      floor_height((col - 3) * n + i, (row - 3) * n + j, z, w);
      cell.vertices.push_back({x, y, z, w});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      int q[4] = {j * (n + 1) + i, j * (n + 1) + i + 1, (j + 1) * (n + 1) + i + 1, (j + 1) * (n + 1) + i};
      const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (auto& t : tris) {
        Face f{};
        for (int k = 0; k < 3; ++k) {
          const auto& v = cell.vertices[q[t[k]]];
          f.v[k] = q[t[k]];
          f.tex[2 * k] = v[0] / 144.0f;
          f.tex[2 * k + 1] = v[1] / 144.0f;
          f.light[2 * k] = (v[0] - kRoomMin) / room;
          f.light[2 * k + 1] = (v[1] - kRoomMin) / room;
        }
        f.texture = 0;
        f.light_map = 1;
        cell.faces.push_back(f);
      }
    }

  // Ceiling: texture 2 under the even light map.
  {
    float x1 = x0 + kCell, y1 = y0 + kCell;
    add_quad(cell, {{{x0, y0, kCeiling, 0}, {x1, y0, kCeiling, 0}, {x1, y1, kCeiling, 0}, {x0, y1, kCeiling, 0}}},
             {{{x0 / 256, y0 / 256}, {x1 / 256, y0 / 256}, {x1 / 256, y1 / 256}, {x0 / 256, y1 / 256}}},
             {{{(x0 - kRoomMin) / room, (y0 - kRoomMin) / room},
               {(x1 - kRoomMin) / room, (y0 - kRoomMin) / room},
               {(x1 - kRoomMin) / room, (y1 - kRoomMin) / room},
               {(x0 - kRoomMin) / room, (y1 - kRoomMin) / room}}},
             2, 0);
  }

  // Walls on the room's edge: texture 1, even light map.
  auto wall = [&](float ax, float ay, float bx, float by) {
    float len = std::fabs(bx - ax) + std::fabs(by - ay);
    float along0 = (ax - kRoomMin) + (ay - kRoomMin);
    float s0 = along0 / 128, s1 = (along0 + len) / 128;
    float t0 = kWallBottom / 128, t1 = kCeiling / 128;
    float l0 = along0 / room, l1 = (along0 + len) / room;
    add_quad(cell, {{{ax, ay, kWallBottom, 0}, {bx, by, kWallBottom, 0}, {bx, by, kCeiling, 0}, {ax, ay, kCeiling, 0}}},
             {{{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}}}, {{{l0, 0.1f}, {l1, 0.1f}, {l1, 0.9f}, {l0, 0.9f}}}, 1, 0);
  };
  if (row == 3) wall(x0, y0, x0 + kCell, y0);
  if (row == 5) wall(x0, y0 + kCell, x0 + kCell, y0 + kCell);
  if (col == 3) wall(x0, y0, x0, y0 + kCell);
  if (col == 5) wall(x0 + kCell, y0, x0 + kCell, y0 + kCell);

  std::vector<V3> p = cell.pos();
  for (auto& f : cell.faces) wind_clockwise(f, p, kRoomViewer);
  return cell;
}

std::vector<uint8_t> level_file() {
  std::vector<uint8_t> out;
  for (int col = 0; col < 10; ++col)
    for (int row = 0; row < 10; ++row) {
      Cell cell;
      if (row >= 3 && row <= 5 && col >= 3 && col <= 5) cell = make_cell(row, col);
      put_u32(out, static_cast<uint32_t>(cell.vertices.size()));
      put_u32(out, static_cast<uint32_t>(cell.faces.size()));
      for (auto& v : cell.vertices)
        for (float c : v) put_f32(out, c);
      for (auto& f : cell.faces) put_face(out, f);
    }
  return out;
}

// --- the model ----------------------------------------------------------------

// A horned figure: a tall double pyramid with two horn pyramids, wound
// clockwise seen from outside each piece.
std::vector<uint8_t> model_file() {
  std::vector<V3> pos;
  std::vector<Face> faces;
  auto piece = [&](std::vector<V3> v, std::vector<std::array<int, 3>> tris) {
    int base = static_cast<int>(pos.size());
    V3 centre{0, 0, 0};
    for (auto& p : v) centre = {centre.x + p.x / v.size(), centre.y + p.y / v.size(), centre.z + p.z / v.size()};
    for (auto& p : v) pos.push_back(p);
    for (auto& t : tris) {
      Face f{};
      for (int k = 0; k < 3; ++k) f.v[k] = base + t[k];
      // Seen from outside: clockwise means the normal points at the centre.
      V3 a = pos[f.v[0]], b = pos[f.v[1]], c = pos[f.v[2]];
      if (dot(cross(sub(b, a), sub(c, a)), sub(a, centre)) > 0) std::swap(f.v[1], f.v[2]);
      faces.push_back(f);
    }
  };
  // Body: a double pyramid on a square, 16 wide and 40 tall.
  piece({{-8, -8, 0}, {8, -8, 0}, {8, 8, 0}, {-8, 8, 0}, {0, 0, -20}, {0, 0, 20}},
        {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 1, 5}, {1, 2, 5}, {2, 3, 5}, {3, 0, 5}});
  // Horns: thin pyramids leaning out from the top.
  for (int side : {-1, 1}) {
    float s = static_cast<float>(side);
    piece({{s * 2, -2, 14}, {s * 6, -2, 12}, {s * 4, 2, 13}, {s * 14, 0, 26}},
          {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
  }
  std::vector<uint8_t> out;
  put_u32(out, static_cast<uint32_t>(pos.size()));
  put_u32(out, static_cast<uint32_t>(faces.size()));
  for (auto& p : pos) {
    put_f32(out, p.x);
    put_f32(out, p.y);
    put_f32(out, p.z);
  }
  for (auto& f : faces) put_face(out, f);
  return out;
}

// --- pictures --------------------------------------------------------------

// An uncompressed 24-bit TGA (pixels blue, green, red), rows as given.
std::vector<uint8_t> tga(int w, int h, const std::vector<std::array<uint8_t, 3>>& rgb) {
  std::vector<uint8_t> out;
  const std::string id = "moxdemo";
  out.push_back(static_cast<uint8_t>(id.size()));
  out.push_back(0);  // no colour map
  out.push_back(2);  // true colour
  put_u16(out, 0);
  put_u16(out, 0);
  out.push_back(0);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, static_cast<uint16_t>(w));
  put_u16(out, static_cast<uint16_t>(h));
  out.push_back(24);
  out.push_back(0);
  out.insert(out.end(), id.begin(), id.end());
  for (auto& p : rgb) {
    out.push_back(p[2]);
    out.push_back(p[1]);
    out.push_back(p[0]);
  }
  return out;
}

std::vector<std::array<uint8_t, 3>> floor_tiles() {
  std::vector<std::array<uint8_t, 3>> px;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool grout = x % 32 < 2 || y % 32 < 2;
      bool dark = ((x / 32) + (y / 32)) % 2 == 1;
      if (grout)
        px.push_back({40, 36, 30});
      else if (dark)
        px.push_back({150, 96, 48});
      else
        px.push_back({226, 196, 140});
    }
  return px;
}

std::vector<std::array<uint8_t, 3>> wall_bricks() {
  std::vector<std::array<uint8_t, 3>> px;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      int course = y / 16;
      int shift = course % 2 ? 16 : 0;
      bool mortar = y % 16 < 2 || (x + shift) % 32 < 2;
      uint8_t shade = static_cast<uint8_t>(20 * (((x + shift) / 32 + course) % 3));
      if (mortar)
        px.push_back({170, 170, 160});
      else
        px.push_back({static_cast<uint8_t>(170 + shade), static_cast<uint8_t>(60 + shade / 2), 40});
    }
  return px;
}

std::vector<std::array<uint8_t, 3>> star_field() {
  std::vector<std::array<uint8_t, 3>> px(64 * 64, {16, 24, 90});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t b = static_cast<uint8_t>(70 + y);
      px[y * 64 + x] = {12, 20, b};
    }
  sampledata::Rng rng(1998);
  for (int i = 0; i < 40; ++i) {
    int x = rng.range(0, 63), y = rng.range(0, 63);
    px[y * 64 + x] = i % 4 == 0 ? std::array<uint8_t, 3>{255, 230, 120} : std::array<uint8_t, 3>{250, 250, 255};
  }
  return px;
}

// Light maps: 64 rows of 64 RGB pixels, no header.
std::vector<uint8_t> ambient_light() {
  std::vector<uint8_t> out;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      int v = 170 + ((x * 3 + y * 5) % 40) + (y * 40) / 64;  // 170..249, slowly varying
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v - 10));
      out.push_back(static_cast<uint8_t>(v - 25));
    }
  return out;
}

std::vector<uint8_t> round_light() {
  std::vector<uint8_t> out;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      int dx = x - 32, dy = y - 32;
      int d2 = dx * dx + dy * dy;  // 0..2048
      int v = 255 - d2 * 200 / 1200;
      if (v < 55) v = 55;
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v * 9 / 10));
    }
  return out;
}

}  // namespace

SAMPLEDATA_MODULE("moxdemo") {
  using sampledata::write_file;
  return write_file(dir + "/e1m1.m3d", level_file()) && write_file(dir + "/mino.moxm", model_file()) &&
         write_file(dir + "/new1-2.tga", tga(64, 64, floor_tiles())) &&
         write_file(dir + "/newwall.tga", tga(64, 64, wall_bricks())) &&
         write_file(dir + "/star.tga", tga(64, 64, star_field())) &&
         write_file(dir + "/amblit.raw", ambient_light()) && write_file(dir + "/circlit.raw", round_light());
}
