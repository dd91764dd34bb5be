/*
 * Tests the DirectDraw layer through its public COM interfaces, with a fixture that creates one
 * DirectDraw object per test and releases it afterwards. The registry of live objects has to be
 * empty before and after a test, so a reference that a test forgets to give back shows up as a
 * failure in TearDown. Tests make surfaces through the fixture's helper, change them with Blt and
 * read single pixels back under a lock. A test that drops the last reference to the DirectDraw
 * object itself has to null the fixture's pointer.
 */
#include <d3d.h>

#include <plat/d3d_test.h>
#include <plat/display.h>
#include <plat/gdi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Static initialisation runs before main, so both variables are set before a test body can create
// a device. The last argument of 1 overwrites values inherited from the shell.
const int g_env = [] {
  setenv("PLAT_VIDEO", "null", 1);
  setenv("PLAT_D3D", "gl", 1);
  return 0;
}();

struct DD : ::testing::Test {
  LPDIRECTDRAW dd = nullptr;
  void SetUp() override {
    // Clearing comes before the count is checked, so objects left by an earlier test cannot fail
    // this one.
    d3d::test::clear();
    ASSERT_EQ(d3d::test::live_objects(), 0);
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
  }
  void TearDown() override {
    // The pointer is null when SetUp failed or the test has already released the object. TearDown
    // still runs after a fatal failure in SetUp.
    if (dd) dd->Release();
    // Counted after the fixture's own reference is gone, so whatever remains was leaked by the
    // test body.
    EXPECT_EQ(d3d::test::live_objects(), 0);
    d3d::test::clear();
  }
  // Returns a surface whose single reference belongs to the caller. Without a pixel format
  // DDSD_PIXELFORMAT stays off and the implementation picks the format. Creation is checked with
  // EXPECT because the ASSERT macros cannot be used in a function that returns a value.
  LPDIRECTDRAWSURFACE plain(int w, int h, DWORD caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY,
                            const DDPIXELFORMAT* pf = nullptr) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (pf ? DDSD_PIXELFORMAT : 0);
    d.dwWidth = static_cast<DWORD>(w);
    d.dwHeight = static_cast<DWORD>(h);
    d.ddsCaps.dwCaps = caps;
    if (pf) d.ddpfPixelFormat = *pf;
    LPDIRECTDRAWSURFACE s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
  }
};

// Reads one pixel as an integer, low byte first, whatever the surface's depth. The bytes E0 FF of
// a 16-bit yellow pixel give 0xFFE0. For 32-bit formats the unused top byte is included, so
// callers mask it when it may vary.
uint32_t at(LPDIRECTDRAWSURFACE s, int x, int y) {
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  int bytes = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
  // Rows are stepped by lPitch and not by width times pixel size, because rows can carry padding.
  auto* p = static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bytes;
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  s->Unlock(nullptr);
  return v;
}

