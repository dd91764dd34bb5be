// GDI over CPU memory: device contexts (window, memory bitmap, surface),
// fonts and text through SDL2_ttf, DIB sections from BMP data, BitBlt with
// format conversion, colour tables.
#include <windows.h>

#include <plat/core.h>
#include <plat/gdi.h>
#include <plat/native.h>
#include <plat/resources.h>

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace gdi {
namespace {

// Handles are plain pointers, so these tags are how a font is told from a bitmap. The tag has to
// stay the first member of both structs, because as_font and as_bitmap read it through a cast
// before they know the type.
constexpr uint32_t kFontMagic = 0x464F4E54u;    // "FONT"
constexpr uint32_t kBitmapMagic = 0x424D4150u;  // "BMAP"
// Both kinds keep a DcState in ext. They must differ from 1, the kind that state() treats as a
// window DC.
constexpr int kSurfaceDC = 20;
constexpr int kMemoryDC = 21;

// Raised where a font, bitmap or DC is made and lowered where one is deleted, for the leak checks
// in tests.
int g_live = 0;

// Owns the TTF font until DeleteObject. The height is the cell height reported to programs, which
// can be larger than the font's own line height.
struct Font {
  uint32_t magic = kFontMagic;
  TTF_Font* ttf = nullptr;
  int height = 0;
};

// Rows are stored bottom-up and padded to 4 bytes, whichever way the source picture ran. The
// colour table is empty for 24 and 32 bits.
struct Bitmap {
  uint32_t magic = kBitmapMagic;
  int w = 0, h = 0, bpp = 0, stride = 0;
  std::vector<uint8_t> bits;  // bottom-up rows, as in the file
  std::vector<RGBQUAD> colors;
  bool stock = false;
};

// Handed out by SelectObject as the previous object of a memory DC that had no bitmap, so a
// program can select it back later. It has static storage, which is why DeleteObject leaves it
// alone.
Bitmap g_stock_bitmap = [] {
  Bitmap b;
  b.w = b.h = 1;
  b.bpp = 1;
  b.stride = 4;
  b.bits.assign(4, 0);
  b.stock = true;
  return b;
}();

// What a DC remembers between calls. The font, bitmap and surface pixels are borrowed and are not
// freed with the DC. A null font means the system font.
struct DcState {
  Font* font = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  // surface DCs
  uint8_t* bits = nullptr;
  int w = 0, h = 0, pitch = 0;
  Layout layout = Layout::XRGB8888;
  std::vector<PALETTEENTRY> pal;
  // memory DCs
  Bitmap* bitmap = nullptr;
};

std::unordered_map<HDC, DcState> g_window_dcs;

// Finds the state behind a DC, or null for a handle that is not a known DC. Memory and surface DCs
// carry theirs in ext, while a window DC gets an entry with default settings the first time it is
// used.
DcState* state(HDC dc) {
  if (!dc) return nullptr;
  if (dc->magic != 0x44434443u) return nullptr;
  if (dc->kind == kSurfaceDC || dc->kind == kMemoryDC) return static_cast<DcState*>(dc->ext);
  if (dc->kind == 1) return &g_window_dcs[dc];
  return nullptr;
}

Font* as_font(HGDIOBJ o) {
  auto* f = static_cast<Font*>(o);
  // Small values are stock object numbers and not addresses, so they must be turned away before
  // the tag is read.
  if (!o || reinterpret_cast<uintptr_t>(o) < 0x10000) return nullptr;
  return f->magic == kFontMagic ? f : nullptr;
}
Bitmap* as_bitmap(HGDIOBJ o) {
  if (o == &g_stock_bitmap) return &g_stock_bitmap;
  if (!o || reinterpret_cast<uintptr_t>(o) < 0x10000) return nullptr;
  auto* b = static_cast<Bitmap*>(o);
  return b->magic == kBitmapMagic ? b : nullptr;
}

bool ttf_ready() {
  // -1 means not tried yet. The outcome is kept, so a failed start is not attempted again.
  static int ok = -1;
  if (ok < 0) ok = (TTF_WasInit() || TTF_Init() == 0) ? 1 : 0;
  return ok == 1;
}

// Maps a face name to an installed Liberation file by looking for parts of the name, and returns
// an empty string when no file can be opened. "Times New Roman" gives the serif face.
std::string font_file(const char* face) {
  std::string f = face ? face : "";
  std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const char* name = "LiberationSans-Regular.ttf";
  if (f.find("times") != std::string::npos || f.find("serif") != std::string::npos) {
    // "MS Sans Serif" contains "serif" too, so "sans" has to veto the serif face.
    if (f.find("sans") == std::string::npos) name = "LiberationSerif-Regular.ttf";
  }
  // Tested last, so a name with a monospace word wins over the serif choice.
  if (f.find("courier") != std::string::npos || f.find("mono") != std::string::npos ||
      f.find("fixed") != std::string::npos)
    name = "LiberationMono-Regular.ttf";
  for (const char* dir : {"/usr/share/fonts/truetype/liberation2/", "/usr/share/fonts/truetype/liberation/"}) {
    std::string p = std::string(dir) + name;
    if (std::FILE* fp = std::fopen(p.c_str(), "rb")) {
      std::fclose(fp);
      return p;
    }
  }
  return {};
}

// ---- pixel access ----------------------------------------------------------
int bytes_of(Layout l) {
  switch (l) {
    case Layout::RGB565:
    case Layout::ARGB1555:
    case Layout::ARGB4444: return 2;
    case Layout::XRGB8888: return 4;
    case Layout::PAL8: return 1;
  }
  return 4;
}

// Picks the entry with the smallest squared distance in red, green and blue. On a tie the lower
// index wins, and an empty palette gives 0.
int nearest(const std::vector<PALETTEENTRY>& pal, uint8_t r, uint8_t g, uint8_t b) {
  int best = 0;
  long bestd = -1;
  for (size_t i = 0; i < pal.size(); ++i) {
    long dr = pal[i].peRed - r, dg = pal[i].peGreen - g, db = pal[i].peBlue - b;
    long d = dr * dr + dg * dg + db * db;
    if (bestd < 0 || d < bestd) {
      bestd = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

// Writes one packed pixel, low byte first. It does no bounds check, so callers clip x and y to the
// surface beforehand.
void put(DcState& s, int x, int y, uint32_t v) {
  uint8_t* p = s.bits + static_cast<ptrdiff_t>(y) * s.pitch + static_cast<ptrdiff_t>(x) * bytes_of(s.layout);
  switch (bytes_of(s.layout)) {
    case 1: p[0] = static_cast<uint8_t>(v); break;
    case 2: p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); break;
    default:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = static_cast<uint8_t>(v >> 24);
  }
}

// The rectangle is clipped to the surface first, with right and bottom exclusive. An empty or
// inverted one leaves the loops without a pass.
void fill(DcState& s, RECT r, uint32_t v) {
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, s.w);
  r.bottom = std::min<LONG>(r.bottom, s.h);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) put(s, x, y, v);
}

// Reads pixel (x, y) (top-down row y) of a bitmap as r, g, b.
void bitmap_rgb(const Bitmap& b, int x, int y, uint8_t& r, uint8_t& g, uint8_t& bl) {
  // Turns the top-down y into a bottom-up row: with a height of 10, y = 0 reads stored row 9.
  const uint8_t* row = b.bits.data() + static_cast<size_t>(b.h - 1 - y) * b.stride;
  switch (b.bpp) {
    case 24: bl = row[x * 3]; g = row[x * 3 + 1]; r = row[x * 3 + 2]; return;
    case 32: bl = row[x * 4]; g = row[x * 4 + 1]; r = row[x * 4 + 2]; return;
    case 8: {
      size_t i = row[x];
      // An index past the end of the colour table reads as black.
      if (i < b.colors.size()) { r = b.colors[i].rgbRed; g = b.colors[i].rgbGreen; bl = b.colors[i].rgbBlue; }
      else r = g = bl = 0;
      return;
    }
    case 4: {
      // The high half of the byte is the left pixel, so even x takes the upper four bits.
      size_t i = (x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4);
      if (i < b.colors.size()) { r = b.colors[i].rgbRed; g = b.colors[i].rgbGreen; bl = b.colors[i].rgbBlue; }
      else r = g = bl = 0;
      return;
    }
    default: {
      // The top bit of a byte is its leftmost pixel.
      bool on = (row[x / 8] >> (7 - (x & 7))) & 1;
      r = g = bl = on ? 255 : 0;
    }
  }
}

// Drops the low bits of each channel without rounding. For RGB565, (255, 128, 0) becomes 31, 32
// and 0, which packs to 0xFC00. The two formats with alpha get it fully set, so drawn pixels are
// opaque.
uint32_t pack_rgb(uint8_t r, uint8_t g, uint8_t b, Layout l, const std::vector<PALETTEENTRY>& pal) {
  switch (l) {
    case Layout::RGB565: return static_cast<uint32_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    case Layout::XRGB8888: return (static_cast<uint32_t>(r) << 16) | (g << 8) | b;
    case Layout::ARGB1555: return 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case Layout::ARGB4444: return 0xF000u | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    case Layout::PAL8: return static_cast<uint32_t>(nearest(pal, r, g, b));
  }
  return 0;
}

// ---- BMP data -------------------------------------------------------------
uint32_t rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Parses a BMP (with or without its 14-byte file header). Uncompressed 1-,
// 4-, 8-, 24- and 32-bit pictures; bottom-up or top-down (stored bottom-up).
Bitmap* parse_bmp(const uint8_t* data, size_t size, const char* what) {
  size_t base = 0;
  size_t off_bits = 0;
  // Files begin with a header that gives the pixel offset. Data without it leaves off_bits at 0,
  // and the pixels are then taken to follow the colour table.
  if (size >= 14 && data[0] == 'B' && data[1] == 'M') {
    off_bits = rd32(data + 10);
    base = 14;
  }
  if (size < base + 40) {
    plat::log("LoadImage: %s is not a bitmap (too short)", what);
    return nullptr;
  }
  const uint8_t* h = data + base;
  uint32_t hs = rd32(h);
  int32_t w = static_cast<int32_t>(rd32(h + 4)), ht = static_cast<int32_t>(rd32(h + 8));
  int bpp = rd16(h + 14);
  uint32_t comp = rd32(h + 16), used = rd32(h + 32);
  // INT32_MIN is refused before std::abs, which cannot represent its positive value. The limit of
  // 16384 each way keeps the pixel data at or below 1 GiB, so the stride fits an int.
  if (hs < 40 || hs > size - base || w <= 0 || ht == 0 || ht == INT32_MIN || w > 16384 || std::abs(ht) > 16384 ||
      comp != BI_RGB || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)) {
    plat::log("LoadImage: %s is not an uncompressed bitmap", what);
    return nullptr;
  }
  bool top_down = ht < 0;
  int hh = std::abs(ht);
  // A count of zero means a full table, for example 16 entries at 4 bits.
  size_t ncol = bpp <= 8 ? (used ? used : (1u << bpp)) : 0;
  if (ncol > 256) ncol = 256;
  size_t ctab = base + hs;
  if (ctab + ncol * 4 > size) {
    plat::log("LoadImage: %s has a short colour table", what);
    return nullptr;
  }
  // Rows are rounded up to 4 bytes: 3 pixels at 24 bits are 72 bits, which gives 12 bytes.
  size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  size_t pix = off_bits ? off_bits : ctab + ncol * 4;
  // The offset is compared first, so the subtraction cannot wrap below zero.
  if (pix > size || stride * hh > size - pix) {
    plat::log("LoadImage: %s is shorter than its pixels", what);
    return nullptr;
  }
  auto* b = new Bitmap;
  b->w = w;
  b->h = hh;
  b->bpp = bpp;
  b->stride = static_cast<int>(stride);
  b->bits.resize(stride * hh);
  for (int y = 0; y < hh; ++y) {
    // A top-down picture is flipped while copying. With 4 rows, stored row 0 comes from source row
    // 3.
    int src = top_down ? hh - 1 - y : y;
    std::memcpy(&b->bits[stride * y], data + pix + stride * src, stride);
  }
  for (size_t i = 0; i < ncol; ++i) {
    const uint8_t* c = data + ctab + i * 4;
    b->colors.push_back(RGBQUAD{c[0], c[1], c[2], 0});
  }
  ++g_live;
  return b;
}

// The DC owns the copy of the state placed in ext, so whoever deletes the DC deletes that first.
HDC make_dc(int kind, DcState st) {
  auto* dc = new HDC__;
  dc->kind = kind;
  dc->ext = new DcState(std::move(st));
  ++g_live;
  return dc;
}

}  // namespace

