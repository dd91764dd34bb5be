#include "toon_mesh.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

int ToonMesh::toon_mesh_count = 0;

void release_shade_image();  // toon_shade.cpp

namespace {

constexpr size_t kGrowth = 512;

// Every array grows the same way: room for 512 at first, and 512 more
// whenever an append makes the count a multiple of 512.
template <class T>
void start_array(std::vector<T>& v) {
  v.clear();
  v.shrink_to_fit();
  v.reserve(kGrowth);
}

template <class T>
void append(std::vector<T>& v, int32_t& count, const T& item) {
  if (v.capacity() < v.size() + 1) v.reserve(v.size() + kGrowth);  // never reached with the rule below
  v.push_back(item);
  count = static_cast<int32_t>(v.size());
  if (v.size() % kGrowth == 0) v.reserve(v.size() + kGrowth);
}

// Reads one whole line of any length; keeps at most `keep` characters of it.
bool read_line(FILE* f, std::string& out, size_t keep) {
  out.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (out.size() < keep) out.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return any;
}

const char* const kSeparators = " \t\n\r";

}  // namespace

ToonMesh::ToonMesh() { ++toon_mesh_count; }

ToonMesh::~ToonMesh() {
  edge_count = face_count = vertex_count = 0;
  --toon_mesh_count;
  if (toon_mesh_count == 0) release_shade_image();
}

bool ToonMesh::load_obj(const char* file_name) {
  start_array(vertices);
  start_array(faces);
  start_array(edges);
  vertex_count = face_count = edge_count = 0;
  FILE* f = std::fopen(file_name, "r");
  if (!f) return false;

  std::string line;
  bool stop = false;
  while (!stop && read_line(f, line, kObjLinePiece)) {
    char* save = nullptr;
    char* tok = strtok_r(line.data(), kSeparators, &save);
    if (!tok) continue;
    if (std::strcmp(tok, "v") == 0) {
      ToonVertex v{};
      int read = 0;
      while (read < 3) {
        char* t = strtok_r(nullptr, kSeparators, &save);
        if (!t || std::sscanf(t, "%f", &v.position[read]) != 1) break;
        ++read;
      }
      if (read == 3) append(vertices, vertex_count, v);
    } else if (std::strcmp(tok, "f") == 0) {
      ToonFace face{};
      int read = 0;
      while (read < 3) {
        char* t = strtok_r(nullptr, kSeparators, &save);
        if (!t) break;
        // Read wide so that no number, however large, wraps into the mesh;
        // one beyond the vertices is dropped with the face below.
        char* end = nullptr;
        const long long index = std::strtoll(t, &end, 10);
        if (end == t) break;
        face.vertex[read++] = index >= 1 && index <= INT32_MAX ? static_cast<int32_t>(index - 1) : -1;
      }
      if (read < 3) continue;
      // A face may only name vertices read before it.
      bool in_range = true;
      for (int k = 0; k < 3; ++k)
        if (face.vertex[k] < 0 || face.vertex[k] >= vertex_count) in_range = false;
      if (!in_range) continue;
      const float* p0 = vertices[face.vertex[0]].position;
      const float* p1 = vertices[face.vertex[1]].position;
      const float* p2 = vertices[face.vertex[2]].position;
      float a[3], b[3];
      vec3_subtract(p1, p2, a);
      vec3_subtract(p1, p0, b);
      vec3_cross(a, b, face.value);
      vec3_normalize(face.value);
      for (int k = 0; k < 3; ++k) vec3_add(vertices[face.vertex[k]].normal, face.value, vertices[face.vertex[k]].normal);
      face.is_colour = 0;
      append(faces, face_count, face);
    } else if (std::strcmp(tok, "usemtl") == 0) {
      char* t = strtok_r(nullptr, kSeparators, &save);
      int r = 0, g = 0, b = 0;
      if (!t || std::sscanf(t, "R%dG%dB%d", &r, &g, &b) != 3) {
        stop = true;  // a material of any other form ends the reading
        continue;
      }
      const float k = 1.0f / 255.0f;
      ToonFace colour{};
      colour.is_colour = 1;
      colour.value[0] = static_cast<float>(r) * k;
      colour.value[1] = static_cast<float>(g) * k;
      colour.value[2] = static_cast<float>(b) * k;
      append(faces, face_count, colour);
    }
  }
  build_edges();
  normalize_vertex_normals();
  std::fclose(f);
  return true;
}

