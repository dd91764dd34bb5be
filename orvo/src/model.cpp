/*
 * Reads a model file into a dat_model and owns the arrays it allocates. load_model empties the
 * record, reads the file into one buffer, checks the counts against the table limit and the file's
 * length, copies the blocks out and checks the corner indices. The counts and arrays are stored
 * only after the last check, so a refused file leaves no half-filled arrays.
 */
#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Pointers must be null or owned by the record. free accepts null, and clearing afterwards makes a
// second release harmless.
void release(dat_model* m) {
  free(m->vertices);
  free(m->transformed);
  free(m->normals);
  free(m->transformed_normals);
  free(m->faces);
  clear_model(m);
}

// Builds the value from bytes, low byte first, whatever the host's order. The vectors and faces
// are copied raw and so rely on a little-endian host.
uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The largest file a model can use: nothing after the trailer is read.
constexpr size_t kMaxFileBytes = 12 + 24 * size_t(kMaxModelItems) + 56 * size_t(kMaxModelItems) + 64 * 20;

// Up to kMaxFileBytes of the file, or false when it cannot be opened.
bool read_all(const char* name, uint8_t** data, size_t* size) {
  FILE* f = fopen(name, "rb");
  if (!f) return false;
  uint8_t* buf = static_cast<uint8_t*>(malloc(kMaxFileBytes));
  size_t n = 0;
  if (buf) {
    // fread may deliver less than asked, so it is repeated until it returns 0. The caller frees
    // the buffer.
    while (n < kMaxFileBytes) {
      size_t got = fread(buf + n, 1, kMaxFileBytes - n, f);
      if (got == 0) break;
      n += got;
    }
  }
  fclose(f);
  if (!buf) return false;
  *data = buf;
  *size = n;
  return true;
}

void read_vec3s(const uint8_t* p, size_t avail, vec3* out, uint32_t count) {
  // Reads whole floats only; a short file leaves the rest zero.
  size_t bytes = size_t(count) * 12;
  // With 10 bytes left for two vectors, 8 are copied: two whole floats.
  if (avail < bytes) bytes = avail - avail % 4;
  memcpy(out, p, bytes);
}

}  // namespace

const char* show_program_name = "orvo";

void clear_model(dat_model* m) {
  m->num_vertices = 0;
  m->num_faces = 0;
  m->vertices = m->transformed = m->normals = m->transformed_normals = nullptr;
  m->faces = nullptr;
}

void free_model(dat_model* m) { release(m); }

int load_model(const char* name, dat_model* m) {
  release(m);
  // clear_model does not touch these two, so they are reset here.
  m->third_count = 0;
  memset(m->trailer, 0, sizeof m->trailer);
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!read_all(name, &data, &size)) {
    fprintf(stderr, "%s: model \"%s\" not found; drawn empty\n", show_program_name, name);
    return 1;
  }
  auto refuse = [&](const char* why) {
    fprintf(stderr, "%s: model \"%s\" refused: %s\n", show_program_name, name, why);
    free(data);
    return 1;
  };
  if (size < 12) return refuse("shorter than its counts");
  uint32_t v = u32(data), f = u32(data + 4);
  // The scenes' tables have this size, and the limit also keeps the size sums below small.
  if (v > kMaxModelItems || f > kMaxModelItems) return refuse("more than 6000 vertices or faces");
  // Missing normals or trailer read as zeros, but the vertices and faces
  // the counts promise must be in the file.
  if (12 + size_t(v) * 12 + size_t(f) * 56 > size) return refuse("counts exceed the file's length");

  vec3* arrays[4] = {};
  // At least one element is requested because calloc may return null for zero, which would look
  // like exhausted memory. The zero fill supplies normals the file lacks.
  for (auto& a : arrays) a = static_cast<vec3*>(calloc(v ? v : 1, sizeof(vec3)));
  dat_face* faces = static_cast<dat_face*>(calloc(f ? f : 1, sizeof(dat_face)));
  if (!arrays[0] || !arrays[1] || !arrays[2] || !arrays[3] || !faces) {
    for (auto& a : arrays) free(a);
    free(faces);
    free(data);
    return 0;
  }
  size_t at = 12;
  auto avail = [&]() { return at < size ? size - at : 0; };
  read_vec3s(data + at, avail(), arrays[0], v);
  at += size_t(v) * 12;
  memcpy(faces, data + at, size_t(f) * 56);
  at += size_t(f) * 56;
  read_vec3s(data + (at < size ? at : size), avail(), arrays[2], v);
  at += size_t(v) * 12;
  {
    size_t bytes = sizeof m->trailer;
    size_t a = avail();
    // After short normals, at can lie past the end: one vertex, no faces and 30 bytes give at =
    // 36. The source is then held at 30 and nothing is copied.
    memcpy(m->trailer, data + (at < size ? at : size), bytes < a ? bytes : a);
  }
  uint32_t third = u32(data + 8);
  free(data);
  // The scenes index vertices by corner without a check, so each corner must be below v. With no
  // vertices, any face is refused.
  for (uint32_t i = 0; i < f; ++i)
    for (int k = 0; k < 3; ++k)
      if (faces[i].corner[k] < 0 || uint32_t(faces[i].corner[k]) >= v) {
        fprintf(stderr, "%s: model \"%s\" refused: face %u names vertex %d of %u\n", show_program_name, name, i,
                faces[i].corner[k], v);
        for (auto& a : arrays) free(a);
        free(faces);
        return 1;
      }
  m->num_vertices = v;
  m->num_faces = f;
  m->third_count = third;
  m->vertices = arrays[0];
  m->transformed = arrays[1];
  m->normals = arrays[2];
  m->transformed_normals = arrays[3];
  m->faces = faces;
  return 1;
}