// The pixels stay the caller's and must outlive the DC. A pitch shorter than one row is refused,
// which also rules out negative pitches. The palette is copied, so the caller's array may go away.
HDC create_surface_dc(void* bits, int w, int h, int pitch, Layout layout, const PALETTEENTRY* pal, int npal) {
  if (!bits || w <= 0 || h <= 0 || pitch < w * bytes_of(layout)) return nullptr;
  DcState s;
  s.bits = static_cast<uint8_t*>(bits);
  s.w = w;
  s.h = h;
  s.pitch = pitch;
  s.layout = layout;
  if (pal && npal > 0) s.pal.assign(pal, pal + std::min(npal, 256));
  return make_dc(kSurfaceDC, std::move(s));
}

// Ignores handles that are not surface DCs. The pixels themselves are not touched.
void delete_surface_dc(HDC dc) {
  if (!dc || dc->magic != 0x44434443u || dc->kind != kSurfaceDC) return;
  delete static_cast<DcState*>(dc->ext);
  dc->magic = 0;
  delete dc;
  --g_live;
}

uint32_t pack(COLORREF c, Layout layout, const PALETTEENTRY* pal, int npal) {
  std::vector<PALETTEENTRY> p;
  if (pal && npal > 0) p.assign(pal, pal + npal);
  return pack_rgb(GetRValue(c), GetGValue(c), GetBValue(c), layout, p);
}

