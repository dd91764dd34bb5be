// Pixel tests of the GL rasteriser through the device: winding, clip
// mapping, depth, blending, texture blending, flat shading, specular.
#include <d3d.h>

#include <plat/d3d_test.h>
#include <plat/display.h>
#include <plat/present.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

const int g_env = [] {
  setenv("PLAT_VIDEO", "null", 1);
  return 0;
}();

constexpr int W = 64, H = 48;

struct Gl : ::testing::Test {
  LPDIRECTDRAW dd = nullptr;
  LPDIRECT3D2 d3d = nullptr;
  LPDIRECTDRAWSURFACE rt = nullptr, z = nullptr;
  LPDIRECT3DDEVICE2 dev = nullptr;
  LPDIRECT3DVIEWPORT2 vp = nullptr;
  LPDIRECT3DMATERIAL2 bg = nullptr;

  void SetUp() override {
    d3d::test::clear();
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    rt = surface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY);
    z = surface(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY);
    ASSERT_EQ(rt->AddAttachedSurface(z), DD_OK);
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d)), DD_OK);
    D3DFINDDEVICESEARCH s{};
    s.dwSize = sizeof s;
    s.dwFlags = D3DFDS_HARDWARE;
    s.bHardware = TRUE;
    D3DFINDDEVICERESULT r{};
    r.dwSize = sizeof r;
    ASSERT_EQ(d3d->FindDevice(&s, &r), D3D_OK);
    ASSERT_EQ(d3d->CreateDevice(r.guid, rt, &dev), D3D_OK);
    ASSERT_EQ(d3d->CreateViewport(&vp, nullptr), D3D_OK);
    ASSERT_EQ(dev->AddViewport(vp), D3D_OK);
    D3DVIEWPORT2 v{};
    v.dwSize = sizeof v;
    v.dwWidth = W;
    v.dwHeight = H;
    v.dvClipX = -1;
    v.dvClipY = static_cast<float>(H) / W;
    v.dvClipWidth = 2;
    v.dvClipHeight = 2.0f * H / W;
    v.dvMaxZ = 1;
    ASSERT_EQ(vp->SetViewport2(&v), D3D_OK);
    ASSERT_EQ(dev->SetCurrentViewport(vp), D3D_OK);
    ASSERT_EQ(d3d->CreateMaterial(&bg, nullptr), D3D_OK);
    D3DMATERIAL m{};
    m.dwSize = sizeof m;
    bg->SetMaterial(&m);
    D3DMATERIALHANDLE h = 0;
    bg->GetHandle(dev, &h);
    vp->SetBackground(h);
    clear();
    dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
  }
  void TearDown() override {
    dev->EndScene();
    bg->Release();
    vp->Release();
    dev->Release();
    z->Release();
    rt->Release();
    d3d->Release();
    dd->Release();
    EXPECT_EQ(d3d::test::live_objects(), 0);
  }
  LPDIRECTDRAWSURFACE surface(DWORD caps, int w = W, int h = H, const DDPIXELFORMAT* pf = nullptr) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (caps & DDSCAPS_ZBUFFER ? DDSD_ZBUFFERBITDEPTH : 0) |
                (pf ? DDSD_PIXELFORMAT : 0);
    d.dwWidth = static_cast<DWORD>(w);
    d.dwHeight = static_cast<DWORD>(h);
    d.dwZBufferBitDepth = 16;
    d.ddsCaps.dwCaps = caps;
    if (pf) d.ddpfPixelFormat = *pf;
    LPDIRECTDRAWSURFACE s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
  }
  void clear() {
    D3DRECT r{0, 0, W, H};
    vp->Clear(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  }
  // Pixel (x, y) of the render target as RGB.
  std::array<int, 3> px(int x, int y) {
    plat::Image img;
    EXPECT_TRUE(d3d::test::render_target_pixels(img));
    const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // A pre-lit vertex in clip coordinates (identity transforms).
  static D3DLVERTEX lv(float x, float y, float z, D3DCOLOR c, float u = 0, float v = 0, D3DCOLOR spec_colour = 0) {
    D3DLVERTEX o{};
    o.x = x; o.y = y; o.z = z; o.color = c; o.specular = spec_colour; o.tu = u; o.tv = v;
    return o;
  }
  void tris(std::vector<D3DLVERTEX> v, std::vector<WORD> idx) {
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, v.data(), static_cast<DWORD>(v.size()),
                                        idx.data(), static_cast<DWORD>(idx.size()), 0),
              D3D_OK);
  }
  // The whole target in one colour at depth z.
  void quad(D3DCOLOR c, float z = 0.5f) {
    tris({lv(-1, 1, z, c), lv(1, 1, z, c), lv(-1, -1, z, c), lv(1, -1, z, c)}, {0, 1, 3, 0, 3, 2});
  }
  void blit_onto_the_drawn_target();
  void blits_between_reads();

  // A plain window of the target's size, with the primary surface clipped
  // to it, and the window's place on the screen.
  struct Window {
    HWND h = nullptr;
    LPDIRECTDRAWSURFACE prim = nullptr;
    LPDIRECTDRAWCLIPPER clip = nullptr;
    RECT dst{};
  };
  void open_window(const char* cls, Window& w) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = cls;
    RegisterClassA(&wc);
    w.h = CreateWindowExA(0, cls, "t", WS_POPUP, 0, 0, W, H, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w.h, nullptr);
    DDSURFACEDESC pd{};
    pd.dwSize = sizeof pd;
    pd.dwFlags = DDSD_CAPS;
    pd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    ASSERT_EQ(dd->CreateSurface(&pd, &w.prim, nullptr), DD_OK);
    ASSERT_EQ(dd->CreateClipper(0, &w.clip, nullptr), DD_OK);
    ASSERT_EQ(w.clip->SetHWnd(0, w.h), DD_OK);
    ASSERT_EQ(w.prim->SetClipper(w.clip), DD_OK);
    POINT o{0, 0};
    ClientToScreen(w.h, &o);
    w.dst = RECT{o.x, o.y, o.x + W, o.y + H};
  }
  static void close_window(Window& w) {
    if (w.clip) w.clip->Release();
    if (w.prim) w.prim->Release();
    if (w.h) DestroyWindow(w.h);
  }
};

