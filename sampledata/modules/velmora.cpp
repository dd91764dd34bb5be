// The arena walk-through's data: seven .lv polygon lists and fifteen TGA
// textures (both "BLACK.TGA" and "BLACK.tga"). The arenas' walls are laid
// just outside the program's built-in walkable boxes, so a wall stops the
// walk where it is seen.
#include "sampledata.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using sampledata::put_f32;
using sampledata::put_u16;
using sampledata::put_u32;

// Makes the arenas and small solids as lists of textured polygons, and the textures as pictures
// computed pixel by pixel. The shape functions fill a Level through quad and tri, which hand each
// polygon to face to settle its winding, and bytes then turns the list into the file's contents.
// For the textures, write_tga calls one colour function per pixel and gives it a seeded random
// generator, so the same seed and call order repeat the same picture.
struct P3 { float x, y, z; };
P3 sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Has four corner slots whatever the shape. A triangle sets corners to 3 and fills the last slot
// with a copy of its first corner, so that the slot still holds a valid point when written.
struct Poly {
  int corners;
  uint16_t texture;
  P3 p[4];
  float st[4][2];
  uint8_t shade[4];
};

// Orders the corners so that the polygon is clockwise seen from the side
// `towards` points at (the front face once culling treats clockwise as front).
void face(Poly& q, P3 towards) {
  // This normal points to the side from which the corners run anticlockwise, so a positive product
  // with `towards` means the order must be turned round.
  P3 n = cross(sub(q.p[1], q.p[0]), sub(q.p[2], q.p[0]));
  if (dot(n, towards) > 0) {
    std::reverse(q.p, q.p + q.corners);
    float st[4][2];
    // Texture coordinates are reversed along with their corners, or the picture would slide over
    // the polygon. The shades are left alone: they belong to the slot, not to the corner.
    for (int i = 0; i < q.corners; ++i) { st[i][0] = q.st[q.corners - 1 - i][0]; st[i][1] = q.st[q.corners - 1 - i][1]; }
    for (int i = 0; i < q.corners; ++i) { q.st[i][0] = st[i][0]; q.st[i][1] = st[i][1]; }
  }
}

// Collects polygons in the order they are added, which is also their order in the file.
struct Level {
  std::vector<Poly> polys;
  // A quad through a, b, c, d, textured by world size, facing `towards`.
  // s0 continues the texture from a neighbouring quad.
  void quad(P3 a, P3 b, P3 c, P3 d, uint16_t tex, P3 towards, float tile = 128.f, float s0 = 0.f) {
    Poly q{4, tex, {a, b, c, d}, {}, {255, 235, 215, 235}};
    // Corners must follow the outline, since a-b gives the width and a-d the height. An edge of
    // 256 units with a tile of 128 shows the texture twice.
    float w = std::sqrt(dot(sub(b, a), sub(b, a))) / tile, h = std::sqrt(dot(sub(d, a), sub(d, a))) / tile;
    float st[4][2] = {{s0, 0}, {s0 + w, 0}, {s0 + w, h}, {s0, h}};
    for (int i = 0; i < 4; ++i) { q.st[i][0] = st[i][0]; q.st[i][1] = st[i][1]; }
    face(q, towards);
    polys.push_back(q);
  }
  // Takes texture coordinates straight from world x and z, so neighbouring triangles match along
  // shared edges. This suits level surfaces; on an upright one the texture would be smeared.
  void tri(P3 a, P3 b, P3 c, uint16_t tex, P3 towards, float tile = 128.f) {
    Poly q{3, tex, {a, b, c, a}, {{a.x / tile, a.z / tile}, {b.x / tile, b.z / tile}, {c.x / tile, c.z / tile}, {0, 0}},
           {255, 225, 225, 255}};
    face(q, towards);
    polys.push_back(q);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> v;
    put_u32(v, static_cast<uint32_t>(polys.size()));
    put_u32(v, 0);
    put_u32(v, 0);
    // Triangles and quads alike write all four slots, so each record has the same length and only
    // the first byte tells them apart.
    for (const Poly& q : polys) {
      v.push_back(q.corners == 3 ? 0x10 : 0x00);
      v.push_back(0);
      put_u16(v, q.texture);
      for (int i = 0; i < 4; ++i) { put_f32(v, q.p[i].x); put_f32(v, q.p[i].y); put_f32(v, q.p[i].z); }
      for (int i = 0; i < 4; ++i) { v.push_back(q.shade[i]); v.push_back(q.shade[i]); v.push_back(q.shade[i]); v.push_back(255); }
      for (int i = 0; i < 4; ++i) { put_f32(v, q.st[i][0]); put_f32(v, q.st[i][1]); }
    }
    return v;
  }
};

