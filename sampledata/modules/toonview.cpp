// Five closed, consistently wound models in the toon viewer's OBJ subset,
// each built from a few deformed ellipsoids ("parts").
#include "sampledata.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds each model as OBJ text from a list of stretched, tilted spheres and writes it to one
// file. write_model passes the parts in turn to add_part, which appends vertex lines to one string
// and face lines to another and keeps a running vertex count; the strings are joined only once the
// last part is in. Face lines number vertices across the whole model, so parts must be added one
// after another to the same Model. Parts may run into each other but share no vertices.
struct V3 { double x, y, z; };

// Filled by position in the lists below, so the field order matters and trailing fields may be
// left out. A closed surface needs at least 2 rings and 3 segments. The default 12 by 18 gives 2 +
// 11 * 18 = 200 vertices and 2 * 18 * 11 = 396 triangles.
struct Part {
  V3 centre;
  V3 radius;
  double tilt_z = 0;      // degrees about z, applied before the offset
  double tilt_x = 0;      // degrees about x
  int colour = -1;        // 0xRRGGBB, -1 for none
  int rings = 12, segments = 18;
};

struct Model {
  std::string text_vertices, text_faces;
  int vertex_count = 0;
  int triangles = 0;
};

V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - b.x * a.y}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Turns about z first and then about x; swapping the two gives another pose. With 90 and 90, (1,
// 0, 0) goes to (0, 1, 0) and then to (0, 0, 1).
V3 rotate(V3 p, double deg_z, double deg_x) {
  const double kz = deg_z * M_PI / 180.0, kx = deg_x * M_PI / 180.0;
  V3 q{p.x * std::cos(kz) - p.y * std::sin(kz), p.x * std::sin(kz) + p.y * std::cos(kz), p.z};
  return {q.x, q.y * std::cos(kx) - q.z * std::sin(kx), q.y * std::sin(kx) + q.z * std::cos(kx)};
}

void add_part(Model& m, const Part& p) {
  char buf[128];
  // 0xF08020 becomes "usemtl R240G128B32". The record holds for the faces after it, so an
  // uncoloured part placed after a coloured one would keep that colour.
  if (p.colour >= 0) {
    std::snprintf(buf, sizeof buf, "usemtl R%dG%dB%d\n", (p.colour >> 16) & 255, (p.colour >> 8) & 255, p.colour & 255);
    m.text_faces += buf;
  }
  // Vertex 0 the top pole, then rings 1..rings-1 of `segments`, then the bottom pole.
  std::vector<V3> pts;
  // Stretches the unit-sphere point, tilts it, then moves it. The tilt must come before the move,
  // or the part would swing about the model's origin instead of its own centre.
  auto put = [&](V3 local) {
    V3 r = rotate({local.x * p.radius.x, local.y * p.radius.y, local.z * p.radius.z}, p.tilt_z, p.tilt_x);
    V3 w{r.x + p.centre.x, r.y + p.centre.y, r.z + p.centre.z};
    pts.push_back(w);
    std::snprintf(buf, sizeof buf, "v %.4f %.4f %.4f\n", w.x, w.y, w.z);
    m.text_vertices += buf;
  };
  put({0, 1, 0});
  for (int j = 1; j < p.rings; ++j) {
    double th = M_PI * j / p.rings;
    for (int i = 0; i < p.segments; ++i) {
      double ph = 2 * M_PI * i / p.segments;
      put({std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)});
    }
  }
  put({0, -1, 0});
  // Stays fixed while the faces are written, because vertex_count grows only at the end of the
  // function.
  const int base = m.vertex_count;  // zero-based index of this part's first vertex
  const int bottom = static_cast<int>(pts.size()) - 1;
  // The remainder closes the seam: with 18 segments, ring(1, 18) is vertex 1 again, the same as
  // ring(1, 0), and ring(2, 0) is 19.
  auto ring = [&](int j, int i) { return 1 + (j - 1) * p.segments + (i % p.segments); };
  // Faces are wound so that the reader's (P1 - P2) x (P1 - P0) points outwards.
  auto tri = [&](int a, int b, int c) {
    V3 n = cross(sub(pts[b], pts[c]), sub(pts[b], pts[a]));
    V3 mid{(pts[a].x + pts[b].x + pts[c].x) / 3, (pts[a].y + pts[b].y + pts[c].y) / 3,
           (pts[a].z + pts[b].z + pts[c].z) / 3};
    // An ellipsoid bulges away from its centre everywhere, so the line from the centre to the
    // triangle's middle tells which side is outside. The callers' corner order therefore does not
    // matter.
    if (dot(n, sub(mid, p.centre)) < 0) std::swap(b, c);
    // OBJ counts vertices from 1, hence the + 1 on top of the part's base.
    std::snprintf(buf, sizeof buf, "f %d %d %d\n", base + a + 1, base + b + 1, base + c + 1);
    m.text_faces += buf;
    ++m.triangles;
  };
  for (int i = 0; i < p.segments; ++i) tri(0, ring(1, i), ring(1, i + 1));
  // Two triangles for each cell between neighbouring rings. With 2 rings there is no such band and
  // the two pole fans meet directly.
  for (int j = 1; j + 1 < p.rings; ++j)
    for (int i = 0; i < p.segments; ++i) {
      tri(ring(j, i), ring(j + 1, i), ring(j + 1, i + 1));
      tri(ring(j, i), ring(j + 1, i + 1), ring(j, i + 1));
    }
  for (int i = 0; i < p.segments; ++i) tri(bottom, ring(p.rings - 1, i + 1), ring(p.rings - 1, i));
  m.vertex_count += static_cast<int>(pts.size());
}

