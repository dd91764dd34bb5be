// The texture table: nine PCX pictures in fixed texture objects 1..10 (8 is
// the console strip) and the filter the F4 key switches.
#pragma once

#include <cstdint>

enum : int { kFormatRgba = 16, kFormatLuminance = 18, kFormatAlpha = 19 };

void LoadTextureRGB(unsigned id, const char* name, int width, int height, int format);
void LoadTextureMono(unsigned id, const char* name, int width, int height, int format);
void UploadTextureRGBA(unsigned id, const uint8_t* pixels, int width, int height, int format);
void ToggleTextureFilter();
void SetTextureFilter(int linear);
// 1 while the filter is linear.
int TextureFilterLinear();
void LoadTextures();
void LoadConsoleImage();
