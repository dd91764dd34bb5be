// The DirectDraw and Direct3D objects of this layer, declared for the files
// that implement them: ddraw.cpp (the DirectDraw object and surfaces),
// clipper_palette.cpp, device.cpp (the Direct3D device, viewports and
// lights), material_texture.cpp (materials and texture handles) and draw.cpp
// (DrawPrimitive: transform, lighting and the GL draw). objects.cpp keeps the
// test controls, the pixel formats and the live-object registry.
#pragma once

#include <d3d.h>

#include <plat/display.h>
#include <plat/gdi.h>

#include "glr.h"
#include "tnl.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

extern const GUID kHardwareDevice;

namespace dd {

// Test controls (d3d::test) and the failures they inject.
extern std::set<std::string> g_fail;
extern std::vector<DDPIXELFORMAT> g_formats;
extern bool g_formats_set;
extern bool g_hardware;
extern long g_budget;
extern long g_vidmem_used;
extern std::vector<std::string> g_trace;
extern int g_force_record;
extern long g_readbacks;  // GL pictures read back into CPU surfaces

bool failing(const std::string& call);
bool plat_failing_env(const std::string& call);

enum class Fmt { None, RGB565, XRGB8888, ARGB1555, ARGB4444, PAL8, Z16 };

DDPIXELFORMAT pf_of(Fmt f);
Fmt fmt_of(const DDPIXELFORMAT& p);
int bytes_of(Fmt f);
int pitch_pad();
bool record_mode();
bool tracing();
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

struct DirectDraw;
struct Device;
struct Surface;
struct Material;

// Every live object of the layer, with the DirectDraw object it came from.
// When that object goes, its children stay as orphans that refuse every call.
struct Obj {
  const char* kind;
  ULONG refs = 1;
  bool orphan = false;
  DirectDraw* owner = nullptr;
  Obj(const char* k, DirectDraw* o);
  virtual ~Obj();
};

std::set<Obj*>& registry();

// The COM side of an object: one count for all of its interfaces, freed at
// zero. QueryInterface answers no interface unless the object says otherwise.
template <class... Interfaces>
struct ComObject : Interfaces..., Obj {
  ComObject(const char* k, DirectDraw* o) : Obj(k, o) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
  }

 protected:
  // A QueryInterface answer: `iface` with one more reference.
  HRESULT hand_out(void* iface, void** out) {
    *out = iface;
    ++refs;
    return DD_OK;
  }
};

#define CHECK_LIVE() \
  do { if (orphan) return DDERR_INVALIDOBJECT; } while (0)
#define INJECT(name) \
  do { if (failing(name)) return DDERR_INJECTED; } while (0)

struct Palette : ComObject<IDirectDrawPalette> {
  std::vector<PALETTEENTRY> e;
  explicit Palette(DirectDraw* o) : ComObject("palette", o) {}
  HRESULT GetEntries(DWORD, DWORD base, DWORD count, LPPALETTEENTRY out) override;
  HRESULT SetEntries(DWORD, DWORD base, DWORD count, LPPALETTEENTRY in) override;
};

struct Clipper : ComObject<IDirectDrawClipper> {
  HWND hwnd = nullptr;
  explicit Clipper(DirectDraw* o) : ComObject("clipper", o) {}
  HRESULT SetHWnd(DWORD, HWND h) override;
  HRESULT GetHWnd(HWND* out) override;
};

enum class SKind { Primary, Plain, Z, Texture };

struct Surface : ComObject<IDirectDrawSurface2, IDirect3DTexture2> {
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

  Surface(DirectDraw* o, SKind k, DWORD c) : ComObject("surface", o), sk(k), caps(c) {}
  ~Surface() override;

