// The fly-through's model file (.moxm): two counts, the vertices (x, y, z)
// and the faces.
#pragma once

#include "records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ModelVertex {
  float x, y, z;
};
static_assert(sizeof(ModelVertex) == 12);

class Model {
 public:
  std::vector<ModelVertex> vertices;
  std::vector<Face> faces;

  int32_t vertex_count() const { return static_cast<int32_t>(vertices.size()); }
  int32_t face_count() const { return static_cast<int32_t>(faces.size()); }

  // Reads a model; on a bad or short file the model stays empty.
  void load(const char* name);
  // Writes the model; false (after a report) when the file could not be
  // written, in which case an existing file is left as it was.
  bool save(const char* name) const;
};

class DataFile;
// Reads `count` records of `size` bytes each into `out` (resized); false
// after the first short read.
bool read_records(DataFile& file, void* out, int32_t count, size_t size);
// Reads a count pair and checks it against what is left of the file:
// negative counts and counts whose records cannot fit are refused with a
// report. Both stay untouched unless the whole pair was read and accepted.
bool read_counts(DataFile& file, int32_t& first, int32_t& second, size_t first_size,
                 size_t second_size);
// Drops faces whose vertex indices fall outside 0..vertex_count-1; returns
// how many were dropped.
size_t drop_bad_faces(std::vector<Face>& faces, int32_t vertex_count);