namespace test {
int live_objects() { return g_live; }
}  // namespace test

}  // namespace gdi

using namespace gdi;

extern "C" {

HFONT WINAPI CreateFontA(int height, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                         LPCSTR face) {
  if (!ttf_ready()) return nullptr;
  std::string file = font_file(face);
  if (file.empty()) {
    plat::log("CreateFont: no font file for \"%s\"", face ? face : "");
    return nullptr;
  }
  int want = height == 0 ? 16 : std::abs(height);
  TTF_Font* best = nullptr;
  // Opens the font at growing sizes and keeps the last one that fits. The first size that is too
  // tall ends the search, and the previous best is closed as soon as a larger one fits.
  if (height > 0) {
    // The cell height: the largest point size whose line height fits.
    for (int pt = 1; pt <= 400; ++pt) {
      TTF_Font* f = TTF_OpenFont(file.c_str(), pt);
      if (!f) break;
      if (TTF_FontHeight(f) > want) {
        TTF_CloseFont(f);
        break;
      }
      if (best) TTF_CloseFont(best);
      best = f;
    }
  }
  // Reached for zero and negative heights, and when not even 1 point fits. The wanted height then
  // serves as the point size.
  if (!best) best = TTF_OpenFont(file.c_str(), std::max(1, want));
  if (!best) return nullptr;
  auto* f = new Font;
  f->ttf = best;
  // A positive request is kept as the cell height even when the chosen font is a little shorter,
  // so text extents and opaque backgrounds match what was asked for.
  f->height = height > 0 ? height : TTF_FontHeight(best);
  ++g_live;
  return reinterpret_cast<HFONT>(f);
}

// Returns what was selected before, so that the program can put it back, or null when the object
// cannot go into this DC. The DC does not take ownership.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ obj) {
  DcState* s = state(dc);
  if (!s) return nullptr;
  if (Font* f = as_font(obj)) {
    // With no font selected the stock handle is returned, and selecting that handle later clears
    // the font again.
    HGDIOBJ prev = s->font ? static_cast<HGDIOBJ>(s->font) : GetStockObject(SYSTEM_FONT);
    s->font = f;
    return prev;
  }
  if (Bitmap* b = as_bitmap(obj)) {
    // Only memory DCs hold a bitmap, since surface DCs already have their pixels.
    if (dc->kind != kMemoryDC) return nullptr;
    HGDIOBJ prev = s->bitmap ? static_cast<HGDIOBJ>(s->bitmap) : static_cast<HGDIOBJ>(&g_stock_bitmap);
    s->bitmap = b;
    return prev;
  }
  uintptr_t v = reinterpret_cast<uintptr_t>(obj);
  if (v >= 0xF000 && v < 0xF100) {  // stock objects
    if (v == 0xF000 + SYSTEM_FONT || v == 0xF000 + DEFAULT_GUI_FONT || v == 0xF000 + ANSI_VAR_FONT) {
      HGDIOBJ prev = s->font ? static_cast<HGDIOBJ>(s->font) : obj;
      // Null makes dc_font fall back to the shared system font.
      s->font = nullptr;
      return prev;
    }
    return obj;
  }
  return nullptr;
}

