/*
 * Paints three vertical bars into a shared static RGBA byte image. UpdateConsoleGauges reads the
 * gauge values, scales the airspeed and passes them to PaintGauges, which writes through Put; the
 * bars and SetConsolePixel change the same bytes that ConsoleImage returns.
 */
#include "gauges.h"

#include "dynamics.h"

#include <cmath>
#include <cstring>

namespace {

uint8_t Image[kConsoleWidth * kConsoleHeight * 4];

// Does no range check, so callers must stay inside 256 x 64.
void Put(int c, int r, int red, int green, int blue, int alpha) {
  uint8_t* px = &Image[(static_cast<size_t>(r) * kConsoleWidth + c) * 4];
  px[0] = static_cast<uint8_t>(red);
  px[1] = static_cast<uint8_t>(green);
  px[2] = static_cast<uint8_t>(blue);
  px[3] = static_cast<uint8_t>(alpha);
}

}  // namespace

uint8_t* ConsoleImage() { return Image; }

void SetConsolePixel(int column, int row, uint32_t color) {
  if (column < 0 || column >= kConsoleWidth || row < 0 || row >= kConsoleHeight) return;
  Put(column, row, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, color >> 24);
}

uint32_t ConsolePixel(int column, int row) {
  const uint8_t* px = &Image[(static_cast<size_t>(row) * kConsoleWidth + column) * 4];
  return px[0] | (px[1] << 8) | (px[2] << 16) | (uint32_t(px[3]) << 24);
}

void PaintGauges(float health, float speed, float air) {
  for (int r = 6; r <= 58; ++r) {
    // Falls from 1 at row 6 to 0 at row 58. A health of 0.5 leaves row 32 (g = 0.5) black and
    // lights rows 33 to 58.
    float g = (58 - r) / 52.0f;
    int v = static_cast<int>(255 * g);
    int w = static_cast<int>(255 * g * 0.5f + 127.5f);
    int u = static_cast<int>(255 * g / 1.5f + 63.5f);
    for (int c = 6; c <= 9; ++c)
      if (g < health) Put(c, r, v, v, 255, 255); else Put(c, r, 0, 0, 0, 255);
    for (int c = 26; c <= 29; ++c)
      if (g < speed) Put(c, r, 255, w, v, 255); else Put(c, r, 0, 0, 0, 255);
    for (int c = 45; c <= 48; ++c)
      if (g < air) Put(c, r, v, w, u, 255); else Put(c, r, 0, 0, 0, 255);
  }
  // The marks go on last, because the air bar repaints their columns.
  for (int c = 45; c <= 48; ++c) {
    Put(c, 30, 127, 127, 127, 255);
    Put(c, 8, 127, 0, 0, 255);
  }
}

void UpdateConsoleGauges(float) {
  float speed = std::fabs(GetSpeedGauge());
  // An airspeed of 300 gives 0.5, half the bar.
  float air = std::fabs(static_cast<float>(GetAirspeedGauge() * (1.0 / 600)));
  PaintGauges(GetHealthGauge(), speed, air);
}
