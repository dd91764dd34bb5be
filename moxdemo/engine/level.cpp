/*
 * Loads, saves, animates and draws the level's cells. load fills the file's corner and drops faces
 * with bad vertex indices, which draw relies on because it indexes vertices unchecked.
 * load_textures and load_light_maps need a current GL context and must run before draw; until then
 * the image counts are 0 and the first two passes send no faces. animate changes the vertex
 * heights, and the tint of the third pass follows them.
 */
#include "level.h"

#include "datafile.h"
#include "model.h"

#include <GL/gl.h>

namespace {

const char* const kTextureFiles[Level::kTextures] = {"new1-2.tga", "newwall.tga", "star.tga"};
const char* const kLightMapFiles[Level::kLightMaps] = {"amblit.raw", "circlit.raw"};

void upload(unsigned id, const Image& img) {
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // No mipmaps are uploaded, and the default minifying filter needs them; without this line the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, img.width, img.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
               img.data());
}

// Column 3 to 5 (outer), row 3 to 5 (inner), as every pass walks the block.
template <class Fn>
void for_block(const Level& level, Fn&& fn) {
  for (int c = Level::kBlockFirst; c <= Level::kBlockLast; ++c)
    for (int r = Level::kBlockFirst; r <= Level::kBlockLast; ++r) fn(level.cell(r, c));
}

void send_corner(const GridCell& cell, const Face& f, int k, const float* coords) {
  const LevelVertex& v = cell.vertices[static_cast<size_t>(f.vertex[k])];
  // The texture coordinate must come before glVertex3f, which takes the current one with it.
  // Corner k uses the pair at 2k and 2k + 1.
  glTexCoord2f(coords[2 * k], coords[2 * k + 1]);
  glVertex3f(v.x, v.y, v.z);
}

}  // namespace

Level::Level() : cells(static_cast<size_t>(kGrid) * kGrid) {}

void Level::load(const char* file_name) {
  // Clearing comes before the open, so a file that cannot be opened leaves an empty corner, not
  // the old level.
  for (int r = 0; r < kFileGrid; ++r)
    for (int c = 0; c < kFileGrid; ++c) cell(r, c) = GridCell{};

  DataFile file;
  if (!file.open(file_name, DataFile::kRead)) return;
  bool dropped = false;
  // Columns are the outer loop, as in save; both must keep this order or cells would change
  // places.
  for (int c = 0; c < kFileGrid; ++c) {
    for (int r = 0; r < kFileGrid; ++r) {
      int32_t v = 0, f = 0;
      if (!read_counts(file, v, f, sizeof(LevelVertex), sizeof(Face))) goto done;
      // The cell is built aside and moved in when complete, so a read that fails halfway leaves
      // the grid cell empty.
      GridCell loaded;
      loaded.vertices.resize(static_cast<size_t>(v));
      loaded.faces.resize(static_cast<size_t>(f));
      if (!read_records(file, loaded.vertices.data(), v, sizeof(LevelVertex)) ||
          !read_records(file, loaded.faces.data(), f, sizeof(Face)))
        goto done;
      if (drop_bad_faces(loaded.faces, v) > 0) dropped = true;
      cell(r, c) = std::move(loaded);
    }
  }
done:
  if (dropped) report_file_error("Face with a vertex index out of range dropped");
  file.close();
}

// Each cell is two 4-byte counts followed by its vertices and faces. An empty cell still takes 8
// bytes, so an empty corner makes an 800-byte file.
bool Level::save(const char* file_name) const {
  return save_replacing(file_name, [this](DataFile& file) {
    for (int c = 0; c < kFileGrid; ++c) {
      for (int r = 0; r < kFileGrid; ++r) {
        const GridCell& g = cell(r, c);
        int32_t v = g.vertex_count(), f = g.face_count();
        if (!file.write(&v, 4) || !file.write(&f, 4)) return false;
        for (const auto& vx : g.vertices)
          if (!file.write(&vx, sizeof vx)) return false;
        for (const auto& fc : g.faces)
          if (!file.write(&fc, sizeof fc)) return false;
      }
    }
    return true;
  });
}