TEST_F(DD, RefusesEmptySurfacesAndWrongSizes) {
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
  LPDIRECTDRAWSURFACE s = nullptr;
  EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPARAMS);  // 0 x 0
  EXPECT_EQ(s, nullptr);
  d.dwWidth = d.dwHeight = 4;
  // The picture size is valid by now, so the short dwSize is the one thing left to refuse.
  d.dwSize = 12;
  EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DD, KeyedOverlayBlitSkipsBlackInBothDisplayFormats) {
  for (const DDPIXELFORMAT& pf : {d3d::test::default_formats()[0], d3d::test::default_formats()[1]}) {
    LPDIRECTDRAWSURFACE dst = plain(8, 4, DDSCAPS_OFFSCREENPLAIN, &pf);
    LPDIRECTDRAWSURFACE ov = plain(4, 2, DDSCAPS_OFFSCREENPLAIN, &pf);
    bool is565 = pf.dwRGBBitCount == 16;
    // Grey is neither the key colour nor yellow, so a reading of grey proves that the destination
    // pixel was left alone.
    uint32_t yellow = is565 ? 0xFFE0 : 0x00FFFF00, grey = is565 ? 0x1234 : 0x00123456;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = grey;
    ASSERT_EQ(dst->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    HDC dc = nullptr;
    ASSERT_EQ(ov->GetDC(&dc), DD_OK);
    // Both calls are made while the DC is held. The missing descriptor is reported first, and a
    // good descriptor then gets the busy error, which fixes the order of the two checks.
    EXPECT_EQ(ov->Lock(nullptr, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);
    DDSURFACEDESC busy{};
    busy.dwSize = sizeof busy;
    EXPECT_EQ(ov->Lock(nullptr, &busy, 0, nullptr), DDERR_SURFACEBUSY);
    ov->ReleaseDC(dc);
    // The whole overlay becomes the key colour, and a single yellow pixel is then put into it.
    fx.dwFillColor = 0;
    ov->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    // Right and bottom are exclusive, so this covers just pixel (1, 0).
    RECT one{1, 0, 2, 1};
    fx.dwFillColor = yellow | (is565 ? 0 : 0xFF000000u);  // the X byte is not part of the key compare
    ov->Blt(&one, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    // A range with both ends at 0 makes black the one transparent colour.
    DDCOLORKEY key{0, 0};
    ov->SetColorKey(DDCKEY_SRCBLT, &key);
    // Both rectangles are 4 x 2, so nothing is scaled and source (x, y) lands on (x + 3, y + 1).
    // The yellow pixel (1, 0) arrives at (4, 1), while its black neighbours (0, 0) and (1, 1)
    // would arrive at (3, 1) and (4, 2).
    RECT src{0, 0, 4, 2}, dr{3, 1, 7, 3};
    ASSERT_EQ(dst->Blt(&dr, ov, &src, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(at(dst, 3, 1), grey);  // black skipped
    EXPECT_EQ(at(dst, 4, 1) & (is565 ? 0xFFFF : 0xFFFFFF), yellow);
    EXPECT_EQ(at(dst, 4, 2), grey);
    // The right edge of 10 passes the surface's width of 8. The blit is refused as a whole and not
    // clipped.
    RECT outside{6, 1, 10, 3};
    EXPECT_EQ(dst->Blt(&outside, ov, &src, DDBLT_KEYSRC, nullptr), DDERR_INVALIDRECT);
    ov->Release();
    dst->Release();
  }
}

TEST_F(DD, PitchAndLockDescribeTheMemory) {
  DDPIXELFORMAT pf = d3d::test::default_formats()[3];  // 4444
  LPDIRECTDRAWSURFACE s = plain(3, 2, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, &pf);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(d.dwWidth, 3u);
  EXPECT_EQ(d.lPitch, 8);  // 6 bytes rounded to 4
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, 0xF000u);
  EXPECT_EQ(s->Unlock(nullptr), DD_OK);
  // The first Unlock ended the lock, so a second one has nothing to release and must say so.
  EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
  s->Release();
}

TEST_F(DD, QueryInterfaceSharesTheCountAndTheCreatorOrphansItsChildren) {
  LPDIRECTDRAWSURFACE s = plain(4, 4, DDSCAPS_TEXTURE);
  LPDIRECTDRAWSURFACE2 s2 = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IDirectDrawSurface2, reinterpret_cast<void**>(&s2)), DD_OK);
  LPDIRECTDRAW back = nullptr;
  ASSERT_EQ(s2->GetDDInterface(reinterpret_cast<void**>(&back)), DD_OK);
  EXPECT_EQ(back, dd);
  // GetDDInterface added a reference to the fixture's object, and giving it back leaves the
  // fixture's own.
  EXPECT_EQ(back->Release(), 1u);
  // The surface had two references, one per interface pointer. A count kept per interface would
  // return 0 here.
  EXPECT_EQ(s2->Release(), 1u);
  LPDIRECT3D2 d3d = nullptr;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d)), DD_OK);
  EXPECT_EQ(d3d->Release(), 1u);
  // This is the last reference to the DirectDraw object, while s still holds the surface.
  dd->Release();
  dd = nullptr;
  // The surface outlives its creator: only Release still works.
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDOBJECT);
  EXPECT_EQ(s->Release(), 0u);
}