// The same on a 16-bit display: the target is 5:6:5.
struct Gl16 : Gl {
  void SetUp() override {
    ASSERT_EQ(plat::display::set({640, 480, 16, 60}), 0);
    Gl::SetUp();
  }
  void TearDown() override {
    Gl::TearDown();
    plat::display::restore();
  }
};

// The sky's quad order (0, 1, 3, 0, 3, 2) with 0 top-left, 1 top-right,
// 2 bottom-left and 3 bottom-right on screen is clockwise: kept by CCW.
TEST_F(Gl, WindingOfTheCullModes) {
  std::vector<D3DLVERTEX> q = {lv(-0.5f, 0.5f, 0.5f, 0xFFFF0000), lv(0.5f, 0.5f, 0.5f, 0xFFFF0000),
                               lv(-0.5f, -0.5f, 0.5f, 0xFFFF0000), lv(0.5f, -0.5f, 0.5f, 0xFFFF0000)};
  struct Case { D3DCULL cull; std::vector<WORD> idx; bool drawn; };
  for (const Case& c : {Case{D3DCULL_CCW, {0, 1, 3, 0, 3, 2}, true}, Case{D3DCULL_CCW, {0, 3, 1, 0, 2, 3}, false},
                        Case{D3DCULL_CW, {0, 1, 3, 0, 3, 2}, false}, Case{D3DCULL_NONE, {0, 3, 1, 0, 2, 3}, true}}) {
    clear();
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, c.cull);
    tris(q, c.idx);
    EXPECT_EQ(px(W / 2, H / 2)[0], c.drawn ? 255 : 0) << c.cull;
  }
}

