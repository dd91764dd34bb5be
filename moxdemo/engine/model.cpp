/*
 * Reads and writes models, and supplies the record readers that the level loader shares. A load
 * checks the counts against the file size, reads the records, then drops faces with bad indices,
 * in that order.
 */
#include "model.h"

#include "datafile.h"

#include <algorithm>

bool read_records(DataFile& file, void* out, int32_t count, size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  for (int32_t i = 0; i < count; ++i)
    if (!file.read(p + static_cast<size_t>(i) * size, size)) return false;
  return true;
}

// Both counts are checked before the caller allocates anything. The products are 64-bit, so a huge
// count cannot wrap round and pass; first and second are set only on success.
bool read_counts(DataFile& file, int32_t& first, int32_t& second, size_t first_size,
                 size_t second_size) {
  int32_t a = 0, b = 0;
  if (!file.read(&a, 4) || !file.read(&b, 4)) return false;
  if (a < 0 || b < 0 ||
      static_cast<int64_t>(a) * static_cast<int64_t>(first_size) +
              static_cast<int64_t>(b) * static_cast<int64_t>(second_size) >
          file.remaining()) {
    report_file_error("Bad vertex or face count");
    return false;
  }
  first = a;
  second = b;
  return true;
}

size_t drop_bad_faces(std::vector<Face>& faces, int32_t vertex_count) {
  size_t before = faces.size();
  std::erase_if(faces, [&](const Face& f) { return !face_indices_valid(f, vertex_count); });
  size_t dropped = before - faces.size();
  return dropped;
}

void Model::load(const char* name) {
  vertices.clear();
  faces.clear();
  DataFile file;
  if (!file.open(name, DataFile::kRead)) return;
  int32_t v = 0, f = 0;
  if (read_counts(file, v, f, sizeof(ModelVertex), sizeof(Face))) {
    // Records go into local vectors first, so a read that fails halfway leaves the model empty
    // instead of half filled.
    std::vector<ModelVertex> vs(static_cast<size_t>(v));
    std::vector<Face> fs(static_cast<size_t>(f));
    if (read_records(file, vs.data(), v, sizeof(ModelVertex)) &&
        read_records(file, fs.data(), f, sizeof(Face))) {
      if (drop_bad_faces(fs, v) > 0) report_file_error("Face with a vertex index out of range dropped");
      vertices = std::move(vs);
      faces = std::move(fs);
    }
  }
  file.close();
}

bool Model::save(const char* name) const {
  return save_replacing(name, [this](DataFile& file) {
    // The counts come first, then vertices, then faces, the order load expects.
    int32_t v = vertex_count(), f = face_count();
    if (!file.write(&v, 4) || !file.write(&f, 4)) return false;
    for (const auto& vx : vertices)
      if (!file.write(&vx, sizeof vx)) return false;
    for (const auto& fc : faces)
      if (!file.write(&fc, sizeof fc)) return false;
    return true;
  });
}