bool write_model(const std::string& path, const std::string& title, const std::vector<Part>& parts) {
  Model m;
  for (const Part& p : parts) add_part(m, p);
  // The triangle count is known only after the loop above, so the heading is made last and put in
  // front.
  std::string text = "# " + title + ", " + std::to_string(m.triangles) + " triangles\n";
  text += m.text_vertices + m.text_faces;
  return sampledata::write_text(path, text);
}

}  // namespace

SAMPLEDATA_MODULE("toonview") {
  // The &= below does not short-circuit: a failed file makes the result false, but the remaining
  // models are still written.
  bool ok = true;
  // A cow in the viewer's default colour (no colour records).
  ok &= write_model(dir + "/cowloss.obj", "cow",
                    {{{0, 0.5, 0}, {3.2, 1.7, 1.6}, 0, 0, -1, 16, 24},
                     {{3.4, 1.4, 0}, {1.2, 0.9, 0.8}, -20, 0, -1, 12, 18},
                     {{2, -1.8, 1}, {0.45, 1.6, 0.45}},
                     {{2, -1.8, -1}, {0.45, 1.6, 0.45}},
                     {{-2, -1.8, 1}, {0.45, 1.6, 0.45}},
                     {{-2, -1.8, -1}, {0.45, 1.6, 0.45}},
                     {{4.1, 2.4, 0.5}, {0.2, 0.6, 0.2}, -30},
                     {{4.1, 2.4, -0.5}, {0.2, 0.6, 0.2}, -30}});
  ok &= write_model(dir + "/space2.obj", "spaceship",
                    {{{0, 0, 0}, {1.2, 1.0, 4.5}, 0, 0, 0xB0B8C8, 16, 24},
                     {{0, 0, -0.5}, {4.5, 0.25, 1.6}, 0, 0, 0x4060C0},
                     {{0, 0.9, 1.2}, {0.6, 0.5, 1.2}, 0, 0, 0x40D0F0},
                     {{0, 1.2, -3.2}, {0.2, 1.4, 0.8}, 0, 0, 0xC04040},
                     {{1.5, -0.3, -3.6}, {0.45, 0.45, 1.0}, 0, 0, 0x606060},
                     {{-1.5, -0.3, -3.6}, {0.45, 0.45, 1.0}, 0, 0, 0x606060}});
  ok &= write_model(dir + "/fish.obj", "fish",
                    {{{0, 0, 0}, {3.6, 1.8, 0.9}, 0, 0, 0xF08020, 16, 24},
                     {{-3.9, 0, 0}, {1.1, 1.6, 0.15}, 0, 0, 0xE0C020},
                     {{0.2, 1.9, 0}, {1.2, 0.7, 0.12}, -15, 0, 0xE0C020},
                     {{1.0, -1.2, 0.7}, {0.7, 0.3, 0.1}, 20, 30, 0xE0C020},
                     {{2.6, 0.5, 0.55}, {0.3, 0.3, 0.3}, 0, 0, 0x202020}});
  // The neck's -35 degree tilt leans its top towards +x: the pole at height 1.4 moves to about
  // (0.80, 1.15), which puts it near (3.2, 3.35), inside the head. The antlers' opposite x tilts
  // spread their tips away from each other in z.
  ok &= write_model(dir + "/deer.obj", "deer",
                    {{{0, 0.8, 0}, {2.6, 1.2, 1.0}, 0, 0, 0xA06030, 16, 24},
                     {{2.4, 2.2, 0}, {0.5, 1.4, 0.45}, -35, 0, 0xA06030},
                     {{3.3, 3.3, 0}, {0.9, 0.5, 0.45}, 0, 0, 0x906040},
                     {{1.7, -1.4, 0.6}, {0.25, 1.6, 0.25}, 0, 0, 0x704020},
                     {{1.7, -1.4, -0.6}, {0.25, 1.6, 0.25}, 0, 0, 0x704020},
                     {{-1.7, -1.4, 0.6}, {0.25, 1.6, 0.25}, 0, 0, 0x704020},
                     {{-1.7, -1.4, -0.6}, {0.25, 1.6, 0.25}, 0, 0, 0x704020},
                     {{3.1, 4.3, 0.5}, {0.12, 0.9, 0.12}, 15, 20, 0xE0D0B0},
                     {{3.1, 4.3, -0.5}, {0.12, 0.9, 0.12}, 15, -20, 0xE0D0B0}});
  // The horns are long in x, so a positive z tilt lifts their front ends: 0.9 at 35 degrees
  // reaches about 0.74 forward and 0.52 up.
  ok &= write_model(dir + "/tricerat.obj", "triceratops",
                    {{{-0.4, 0.5, 0}, {3.2, 1.7, 1.7}, 0, 0, 0x508040, 16, 24},
                     {{3.0, 1.2, 0}, {1.3, 1.0, 0.9}, 0, 0, 0x609050},
                     {{2.4, 2.2, 0}, {0.3, 1.6, 1.8}, -20, 0, 0x80A060},
                     {{4.4, 1.5, 0}, {0.6, 0.15, 0.15}, 20, 0, 0xF0F0E0},
                     {{3.5, 2.7, 0.5}, {0.9, 0.12, 0.12}, 35, 0, 0xF0F0E0},
                     {{3.5, 2.7, -0.5}, {0.9, 0.12, 0.12}, 35, 0, 0xF0F0E0},
                     {{-3.8, 0.2, 0}, {1.6, 0.4, 0.4}, 15, 0, 0x508040},
                     {{1.6, -1.5, 0.9}, {0.5, 1.3, 0.5}, 0, 0, 0x406030},
                     {{1.6, -1.5, -0.9}, {0.5, 1.3, 0.5}, 0, 0, 0x406030},
                     {{-1.8, -1.5, 0.9}, {0.55, 1.3, 0.55}, 0, 0, 0x406030},
                     {{-1.8, -1.5, -0.9}, {0.55, 1.3, 0.55}, 0, 0, 0x406030}});
  return ok;
}