  HRESULT QueryInterface(REFIID iid, void** out) override;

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
  void rgba_of(uint32_t v, uint8_t* d) const;  // one pixel as RGBA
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
  HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) override;
  HRESULT SetClipper(LPDIRECTDRAWCLIPPER c) override;
  HRESULT SetPalette(LPDIRECTDRAWPALETTE p) override;
  HRESULT Restore() override { CHECK_LIVE(); return DD_OK; }
  HRESULT IsLost() override { CHECK_LIVE(); return DD_OK; }
  HRESULT GetSurfaceDesc(LPDDSURFACEDESC d) override;
  // IDirectDrawSurface2
  HRESULT GetDDInterface(LPVOID* out) override;
  // IDirect3DTexture2
  HRESULT GetHandle(LPDIRECT3DDEVICE2 dev, D3DTEXTUREHANDLE* out) override;
  HRESULT Load(LPDIRECT3DTEXTURE2 src) override;
};

struct DirectDraw : ComObject<IDirectDraw, IDirect3D2> {
  HWND hwnd = nullptr;
  DWORD level = 0;
  bool mode_set = false;
  DirectDraw() : ComObject("directdraw", nullptr) {}
  ~DirectDraw() override;
  Fmt display_fmt() const { return plat::display::current().bpp == 16 ? Fmt::RGB565 : Fmt::XRGB8888; }

  HRESULT QueryInterface(REFIID iid, void** out) override;

  HRESULT SetCooperativeLevel(HWND h, DWORD flags) override;
  HRESULT SetDisplayMode(DWORD w, DWORD h, DWORD bpp) override;
  HRESULT RestoreDisplayMode() override;
  HRESULT CreateSurface(LPDDSURFACEDESC d, LPDIRECTDRAWSURFACE* out, IUnknown*) override;
  HRESULT CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* out, IUnknown*) override;
  HRESULT CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* out, IUnknown*) override;

  // IDirect3D2
  HRESULT FindDevice(LPD3DFINDDEVICESEARCH s, LPD3DFINDDEVICERESULT r) override;
  HRESULT CreateDevice(REFGUID guid, LPDIRECTDRAWSURFACE target, LPDIRECT3DDEVICE2* out) override;
  HRESULT CreateViewport(LPDIRECT3DVIEWPORT2* out, IUnknown*) override;
  HRESULT CreateLight(LPDIRECT3DLIGHT* out, IUnknown*) override;
  HRESULT CreateMaterial(LPDIRECT3DMATERIAL2* out, IUnknown*) override;

  // A new Direct3D child of this object, unless `call` is made to fail.
  template <class Child, class Interface>
  HRESULT create_child(Interface** out, const char* call) {
    CHECK_LIVE();
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    INJECT(call);
    *out = new Child(this);
    return D3D_OK;
  }
};

struct Light : ComObject<IDirect3DLight> {
  D3DLIGHT2 rec{};
  explicit Light(DirectDraw* o) : ComObject("light", o) {}
  HRESULT SetLight(LPD3DLIGHT l) override;
};

struct Material : ComObject<IDirect3DMaterial2> {
  D3DMATERIAL rec{};
  D3DMATERIALHANDLE handle = 0;
  explicit Material(DirectDraw* o) : ComObject("material", o) {}
  ~Material() override;
  HRESULT SetMaterial(LPD3DMATERIAL m) override;
  HRESULT GetHandle(LPDIRECT3DDEVICE2 dev, D3DMATERIALHANDLE* out) override;
};

struct Viewport : ComObject<IDirect3DViewport2> {
  D3DVIEWPORT2 rec{};
  bool have_rec = false;
  D3DMATERIALHANDLE background = 0;
  std::vector<Light*> lights;
  Device* device = nullptr;
  explicit Viewport(DirectDraw* o) : ComObject("viewport", o) {}
  ~Viewport() override;
  HRESULT SetViewport2(LPD3DVIEWPORT2 v) override;
  HRESULT SetBackground(D3DMATERIALHANDLE h) override;
  HRESULT Clear(DWORD count, LPD3DRECT rects, DWORD flags) override;
  HRESULT AddLight(LPDIRECT3DLIGHT li) override;
  HRESULT DeleteLight(LPDIRECT3DLIGHT li) override;
  tnl::Viewport tv() const;
};

