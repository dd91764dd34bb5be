// Pictures of the fly-through: 24-bit TGA textures and raw 64x64 RGB light
// maps, both kept as RGB bytes, rows in the order of the file.
#pragma once

#include <cstdint>
#include <vector>

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // width*height*3 bytes, RGB; empty: no pixels

  bool has_pixels() const { return !pixels.empty(); }
  const uint8_t* data() const { return pixels.empty() ? nullptr : pixels.data(); }

  // Reads an uncompressed true-colour TGA picture.
  void load_tga(const char* name);
  // Reads a headerless 64x64 RGB light map.
  void load_raw_light_map(const char* name);
};
