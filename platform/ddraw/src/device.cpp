// The Direct3D interface's device search and the device: state store, scene,
// transforms, viewports and their lights, Clear; a GL target or a trace.
#include "objects.h"

#include <plat/d3d_test.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace dd {

// Offers a single device GUID whatever the search asks for. The hardware criterion is the one
// field of the search that is read, and it fails the search when g_hardware is off and the caller
// insists on bHardware. Without g_hardware other searches still succeed, but with a colour model
// of 0.
HRESULT DirectDraw::FindDevice(LPD3DFINDDEVICESEARCH s, LPD3DFINDDEVICERESULT r) {
  CHECK_LIVE();
  INJECT("FindDevice");
  if (!s || !r || s->dwSize != sizeof *s || r->dwSize != sizeof *r) return DDERR_INVALIDPARAMS;
  if (!g_hardware && (s->dwFlags & D3DFDS_HARDWARE) && s->bHardware) return D3DERR_NOTFOUND;
  // Saved before the memset, which wipes dwSize along with the rest of the result.
  DWORD size = r->dwSize;
  std::memset(r, 0, sizeof *r);
  r->dwSize = size;
  r->guid = kHardwareDevice;
  r->ddHwDesc.dwSize = sizeof(D3DDEVICEDESC);
  r->ddHwDesc.dcmColorModel = g_hardware ? D3DCOLOR_RGB : 0;
  r->ddSwDesc.dwSize = sizeof(D3DDEVICEDESC);
  return D3D_OK;
}

// Makes a device on a plain 3D-capable surface that has none yet; a surface carries at most one
// device at a time. In record mode no GL target is made, so Clear fills pixels on the CPU and
// draws end after their trace line.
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
    // rt->device is not set yet at this point, so if the release destroys the device, its
    // destructor skips the sync and just drops its reference on the surface.
    if (!d->gl) {
      d->Release();
      return DDERR_GENERIC;
    }
    // The new GL colour buffer has undefined contents, so the surface counts as newer and the
    // first gl_begin uploads it, unless a clear of the whole target comes first.
    rt->cpu_newer = true;
  }
  rt->device = d;
  *out = d;
  return D3D_OK;
}

HRESULT DirectDraw::CreateViewport(LPDIRECT3DVIEWPORT2* out, IUnknown*) {
  return create_child<Viewport>(out, "CreateViewport");
}

HRESULT DirectDraw::CreateLight(LPDIRECT3DLIGHT* out, IUnknown*) {
  return create_child<Light>(out, "CreateLight");
}

// Demands the size of D3DLIGHT2, the structure with the dwFlags that Device::draw tests for active
// lights. Draws read rec afresh, so a change shows from the next draw on.
HRESULT Light::SetLight(LPD3DLIGHT l) {
  CHECK_LIVE();
  if (!l || l->dwSize != sizeof(D3DLIGHT2)) return DDERR_INVALIDPARAMS;
  rec = *l;
  return D3D_OK;
}

Viewport::~Viewport() {
  for (Light* l : lights) l->Release();
}

// Refuses an empty viewport, an empty clip box or an empty depth range, so tv() passes on a box
// with some extent. A refused call leaves the previous record in force. Until one call succeeds
// have_rec stays unset: Clear then fails and draws do nothing.
HRESULT Viewport::SetViewport2(LPD3DVIEWPORT2 v) {
  CHECK_LIVE();
  INJECT("SetViewport2");
  if (!v || v->dwSize != sizeof(D3DVIEWPORT2) || v->dwWidth == 0 || v->dwHeight == 0 || v->dvClipWidth == 0 ||
      v->dvClipHeight == 0 || v->dvMaxZ == v->dvMinZ)
    return DDERR_INVALIDPARAMS;
  rec = *v;
  have_rec = true;
  return D3D_OK;
}

