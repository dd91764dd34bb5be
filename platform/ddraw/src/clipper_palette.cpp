// Clippers (the window a primary surface presents into) and palettes.
#include "objects.h"

#include <plat/native.h>

#include <cstring>

namespace dd {

HRESULT DirectDraw::CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* out, IUnknown*) {
  // Without a place for the result there is nothing to clear. Past this check the result is set to
  // null first, so a failed call never leaves an old pointer behind.
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  INJECT("CreateClipper");
  *out = new Clipper(this);
  return DD_OK;
}

HRESULT DirectDraw::CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* out, IUnknown*) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // The 8-bit flag is tested first. With neither flag the count is 0 and the call is refused
  // below.
  size_t n = (flags & DDPCAPS_8BIT) ? 256 : (flags & DDPCAPS_4BIT) ? 16 : 0;
  if (!n || !entries) return DDERR_INVALIDPARAMS;
  auto* p = new Palette(this);
  p->e.assign(entries, entries + n);
  // Only the colours are kept from the caller's entries; their flag bytes are dropped.
  for (auto& e : p->e) e.peFlags = 0;
  *out = p;
  return DD_OK;
}

HRESULT Clipper::SetHWnd(DWORD, HWND h) {
  CHECK_LIVE();
  INJECT("SetHWnd");
  // A null window is accepted and detaches the clipper from its window.
  if (h && !IsWindow(h)) return DDERR_INVALIDPARAMS;
  hwnd = h;
  return DD_OK;
}

HRESULT Clipper::GetHWnd(HWND* out) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  *out = hwnd;
  return DD_OK;
}

HRESULT Palette::GetEntries(DWORD, DWORD base, DWORD count, LPPALETTEENTRY out) {
  CHECK_LIVE();
  if (!out || base + count > e.size()) return DDERR_INVALIDPARAMS;
  std::memcpy(out, e.data() + base, count * sizeof(PALETTEENTRY));
  return DD_OK;
}

HRESULT Palette::SetEntries(DWORD, DWORD base, DWORD count, LPPALETTEENTRY in) {
  CHECK_LIVE();
  if (!in || base + count > e.size()) return DDERR_INVALIDPARAMS;
  std::memcpy(e.data() + base, in, count * sizeof(PALETTEENTRY));
  // Textures made from the old colours are now stale. The registry holds objects of several kinds,
  // so the cast picks out surfaces and the pointer test those using this palette.
  for (Obj* o : registry())
    if (auto* s = dynamic_cast<Surface*>(o); s && s->palette == this) s->tex_dirty = true;
  return DD_OK;
}

}  // namespace dd
