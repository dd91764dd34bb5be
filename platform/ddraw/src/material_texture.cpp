// Materials and the texture side of surfaces: handles, Load, and the GL copy
// of a texture.
#include "objects.h"

#include <algorithm>
#include <cstring>

namespace dd {

// Hands out numbers for materials and textures, and keeps a texture's GL copy in step with its CPU
// pixels. Both kinds of handle draw on one counter but are looked up in separate maps, which hold
// plain pointers and no reference. Load only changes the CPU side and marks it written; the upload
// waits until bind_texture next sees the dirty flag.
std::map<DWORD, Surface*> g_tex_handles;
DWORD g_next_handle = 1;
std::map<DWORD, Material*> g_mat_handles;

HRESULT DirectDraw::CreateMaterial(LPDIRECT3DMATERIAL2* out, IUnknown*) {
  return create_child<Material>(out, "CreateMaterial");
}

HRESULT Material::SetMaterial(LPD3DMATERIAL m) {
  CHECK_LIVE();
  INJECT("SetMaterial");
  if (!m || m->dwSize != sizeof(D3DMATERIAL)) return DDERR_INVALIDPARAMS;
  rec = *m;
  return D3D_OK;
}

Material::~Material() {
  if (handle) g_mat_handles.erase(handle);
}

HRESULT Material::GetHandle(LPDIRECT3DDEVICE2 dev, D3DMATERIALHANDLE* out) {
  CHECK_LIVE();
  INJECT("GetHandle");
  if (!dev || !out) return DDERR_INVALIDPARAMS;
  // Zero means no handle yet, which is why the counter starts at 1. Later calls return the same
  // number, and the destructor takes the map entry out again.
  if (!handle) {
    handle = g_next_handle++;
    g_mat_handles[handle] = this;
  }
  *out = handle;
  return D3D_OK;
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
HRESULT Surface::Load(LPDIRECT3DTEXTURE2 srcI) {
  CHECK_LIVE();
  auto* src = static_cast<Surface*>(srcI);
  if (!src || src->orphan) return DDERR_INVALIDPARAMS;
  if (src->w != w || src->h != h || src->fmt != fmt) return D3DERR_TEXTURE_LOAD_FAILED;
  if (locked || dc || src->locked || src->dc) return DDERR_SURFACEBUSY;
  if (src != this) {
    // Copies row by row because row() steps by each surface's own pitch: a 64-pixel RGB565 row
    // moves 128 bytes, and any padding stays untouched.
    for (int y = 0; y < h; ++y) std::memcpy(row(y), src->row(y), static_cast<size_t>(w) * bytes_of(fmt));
    if (palette && src->palette && palette != src->palette) {
      // The shorter palette bounds the copy; further entries in the destination keep their
      // colours.
      size_t n = std::min(palette->e.size(), src->palette->e.size());
      std::copy(src->palette->e.begin(), src->palette->e.begin() + static_cast<long>(n), palette->e.begin());
    }
  }
  // Runs even when a surface loads itself, so the next bind uploads again.
  mark_cpu_written();
  return D3D_OK;
}
// Textures in RGBA8 for GL.
unsigned bind_texture(Surface* s) {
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
}  // namespace dd
