// The console picture and the three bar gauges painted into it.
#pragma once

#include <cstdint>

constexpr int kConsoleWidth = 256;
constexpr int kConsoleHeight = 64;

// 256 x 64 pixels, bytes red, green, blue, alpha; pixel (c, r) at word 256 r + c.
uint8_t* ConsoleImage();
void SetConsolePixel(int column, int row, uint32_t color);
uint32_t ConsolePixel(int column, int row);
// Paints the health, engine-speed and airspeed bars and the two marks.
void UpdateConsoleGauges(float frameTime);
// The same from explicit values (speed and air as |value|).
void PaintGauges(float health, float speed, float air);
