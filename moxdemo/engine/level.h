// The level: a 100 x 100 grid of cells, each with its own vertices and
// faces, textured with one of three pictures and lit by one of two light
// maps. Only the 10 x 10 corner comes from the level file, and only the
// 3 x 3 block at rows and columns 3-5 is animated and drawn.
#pragma once

#include "image.h"
#include "records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct LevelVertex {
  float x, y, z;  // z is the height (world up is +z)
  float w;        // bob velocity: +1 rising, -1 sinking, 0 at rest
};
static_assert(sizeof(LevelVertex) == 16);

struct GridCell {
  std::vector<LevelVertex> vertices;
  std::vector<Face> faces;
  int32_t vertex_count() const { return static_cast<int32_t>(vertices.size()); }
  int32_t face_count() const { return static_cast<int32_t>(faces.size()); }
};

class Level {
 public:
  static constexpr int kGrid = 100;       // rows and columns of the grid
  static constexpr int kFileGrid = 10;    // the corner kept in the file
  static constexpr int kBlockFirst = 3;   // the drawn and animated block
  static constexpr int kBlockLast = 5;
  static constexpr int kTextures = 3;
  static constexpr int kLightMaps = 2;

  Level();

  GridCell& cell(int row, int column) { return cells[static_cast<size_t>(row) * kGrid + column]; }
  const GridCell& cell(int row, int column) const {
    return cells[static_cast<size_t>(row) * kGrid + column];
  }

  // Reads a level file into the 10 x 10 corner. A bad or short file stops
  // the load at that cell (one report); the cells not read stay empty.
  void load(const char* file_name);
  // Writes the 10 x 10 corner; false (after a report) on failure, leaving
  // an existing file as it was.
  bool save(const char* file_name) const;
  // Reads and uploads the three textures and the two light maps (a current
  // GL context is needed).
  void load_textures();
  void load_light_maps();
  // One bob step of the drawn block.
  void animate();
  // The three drawing passes of the drawn block.
  void draw() const;

  int32_t texture_count = 0;
  Image texture_images[kTextures];
  unsigned texture_ids[kTextures] = {};
  int32_t light_map_count = 0;
  Image light_map_images[kLightMaps];
  unsigned light_map_ids[kLightMaps] = {};

 private:
  std::vector<GridCell> cells;
};

// The bob rule for one vertex (exact comparisons, turn tested before the move).
void bob_vertex(LevelVertex& v);
