// DirectDraw and Direct3D objects: reference counts, the live-object
// registry and orphans, surfaces in CPU memory, blits, attach, Flip and the
// primary Blt, clippers, palettes, Lock and GetDC; the Direct3D interface,
// device (state store, CPU transform and lighting, GL draws or a trace),
// viewports, lights, materials and texture handles.
#include <d3d.h>

#include <plat/core.h>
#include <plat/d3d_test.h>
#include <plat/display.h>
#include <plat/gdi.h>
#include <plat/native.h>
#include <plat/present.h>

#include "glr.h"
#include "tnl.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const GUID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectDrawSurface = {0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectDrawSurface2 = {0x57805885, 0x6EEC, 0x11CF, {0x94, 0x41, 0xA8, 0x23, 0x03, 0xC1, 0x0E, 0x27}};
const GUID IID_IDirect3D2 = {0x6AAE1EC1, 0x662A, 0x11D0, {0x88, 0x9D, 0x00, 0xAA, 0x00, 0xBB, 0xB7, 0x6A}};
const GUID IID_IDirect3DTexture2 = {0x93281502, 0x8CF8, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
static const GUID kHardwareDevice = {0x42B1D0E0, 0x0001, 0x11D0, {0x62, 0x72, 0x75, 0x6D, 0x6C, 0x79, 0x00, 0x01}};

namespace dd {

bool plat_failing_env(const std::string& call);

// ---------------------------------------------------------------------------
// Test controls and the registry
namespace {

std::set<std::string> g_fail;
std::vector<DDPIXELFORMAT> g_formats;
bool g_formats_set = false;
bool g_hardware = true;
long g_budget = -1;
long g_vidmem_used = 0;
std::vector<std::string> g_trace;
int g_force_record = -1;

bool failing(const std::string& call) {
  return g_fail.count(call) != 0 || plat_failing_env(call);
}

}  // namespace

bool plat_failing_env(const std::string& call) {
  static std::set<std::string> env = [] {
    std::set<std::string> s;
    for (const auto& c : plat::options().d3d_fail) s.insert(c);
    return s;
  }();
  return env.count(call) != 0;
}

enum class Fmt { None, RGB565, XRGB8888, ARGB1555, ARGB4444, PAL8, Z16 };

DDPIXELFORMAT pf_of(Fmt f) {
  DDPIXELFORMAT p{};
  p.dwSize = sizeof p;
  switch (f) {
    case Fmt::RGB565: p.dwFlags = DDPF_RGB; p.dwRGBBitCount = 16; p.dwRBitMask = 0xF800; p.dwGBitMask = 0x07E0; p.dwBBitMask = 0x001F; break;
    case Fmt::XRGB8888: p.dwFlags = DDPF_RGB; p.dwRGBBitCount = 32; p.dwRBitMask = 0xFF0000; p.dwGBitMask = 0xFF00; p.dwBBitMask = 0xFF; break;
    case Fmt::ARGB1555: p.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS; p.dwRGBBitCount = 16; p.dwRBitMask = 0x7C00; p.dwGBitMask = 0x03E0; p.dwBBitMask = 0x001F; p.dwRGBAlphaBitMask = 0x8000; break;
    case Fmt::ARGB4444: p.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS; p.dwRGBBitCount = 16; p.dwRBitMask = 0x0F00; p.dwGBitMask = 0x00F0; p.dwBBitMask = 0x000F; p.dwRGBAlphaBitMask = 0xF000; break;
    case Fmt::PAL8: p.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8; p.dwRGBBitCount = 8; break;
    case Fmt::Z16: p.dwFlags = DDPF_ZBUFFER; p.dwRGBBitCount = 16; break;
    case Fmt::None: break;
  }
  return p;
}

Fmt fmt_of(const DDPIXELFORMAT& p) {
  for (Fmt f : {Fmt::RGB565, Fmt::XRGB8888, Fmt::ARGB1555, Fmt::ARGB4444, Fmt::PAL8}) {
    DDPIXELFORMAT q = pf_of(f);
    if (p.dwFlags == q.dwFlags && p.dwRGBBitCount == q.dwRGBBitCount && p.dwRBitMask == q.dwRBitMask &&
        p.dwGBitMask == q.dwGBitMask && p.dwBBitMask == q.dwBBitMask && p.dwRGBAlphaBitMask == q.dwRGBAlphaBitMask)
      return f;
  }
  return Fmt::None;
}

int bytes_of(Fmt f) {
  switch (f) {
    case Fmt::RGB565: case Fmt::ARGB1555: case Fmt::ARGB4444: case Fmt::Z16: return 2;
    case Fmt::XRGB8888: return 4;
    case Fmt::PAL8: return 1;
    case Fmt::None: return 0;
  }
  return 0;
}

int pitch_pad() {
  static int pad = [] {
    return plat::options().ddraw_pitch_pad;
  }();
  return pad;
}

bool record_mode() {
  if (g_force_record >= 0) return g_force_record == 1;
  return plat::options().d3d == "record";
}
bool tracing() {
  if (g_force_record == 1) return true;
  const std::string& v = plat::options().d3d;
  return v == "record" || v == "both";
}

void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_trace.emplace_back(buf);
}

struct DirectDraw;
struct Device;

struct Obj {
  const char* kind;
  ULONG refs = 1;
  bool orphan = false;
  DirectDraw* owner = nullptr;
  Obj(const char* k, DirectDraw* o);
  virtual ~Obj();
};

std::set<Obj*>& registry() {
  static std::set<Obj*> r;
  return r;
}

Obj::Obj(const char* k, DirectDraw* o) : kind(k), owner(o) { registry().insert(this); }
Obj::~Obj() { registry().erase(this); }

#define CHECK_LIVE() \
  do { if (orphan) return DDERR_INVALIDOBJECT; } while (0)
#define INJECT(name) \
  do { if (failing(name)) return DDERR_INJECTED; } while (0)

struct Palette : IDirectDrawPalette, Obj {
  std::vector<PALETTEENTRY> e;
  explicit Palette(DirectDraw* o) : Obj("palette", o) {}
  HRESULT QueryInterface(REFIID, void** out) override { if (out) *out = nullptr; return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT GetEntries(DWORD, DWORD base, DWORD count, LPPALETTEENTRY out) override {
    CHECK_LIVE();
    if (!out || base + count > e.size()) return DDERR_INVALIDPARAMS;
    std::memcpy(out, e.data() + base, count * sizeof(PALETTEENTRY));
    return DD_OK;
  }
  HRESULT SetEntries(DWORD, DWORD base, DWORD count, LPPALETTEENTRY in) override;
};

struct Clipper : IDirectDrawClipper, Obj {
  HWND hwnd = nullptr;
  explicit Clipper(DirectDraw* o) : Obj("clipper", o) {}
  HRESULT QueryInterface(REFIID, void** out) override { if (out) *out = nullptr; return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT SetHWnd(DWORD, HWND h) override {
    CHECK_LIVE();
    INJECT("SetHWnd");
    if (h && !IsWindow(h)) return DDERR_INVALIDPARAMS;
    hwnd = h;
    return DD_OK;
  }
  HRESULT GetHWnd(HWND* out) override {
    CHECK_LIVE();
    if (!out) return DDERR_INVALIDPARAMS;
    *out = hwnd;
    return DD_OK;
  }
};

enum class SKind { Primary, Plain, Z, Texture };

struct Surface : IDirectDrawSurface2, IDirect3DTexture2, Obj {
  SKind sk;
  DWORD caps;
  int w = 0, h = 0, pitch = 0;
  Fmt fmt = Fmt::None;
  std::vector<uint8_t> mem;
  long vidmem = 0;
  Surface* back = nullptr;   // attached render target (primary)
  Surface* zbuf = nullptr;   // attached z-buffer (render target)
  Clipper* clipper = nullptr;
  Palette* palette = nullptr;
  bool key = false;
  DDCOLORKEY ck{0, 0};
  bool locked = false;
  HDC dc = nullptr;
  // Render target: the device drawing into it and which copy is newer.
  Device* device = nullptr;
  bool gl_newer = false;
  bool cpu_newer = false;
  // Z-buffer: a depth fill made before the device existed.
  bool depth_pending = false;
  float depth_value = 1.0f;
  // Texture: GL object and whether the pixels changed since the upload.
  unsigned gltex = 0;
  bool tex_dirty = true;
  D3DTEXTUREHANDLE handle = 0;

  Surface(DirectDraw* o, SKind k, DWORD c) : Obj("surface", o), sk(k), caps(c) {}
  ~Surface() override;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IDirectDrawSurface || iid == IID_IDirectDrawSurface2) {
      *out = static_cast<IDirectDrawSurface2*>(this);
    } else if (iid == IID_IDirect3DTexture2) {
      *out = static_cast<IDirect3DTexture2*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ++refs;
    return DD_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
  }

  void sync_to_cpu();
  void mark_cpu_written() {
    cpu_newer = true;
    gl_newer = false;
    tex_dirty = true;
  }
  gdi::Layout layout() const {
    switch (fmt) {
      case Fmt::RGB565: return gdi::Layout::RGB565;
      case Fmt::ARGB1555: return gdi::Layout::ARGB1555;
      case Fmt::ARGB4444: return gdi::Layout::ARGB4444;
      case Fmt::PAL8: return gdi::Layout::PAL8;
      default: return gdi::Layout::XRGB8888;
    }
  }
  uint8_t* row(int y) { return mem.data() + static_cast<size_t>(y) * pitch; }
  const uint8_t* row(int y) const { return mem.data() + static_cast<size_t>(y) * pitch; }
  uint32_t px(int x, int y) const {
    const uint8_t* p = row(y) + x * bytes_of(fmt);
    switch (bytes_of(fmt)) {
      case 1: return p[0];
      case 2: return static_cast<uint32_t>(p[0] | (p[1] << 8));
      default: return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
  }
  void set_px(int x, int y, uint32_t v) {
    uint8_t* p = row(y) + x * bytes_of(fmt);
    int n = bytes_of(fmt);
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // RGBA8 of every pixel, rows top first.
  void to_rgba(std::vector<uint8_t>& out) const;
  void from_rgba(const std::vector<uint8_t>& in);
  // The same from GL's rows (bottom first), one pass.
  void from_gl_rows(const uint8_t* in);

  // IDirectDrawSurface
  HRESULT AddAttachedSurface(LPDIRECTDRAWSURFACE s) override;
  HRESULT Blt(LPRECT dst, LPDIRECTDRAWSURFACE src, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) override;
  HRESULT Flip(LPDIRECTDRAWSURFACE override, DWORD flags) override;
  HRESULT GetDC(HDC* out) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override;
  HRESULT Unlock(LPVOID rect) override;
  HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) override {
    CHECK_LIVE();
    if (!(flags & DDCKEY_SRCBLT)) return DDERR_INVALIDPARAMS;
    if (key) { ck = *key; this->key = true; }
    else this->key = false;
    return DD_OK;
  }
  HRESULT SetClipper(LPDIRECTDRAWCLIPPER c) override {
    CHECK_LIVE();
    INJECT("SetClipper");
    auto* nc = static_cast<Clipper*>(c);
    if (nc) nc->AddRef();
    if (clipper) clipper->Release();
    clipper = nc;
    return DD_OK;
  }
  HRESULT SetPalette(LPDIRECTDRAWPALETTE p) override {
    CHECK_LIVE();
    auto* np = static_cast<Palette*>(p);
    if (np) np->AddRef();
    if (palette) palette->Release();
    palette = np;
    tex_dirty = true;
    return DD_OK;
  }
  HRESULT Restore() override { CHECK_LIVE(); return DD_OK; }
  HRESULT IsLost() override { CHECK_LIVE(); return DD_OK; }
  HRESULT GetSurfaceDesc(LPDDSURFACEDESC d) override {
    CHECK_LIVE();
    if (!d || d->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    std::memset(d, 0, sizeof *d);
    d->dwSize = sizeof *d;
    d->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH;
    d->dwWidth = static_cast<DWORD>(w);
    d->dwHeight = static_cast<DWORD>(h);
    d->lPitch = pitch;
    d->ddpfPixelFormat = pf_of(fmt);
    d->ddsCaps.dwCaps = caps;
    return DD_OK;
  }
  // IDirectDrawSurface2
  HRESULT GetDDInterface(LPVOID* out) override;
  // IDirect3DTexture2
  HRESULT GetHandle(LPDIRECT3DDEVICE2 dev, D3DTEXTUREHANDLE* out) override;
  HRESULT Load(LPDIRECT3DTEXTURE2 src) override;
};

std::map<DWORD, Surface*> g_tex_handles;
DWORD g_next_handle = 1;

HRESULT Palette::SetEntries(DWORD, DWORD base, DWORD count, LPPALETTEENTRY in) {
  CHECK_LIVE();
  if (!in || base + count > e.size()) return DDERR_INVALIDPARAMS;
  std::memcpy(e.data() + base, in, count * sizeof(PALETTEENTRY));
  for (Obj* o : registry())
    if (auto* s = dynamic_cast<Surface*>(o); s && s->palette == this) s->tex_dirty = true;
  return DD_OK;
}

void Surface::to_rgba(std::vector<uint8_t>& out) const {
  out.assign(static_cast<size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = px(x, y);
      uint8_t* d = &out[(static_cast<size_t>(y) * w + x) * 4];
      switch (fmt) {
        case Fmt::RGB565: {
          uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
          d[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
          d[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
          d[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
          d[3] = 255;
          break;
        }
        case Fmt::XRGB8888:
          d[0] = static_cast<uint8_t>(v >> 16); d[1] = static_cast<uint8_t>(v >> 8); d[2] = static_cast<uint8_t>(v); d[3] = 255;
          break;
        case Fmt::ARGB1555: {
          uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
          d[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
          d[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
          d[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
          d[3] = (v & 0x8000) ? 255 : 0;
          break;
        }
        case Fmt::ARGB4444:
          d[0] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
          d[1] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
          d[2] = static_cast<uint8_t>((v & 15) * 17);
          d[3] = static_cast<uint8_t>(((v >> 12) & 15) * 17);
          break;
        case Fmt::PAL8:
          if (palette && v < palette->e.size()) {
            d[0] = palette->e[v].peRed; d[1] = palette->e[v].peGreen; d[2] = palette->e[v].peBlue;
          }
          d[3] = 255;
          break;
        default: break;
      }
    }
}

void Surface::from_rgba(const std::vector<uint8_t>& in) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = &in[(static_cast<size_t>(y) * w + x) * 4];
      uint32_t v = 0;
      if (fmt == Fmt::RGB565) v = static_cast<uint32_t>(((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3));
      else v = (static_cast<uint32_t>(s[0]) << 16) | (s[1] << 8) | s[2];
      set_px(x, y, v);
    }
}

namespace {

// n RGBA8 pixels to 5:6:5, each channel cut to its top bits, eight at a time
// where SSE2 is there.
void rgba_to_565_row(const uint8_t* s, uint8_t* d, int n) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i lo8 = _mm_set1_epi32(0xFF), bias32 = _mm_set1_epi32(0x8000), bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
  auto four = [&](const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i r = _mm_and_si128(v, lo8), g = _mm_and_si128(_mm_srli_epi32(v, 8), lo8),
                  b = _mm_and_si128(_mm_srli_epi32(v, 16), lo8);
    const __m128i c = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(r, 3), 11), _mm_slli_epi32(_mm_srli_epi32(g, 2), 5)),
                                   _mm_srli_epi32(b, 3));
    return _mm_sub_epi32(c, bias32);  // packs saturates signed: move into its range
  };
  for (; x + 8 <= n; x += 8) {
    const __m128i packed = _mm_add_epi16(_mm_packs_epi32(four(s + x * 4), four(s + x * 4 + 16)), bias16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), packed);
  }
#endif
  for (; x < n; ++x) {
    const uint8_t* p = s + x * 4;
    const uint16_t v = static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
    d[x * 2] = static_cast<uint8_t>(v);
    d[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
  }
}

// n RGBA8 pixels to X8R8G8B8 (X zero).
void rgba_to_xrgb_row(const uint8_t* s, uint8_t* d, int n) {
  for (int x = 0; x < n; ++x) {
    d[x * 4] = s[x * 4 + 2];
    d[x * 4 + 1] = s[x * 4 + 1];
    d[x * 4 + 2] = s[x * 4];
    d[x * 4 + 3] = 0;
  }
}

}  // namespace

void Surface::from_gl_rows(const uint8_t* in) {
  const size_t row_bytes = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = in + static_cast<size_t>(h - 1 - y) * row_bytes;
    if (fmt == Fmt::RGB565) {
      rgba_to_565_row(s, row(y), w);
    } else if (bytes_of(fmt) == 4) {
      rgba_to_xrgb_row(s, row(y), w);
    } else {
      for (int x = 0; x < w; ++x)
        set_px(x, y, (static_cast<uint32_t>(s[x * 4]) << 16) | (s[x * 4 + 1] << 8) | s[x * 4 + 2]);
    }
  }
}

// ---------------------------------------------------------------------------
// The DirectDraw object (also the Direct3D interface, one count)
struct DirectDraw : IDirectDraw, IDirect3D2, Obj {
  HWND hwnd = nullptr;
  DWORD level = 0;
  bool mode_set = false;
  DirectDraw() : Obj("directdraw", nullptr) {}
  ~DirectDraw() override {
    for (Obj* o : registry())
      if (o != this && o->owner == this) {
        o->orphan = true;
        o->owner = nullptr;
      }
    if (mode_set) {
      plat::display::restore();
      plat::log("DirectDraw: display mode restored");
    }
  }
  Fmt display_fmt() const { return plat::display::current().bpp == 16 ? Fmt::RGB565 : Fmt::XRGB8888; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IDirectDraw) *out = static_cast<IDirectDraw*>(this);
    else if (iid == IID_IDirect3D2) {
      if (failing("QueryInterface:Direct3D2")) { *out = nullptr; return DDERR_INJECTED; }
      *out = static_cast<IDirect3D2*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ++refs;
    return DD_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
  }

  HRESULT SetCooperativeLevel(HWND h, DWORD flags) override {
    INJECT("SetCooperativeLevel");
    if ((flags & DDSCL_EXCLUSIVE) && !(flags & DDSCL_FULLSCREEN)) return DDERR_INVALIDPARAMS;
    if (!(flags & (DDSCL_NORMAL | DDSCL_EXCLUSIVE))) return DDERR_INVALIDPARAMS;
    if (h && !IsWindow(h)) return DDERR_INVALIDPARAMS;
    hwnd = h;
    level = flags;
    return DD_OK;
  }
  HRESULT SetDisplayMode(DWORD w, DWORD h, DWORD bpp) override {
    INJECT("SetDisplayMode");
    if (!(level & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
    plat::display::Mode m;
    m.width = static_cast<int>(w);
    m.height = static_cast<int>(h);
    m.bpp = static_cast<int>(bpp);
    m.hz = 0;
    if (plat::display::set(m) != 0) return DDERR_INVALIDMODE;
    mode_set = true;
    return DD_OK;
  }
  HRESULT RestoreDisplayMode() override {
    if (mode_set) plat::display::restore();
    mode_set = false;
    return DD_OK;
  }
  HRESULT CreateSurface(LPDDSURFACEDESC d, LPDIRECTDRAWSURFACE* out, IUnknown*) override;
  HRESULT CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* out, IUnknown*) override {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    INJECT("CreateClipper");
    *out = new Clipper(this);
    return DD_OK;
  }
  HRESULT CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* out, IUnknown*) override {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    size_t n = (flags & DDPCAPS_8BIT) ? 256 : (flags & DDPCAPS_4BIT) ? 16 : 0;
    if (!n || !entries) return DDERR_INVALIDPARAMS;
    auto* p = new Palette(this);
    p->e.assign(entries, entries + n);
    for (auto& e : p->e) e.peFlags = 0;
    *out = p;
    return DD_OK;
  }

  // IDirect3D2
  HRESULT FindDevice(LPD3DFINDDEVICESEARCH s, LPD3DFINDDEVICERESULT r) override {
    CHECK_LIVE();
    INJECT("FindDevice");
    if (!s || !r || s->dwSize != sizeof *s || r->dwSize != sizeof *r) return DDERR_INVALIDPARAMS;
    if (!g_hardware && (s->dwFlags & D3DFDS_HARDWARE) && s->bHardware) return D3DERR_NOTFOUND;
    DWORD size = r->dwSize;
    std::memset(r, 0, sizeof *r);
    r->dwSize = size;
    r->guid = kHardwareDevice;
    r->ddHwDesc.dwSize = sizeof(D3DDEVICEDESC);
    r->ddHwDesc.dcmColorModel = g_hardware ? D3DCOLOR_RGB : 0;
    r->ddSwDesc.dwSize = sizeof(D3DDEVICEDESC);
    return D3D_OK;
  }
  HRESULT CreateDevice(REFGUID guid, LPDIRECTDRAWSURFACE target, LPDIRECT3DDEVICE2* out) override;
  HRESULT CreateViewport(LPDIRECT3DVIEWPORT2* out, IUnknown*) override;
  HRESULT CreateLight(LPDIRECT3DLIGHT* out, IUnknown*) override;
  HRESULT CreateMaterial(LPDIRECT3DMATERIAL2* out, IUnknown*) override;
};

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC d, LPDIRECTDRAWSURFACE* out, IUnknown*) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!d || d->dwSize != sizeof(DDSURFACEDESC) || !(d->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
  DWORD caps = d->ddsCaps.dwCaps;
  SKind kind;
  const char* name;
  if (caps & DDSCAPS_PRIMARYSURFACE) { kind = SKind::Primary; name = "primary"; }
  else if (caps & DDSCAPS_ZBUFFER) { kind = SKind::Z; name = "zbuffer"; }
  else if (caps & DDSCAPS_TEXTURE) { kind = SKind::Texture; name = "texture"; }
  else if (caps & DDSCAPS_3DDEVICE) { kind = SKind::Plain; name = "rendertarget"; }
  else { kind = SKind::Plain; name = "overlay"; }
  INJECT("CreateSurface");
  INJECT(std::string("CreateSurface:") + name);
  int w, h;
  Fmt f;
  if (kind == SKind::Primary) {
    auto m = plat::display::current();
    w = m.width;
    h = m.height;
    f = display_fmt();
  } else {
    if (!(d->dwFlags & DDSD_WIDTH) || !(d->dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    w = static_cast<int>(d->dwWidth);
    h = static_cast<int>(d->dwHeight);
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return DDERR_INVALIDPARAMS;
    if (kind == SKind::Z) {
      if ((d->dwFlags & DDSD_ZBUFFERBITDEPTH) && d->dwZBufferBitDepth != 16) return DDERR_INVALIDPIXELFORMAT;
      f = Fmt::Z16;
    } else if (d->dwFlags & DDSD_PIXELFORMAT) {
      f = fmt_of(d->ddpfPixelFormat);
      if (f == Fmt::None) return DDERR_INVALIDPIXELFORMAT;
    } else {
      f = display_fmt();
    }
  }
  long bytes = kind == SKind::Primary ? 0 : static_cast<long>(w) * h * bytes_of(f);
  bool video = (caps & DDSCAPS_VIDEOMEMORY) || kind == SKind::Z;
  if (video && g_budget >= 0 && g_vidmem_used + bytes > g_budget) return DDERR_OUTOFVIDEOMEMORY;
  auto* s = new Surface(this, kind, caps);
  s->w = w;
  s->h = h;
  s->fmt = f;
  if (kind != SKind::Primary && kind != SKind::Z) {
    s->pitch = ((w * bytes_of(f) + 3) & ~3) + pitch_pad();
    s->mem.assign(static_cast<size_t>(s->pitch) * h, 0);
  }
  if (video) {
    s->vidmem = bytes;
    g_vidmem_used += bytes;
  }
  if (kind == SKind::Primary) s->caps |= DDSCAPS_VIDEOMEMORY;
  plat::log("DirectDraw: %s surface %dx%d", name, w, h);
  *out = s;
  return DD_OK;
}

extern "C" HRESULT WINAPI DirectDrawCreate(GUID*, LPDIRECTDRAW* out, IUnknown*) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  INJECT("DirectDrawCreate");
  *out = new DirectDraw;
  return DD_OK;
}

HRESULT Surface::GetDDInterface(LPVOID* out) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  owner->AddRef();
  *out = static_cast<IDirectDraw*>(owner);
  return DD_OK;
}

HRESULT Surface::AddAttachedSurface(LPDIRECTDRAWSURFACE other) {
  CHECK_LIVE();
  INJECT("AddAttachedSurface");
  auto* s = static_cast<Surface*>(static_cast<IDirectDrawSurface2*>(other));
  if (!s || s == this || s->orphan) return DDERR_INVALIDPARAMS;
  if (s->w != w || s->h != h) return DDERR_CANNOTATTACHSURFACE;
  if (s->sk == SKind::Z) {
    if (zbuf) return DDERR_CANNOTATTACHSURFACE;
    s->AddRef();
    zbuf = s;
    return DD_OK;
  }
  if (sk == SKind::Primary && s->sk == SKind::Plain) {
    if (back) return DDERR_CANNOTATTACHSURFACE;
    s->AddRef();
    back = s;
    return DD_OK;
  }
  return DDERR_CANNOTATTACHSURFACE;
}

// Presents `src` (rect sr) into the window of the primary at client rect dr.
static HRESULT present(Surface* prim, Surface* src, RECT sr, const RECT* dr) {
  HWND hwnd = prim->clipper && prim->clipper->hwnd ? prim->clipper->hwnd : prim->owner ? prim->owner->hwnd : nullptr;
  if (!hwnd) hwnd = w32::main_window();
  if (!hwnd) return DDERR_NOCLIPPERATTACHED;
  src->sync_to_cpu();
  plat::PixelFormat pf = src->fmt == Fmt::RGB565 ? plat::PixelFormat::RGB565 : plat::PixelFormat::XRGB8888;
  if (src->fmt != Fmt::RGB565 && src->fmt != Fmt::XRGB8888) return DDERR_INVALIDPIXELFORMAT;
  sr.left = std::clamp<LONG>(sr.left, 0, src->w);
  sr.right = std::clamp<LONG>(sr.right, sr.left, src->w);
  sr.top = std::clamp<LONG>(sr.top, 0, src->h);
  sr.bottom = std::clamp<LONG>(sr.bottom, sr.top, src->h);
  const uint8_t* base = src->mem.data() + static_cast<size_t>(sr.top) * src->pitch + sr.left * bytes_of(src->fmt);
  glr::release_current();
  plat::present_cpu(hwnd, base, pf, sr.right - sr.left, sr.bottom - sr.top, src->pitch, dr);
  return DD_OK;
}

HRESULT Surface::Flip(LPDIRECTDRAWSURFACE, DWORD) {
  CHECK_LIVE();
  if (sk != SKind::Primary || !back) return DDERR_NOTFLIPPABLE;
  RECT r{0, 0, back->w, back->h};
  return present(this, back, r, &r);
}


HRESULT Surface::Blt(LPRECT dst, LPDIRECTDRAWSURFACE srcI, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) {
  CHECK_LIVE();
  if (locked || dc) return DDERR_SURFACEBUSY;
  if (flags & DDBLT_DEPTHFILL) {
    if (sk != SKind::Z || !fx) return DDERR_INVALIDPARAMS;
    depth_value = static_cast<float>(fx->dwFillDepth & 0xFFFF) / 65535.0f;
    depth_pending = true;
    return DD_OK;
  }
  RECT dr = dst ? *dst : RECT{0, 0, w, h};
  if (flags & DDBLT_COLORFILL) {
    if (!fx || sk == SKind::Primary || sk == SKind::Z) return DDERR_INVALIDPARAMS;
    if (dr.left < 0 || dr.top < 0 || dr.right > w || dr.bottom > h || dr.left > dr.right || dr.top > dr.bottom)
      return DDERR_INVALIDRECT;
    bool whole = dr.left == 0 && dr.top == 0 && dr.right == w && dr.bottom == h;
    if (!whole) sync_to_cpu();
    for (int y = dr.top; y < dr.bottom; ++y)
      for (int x = dr.left; x < dr.right; ++x) set_px(x, y, fx->dwFillColor);
    mark_cpu_written();
    return DD_OK;
  }
  auto* src = static_cast<Surface*>(static_cast<IDirectDrawSurface2*>(srcI));
  if (!src || src->orphan) return DDERR_INVALIDPARAMS;
  if (src->locked || src->dc) return DDERR_SURFACEBUSY;
  RECT sr = srcRect ? *srcRect : RECT{0, 0, src->w, src->h};
  if (sr.left < 0 || sr.top < 0 || sr.right > src->w || sr.bottom > src->h || sr.left >= sr.right ||
      sr.top >= sr.bottom)
    return DDERR_INVALIDRECT;
  if (sk == SKind::Primary) {
    // Window mode: dst is in screen coordinates; clip to the window's client.
    HWND hwnd = clipper && clipper->hwnd ? clipper->hwnd : owner ? owner->hwnd : nullptr;
    if (!hwnd) return DDERR_NOCLIPPERATTACHED;
    POINT o = w32::client_origin(hwnd);
    RECT cr{dr.left - o.x, dr.top - o.y, dr.right - o.x, dr.bottom - o.y};
    return present(this, src, sr, &cr);
  }
  if (src->fmt != fmt) return DDERR_INVALIDPIXELFORMAT;
  if (dr.left >= dr.right || dr.top >= dr.bottom) return DDERR_INVALIDRECT;
  if (!clipper && (dr.left < 0 || dr.top < 0 || dr.right > w || dr.bottom > h)) return DDERR_INVALIDRECT;
  src->sync_to_cpu();
  sync_to_cpu();
  int dw = dr.right - dr.left, dh = dr.bottom - dr.top, sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  uint32_t mask = 0xFFFFFFFFu;
  DDPIXELFORMAT pf = pf_of(fmt);
  if (pf.dwRBitMask | pf.dwGBitMask | pf.dwBBitMask) mask = pf.dwRBitMask | pf.dwGBitMask | pf.dwBBitMask;
  bool keyed = (flags & DDBLT_KEYSRC) && src->key;
  std::vector<uint8_t> copy;
  const Surface* from = src;
  Surface tmp(nullptr, src->sk, 0);
  if (src == this) {  // overlapping self blit: read from a copy
    tmp.w = w; tmp.h = h; tmp.pitch = pitch; tmp.fmt = fmt; tmp.mem = mem;
    from = &tmp;
  }
  for (int y = std::max<LONG>(0, dr.top); y < std::min<LONG>(h, dr.bottom); ++y) {
    int sy = sr.top + static_cast<int>(static_cast<long>(y - dr.top) * sh / dh);
    for (int x = std::max<LONG>(0, dr.left); x < std::min<LONG>(w, dr.right); ++x) {
      int sx = sr.left + static_cast<int>(static_cast<long>(x - dr.left) * sw / dw);
      uint32_t v = from->px(sx, sy);
      if (keyed) {
        uint32_t k = v & mask;
        if (k >= src->ck.dwColorSpaceLowValue && k <= src->ck.dwColorSpaceHighValue) continue;
      }
      set_px(x, y, v);
    }
  }
  mark_cpu_written();
  return DD_OK;
}

HRESULT Surface::GetDC(HDC* out) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  INJECT("GetDC");
  if (sk == SKind::Primary || sk == SKind::Z) return DDERR_UNSUPPORTED;
  if (locked || dc) return DDERR_SURFACEBUSY;
  sync_to_cpu();
  std::vector<PALETTEENTRY> pal;
  if (palette) pal = palette->e;
  dc = gdi::create_surface_dc(mem.data(), w, h, pitch, layout(), pal.empty() ? nullptr : pal.data(),
                              static_cast<int>(pal.size()));
  if (!dc) return DDERR_NODC;
  *out = dc;
  return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC d) {
  CHECK_LIVE();
  if (!dc || d != dc) return DDERR_INVALIDPARAMS;
  gdi::delete_surface_dc(dc);
  dc = nullptr;
  mark_cpu_written();
  return DD_OK;
}

HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC d, DWORD, HANDLE) {
  CHECK_LIVE();
  INJECT("Lock");
  if (!d || d->dwSize != sizeof(DDSURFACEDESC) || rect) return DDERR_INVALIDPARAMS;
  if (sk == SKind::Primary || sk == SKind::Z) return DDERR_UNSUPPORTED;
  if (locked || dc) return DDERR_SURFACEBUSY;
  sync_to_cpu();
  std::memset(d, 0, sizeof *d);
  d->dwSize = sizeof *d;
  d->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_LPSURFACE;
  d->dwWidth = static_cast<DWORD>(w);
  d->dwHeight = static_cast<DWORD>(h);
  d->lPitch = pitch;
  d->lpSurface = mem.data();
  d->ddpfPixelFormat = pf_of(fmt);
  d->ddsCaps.dwCaps = caps;
  locked = true;
  return DD_OK;
}

HRESULT Surface::Unlock(LPVOID) {
  CHECK_LIVE();
  if (!locked) return DDERR_NOTLOCKED;
  locked = false;
  mark_cpu_written();
  return DD_OK;
}

HRESULT Surface::Load(LPDIRECT3DTEXTURE2 srcI) {
  CHECK_LIVE();
  auto* src = static_cast<Surface*>(srcI);
  if (!src || src->orphan) return DDERR_INVALIDPARAMS;
  if (src->w != w || src->h != h || src->fmt != fmt) return D3DERR_TEXTURE_LOAD_FAILED;
  if (locked || dc || src->locked || src->dc) return DDERR_SURFACEBUSY;
  if (src != this) {
    for (int y = 0; y < h; ++y) std::memcpy(row(y), src->row(y), static_cast<size_t>(w) * bytes_of(fmt));
    if (palette && src->palette && palette != src->palette) {
      size_t n = std::min(palette->e.size(), src->palette->e.size());
      std::copy(src->palette->e.begin(), src->palette->e.begin() + static_cast<long>(n), palette->e.begin());
    }
  }
  mark_cpu_written();
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Direct3D children
struct Light : IDirect3DLight, Obj {
  D3DLIGHT2 rec{};
  explicit Light(DirectDraw* o) : Obj("light", o) {}
  HRESULT QueryInterface(REFIID, void** out) override { if (out) *out = nullptr; return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT SetLight(LPD3DLIGHT l) override {
    CHECK_LIVE();
    if (!l || l->dwSize != sizeof(D3DLIGHT2)) return DDERR_INVALIDPARAMS;
    rec = *l;
    return D3D_OK;
  }
};

struct Material : IDirect3DMaterial2, Obj {
  D3DMATERIAL rec{};
  D3DMATERIALHANDLE handle = 0;
  explicit Material(DirectDraw* o) : Obj("material", o) {}
  ~Material() override;
  HRESULT QueryInterface(REFIID, void** out) override { if (out) *out = nullptr; return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT SetMaterial(LPD3DMATERIAL m) override {
    CHECK_LIVE();
    INJECT("SetMaterial");
    if (!m || m->dwSize != sizeof(D3DMATERIAL)) return DDERR_INVALIDPARAMS;
    rec = *m;
    return D3D_OK;
  }
  HRESULT GetHandle(LPDIRECT3DDEVICE2 dev, D3DMATERIALHANDLE* out) override;
};

std::map<DWORD, Material*> g_mat_handles;
Material::~Material() {
  if (handle) g_mat_handles.erase(handle);
}

HRESULT Material::GetHandle(LPDIRECT3DDEVICE2 dev, D3DMATERIALHANDLE* out) {
  CHECK_LIVE();
  INJECT("GetHandle");
  if (!dev || !out) return DDERR_INVALIDPARAMS;
  if (!handle) {
    handle = g_next_handle++;
    g_mat_handles[handle] = this;
  }
  *out = handle;
  return D3D_OK;
}

struct Viewport : IDirect3DViewport2, Obj {
  D3DVIEWPORT2 rec{};
  bool have_rec = false;
  D3DMATERIALHANDLE background = 0;
  std::vector<Light*> lights;
  Device* device = nullptr;
  explicit Viewport(DirectDraw* o) : Obj("viewport", o) {}
  ~Viewport() override {
    for (Light* l : lights) l->Release();
  }
  HRESULT QueryInterface(REFIID, void** out) override { if (out) *out = nullptr; return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT SetViewport2(LPD3DVIEWPORT2 v) override {
    CHECK_LIVE();
    INJECT("SetViewport2");
    if (!v || v->dwSize != sizeof(D3DVIEWPORT2) || v->dwWidth == 0 || v->dwHeight == 0 || v->dvClipWidth == 0 ||
        v->dvClipHeight == 0 || v->dvMaxZ == v->dvMinZ)
      return DDERR_INVALIDPARAMS;
    rec = *v;
    have_rec = true;
    return D3D_OK;
  }
  HRESULT SetBackground(D3DMATERIALHANDLE h) override {
    CHECK_LIVE();
    INJECT("SetBackground");
    if (h && !g_mat_handles.count(h)) return DDERR_INVALIDPARAMS;
    background = h;
    return D3D_OK;
  }
  HRESULT Clear(DWORD count, LPD3DRECT rects, DWORD flags) override;
  HRESULT AddLight(LPDIRECT3DLIGHT li) override {
    CHECK_LIVE();
    auto* l = static_cast<Light*>(li);
    if (!l || l->orphan) return DDERR_INVALIDPARAMS;
    if (std::find(lights.begin(), lights.end(), l) != lights.end()) return DDERR_INVALIDPARAMS;
    l->AddRef();
    lights.push_back(l);
    return D3D_OK;
  }
  HRESULT DeleteLight(LPDIRECT3DLIGHT li) override {
    CHECK_LIVE();
    auto it = std::find(lights.begin(), lights.end(), static_cast<Light*>(li));
    if (it == lights.end()) return DDERR_INVALIDPARAMS;
    Light* l = *it;
    lights.erase(it);
    l->Release();
    return D3D_OK;
  }
  tnl::Viewport tv() const {
    tnl::Viewport v;
    v.x = static_cast<int>(rec.dwX);
    v.y = static_cast<int>(rec.dwY);
    v.w = static_cast<int>(rec.dwWidth);
    v.h = static_cast<int>(rec.dwHeight);
    v.clip_x = rec.dvClipX;
    v.clip_y = rec.dvClipY;
    v.clip_w = rec.dvClipWidth;
    v.clip_h = rec.dvClipHeight;
    v.min_z = rec.dvMinZ;
    v.max_z = rec.dvMaxZ;
    return v;
  }
};

const char* rs_name(DWORD s) {
  switch (s) {
    case D3DRENDERSTATE_TEXTUREHANDLE: return "TEXTUREHANDLE";
    case D3DRENDERSTATE_TEXTUREADDRESS: return "TEXTUREADDRESS";
    case D3DRENDERSTATE_TEXTUREPERSPECTIVE: return "TEXTUREPERSPECTIVE";
    case D3DRENDERSTATE_ZENABLE: return "ZENABLE";
    case D3DRENDERSTATE_FILLMODE: return "FILLMODE";
    case D3DRENDERSTATE_SHADEMODE: return "SHADEMODE";
    case D3DRENDERSTATE_ZWRITEENABLE: return "ZWRITEENABLE";
    case D3DRENDERSTATE_ALPHATESTENABLE: return "ALPHATESTENABLE";
    case D3DRENDERSTATE_TEXTUREMAG: return "TEXTUREMAG";
    case D3DRENDERSTATE_TEXTUREMIN: return "TEXTUREMIN";
    case D3DRENDERSTATE_SRCBLEND: return "SRCBLEND";
    case D3DRENDERSTATE_DESTBLEND: return "DESTBLEND";
    case D3DRENDERSTATE_TEXTUREMAPBLEND: return "TEXTUREMAPBLEND";
    case D3DRENDERSTATE_CULLMODE: return "CULLMODE";
    case D3DRENDERSTATE_ZFUNC: return "ZFUNC";
    case D3DRENDERSTATE_DITHERENABLE: return "DITHERENABLE";
    case D3DRENDERSTATE_ALPHABLENDENABLE: return "ALPHABLENDENABLE";
    case D3DRENDERSTATE_FOGENABLE: return "FOGENABLE";
    case D3DRENDERSTATE_SPECULARENABLE: return "SPECULARENABLE";
    case D3DRENDERSTATE_SUBPIXEL: return "SUBPIXEL";
    case D3DRENDERSTATE_EDGEANTIALIAS: return "EDGEANTIALIAS";
    case D3DRENDERSTATE_COLORKEYENABLE: return "COLORKEYENABLE";
  }
  return nullptr;
}

std::string rs_value(DWORD s, DWORD v) {
  auto pick = [&](std::initializer_list<std::pair<DWORD, const char*>> l) -> std::string {
    for (auto& p : l)
      if (p.first == v) return p.second;
    return std::to_string(v);
  };
  switch (s) {
    case D3DRENDERSTATE_CULLMODE: return pick({{D3DCULL_NONE, "NONE"}, {D3DCULL_CW, "CW"}, {D3DCULL_CCW, "CCW"}});
    case D3DRENDERSTATE_SHADEMODE: return pick({{D3DSHADE_FLAT, "FLAT"}, {D3DSHADE_GOURAUD, "GOURAUD"}, {D3DSHADE_PHONG, "PHONG"}});
    case D3DRENDERSTATE_TEXTUREMAPBLEND:
      return pick({{D3DTBLEND_DECAL, "DECAL"}, {D3DTBLEND_MODULATE, "MODULATE"}, {D3DTBLEND_DECALALPHA, "DECALALPHA"},
                   {D3DTBLEND_MODULATEALPHA, "MODULATEALPHA"}});
    case D3DRENDERSTATE_SRCBLEND:
    case D3DRENDERSTATE_DESTBLEND:
      return pick({{D3DBLEND_ZERO, "ZERO"}, {D3DBLEND_ONE, "ONE"}, {D3DBLEND_SRCALPHA, "SRCALPHA"},
                   {D3DBLEND_INVSRCALPHA, "INVSRCALPHA"}, {D3DBLEND_BOTHSRCALPHA, "BOTHSRCALPHA"}});
    case D3DRENDERSTATE_ZFUNC: return pick({{D3DCMP_LESSEQUAL, "LESSEQUAL"}, {D3DCMP_LESS, "LESS"}, {D3DCMP_ALWAYS, "ALWAYS"}});
    case D3DRENDERSTATE_TEXTUREADDRESS: return pick({{D3DTADDRESS_WRAP, "WRAP"}, {D3DTADDRESS_CLAMP, "CLAMP"}});
    case D3DRENDERSTATE_FILLMODE: return pick({{D3DFILL_SOLID, "SOLID"}, {D3DFILL_WIREFRAME, "WIREFRAME"}});
    case D3DRENDERSTATE_TEXTUREMAG:
    case D3DRENDERSTATE_TEXTUREMIN: return pick({{D3DFILTER_NEAREST, "NEAREST"}, {D3DFILTER_LINEAR, "LINEAR"}});
    case D3DRENDERSTATE_TEXTUREHANDLE: return v ? "#" + std::to_string(v) : "0";
    default: return v ? "TRUE" : "FALSE";
  }
}

struct Device;
Device* g_last_device = nullptr;

struct Device : IDirect3DDevice2, Obj {
  Surface* rt;
  glr::Target* gl = nullptr;
  std::vector<uint8_t> readbuf;  // GL read-backs, kept from frame to frame
  bool record = false, tracing_on = false;
  std::vector<Viewport*> viewports;
  Viewport* current = nullptr;
  std::map<DWORD, DWORD> rs;
  D3DMATERIALHANDLE material = 0;
  DWORD ambient = 0;
  tnl::Mat world = tnl::Mat::identity(), view = tnl::Mat::identity(), proj = tnl::Mat::identity();
  bool in_scene = false;
  std::map<DWORD, int> trace_ids;  // handle -> #k in the trace

  Device(DirectDraw* o, Surface* target) : Obj("device", o), rt(target) {
    rt->AddRef();
    rs[D3DRENDERSTATE_TEXTUREHANDLE] = 0;
    rs[D3DRENDERSTATE_TEXTUREADDRESS] = D3DTADDRESS_WRAP;
    rs[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = TRUE;
    rs[D3DRENDERSTATE_ZENABLE] = TRUE;
    rs[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRENDERSTATE_ZWRITEENABLE] = TRUE;
    rs[D3DRENDERSTATE_ALPHATESTENABLE] = FALSE;
    rs[D3DRENDERSTATE_TEXTUREMAG] = D3DFILTER_NEAREST;
    rs[D3DRENDERSTATE_TEXTUREMIN] = D3DFILTER_NEAREST;
    rs[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRENDERSTATE_TEXTUREMAPBLEND] = D3DTBLEND_MODULATE;
    rs[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
    rs[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRENDERSTATE_DITHERENABLE] = FALSE;
    rs[D3DRENDERSTATE_ALPHABLENDENABLE] = FALSE;
    rs[D3DRENDERSTATE_FOGENABLE] = FALSE;
    rs[D3DRENDERSTATE_SPECULARENABLE] = FALSE;
    rs[D3DRENDERSTATE_SUBPIXEL] = FALSE;
    rs[D3DRENDERSTATE_EDGEANTIALIAS] = FALSE;
    rs[D3DRENDERSTATE_COLORKEYENABLE] = FALSE;
    g_last_device = this;
  }
  ~Device() override {
    for (Viewport* v : viewports) {
      if (v->device == this) v->device = nullptr;
      v->Release();
    }
    if (rt->device == this) {
      rt->sync_to_cpu();
      rt->device = nullptr;
    }
    for (Obj* o : registry())
      if (auto* s = dynamic_cast<Surface*>(o); s && s->gltex) {
        glr::delete_texture(s->gltex);
        s->gltex = 0;
        s->tex_dirty = true;
      }
    glr::destroy_target(gl);
    rt->Release();
    if (g_last_device == this) g_last_device = nullptr;
  }
  HRESULT QueryInterface(REFIID, void** out) override { if (out) *out = nullptr; return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
  }

  std::string hid(DWORD h) {
    if (!h) return "0";
    auto it = trace_ids.find(h);
    if (it == trace_ids.end()) it = trace_ids.emplace(h, static_cast<int>(trace_ids.size()) + 1).first;
    return "#" + std::to_string(it->second);
  }

  // GL work on the target: bring the CPU copy over first unless `whole_clear`.
  bool gl_begin(bool whole_clear) {
    if (!gl) return false;
    if (rt->cpu_newer && !whole_clear) {
      std::vector<uint8_t> rgba;
      rt->to_rgba(rgba);
      glr::upload_color(gl, rgba.data());
    }
    rt->cpu_newer = false;
    if (rt->zbuf && rt->zbuf->depth_pending) {
      float c[4] = {0, 0, 0, 0};
      glr::clear(gl, 0, 0, rt->w, rt->h, false, c, true, rt->zbuf->depth_value);
      rt->zbuf->depth_pending = false;
    }
    return true;
  }
  void gl_end() { rt->gl_newer = true; rt->tex_dirty = true; }

  void readback() {
    if (!gl || !rt->gl_newer) return;
    glr::read_color_gl_rows(gl, readbuf);  // kept from frame to frame
    rt->from_gl_rows(readbuf.data());
    rt->gl_newer = false;
  }

  HRESULT GetCaps(LPD3DDEVICEDESC hw, LPD3DDEVICEDESC hel) override {
    CHECK_LIVE();
    if (hw) {
      if (hw->dwSize != sizeof(D3DDEVICEDESC)) return DDERR_INVALIDPARAMS;
      std::memset(hw, 0, sizeof *hw);
      hw->dwSize = sizeof *hw;
      hw->dcmColorModel = D3DCOLOR_RGB;
      hw->dwDeviceZBufferBitDepth = 16;
    }
    if (hel) {
      if (hel->dwSize != sizeof(D3DDEVICEDESC)) return DDERR_INVALIDPARAMS;
      std::memset(hel, 0, sizeof *hel);
      hel->dwSize = sizeof *hel;
    }
    return D3D_OK;
  }
  HRESULT AddViewport(LPDIRECT3DVIEWPORT2 vi) override {
    CHECK_LIVE();
    INJECT("AddViewport");
    auto* v = static_cast<Viewport*>(vi);
    if (!v || v->orphan || v->device) return DDERR_INVALIDPARAMS;
    v->AddRef();
    v->device = this;
    viewports.push_back(v);
    return D3D_OK;
  }
  HRESULT DeleteViewport(LPDIRECT3DVIEWPORT2 vi) override {
    CHECK_LIVE();
    auto it = std::find(viewports.begin(), viewports.end(), static_cast<Viewport*>(vi));
    if (it == viewports.end()) return DDERR_INVALIDPARAMS;
    Viewport* v = *it;
    viewports.erase(it);
    if (current == v) current = nullptr;
    v->device = nullptr;
    v->Release();
    return D3D_OK;
  }
  HRESULT SetCurrentViewport(LPDIRECT3DVIEWPORT2 vi) override {
    CHECK_LIVE();
    INJECT("SetCurrentViewport");
    auto* v = static_cast<Viewport*>(vi);
    if (std::find(viewports.begin(), viewports.end(), v) == viewports.end()) return DDERR_INVALIDPARAMS;
    current = v;
    return D3D_OK;
  }
  HRESULT EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK cb, LPVOID ctx) override {
    CHECK_LIVE();
    if (!cb) return DDERR_INVALIDPARAMS;
    const auto& list = g_formats_set ? g_formats : d3d::test::default_formats();
    for (const DDPIXELFORMAT& pf : list) {
      DDSURFACEDESC d{};
      d.dwSize = sizeof d;
      d.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
      d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
      d.ddpfPixelFormat = pf;
      if (cb(&d, ctx) == D3DENUMRET_CANCEL) break;
    }
    return D3D_OK;
  }
  HRESULT GetRenderTarget(LPDIRECTDRAWSURFACE* out) override {
    CHECK_LIVE();
    if (!out) return DDERR_INVALIDPARAMS;
    rt->AddRef();
    *out = static_cast<IDirectDrawSurface2*>(rt);
    return D3D_OK;
  }
  HRESULT BeginScene() override {
    CHECK_LIVE();
    if (in_scene) return D3DERR_SCENE_IN_SCENE;
    in_scene = true;
    if (tracing_on) trace("BEGIN");
    return D3D_OK;
  }
  HRESULT EndScene() override {
    CHECK_LIVE();
    if (!in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
    in_scene = false;
    if (tracing_on) trace("END");
    return D3D_OK;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    CHECK_LIVE();
    const char* n = rs_name(s);
    if (!n) return DDERR_INVALIDPARAMS;
    rs[s] = v;
    if (tracing_on) {
      std::string val = s == D3DRENDERSTATE_TEXTUREHANDLE ? hid(v) : rs_value(s, v);
      trace("RS %s %s", n, val.c_str());
    }
    return D3D_OK;
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE s, LPDWORD v) override {
    CHECK_LIVE();
    if (!v || !rs.count(s)) return DDERR_INVALIDPARAMS;
    *v = rs[s];
    return D3D_OK;
  }
  HRESULT SetLightState(D3DLIGHTSTATETYPE s, DWORD v) override {
    CHECK_LIVE();
    if (s == D3DLIGHTSTATE_MATERIAL) {
      material = v;
      if (tracing_on) trace("LS MATERIAL %s", hid(v).c_str());
    } else if (s == D3DLIGHTSTATE_AMBIENT) {
      ambient = v;
      if (tracing_on) trace("LS AMBIENT 0x%08X", v);
    } else {
      return DDERR_INVALIDPARAMS;
    }
    return D3D_OK;
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, LPD3DMATRIX m) override {
    CHECK_LIVE();
    if (!m) return DDERR_INVALIDPARAMS;
    tnl::Mat t;
    std::memcpy(t.m, &m->_11, sizeof t.m);
    const char* n = nullptr;
    switch (s) {
      case D3DTRANSFORMSTATE_WORLD: world = t; n = "WORLD"; break;
      case D3DTRANSFORMSTATE_VIEW: view = t; n = "VIEW"; break;
      case D3DTRANSFORMSTATE_PROJECTION: proj = t; n = "PROJECTION"; break;
      default: return DDERR_INVALIDPARAMS;
    }
    if (tracing_on) {
      std::string line = std::string("XF ") + n + " [";
      char b[32];
      for (int i = 0; i < 16; ++i) {
        std::snprintf(b, sizeof b, i ? " %.6g" : "%.6g", static_cast<double>(t.m[i]));
        line += b;
      }
      trace("%s]", line.c_str());
    }
    return D3D_OK;
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, LPD3DMATRIX m) override {
    CHECK_LIVE();
    if (!m) return DDERR_INVALIDPARAMS;
    const tnl::Mat* t = s == D3DTRANSFORMSTATE_WORLD ? &world : s == D3DTRANSFORMSTATE_VIEW ? &view
                        : s == D3DTRANSFORMSTATE_PROJECTION ? &proj : nullptr;
    if (!t) return DDERR_INVALIDPARAMS;
    std::memcpy(&m->_11, t->m, sizeof t->m);
    return D3D_OK;
  }

  HRESULT draw(bool indexed, D3DPRIMITIVETYPE type, D3DVERTEXTYPE vt, LPVOID v, DWORD n, LPWORD idx, DWORD m);
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vt, LPVOID v, DWORD n, DWORD) override {
    return draw(false, type, vt, v, n, nullptr, 0);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vt, LPVOID v, DWORD n, LPWORD idx, DWORD m,
                               DWORD) override {
    return draw(true, type, vt, v, n, idx, m);
  }

  static uint32_t crc(const void* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      c ^= b[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  }
};

void Surface::sync_to_cpu() {
  if (device && gl_newer) device->readback();
}

Surface::~Surface() {
  if (dc) gdi::delete_surface_dc(dc);
  if (back) back->Release();
  if (zbuf) zbuf->Release();
  if (clipper) clipper->Release();
  if (palette) palette->Release();
  if (handle) g_tex_handles.erase(handle);
  if (gltex) glr::delete_texture(gltex);
  g_vidmem_used -= vidmem;
}

HRESULT Surface::GetHandle(LPDIRECT3DDEVICE2 dev, D3DTEXTUREHANDLE* out) {
  CHECK_LIVE();
  if (!dev || !out) return DDERR_INVALIDPARAMS;
  if (sk != SKind::Texture) return DDERR_INVALIDCAPS;
  if (!handle) {
    handle = g_next_handle++;
    g_tex_handles[handle] = this;
  }
  *out = handle;
  return D3D_OK;
}

HRESULT DirectDraw::CreateDevice(REFGUID guid, LPDIRECTDRAWSURFACE target, LPDIRECT3DDEVICE2* out) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  INJECT("CreateDevice");
  if (guid != kHardwareDevice) return D3DERR_NOTFOUND;
  auto* rt = static_cast<Surface*>(static_cast<IDirectDrawSurface2*>(target));
  if (!rt || rt->orphan || !(rt->caps & DDSCAPS_3DDEVICE) || rt->sk != SKind::Plain) return DDERR_INVALIDCAPS;
  if (rt->device) return DDERR_INVALIDPARAMS;
  if (rt->fmt != Fmt::RGB565 && rt->fmt != Fmt::XRGB8888) return DDERR_INVALIDPIXELFORMAT;
  auto* d = new Device(this, rt);
  d->record = record_mode();
  d->tracing_on = tracing();
  if (!d->record) {
    d->gl = glr::create_target(rt->w, rt->h);
    if (!d->gl) {
      d->Release();
      return DDERR_GENERIC;
    }
    rt->cpu_newer = true;
  }
  rt->device = d;
  *out = d;
  return D3D_OK;
}

HRESULT DirectDraw::CreateViewport(LPDIRECT3DVIEWPORT2* out, IUnknown*) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  INJECT("CreateViewport");
  *out = new Viewport(this);
  return D3D_OK;
}
HRESULT DirectDraw::CreateLight(LPDIRECT3DLIGHT* out, IUnknown*) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  INJECT("CreateLight");
  *out = new Light(this);
  return D3D_OK;
}
HRESULT DirectDraw::CreateMaterial(LPDIRECT3DMATERIAL2* out, IUnknown*) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  INJECT("CreateMaterial");
  *out = new Material(this);
  return D3D_OK;
}

HRESULT Viewport::Clear(DWORD count, LPD3DRECT rects, DWORD flags) {
  CHECK_LIVE();
  if (!device || !have_rec) return D3DERR_VIEWPORTHASNODEVICE;
  if (count && !rects) return DDERR_INVALIDPARAMS;
  Device* d = device;
  Surface* rt = d->rt;
  D3DCOLORVALUE bg{0, 0, 0, 0};
  if (auto it = g_mat_handles.find(background); it != g_mat_handles.end()) bg = it->second->rec.diffuse;
  for (DWORD i = 0; i < count; ++i) {
    D3DRECT r = rects[i];
    LONG vx = static_cast<LONG>(rec.dwX), vy = static_cast<LONG>(rec.dwY);
    r.x1 = std::max(r.x1, vx);
    r.y1 = std::max(r.y1, vy);
    r.x2 = std::min<LONG>({r.x2, vx + static_cast<LONG>(rec.dwWidth), rt->w});
    r.y2 = std::min<LONG>({r.y2, vy + static_cast<LONG>(rec.dwHeight), rt->h});
    if (d->tracing_on) {
      std::string f;
      if (flags & D3DCLEAR_TARGET) f += "TARGET";
      if (flags & D3DCLEAR_ZBUFFER) f += f.empty() ? "ZBUFFER" : "|ZBUFFER";
      trace("CLEAR (%d,%d,%d,%d) %s", rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2, f.c_str());
    }
    if (r.x1 >= r.x2 || r.y1 >= r.y2) continue;
    bool whole = r.x1 == 0 && r.y1 == 0 && r.x2 == rt->w && r.y2 == rt->h && (flags & D3DCLEAR_TARGET);
    auto c8 = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    if (d->gl_begin(whole)) {
      float c[4] = {bg.r, bg.g, bg.b, bg.a};
      bool has_z = rt->zbuf != nullptr;
      glr::clear(d->gl, r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1, (flags & D3DCLEAR_TARGET) != 0, c,
                 has_z && (flags & D3DCLEAR_ZBUFFER), 1.0f);
      d->gl_end();
    } else if (flags & D3DCLEAR_TARGET) {
      uint32_t v = gdi::pack(RGB(c8(bg.r), c8(bg.g), c8(bg.b)), rt->layout());
      for (LONG y = r.y1; y < r.y2; ++y)
        for (LONG x = r.x1; x < r.x2; ++x) rt->set_px(x, y, v);
      rt->mark_cpu_written();
    }
  }
  return D3D_OK;
}

// Textures in RGBA8 for GL.
static unsigned bind_texture(Surface* s) {
  if (!s->gltex) {
    s->gltex = glr::create_texture();
    s->tex_dirty = true;
  }
  if (s->tex_dirty) {
    std::vector<uint8_t> rgba;
    s->to_rgba(rgba);
    glr::upload_texture(s->gltex, s->w, s->h, rgba.data(), s->fmt == Fmt::ARGB1555 || s->fmt == Fmt::ARGB4444);
    s->tex_dirty = false;
  }
  return s->gltex;
}

static GLenum blend_factor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
  }
  return GL_ONE;
}

static GLenum cmp_func(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    case D3DCMP_ALWAYS: return GL_ALWAYS;
  }
  return GL_LEQUAL;
}

