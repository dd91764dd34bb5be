/*
 * Chooses texture formats from those the device enumerates and keeps a texture as two surfaces: a
 * system copy that pixels are written to and a device copy that is drawn. Loading, copying and the
 * alpha fill write the system copy, and Restore then carries it to the device copy, so it must
 * follow a change of pixels. On a software device Load makes both pointers name one surface. The
 * alpha texture takes its own path, from a file of 32-bit words through channel masks to packed
 * pixels.
 */
#include "texture.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

// The first usable format is taken whatever its depth, so a device with nothing deep enough still
// yields one. Every path returns D3DENUMRET_OK to keep the enumeration going.
HRESULT WINAPI ChooseTexture(LPDDSURFACEDESC desc, LPVOID context) {
  auto* ctx = static_cast<TextureFormatContext*>(context);
  const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
  if (pf.dwFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) return D3DENUMRET_OK;
  bool rgb = (pf.dwFlags & DDPF_RGB) && pf.dwRGBBitCount > 8;
  bool pal = (pf.dwFlags & (DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8)) && pf.dwRGBBitCount == 8;
  if (!rgb && !pal) return D3DENUMRET_OK;
  if (ctx->chosen.dwRGBBitCount != 0) {
    DWORD wanted = static_cast<DWORD>(ctx->wantedBits);
    if (pf.dwRGBBitCount < wanted) return D3DENUMRET_OK;
    // The subtraction is unsigned, so a chosen depth below the wanted one wraps to a huge distance
    // and loses to a depth that suffices. With 24 wanted and 16 chosen, 16 - 24 wraps to
    // 4294967288, and a 32-bit format at distance 8 replaces it. Equal distances keep the earlier
    // format.
    if (!(pf.dwRGBBitCount - wanted < ctx->chosen.dwRGBBitCount - wanted)) return D3DENUMRET_OK;
  }
  ctx->chosen = pf;
  return D3DENUMRET_OK;
}

HRESULT WINAPI ChooseAlphaTexture(LPDDSURFACEDESC desc, LPVOID context) {
  auto* ctx = static_cast<TextureFormatContext*>(context);
  const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
  const DWORD bad = DDPF_ALPHA | DDPF_FOURCC | DDPF_YUV | DDPF_ZBUFFER | DDPF_ZPIXELS | DDPF_PALETTEINDEXED1 |
                    DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8;
  if (!(pf.dwFlags & DDPF_RGB) || !(pf.dwFlags & DDPF_ALPHAPIXELS) || (pf.dwFlags & bad)) return D3DENUMRET_OK;
  // The mask 0xF000 asks for four alpha bits, bits 12 to 15. Among the matches the deepest wins,
  // and the earlier one on a tie.
  if (pf.dwRGBBitCount < 8 || pf.dwRGBAlphaBitMask != 0xF000) return D3DENUMRET_OK;
  if (ctx->chosen.dwRGBBitCount == 0 || pf.dwRGBBitCount > ctx->chosen.dwRGBBitCount) ctx->chosen = pf;
  return D3DENUMRET_OK;
}

void PickTextureFormat(LPDIRECT3DDEVICE2 device, int wantedBits, DDPIXELFORMAT* out) {
  TextureFormatContext ctx;
  ctx.wantedBits = wantedBits;
  device->EnumTextureFormats(ChooseTexture, &ctx);
  *out = ctx.chosen;
}

BOOL PickAlphaTextureFormat(LPDIRECT3DDEVICE2 device, DDPIXELFORMAT* out) {
  TextureFormatContext ctx;
  device->EnumTextureFormats(ChooseAlphaTexture, &ctx);
  *out = ctx.chosen;
  // The choice holds either 0 bits or at least 8, so this tells whether a format was found.
  return ctx.chosen.dwRGBBitCount > 4;
}