TEST_F(Gl, ClipVolumeMapsOntoPixels) {
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  // A triangle covering the top-left corner of the volume (-1, h/w).
  float top = static_cast<float>(H) / W;
  tris({lv(-1.05f, top + 0.05f, 0.5f, 0xFF00FF00), lv(-0.90f, top + 0.05f, 0.5f, 0xFF00FF00),
        lv(-1.05f, top - 0.10f, 0.5f, 0xFF00FF00)},
       {0, 1, 2});
  EXPECT_EQ(px(0, 0)[1], 255);
  EXPECT_EQ(px(1, 1)[1], 0);  // pixel centres at integers: (1, 1) lies at x/w = -0.969
  // Beyond y/w = h/w nothing lands.
  clear();
  tris({lv(-1, top + 0.01f, 0.5f, 0xFF00FF00), lv(1, top + 0.01f, 0.5f, 0xFF00FF00), lv(0, top + 0.5f, 0.5f, 0xFF00FF00)},
       {0, 1, 2});
  EXPECT_EQ(px(W / 2, 0)[1], 0);
}

TEST_F(Gl, DepthTestAndZEnableWithoutWrites) {
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  EXPECT_NEAR(d3d::test::depth_at(5, 5), 1.0f, 1e-4);
  quad(0xFFFF0000, 0.5f);
  quad(0xFF00FF00, 0.5f);  // equal depth passes LESSEQUAL
  EXPECT_EQ(px(5, 5)[1], 255);
  quad(0xFF0000FF, 0.7f);  // farther: hidden
  EXPECT_EQ(px(5, 5)[2], 0);
  dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
  quad(0xFF0000FF, 0.9f);  // no test: drawn over, depth untouched
  EXPECT_EQ(px(5, 5)[2], 255);
  EXPECT_NEAR(d3d::test::depth_at(5, 5), 0.5f, 1e-3);
}

TEST_F(Gl, BothSrcAlphaOverridesDestBlend) {
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
  quad(0xFF000080);  // blue 128
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
  quad(0x80FF0000);  // red at half alpha: src a + dst (1 - a)
  auto p = px(3, 3);
  EXPECT_NEAR(p[0], 128, 2);
  EXPECT_NEAR(p[2], 64, 2);
  dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  quad(0xFF001000);  // ONE/ONE adds
  EXPECT_NEAR(px(3, 3)[1], 16, 1);
  EXPECT_NEAR(px(3, 3)[0], 128, 2);
}

TEST_F(Gl, TextureBlendModesAndAlpha) {
  DDPIXELFORMAT f4444 = d3d::test::default_formats()[3];
  LPDIRECTDRAWSURFACE tex = surface(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 2, 2, &f4444);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(tex->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch)[x] = 0x8F42;
  tex->Unlock(nullptr);
  LPDIRECT3DTEXTURE2 t2 = nullptr;
  ASSERT_EQ(tex->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&t2)), DD_OK);
  D3DTEXTUREHANDLE h = 0;
  ASSERT_EQ(t2->GetHandle(dev, &h), D3D_OK);
  EXPECT_NE(h, 0u);
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, h);
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATEALPHA);
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  D3DCOLOR c = 0x80FFFFFF;  // vertex alpha 128
  quad(c);
  // texel a 8 (136), r 15: src a = 136/255 * 128/255; red = 255 * a.
  double a = 136.0 / 255 * 128.0 / 255;
  EXPECT_NEAR(px(5, 5)[0], 255 * a, 3);
  EXPECT_NEAR(px(5, 5)[1], 68 * a, 3);
  t2->Release();
  tex->Release();
}

TEST_F(Gl, FlatShadingTakesTheFirstVertexAndSpecularIsAddedAfterTexturing) {
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
  tris({lv(-1, 1, 0.5f, 0xFFFF0000), lv(1, 1, 0.5f, 0xFF00FF00), lv(-1, -1, 0.5f, 0xFF0000FF)}, {0, 1, 2});
  auto p = px(20, 10);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  clear();
  dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
  dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
  D3DCOLOR black = 0xFF000000, spec_colour = 0x0000A000;
  tris({lv(-1, 1, 0.5f, black, 0, 0, spec_colour), lv(1, 1, 0.5f, black, 0, 0, spec_colour), lv(-1, -1, 0.5f, black, 0, 0, spec_colour)},
       {0, 1, 2});
  EXPECT_NEAR(px(20, 10)[1], 0xA0, 1);
}