// Walkable boxes as the program knows them: origin and half-sizes in the
// camera-translation space; the eye stands at minus that translation.
struct Box { float ox, oy, oz, hx, hy, hz; };
const Box kTube[] = {
    {16.000061f, -85.49041f, 1520, 256, 256, 1695},   {-1712, -85.49053f, 2960.0005f, 1984, 255, 255},
    {-3440, -85.49047f, 2672.0005f, 256, 256, 544},    {-5168, -85.49035f, 2384.0015f, 1984, 256, 256},
    {-6896, -85.49034f, 5552.001f, 256, 255, 3423},    {-8624, -85.49048f, 8720, 1984, 255, 256},
    {-10352, -85.49054f, 8432.001f, 256, 255, 544},    {-12080, -85.49036f, 8144.0015f, 1984, 256, 256},
    {-13808, -85.490295f, 9584.002f, 256, 256, 1696},
};
constexpr float kMargin = 12.f;  // walls stand this far outside the walkable space

struct EyeBox { float x0, x1, y0, y1, z0, z1; };
// Negating the origin turns a translation into an eye position. The first tube box, with origin x
// 16 and half-size 256, spans x from -16 - 256 - 12 = -284 to -16 + 256 + 12 = 252.
EyeBox eye_box(const Box& b) {
  return {-b.ox - b.hx - kMargin, -b.ox + b.hx + kMargin, -b.oy - b.hy - kMargin, -b.oy + b.hy + kMargin,
          -b.oz - b.hz - kMargin, -b.oz + b.hz + kMargin};
}

// Floor, ceiling and the side walls of a union of boxes: each side face
// keeps the parts that no other box reaches beyond.
void box_union(Level& lv, const std::vector<EyeBox>& boxes, uint16_t wall, uint16_t floor, uint16_t ceiling) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    const EyeBox& b = boxes[i];
    // Floor and ceiling cover the whole box, even where another box overlaps it; only the side
    // walls are cut.
    lv.quad({b.x0, b.y0, b.z0}, {b.x1, b.y0, b.z0}, {b.x1, b.y0, b.z1}, {b.x0, b.y0, b.z1}, floor, {0, 1, 0});
    lv.quad({b.x0, b.y1, b.z0}, {b.x1, b.y1, b.z0}, {b.x1, b.y1, b.z1}, {b.x0, b.y1, b.z1}, ceiling, {0, -1, 0});
    // side: 0 x0, 1 x1, 2 z0, 3 z1
    for (int side = 0; side < 4; ++side) {
      const bool along_z = side < 2;  // the face spans z
      const float at = side == 0 ? b.x0 : side == 1 ? b.x1 : side == 2 ? b.z0 : b.z1;
      const float out = (side % 2 == 0) ? -1.f : 1.f;
      // Starts with the full width of the face and is cut down by each box that continues past it.
      // What is left becomes wall, the gaps are the openings.
      std::vector<std::pair<float, float>> keep{{along_z ? b.z0 : b.x0, along_z ? b.z1 : b.x1}};
      for (size_t j = 0; j < boxes.size(); ++j) {
        if (j == i) continue;
        const EyeBox& o = boxes[j];
        // Looks one unit beyond the face, so a box that ends on nearly the same plane does not
        // count as an opening. The first two tube boxes both end near x = -284 and differ only by
        // a tiny fraction.
        const float probe = at + out;
        const bool reaches = along_z ? (o.x0 <= probe && probe <= o.x1) : (o.z0 <= probe && probe <= o.z1);
        if (!reaches) continue;
        // The cut ignores height, so an opening runs from floor to ceiling; the boxes should have
        // about the same y range.
        const float c0 = along_z ? o.z0 : o.x0, c1 = along_z ? o.z1 : o.x1;
        std::vector<std::pair<float, float>> next;
        for (auto [a, e] : keep) {
          // A piece clear of the other box stays whole; otherwise up to two remainders survive,
          // one on each side. The first tube box's x1 face spans z -3227 to 187, the second box
          // covers -3227 to -2693, and so wall remains from -2693 to 187.
          if (c1 <= a || c0 >= e) { next.push_back({a, e}); continue; }
          if (c0 > a) next.push_back({a, c0});
          if (c1 < e) next.push_back({c1, e});
        }
        keep = next;
      }
      const P3 inward = along_z ? P3{-out, 0, 0} : P3{0, 0, -out};
      for (auto [a, e] : keep) {
        // Drops slivers left by box edges that differ only by rounding.
        if (e - a < 0.5f) continue;
        // Starting the texture at a / 128 ties it to world position, so pieces on either side of
        // an opening line up.
        if (along_z)
          lv.quad({at, b.y0, a}, {at, b.y0, e}, {at, b.y1, e}, {at, b.y1, a}, wall, inward, 128.f, a / 128.f);
        else
          lv.quad({a, b.y0, at}, {e, b.y0, at}, {e, b.y1, at}, {a, b.y1, at}, wall, inward, 128.f, a / 128.f);
      }
    }
  }
}

