// The shell against the recording device: start-up in both modes, the
// frame's order of states and draws, teardown counts, failure paths, the
// texture loader, the alpha texture, the mesh reader and the camera.
#include <afxwin.h>

#include <plat/core.h>
#include <plat/d3d_test.h>
#include <plat/display.h>
#include <plat/gdi.h>
#include <plat/test.h>
#include <plat/testkit.h>

#include "app.h"
#include "globals.h"
#include "mainfrm.h"
#include "mesh.h"
#include "texture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

// Starts the shell in process against a device that records its calls, so that a test can read the
// trace, fail a chosen step and count live objects. The fixture makes one sample folder, works
// inside it, and clears recorder, messages and globals around each test. A fixture test usually
// gives its dialog script, calls DemoInitInstance, acts on the frame and ends with
// close_and_check. The tests without the fixture feed helpers such as the rectangle trimmer, the
// format callbacks and the mesh reader with small inputs. The environment is set in a static
// initialiser, so before any test runs.
const int g_env = [] {
  // The last argument 1 overwrites what the caller's environment holds, so the tests run alike on
  // a desktop and on a build machine.
  setenv("PLAT_VIDEO", "null", 1);
  setenv("PLAT_HEADLESS", "1", 1);
  setenv("PLAT_DDRAW_PITCH_PAD", "12", 1);  // row-stride faults show
  return 0;
}();

// Shared by all fixture tests: its m_pMainWnd is how they reach the frame, and SetUp must reset it
// between them.
CWinApp g_app;