HRESULT Device::draw(bool indexed, D3DPRIMITIVETYPE type, D3DVERTEXTYPE vt, LPVOID vp, DWORD n, LPWORD idx,
                     DWORD m) {
  CHECK_LIVE();
  if (!in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_LINELIST) return D3DERR_INVALIDPRIMITIVETYPE;
  if (vt != D3DVT_VERTEX && vt != D3DVT_LVERTEX) return D3DERR_INVALIDVERTEXTYPE;
  if (n > 65536 || (n && !vp)) return DDERR_INVALIDPARAMS;
  DWORD count = indexed ? m : n;
  if (indexed && m && !idx) return DDERR_INVALIDPARAMS;
  if (count % (type == D3DPT_LINELIST ? 2 : 3) != 0) return DDERR_INVALIDPARAMS;
  if (indexed)
    for (DWORD i = 0; i < m; ++i)
      if (idx[i] >= n) return DDERR_INVALIDPARAMS;
  if (tracing_on) {
    const char* tn = type == D3DPT_LINELIST ? "LINELIST" : "TRIANGLELIST";
    const char* vn = vt == D3DVT_VERTEX ? "VERTEX" : "LVERTEX";
    if (indexed) {
      uint32_t c = crc(vp, static_cast<size_t>(n) * 32) ^ crc(idx, static_cast<size_t>(m) * 2);
      trace("DIP %s %s v=%u i=%u crc=%08x", tn, vn, n, m, c);
    } else {
      trace("DP %s %s v=%u crc=%08x", tn, vn, n, crc(vp, static_cast<size_t>(n) * 32));
    }
  }
  if (count == 0 || !gl || !current || !current->have_rec) return D3D_OK;

  tnl::Viewport tv = current->tv();
  tnl::Mat wvp = tnl::mul(tnl::mul(world, view), proj);
  std::vector<glr::Vertex> out;
  out.reserve(count);
  // Transform (and light) each referenced vertex once.
  std::vector<glr::Vertex> tv_cache(n);
  std::vector<tnl::Light> lights;
  for (Light* l : current->lights) {
    if (!(l->rec.dwFlags & D3DLIGHT_ACTIVE) || l->rec.dltType != D3DLIGHT_DIRECTIONAL) continue;
    tnl::Light t;
    t.color = {l->rec.dcvColor.r, l->rec.dcvColor.g, l->rec.dcvColor.b, l->rec.dcvColor.a};
    t.dir[0] = l->rec.dvDirection.x;
    t.dir[1] = l->rec.dvDirection.y;
    t.dir[2] = l->rec.dvDirection.z;
    lights.push_back(t);
  }
  tnl::Material mat;
  if (auto it = g_mat_handles.find(material); it != g_mat_handles.end()) {
    const D3DMATERIAL& r = it->second->rec;
    mat.diffuse = {r.diffuse.r, r.diffuse.g, r.diffuse.b, r.diffuse.a};
    mat.ambient = {r.ambient.r, r.ambient.g, r.ambient.b, r.ambient.a};
    mat.specular = {r.specular.r, r.specular.g, r.specular.b, r.specular.a};
    mat.emissive = {r.emissive.r, r.emissive.g, r.emissive.b, r.emissive.a};
    mat.power = r.power;
  }
  tnl::Color amb = tnl::from_argb(ambient);
  auto eye = tnl::eye_of_view(view);
  const auto* verts = static_cast<const D3DVERTEX*>(vp);
  const auto* lverts = static_cast<const D3DLVERTEX*>(vp);
  for (DWORD i = 0; i < n; ++i) {
    glr::Vertex g{};
    float x, y, z;
    if (vt == D3DVT_VERTEX) {
      const D3DVERTEX& s = verts[i];
      x = s.x; y = s.y; z = s.z;
      auto pw = tnl::transform(world, x, y, z);
      auto nw = tnl::transform_normal(world, s.nx, s.ny, s.nz);
      tnl::Color dif, specular;
      float p3[3] = {pw[0], pw[1], pw[2]};
      float n3[3] = {nw[0], nw[1], nw[2]};
      tnl::light_vertex(p3, n3, eye.data(), lights, amb, mat, dif, specular);
      g.col[0] = dif.r; g.col[1] = dif.g; g.col[2] = dif.b; g.col[3] = dif.a;
      g.specular[0] = specular.r; g.specular[1] = specular.g; g.specular[2] = specular.b;
      g.uv[0] = s.tu; g.uv[1] = s.tv;
    } else {
      const D3DLVERTEX& s = lverts[i];
      x = s.x; y = s.y; z = s.z;
      tnl::Color c = tnl::from_argb(s.color), sp = tnl::from_argb(s.specular);
      g.col[0] = c.r; g.col[1] = c.g; g.col[2] = c.b; g.col[3] = c.a;
      g.specular[0] = sp.r; g.specular[1] = sp.g; g.specular[2] = sp.b;
      g.uv[0] = s.tu; g.uv[1] = s.tv;
    }
    auto clip = tnl::transform(wvp, x, y, z);
    auto p = tnl::to_gl(clip, tv);
    for (int k = 0; k < 4; ++k) g.pos[k] = p[k];
    tv_cache[i] = g;
  }
  for (DWORD i = 0; i < count; ++i) out.push_back(tv_cache[indexed ? idx[i] : i]);

  glr::State st;
  st.vp_x = tv.x;
  st.vp_y = rt->h - tv.y - tv.h;
  st.vp_w = tv.w;
  st.vp_h = tv.h;
  auto ti = g_tex_handles.find(rs[D3DRENDERSTATE_TEXTUREHANDLE]);
  Surface* tex = ti != g_tex_handles.end() ? ti->second : nullptr;
  if (tex && tex->orphan) tex = nullptr;
  if (!gl_begin(false)) return D3D_OK;
  if (tex) {
    st.texture = bind_texture(tex);
    st.tex_alpha = tex->fmt == Fmt::ARGB1555 || tex->fmt == Fmt::ARGB4444;
  }
  st.tex_linear_mag = rs[D3DRENDERSTATE_TEXTUREMAG] == D3DFILTER_LINEAR;
  st.tex_linear_min = rs[D3DRENDERSTATE_TEXTUREMIN] == D3DFILTER_LINEAR;
  st.tex_wrap = rs[D3DRENDERSTATE_TEXTUREADDRESS] == D3DTADDRESS_WRAP;
  st.modulate_alpha = rs[D3DRENDERSTATE_TEXTUREMAPBLEND] == D3DTBLEND_MODULATEALPHA;
  st.blend = rs[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
  if (rs[D3DRENDERSTATE_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) {
    st.src_factor = GL_SRC_ALPHA;
    st.dst_factor = GL_ONE_MINUS_SRC_ALPHA;
  } else if (rs[D3DRENDERSTATE_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) {
    st.src_factor = GL_ONE_MINUS_SRC_ALPHA;
    st.dst_factor = GL_SRC_ALPHA;
  } else {
    st.src_factor = static_cast<int>(blend_factor(rs[D3DRENDERSTATE_SRCBLEND]));
    st.dst_factor = static_cast<int>(blend_factor(rs[D3DRENDERSTATE_DESTBLEND]));
  }
  st.depth_test = rs[D3DRENDERSTATE_ZENABLE] != 0 && rt->zbuf;
  st.depth_write = rs[D3DRENDERSTATE_ZWRITEENABLE] != 0;
  st.depth_func = static_cast<int>(cmp_func(rs[D3DRENDERSTATE_ZFUNC]));
  DWORD cull = rs[D3DRENDERSTATE_CULLMODE];
  st.cull = type == D3DPT_LINELIST ? 0 : cull == D3DCULL_CCW ? 1 : cull == D3DCULL_CW ? 2 : 0;
  st.flat = rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT;
  st.specular = rs[D3DRENDERSTATE_SPECULARENABLE] != 0;
  st.line_smooth = rs[D3DRENDERSTATE_EDGEANTIALIAS] != 0;
  st.dither = rs[D3DRENDERSTATE_DITHERENABLE] != 0;
  glr::draw(gl, st, type == D3DPT_LINELIST, out);
  gl_end();
  return D3D_OK;
}

}  // namespace dd

// ---------------------------------------------------------------------------
namespace d3d::test {

using namespace dd;

void fail(const std::string& call) { g_fail.insert(call); }
void clear() {
  g_fail.clear();
  g_formats.clear();
  g_formats_set = false;
  g_hardware = true;
  g_budget = -1;
  g_trace.clear();
  g_force_record = -1;
}
void offer_formats(const std::vector<DDPIXELFORMAT>& list) {
  g_formats = list;
  g_formats_set = true;
}
const std::vector<DDPIXELFORMAT>& default_formats() {
  static std::vector<DDPIXELFORMAT> l = {pf_of(Fmt::RGB565), pf_of(Fmt::XRGB8888), pf_of(Fmt::ARGB1555),
                                         pf_of(Fmt::ARGB4444), pf_of(Fmt::PAL8)};
  return l;
}
void set_hardware(bool on) { g_hardware = on; }
void vidmem_budget(long bytes) { g_budget = bytes; }
const std::vector<std::string>& trace() { return g_trace; }
void clear_trace() { g_trace.clear(); }
void force_record(bool on) { g_force_record = on ? 1 : -1; }
int live_objects() { return static_cast<int>(registry().size()); }
std::vector<std::string> live_kinds() {
  std::vector<std::string> k;
  for (Obj* o : registry()) k.emplace_back(o->kind);
  std::sort(k.begin(), k.end());
  return k;
}
bool render_target_pixels(plat::Image& out) {
  Device* d = g_last_device;
  if (!d) return false;
  d->rt->sync_to_cpu();
  out.width = d->rt->w;
  out.height = d->rt->h;
  d->rt->to_rgba(out.rgba);
  return true;
}
float depth_at(int x, int y) {
  Device* d = g_last_device;
  if (!d || !d->gl) return -1;
  return glr::read_depth(d->gl, x, y);
}

}  // namespace d3d::test