// With a single box there is nothing to cut, so this gives six quads: floor, ceiling and four
// walls.
Level start_box() {
  Level lv;
  box_union(lv, {eye_box({0, -485.49036f, 0, 512, 544, 511})}, 0, 1, 2);
  return lv;
}

// The octagon: four copies of one box turned about y by 0, 45, 90 and 135
// degrees. Their union is star-shaped about the centre: walls follow its
// outline, sampled by direction.
Level octagon() {
  Level lv;
  // Used as eye-space coordinates directly, without the negation that eye_box applies.
  const float cx = -8.561401f, cy = 218.f, cz = -275.12048f;
  const float hx = 385 + kMargin, hy = 430 + kMargin, hz = 894 + kMargin;
  const int n = 256;
  std::vector<P3> rim;
  for (int i = 0; i < n; ++i) {
    const double phi = 2 * M_PI * i / n;
    const double dx = std::cos(phi), dz = std::sin(phi);
    double best = 0;
    for (int k = 0; k < 4; ++k) {
      const double a = k * 45.0 * M_PI / 180.0;
      // Turns the direction into the box's own axes, where the distance to its edge is the smaller
      // of the two side distances. The 1e-9 test avoids dividing by nearly zero when the ray runs
      // parallel to a side.
      const double x2 = dx * std::cos(a) - dz * std::sin(a), z2 = dz * std::cos(a) + dx * std::sin(a);
      const double r = std::min(std::fabs(x2) > 1e-9 ? hx / std::fabs(x2) : 1e9, std::fabs(z2) > 1e-9 ? hz / std::fabs(z2) : 1e9);
      // The farthest of the four boxes sets the outline. Along phi = 0 the unturned box ends at
      // 397, but the one turned by 90 degrees reaches 906, so the rim lies 906 from the centre.
      best = std::max(best, r);
    }
    rim.push_back({static_cast<float>(cx + best * dx), 0, static_cast<float>(cz + best * dz)});
  }
  const float y0 = cy - hy, y1 = cy + hy;
  float along = 0.f;
  for (int i = 0; i < n; ++i) {
    P3 a = rim[i], b = rim[(i + 1) % n];
    P3 mid{(a.x + b.x) / 2, 0, (a.z + b.z) / 2};
    P3 inward{cx - mid.x, 0, cz - mid.z};
    lv.quad({a.x, y0, a.z}, {b.x, y0, b.z}, {b.x, y1, b.z}, {a.x, y1, a.z}, 3, inward, 128.f, along);
    // Counts in texture repeats, as s0 does, so each wall quad starts where the previous one
    // stopped. The rim points have y = 0, which makes this the level distance.
    along += std::sqrt(dot(sub(b, a), sub(b, a))) / 128.f;
    lv.tri({cx, y0, cz}, {a.x, y0, a.z}, {b.x, y0, b.z}, 9, {0, 1, 0});
    lv.tri({cx, y1, cz}, {a.x, y1, a.z}, {b.x, y1, b.z}, 1, {0, -1, 0});
  }
  return lv;
}

Level tube() {
  Level lv;
  std::vector<EyeBox> boxes;
  for (const Box& b : kTube) boxes.push_back(eye_box(b));
  box_union(lv, boxes, 3, 9, 7);
  return lv;
}