BOOL WINAPI DeleteObject(HGDIOBJ obj) {
  if (Font* f = as_font(obj)) {
    TTF_CloseFont(f->ttf);
    f->magic = 0;
    delete f;
    --g_live;
    // The state of a window DC outlasts a font selected into it, so the pointer is cleared and
    // later calls use the system font.
    for (auto& [dc, s] : g_window_dcs)
      if (s.font == f) s.font = nullptr;
    return TRUE;
  }
  if (Bitmap* b = as_bitmap(obj)) {
    if (b->stock) return TRUE;
    b->magic = 0;
    delete b;
    --g_live;
    return TRUE;
  }
  // Deleting a stock object succeeds without doing anything, and other unknown values fail.
  return reinterpret_cast<uintptr_t>(obj) >= 0xF000 && reinterpret_cast<uintptr_t>(obj) < 0xF100;
}

int WINAPI GetObjectA(HGDIOBJ obj, int size, LPVOID out) {
  if (Bitmap* b = as_bitmap(obj)) {
    // A null buffer asks for the size needed. A buffer that is too small gets nothing and a result
    // of 0.
    if (!out) return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = b->w;
    bm.bmHeight = b->h;
    bm.bmWidthBytes = b->stride;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(b->bpp);
    bm.bmBits = b->bits.data();
    std::memcpy(out, &bm, sizeof bm);
    return static_cast<int>(sizeof bm);
  }
  return 0;
}