// Every kind of object: AddRef and Release count one object whichever of its
// interfaces they go through, an interface it does not have is refused with a
// null pointer and no reference, and the last Release takes it out of the
// registry.
TEST_F(DD, EveryKindCountsOnceAndRefusesInterfacesItLacks) {
  const GUID unknown = {0x0BADC0DE, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  LPDIRECT3D2 d3d = nullptr;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d)), DD_OK);
  LPDIRECTDRAWCLIPPER clipper = nullptr;
  ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
  std::vector<PALETTEENTRY> entries(256);
  LPDIRECTDRAWPALETTE palette = nullptr;
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT, entries.data(), &palette, nullptr), DD_OK);
  LPDIRECT3DVIEWPORT2 viewport = nullptr;
  ASSERT_EQ(d3d->CreateViewport(&viewport, nullptr), D3D_OK);
  LPDIRECT3DLIGHT light = nullptr;
  ASSERT_EQ(d3d->CreateLight(&light, nullptr), D3D_OK);
  LPDIRECT3DMATERIAL2 material = nullptr;
  ASSERT_EQ(d3d->CreateMaterial(&material, nullptr), D3D_OK);
  LPDIRECTDRAWSURFACE texture = plain(4, 4, DDSCAPS_TEXTURE);
  LPDIRECT3DTEXTURE2 texture2 = nullptr;
  ASSERT_EQ(texture->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&texture2)), DD_OK);
  // The names come in alphabetical order. There is no entry for Direct3D or for the texture, since
  // those are further interfaces of the directdraw and surface objects.
  EXPECT_EQ(d3d::test::live_kinds(), (std::vector<std::string>{"clipper", "directdraw", "light", "material",
                                                                "palette", "surface", "viewport"}));

  struct Case {
    const char* kind;
    IUnknown* object;
    ULONG refs;  // held by this test
  };
  // Objects reached through two interface pointers hold two references, and both of their rows
  // state the same count.
  const Case cases[] = {{"directdraw", dd, 2}, {"direct3d", d3d, 2}, {"clipper", clipper, 1}, {"palette", palette, 1},
                        {"viewport", viewport, 1}, {"light", light, 1}, {"material", material, 1},
                        {"surface", texture, 2}, {"texture", texture2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Starts as a non-null pointer, so the null check below proves that the failed query wrote to
    // it.
    void* out = &entries;
    EXPECT_EQ(c.object->QueryInterface(unknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The exact count also shows that the refused query took no reference.
    EXPECT_EQ(c.object->AddRef(), c.refs + 1);
    EXPECT_EQ(c.object->Release(), c.refs);
  }
  // A reference taken through one interface is given back through the other.
  EXPECT_EQ(d3d->AddRef(), 3u);
  EXPECT_EQ(dd->Release(), 2u);
  EXPECT_EQ(texture2->AddRef(), 3u);
  EXPECT_EQ(texture->Release(), 2u);

  // The two texture pointers share one object, so the first release leaves 1 and the second
  // destroys it.
  EXPECT_EQ(texture2->Release(), 1u);
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(material->Release(), 0u);
  EXPECT_EQ(light->Release(), 0u);
  EXPECT_EQ(viewport->Release(), 0u);
  EXPECT_EQ(palette->Release(), 0u);
  EXPECT_EQ(clipper->Release(), 0u);
  EXPECT_EQ(d3d::test::live_kinds(), std::vector<std::string>{"directdraw"});
  // The reference that remains is the fixture's, which TearDown gives back.
  EXPECT_EQ(d3d->Release(), 1u);
}

TEST_F(DD, FullScreenModeIsSetAndRestoredWithTheObject) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "ddtest";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "ddtest", "t", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  // The window does not own the display yet, so a mode that is accepted further down is refused
  // here.
  EXPECT_EQ(dd->SetDisplayMode(640, 480, 16), DDERR_NOEXCLUSIVEMODE);
  EXPECT_EQ(dd->SetCooperativeLevel(h, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
  ASSERT_EQ(dd->SetCooperativeLevel(h, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX), DD_OK);
  EXPECT_EQ(dd->SetDisplayMode(641, 480, 16), DDERR_INVALIDMODE);
  ASSERT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
  EXPECT_EQ(plat::display::current().bpp, 16);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  // The primary is described by its caps alone, with no width or height.
  d.dwFlags = DDSD_CAPS;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE;
  LPDIRECTDRAWSURFACE prim = nullptr;
  ASSERT_EQ(dd->CreateSurface(&d, &prim, nullptr), DD_OK);
  // Nothing is attached yet, so there is no second surface to flip to. The same call succeeds once
  // rt is attached.
  EXPECT_EQ(prim->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
  LPDIRECTDRAWSURFACE rt = plain(640, 480, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY);
  LPDIRECTDRAWSURFACE small = plain(64, 48, DDSCAPS_OFFSCREENPLAIN);
  EXPECT_EQ(prim->AddAttachedSurface(small), DDERR_CANNOTATTACHSURFACE);
  ASSERT_EQ(prim->AddAttachedSurface(rt), DD_OK);
  EXPECT_EQ(at(rt, 0, 0), 0u);
  EXPECT_EQ(prim->Flip(nullptr, 0), DD_OK);
  small->Release();
  // Releasing the primary therefore has to drop this last reference too, or TearDown would count a
  // live surface.
  EXPECT_EQ(rt->Release(), 1u);  // the primary holds it
  prim->Release();
  // The last release must put the display mode back, which the check on changed() confirms. The
  // pointer is nulled so that TearDown does not release it again.
  dd->Release();
  dd = nullptr;
  EXPECT_FALSE(plat::display::changed());
  DestroyWindow(h);
}

TEST_F(DD, VideoMemoryBudgetAndInjectedFailures) {
  // The budget is 16384 bytes, exactly one 64 x 64 surface at 4 bytes a pixel, so even an 8 x 8
  // surface no longer fits beside it.
  d3d::test::vidmem_budget(64 * 64 * 4);
  LPDIRECTDRAWSURFACE a = plain(64, 64);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = d.dwHeight = 8;
  d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  LPDIRECTDRAWSURFACE b = nullptr;
  EXPECT_EQ(dd->CreateSurface(&d, &b, nullptr), DDERR_OUTOFVIDEOMEMORY);
  // The same size in system memory is not charged to the budget and succeeds while the first
  // surface is still alive.
  d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  ASSERT_EQ(dd->CreateSurface(&d, &b, nullptr), DD_OK);
  b->Release();
  a->Release();
  // The descriptor below was accepted a moment ago, so the error can come only from the failure
  // armed here.
  d3d::test::fail("CreateSurface:overlay");
  EXPECT_EQ(dd->CreateSurface(&d, &b, nullptr), DDERR_INJECTED);
}

}  // namespace