// A closed box about the origin, faces outwards.
Level solid_box(float h, uint16_t tex) {
  Level lv;
  // The tile equals the edge length, so each face shows the texture exactly once: for h = 48, 96 /
  // 96 = 1.
  const float s = 2 * h;
  lv.quad({-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}, tex, {0, 0, 1}, s);
  lv.quad({-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, tex, {0, 0, -1}, s);
  lv.quad({h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}, tex, {1, 0, 0}, s);
  lv.quad({-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, tex, {-1, 0, 0}, s);
  lv.quad({-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}, tex, {0, 1, 0}, s);
  lv.quad({-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}, tex, {0, -1, 0}, s);
  return lv;
}

// A torus about the y axis (or a sphere when `inner` is 0), faces outwards.
Level ring_shape(float major, float minor, uint16_t tex, int nu, int nv) {
  Level lv;
  auto at = [&](int i, int j) {
    // For a torus v goes full circle; for a sphere it goes only from -90 to 90 degrees, pole to
    // pole, as a full circle would cover the surface twice. With major 60 and minor 20, at(0, 0)
    // is (80, 0, 0).
    const double u = 2 * M_PI * i / nu, v = (major > 0 ? 2 * M_PI : M_PI) * j / nv - (major > 0 ? 0 : M_PI / 2);
    const double r = major + minor * std::cos(v);
    return P3{static_cast<float>(r * std::cos(u)), static_cast<float>(minor * std::sin(v)), static_cast<float>(r * std::sin(u))};
  };
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      P3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      const double u = 2 * M_PI * (i + 0.5) / nu;
      // The nearest point on the circle inside the tube, or the origin for a sphere. Outwards is
      // measured from here, because on the torus's inner side the outward direction points towards
      // the y axis.
      P3 centre{static_cast<float>(major * std::cos(u)), 0, static_cast<float>(major * std::sin(u))};
      P3 mid{(a.x + c.x) / 2, (a.y + c.y) / 2, (a.z + c.z) / 2};
      lv.quad(a, b, c, d, tex, sub(mid, centre), 2 * minor);
    }
  return lv;
}

// --- textures ----------------------------------------------------------------

struct Rgb { int r, g, b; };

bool write_tga(const std::string& path, int w, int h, Rgb (*fn)(int, int, sampledata::Rng&), uint32_t seed) {
  // Bytes left at zero mean no identification text, no colour map and, in the descriptor, rows
  // stored from the bottom up, so y = 0 is the lowest row.
  std::vector<uint8_t> v(18, 0);
  v[2] = 2;  // uncompressed true colour
  v[12] = static_cast<uint8_t>(w); v[13] = static_cast<uint8_t>(w >> 8);
  v[14] = static_cast<uint8_t>(h); v[15] = static_cast<uint8_t>(h >> 8);
  v[16] = 24;
  sampledata::Rng rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb c = fn(x, y, rng);
      // TGA stores blue, green, red. Clamping comes before the cast because 260 would otherwise
      // wrap round to 4.
      v.push_back(static_cast<uint8_t>(std::clamp(c.b, 0, 255)));
      v.push_back(static_cast<uint8_t>(std::clamp(c.g, 0, 255)));
      v.push_back(static_cast<uint8_t>(std::clamp(c.r, 0, 255)));
    }
  return sampledata::write_file(path, v);
}

