// Board vertex records that the scenes fill (32-bit words, 16.16 values).
#pragma once

#include <cstdint>

struct scene_vertex {   // vertex type 20
  uint32_t colour, second;
  int32_t x, y;
  uint32_t z;
  int32_t s, t;
  uint32_t q;
};
struct face_vertex {    // vertex type 25
  uint32_t colour;
  int32_t x, y, s, t;
  uint32_t q;
};
struct flat_vertex {    // vertex type 2
  int32_t x, y, s, t;
};
static_assert(sizeof(scene_vertex) == 32 && sizeof(face_vertex) == 24 && sizeof(flat_vertex) == 16);

constexpr int kSceneVertexType = 20;
constexpr int kFaceVertexType = 25;
constexpr int kFlatVertexType = 2;
