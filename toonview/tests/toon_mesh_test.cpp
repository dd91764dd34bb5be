#include "toon_mesh.h"
#include "toon_shade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string write_obj(const std::string& name, const std::string& text) {
  // One folder per process: ctest runs the cases of this file side by side.
  auto dir = std::filesystem::temp_directory_path() / ("toonview_tests_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

struct Load {
  int vertices, faces, colours, edges;
};

Load load(ToonMesh& m, const std::string& text) {
  static int n = 0;
  EXPECT_TRUE(m.load_obj(write_obj("m" + std::to_string(n++) + ".obj", text).c_str()));
  int colours = 0;
  for (int i = 0; i < m.face_count; ++i) colours += m.faces[i].is_colour;
  return {m.vertex_count, m.face_count - colours, colours, m.edge_count};
}

const char* kTri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

}  // namespace

TEST(ObjReader, SubsetTable) {
  struct Case { const char* name; std::string text; Load want; };
  const std::string long_comment = "# " + std::string(140, 'x') + " v 1 2 3 f 1 2 3\n";
  const Case cases[] = {
      {"one triangle", std::string(kTri) + "f 1 2 3\n", {3, 1, 0, 3}},
      {"quad keeps first three", std::string(kTri) + "v 1 1 0\nf 1 2 3 4\n", {4, 1, 0, 3}},
      {"two indices keep nothing", std::string(kTri) + "f 1 2\n", {3, 0, 0, 0}},
      {"slashes give the vertex", std::string(kTri) + "f 1/7/9 2/8/9 3//9\n", {3, 1, 0, 3}},
      {"short vertex dropped", "v 0 0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {3, 1, 0, 3}},
      {"colour record", std::string(kTri) + "usemtl R10G20B30\nf 1 2 3\n", {3, 1, 1, 3}},
      {"other material ends reading", std::string(kTri) + "f 1 2 3\nusemtl skin\nf 3 2 1\nv 5 5 5\n", {3, 1, 0, 3}},
      {"usemtl without name ends reading", std::string(kTri) + "usemtl\nf 1 2 3\n", {3, 0, 0, 0}},
      {"index zero dropped", std::string(kTri) + "f 0 1 2\n", {3, 0, 0, 0}},
      {"negative index dropped", std::string(kTri) + "f -1 -2 -3\n", {3, 0, 0, 0}},
      {"index beyond count dropped", std::string(kTri) + "f 1 2 4\n", {3, 0, 0, 0}},
      {"lowest 32-bit index dropped", std::string(kTri) + "f -2147483648 1 2\nf 1 2 3\n", {3, 1, 0, 3}},
      {"index past 32 bits dropped", std::string(kTri) + "f 4294967297 2 3\nf 1 2 3\n", {3, 1, 0, 3}},
      {"huge negative index dropped", std::string(kTri) + "f 1 -99999999999999999999 3\n", {3, 0, 0, 0}},
      {"forward reference dropped", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", {3, 0, 0, 0}},
      {"CR LF lines", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", {3, 1, 0, 3}},
      {"tabs and blank lines", "\n\tv\t0 0 0\nv 1  0 0\n\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf\t1 2 3\n", {3, 1, 0, 3}},
      {"overlong line read once", std::string(kTri) + long_comment + "f 1 2 3\n", {3, 1, 0, 3}},
      {"empty file", "", {0, 0, 0, 0}},
      {"last line without newline", std::string(kTri) + "f 1 2 3", {3, 1, 0, 3}},
  };
  for (const Case& c : cases) {
    ToonMesh m;
    Load got = load(m, c.text);
    EXPECT_EQ(got.vertices, c.want.vertices) << c.name;
    EXPECT_EQ(got.faces, c.want.faces) << c.name;
    EXPECT_EQ(got.colours, c.want.colours) << c.name;
    EXPECT_EQ(got.edges, c.want.edges) << c.name;
  }
}

TEST(ObjReader, NormalsColoursAndEdges) {
  ToonMesh m;
  // Two triangles sharing the edge 1-2 in opposite orders, and a vertex no face uses.
  load(m, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 -1 0\nv 9 9 9\nusemtl R10G20B30\nf 1 2 3\nf 2 1 4\n");
  ASSERT_EQ(m.face_count, 3);
  EXPECT_EQ(m.faces[0].is_colour, 1);
  EXPECT_FLOAT_EQ(m.faces[0].value[0], 10.f * 0.0039215689f);
  EXPECT_FLOAT_EQ(m.faces[0].value[1], 20.f * 0.0039215689f);
  EXPECT_FLOAT_EQ(m.faces[0].value[2], 30.f * 0.0039215689f);
  // (P1 - P2) x (P1 - P0) for a counter-clockwise triangle points at +z.
  EXPECT_FLOAT_EQ(m.faces[1].value[2], 1.f);
  EXPECT_EQ(m.faces[1].vertex[0], 0);
  EXPECT_EQ(m.edge_count, 5);
  int shared = 0;
  for (int i = 0; i < m.edge_count; ++i) {
    const ToonEdge& e = m.edges[i];
    if ((e.vertex_a == 0 && e.vertex_b == 1) || (e.vertex_a == 1 && e.vertex_b == 0)) {
      ++shared;
      EXPECT_EQ(e.first_face, 1);
      EXPECT_EQ(e.second_face, 2);
    } else {
      EXPECT_EQ(e.second_face, -1);
    }
  }
  EXPECT_EQ(shared, 1);
  for (int v = 0; v < 4; ++v) EXPECT_NEAR(vec3_length(m.vertices[v].normal), 1.f, 1e-6) << v;
  EXPECT_EQ(vec3_length(m.vertices[4].normal), 0.f);
}

namespace {

// The edge search as it first was: a linear scan of the list for the first
// edge with the same two vertices (either way round); a side seen again
// makes its triangle that edge's second face (the last one wins).
void reference_add_edge(std::vector<ToonEdge>& edges, int32_t a, int32_t b, int32_t face) {
  for (ToonEdge& e : edges)
    if ((e.vertex_a == a && e.vertex_b == b) || (e.vertex_a == b && e.vertex_b == a)) {
      e.second_face = face;
      return;
    }
  edges.push_back(ToonEdge{a, b, face, -1});
}

std::vector<ToonEdge> reference_edges(const ToonMesh& m) {
  std::vector<ToonEdge> edges;
  for (int32_t i = 0; i < m.face_count; ++i) {
    const ToonFace& f = m.faces[i];
    if (f.is_colour) continue;
    reference_add_edge(edges, f.vertex[0], f.vertex[1], i);
    reference_add_edge(edges, f.vertex[1], f.vertex[2], i);
    reference_add_edge(edges, f.vertex[2], f.vertex[0], i);
  }
  return edges;
}

::testing::AssertionResult same_edges(const ToonMesh& m, const std::vector<ToonEdge>& want) {
  if (m.edge_count != static_cast<int32_t>(want.size()) || m.edges.size() != want.size())
    return ::testing::AssertionFailure() << m.edge_count << " edges, want " << want.size();
  for (size_t i = 0; i < want.size(); ++i) {
    const ToonEdge& g = m.edges[i];
    const ToonEdge& w = want[i];
    if (g.vertex_a != w.vertex_a || g.vertex_b != w.vertex_b || g.first_face != w.first_face ||
        g.second_face != w.second_face)
      return ::testing::AssertionFailure() << "edge " << i << ": " << g.vertex_a << "-" << g.vertex_b << " faces "
                                           << g.first_face << "/" << g.second_face << ", want " << w.vertex_a << "-"
                                           << w.vertex_b << " faces " << w.first_face << "/" << w.second_face;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

// Random meshes over few vertices, so that sides repeat in both directions,
// three or more triangles share a side, triangles repeat a vertex (a side
// from a vertex to itself) and colour records sit between the triangles:
// the edge list, its order and both faces of every edge are those of the
// linear search. Edges added by hand afterwards find their partners too.
TEST(ObjReader, EdgeListMatchesTheLinearSearchOnRandomMeshes) {
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int non_manifold = 0, degenerate = 0;
  for (int run = 0; run < 60; ++run) {
    const uint32_t vertices = 3 + rnd(run < 30 ? 6 : 60);
    const int triangles = 1 + static_cast<int>(rnd(run < 30 ? 25 : 400));
    std::string text;
    for (uint32_t v = 0; v < vertices; ++v)
      text += "v " + std::to_string(rnd(100)) + " " + std::to_string(rnd(100)) + " " + std::to_string(rnd(100)) + "\n";
    for (int t = 0; t < triangles; ++t) {
      if (rnd(8) == 0) text += "usemtl R" + std::to_string(rnd(256)) + "G1B2\n";
      uint32_t a = rnd(vertices), b = rnd(vertices), c = rnd(vertices);
      if (rnd(6) == 0) b = a;  // a side from a vertex to itself
      text += "f " + std::to_string(a + 1) + " " + std::to_string(b + 1) + " " + std::to_string(c + 1) + "\n";
    }
    ToonMesh m;
    load(m, text);
    std::vector<ToonEdge> want = reference_edges(m);
    ASSERT_TRUE(same_edges(m, want)) << "run " << run;
    // Count what the run covered: sides of three or more triangles, sides of one vertex.
    std::vector<int> uses(want.size(), 0);
    for (int32_t i = 0; i < m.face_count; ++i) {
      if (m.faces[i].is_colour) continue;
      for (int k = 0; k < 3; ++k) {
        int32_t a = m.faces[i].vertex[k], b = m.faces[i].vertex[(k + 1) % 3];
        degenerate += a == b;
        for (size_t e = 0; e < want.size(); ++e)
          if ((want[e].vertex_a == a && want[e].vertex_b == b) || (want[e].vertex_a == b && want[e].vertex_b == a))
            ++uses[e];
      }
    }
    for (int u : uses) non_manifold += u >= 3;
    // Rebuilt, and then grown by hand: the same as the linear search again.
    EXPECT_TRUE(m.build_edges());
    ASSERT_TRUE(same_edges(m, want)) << "rebuilt, run " << run;
    for (int k = 0; k < 20; ++k) {
      int32_t a = static_cast<int32_t>(rnd(vertices + 2)), b = static_cast<int32_t>(rnd(vertices + 2));
      int32_t face = static_cast<int32_t>(rnd(1000));
      EXPECT_TRUE(m.add_edge(a, b, face));
      reference_add_edge(want, a, b, face);
    }
    ASSERT_TRUE(same_edges(m, want)) << "added by hand, run " << run;
  }
  EXPECT_GT(non_manifold, 100);
  EXPECT_GT(degenerate, 100);
}

TEST(ObjReader, GrowthRuleForEveryRecordKind) {
  std::string text;
  for (int i = 0; i < 512; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  // 255 triangles and 257 colour records: the colour record that makes the
  // count 512 must grow the array like any other append.
  for (int i = 0; i < 255; ++i) text += "usemtl R1G2B3\nf 1 2 3\n";
  text += "usemtl R1G2B3\nusemtl R1G2B3\nf 1 2 4\nf 1 2 5\n";
  ToonMesh m;
  EXPECT_EQ(m.vertices.capacity(), 0u);
  load(m, text);
  EXPECT_EQ(m.vertex_count, 512);
  EXPECT_EQ(m.vertices.capacity(), 1024u);
  EXPECT_EQ(m.face_count, 514);
  EXPECT_GE(m.faces.capacity(), 1024u);
}

TEST(ObjReader, MissingFileGivesEmptyMesh) {
  ToonMesh m;
  EXPECT_FALSE(m.load_obj("/nonexistent/none.obj"));
  EXPECT_EQ(m.vertex_count, 0);
  EXPECT_EQ(m.face_count, 0);
  EXPECT_EQ(m.edge_count, 0);
  EXPECT_FALSE(m.build_edges());
}

TEST(ToonMeshCount, LastMeshFreesTheShadeImage) {
  int before = ToonMesh::toon_mesh_count;
  {
    ToonMesh a;
    make_shade_image();
    EXPECT_EQ(ToonMesh::toon_mesh_count, before + 1);
    EXPECT_EQ(shade_image[127 * 1024 + 3], 0);
    EXPECT_EQ(shade_image[128 * 1024 + 3], 128);
    EXPECT_EQ(shade_image[255 * 1024 + 1023], 128);
    EXPECT_EQ(shade_image[200 * 1024 + 0], 0);
  }
  EXPECT_EQ(ToonMesh::toon_mesh_count, before);
  if (before == 0) {
    EXPECT_EQ(shade_image, nullptr);
  }
}

TEST(VectorFunctions, Table) {
  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  float out[3];
  vec3_cross(a, b, out);
  EXPECT_FLOAT_EQ(out[0], 2 * 6 - 5 * 3);
  EXPECT_FLOAT_EQ(out[1], 4 * 3 - 1 * 6);
  EXPECT_FLOAT_EQ(out[2], 1 * 5 - 4 * 2);
  EXPECT_FLOAT_EQ(vec3_dot(a, b), 32.f);
  EXPECT_FLOAT_EQ(vec3_length_squared(a), 14.f);
  float z[3] = {0, 0, 0};
  vec3_normalize(z);
  EXPECT_EQ(z[0], 0.f);
  float v[3] = {3, 0, 4};
  vec3_normalize(v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);
  // A column-major matrix with a translation and w = 2.
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 4, 6, 2};
  transform_point_projective(a, m, out);
  EXPECT_FLOAT_EQ(out[0], 1.5f);
  EXPECT_FLOAT_EQ(out[1], 3.f);
  EXPECT_FLOAT_EQ(out[2], 4.5f);
  m[15] = 0;  // w = 0: not divided
  transform_point_projective(a, m, out);
  EXPECT_FLOAT_EQ(out[0], 3.f);
  // A rotation of 90 degrees about z and its inverse.
  float r[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float x[3] = {0, 1, 0};
  rotate_by_transposed_matrix(x, r, out);
  EXPECT_FLOAT_EQ(out[0], 1.f);
  EXPECT_FLOAT_EQ(out[1], 0.f);
}

TEST(CelShading, ToneChoiceTable) {
  struct Case { float d[3]; int code; bool half, one; float tex[3][2]; };
  const Case cases[] = {
      {{0.2f, 0.f, 1.f}, 0, false, true, {}},
      {{-0.2f, -0.1f, -1.f}, 7, true, true, {}},
      {{0.5f, -0.5f, 0.5f}, 2, false, false, {{0, 0.25f}, {0.5f, 0.75f}, {1, 0.25f}}},
      {{-1.f, 0.f, 0.f}, 1, false, false, {{0.5f, 1.f}, {0, 0.5f}, {1, 0.5f}}},
      {{-1.f, -1.f, 1.f}, 3, false, false, {{0, 1}, {1, 1}, {0.5f, 0}}},
      {{1.f, 1.f, -1.f}, 4, false, false, {{0, 0}, {1, 0}, {0.5f, 1}}},
      {{-1.f, 1.f, -1.f}, 5, false, false, {{0, 1}, {0.5f, 0}, {1, 1}}},
      {{1.f, -1.f, -1.f}, 6, false, false, {{0.5f, 0}, {0, 1}, {1, 1}}},
      {{NAN, 1.f, 1.f}, 1, false, false, {{0.5f, NAN}, {0, 0}, {1, 0}}},
  };
  for (const Case& c : cases) {
    TriangleShade s = shade_triangle(c.d);
    EXPECT_EQ(s.code, c.code);
    EXPECT_EQ(s.half_colour, c.half) << c.code;
    EXPECT_EQ(s.one_coordinate, c.one) << c.code;
    if (c.one) continue;
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(s.tex[k][0], c.tex[k][0]) << c.code << " " << k;
      if (!std::isnan(c.tex[k][1])) {
        EXPECT_FLOAT_EQ(s.tex[k][1], c.tex[k][1]) << c.code << " " << k;
      }
    }
  }
}

TEST(Silhouette, EdgeSelection) {
  ToonMesh m;
  // A square of two triangles sharing the diagonal 1-3 (both counter-clockwise).
  load(m, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
  ASSERT_EQ(m.edge_count, 5);
  auto set_projected = [&](int v, float x, float y) {
    m.vertices[v].projected[0] = x;
    m.vertices[v].projected[1] = y;
    m.vertices[v].projected[2] = 0;
  };
  set_projected(0, 0, 0);
  set_projected(1, 1, 0);
  set_projected(2, 1, 1);
  set_projected(3, 0, 1);
  int diagonal = -1;
  for (int i = 0; i < m.edge_count; ++i)
    if (m.edges[i].second_face != -1) diagonal = i;
  ASSERT_GE(diagonal, 0);
  // Open borders are always outlines; the flat diagonal is not.
  for (int i = 0; i < m.edge_count; ++i) EXPECT_EQ(m.edge_is_outline(i), i != diagonal) << i;
  // Fold the square so that the second triangle turns its back to the screen.
  set_projected(3, 2, -1);
  EXPECT_TRUE(m.edge_is_outline(diagonal));
}

#include "viewer_state.h"

TEST(ViewerState, SpinWrapsOnceAndRightCycles) {
  float a = 0.f;
  for (int i = 0; i < 103; ++i) a = advance_spin(a);
  EXPECT_NEAR(a, 0.5f, 1e-3);
  EXPECT_FLOAT_EQ(advance_spin(356.5f), 360.f);  // not above 360: kept
  model_count = 5;
  current_model = 0;
  for (int i = 0; i < 5; ++i) select_next_model();
  EXPECT_EQ(current_model, 0);
  select_next_model();
  EXPECT_EQ(current_model, 1);
}