// Gives the selected font, or a system font made on first use and shared by all DCs. If making it
// fails the pointer stays null, and the next call tries again.
static TTF_Font* dc_font(DcState* s) {
  if (s->font) return s->font->ttf;
  static Font* sys = nullptr;
  if (!sys) {
    HFONT f = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    sys = as_font(f);
    // CreateFontA counted it, and without this a test that drew text with no font selected would
    // seem to leak one object.
    if (sys) --g_live;  // the system font is not the program's
  }
  return sys ? sys->ttf : nullptr;
}

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR s, int n, LPSIZE out) {
  DcState* st = state(dc);
  if (!st || !out || n < 0 || (n > 0 && !s)) return FALSE;
  TTF_Font* f = dc_font(st);
  if (!f) return FALSE;
  // The text need not end in a zero byte, so exactly n characters are copied into a string that
  // does.
  std::string t(s ? s : "", static_cast<size_t>(n));
  int w = 0, h = 0;
  // Empty text skips the measurement and reports width 0 with the normal cell height.
  if (!t.empty() && TTF_SizeText(f, t.c_str(), &w, &h) != 0) return FALSE;
  out->cx = w;
  out->cy = st->font ? st->font->height : TTF_FontHeight(f);
  return TRUE;
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF c) {
  DcState* s = state(dc);
  if (!s) return CLR_INVALID;
  COLORREF p = s->text;
  s->text = c;
  return p;
}
COLORREF WINAPI SetBkColor(HDC dc, COLORREF c) {
  DcState* s = state(dc);
  if (!s) return CLR_INVALID;
  COLORREF p = s->bk;
  s->bk = c;
  return p;
}
int WINAPI SetBkMode(HDC dc, int mode) {
  DcState* s = state(dc);
  // An unknown mode changes nothing and returns 0, which is neither of the two valid modes.
  if (!s || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  int p = s->bk_mode;
  s->bk_mode = mode;
  return p;
}

// The drawable pixels behind a DC: a surface, or a memory DC's 24/32-bit
// bitmap is not drawn into by text (nobody does that here).
BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rc, LPCSTR s, UINT n, const INT*) {
  DcState* st = state(dc);
  if (!st) return FALSE;
  if (dc->kind != kSurfaceDC) return TRUE;  // window DCs: the window shows DirectDraw's pictures only
  // Both colours are packed once up front, so a palette search is not repeated for each pixel.
  uint32_t bk = pack_rgb(GetRValue(st->bk), GetGValue(st->bk), GetBValue(st->bk), st->layout, st->pal);
  uint32_t fg = pack_rgb(GetRValue(st->text), GetGValue(st->text), GetBValue(st->text), st->layout, st->pal);
  // Filled before the text is looked at, so a call without text can be used to clear a rectangle.
  if ((options & ETO_OPAQUE) && rc) fill(*st, *rc, bk);
  if (!s || n == 0) return TRUE;
  TTF_Font* f = dc_font(st);
  if (!f) return FALSE;
  std::string t(s, n);
  int tw = 0, th = 0;
  TTF_SizeText(f, t.c_str(), &tw, &th);
  int cell_h = st->font ? st->font->height : TTF_FontHeight(f);
  // Starts as the whole surface and can only shrink, which keeps the writes below within the pixel
  // memory.
  RECT clip{0, 0, st->w, st->h};
  if ((options & ETO_CLIPPED) && rc) {
    clip.left = std::max(clip.left, rc->left);
    clip.top = std::max(clip.top, rc->top);
    clip.right = std::min(clip.right, rc->right);
    clip.bottom = std::min(clip.bottom, rc->bottom);
  }
  // In opaque mode a box as wide as the text and one cell high is painted first, clipped like the
  // glyphs.
  if (st->bk_mode == OPAQUE) {
    RECT cell{std::max<LONG>(x, clip.left), std::max<LONG>(y, clip.top), std::min<LONG>(x + tw, clip.right),
              std::min<LONG>(y + cell_h, clip.bottom)};
    fill(*st, cell, bk);
  }
  SDL_Color white{255, 255, 255, 255};
  // The solid renderer gives one byte per pixel with 0 as background. White is only a placeholder,
  // since set pixels are written in fg.
  SDL_Surface* g = TTF_RenderText_Solid(f, t.c_str(), white);
  if (!g) return FALSE;
  SDL_LockSurface(g);
  for (int gy = 0; gy < g->h; ++gy) {
    int py = y + gy;
    if (py < clip.top || py >= clip.bottom) continue;
    const uint8_t* row = static_cast<const uint8_t*>(g->pixels) + static_cast<ptrdiff_t>(gy) * g->pitch;
    for (int gx = 0; gx < g->w; ++gx) {
      int px = x + gx;
      if (px < clip.left || px >= clip.right) continue;
      if (row[gx] != 0) put(*st, px, py, fg);
    }
  }
  SDL_UnlockSurface(g);
  SDL_FreeSurface(g);
  return TRUE;
}

BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR s, int n) {
  // A negative length is refused here because the cast would turn it into a huge count.
  return n < 0 ? FALSE : ExtTextOutA(dc, x, y, 0, nullptr, s, static_cast<UINT>(n), nullptr);
}

// The DC passed in is ignored. The new one has no bitmap, so BitBlt from it fails until one is
// selected.
HDC WINAPI CreateCompatibleDC(HDC) { return make_dc(kMemoryDC, DcState{}); }

BOOL WINAPI DeleteDC(HDC dc) {
  // Other kinds of DC are refused. A bitmap still selected is not deleted with the DC.
  if (!dc || dc->magic != 0x44434443u || dc->kind != kMemoryDC) return FALSE;
  delete static_cast<DcState*>(dc->ext);
  dc->magic = 0;
  delete dc;
  --g_live;
  return TRUE;
}

// Copies without scaling, and only SRCCOPY onto a surface DC writes pixels. A memory bitmap is
// converted to the surface's layout, while a surface source must already share it.
BOOL WINAPI BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  DcState* d = state(dst);
  DcState* s = state(src);
  if (!d || !s || rop != SRCCOPY || w < 0 || h < 0) return FALSE;
  if (dst->kind != kSurfaceDC) return dst->kind == 1;  // window DCs show nothing of GDI
  if (src->kind == kMemoryDC) {
    Bitmap* b = s->bitmap;
    if (!b || b->stock) return FALSE;
    for (int j = 0; j < h; ++j) {
      int dy = y + j, syy = sy + j;
      // Rows and columns outside either picture are skipped one by one, so the rest stay aligned.
      // With x = -2, the first two source columns are dropped and column sx + 2 lands at 0.
      if (dy < 0 || dy >= d->h || syy < 0 || syy >= b->h) continue;
      for (int i = 0; i < w; ++i) {
        int dx = x + i, sxx = sx + i;
        if (dx < 0 || dx >= d->w || sxx < 0 || sxx >= b->w) continue;
        uint8_t r, g, bl;
        bitmap_rgb(*b, sxx, syy, r, g, bl);
        put(*d, dx, dy, pack_rgb(r, g, bl, d->layout, d->pal));
      }
    }
    return TRUE;
  }
  // Pixels are copied as they are. For PAL8 that means the indices, without comparing the two
  // palettes.
  if (src->kind == kSurfaceDC && s->layout == d->layout) {
    int bpp = bytes_of(d->layout);
    for (int j = 0; j < h; ++j) {
      int dy = y + j, syy = sy + j;
      if (dy < 0 || dy >= d->h || syy < 0 || syy >= s->h) continue;
      for (int i = 0; i < w; ++i) {
        int dx = x + i, sxx = sx + i;
        if (dx < 0 || dx >= d->w || sxx < 0 || sxx >= s->w) continue;
        std::memcpy(d->bits + static_cast<ptrdiff_t>(dy) * d->pitch + dx * bpp,
                    s->bits + static_cast<ptrdiff_t>(syy) * s->pitch + sxx * bpp, static_cast<size_t>(bpp));
      }
    }
    return TRUE;
  }
  return FALSE;
}