bool ToonMesh::build_edges() {
  if (face_count == 0) return false;
  start_array(edges);
  edge_count = 0;
  edge_lookup_.clear();
  edge_lookup_.reserve(static_cast<size_t>(face_count) * 2);
  edge_lookup_count_ = 0;
  for (int32_t i = 0; i < face_count; ++i) {
    const ToonFace& f = faces[i];
    if (f.is_colour) continue;
    add_edge(f.vertex[0], f.vertex[1], i);
    add_edge(f.vertex[1], f.vertex[2], i);
    add_edge(f.vertex[2], f.vertex[0], i);
  }
  // The lookup is only needed while the list grows; a later add_edge makes
  // it again.
  edge_lookup_ = {};
  edge_lookup_count_ = -1;
  return true;
}

namespace {
// One key for the pair of vertices whichever way round: the smaller index
// in the high half.
uint64_t edge_key(int32_t a, int32_t b) {
  if (b < a) std::swap(a, b);
  return static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32 | static_cast<uint32_t>(b);
}
}  // namespace

void ToonMesh::index_edges() {
  edge_lookup_.clear();
  for (int32_t i = 0; i < edge_count; ++i)
    edge_lookup_.try_emplace(edge_key(edges[i].vertex_a, edges[i].vertex_b), i);  // the first such edge
  edge_lookup_count_ = edge_count;
}

// A side already in the list (the same two vertices, either way round)
// makes this face its second one (the last such face wins); a new side is
// appended with no second face.
bool ToonMesh::add_edge(int32_t a, int32_t b, int32_t face) {
  if (edge_lookup_count_ != edge_count) index_edges();
  auto found = edge_lookup_.try_emplace(edge_key(a, b), edge_count);
  if (!found.second) {
    edges[found.first->second].second_face = face;
    return true;
  }
  append(edges, edge_count, ToonEdge{a, b, face, -1});
  edge_lookup_count_ = edge_count;
  return true;
}

bool ToonMesh::normalize_vertex_normals() {
  for (int32_t i = 0; i < vertex_count; ++i) vec3_normalize(vertices[i].normal);
  return true;
}

float vec3_length_squared(const float v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }
float vec3_length(const float v[3]) { return std::sqrt(vec3_length_squared(v)); }

void vec3_normalize(float v[3]) {
  float len = vec3_length(v);
  if (len == 0.f) return;
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
}

void vec3_add(const float a[3], const float b[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}

void vec3_subtract(const float a[3], const float b[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

float vec3_dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void vec3_cross(const float a[3], const float b[3], float out[3]) {
  float x = a[1] * b[2] - b[1] * a[2];
  float y = b[0] * a[2] - a[0] * b[2];
  float z = a[0] * b[1] - b[0] * a[1];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void transform_point_projective(const float p[3], const float m[16], float out[3]) {
  float x = p[0], y = p[1], z = p[2];
  float ox = m[0] * x + m[4] * y + m[8] * z + m[12];
  float oy = m[1] * x + m[5] * y + m[9] * z + m[13];
  float oz = m[2] * x + m[6] * y + m[10] * z + m[14];
  float w = m[3] * x + m[7] * y + m[11] * z + m[15];
  if (w != 0.f) {
    ox /= w;
    oy /= w;
    oz /= w;
  }
  out[0] = ox;
  out[1] = oy;
  out[2] = oz;
}

void rotate_by_transposed_matrix(const float v[3], const float m[16], float out[3]) {
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = m[4 * i] * v[0] + m[4 * i + 1] * v[1] + m[4 * i + 2] * v[2];
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}