// Turns each mask into the position of its lowest set bit and the length of the run from there:
// 0x0F00 gives shift 8 and bits 4. The layout is written only on success.
BOOL AnalyzeChannelMasks(const DDSURFACEDESC* desc, ChannelLayout* layout) {
  if (!desc || !layout) return FALSE;
  const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
  DWORD masks[4] = {pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask, pf.dwRGBAlphaBitMask};
  ChannelLayout l{};
  for (int i = 0; i < 4; ++i) {
    DWORD m = masks[i];
    int shift = 0, bits = 0;
    if (m) {
      while (!((m >> shift) & 1)) ++shift;
      while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    }
    // ComposeAlphaPixel shifts right by 8 - bits, which must not become negative.
    if (bits > 8) return FALSE;
    l.mask[i] = m;
    l.bits[i] = bits;
    l.shift[i] = shift;
  }
  *layout = l;
  return TRUE;
}

// Stores the low byte first and moves the cursor on: 0xF123 with n = 2 gives 0x23, then 0xF1. The
// caller must keep the cursor inside the row.
static void write_bytes(PixelCursor* c, DWORD p, int n) {
  for (int i = 0; i < n; ++i) c->write[i] = static_cast<BYTE>(p >> (8 * i));
  c->write += n;
}
void WritePixel8(PixelCursor* c, DWORD p) { write_bytes(c, p, 1); }
void WritePixel16(PixelCursor* c, DWORD p) { write_bytes(c, p, 2); }
void WritePixel24(PixelCursor* c, DWORD p) { write_bytes(c, p, 3); }
void WritePixel32(PixelCursor* c, DWORD p) { write_bytes(c, p, 4); }

// Reads w as alpha, red, green, blue from the top byte down and keeps the high bits of each. With
// 4-bit channels at shifts 12, 8, 4 and 0 in that order, 0x80FF4020 becomes 0x8F42.
DWORD ComposeAlphaPixel(const ChannelLayout* l, DWORD w) {
  auto ch = [&](int i, DWORD v) -> DWORD {
    if (l->bits[i] == 0) return 0;
    return (v >> (8 - l->bits[i])) << l->shift[i];
  };
  DWORD a = (w >> 24) & 255, r = (w >> 16) & 255, g = (w >> 8) & 255, b = w & 255;
  return ch(1, g) | ch(0, r) | ch(3, a) | ch(2, b);
}

// A hardware device is known by a nonzero colour model in its hardware caps. Both structures need
// dwSize set before GetCaps accepts them.
static bool is_hardware(LPDIRECT3DDEVICE2 device) {
  D3DDEVICEDESC hw{}, hel{};
  hw.dwSize = sizeof hw;
  hel.dwSize = sizeof hel;
  device->GetCaps(&hw, &hel);
  return hw.dcmColorModel != 0;
}

static bool set_handle(D3DTexture* t, LPDIRECT3DDEVICE2 device) {
  LPDIRECT3DTEXTURE2 tex = nullptr;
  if (!t->m_deviceSurface ||
      t->m_deviceSurface->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&tex)) != DD_OK)
    return false;
  bool ok = tex->GetHandle(device, &t->m_handle) == D3D_OK;
  tex->Release();
  return ok;
}