UINT WINAPI GetDIBColorTable(HDC dc, UINT start, UINT n, RGBQUAD* out) {
  DcState* s = state(dc);
  if (!s || !s->bitmap || !out) return 0;
  const auto& c = s->bitmap->colors;
  // Besides giving 0 past the end, this keeps the unsigned subtraction below from wrapping. With
  // 16 colours, start 10 and n 256, 6 entries are copied.
  if (start >= c.size()) return 0;
  UINT k = std::min<UINT>(n, static_cast<UINT>(c.size()) - start);
  std::memcpy(out, c.data() + start, k * sizeof(RGBQUAD));
  return k;
}

// Loads a bitmap from a file or from the program's resources at its own size, since the requested
// width and height are ignored. The caller owns the result and frees it with DeleteObject.
HANDLE WINAPI LoadImageA(HINSTANCE, LPCSTR name, UINT type, int, int, UINT flags) {
  if (type != IMAGE_BITMAP || !name) return nullptr;
  // A resource name can be a number in place of a pointer, so it must not be read as text. This
  // string is used for log messages.
  std::string what = IS_INTRESOURCE(name) ? plat::res::key(name) : std::string(name);
  if (flags & LR_LOADFROMFILE) {
    if (IS_INTRESOURCE(name)) return nullptr;
    std::ifstream in(name, std::ios::binary);
    if (!in) return nullptr;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_bmp(data.data(), data.size(), what.c_str());
  }
  plat::res::Entry e;
  if (!plat::res::find(RT_BITMAP, name, e)) return nullptr;
  return parse_bmp(e.data, e.size, what.c_str());
}

HBITMAP WINAPI LoadBitmapA(HINSTANCE inst, LPCSTR name) {
  // LR_LOADFROMFILE is absent, so the name is looked up in the resources.
  return static_cast<HBITMAP>(LoadImageA(inst, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

}  // extern "C"