// Keeps the handle and not the material: Clear looks it up each time, so later changes to the
// material's diffuse colour are picked up. Handle 0 means no background material.
HRESULT Viewport::SetBackground(D3DMATERIALHANDLE h) {
  CHECK_LIVE();
  INJECT("SetBackground");
  if (h && !g_mat_handles.count(h)) return DDERR_INVALIDPARAMS;
  background = h;
  return D3D_OK;
}

HRESULT Viewport::AddLight(LPDIRECT3DLIGHT li) {
  CHECK_LIVE();
  auto* l = static_cast<Light*>(li);
  if (!l || l->orphan) return DDERR_INVALIDPARAMS;
  // A second entry for the same light would light each vertex twice and need a second reference to
  // be dropped.
  if (std::find(lights.begin(), lights.end(), l) != lights.end()) return DDERR_INVALIDPARAMS;
  l->AddRef();
  lights.push_back(l);
  return D3D_OK;
}

HRESULT Viewport::DeleteLight(LPDIRECT3DLIGHT li) {
  CHECK_LIVE();
  auto it = std::find(lights.begin(), lights.end(), static_cast<Light*>(li));
  if (it == lights.end()) return DDERR_INVALIDPARAMS;
  Light* l = *it;
  // Taken off the list before the release, which may destroy the light.
  lights.erase(it);
  l->Release();
  return D3D_OK;
}