BOOL D3DTexture::Load(LPDIRECT3DDEVICE2 device, const char* name) {
  // The DirectDraw object behind the device's render target; every reference
  // taken here is given back on every path.
  LPDIRECTDRAWSURFACE rt = nullptr;
  LPDIRECTDRAWSURFACE2 rt2 = nullptr;
  LPDIRECTDRAW dd = nullptr;
  auto drop = [&] {
    if (dd) dd->Release();
    if (rt2) rt2->Release();
    if (rt) rt->Release();
  };
  // GetDDInterface belongs to IDirectDrawSurface2, hence the step through rt2.
  if (device->GetRenderTarget(&rt) != D3D_OK ||
      rt->QueryInterface(IID_IDirectDrawSurface2, reinterpret_cast<void**>(&rt2)) != DD_OK ||
      rt2->GetDDInterface(reinterpret_cast<void**>(&dd)) != DD_OK) {
    drop();
    return FALSE;
  }
  // A resource in the executable goes before a file of the same name. LR_CREATEDIBSECTION keeps
  // the bitmap's own depth and colour table, both read below.
  HBITMAP bm = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bm) bm = static_cast<HBITMAP>(LoadImageA(nullptr, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!bm) {
    drop();
    return FALSE;
  }
  // The old texture goes only once the new bitmap is in hand, so a name that cannot be loaded
  // leaves it usable. A later failure leaves the object empty.
  Release();
  BITMAP info{};
  GetObjectA(bm, sizeof info, &info);
  TextureFormatContext ctx;
  ctx.wantedBits = info.bmBitsPixel;
  device->EnumTextureFormats(ChooseTexture, &ctx);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  d.dwWidth = static_cast<DWORD>(info.bmWidth);
  d.dwHeight = static_cast<DWORD>(info.bmHeight);
  d.ddpfPixelFormat = ctx.chosen;
  auto fail = [&] {
    DeleteObject(bm);
    Release();
    drop();
    return FALSE;
  };
  if (is_hardware(device)) {
    // DDSCAPS_ALLOCONLOAD puts off the device memory until Restore loads the texture.
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_ALLOCONLOAD;
    if (dd->CreateSurface(&d, &m_deviceSurface, nullptr) != DD_OK) return fail();
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    if (dd->CreateSurface(&d, &m_systemSurface, nullptr) != DD_OK) return fail();
  } else {
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    if (dd->CreateSurface(&d, &m_deviceSurface, nullptr) != DD_OK) return fail();
    m_systemSurface = m_deviceSurface;
    // Release gives back both pointers, so the shared surface needs a second reference.
    m_systemSurface->AddRef();
  }
  if (ctx.chosen.dwRGBBitCount <= 8) {
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bm);
    RGBQUAD table[256];
    UINT n = GetDIBColorTable(mem, 0, 256, table);
    SelectObject(mem, old);
    DeleteDC(mem);
    if (n > 0) {
      PALETTEENTRY pe[256] = {};
      for (UINT i = 0; i < n; ++i) pe[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
      if (dd->CreatePalette(n > 16 ? DDPCAPS_8BIT : DDPCAPS_4BIT, pe, &m_palette, nullptr) == DD_OK) {
        m_systemSurface->SetPalette(m_palette);
        m_deviceSurface->SetPalette(m_palette);
      }
    }
  }
  HDC sdc = nullptr;
  bool drawn = false;
  if (m_systemSurface->GetDC(&sdc) == DD_OK) {
    HDC mem = CreateCompatibleDC(sdc);
    HGDIOBJ old = SelectObject(mem, bm);
    drawn = BitBlt(sdc, 0, 0, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY) != 0;
    SelectObject(mem, old);
    DeleteDC(mem);
    // The device context keeps the surface locked, so it must go back before Restore reads the
    // pixels.
    m_systemSurface->ReleaseDC(sdc);
  }
  if (!drawn || !Restore()) return fail();
  set_handle(this, device);
  DeleteObject(bm);
  drop();
  return TRUE;
}

// Also serves after the device copy is lost: its memory comes back without valid contents, so the
// system copy is loaded into it again.
BOOL D3DTexture::Restore() {
  if (!m_systemSurface || !m_deviceSurface) return FALSE;
  if (m_systemSurface == m_deviceSurface) return TRUE;
  if (m_deviceSurface->Restore() != DD_OK) return FALSE;
  LPDIRECT3DTEXTURE2 src = nullptr, dst = nullptr;
  BOOL ok = FALSE;
  if (m_systemSurface->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&src)) == DD_OK &&
      m_deviceSurface->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&dst)) == DD_OK)
    ok = dst->Load(src) == D3D_OK;
  if (src) src->Release();
  if (dst) dst->Release();
  return ok;
}

void D3DTexture::Release() {
  if (m_systemSurface) m_systemSurface->Release();
  if (m_deviceSurface) m_deviceSurface->Release();
  if (m_palette) m_palette->Release();
  m_systemSurface = m_deviceSurface = nullptr;
  m_palette = nullptr;
  m_handle = 0;
}