TEST_F(Gl, DrawsOutsideTheSceneAndBadIndicesAreRefused) {
  std::vector<D3DLVERTEX> v = {lv(0, 0, 0.5f, 0), lv(1, 0, 0.5f, 0), lv(0, 1, 0.5f, 0)};
  std::vector<WORD> bad = {0, 1, 3};
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, v.data(), 3, bad.data(), 3, 0),
            DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_VERTEX, nullptr, 0, nullptr, 0, 0), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DVT_VERTEX, v.data(), 0, 0), D3D_OK);
  dev->EndScene();
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, v.data(), 3, 0), D3DERR_SCENE_NOT_IN_SCENE);
  dev->BeginScene();
}

}  // namespace

// The GL picture comes back to the CPU only when its pixels are needed: not
// for draws and clears, once for a Lock (not again while nothing is drawn),
// and again after new draws for a GetDC or a CPU blit from the target. Its
// pixels are the drawn ones, in either byte order of the display.
TEST_F(Gl, TheTargetIsReadBackOnlyWhenItsPixelsAreNeeded) {
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  const long start = d3d::test::readbacks();
  std::vector<D3DLVERTEX> q = {lv(-1, 1, 0.5f, 0xFF0000FF), lv(1, 1, 0.5f, 0xFF0000FF), lv(-1, -1, 0.5f, 0xFF0000FF),
                               lv(1, -1, 0.5f, 0xFF0000FF)};
  for (int frame = 0; frame < 5; ++frame) {
    clear();
    tris(q, {0, 1, 3, 0, 3, 2});
  }
  EXPECT_EQ(d3d::test::readbacks() - start, 0) << "draws alone read the picture back";
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(rt->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  ASSERT_EQ(rt->Unlock(nullptr), DD_OK);
  ASSERT_EQ(rt->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  const uint8_t* p = static_cast<const uint8_t*>(d.lpSurface) + (H / 2) * d.lPitch + (W / 2) * (d.ddpfPixelFormat.dwRGBBitCount / 8);
  const uint32_t v = d.ddpfPixelFormat.dwRGBBitCount == 16 ? static_cast<uint32_t>(p[0] | (p[1] << 8))
                                                           : static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
  EXPECT_EQ(v, d.ddpfPixelFormat.dwBBitMask) << "a blue picture";
  ASSERT_EQ(rt->Unlock(nullptr), DD_OK);
  EXPECT_EQ(d3d::test::readbacks() - start, 1);
  tris(q, {0, 1, 3, 0, 3, 2});
  HDC dc = nullptr;
  ASSERT_EQ(rt->GetDC(&dc), DD_OK);
  ASSERT_EQ(rt->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(d3d::test::readbacks() - start, 2);
  tris(q, {0, 1, 3, 0, 3, 2});
  LPDIRECTDRAWSURFACE copy = surface(DDSCAPS_OFFSCREENPLAIN);
  ASSERT_EQ(copy->Blt(nullptr, rt, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  ASSERT_EQ(copy->Blt(nullptr, rt, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(d3d::test::readbacks() - start, 3);
  copy->Release();
}

// A target last drawn by GL goes into a window from one read of GL's
// pixels: the window keeps the drawn picture, and a Lock afterwards takes
// the same read (nothing new was drawn), until GL draws again.
TEST_F(Gl, APresentIntoAWindowReadsTheTargetOnceForItAndALock) {
  Window win;
  open_window("d3dpresent", win);
  ASSERT_FALSE(HasFatalFailure());
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  const long start = d3d::test::readbacks();
  // A colour per frame, the top half blue and the bottom half the frame's.
  const D3DCOLOR colours[2] = {0xFF00FF00, 0xFFFF0000};
  for (int frame = 0; frame < 2; ++frame) {
    clear();
    std::vector<D3DLVERTEX> q = {lv(-1, 1, 0.5f, 0xFF0000FF), lv(1, 1, 0.5f, 0xFF0000FF), lv(-1, 0, 0.5f, 0xFF0000FF),
                                 lv(1, 0, 0.5f, 0xFF0000FF)};
    tris(q, {0, 1, 3, 0, 3, 2});
    q = {lv(-1, 0, 0.5f, colours[frame]), lv(1, 0, 0.5f, colours[frame]), lv(-1, -1, 0.5f, colours[frame]),
         lv(1, -1, 0.5f, colours[frame])};
    tris(q, {0, 1, 3, 0, 3, 2});
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(win.prim->Blt(&win.dst, rt, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(d3d::test::readbacks() - start, frame + 1);
    plat::Image shown;
    ASSERT_TRUE(plat::last_frame(win.h, shown));
    ASSERT_EQ(shown.width, W);
    ASSERT_EQ(shown.height, H);
    auto at = [&](int x, int y) {
      const uint8_t* p = &shown.rgba[(static_cast<size_t>(y) * W + x) * 4];
      return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(W / 2, H / 4), (std::array<int, 4>{0, 0, 255, 255})) << "the top, upright";
    const int g = frame == 0 ? 255 : 0, r = frame == 0 ? 0 : 255;
    EXPECT_EQ(at(W / 2, 3 * H / 4), (std::array<int, 4>{r, g, 0, 255})) << "frame " << frame;
    EXPECT_EQ(px(W / 2, 3 * H / 4), (std::array<int, 3>{r, g, 0})) << "the target's own pixels";
    EXPECT_EQ(d3d::test::readbacks() - start, frame + 1) << "the same read serves the target's pixels";
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
  }
  close_window(win);
}

// An unscaled blit onto a target whose picture is in GL (a text overlay)
// is drawn there: nothing is read back for it. The key's pixels keep the
// picture under them, the others are the source's, bit for bit (a 16-bit
// source's too), and a draw after the blits stays on top of them.
TEST_F(Gl, ABlitOntoTheDrawnTargetStaysInGl) { blit_onto_the_drawn_target(); }
TEST_F(Gl16, ABlitOntoTheDrawnTargetStaysInGl) { blit_onto_the_drawn_target(); }

void Gl::blit_onto_the_drawn_target() {
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  std::vector<D3DLVERTEX> q = {lv(-1, 1, 0.5f, 0xFF0000FF), lv(1, 1, 0.5f, 0xFF0000FF), lv(-1, -1, 0.5f, 0xFF0000FF),
                               lv(1, -1, 0.5f, 0xFF0000FF)};
  tris(q, {0, 1, 3, 0, 3, 2});
  LPDIRECTDRAWSURFACE ov = surface(DDSCAPS_OFFSCREENPLAIN, 8, 4);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(ov->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  const int bpp = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
  // The left half the key (0), the right half a colour off the 5:6:5 steps'
  // first bits (as 16 bits: red 17, green 42, blue 9).
  const uint32_t colour = bpp == 2 ? (17u << 11) | (42u << 5) | 9u : 0x8BAA4Bu;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint32_t v = x < 4 ? 0 : colour;
      std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bpp, &v, static_cast<size_t>(bpp));
    }
  ASSERT_EQ(ov->Unlock(nullptr), DD_OK);
  DDCOLORKEY key{0, 0};
  ASSERT_EQ(ov->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  const long start = d3d::test::readbacks();
  RECT dst{10, 20, 18, 24};
  ASSERT_EQ(rt->Blt(&dst, ov, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
  RECT dst2{30, 20, 38, 24};
  ASSERT_EQ(rt->Blt(&dst2, ov, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(d3d::test::readbacks() - start, 0) << "the blits read the picture back";
  // A triangle drawn after the blits covers the bottom-right corner.
  q = {lv(0.5f, -0.5f, 0.5f, 0xFF00FF00), lv(1, -0.5f, 0.5f, 0xFF00FF00), lv(1, -1, 0.5f, 0xFF00FF00)};
  tris(q, {0, 1, 2});
  ASSERT_EQ(rt->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  auto at = [&](int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch + x * bpp, static_cast<size_t>(bpp));
    return bpp == 2 ? v : v & 0xFFFFFFu;
  };
  const uint32_t blue = d.ddpfPixelFormat.dwBBitMask, green = d.ddpfPixelFormat.dwGBitMask;
  EXPECT_EQ(at(11, 21), blue) << "under the key";
  EXPECT_EQ(at(15, 21), colour) << "the keyed blit's own pixels";
  EXPECT_EQ(at(31, 21), 0u) << "an unkeyed blit copies the key colour too";
  EXPECT_EQ(at(35, 23), colour);
  EXPECT_EQ(at(18, 21), blue) << "right of the rect";
  EXPECT_EQ(at(15, 24), blue) << "below the rect";
  EXPECT_EQ(at(W - 2, H - 2), green) << "drawn after the blits";
  ASSERT_EQ(rt->Unlock(nullptr), DD_OK);
  EXPECT_EQ(d3d::test::readbacks() - start, 1);
  ov->Release();
}

// Blits onto the drawn target around the reads of its picture: one made
// after the picture went to the window shows in the next present, one made
// before GL draws again stays under what GL draws, and each present shows
// the picture as it then stands (the window's pixels, and the target's own
// pixels read by a Lock, agree).
TEST_F(Gl, BlitsBetweenPresentsShowInTheNextPicture) { blits_between_reads(); }
TEST_F(Gl16, BlitsBetweenPresentsShowInTheNextPicture) { blits_between_reads(); }

void Gl::blits_between_reads() {
  Window win;
  open_window("d3dblitreads", win);
  ASSERT_FALSE(HasFatalFailure());
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  quad(0xFF0000FF);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  LPDIRECTDRAWSURFACE ov = surface(DDSCAPS_OFFSCREENPLAIN, 8, 4);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  int bpp = 0;
  // The overlay: its left half the key (0), its right half `colour`.
  auto paint = [&](uint32_t colour) {
    ASSERT_EQ(ov->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    bpp = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint32_t v = x < 4 ? 0 : colour;
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bpp, &v, static_cast<size_t>(bpp));
      }
    ASSERT_EQ(ov->Unlock(nullptr), DD_OK);
  };
  paint(0);
  DDCOLORKEY key{0, 0};
  ASSERT_EQ(ov->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  const bool sixteen = bpp == 2;
  const uint32_t first = sixteen ? (17u << 11) | (42u << 5) | 9u : 0x8BAA4Bu;
  const uint32_t second = sixteen ? (3u << 11) | (61u << 5) | 30u : 0x1FE703u;
  const uint32_t blue = sixteen ? 31u : 0xFFu, green = sixteen ? 63u << 5 : 0xFF00u;
  // What the window shows of a target pixel value.
  auto shown_as = [&](uint32_t v) {
    std::array<int, 3> c{};
    if (sixteen) {
      const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      c = {static_cast<int>(r << 3 | r >> 2), static_cast<int>(g << 2 | g >> 4), static_cast<int>(b << 3 | b >> 2)};
    } else {
      c = {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255)};
    }
    return c;
  };
  auto present_and_look = [&](std::vector<std::pair<POINT, uint32_t>> want, const char* when) {
    ASSERT_EQ(win.prim->Blt(&win.dst, rt, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    plat::Image img;
    ASSERT_TRUE(plat::last_frame(win.h, img));
    ASSERT_EQ(img.width, W);
    for (const auto& [at, v] : want) {
      const uint8_t* p = &img.rgba[(static_cast<size_t>(at.y) * W + at.x) * 4];
      EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), shown_as(v)) << when << ": the window at " << at.x << "," << at.y;
    }
  };
  RECT a{10, 20, 18, 24}, b{30, 20, 38, 24};
  paint(first);
  ASSERT_EQ(rt->Blt(&a, ov, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
  present_and_look({{{15, 21}, first}, {{11, 21}, blue}}, "the first present");
  // The picture was read for that present: the next blit goes over it.
  paint(second);
  ASSERT_EQ(rt->Blt(&a, ov, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
  present_and_look({{{15, 21}, second}, {{11, 21}, blue}}, "after a blit over the read picture");
  // A blit, then GL draws (the bottom-right corner) before the next present.
  ASSERT_EQ(rt->Blt(&b, ov, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  tris({lv(0.5f, -0.5f, 0.5f, 0xFF00FF00), lv(1, -0.5f, 0.5f, 0xFF00FF00), lv(1, -1, 0.5f, 0xFF00FF00)}, {0, 1, 2});
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  present_and_look({{{15, 21}, second}, {{35, 21}, second}, {{31, 21}, blue}, {{W - 2, H - 2}, green}},
                   "after a blit and a draw");
  ASSERT_EQ(rt->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  auto at = [&](int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch + x * bpp, static_cast<size_t>(bpp));
    return sixteen ? v : v & 0xFFFFFFu;
  };
  EXPECT_EQ(at(15, 21), second) << "the target's own pixels";
  EXPECT_EQ(at(35, 21), second);
  EXPECT_EQ(at(W - 2, H - 2), green);
  ASSERT_EQ(rt->Unlock(nullptr), DD_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ov->Release();
  close_window(win);
}

// A 16-bit target drawn by GL, with a keyed blit on it, goes into a window
// from one read of GL's rows, cut to 5:6:5 on the way: the window keeps,
// pixel for pixel, what the target's own 5:6:5 pixels (read by a Lock from
// the same read) widen to.
TEST_F(Gl16, APresentFromGlRowsShowsTheTargetsFiveSixFivePixels) {
  Window win;
  open_window("d3dpresent16", win);
  ASSERT_FALSE(HasFatalFailure());
  // Gradients in every channel: most of the picture's values lie between
  // the 5:6:5 steps.
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  tris({lv(-1, 1, 0.5f, 0xFF000000), lv(1, 1, 0.5f, 0xFFFF3F80), lv(-1, -1, 0.5f, 0xFF20FFFF),
        lv(1, -1, 0.5f, 0xFF7F00FF)},
       {0, 1, 3, 0, 3, 2});
  // A keyed 5:6:5 overlay: its left half the key.
  LPDIRECTDRAWSURFACE ov = surface(DDSCAPS_OFFSCREENPLAIN, 16, 8);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(ov->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  ASSERT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint16_t v = x < 8 ? 0 : static_cast<uint16_t>((x * 2 + 1) << 11 | (y * 7 + 3) << 5 | (x + y));
      std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 2, &v, 2);
    }
  ASSERT_EQ(ov->Unlock(nullptr), DD_OK);
  DDCOLORKEY key{0, 0};
  ASSERT_EQ(ov->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  const long start = d3d::test::readbacks();
  RECT at{20, 30, 36, 38};
  ASSERT_EQ(rt->Blt(&at, ov, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
  ASSERT_EQ(win.prim->Blt(&win.dst, rt, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(d3d::test::readbacks() - start, 1) << "one read for the blit and the present";
  plat::Image shown;
  ASSERT_TRUE(plat::last_frame(win.h, shown));
  ASSERT_EQ(shown.width, W);
  ASSERT_EQ(shown.height, H);
  ASSERT_EQ(rt->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(d3d::test::readbacks() - start, 1) << "the same read serves the target's pixels";
  long bad = 0;
  std::set<uint16_t> values;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint16_t v = 0;
      std::memcpy(&v, static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch + x * 2, 2);
      const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      const uint8_t want[4] = {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
                               static_cast<uint8_t>(b << 3 | b >> 2), 255};
      if (std::memcmp(&shown.rgba[(static_cast<size_t>(y) * W + x) * 4], want, 4) != 0 && ++bad < 5)
        ADD_FAILURE() << "pixel " << x << "," << y;
      if (x >= 28 && x < 36 && y >= 30 && y < 38) {
        const int ox = x - 20, oy = y - 30;
        EXPECT_EQ(v, (ox * 2 + 1) << 11 | (oy * 7 + 3) << 5 | (ox + oy)) << "the overlay's own bits at " << x << "," << y;
      }
      values.insert(v);
    }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(values.size(), 500u) << "a picture of few colours proves little";
  ASSERT_EQ(rt->Unlock(nullptr), DD_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ov->Release();
  close_window(win);
}