struct Device : ComObject<IDirect3DDevice2> {
  Surface* rt;
  glr::Target* gl = nullptr;
  std::vector<uint8_t> readbuf;  // GL read-backs, kept from frame to frame
  bool readbuf_fresh = false;     // readbuf holds the target's GL pixels (until the next gl_begin)
  std::vector<uint8_t> uploadbuf;  // CPU pictures going to GL, the same
  // Unscaled blits onto the target since GL last drew, not yet drawn there
  // (RGBA8, rows top first, alpha 0 where the target shows through): a
  // read of GL's rows gets them laid over it, and GL gets them before it
  // draws again. Only the first `blits_n` are live; the others keep their
  // buffers for the next frame.
  struct Blit {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint8_t> rgba;
  };
  std::vector<Blit> blits;
  size_t blits_n = 0;
  bool record = false, tracing_on = false;
  std::vector<Viewport*> viewports;
  Viewport* current = nullptr;
  std::map<DWORD, DWORD> rs;
  D3DMATERIALHANDLE material = 0;
  DWORD ambient = 0;
  tnl::Mat world = tnl::Mat::identity(), view = tnl::Mat::identity(), proj = tnl::Mat::identity();
  bool in_scene = false;
  std::map<DWORD, int> trace_ids;  // handle -> #k in the trace

  Device(DirectDraw* o, Surface* target);
  ~Device() override;

  std::string hid(DWORD h);

  // GL work on the target: bring the CPU copy over first unless `whole_clear`
  // (a clear of all of its colour), and the blits made since GL last drew.
  bool gl_begin(bool whole_clear);
  void gl_end() { rt->gl_newer = true; rt->tex_dirty = true; }
  // A blit of w x h pixels at (x, y) onto the target whose picture is in
  // GL, kept for later: the caller fills the returned RGBA8 rows (top
  // first, alpha 0 for the pixels it leaves out), then calls blit_made().
  uint8_t* blit_later(int x, int y, int w, int h);
  void blit_made();

  // The target's GL pixels (RGBA8, rows bottom first), read once for all
  // callers until GL draws again; nullptr without GL.
  const uint8_t* gl_rows();
  void readback();

  HRESULT GetCaps(LPD3DDEVICEDESC hw, LPD3DDEVICEDESC hel) override;
  HRESULT AddViewport(LPDIRECT3DVIEWPORT2 vi) override;
  HRESULT DeleteViewport(LPDIRECT3DVIEWPORT2 vi) override;
  HRESULT SetCurrentViewport(LPDIRECT3DVIEWPORT2 vi) override;
  HRESULT EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK cb, LPVOID ctx) override;
  HRESULT GetRenderTarget(LPDIRECTDRAWSURFACE* out) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE s, LPDWORD v) override;
  HRESULT SetLightState(D3DLIGHTSTATETYPE s, DWORD v) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, LPD3DMATRIX m) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, LPD3DMATRIX m) override;

  HRESULT draw(bool indexed, D3DPRIMITIVETYPE type, D3DVERTEXTYPE vt, LPVOID v, DWORD n, LPWORD idx, DWORD m);
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vt, LPVOID v, DWORD n, DWORD) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vt, LPVOID v, DWORD n, LPWORD idx, DWORD m,
                               DWORD) override {
    return draw(true, type, vt, v, n, idx, m);
  }

  static uint32_t crc(const void* p, size_t n);
};

// Texture and material handles, numbered from one counter.
extern std::map<DWORD, Surface*> g_tex_handles;
extern std::map<DWORD, Material*> g_mat_handles;
extern DWORD g_next_handle;
extern Device* g_last_device;

// The texture's GL object, uploaded again when its pixels changed.
unsigned bind_texture(Surface* s);

}  // namespace dd