struct Shell : ::testing::Test {
  static std::string dir;
  // The change of folder outlasts this suite: files named without a path, such as txt.bin, land in
  // the sample folder.
  static void SetUpTestSuite() {
    dir = plat::testkit::temp_dir("brumly_shell");
    ASSERT_TRUE(plat::testkit::make_sample_data("brumly", dir));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    char title[64] = {};
    LoadStringA(nullptr, 57344, title, sizeof title);
    // m_pszAppName is a bare pointer, so the text must outlive this function; a local string would
    // leave it dangling.
    static std::string name = title;
    g_app.m_pszAppName = name.c_str();
  }
  // Clears what an earlier test may have left, also one that stopped at a fatal assertion. The
  // failure test calls it by hand for each step.
  void SetUp() override {
    d3d::test::clear();
    d3d::test::force_record(true);
    plat::test::clear_sinks();
    g_fullScreen = g_screenWidth = g_screenHeight = 0;
    g_endState = g_quitRequest = 0;
    g_app.m_pMainWnd = nullptr;
  }
  // Empties the message queue, which outlives the test: a WM_QUIT left there would satisfy the
  // next test that looks for one.
  void TearDown() override {
    d3d::test::clear();
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Resets the platform with `text` as its script, so it must run before DemoInitInstance shows
  // the dialog. An empty text leaves the dialog to its default button.
  static void script(const std::string& text) {
    plat::Options o;
    o.headless = true;
    plat::reset_for_tests(o, text);
  }
  // Null as long as there is no main window. The cast is unchecked; the first test confirms the
  // class by its runtime name.
  static CMainFrame* frame() { return static_cast<CMainFrame*>(g_app.m_pMainWnd); }
  // Destroys the main window (the frame deletes itself) and checks that
  // nothing of DirectDraw, Direct3D or GDI is left.
  static void close_and_check() {
    // A fatal assertion here leaves only this helper, not the calling test, which is one reason to
    // call it last. Frame pointers kept by the caller are dead afterwards.
    ASSERT_NE(frame(), nullptr);
    frame()->DestroyWindow();
    EXPECT_EQ(g_app.m_pMainWnd, nullptr);
    EXPECT_EQ(d3d::test::live_objects(), 0) << ::testing::PrintToString(d3d::test::live_kinds());
    EXPECT_EQ(gdi::test::live_objects(), 0);
    EXPECT_FALSE(plat::display::changed());
    MSG m;
    // The filter lets only WM_QUIT through, so this passes only if destroying the main window has
    // asked the message loop to end.
    EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  }
};
std::string Shell::dir;

TEST_F(Shell, DefaultPlayIsAWindow800By600AndTearsDownToNothing) {
  script("");
  ASSERT_TRUE(DemoInitInstance(&g_app));
  EXPECT_EQ(g_fullScreen, 0);
  EXPECT_EQ(g_screenWidth, 800);
  EXPECT_EQ(g_screenHeight, 600);
  ASSERT_NE(frame(), nullptr);
  EXPECT_STREQ(frame()->GetRuntimeClass()->m_lpszClassName, "CMainFrame");
  RECT r;
  // GetWindowRect measures the whole window, so the 800 by 600 includes any border and caption.
  frame()->GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_EQ(r.bottom - r.top, 600);
  // A clipper goes with windowed play; the full-screen test expects none.
  EXPECT_NE(g_clipper, nullptr);
  // The same 186 by 24 corner in which the end-to-end tests count the yellow pixels of the frame
  // rate.
  EXPECT_EQ(frame()->m_overlaySize.cx, 186);
  EXPECT_EQ(frame()->m_overlaySize.cy, 24);
  for (int i = 0; i < 3; ++i) frame()->RenderFrame();
  EXPECT_TRUE(plat::test::messages().empty());
  // ReleaseAll twice releases nothing twice.
  frame()->ReleaseAll();
  // The window is still alive here, and destroying it next must also cope with objects that are
  // already gone.
  frame()->ReleaseAll();
  close_and_check();
}

// The restoring half of the test lies in close_and_check, which expects the display to be
// unchanged once the window is gone.
TEST_F(Shell, FullScreen640SetsTheModeAttachesTheTargetAndRestoresIt) {
  script("answer dialog 148 click 1013 click 1015 end IDOK");
  ASSERT_TRUE(DemoInitInstance(&g_app));
  EXPECT_EQ(g_fullScreen, 1);
  EXPECT_EQ(g_screenWidth, 640);
  EXPECT_EQ(plat::display::current().width, 640);
  EXPECT_EQ(plat::display::current().bpp, 16);
  EXPECT_EQ(g_clipper, nullptr);
  EXPECT_FALSE(frame()->GetExStyle() & WS_EX_CLIENTEDGE);
  EXPECT_EQ(frame()->m_primary->Flip(nullptr, 0), DD_OK);  // the target is attached
  frame()->RenderFrame();
  close_and_check();
}

TEST_F(Shell, CancelledDialogEndsQuietly) {
  script("answer dialog end IDCANCEL");
  // Cancelling is no failure: the result is true although no window exists, and the posted WM_QUIT
  // is what ends the program.
  EXPECT_TRUE(DemoInitInstance(&g_app));
  EXPECT_EQ(g_app.m_pMainWnd, nullptr);
  EXPECT_TRUE(plat::test::messages().empty());
  MSG m;
  EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(d3d::test::live_objects(), 0);
}

TEST_F(Shell, EveryFailedSetUpStepShowsOneMessageAndLeavesNothing) {
  for (const char* step : {"DirectDrawCreate", "CreateSurface:primary", "CreateSurface:rendertarget",
                           "CreateSurface:zbuffer", "CreateClipper", "QueryInterface:Direct3D2", "FindDevice",
                           "CreateDevice", "CreateViewport", "SetViewport2", "SetBackground"}) {
    // gtest calls SetUp once for the whole test, so each step needs its own call; otherwise
    // messages would pile up and the count of one would fail from the second step on.
    SetUp();
    script("");
    d3d::test::fail(step);
    EXPECT_FALSE(DemoInitInstance(&g_app)) << step;
    EXPECT_EQ(g_app.m_pMainWnd, nullptr);
    // Fatal, because the next lines read element 0.
    ASSERT_EQ(plat::test::messages().size(), 1u) << step;
    EXPECT_EQ(plat::test::messages()[0].text, "Cannot initialize DrawPrimitive");
    EXPECT_EQ(plat::test::messages()[0].caption, "brumly");
    EXPECT_EQ(plat::test::messages()[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(d3d::test::live_objects(), 0) << step << " " << ::testing::PrintToString(d3d::test::live_kinds());
    EXPECT_EQ(gdi::test::live_objects(), 0) << step;
    MSG m;
    // A failure is reported by the false result alone, unlike a cancelled dialog, which returns
    // true and posts WM_QUIT.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << step;
    d3d::test::clear();
  }
}

TEST_F(Shell, TheFrameDrawsInItsFixedOrder) {
  script("");
  ASSERT_TRUE(DemoInitInstance(&g_app));
  // Drops the lines recorded during start-up, so that index 0 is the first call of the frame.
  d3d::test::clear_trace();
  frame()->RenderFrame();
  const auto& t = d3d::test::trace();
  // Gives the index of the first line at or after `from` that begins with `line`, or t.size() if
  // there is none. A missing line thus sorts behind every real one and fails the "less than"
  // checks where it stands on the left.
  auto find = [&](const std::string& line, size_t from = 0) {
    for (size_t i = from; i < t.size(); ++i)
      if (t[i].rfind(line, 0) == 0) return i;
    return t.size();
  };
  // Fatal, since the fixed indices below would otherwise read past the end of a short trace.
  ASSERT_GE(t.size(), 8u);
  EXPECT_EQ(t[0], "RS TEXTUREMAPBLEND MODULATE");
  EXPECT_EQ(t[1], "RS CULLMODE CCW");
  EXPECT_EQ(t[2], "RS ZWRITEENABLE FALSE");
  EXPECT_EQ(t[3], "RS ZENABLE FALSE");
  EXPECT_EQ(t[4], "RS SHADEMODE FLAT");
  size_t view = find("XF VIEW"), clear = find("CLEAR (0,0,800,600) TARGET|ZBUFFER"), begin = find("BEGIN"),
         end = find("END");
  EXPECT_LT(view, clear);
  EXPECT_LT(clear, begin);
  EXPECT_LT(begin, end);
  // Holds only if END is present and nothing is recorded after it; a missing END would give
  // t.size().
  EXPECT_EQ(end, t.size() - 1);
  // The sky comes first, and in the first frame without blending.
  size_t first_draw = find("DIP", begin);
  EXPECT_LT(first_draw, end);
  // Searching from the start and from the first draw must give the same line, so blending is not
  // switched on before the sky. If it never is, both searches give t.size() and the check holds
  // too.
  EXPECT_EQ(find("RS ALPHABLENDENABLE TRUE"), find("RS ALPHABLENDENABLE TRUE", first_draw));
  // Then the opaque pass, and the transparent one after BOTHSRCALPHA.
  size_t opaque = find("RS ZENABLE TRUE", begin);
  // The search starts at the opaque pass, so a blend state set earlier cannot be mistaken for the
  // transparent one.
  size_t transparent = find("RS SRCBLEND BOTHSRCALPHA", opaque);
  EXPECT_LT(first_draw, opaque);
  EXPECT_LT(transparent, end);
  // MODULATEALPHA must stand exactly three lines before the blend state, so a state added or moved
  // between them fails here.
  EXPECT_EQ(find("RS TEXTUREMAPBLEND MODULATEALPHA", opaque) + 3, transparent);
  close_and_check();
}

TEST_F(Shell, KeysSetTheirFlagsAndTheCameraDistanceIsBounded) {
  script("");
  ASSERT_TRUE(DemoInitInstance(&g_app));
  CMainFrame* f = frame();
  int autopilot = g_autopilot;
  // The high word 0x4000 sets bit 30 of lParam, by which Windows marks a key that was already
  // down; only the first message has it clear.
  for (int i = 0; i < 3; ++i) f->SendMessage(WM_KEYDOWN, 'A', MAKELPARAM(1, i ? 0x4000 : 0));  // auto-repeat
  EXPECT_EQ(g_autopilot, autopilot ? 0 : 1);
  // Chase camera and mouse flight exclude each other: turning one on must turn the other off, in
  // both directions.
  f->SendMessage(WM_KEYDOWN, 'X', 0);
  EXPECT_EQ(g_chaseCamera, 1);
  EXPECT_EQ(g_mouseFlight, 0);
  f->SendMessage(WM_KEYDOWN, 'V', 0);
  EXPECT_EQ(g_mouseFlight, 1);
  EXPECT_EQ(g_chaseCamera, 0);
  f->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(500, 300));
  EXPECT_EQ(g_mouseX, 500);
  f->SendMessage(WM_KEYDOWN, 'Z', 0);
  for (int i = 0; i < 10; ++i) f->UpdateCamera();
  // The key stays held until its WM_KEYUP, and each update lengthens the offset by a tenth: from
  // 30, ten updates give 30 * 1.1^10, about 77.8.
  EXPECT_NEAR(VecLength(*g_cameraOffset), 30 * std::pow(1.1, 10), 0.05);
  for (int i = 0; i < 300; ++i) f->UpdateCamera();
  // The small allowance is for float rounding when the offset is scaled back to the bound.
  EXPECT_LE(VecLength(*g_cameraOffset), kCameraMaxDistance + 1e-3);
  // Z must be released before C is pressed, or both keys would act on the distance at once.
  f->SendMessage(WM_KEYUP, 'Z', 0);
  f->SendMessage(WM_KEYDOWN, 'C', 0);
  for (int i = 0; i < 400; ++i) f->UpdateCamera();
  EXPECT_GE(VecLength(*g_cameraOffset), kCameraMinDistance - 1e-3);
  f->SendMessage(WM_KEYUP, 'C', 0);
  f->SendMessage(WM_KEYDOWN, 'Q', 0);
  EXPECT_EQ(g_quitRequest, 1);
  EXPECT_EQ(g_endState, 0);
  f->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(g_endState, 1);
  close_and_check();
}

// The first window is 1000 by 600 and the picture 800 by 600, so the width is cut to 800 and the
// right edge becomes 10 + 800 = 810. In the third only the height is cut: 5 + 600 = 605.
TEST(Present, RectanglesAreTrimmedToTheSmallerOfWindowAndPicture) {
  struct Case { RECT window; RECT src, dst; };
  for (const Case& c : {Case{{10, 20, 1010, 620}, {0, 0, 800, 600}, {10, 20, 810, 620}},
                        Case{{0, 0, 700, 500}, {0, 0, 700, 500}, {0, 0, 700, 500}},
                        Case{{5, 5, 805, 905}, {0, 0, 800, 600}, {5, 5, 805, 605}},
                        Case{{0, 0, 800, 600}, {0, 0, 800, 600}, {0, 0, 800, 600}}}) {
    // dst goes in as the window's rectangle and comes back trimmed; src is output only.
    RECT src, dst = c.window;
    TrimPresentRects(800, 600, src, dst);
    EXPECT_EQ(src.right, c.src.right);
    EXPECT_EQ(src.bottom, c.src.bottom);
    EXPECT_EQ(dst.left, c.dst.left);
    EXPECT_EQ(dst.right, c.dst.right);
    EXPECT_EQ(dst.bottom, c.dst.bottom);
  }
}

TEST_F(Shell, LookAtOfTheFirstView) {
  D3DMATRIX m;
  LookAtMatrix(m, Vec(0, 0, 4), Vec(0, 0, 0), Vec(0, 1, 0));
  // The camera at z = 4 looks along -z, so x and z change sign and 4 is added to z: the origin
  // lands 4 in front of the camera and the camera itself at 0.
  const float want[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 4, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR((&m._11)[i], want[i], 1e-6) << i;
}

TEST(TextureChoice, TheEnumerationCallbacksPickAsSpecified) {
  auto rgb = [](DWORD bits) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = bits;
    return d;
  };
  // Eight bits alone do not make a paletted format; the flag has to say so.
  DDSURFACEDESC pal8 = rgb(8);
  pal8.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  {
    // With 8 bits wanted, 16 is taken for lack of better, the exact match replaces it, and a later
    // 24 must not displace that match.
    TextureFormatContext c;
    c.wantedBits = 8;
    DDSURFACEDESC a = rgb(16), b = pal8, d = rgb(24);
    ChooseTexture(&a, &c);
    EXPECT_EQ(c.chosen.dwRGBBitCount, 16u);
    ChooseTexture(&b, &c);
    EXPECT_EQ(c.chosen.dwRGBBitCount, 8u);
    ChooseTexture(&d, &c);
    EXPECT_EQ(c.chosen.dwRGBBitCount, 8u);
  }
  {
    // 16 and 32 are equally far from the wanted 24, and the deeper one must win.
    TextureFormatContext c;
    c.wantedBits = 24;
    DDSURFACEDESC a = rgb(16), b = rgb(32);
    ChooseTexture(&a, &c);
    ChooseTexture(&b, &c);
    EXPECT_EQ(c.chosen.dwRGBBitCount, 32u);
  }
  const auto& formats = d3d::test::default_formats();
  TextureFormatContext c;
  for (const DDPIXELFORMAT& pf : formats) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.ddpfPixelFormat = pf;
    ChooseAlphaTexture(&d, &c);
  }
  EXPECT_EQ(c.chosen.dwRGBAlphaBitMask, 0xF000u);  // 4444, not 1555
  ChannelLayout l;
  DDSURFACEDESC d{};
  d.ddpfPixelFormat = formats[3];
  ASSERT_TRUE(AnalyzeChannelMasks(&d, &l));
  // Each channel keeps its top four bits: 80, FF, 40, 20 become 8, F, 4, 2.
  EXPECT_EQ(ComposeAlphaPixel(&l, 0x80FF4020u), 0x8F42u);
}

TEST_F(Shell, ShineIsPalettedAndTheAlphaTextureFillsEveryRow) {
  script("");
  ASSERT_TRUE(DemoInitInstance(&g_app));
  D3DTexture shine;
  ASSERT_TRUE(shine.Load(frame()->m_device, "shine"));
  EXPECT_NE(shine.m_handle, 0u);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(shine.m_deviceSurface->GetSurfaceDesc(&d), DD_OK);
  EXPECT_TRUE(d.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8);
  ASSERT_NE(shine.m_palette, nullptr);
  PALETTEENTRY pe[256];
  EXPECT_EQ(shine.m_palette->GetEntries(0, 0, 256, pe), DD_OK);
  shine.Release();

  // A txt.bin of one word everywhere: every texel of the padded surface.
  {
    std::vector<uint32_t> words(512 * 512, 0x80FF4020u);
    std::FILE* f = std::fopen("txt.bin", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(words.data(), 4, words.size(), f);
    std::fclose(f);
  }
  D3DTexture alpha;
  ASSERT_TRUE(alpha.LoadAlpha(frame()->m_device, frame()->m_ddraw));
  DDSURFACEDESC l{};
  l.dwSize = sizeof l;
  ASSERT_EQ(alpha.m_systemSurface->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
  // 512 texels of two bytes make 1024, so a larger pitch proves that the rows are padded and the
  // check below really tests the stride.
  EXPECT_GT(l.lPitch, 1024);
  long wrong = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      if (reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(l.lpSurface) + y * l.lPitch)[x] != 0x8F42) ++wrong;
  alpha.m_systemSurface->Unlock(nullptr);
  EXPECT_EQ(wrong, 0);
  alpha.Release();
  // A short file: the rest stays transparent.
  {
    // One word covers only the first texel, so texel 0 must be opaque white and texel 1 must be
    // zero.
    std::FILE* f = std::fopen("txt.bin", "wb");
    uint32_t w = 0xFFFFFFFFu;
    std::fwrite(&w, 4, 1, f);
    std::fclose(f);
  }
  ASSERT_TRUE(alpha.LoadAlpha(frame()->m_device, frame()->m_ddraw));
  ASSERT_EQ(alpha.m_systemSurface->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(static_cast<uint16_t*>(l.lpSurface)[0], 0xFFFF);
  EXPECT_EQ(static_cast<uint16_t*>(l.lpSurface)[1], 0);
  alpha.m_systemSurface->Unlock(nullptr);
  // Textures have to be released before close_and_check, which counts live objects.
  alpha.Release();
  std::remove("txt.bin");
  // The test has overwritten txt.bin in the folder all fixture tests share, so the sample data is
  // made again.
  plat::testkit::make_sample_data("brumly", dir);
  close_and_check();
}

TEST(XmMesh, ReaderRefusesBadFiles) {
  // Writes the layout the reader expects: the head with vertex and index counts as 32-bit
  // integers, eight floats for each vertex, then 16-bit indices. Head and data are given apart so
  // that they can disagree.
  auto write = [](const char* name, std::vector<int32_t> head, int verts, std::vector<uint16_t> idx) {
    std::FILE* f = std::fopen(name, "wb");
    std::fwrite(head.data(), 4, head.size(), f);
    std::vector<float> v(static_cast<size_t>(verts) * 8, 0.5f);
    if (!v.empty()) std::fwrite(v.data(), 4, v.size(), f);
    if (!idx.empty()) std::fwrite(idx.data(), 2, idx.size(), f);
    std::fclose(f);
  };
  struct Case { std::vector<int32_t> head; int verts; std::vector<uint16_t> idx; int n, m; };
  // Only the first file is good. The others have index 3 with three vertices, two indices where
  // triangles need a multiple of three, a negative count, two vertices where three are promised,
  // 70000 vertices with no data, and nothing at all.
  for (const Case& c : {Case{{3, 3}, 3, {0, 1, 2}, 3, 3}, Case{{3, 3}, 3, {0, 1, 3}, 0, 0},
                        Case{{3, 2}, 3, {0, 1}, 0, 0}, Case{{-1, 3}, 0, {}, 0, 0}, Case{{3, 3}, 2, {}, 0, 0},
                        Case{{70000, 0}, 0, {}, 0, 0}, Case{{0, 0}, 0, {}, 0, 0}}) {
    write("t.xm", c.head, c.verts, c.idx);
    D3DVERTEX* v = nullptr;
    WORD* i = nullptr;
    // Starting at -1 shows that the reader sets both counts even when it refuses the file.
    int n = -1, m = -1;
    LoadXmMesh("t.xm", &v, &n, &i, &m);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(m, c.m);
    // The caller owns the arrays; after a refusal deleting a null pointer does nothing.
    delete[] v;
    delete[] i;
  }
  D3DVERTEX* v = nullptr;
  WORD* i = nullptr;
  int n = -1, m = -1;
  LoadXmMesh("missing.xm", &v, &n, &i, &m);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(v, nullptr);
  std::remove("t.xm");
}

TEST(XmMesh, RayHitsAndEdgeWeights) {
  CMesh mesh("none.xm", nullptr, 0, 0);
  D3DVERTEX tri[3] = {};
  tri[0].x = -1; tri[0].y = -1; tri[0].z = 5;
  tri[1].x = 1;  tri[1].y = -1; tri[1].z = 5;
  tri[2].x = 0;  tri[2].y = 1;  tri[2].z = 5;
  WORD idx[3] = {0, 1, 2};
  // The arrays are handed to the mesh; the test does not free them.
  mesh.m_vertices = new D3DVERTEX[3];
  std::copy(tri, tri + 3, mesh.m_vertices);
  mesh.m_indices = new WORD[3];
  std::copy(idx, idx + 3, mesh.m_indices);
  mesh.m_vertexCount = mesh.m_indexCount = 3;
  CVector hit{0, 0, 0};
  ASSERT_TRUE(mesh.IntersectRay(Vec(0, 0, 0), Vec(0, 0, 1), hit));
  EXPECT_NEAR(hit.z, 5, 1e-5);
  EXPECT_NEAR(hit.x, 0, 1e-5);
  // The triangle is still straight ahead, but 15 away instead of 5, and must count as a miss:
  // distance matters, not direction alone.
  EXPECT_FALSE(mesh.IntersectRay(Vec(0, 0, -10), Vec(0, 0, 1), hit));
  EXPECT_NEAR(EdgeRayWeight(Vec(1, 0, 1), Vec(-1, 0, 1), Vec(0, 0, 1)), 0.5f, 1e-6);
  // The weight belongs to the first end: 2w - (1 - w) = 0 at the crossing gives w = 1/3.
  EXPECT_NEAR(EdgeRayWeight(Vec(2, 0, 1), Vec(-1, 0, 1), Vec(0, 0, 1)), 1.0f / 3, 1e-6);
}

}  // namespace