tnl::Viewport Viewport::tv() const {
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

// Clears each rectangle after cutting it to both the viewport and the target. With a 640x480
// viewport at 0,0 on a 640x480 target, the rectangle (-10,20,700,100) becomes (0,20,640,100). A
// count of 0 clears nothing and succeeds.
HRESULT Viewport::Clear(DWORD count, LPD3DRECT rects, DWORD flags) {
  CHECK_LIVE();
  if (!device || !have_rec) return D3DERR_VIEWPORTHASNODEVICE;
  if (count && !rects) return DDERR_INVALIDPARAMS;
  Device* d = device;
  Surface* rt = d->rt;
  // Stays transparent black when no background is set or its handle is no longer known.
  D3DCOLORVALUE bg{0, 0, 0, 0};
  if (auto it = g_mat_handles.find(background); it != g_mat_handles.end()) bg = it->second->rec.diffuse;
  for (DWORD i = 0; i < count; ++i) {
    D3DRECT r = rects[i];
    LONG vx = static_cast<LONG>(rec.dwX), vy = static_cast<LONG>(rec.dwY);
    r.x1 = std::max(r.x1, vx);
    r.y1 = std::max(r.y1, vy);
    r.x2 = std::min<LONG>({r.x2, vx + static_cast<LONG>(rec.dwWidth), rt->w});
    r.y2 = std::min<LONG>({r.y2, vy + static_cast<LONG>(rec.dwHeight), rt->h});
    // The trace shows the caller's rectangle as given, before clipping, and also covers rectangles
    // that the next test skips.
    if (d->tracing_on) {
      std::string f;
      if (flags & D3DCLEAR_TARGET) f += "TARGET";
      if (flags & D3DCLEAR_ZBUFFER) f += f.empty() ? "ZBUFFER" : "|ZBUFFER";
      trace("CLEAR (%d,%d,%d,%d) %s", rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2, f.c_str());
    }
    if (r.x1 >= r.x2 || r.y1 >= r.y2) continue;
    // A clear that replaces every colour pixel lets gl_begin skip the upload of CPU pixels and
    // drop waiting blits. The D3DCLEAR_TARGET test matters: a depth clear of the same size keeps
    // the colour, so that must be brought up to date first.
    bool whole = r.x1 == 0 && r.y1 == 0 && r.x2 == rt->w && r.y2 == rt->h && (flags & D3DCLEAR_TARGET);
    // Clamped before the cast so that values above 1 don't wrap round in the byte; 0.5 gives
    // 127.5, rounded to 128.
    auto c8 = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    if (d->gl_begin(whole)) {
      float c[4] = {bg.r, bg.g, bg.b, bg.a};
      // The GL target has a depth buffer of its own in any case, so the flag is honoured just when
      // the surface has a z-buffer attached.
      bool has_z = rt->zbuf != nullptr;
      glr::clear(d->gl, r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1, (flags & D3DCLEAR_TARGET) != 0, c,
                 has_z && (flags & D3DCLEAR_ZBUFFER), 1.0f);
      d->gl_end();
    } else if (flags & D3DCLEAR_TARGET) {
      // Without a GL target the colour is packed once in the surface's pixel layout and written
      // pixel by pixel; there is no depth to clear on this path.
      uint32_t v = gdi::pack(RGB(c8(bg.r), c8(bg.g), c8(bg.b)), rt->layout());
      for (LONG y = r.y1; y < r.y2; ++y)
        for (LONG x = r.x1; x < r.x2; ++x) rt->set_px(x, y, v);
      rt->mark_cpu_written();
    }
  }
  return D3D_OK;
}
// Also decides which states exist: SetRenderState refuses a state that gets nullptr here. A state
// added here needs a default in the Device constructor too, or GetRenderState fails until it has
// been set.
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

// Turns a value into trace text. Enumerated states give their names and fall back to the decimal
// number, so a cull mode of 99 prints "99"; states without a case are taken as booleans, any
// nonzero value being TRUE.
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

// The device constructed last. Its destructor resets this to null and doesn't go back to an older
// device that is still alive.
Device* g_last_device = nullptr;

// Holds a reference on the target for the device's whole life. The defaults cover the same states
// as rs_name, so GetRenderState can answer for each of them before the first SetRenderState.
Device::Device(DirectDraw* o, Surface* target) : ComObject("device", o), rt(target) {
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

// The order matters: viewports lose their back pointer before their reference, the surface is
// synced while the GL target still exists, and the reference on the surface goes after its last
// use here.
Device::~Device() {
  for (Viewport* v : viewports) {
    if (v->device == this) v->device = nullptr;
    v->Release();
  }
  if (rt->device == this) {
    rt->sync_to_cpu();
    rt->device = nullptr;
  }
  // Walks all live objects, not just textures this device drew with, and deletes their GL
  // textures. Zeroing gltex and setting tex_dirty records that the GL copy is gone.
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

// Numbers handles in order of first appearance, so a trace doesn't depend on the handle values
// themselves: handles 57, 12, 57 print as #1, #2, #1.
std::string Device::hid(DWORD h) {
  if (!h) return "0";
  auto it = trace_ids.find(h);
  if (it == trace_ids.end()) it = trace_ids.emplace(h, static_cast<int>(trace_ids.size()) + 1).first;
  return "#" + std::to_string(it->second);
}

// Brings the GL target up to date before something is drawn into it: CPU pixels first, then
// waiting blits, then a postponed depth clear. Pass true only if a clear of the whole colour
// follows at once, because newer CPU pixels are then marked as handled without being uploaded. On
// false there is no GL target and nothing has changed.
bool Device::gl_begin(bool whole_clear) {
  if (!gl) return false;
  // GL's picture is about to change, so the cached rows no longer match it.
  readbuf_fresh = false;
  if (rt->cpu_newer && !whole_clear) {
    rt->to_rgba(uploadbuf);  // kept from frame to frame
    glr::upload_color(gl, uploadbuf.data());
  }
  // A newer CPU copy holds the kept blits (it was read with them or written
  // whole since), and a clear of the whole colour hides them.
  if (rt->cpu_newer || whole_clear) blits_n = 0;
  rt->cpu_newer = false;
  // Put down in the order they were queued, so that a later blit covers an earlier one.
  for (size_t i = 0; i < blits_n; ++i) {
    const Blit& b = blits[i];
    glr::put_pixels(gl, b.x, b.y, b.w, b.h, b.rgba.data());
  }
  blits_n = 0;
  // A depth fill recorded on the z-buffer is carried out here as a depth clear of the whole
  // target. Colour is switched off in the call, so the zeros in c have no effect.
  if (rt->zbuf && rt->zbuf->depth_pending) {
    float c[4] = {0, 0, 0, 0};
    glr::clear(gl, 0, 0, rt->w, rt->h, false, c, true, rt->zbuf->depth_value);
    rt->zbuf->depth_pending = false;
  }
  return true;
}

namespace {

// Blit `b` laid over GL's rows of a w x h target (RGBA8, rows bottom first).
void lay_over(const Device::Blit& b, uint8_t* rows, int w, int h) {
  // Nothing is clipped here: the blit must lie wholly inside the w x h target, or the copy runs
  // outside the rows.
  for (int y = 0; y < b.h; ++y) {
    const uint8_t* s = &b.rgba[static_cast<size_t>(y) * b.w * 4];
    // Picture row b.y + y counted from the bottom: in a target 480 high, the first row of a blit
    // at y 10 lands in row 469.
    uint8_t* d = rows + (static_cast<size_t>(h - 1 - (b.y + y)) * w + b.x) * 4;
    // Alpha works as a mask: pixels with alpha 0 leave what is underneath.
    for (int x = 0; x < b.w; ++x)
      if (s[x * 4 + 3]) std::memcpy(d + x * 4, s + x * 4, 4);
  }
}

}  // namespace

// Queues a blit and returns its RGBA buffer for the caller to fill, top row first, before calling
// blit_made. Slots are reused, so blits_n and not blits.size() tells how many are waiting. A
// reused buffer still holds old pixels, so every pixel must be written, alpha included.
uint8_t* Device::blit_later(int x, int y, int w, int h) {
  if (blits_n == blits.size()) blits.emplace_back();
  Blit& b = blits[blits_n++];
  b.x = x;
  b.y = y;
  b.w = w;
  b.h = h;
  b.rgba.resize(static_cast<size_t>(w) * h * 4);  // kept from frame to frame
  return b.rgba.data();
}

// Needs a blit_later before it, as it takes the last queued blit. Laying that blit over rows
// already read back keeps them current and saves another read from GL.
void Device::blit_made() {
  if (readbuf_fresh) lay_over(blits[blits_n - 1], readbuf.data(), rt->w, rt->h);
  gl_end();
}

// Returns the target's picture as RGBA rows, bottom row first, or null without a GL target.
// Waiting blits are laid over the copy in memory and stay queued for GL. The rows are reused until
// gl_begin marks them stale, so repeated calls cost one read.
const uint8_t* Device::gl_rows() {
  if (!gl) return nullptr;
  if (!readbuf_fresh) {
    glr::read_color_gl_rows(gl, readbuf);  // kept from frame to frame
    for (size_t i = 0; i < blits_n; ++i) lay_over(blits[i], readbuf.data(), rt->w, rt->h);
    readbuf_fresh = true;
    ++g_readbacks;
    plat::trace("Direct3D: read back %dx%d", rt->w, rt->h);
  }
  return readbuf.data();
}

// Copies GL's picture into the surface, and just when GL is ahead; clearing gl_newer makes a
// second call do nothing.
void Device::readback() {
  if (!gl || !rt->gl_newer) return;
  rt->from_gl_rows(gl_rows());
  rt->gl_newer = false;
}

// Either pointer may be null. The software description comes back zeroed apart from its size.
HRESULT Device::GetCaps(LPD3DDEVICEDESC hw, LPD3DDEVICEDESC hel) {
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

HRESULT Device::AddViewport(LPDIRECT3DVIEWPORT2 vi) {
  CHECK_LIVE();
  INJECT("AddViewport");
  auto* v = static_cast<Viewport*>(vi);
  // A viewport belongs to one device at a time. The device holds a counted reference, while
  // v->device is a plain pointer that DeleteViewport and the destructor must reset.
  if (!v || v->orphan || v->device) return DDERR_INVALIDPARAMS;
  v->AddRef();
  v->device = this;
  viewports.push_back(v);
  return D3D_OK;
}

HRESULT Device::DeleteViewport(LPDIRECT3DVIEWPORT2 vi) {
  CHECK_LIVE();
  auto it = std::find(viewports.begin(), viewports.end(), static_cast<Viewport*>(vi));
  if (it == viewports.end()) return DDERR_INVALIDPARAMS;
  Viewport* v = *it;
  viewports.erase(it);
  // current holds no reference of its own and relies on the viewport list, so it must not outlast
  // the viewport's entry there.
  if (current == v) current = nullptr;
  v->device = nullptr;
  v->Release();
  return D3D_OK;
}

HRESULT Device::SetCurrentViewport(LPDIRECT3DVIEWPORT2 vi) {
  CHECK_LIVE();
  INJECT("SetCurrentViewport");
  auto* v = static_cast<Viewport*>(vi);
  // The viewport must have been added first. Null is refused by the same test, since AddViewport
  // lets no null into the list.
  if (std::find(viewports.begin(), viewports.end(), v) == viewports.end()) return DDERR_INVALIDPARAMS;
  current = v;
  return D3D_OK;
}

HRESULT Device::EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK cb, LPVOID ctx) {
  CHECK_LIVE();
  if (!cb) return DDERR_INVALIDPARAMS;
  const auto& list = g_formats_set ? g_formats : d3d::test::default_formats();
  for (const DDPIXELFORMAT& pf : list) {
    // Built anew for each format, so whatever the callback writes into it doesn't reach the next
    // call. Stopping early still counts as success.
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    d.ddpfPixelFormat = pf;
    if (cb(&d, ctx) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(LPDIRECTDRAWSURFACE* out) {
  CHECK_LIVE();
  if (!out) return DDERR_INVALIDPARAMS;
  // The caller gets a reference of its own and has to release it.
  rt->AddRef();
  *out = static_cast<IDirectDrawSurface2*>(rt);
  return D3D_OK;
}

// Scenes don't nest. The flag gates draws, which fail outside a scene; Clear doesn't look at it.
HRESULT Device::BeginScene() {
  CHECK_LIVE();
  if (in_scene) return D3DERR_SCENE_IN_SCENE;
  in_scene = true;
  if (tracing_on) trace("BEGIN");
  return D3D_OK;
}

HRESULT Device::EndScene() {
  CHECK_LIVE();
  if (!in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
  in_scene = false;
  if (tracing_on) trace("END");
  return D3D_OK;
}

// Checks the state but not the value: odd values are stored as they are, and Device::draw falls
// back when it maps them to GL.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE s, DWORD v) {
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

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE s, LPDWORD v) {
  CHECK_LIVE();
  // Tested with count because rs[s] would add a zero entry for an unknown state.
  if (!v || !rs.count(s)) return DDERR_INVALIDPARAMS;
  *v = rs[s];
  return D3D_OK;
}

// The material handle isn't checked here; a draw that can't find it uses a default material.
// Ambient is a packed ARGB colour.
HRESULT Device::SetLightState(D3DLIGHTSTATETYPE s, DWORD v) {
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

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE s, LPD3DMATRIX m) {
  CHECK_LIVE();
  if (!m) return DDERR_INVALIDPARAMS;
  tnl::Mat t;
  // Copies the 16 floats in memory order from _11 on; GetTransform copies them back the same way.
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
      // The first number has no space before it, so an identity matrix starts "[1 0 0 0 0 1".
      std::snprintf(b, sizeof b, i ? " %.6g" : "%.6g", static_cast<double>(t.m[i]));
      line += b;
    }
    trace("%s]", line.c_str());
  }
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE s, LPD3DMATRIX m) {
  CHECK_LIVE();
  if (!m) return DDERR_INVALIDPARAMS;
  const tnl::Mat* t = s == D3DTRANSFORMSTATE_WORLD ? &world : s == D3DTRANSFORMSTATE_VIEW ? &view
                      : s == D3DTRANSFORMSTATE_PROJECTION ? &proj : nullptr;
  if (!t) return DDERR_INVALIDPARAMS;
  std::memcpy(&m->_11, t->m, sizeof t->m);
  return D3D_OK;
}

}  // namespace dd
