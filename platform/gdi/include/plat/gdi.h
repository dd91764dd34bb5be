// The GDI layer's services for other layers (DirectDraw's GetDC) and tests.
#pragma once

#include <windows.h>

#include <cstdint>

namespace gdi {

// Pixel layouts a surface DC can draw into.
enum class Layout { RGB565, XRGB8888, ARGB1555, ARGB4444, PAL8 };

// A DC over `bits` (w x h pixels, rows `pitch` bytes apart, row 0 the top).
// PAL8 surfaces take the palette (up to 256 entries, copied); text and
// blits pick the nearest entry. Delete it with delete_surface_dc.
HDC create_surface_dc(void* bits, int w, int h, int pitch, Layout layout, const PALETTEENTRY* pal = nullptr,
                      int npal = 0);
void delete_surface_dc(HDC dc);

// A COLORREF in a layout (truncation; PAL8: the nearest palette entry).
uint32_t pack(COLORREF c, Layout layout, const PALETTEENTRY* pal = nullptr, int npal = 0);

namespace test {
// Fonts, bitmaps and DCs made by this layer and not yet deleted.
int live_objects();
}  // namespace test

}  // namespace gdi
