/*
 * Fills a screen-sized quad whose texture turns while its corners stay put, and shrinks 5:6:5
 * images to half size. Each build advances one shared angle and rotates the shared base
 * coordinates into the caller's four vertices. The base arrays are only read there, so every frame
 * starts again from unrotated corners.
 */
#include "background.h"

#include <cmath>

float background_angle = 0.0f;
float background_u[4] = {0, 1, 0, 1};
float background_v[4] = {0, 0, 1, 1};

static const float kTwoPi = 6.283185307f;

void reset_background() {
  background_angle = 0.0f;
  const float u[4] = {0, 1, 0, 1}, v[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; i++) {
    background_u[i] = u[i];
    background_v[i] = v[i];
  }
}

void build_background(float dt, int width, int height, background_vertex quad[4]) {
  background_angle += dt / 10.0f;
  if (background_angle > kTwoPi) background_angle -= kTwoPi;
  const double c = std::cos(double(background_angle)), s = std::sin(double(background_angle));
  const int32_t xs[4] = {0, width, 0, width}, ys[4] = {0, 0, height, height};
  const uint32_t tints[4] = {0x7F, 0x7F, 0x4F0000, 0x4F0000};
  for (int i = 0; i < 4; i++) {
    // The pivot is (0.5, 0), the middle of the texture's top edge. At a quarter turn the bottom
    // left corner (0, 1) becomes (-0.5, -0.5).
    const double u = background_u[i] - 0.5, v = background_v[i];
    const double u2 = 0.5 + u * c - v * s;
    const double v2 = u * s + v * c;
    background_vertex& q = quad[i];
    q.colour = 0xFFFFFFFFu;
    q.tint = tints[i];
    q.x = int32_t(uint32_t(xs[i]) << 16);
    q.y = int32_t(uint32_t(ys[i]) << 16);
    q.u = int32_t(u2 * 65536.0);
    q.v = int32_t(v2 * 65536.0);
    q.q = 0xFFFFFFu;
  }
}

void halve_image(uint16_t* dst, const uint16_t* src, int width, int height) {
  for (int y = 0; y < height / 2; y++)
    for (int x = 0; x < width / 2; x++) {
      const uint16_t* a = src + size_t(2 * y) * width + 2 * x;
      const uint16_t* b = a + width;
      const unsigned p[4] = {a[0], a[1], b[0], b[1]};
      // Channels are summed apart so that no carry crosses into a neighbouring field. Reds 31, 31,
      // 31 and 30 sum to 123 and give 30, rounded down.
      unsigned r = 0, g = 0, bl = 0;
      for (unsigned v : p) {
        r += v >> 11;
        g += (v >> 5) & 63;
        bl += v & 31;
      }
      dst[size_t(y) * width / 2 + x] = uint16_t((r >> 2) << 11 | (g >> 2) << 5 | (bl >> 2));
    }
}
