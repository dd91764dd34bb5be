// Picture regions and the 256 x 256 canvas.
#include <cstdio>
#include <cstring>

#include "world.h"

// Loads a 128 x 128 picture, registers it as a region that can be found by point or id, and copies
// it into the top-left quarter of a zeroed canvas. The region list owns the picture buffer and
// regions merely point into it, so they are valid until ReleaseRegionPicture. NextCanvasByte then
// hands out the canvas byte by byte through a shared cursor.
CRegionList* g_regionList = nullptr;
unsigned char* g_canvas = nullptr;
int g_canvasCursor = 0;

void CRegionList::Add(int left, int top, int right, int bottom, const unsigned char* pixels, int id) {
  CRegion* r = new CRegion;
  r->m_left = left;
  r->m_top = top;
  r->m_right = right;
  r->m_bottom = bottom;
  // Both edges belong to the region, so 0 .. 127 is 128 pixels wide.
  r->m_width = right - left + 1;
  r->m_height = bottom - top + 1;
  r->m_id = id;
  r->m_pixels = pixels;
  AddTail(r);
}

// The first match in list order wins where regions overlap. The edges are whole numbers, so x =
// 127.5 is already outside a region whose right edge is 127.
CRegion* CRegionList::FindAt(float x, float y) {
  for (CRegion* r = head; r; r = static_cast<CRegion*>(r->next))
    if (r->m_left <= x && x <= r->m_right && r->m_top <= y && y <= r->m_bottom) return r;
  return nullptr;
}

CRegion* CRegionList::FindById(int id) {
  for (CRegion* r = head; r; r = static_cast<CRegion*>(r->next))
    if (r->m_id == id) return r;
  return nullptr;
}

CRegionList::~CRegionList() { delete[] m_picture; }

namespace {
uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
}  // namespace

// The buffer must hold headerBytes + 3 * n * n bytes. It is zeroed first and again when a check
// fails, so after a null return for a missing or unsuitable file the caller still has black pixels
// to use.
unsigned char* ReadPictureFile(unsigned char* buffer, const char* name, int n, int headerBytes) {
  if (!buffer || n <= 0 || headerBytes < 54) return nullptr;
  const size_t total = static_cast<size_t>(headerBytes) + 3u * static_cast<size_t>(n) * static_cast<size_t>(n);
  std::memset(buffer, 0, total);
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return nullptr;
  size_t got = std::fread(buffer, 1, total, f);
  std::fclose(f);
  // An uncompressed 24-bit picture of n x n pixels whose rows follow the
  // 54-byte headers (n * 3 is a multiple of 4 for the sizes used here).
  bool ok = got == total && buffer[0] == 'B' && buffer[1] == 'M' && U32(buffer + 10) == 54u &&
            static_cast<int32_t>(U32(buffer + 18)) == n &&
            (static_cast<int32_t>(U32(buffer + 22)) == n || static_cast<int32_t>(U32(buffer + 22)) == -n) &&
            U16(buffer + 28) == 24 && U32(buffer + 30) == 0 && (3 * n) % 4 == 0;
  if (!ok) {
    std::memset(buffer, 0, total);
    std::fprintf(stderr, "%s: not a %dx%d 24-bit picture\n", name, n, n);
    return nullptr;
  }
  return buffer + 54;
}

bool LoadRegionPicture(const char* name) {
  ReleaseRegionPicture();
  g_regionList = new CRegionList;
  g_regionList->m_canvasWidth = g_regionList->m_canvasHeight = 256;
  const int n = 128, header = 54;
  unsigned char* buffer = new unsigned char[header + 3 * n * n];
  g_regionList->m_picture = buffer;
  unsigned char* pixels = ReadPictureFile(buffer, name, n, header);
  g_regionList->Add(0, 0, 127, 127, buffer + 54, 1);
  const int w = g_regionList->m_canvasWidth;
  g_canvas = new unsigned char[w * w * 3]();
  g_canvasCursor = 0;
  // The canvas rows are twice as long as the picture's: row 1 goes from picture byte 384 to canvas
  // byte 768.
  for (int row = 0; row < n; ++row) std::memcpy(g_canvas + row * w * 3, buffer + 54 + row * n * 3, n * 3);
  return pixels != nullptr;
}

// Gives 0 once the canvas is used up, which looks the same as a black byte, so callers have to
// count for themselves.
int NextCanvasByte() {
  if (!g_canvas || !g_regionList) return 0;
  const int size = g_regionList->m_canvasWidth * g_regionList->m_canvasWidth * 3;
  if (g_canvasCursor < 0 || g_canvasCursor >= size) return 0;
  return g_canvas[g_canvasCursor++];
}

void ReleaseRegionPicture() {
  delete g_regionList;
  g_regionList = nullptr;
  delete[] g_canvas;
  g_canvas = nullptr;
  g_canvasCursor = 0;
}
