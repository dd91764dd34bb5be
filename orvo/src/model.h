// The show's triangle models (".dat" files) and the 3D math of its scenes.
#pragma once

#include <cstdint>

// The scenes keep their per-vertex and per-face tables in arrays of this
// size; a model with more vertices or faces is refused.
constexpr uint32_t kMaxModelItems = 6000;

struct vec3 {
  float x, y, z;
};

struct dat_face {
  int32_t corner[3];      // vertex indices
  uint32_t colour[3];     // corner colours 0x00RRGGBB
  int32_t st[6];          // s0 t0 s1 t1 s2 t2, 16.16, 1.0 = whole texture
  int32_t reserved;
  int32_t kind;           // 1 colour-shaded, 2 textured
};
static_assert(sizeof(dat_face) == 56);

struct dat_trailer {
  uint8_t bytes[20];
};

struct dat_model {
  uint32_t num_vertices = 0;
  uint32_t num_faces = 0;
  uint32_t third_count = 0;
  vec3* vertices = nullptr;
  vec3* transformed = nullptr;
  vec3* normals = nullptr;
  vec3* transformed_normals = nullptr;
  dat_face* faces = nullptr;
  dat_trailer trailer[64] = {};
};

// The program's name in its notes and messages: "orvo" unless the program
// sets its own ("orvo_silent") before anything is loaded.
extern const char* show_program_name;

// Sets the counts to 0 and the array references to none (releases nothing).
void clear_model(dat_model* m);
// Releases the arrays that exist and empties the record.
void free_model(dat_model* m);
// Releases what the record holds, then reads the file into it. A missing
// file leaves the record empty (result 1). A file whose counts exceed the
// tables or the file's length, or whose corner indices lie outside the
// vertices, is refused: the record stays empty and a note goes to stderr
// (result 1, like a missing file). Result 0 when memory runs out.
int load_model(const char* name, dat_model* m);