void Level::load_textures() {
  texture_count = kTextures;
  for (int i = 0; i < kTextures; ++i) texture_images[i].load_tga(kTextureFiles[i]);
  // Rows are packed 3-byte pixels. With the default alignment of 4, a picture 3 pixels wide would
  // be read as 12 bytes a row instead of 9.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(kTextures, texture_ids);
  for (int i = 0; i < kTextures; ++i) upload(texture_ids[i], texture_images[i]);
  glEnable(GL_TEXTURE_2D);
}

void Level::load_light_maps() {
  light_map_count = kLightMaps;
  for (int i = 0; i < kLightMaps; ++i) light_map_images[i].load_raw_light_map(kLightMapFiles[i]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(kLightMaps, light_map_ids);
  for (int i = 0; i < kLightMaps; ++i) upload(light_map_ids[i], light_map_images[i]);
}

// The turn needs z to hit -32 or 32 exactly, so moving vertices must start at even whole heights
// in that range. From z = -30 and w = -1, one call gives -32; the next sets w to 1 and returns to
// -30. A w of 0 stays at rest.
void bob_vertex(LevelVertex& v) {
  if (v.w == -1.0f && v.z == -32.0f)
    v.w = 1.0f;
  else if (v.w == 1.0f && v.z == 32.0f)
    v.w = -1.0f;
  v.z += 2.0f * v.w;
}

void Level::animate() {
  for (int c = kBlockFirst; c <= kBlockLast; ++c)
    for (int r = kBlockFirst; r <= kBlockLast; ++r)
      for (auto& v : cell(r, c).vertices) bob_vertex(v);
}

void Level::draw() const {
  // Pass 1: the textures as decals.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  // The later passes draw the same triangles at equal depth, which GL_LESS would reject.
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_TEXTURE_2D);
  for_block(*this, [this](const GridCell& g) {
    // A texture cannot be bound between glBegin and glEnd, so the faces are walked once per
    // texture.
    for (int32_t j = 0; j < texture_count; ++j) {
      glBindTexture(GL_TEXTURE_2D, texture_ids[j]);
      glBegin(GL_TRIANGLES);
      for (const Face& f : g.faces) {
        if (f.texture_index != j) continue;
        for (int k = 0; k < 3; ++k) send_corner(g, f, k, f.tex_coords);
      }
      glEnd();
    }
  });

  // Pass 2: the light maps multiply what pass 1 left.
  glEnable(GL_BLEND);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // The result is light map times existing colour: a light value of 0.5 halves it.
  glBlendFunc(GL_DST_COLOR, GL_ZERO);
  for_block(*this, [this](const GridCell& g) {
    for (int32_t m = 0; m < light_map_count; ++m) {
      glBindTexture(GL_TEXTURE_2D, light_map_ids[m]);
      glBegin(GL_TRIANGLES);
      for (const Face& f : g.faces) {
        if (f.light_map_index != m) continue;
        for (int k = 0; k < 3; ++k) send_corner(g, f, k, f.light_coords);
      }
      glEnd();
    }
  });

  // Pass 3: a translucent tint by height over the faces of texture 0.
  const float inv64 = 1.0f / 64.0f;
  for_block(*this, [&](const GridCell& g) {
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_TRIANGLES);
    for (const Face& f : g.faces) {
      if (f.texture_index != 0) continue;
      for (int k = 0; k < 3; ++k) {
        const LevelVertex& v = g.vertices[static_cast<size_t>(f.vertex[k])];
        // At z = 0 the tint is (0.65, 0.4, 0.4). At z = 32 both heights terms add 0.5, so red
        // reaches 1.15 and is clamped to 1, and green is 0.9.
        glColor4f(0.65f + v.z * inv64, 0.4f + v.z * inv64, 0.4f, 0.15f);
        glVertex3f(v.x, v.y, v.z);
      }
    }
    glEnd();
  });
  // Pass 1 of the next frame must draw without blending; texturing, also left off here, is
  // switched on again at the start of draw.
  glDisable(GL_BLEND);
}
