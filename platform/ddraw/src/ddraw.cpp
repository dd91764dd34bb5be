// The DirectDraw object (also the Direct3D interface, one count) and surfaces
// in CPU memory: pixel conversions, attach, Flip and the primary Blt, blits,
// Lock and GetDC.
#include "objects.h"

#include <plat/core.h>
#include <plat/native.h>
#include <plat/present.h>

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dd {

// Objects made by this one may still be referenced elsewhere, so they are not deleted. They are
// marked orphan and lose their owner pointer, which would otherwise point at freed memory;
// AddAttachedSurface and Blt refuse an orphan as their source.
DirectDraw::~DirectDraw() {
  for (Obj* o : registry())
    if (o != this && o->owner == this) {
      o->orphan = true;
      o->owner = nullptr;
    }
  // Set only between a successful SetDisplayMode and RestoreDisplayMode, so an object that never
  // changed the mode leaves the display alone.
  if (mode_set) {
    plat::display::restore();
    plat::log("DirectDraw: display mode restored");
  }
}

HRESULT DirectDraw::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // The cast has to come before the pointer is stored as void*: each interface is a separate base
  // of the object and may sit at a different address.
  if (iid == IID_IDirectDraw) return hand_out(static_cast<IDirectDraw*>(this), out);
  if (iid == IID_IDirect3D2) {
    if (failing("QueryInterface:Direct3D2")) { *out = nullptr; return DDERR_INJECTED; }
    return hand_out(static_cast<IDirect3D2*>(this), out);
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND h, DWORD flags) {
  INJECT("SetCooperativeLevel");
  if ((flags & DDSCL_EXCLUSIVE) && !(flags & DDSCL_FULLSCREEN)) return DDERR_INVALIDPARAMS;
  // DDSCL_FULLSCREEN alone fails here, as it names neither a normal nor an exclusive level.
  if (!(flags & (DDSCL_NORMAL | DDSCL_EXCLUSIVE))) return DDERR_INVALIDPARAMS;
  if (h && !IsWindow(h)) return DDERR_INVALIDPARAMS;
  hwnd = h;
  level = flags;
  return DD_OK;
}

HRESULT DirectDraw::SetDisplayMode(DWORD w, DWORD h, DWORD bpp) {
  INJECT("SetDisplayMode");
  // Needs an earlier SetCooperativeLevel with DDSCL_EXCLUSIVE; the level starts to count only once
  // that call has succeeded.
  if (!(level & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
  plat::display::Mode m;
  m.width = static_cast<int>(w);
  m.height = static_cast<int>(h);
  m.bpp = static_cast<int>(bpp);
  m.hz = 0;
  if (plat::display::set(m) != 0) return DDERR_INVALIDMODE;
  // Reached only after the mode really changed, so a refused mode does not cause a restore later.
  mode_set = true;
  return DD_OK;
}

HRESULT DirectDraw::RestoreDisplayMode() {
  if (mode_set) plat::display::restore();
  mode_set = false;
  return DD_OK;
}

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC d, LPDIRECTDRAWSURFACE* out, IUnknown*) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!d || d->dwSize != sizeof(DDSURFACEDESC) || !(d->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
  DWORD caps = d->ddsCaps.dwCaps;
  SKind kind;
  const char* name;
  // The order of these tests matters, as caps may carry several bits: a texture that is also a 3D
  // target is created as a texture. The name serves the log and the failure hook; "overlay" stands
  // for whatever matched nothing else.
  if (caps & DDSCAPS_PRIMARYSURFACE) { kind = SKind::Primary; name = "primary"; }
  else if (caps & DDSCAPS_ZBUFFER) { kind = SKind::Z; name = "zbuffer"; }
  else if (caps & DDSCAPS_TEXTURE) { kind = SKind::Texture; name = "texture"; }
  else if (caps & DDSCAPS_3DDEVICE) { kind = SKind::Plain; name = "rendertarget"; }
  else { kind = SKind::Plain; name = "overlay"; }
  // Two hooks: the first fails any surface, the second only the kind chosen above, which is why
  // the kind is worked out before either runs.
  INJECT("CreateSurface");
  INJECT(std::string("CreateSurface:") + name);
  int w, h;
  Fmt f;
  // The primary takes its size and format from the current display mode. Width, height and pixel
  // format in the description are ignored.
  if (kind == SKind::Primary) {
    auto m = plat::display::current();
    w = m.width;
    h = m.height;
    f = display_fmt();
  } else {
    if (!(d->dwFlags & DDSD_WIDTH) || !(d->dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    w = static_cast<int>(d->dwWidth);
    h = static_cast<int>(d->dwHeight);
    // A width above 0x7FFFFFFF turns negative in the cast and is caught by the first test. The
    // upper limit keeps the byte count small: 8192 x 8192 at 4 bytes is 268435456, which still
    // fits in 32 bits.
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
  // Counts pixels only, without row padding: 640x480 at 2 bytes is 614400. The primary costs
  // nothing, since it has no pixels of its own.
  long bytes = kind == SKind::Primary ? 0 : static_cast<long>(w) * h * bytes_of(f);
  // A z-buffer counts against the budget even when the caller did not ask for video memory.
  bool video = (caps & DDSCAPS_VIDEOMEMORY) || kind == SKind::Z;
  // A negative budget means no limit. Using the budget up exactly is allowed; only going past it
  // fails.
  if (video && g_budget >= 0 && g_vidmem_used + bytes > g_budget) return DDERR_OUTOFVIDEOMEMORY;
  auto* s = new Surface(this, kind, caps);
  s->w = w;
  s->h = h;
  s->fmt = f;
  // Primary and z surfaces get no pixel memory: the primary only passes other surfaces on to the
  // window, and a z-buffer only records a pending depth fill. That is why Lock and GetDC refuse
  // both.
  if (kind != SKind::Primary && kind != SKind::Z) {
    // Rounds the row up to a multiple of 4 bytes, then adds the pad. Five 2-byte pixels take 10
    // bytes: 10 + 3 = 13, and clearing the low two bits gives 12.
    s->pitch = ((w * bytes_of(f) + 3) & ~3) + pitch_pad();
    s->mem.assign(static_cast<size_t>(s->pitch) * h, 0);
  }
  if (video) {
    // The surface remembers its own charge so that its destructor gives back exactly this amount.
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
HRESULT Surface::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IDirectDrawSurface || iid == IID_IDirectDrawSurface2)
    return hand_out(static_cast<IDirectDrawSurface2*>(this), out);
  if (iid == IID_IDirect3DTexture2) return hand_out(static_cast<IDirect3DTexture2*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT Surface::SetColorKey(DWORD flags, LPDDCOLORKEY key) {
  CHECK_LIVE();
  if (!(flags & DDCKEY_SRCBLT)) return DDERR_INVALIDPARAMS;
  // The parameter hides the member of the same name, hence this->. A null key switches keying off,
  // and Blt then ignores DDBLT_KEYSRC for this source.
  if (key) { ck = *key; this->key = true; }
  else this->key = false;
  return DD_OK;
}

HRESULT Surface::SetClipper(LPDIRECTDRAWCLIPPER c) {
  CHECK_LIVE();
  INJECT("SetClipper");
  auto* nc = static_cast<Clipper*>(c);
  // Take the new reference before dropping the old one. If the same clipper is set again and this
  // surface holds its last reference, the other order would destroy it before it is stored.
  if (nc) nc->AddRef();
  if (clipper) clipper->Release();
  clipper = nc;
  return DD_OK;
}

HRESULT Surface::SetPalette(LPDIRECTDRAWPALETTE p) {
  CHECK_LIVE();
  auto* np = static_cast<Palette*>(p);
  // Same order as in SetClipper, for the same reason: setting the current palette again must not
  // destroy it.
  if (np) np->AddRef();
  if (palette) palette->Release();
  palette = np;
  // The colours of a palettized surface depend on the palette, so a texture made with the old one
  // is stale.
  tex_dirty = true;
  return DD_OK;
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC d) {
  CHECK_LIVE();
  if (!d || d->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  // Clears the caller's dwSize too, so it has to be written again. Fields without a flag bit come
  // back as zero.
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

// Widens one raw pixel to RGBA bytes. Five- and six-bit channels repeat their top bits in the low
// ones so the full range is reached: 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132, where
// a plain shift would stop at 248. Formats without an alpha channel give 255.
void Surface::rgba_of(uint32_t v, uint8_t* d) const {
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
      // Multiplying by 17 repeats the four bits in both halves of the byte: 15 gives 255 and 8
      // gives 136.
      d[0] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
      d[1] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
      d[2] = static_cast<uint8_t>((v & 15) * 17);
      d[3] = static_cast<uint8_t>(((v >> 12) & 15) * 17);
      break;
    case Fmt::PAL8:
      // With no palette, or an index past its end, the colour bytes keep what the buffer held. In
      // to_rgba that is zero, so such pixels come out black.
      if (palette && v < palette->e.size()) {
        d[0] = palette->e[v].peRed; d[1] = palette->e[v].peGreen; d[2] = palette->e[v].peBlue;
      }
      d[3] = 255;
      break;
    default: break;
  }
}

void Surface::to_rgba(std::vector<uint8_t>& out) const {
  // The result is tightly packed at w * 4 bytes a row, whatever the surface's pitch.
  out.assign(static_cast<size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgba_of(px(x, y), &out[(static_cast<size_t>(y) * w + x) * 4]);
}

void Surface::from_rgba(const std::vector<uint8_t>& in) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = &in[(static_cast<size_t>(y) * w + x) * 4];
      uint32_t v = 0;
      // Low bits are cut, not rounded, and alpha is dropped: (255, 128, 8) becomes 31, 32 and 1,
      // packed as 0xFC01.
      if (fmt == Fmt::RGB565) v = static_cast<uint32_t>(((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3));
      else v = (static_cast<uint32_t>(s[0]) << 16) | (s[1] << 8) | s[2];
      set_px(x, y, v);
    }
}

namespace {

// n RGBA8 pixels to 5:6:5, each channel cut to its top bits, eight at a time
// where SSE2 is there.
void rgba_to_565_row(const uint8_t* s, uint8_t* d, int n) {
  // Shared by both loops: the vector loop stops at the last full group of eight and the plain loop
  // carries on from there.
  int x = 0;
#if defined(__SSE2__)
  // The signed pack would clamp 0xF800 (63488) to 32767. Taking off 0x8000 gives 30720, which
  // survives, and adding 0x8000 back in 16 bits restores 0xF800.
  const __m128i lo8 = _mm_set1_epi32(0xFF), bias32 = _mm_set1_epi32(0x8000), bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
  auto four = [&](const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Loaded as little-endian 32-bit lanes, so red is the low byte, then green, then blue. Alpha
    // is masked away.
    const __m128i r = _mm_and_si128(v, lo8), g = _mm_and_si128(_mm_srli_epi32(v, 8), lo8),
                  b = _mm_and_si128(_mm_srli_epi32(v, 16), lo8);
    const __m128i c = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(r, 3), 11), _mm_slli_epi32(_mm_srli_epi32(g, 2), 5)),
                                   _mm_srli_epi32(b, 3));
    return _mm_sub_epi32(c, bias32);  // packs saturates signed: move into its range
  };
  // Each step reads 32 bytes and writes 16. The bound keeps it from touching anything past the n
  // pixels of the row.
  for (; x + 8 <= n; x += 8) {
    const __m128i packed = _mm_add_epi16(_mm_packs_epi32(four(s + x * 4), four(s + x * 4 + 16)), bias16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), packed);
  }
#endif
  for (; x < n; ++x) {
    const uint8_t* p = s + x * 4;
    const uint16_t v = static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
    // Low byte first, the same layout the vector store produces, so a row does not change where
    // the loops meet.
    d[x * 2] = static_cast<uint8_t>(v);
    d[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace

void Surface::from_gl_rows(const uint8_t* in) {
  const size_t row_bytes = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) {
    // GL delivers the bottom row first while the surface starts at the top, so row y comes from h
    // - 1 - y: in a 480-row picture, row 0 is read from row 479.
    const uint8_t* s = in + static_cast<size_t>(h - 1 - y) * row_bytes;
    if (fmt == Fmt::RGB565) {
      rgba_to_565_row(s, row(y), w);
    } else if (bytes_of(fmt) == 4) {
      plat::swap_red_blue_row(s, row(y), w, false);
    } else {
      for (int x = 0; x < w; ++x)
        set_px(x, y, (static_cast<uint32_t>(s[x * 4]) << 16) | (s[x * 4 + 1] << 8) | s[x * 4 + 2]);
    }
  }
}
HRESULT Surface::GetDDInterface(LPVOID* out) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  // The caller receives its own reference and must Release it.
  owner->AddRef();
  *out = static_cast<IDirectDraw*>(owner);
  return DD_OK;
}

HRESULT Surface::AddAttachedSurface(LPDIRECTDRAWSURFACE other) {
  CHECK_LIVE();
  INJECT("AddAttachedSurface");
  auto* s = static_cast<Surface*>(static_cast<IDirectDrawSurface2*>(other));
  if (!s || s == this || s->orphan) return DDERR_INVALIDPARAMS;
  // Sizes must match exactly, for a z-buffer as well as for a back buffer.
  if (s->w != w || s->h != h) return DDERR_CANNOTATTACHSURFACE;
  // Any kind of surface can take a z-buffer, but only one. The reference taken here is held until
  // this surface is destroyed.
  if (s->sk == SKind::Z) {
    if (zbuf) return DDERR_CANNOTATTACHSURFACE;
    s->AddRef();
    zbuf = s;
    return DD_OK;
  }
  // Only a primary takes a back buffer, and only a plain surface can be one, meaning a render
  // target or an overlay. This is the surface that Flip presents.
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
  // The clipper's window comes first, then the one given to SetCooperativeLevel. The main window
  // below is a last resort that only Flip reaches, as Blt stops earlier when the first two are
  // missing.
  HWND hwnd = prim->clipper && prim->clipper->hwnd ? prim->clipper->hwnd : prim->owner ? prim->owner->hwnd : nullptr;
  if (!hwnd) hwnd = w32::main_window();
  if (!hwnd) return DDERR_NOCLIPPERATTACHED;
  if (src->fmt != Fmt::RGB565 && src->fmt != Fmt::XRGB8888) return DDERR_INVALIDPIXELFORMAT;
  // Each far edge is clamped from the near edge already fixed, so the size can become zero but
  // never negative.
  sr.left = std::clamp<LONG>(sr.left, 0, src->w);
  sr.right = std::clamp<LONG>(sr.right, sr.left, src->w);
  sr.top = std::clamp<LONG>(sr.top, 0, src->h);
  sr.bottom = std::clamp<LONG>(sr.bottom, sr.top, src->h);
  // A target last drawn by GL goes to the window from GL's own rows, which
  // hold the same colours (a 16-bit target's cut to 5:6:5 on the way): the
  // surface's copy is made only if someone asks for it (the rows are kept
  // until GL draws again).
  const uint8_t* gl = src->device && src->gl_newer ? src->device->gl_rows() : nullptr;
  plat::PixelFormat pf = src->fmt == Fmt::RGB565 ? plat::PixelFormat::RGB565 : plat::PixelFormat::XRGB8888;
  const uint8_t* base = nullptr;
  int pitch = src->pitch;
  if (gl) {
    pf = src->fmt == Fmt::RGB565 ? plat::PixelFormat::RGBA8888As565 : plat::PixelFormat::RGBA8888;
    // A negative pitch walks backwards through memory, which turns the bottom-up rows into
    // top-down ones.
    pitch = -src->w * 4;  // GL rows go bottom up
    // Starts at the row that holds the top of the rect: for a 480-row picture and sr.top 0 that is
    // row 479, and the next row down the screen lies one row earlier in memory.
    base = gl + static_cast<size_t>(src->h - 1 - sr.top) * src->w * 4 + static_cast<size_t>(sr.left) * 4;
  } else {
    // Also covers a target GL drew last whose rows were not available: its pixels are read back
    // before the memory is used.
    src->sync_to_cpu();
    base = src->mem.data() + static_cast<size_t>(sr.top) * src->pitch + sr.left * bytes_of(src->fmt);
  }
  plat::present_cpu(hwnd, base, pf, sr.right - sr.left, sr.bottom - sr.top, pitch, dr);
  return DD_OK;
}

// Nothing is swapped: the back buffer is shown in the window and keeps its contents, so the next
// frame is drawn over the last one. Both arguments are ignored.
HRESULT Surface::Flip(LPDIRECTDRAWSURFACE, DWORD) {
  CHECK_LIVE();
  if (sk != SKind::Primary || !back) return DDERR_NOTFLIPPABLE;
  RECT r{0, 0, back->w, back->h};
  return present(this, back, r, &r);
}

HRESULT Surface::Blt(LPRECT dst, LPDIRECTDRAWSURFACE srcI, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) {
  CHECK_LIVE();
  // While locked or lent to a DC, the pixel memory is in the caller's hands, so no blit may write
  // to it.
  if (locked || dc) return DDERR_SURFACEBUSY;
  if (flags & DDBLT_DEPTHFILL) {
    if (sk != SKind::Z || !fx) return DDERR_INVALIDPARAMS;
    // Maps the 16-bit depth to 0..1: 0xFFFF gives 1.0 and 0 gives 0.0. The value is only noted as
    // pending here; no pixel memory is involved.
    depth_value = static_cast<float>(fx->dwFillDepth & 0xFFFF) / 65535.0f;
    depth_pending = true;
    return DD_OK;
  }
  RECT dr = dst ? *dst : RECT{0, 0, w, h};
  if (flags & DDBLT_COLORFILL) {
    if (!fx || sk == SKind::Primary || sk == SKind::Z) return DDERR_INVALIDPARAMS;
    // An empty rect passes and fills nothing, unlike in a copy; only inverted or out-of-range
    // rects are refused.
    if (dr.left < 0 || dr.top < 0 || dr.right > w || dr.bottom > h || dr.left > dr.right || dr.top > dr.bottom)
      return DDERR_INVALIDRECT;
    bool whole = dr.left == 0 && dr.top == 0 && dr.right == w && dr.bottom == h;
    // A partial fill leaves pixels around it, so a newer picture in GL must be fetched first. A
    // fill of the whole surface replaces everything and skips that read-back.
    if (!whole) sync_to_cpu();
    // One row of the colour, then copied to every row of the rect.
    const int n = bytes_of(fmt);
    const size_t row_bytes = static_cast<size_t>(dr.right - dr.left) * n;
    if (row_bytes > 0 && dr.bottom > dr.top) {
      uint8_t* first = row(dr.top) + static_cast<size_t>(dr.left) * n;
      // Writes the raw colour value low byte first: 0xF800 in a 16-bit format is stored as 00 F8.
      // The value is already in the surface's format and is not converted.
      for (int x = 0; x < dr.right - dr.left; ++x)
        for (int i = 0; i < n; ++i) first[x * n + i] = static_cast<uint8_t>(fx->dwFillColor >> (8 * i));
      for (int y = dr.top + 1; y < dr.bottom; ++y) std::memcpy(row(y) + static_cast<size_t>(dr.left) * n, first, row_bytes);
    }
    mark_cpu_written();
    return DD_OK;
  }
  auto* src = static_cast<Surface*>(static_cast<IDirectDrawSurface2*>(srcI));
  if (!src || src->orphan) return DDERR_INVALIDPARAMS;
  if (src->locked || src->dc) return DDERR_SURFACEBUSY;
  RECT sr = srcRect ? *srcRect : RECT{0, 0, src->w, src->h};
  // A copy needs at least one source pixel in each direction, as the scaling below works from
  // these sizes.
  if (sr.left < 0 || sr.top < 0 || sr.right > src->w || sr.bottom > src->h || sr.left >= sr.right ||
      sr.top >= sr.bottom)
    return DDERR_INVALIDRECT;
  if (sk == SKind::Primary) {
    // Window mode: dst is in screen coordinates; clip to the window's client.
    HWND hwnd = clipper && clipper->hwnd ? clipper->hwnd : owner ? owner->hwnd : nullptr;
    if (!hwnd) return DDERR_NOCLIPPERATTACHED;
    POINT o = w32::client_origin(hwnd);
    // With the client area at screen x 100, a destination left of 110 becomes 10.
    RECT cr{dr.left - o.x, dr.top - o.y, dr.right - o.x, dr.bottom - o.y};
    return present(this, src, sr, &cr);
  }
  // Blits between surfaces never convert pixels; both must share one format.
  if (src->fmt != fmt) return DDERR_INVALIDPIXELFORMAT;
  if (dr.left >= dr.right || dr.top >= dr.bottom) return DDERR_INVALIDRECT;
  // With a clipper attached, a destination may hang over the edges and is cut to the surface by
  // the copy loop. Without one it is an error.
  if (!clipper && (dr.left < 0 || dr.top < 0 || dr.right > w || dr.bottom > h)) return DDERR_INVALIDRECT;
  int dw = dr.right - dr.left, dh = dr.bottom - dr.top, sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  uint32_t mask = 0xFFFFFFFFu;
  DDPIXELFORMAT pf = pf_of(fmt);
  // Limits the key test to colour bits, so alpha or unused bits cannot spoil a match: in 32 bits
  // 0xFF00FF00 is compared as 0x0000FF00. A format without colour masks compares the whole value.
  if (pf.dwRBitMask | pf.dwGBitMask | pf.dwBBitMask) mask = pf.dwRBitMask | pf.dwGBitMask | pf.dwBBitMask;
  // Keying needs both the flag on this call and a key set on the source.
  bool keyed = (flags & DDBLT_KEYSRC) && src->key;
  auto skipped = [&](uint32_t v) {
    const uint32_t k = v & mask;
    return keyed && k >= src->ck.dwColorSpaceLowValue && k <= src->ck.dwColorSpaceHighValue;
  };
  // Onto a render target whose picture is in GL, an unscaled blit (a text
  // overlay, say) goes there too: the picture stays in GL and goes to the
  // window from GL's rows, with no read-back for the blit. The blit is kept
  // by the device, laid over GL's rows when they are read and drawn into GL
  // before GL draws again (not at all when a clear of the whole picture
  // comes first). A 16-bit source's pixels go widened, and come back cut to
  // the same bits.
  if (device && device->gl && gl_newer && src != this && dw == sw &&
      dh == sh && dr.left >= 0 && dr.top >= 0 && dr.right <= w && dr.bottom <= h) {
    // The source may itself be a target whose newest picture is in GL.
    src->sync_to_cpu();
    uint8_t* buf = device->blit_later(dr.left, dr.top, sw, sh);
    const int n = bytes_of(src->fmt);
    const uint32_t lo = src->ck.dwColorSpaceLowValue, hi = src->ck.dwColorSpaceHighValue;
    for (int y = 0; y < sh; ++y) {
      uint8_t* d = buf + static_cast<size_t>(y) * sw * 4;
      const uint8_t* s = src->row(sr.top + y) + static_cast<size_t>(sr.left) * n;
      // The loops for the two common formats repeat the widening of rgba_of and the test of
      // skipped inline. A change to either has to be made here too.
      if (src->fmt == Fmt::RGB565) {
        for (int x = 0; x < sw; ++x, d += 4) {
          const uint32_t v = static_cast<uint32_t>(s[x * 2] | (s[x * 2 + 1] << 8));
          const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31, k = v & mask;
          d[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
          d[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
          d[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
          // Alpha here says whether the pixel is laid over the target: 0 for a keyed-out pixel,
          // 255 for one to copy.
          d[3] = keyed && k >= lo && k <= hi ? 0 : 255;
        }
      } else if (src->fmt == Fmt::XRGB8888) {
        for (int x = 0; x < sw; ++x, d += 4) {
          uint32_t v;
          std::memcpy(&v, s + x * 4, 4);
          const uint32_t k = v & mask;
          d[0] = static_cast<uint8_t>(v >> 16);
          d[1] = static_cast<uint8_t>(v >> 8);
          d[2] = static_cast<uint8_t>(v);
          d[3] = keyed && k >= lo && k <= hi ? 0 : 255;
        }
      } else {
        for (int x = 0; x < sw; ++x, d += 4) {
          const uint32_t v = src->px(sr.left + x, sr.top + y);
          src->rgba_of(v, d);
          // Overwrites the alpha from rgba_of, so a source pixel's own alpha has no say in whether
          // it is copied.
          d[3] = skipped(v) ? 0 : 255;
        }
      }
    }
    // Called once the buffer from blit_later is completely filled.
    device->blit_made();
    return DD_OK;
  }
  src->sync_to_cpu();
  // The destination is fetched too, because keyed-out pixels and everything outside the rect keep
  // their old values.
  sync_to_cpu();
  std::vector<uint8_t> copy;
  const Surface* from = src;
  Surface tmp(nullptr, src->sk, 0);
  if (src == this) {  // overlapping self blit: read from a copy
    // Width, height, pitch and format must go along with the pixels, as px works out addresses
    // from them.
    tmp.w = w; tmp.h = h; tmp.pitch = pitch; tmp.fmt = fmt; tmp.mem = mem;
    from = &tmp;
  }
  for (int y = std::max<LONG>(0, dr.top); y < std::min<LONG>(h, dr.bottom); ++y) {
    // Nearest-row scaling, rounded down: 2 source rows onto 4 give 0, 0, 1, 1. The offset is taken
    // from the unclipped top, so cutting off rows does not shift the picture, and it stays below
    // dh, so sy never reaches sr.bottom.
    int sy = sr.top + static_cast<int>(static_cast<long>(y - dr.top) * sh / dh);
    for (int x = std::max<LONG>(0, dr.left); x < std::min<LONG>(w, dr.right); ++x) {
      int sx = sr.left + static_cast<int>(static_cast<long>(x - dr.left) * sw / dw);
      uint32_t v = from->px(sx, sy);
      if (skipped(v)) continue;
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
  // GDI gets the surface's own memory below, so that memory must first hold the latest picture.
  sync_to_cpu();
  std::vector<PALETTEENTRY> pal;
  // An empty list, for a surface without a palette, is passed on as a null pointer.
  if (palette) pal = palette->e;
  dc = gdi::create_surface_dc(mem.data(), w, h, pitch, layout(), pal.empty() ? nullptr : pal.data(),
                              static_cast<int>(pal.size()));
  if (!dc) return DDERR_NODC;
  *out = dc;
  return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC d) {
  CHECK_LIVE();
  // Accepts only the DC this surface handed out, and only once.
  if (!dc || d != dc) return DDERR_INVALIDPARAMS;
  gdi::delete_surface_dc(dc);
  dc = nullptr;
  // What was drawn through the DC is not tracked, so the surface counts as changed even if nothing
  // was.
  mark_cpu_written();
  return DD_OK;
}

HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC d, DWORD, HANDLE) {
  CHECK_LIVE();
  INJECT("Lock");
  // Only the whole surface can be locked; a rect is refused, not ignored.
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
  // From here until Unlock, Blt, GetDC and another Lock answer DDERR_SURFACEBUSY, whether this
  // surface is source or destination.
  locked = true;
  return DD_OK;
}

HRESULT Surface::Unlock(LPVOID) {
  CHECK_LIVE();
  if (!locked) return DDERR_NOTLOCKED;
  locked = false;
  // There is no read-only lock: each Unlock counts as a write, even if the caller only looked at
  // the pixels.
  mark_cpu_written();
  return DD_OK;
}
void Surface::sync_to_cpu() {
  // Does nothing unless GL holds a newer picture, so it is cheap to call before any access to the
  // pixel memory.
  if (device && gl_newer) device->readback();
}

Surface::~Surface() {
  // The DC was made over this surface's pixel memory, so it goes before that memory is freed with
  // the members.
  if (dc) gdi::delete_surface_dc(dc);
  // Gives back the references taken by AddAttachedSurface, SetClipper and SetPalette.
  if (back) back->Release();
  if (zbuf) zbuf->Release();
  if (clipper) clipper->Release();
  if (palette) palette->Release();
  // Removes the handle from the table so that a later lookup cannot find a destroyed surface.
  if (handle) g_tex_handles.erase(handle);
  if (gltex) glr::delete_texture(gltex);
  // Returns the charge made in CreateSurface, making room in the budget for new surfaces.
  g_vidmem_used -= vidmem;
}
}  // namespace dd