// Copies the bitmap unscaled to the top left corner, with GDI converting the pixel format, then
// uploads the result.
BOOL D3DTexture::Copy(HBITMAP bitmap) {
  if (!m_systemSurface || !bitmap) return FALSE;
  BITMAP info{};
  GetObjectA(bitmap, sizeof info, &info);
  HDC sdc = nullptr;
  if (m_systemSurface->GetDC(&sdc) != DD_OK) return FALSE;
  HDC mem = CreateCompatibleDC(sdc);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(sdc, 0, 0, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  m_systemSurface->ReleaseDC(sdc);
  return Restore();
}

// Serves hardware devices only: a software device gets FALSE and an empty texture.
BOOL D3DTexture::LoadAlpha(LPDIRECT3DDEVICE2 device, LPDIRECTDRAW dd) {
  TextureFormatContext ctx;
  device->EnumTextureFormats(ChooseAlphaTexture, &ctx);
  if (ctx.chosen.dwRGBBitCount <= 4) return FALSE;
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  d.dwWidth = d.dwHeight = kAlphaSize;
  d.ddpfPixelFormat = ctx.chosen;
  if (!is_hardware(device)) {
    Release();
    return FALSE;
  }
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_ALLOCONLOAD;
  bool ok = dd->CreateSurface(&d, &m_deviceSurface, nullptr) == DD_OK;
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  ok = ok && dd->CreateSurface(&d, &m_systemSurface, nullptr) == DD_OK;
  // The fill must come before Restore, which uploads the system copy.
  ok = ok && FillAlphaFromFile() && Restore();
  if (!ok) {
    Release();
    return FALSE;
  }
  set_handle(this, device);
  return TRUE;
}

BOOL D3DTexture::FillAlphaFromFile() {
  if (!m_systemSurface) return FALSE;
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  // Once the lock is held, each way out below has to unlock the surface.
  if (m_systemSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return FALSE;
  PixelCursor c{};
  if (!(d.ddpfPixelFormat.dwFlags & DDPF_ALPHAPIXELS) || d.ddpfPixelFormat.dwRGBBitCount == 0 ||
      !AnalyzeChannelMasks(&d, &c.layout)) {
    m_systemSurface->Unlock(nullptr);
    return FALSE;
  }
  void (*writer)(PixelCursor*, DWORD) = nullptr;
  switch (d.ddpfPixelFormat.dwRGBBitCount) {
    case 8: writer = WritePixel8; break;
    case 16: writer = WritePixel16; break;
    case 24: writer = WritePixel24; break;
    case 32: writer = WritePixel32; break;
    default: m_systemSurface->Unlock(nullptr); return FALSE;
  }
  c.surface = static_cast<BYTE*>(d.lpSurface);
  c.width = static_cast<int>(d.dwWidth);
  c.height = static_cast<int>(d.dwHeight);
  c.pitch = d.lPitch;
  // The file's words; what is missing stays 0 (transparent).
  size_t want = static_cast<size_t>(c.width) * c.height;
  std::vector<DWORD> words(want, 0);
  size_t got = 0;
  // A file that cannot be opened leaves got at 0, and the function still succeeds. At 512 x 512,
  // want is 262144 words, or 1048576 bytes.
  if (std::FILE* f = std::fopen(kAlphaFile, "rb")) {
    got = std::fread(words.data(), 4, want, f);
    std::fclose(f);
  }
  if (got < want)
    std::fprintf(stderr, "brumly: %s gave %zu of %zu bytes; the rest of the dust texture is transparent\n",
                 kAlphaFile, got * 4, want * 4);
  for (int y = 0; y < c.height; ++y) {
    // The pitch counts bytes and may exceed the bytes of a row's pixels, so each row start is
    // worked out afresh.
    c.row = c.surface + static_cast<ptrdiff_t>(y) * c.pitch;
    c.write = c.row;
    for (int x = 0; x < c.width; ++x) writer(&c, ComposeAlphaPixel(&c.layout, words[static_cast<size_t>(y) * c.width + x]));
  }
  m_systemSurface->Unlock(nullptr);
  return TRUE;
}
