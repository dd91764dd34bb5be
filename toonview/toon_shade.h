// Cel shading through a two-tone texture, and silhouette lines.
#pragma once

#include <cstdint>

extern uint8_t* shade_image;      // 256 x 256 RGBA, shared by all meshes
extern unsigned int shade_texture;

void make_shade_image();
void upload_shade_texture();
void release_shade_image();

// How one triangle is shaded from its vertices' normal-light products.
struct TriangleShade {
  int code;             // bit k set when d_k is not >= 0
  bool half_colour;     // the half-bright colour (all three dark)
  bool one_coordinate;  // a single (0, 0) texture coordinate for the triangle
  float tex[3][2];      // per-vertex (s, t) when !one_coordinate
};
TriangleShade shade_triangle(const float d[3]);
