// Run-length coded PCX pictures of a size the caller gives: the 128-byte
// header must describe that picture (maker 10, run-length coding, 8 bits,
// three planes for red, green, blue or one plane, the size, lines of width
// bytes); the scan lines follow top to bottom.
#pragma once

#include <cstdint>

// 1 when the file was opened (decoding stops at its end; pixels after that
// point keep their contents), 0 when it cannot be opened and -1 when its
// header describes another picture (out untouched in both).
// When `complete` is given it tells whether every pixel was decoded.
int ReadPcxRgb(const char* name, int width, int height, uint8_t* out, bool* complete = nullptr);
int ReadPcxMono(const char* name, int width, int height, uint8_t* out, bool* complete = nullptr);
