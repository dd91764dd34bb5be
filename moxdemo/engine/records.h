// Records shared by the level file and the model file. Both files are
// little-endian sequences of 32-bit integers and floats with these layouts.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the file records are read straight into memory");

struct Face {
  int32_t vertex[3];        // indices into the vertex array of the cell or model
  float tex_coords[6];      // s0, t0, s1, t1, s2, t2
  float light_coords[6];    // s0, t0, s1, t1, s2, t2
  int32_t texture_index;
  int32_t light_map_index;
};
static_assert(sizeof(Face) == 68);

// True when every vertex index of `f` lies in 0..vertex_count-1.
inline bool face_indices_valid(const Face& f, int32_t vertex_count) {
  for (int32_t v : f.vertex)
    if (v < 0 || v >= vertex_count) return false;
  return true;
}
