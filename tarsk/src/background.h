// The star background quad and the halving filter of the fallback texture.
#pragma once

#include <cstdint>

struct background_vertex {  // vertex type 33
  uint32_t colour;
  uint32_t tint;            // second colour, added as specular
  int32_t x, y;             // 16.16 pixels
  int32_t u, v;             // 16.16
  uint32_t q;
};
static_assert(sizeof(background_vertex) == 28, "board record");

enum : int { BACKGROUND_VERTEX_TYPE = 33 };

extern float background_angle;
// Base texture coordinates per corner: top left, top right, bottom left,
// bottom right.
extern float background_u[4];
extern float background_v[4];

void reset_background();  // angle 0, base coordinates (0,0) (1,0) (0,1) (1,1)

// Advances the angle by dt / 10 (wrapping below 2 pi, the excess kept) and
// fills the four corners of a quad covering width x height.
void build_background(float dt, int width, int height, background_vertex quad[4]);

// 2x2 box filter of a width x height 5:6:5 picture into rows of width / 2
// pixels.
void halve_image(uint16_t* dst, const uint16_t* src, int width, int height);