Rgb bricks(int x, int y, sampledata::Rng& r) {
  // Odd rows shift by half a brick. At x = 16 a joint appears in row 1, where (16 + 16) % 32 is 0,
  // but not in row 0.
  const int row = y / 16, off = (row % 2) * 16;
  const bool mortar = y % 16 < 2 || (x + off) % 32 < 2;
  const int n = r.range(-12, 12);
  return mortar ? Rgb{170 + n, 165 + n, 150 + n} : Rgb{150 + n + row * 4, 50 + n / 2, 35 + n / 2};
}
Rgb cement(int, int, sampledata::Rng& r) { int n = r.range(-20, 20); return {128 + n, 126 + n, 120 + n}; }
Rgb rock(int x, int y, sampledata::Rng& r) {
  int n = r.range(-25, 25) + static_cast<int>(20 * std::sin(x * 0.3) * std::cos(y * 0.23));
  return {110 + n, 85 + n, 60 + n};
}
Rgb steel(int x, int y, sampledata::Rng& r) {
  int n = r.range(-6, 6);
  // A disc of squared radius below 5 around pixel (4, 4) of each 32-pixel panel. It is far enough
  // from the panel's edge not to touch the seam.
  bool rivet = (x % 32 - 4) * (x % 32 - 4) + (y % 32 - 4) * (y % 32 - 4) < 5;
  bool seam = x % 32 == 0 || y % 32 == 0;
  int v = rivet ? 200 : seam ? 70 : 130 + (y % 32) + n;
  return {v - 10, v, v + 20};
}
Rgb black(int, int, sampledata::Rng&) { return {0, 0, 0}; }
Rgb wood(int x, int y, sampledata::Rng& r) {
  // The inner sine bends the grain sideways as y changes; the outer one repeats about every 12.6
  // pixels across x.
  int ring = static_cast<int>(30 * std::sin((x + 7 * std::sin(y * 0.2)) * 0.5));
  int n = r.range(-8, 8);
  return {150 + ring + n, 95 + ring / 2 + n, 50 + n};
}
Rgb plate(int x, int y, sampledata::Rng&) {
  // Cells of 8 by 8 alternate between the two diagonal directions. Adding 64 keeps x - y positive
  // for a 64-pixel picture; a negative remainder would always pass the < 3 test.
  bool bump = ((x + y) % 16 < 3 && (x / 8 + y / 8) % 2 == 0) || ((x - y + 64) % 16 < 3 && (x / 8 + y / 8) % 2 == 1);
  int v = bump ? 210 : 150;
  return {v, v, v + 5};
}
Rgb qlogo(int x, int y, sampledata::Rng&) {
  // 31.5 is the middle of pixels 0 to 63, so the design fits only a 64 by 64 picture. Pixel (50,
  // 50) is about 26 from the middle, outside the ring, but is coloured by the tail.
  const double dx = x - 31.5, dy = y - 31.5, d = std::sqrt(dx * dx + dy * dy);
  bool ring = d > 16 && d < 24;
  bool tail = std::fabs(dx - dy) < 4 && dx > 8 && dx < 28;
  return ring || tail ? Rgb{200, 40, 20} : Rgb{60, 40, 30};
}
Rgb chip(int x, int y, sampledata::Rng&) {
  bool trace = x % 12 == 3 || y % 20 == 5;
  // Pads take columns 2 to 5 of every 12 and rows 3 to 9 of every 20, and win over the traces that
  // cross them.
  bool pad = x % 12 < 6 && y % 20 < 10 && x % 12 > 1 && y % 20 > 2;
  return pad ? Rgb{220, 190, 60} : trace ? Rgb{90, 200, 90} : Rgb{20, 90, 30};
}
Rgb red(int, int, sampledata::Rng&) { return {220, 20, 20}; }

}  // namespace

SAMPLEDATA_MODULE("velmora") {
  bool ok = true;
  // Each file is attempted even after an earlier failure, and a single failure makes the module
  // return false.
  auto level = [&](const char* name, const Level& lv) { ok &= sampledata::write_file(dir + "/" + name, lv.bytes()); };
  level("arena01.lv", start_box());
  level("arena02.lv", octagon());
  level("arena03.lv", tube());
  level("q.lv", solid_box(48, 10));
  level("sphere.lv", ring_shape(0, 40, 14, 16, 8));
  level("torus.lv", ring_shape(60, 20, 7, 24, 12));
  level("cube.lv", solid_box(32, 12));
  struct T { const char* name; Rgb (*fn)(int, int, sampledata::Rng&); };
  // "BLACK.TGA" and "BLACK.tga" name the same file where case is ignored. That does no harm, since
  // black uses no random numbers and both get identical bytes.
  const T textures[] = {{"BRICKS1.TGA", bricks}, {"CEMENT1.TGA", cement}, {"ROCK1.TGA", rock},
                        {"STEEL1.TGA", steel},   {"BLACK.TGA", black},    {"WOOD9.TGA", wood},
                        {"PLATMTL.TGA", plate},  {"QLOGO.TGA", qlogo},    {"CHIP.TGA", chip},
                        {"BLACK.tga", black},    {"RED.TGA", red}};
  uint32_t seed = 11;
  // The seed follows the table position: bricks gets 11, cement 12. Inserting an entry changes the
  // grain of the noisy textures after it.
  for (const T& t : textures) ok &= write_tga(dir + "/" + t.name, 64, 64, t.fn, seed++);
  return ok;
}
