// Run-length coded PCX pictures of a size the caller gives: the 128-byte
// header is skipped, the scan lines follow top to bottom, three planes
// (red, green, blue) or one per line.
#pragma once

#include <cstdint>

// 1 when the file was opened (decoding stops at its end; pixels after that
// point keep their contents), 0 when it cannot be opened (out untouched).
// When `complete` is given it tells whether every pixel was decoded.
int ReadPcxRgb(const char* name, int width, int height, uint8_t* out, bool* complete = nullptr);
int ReadPcxMono(const char* name, int width, int height, uint8_t* out, bool* complete = nullptr);
