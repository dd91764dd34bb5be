// The toon viewer's mesh: vertices with smooth normals, triangles and colour
// records in file order, and an edge list with the one or two triangles of
// every edge; read from a small subset of the OBJ text format.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

struct ToonVertex {
  float position[3];
  float projected[3];
  float normal[3];
};

struct ToonFace {
  int32_t vertex[3];
  uint8_t is_colour;
  float value[3];  // unit face normal, or red, green, blue of a colour record
};

struct ToonEdge {
  int32_t vertex_a, vertex_b, first_face, second_face;
};

class ToonMesh {
 public:
  ToonMesh();
  virtual ~ToonMesh();
  ToonMesh(const ToonMesh&) = delete;
  ToonMesh& operator=(const ToonMesh&) = delete;

  bool load_obj(const char* file_name);
  bool build_edges();
  bool add_edge(int32_t a, int32_t b, int32_t face);
  bool normalize_vertex_normals();

  // Drawing (toon_shade.cpp).
  bool project_vertices();
  bool draw_silhouette();
  bool draw_shaded(const float light[3], int textured);
  // Whether edge i is drawn as an outline, from the projected positions.
  bool edge_is_outline(int32_t i) const;

  int32_t edge_count = 0, face_count = 0, vertex_count = 0;
  std::vector<ToonEdge> edges;
  std::vector<ToonFace> faces;
  std::vector<ToonVertex> vertices;

  static int toon_mesh_count;

 private:
  float screen_orientation(int32_t face) const;
  void index_edges();

  // The edge of each pair of vertices (either way round), while the edge
  // list is being built: the first `edge_lookup_count_` edges are in it.
  std::unordered_map<uint64_t, int32_t> edge_lookup_;
  int32_t edge_lookup_count_ = -1;
};

// Longest part of a line the reader looks at; the rest of a longer line is
// skipped.
constexpr int kObjLinePiece = 126;

float vec3_length_squared(const float v[3]);
float vec3_length(const float v[3]);
void vec3_normalize(float v[3]);
void vec3_add(const float a[3], const float b[3], float out[3]);
void vec3_subtract(const float a[3], const float b[3], float out[3]);
float vec3_dot(const float a[3], const float b[3]);
void vec3_cross(const float a[3], const float b[3], float out[3]);
void transform_point_projective(const float p[3], const float m[16], float out[3]);
void rotate_by_transposed_matrix(const float v[3], const float m[16], float out[3]);
