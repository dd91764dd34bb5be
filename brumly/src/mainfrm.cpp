/*
 * Runs the demo's window: it sets up DirectDraw and Direct3D, draws and presents the frames, turns
 * key and mouse messages into global flags, and steers the camera. Construction does the whole
 * set-up through Create, so the mode globals must be chosen before the frame object is made.
 * InitDirect3D ends in InitScene, which loads the textures and builds the world. From then on
 * RenderFrame updates the world, moves the camera, draws into an off-screen target and copies or
 * flips that to the primary surface. Input handlers draw nothing themselves; they leave flags in
 * the globals for later frames. ReleaseAll undoes the set-up and serves both a failed start and
 * the destructor.
 */
#include "mainfrm.h"

#include "globals.h"
#include "texture.h"
#include "world_seam.h"

#include <mmsystem.h>
#include <plat/crt.h>

#include <climits>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <cstring>

// Made by InitScene and deleted by ReleaseAll; null in between, which is how ReleaseAll tells
// whether there is a light to detach.
CLight* g_light = nullptr;

namespace {

// Drops one COM reference and nulls the caller's pointer, so a second pass over the same member
// does nothing. ReleaseAll depends on this, as it can run more than once for one frame window.
template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Zero and NaN both fail the two comparisons and give 0, so a capped camera step built from them
// does not turn.
float sign_of(float x) { return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f; }

void identity(D3DMATRIX& m) {
  SetMatrix(m, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// Turns `from` (unit) toward `to` (unit) by at most `limit` degrees about the
// axis perpendicular to both (or `fallback` when they are parallel): the
// angle and axis of the camera's following steps.
void follow_step(const CVector& o, const CVector& target, const CVector& fallback, float& angle, CVector& axis) {
  // Splits `target` into a part along `o` (length c, the cosine) and a perpendicular rest (length
  // pl, the sine). For o = (0,0,1) and target = (0,1,0), c is 0 and pl is 1, so the angle is 90
  // degrees. As pl is not negative, the angle lies between 0 and 180. The caller applies the cap
  // on the step.
  float c = VecDot(target, o);
  CVector p = target - c * o;
  float pl = VecLength(p);
  angle = static_cast<float>(std::atan2(pl, c) * 57.29577952383886);
  // Near 0 or 180 degrees the perpendicular rest is too short to give a direction, so the caller's
  // axis is used; for opposite vectors it decides which way round the half turn goes.
  if (pl > 0.001f) UnitCross(axis, o, p);
  else axis = fallback;
}

}  // namespace

// ---------------------------------------------------------------------------
CLight* CLight::Create(LPD3DLIGHT record, LPDIRECT3DVIEWPORT2 viewport, LPDIRECT3D2 d3d) {
  // The object is returned even when CreateLight fails; m_light is then expected to be null, and
  // Release tests it before detaching anything. The viewport pointer is stored without an extra
  // reference, so the light has to be released while the viewport still lives.
  auto* l = new CLight;
  l->m_viewport = viewport;
  if (d3d->CreateLight(&l->m_light, nullptr) == D3D_OK) {
    l->m_light->SetLight(record);
    viewport->AddLight(l->m_light);
  }
  return l;
}

void CLight::Release() {
  if (m_light) {
    if (m_viewport) m_viewport->DeleteLight(m_light);
    m_light->Release();
  }
  m_light = nullptr;
}

// ---------------------------------------------------------------------------
IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_ERASEBKGND()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CMainFrame::CMainFrame() { m_created = Create(nullptr, "Demo"); }

CMainFrame::~CMainFrame() {
  // ReleaseAll leaves the font, the primary surface and the DirectDraw object alone. They go here,
  // with DirectDraw last because the surfaces were created from it.
  ReleaseAll();
  if (m_overlayFont) DeleteObject(m_overlayFont);
  m_overlayFont = nullptr;
  release(m_primary);
  release(m_ddraw);
}

BOOL CMainFrame::DestroyWindow() { return CFrameWnd::DestroyWindow(); }

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  // These values replace the rectDefault that Create passes on, placing the outer window at the
  // screen's corner with the size of the chosen mode. In window mode the caption is part of that
  // size, so the client area is smaller than the picture.
  cs.x = 0;
  cs.y = 0;
  cs.cx = g_screenWidth;
  cs.cy = g_screenHeight;
  return CFrameWnd::PreCreateWindow(cs);
}

BOOL CMainFrame::Create(LPCSTR className, LPCSTR title) {
  // Full screen takes a bare popup without caption; any other value of g_fullScreen means window
  // mode, here and in the tests below.
  DWORD style = g_fullScreen == 1 ? WS_POPUP : WS_CAPTION;
  if (!CFrameWnd::Create(className, title, style, rectDefault, nullptr, nullptr, 0)) return FALSE;
  if (g_fullScreen == 1) {
    ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
    ShowWindow(SW_SHOWMAXIMIZED);
  } else {
    ShowWindow(SW_SHOWNORMAL);
  }
  m_lastFrameTime = timeGetTime();
  // DirectDraw comes first because InitDirect3D creates its surfaces from m_ddraw and uses
  // m_primary. The window must already exist too, since the cooperative level and the clipper are
  // tied to m_hWnd.
  bool ok = InitDirectDraw();
  if (ok && !InitDirect3D(TRUE)) {
    // Frees whatever the failed attempt had built. The call with FALSE that follows just nulls the
    // main Direct3D pointers and fails; there is no software device to fall back on, so `ok` goes
    // false either way.
    ReleaseAll();
    InitDirect3D(FALSE);
    ok = false;
  }
  if (!ok) {
    // Every failure of the set-up ends the program after this one message;
    // the application destroys the window.
    ReleaseAll();
    MessageBox("Cannot initialize DrawPrimitive");
    return FALSE;
  }
  // Restarts the frame count and its clock together, so that the first rate sample covers 100
  // drawn frames and leaves out the time spent loading.
  m_frameCount = 0;
  m_fpsSampleTime = timeGetTime();
  // The first frame's step starts here, not before the loading.
  m_lastFrameTime = m_fpsSampleTime;
  return TRUE;
}

BOOL CMainFrame::InitDirectDraw() {
  if (DirectDrawCreate(nullptr, &m_ddraw, nullptr) != DD_OK) return FALSE;
  if (g_fullScreen == 1) {
    // Exclusive mode has to be granted before SetDisplayMode, which switches the screen to 16 bits
    // per pixel. Window mode keeps the desktop's own format and asks for the normal level.
    if (m_ddraw->SetCooperativeLevel(m_hWnd, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX) != DD_OK)
      return FALSE;
    if (m_ddraw->SetDisplayMode(static_cast<DWORD>(g_screenWidth), static_cast<DWORD>(g_screenHeight), 16) != DD_OK)
      return FALSE;
  } else if (m_ddraw->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL) != DD_OK) {
    return FALSE;
  }
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE;
  return m_ddraw->CreateSurface(&d, &m_primary, nullptr) == DD_OK;
}

BOOL CMainFrame::InitDirect3D(BOOL hardware) {
  // Cleared before the first possible return, so that ReleaseAll meets null for these objects when
  // a later step fails. Each failing step returns at once and leaves what was already made in the
  // members for Create to release.
  m_viewport = nullptr;
  m_device = nullptr;
  m_d3d = nullptr;
  m_textureSurface = nullptr;
  m_renderTarget = nullptr;
  if (!hardware) return FALSE;
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = static_cast<DWORD>(g_screenWidth);
  d.dwHeight = static_cast<DWORD>(g_screenHeight);
  d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
  if (m_ddraw->CreateSurface(&d, &m_renderTarget, nullptr) != DD_OK) return FALSE;
  if (g_fullScreen == 1 && m_primary->AddAttachedSurface(m_renderTarget) != DD_OK) return FALSE;
  // The descriptor is reused: width and height carry over from the render target, which a depth
  // buffer must match to be attached to it.
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
  d.dwZBufferBitDepth = 16;
  d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
  if (m_ddraw->CreateSurface(&d, &m_zBuffer, nullptr) != DD_OK) return FALSE;
  // The depth buffer must hang on the render target before CreateDevice, because the device picks
  // up its depth surface from the target it is given.
  if (m_renderTarget->AddAttachedSurface(m_zBuffer) != DD_OK) return FALSE;
  // The result is not checked because the overlay is optional: when it is missing, m_overlay is
  // null and the text drawing is skipped.
  CreateTextOverlay();
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0;
  m_renderTarget->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  fx.dwFillDepth = 0;
  m_zBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx);
  // A window shares the primary surface with the rest of the desktop. The clipper follows m_hWnd
  // and keeps the presenting Blt inside the window's visible part.
  if (g_fullScreen != 1) {
    if (m_ddraw->CreateClipper(0, &g_clipper, nullptr) != DD_OK) return FALSE;
    if (g_clipper->SetHWnd(0, m_hWnd) != DD_OK) return FALSE;
    if (m_primary->SetClipper(g_clipper) != DD_OK) return FALSE;
  }
  if (m_ddraw->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&m_d3d)) != DD_OK) return FALSE;
  D3DFINDDEVICESEARCH search{};
  search.dwSize = sizeof search;
  search.dwFlags = D3DFDS_HARDWARE;
  search.bHardware = TRUE;
  D3DFINDDEVICERESULT found{};
  found.dwSize = sizeof found;
  if (m_d3d->FindDevice(&search, &found) != D3D_OK) return FALSE;
  if (m_d3d->CreateDevice(found.guid, m_renderTarget, &m_device) != D3D_OK) return FALSE;
  if (m_d3d->CreateViewport(&m_viewport, nullptr) != D3D_OK) return FALSE;
  // Direct3D wants the viewport attached to the device before it is given its dimensions or made
  // current, so these calls cannot change places.
  if (m_device->AddViewport(m_viewport) != D3D_OK) return FALSE;
  D3DVIEWPORT2 vp{};
  vp.dwSize = sizeof vp;
  vp.dwX = 0;
  vp.dwY = 0;
  vp.dwWidth = static_cast<DWORD>(g_screenWidth);
  vp.dwHeight = static_cast<DWORD>(g_screenHeight);
  // The clip volume is two units wide and keeps the picture's proportions in its height. At 640 by
  // 480, hw is 0.75, so y runs from 0.75 down to -0.75. This lets the projection use one scale for
  // x and y without stretching the image.
  float hw = static_cast<float>(g_screenHeight) / static_cast<float>(g_screenWidth);
  vp.dvClipX = -1.0f;
  vp.dvClipY = hw;
  vp.dvClipWidth = 2.0f;
  vp.dvClipHeight = 2.0f * hw;
  vp.dvMinZ = 0.0f;
  vp.dvMaxZ = 1.0f;
  if (m_viewport->SetViewport2(&vp) != D3D_OK) return FALSE;
  if (m_device->SetCurrentViewport(m_viewport) != D3D_OK) return FALSE;
  if (m_d3d->CreateMaterial(&m_background, nullptr) != D3D_OK) return FALSE;
  // All colours of the zeroed record are black. The viewport's Clear paints the target with this
  // background material.
  D3DMATERIAL black{};
  black.dwSize = sizeof black;
  D3DMATERIALHANDLE h = 0;
  if (m_background->SetMaterial(&black) != D3D_OK || m_background->GetHandle(m_device, &h) != D3D_OK ||
      m_viewport->SetBackground(h) != D3D_OK)
    return FALSE;
  InitScene();
  return TRUE;
}

void CreateWorld(LPDIRECT3DDEVICE2 device) {
  // Models and ships come before the camera because the starting view is taken from the controlled
  // ship's frame.
  CreateModels(device);
  CreateShips(device);
  g_cameraOffset = new CVector{0, 0, 0};
  g_cameraUp = new CVector{0, 0, 0};
  g_keyEnd = g_keyPageUp = g_keyInsert = g_keyZ = g_keyC = 0;
  CVector forward{0, 0, 1}, up{0, 1, 0};
  GetControlledShipFrame(forward, up);
  // Puts the eye 30 units behind the ship: a forward of (0,0,1) gives an offset of (0,0,-30). The
  // offset is relative to the ship, and UpdateCamera adds the position each frame.
  VecScale(*g_cameraOffset, -30.0f, forward);
  *g_cameraUp = up;
  UnitCross(g_cameraRight, *g_cameraOffset, *g_cameraUp);
  // The fixed seed is set after the models and ships are built, so what draws on this generator
  // afterwards starts from the same point in each run.
  plat_srand(111);
}

void CMainFrame::InitScene() {
  LPDIRECT3DDEVICE2 dev = m_device;
  // Starting states for the device. RenderFrame changes the culling, depth, shading and blending
  // states as it goes and sets them again itself; filtering, dithering, specular and wrap are not
  // touched by it.
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_WRAP);
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);
  dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
  dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR);
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  dev->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_SUBPIXEL, TRUE);
  CreateWorldLists();
  dev->SetLightState(D3DLIGHTSTATE_AMBIENT, RGBA_MAKE(0x50, 0x50, 0x50, 0x64));
  // A D3DLIGHT2 passed through the older pointer type that SetLight takes; dwSize tells Direct3D
  // which record it is. A directional light shines along dvDirection, so its position, range and
  // attenuation do not shape the result.
  D3DLIGHT2 light{};
  light.dwSize = sizeof light;
  light.dltType = D3DLIGHT_DIRECTIONAL;
  light.dcvColor = {0.8f, 0.8f, 0.8f, 1.0f};
  light.dvPosition = {3, 3, 3};
  light.dvDirection = {0, 0, 0.5f};
  light.dvRange = 10;
  light.dvAttenuation0 = 1;
  light.dvAttenuation1 = 1;
  light.dvAttenuation2 = 0;
  light.dwFlags = D3DLIGHT_ACTIVE;
  g_light = CLight::Create(reinterpret_cast<LPD3DLIGHT>(&light), m_viewport, m_d3d);
  LoadTextures();
  CreateStarSky(dev);
  CreateWorld(dev);
  CreateAsteroidField();
  // The demo starts with the autopilot on and the mouse-flight camera active.
  g_autopilot = 1;
  g_trackTarget = 0;
  g_mouseFlight = 1;
  // The cursor starts at the picture's centre, so the mouse flight does not
  // swing the nose before the first mouse motion.
  g_mouseX = g_screenWidth / 2;
  g_mouseY = g_screenHeight / 2;
  CreateDustField(dev);
  // World and view are placeholders until the first frame: UpdateCamera replaces the view, and
  // RenderFrame sets an identity world before the bolts.
  float c3 = std::cos(3.0f), s3 = std::sin(3.0f);
  SetMatrix(m_world, c3, -s3, 0, 0, s3, c3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  LookAtMatrix(m_view, Vec(0, 0, 4), Vec(0, 0, 0), Vec(0, 1, 0));
  // A perspective matrix with every term scaled by the sine of the half angle, which cancels in
  // the division by w = s * z. The half angle t is 22.5 degrees, so the view is 45 degrees across
  // the width. Depth comes out as q * (z - 0.4) / z: z = 0.4 gives 0 and z = 300 gives about 1,
  // which are the near and far planes. RenderFrame does not set the projection again.
  float t = 0.3926991f, c = std::cos(t), s = std::sin(t), q = 1.0013351f;
  SetMatrix(m_projection, c, 0, 0, 0, 0, c, 0, 0, 0, 0, s * q, s, 0, 0, -0.4f * s * q, 0);
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &m_world);
  dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &m_view);
  dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &m_projection);
}

void CMainFrame::ReleaseAll() {
  // The light leaves the viewport before the viewport goes.
  if (g_light) {
    g_light->Release();
    delete g_light;
    g_light = nullptr;
  }
  // Viewport and device are let go before the surfaces they draw to. Each pointer ends up null,
  // which allows Create's failure path and later the destructor to run this in turn.
  release(m_viewport);
  release(m_device);
  release(m_background);
  release(m_d3d);
  release(m_textureSurface);
  release(m_asterSurface);
  release(m_renderTarget);
  release(m_zBuffer);
  release(m_overlay);
  release(g_clipper);
  release(g_meshMaterial);
  if (g_alphaTexture) {
    g_alphaTexture->Release();
    delete g_alphaTexture;
    g_alphaTexture = nullptr;
  }
  delete g_cameraOffset;
  g_cameraOffset = nullptr;
  delete g_cameraUp;
  g_cameraUp = nullptr;
  // The frame's lists forget what they link before their owners go.
  EmptyFrameLists();
  ReleaseWorld();
}

void CMainFrame::ReleasePrimary() {
  // Both pointers become null, so the destructor's own release of them afterwards has no effect.
  release(m_primary);
  release(m_ddraw);
}

// ---------------------------------------------------------------------------
// Textures
LPDIRECTDRAWSURFACE CMainFrame::LoadBitmapTexture(const char* name) {
  // Loads the bitmap from the program's resources at its own size; a missing resource yields null,
  // which handle_of turns into texture handle 0.
  HBITMAP bm = static_cast<HBITMAP>(LoadImageA(AfxGetResourceHandle(), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bm) return nullptr;
  BITMAP info{};
  GetObjectA(bm, sizeof info, &info);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = static_cast<DWORD>(info.bmWidth);
  d.dwHeight = static_cast<DWORD>(info.bmHeight);
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
  LPDIRECTDRAWSURFACE s = nullptr;
  HDC sdc = nullptr;
  // The two calls share one exit: if CreateSurface failed, `s` is null and release skips it; if
  // GetDC failed, the new surface is dropped.
  if (m_ddraw->CreateSurface(&d, &s, nullptr) != DD_OK || s->GetDC(&sdc) != DD_OK) {
    release(s);
    DeleteObject(bm);
    return nullptr;
  }
  HDC mem = CreateCompatibleDC(sdc);
  HGDIOBJ old = SelectObject(mem, bm);
  BOOL ok = BitBlt(sdc, 0, 0, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
  // The bitmap must be deselected before its DC and the bitmap itself are deleted, as GDI does not
  // delete an object that is still selected. The surface's DC must be given back as well, since
  // the surface stays locked while it is out.
  SelectObject(mem, old);
  DeleteDC(mem);
  s->ReleaseDC(sdc);
  DeleteObject(bm);
  if (!ok) release(s);
  return s;
}

static D3DTEXTUREHANDLE handle_of(LPDIRECTDRAWSURFACE s, LPDIRECT3DDEVICE2 dev) {
  if (!s) return 0;
  LPDIRECT3DTEXTURE2 t = nullptr;
  D3DTEXTUREHANDLE h = 0;
  // The texture interface is needed just long enough to fetch the handle. The handle stays usable
  // because the frame keeps its reference on the surface itself.
  if (s->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&t)) == DD_OK) {
    if (t->GetHandle(dev, &h) != D3D_OK) h = 0;
    t->Release();
  }
  return h;
}

void CMainFrame::LoadTextures() {
  m_textureSurface = LoadBitmapTexture("TEXTURE");
  g_textureHandle = handle_of(m_textureSurface, m_device);
  m_asterSurface = LoadBitmapTexture("ASTER");
  g_asterHandle = handle_of(m_asterSurface, m_device);
  g_alphaTexture = new D3DTexture;
  g_alphaTexture->LoadAlpha(m_device, m_ddraw);
  if (m_d3d->CreateMaterial(&g_meshMaterial, nullptr) == D3D_OK) {
    // One grey material for the meshes, with hTexture at 0 so that the texture comes from the
    // render state instead. Its handle is valid for m_device alone, so a new device would need a
    // new handle.
    D3DMATERIAL m{};
    m.dwSize = sizeof m;
    m.diffuse = {0.8f, 0.8f, 0.8f, 0.8f};
    m.ambient = {0.8f, 0.8f, 0.8f, 0};
    m.specular = {0, 0.2f, 0, 0};
    m.emissive = {0, 0, 0, 0};
    m.power = 2;
    m.hTexture = 0;
    m.dwRampSize = 0;
    g_meshMaterial->SetMaterial(&m);
    g_meshMaterial->GetHandle(m_device, &g_meshMaterialHandle);
  }
}

// ---------------------------------------------------------------------------
// The frame
void CMainFrame::RenderFrame() {
  if (!m_device) return;
  int w = g_screenWidth, h = g_screenHeight;
  LPDIRECT3DDEVICE2 dev = m_device;
  // The per-frame lists are emptied before the updates refill them, otherwise the last frame's
  // entries would be drawn again. The updates run before UpdateCamera, so the frame time and
  // camera they can read from the globals are those of the previous frame, while the camera then
  // sees the ship's new position.
  EmptyFrameLists();
  WorldUpdateEntities();
  WorldBuildBolts();
  WorldUpdateParticles();
  WorldCullDust();
  WorldCullAsteroids();
  // Undoes what the end of the previous frame left behind: alpha modulation and no culling. Depth
  // test and depth writes are off so that the sky stays behind everything drawn later.
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
  dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
  UpdateCamera();
  D3DRECT all{0, 0, w, h};
  m_viewport->Clear(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  dev->BeginScene();
  WorldDrawSky();
  dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
  dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
  // The blended pass that closes each frame leaves blending on, so it is switched off for the
  // solid asteroids and entities.
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
  // The state and its cache change together.
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, 0);
  g_lastTextureHandle = 0;
  WorldDrawAsteroids(dev);
  WorldDrawEntities();
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, 0);
  g_lastTextureHandle = 0;
  // Replaces whatever world transform the previous drawers left, so bolt and particle vertices are
  // taken as world coordinates. Culling is off to show their faces from both sides.
  D3DMATRIX id;
  identity(id);
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &id);
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  WorldDrawBolts(dev);
  WorldDrawParticles(dev);
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATEALPHA);
  dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  // This one mode sets both factors: source alpha for the new pixel and its inverse for the one
  // below. The two flags are set with it so that WorldDrawDepthList starts each frame from the
  // same cached values.
  dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
  g_needAdditiveBlend = 1;
  g_depthEnabled = 1;
  WorldDrawDepthList();
  dev->EndScene();
  // GDI text and blits to the target wait until EndScene, because the surface belongs to the scene
  // while it is being drawn.
  CountFrame();
  DrawFps(g_fps);
  if (m_overlay) {
    // The rate must be copied out before the end texts below, since they are written over it on
    // the same overlay surface.
    RECT r{0, 0, m_overlaySize.cx, m_overlaySize.cy};
    m_renderTarget->Blt(&r, m_overlay, &r, DDBLT_KEYSRC | DDBLT_ASYNC, nullptr);
  }
  if (g_endState == 1) {
    // Q takes effect only in the end state, while Escape sets both flags at once. The close
    // message is posted, not sent, so this frame is finished and presented before the window goes.
    if (g_quitRequest == 1) PostMessage(WM_CLOSE);
    DrawCenteredText("Press Q to quit demo         ", 150);
    DrawCenteredText("Press R to restart           ", 200);
  }
  RECT src, dst;
  GetWindowRect(&dst);
  TrimPresentRects(w, h, src, dst);
  if (g_fullScreen == 1) m_primary->Flip(nullptr, 0);
  else m_primary->Blt(&dst, m_renderTarget, &src, 0, nullptr);
}

void TrimPresentRects(int w, int h, RECT& src, RECT& dst) {
  // Cuts the larger of picture and window down to the smaller on each axis, so the copy is never
  // stretched. For a 640 by 480 picture and a window 600 wide and 500 high, the source becomes 600
  // wide and the destination 480 high.
  src = RECT{0, 0, w, h};
  if (dst.right - dst.left > w) dst.right = dst.left + w;
  else src.right = dst.right - dst.left;
  if (dst.bottom - dst.top > h) dst.bottom = dst.top + h;
  else src.bottom = dst.bottom - dst.top;
}

void CMainFrame::CountFrame() {
  m_frameCount += 1;
  // Samples the rate over 100 frames: if they took 1600 ms, the result is 100 / 1.6 = 62.5. The
  // unsigned subtraction stays right when timeGetTime wraps past its maximum.
  if (m_frameCount >= 100) {
    m_frameCount = 0;
    DWORD now = timeGetTime();
    DWORD elapsed = now - m_fpsSampleTime;
    m_fpsSampleTime = now;
    // A frozen clock keeps the last rate.
    if (elapsed > 0) g_fps = 100.0f / (static_cast<float>(elapsed) * 0.001f);
  }
}

BOOL CMainFrame::CreateTextOverlay() {
  m_overlayFont = CreateFontA(24, 0, 0, 0, 400, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                              PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Times New Roman");
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = SelectObject(dc, m_overlayFont);
  SIZE sz{0, 0};
  // The overlay is sized once, from a 29-character sample in the overlay font; the end texts are
  // padded with blanks to the same length.
  GetTextExtentPoint32A(dc, "000.00 fps                   ", 29, &sz);
  SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  m_overlaySize = sz;
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = static_cast<DWORD>(sz.cx);
  d.dwHeight = static_cast<DWORD>(sz.cy);
  d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  if (m_ddraw->CreateSurface(&d, &m_overlay, nullptr) != DD_OK) return FALSE;
  // Black is the transparent colour: the texts are drawn on a black ground, and a keyed blit
  // copies just the letters.
  DDCOLORKEY key{0, 0};
  m_overlay->SetColorKey(DDCKEY_SRCBLT, &key);
  return TRUE;
}

BOOL CMainFrame::DrawFps(float fps) {
  if (!m_overlay) return FALSE;
  // Works in hundredths to print two decimals with integers: 62.5 becomes 6250 and prints as
  // "62.50". Converting an out-of-range float to int is undefined, so large values are clamped and
  // a NaN or infinity shows as 0.
  float scaled = fps * 100.0f;
  int v = 0;
  if (std::isfinite(scaled)) v = scaled >= static_cast<float>(INT_MAX) ? INT_MAX
                                  : scaled <= static_cast<float>(INT_MIN) ? INT_MIN : static_cast<int>(scaled);
  char text[64];
  std::snprintf(text, sizeof text, "%d.%02d fps   ", v / 100, v % 100);
  HDC dc = nullptr;
  if (m_overlay->GetDC(&dc) != DD_OK) return FALSE;
  SelectObject(dc, m_overlayFont);
  SetTextColor(dc, RGB(255, 255, 0));
  SetBkColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, OPAQUE);
  RECT rc{0, 0, m_overlaySize.cx, m_overlaySize.cy};
  // ETO_OPAQUE fills the whole overlay with black first, which wipes the end text left there by
  // the previous frame.
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rc, text, static_cast<UINT>(std::strlen(text)), nullptr);
  m_overlay->ReleaseDC(dc);
  return TRUE;
}

void CMainFrame::DrawCenteredText(const char* text, int y) {
  if (!m_overlay) return;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s", text);
  HDC dc = nullptr;
  if (m_overlay->GetDC(&dc) != DD_OK) return;
  SelectObject(dc, m_overlayFont);
  SetTextColor(dc, RGB(255, 0, 0));
  SetBkColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, OPAQUE);
  RECT rc{0, 0, 100, 40};
  // The trailing blanks in the texts matter: in opaque mode they paint black over what stood to
  // the right of the words, beyond the small filled rectangle.
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rc, buf, static_cast<UINT>(std::strlen(buf)), nullptr);
  m_overlay->ReleaseDC(dc);
  // Centres the overlay's full width, padding included, so the visible words sit left of the
  // middle. A 200-pixel overlay on a 640-pixel picture gives 441 * 0.5, cut to 220.
  int x = static_cast<int>((g_screenWidth - m_overlaySize.cx + 1) * 0.5);
  RECT src{0, 0, m_overlaySize.cx, m_overlaySize.cy};
  RECT dst{x, y, x + m_overlaySize.cx, y + m_overlaySize.cy};
  m_renderTarget->Blt(&dst, m_overlay, &src, DDBLT_KEYSRC | DDBLT_WAIT, nullptr);
}

BOOL CMainFrame::BlitOverlay() {
  if (!m_overlay) return FALSE;
  RECT r{0, 0, m_overlaySize.cx, m_overlaySize.cy};
  return m_renderTarget->Blt(&r, m_overlay, &r, DDBLT_KEYSRC | DDBLT_ASYNC, nullptr) == DD_OK;
}
void CMainFrame::ClearViewport() {
  D3DRECT all{0, 0, g_screenWidth, g_screenHeight};
  m_viewport->Clear(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
}
void CMainFrame::DrawEndTexts() {
  if (g_endState != 1) return;
  if (g_quitRequest == 1) PostMessage(WM_CLOSE);
  DrawCenteredText("Press Q to quit demo         ", 150);
  DrawCenteredText("Press R to restart           ", 200);
}

// ---------------------------------------------------------------------------
// Input
BOOL CMainFrame::OnEraseBkgnd(CDC*) { return TRUE; }

void CMainFrame::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  // The cases are Windows virtual-key codes. Held keys stay at 1 until OnKeyUp clears them; the
  // request flags have no case there and wait for the code that reads them.
  switch (nChar) {
    case 0x26: g_keyUp = 1; break;
    case 0x28: g_keyDown = 1; break;
    case 0x25: g_keyLeft = 1; break;
    case 0x27: g_keyRight = 1; break;
    case 0x2E: g_keyDelete = 1; break;
    case 0x22: g_keyPageDown = 1; break;
    case 0x21: g_keyPageUp = 1; break;
    case 0x2D: g_keyInsert = 1; break;
    case 0x24: g_keyHome = 1; break;
    case 0x23: g_keyEnd = 1; break;
    case 0x5A: g_keyZ = 1; break;
    case 0x43: g_keyC = 1; break;
    case 0x20: g_thrust = 1; break;
    case 0x11: g_fire0 = 1; break;
    case 0x09: g_fire1 = 1; break;
    case 0x0D: g_fire2 = 1; break;
    case 0x45: g_nextEnemyRequest = 1; break;
    case 0x4E: g_nextNeutralRequest = 1; break;
    case 0x46: g_nextWingmanRequest = 1; break;
    case 0x57: g_nextLeaderRequest = 1; break;
    case 0x54: g_trackTarget = 1; break;
    // Each press of A flips the autopilot and drops target tracking in either direction; T turns
    // tracking on again.
    case 0x41:
      g_autopilot = g_autopilot ? 0 : 1;
      g_trackTarget = 0;
      break;
    // V and X choose between the two following cameras. Turning one on turns the other off, so
    // these keys cannot leave both active, though both may be off.
    case 0x56:
      g_mouseFlight = g_mouseFlight ? 0 : 1;
      if (g_mouseFlight) g_chaseCamera = 0;
      break;
    case 0x58:
      g_chaseCamera = g_chaseCamera ? 0 : 1;
      if (g_chaseCamera) g_mouseFlight = 0;
      break;
    case 0x51: g_quitRequest = 1; break;
    case 0x52: g_restartRequest = 1; break;
    case 0x1B:
      g_quitRequest = 1;
      g_endState = 1;
      break;
    default: break;
  }
  CFrameWnd::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CMainFrame::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
  switch (nChar) {
    case 0x26: g_keyUp = 0; break;
    case 0x28: g_keyDown = 0; break;
    case 0x25: g_keyLeft = 0; break;
    case 0x27: g_keyRight = 0; break;
    case 0x2E: g_keyDelete = 0; break;
    case 0x22: g_keyPageDown = 0; break;
    case 0x21: g_keyPageUp = 0; break;
    case 0x2D: g_keyInsert = 0; break;
    case 0x24: g_keyHome = 0; break;
    case 0x23: g_keyEnd = 0; break;
    case 0x5A: g_keyZ = 0; break;
    case 0x43: g_keyC = 0; break;
    case 0x20: g_thrust = 0; break;
    case 0x11: g_fire0 = 0; break;
    case 0x09: g_fire1 = 0; break;
    case 0x0D: g_fire2 = 0; break;
    default: break;
  }
  CFrameWnd::OnKeyUp(nChar, nRepCnt, nFlags);
}

void CMainFrame::OnLButtonDown(UINT nFlags, CPoint point) {
  // Shares g_thrust with the space bar, so the latest press or release of either one decides.
  g_thrust = 1;
  CFrameWnd::OnLButtonDown(nFlags, point);
}
void CMainFrame::OnLButtonUp(UINT nFlags, CPoint point) {
  g_thrust = 0;
  CFrameWnd::OnLButtonUp(nFlags, point);
}
void CMainFrame::OnMouseMove(UINT nFlags, CPoint point) {
  g_mouseX = point.x;
  g_mouseY = point.y;
  CFrameWnd::OnMouseMove(nFlags, point);
}

// ---------------------------------------------------------------------------
// Camera
void LookAtMatrix(D3DMATRIX& m, const CVector& E, const CVector& target, const CVector& up) {
  // F, R and U are the camera's forward, right and up axes. They fill the matrix's columns, and
  // the last row moves the eye to the origin. With the eye at (0,0,4) looking at the origin, F is
  // (0,0,-1) and the origin lands at depth 4. The eye must differ from the target and `up` must
  // not be parallel to F, or the axes have no direction.
  CVector F = target - E;
  F.Normalize();
  CVector R, U;
  Cross(R, up, F);
  R.Normalize();
  Cross(U, F, R);
  U.Normalize();
  SetMatrix(m, R.x, U.x, F.x, 0, R.y, U.y, F.y, 0, R.z, U.z, F.z, 0, -VecDot(R, E), -VecDot(U, E), -VecDot(F, E), 1);
}

void CMainFrame::UpdateCamera() {
  DWORD now = timeGetTime();
  // Measures the step for this frame; the mouse-flight turn below scales with it, while the key
  // and chase turns are fixed amounts per frame.
  g_frameTimeMs = now - m_lastFrameTime;
  m_lastFrameTime = now;
  CVector& off = *g_cameraOffset;
  CVector& up = *g_cameraUp;
  if (g_keyInsert) RotateAboutAxis(off, up, 1);
  if (g_keyPageUp) RotateAboutAxis(off, up, -1);
  // Tilts over or under the ship about its side axis. Offset and up vector turn by the same angle,
  // which keeps the angle between them unchanged.
  for (float deg : {g_keyHome ? 1.0f : 0.0f, g_keyEnd ? -1.0f : 0.0f}) {
    if (deg == 0) continue;
    CVector axis;
    UnitCross(axis, g_shipForward, g_shipUp);
    RotateAboutAxis(off, axis, deg);
    UnitCross(axis, g_shipForward, g_shipUp);
    RotateAboutAxis(up, axis, deg);
  }
  // Distance, kept between the bounds so that holding Z or C cannot drive
  // the camera to infinity or onto the ship.
  auto scale_to = [&](float k) {
    float len = VecLength(off);
    // A zero length would divide by zero below, and a non-finite one could not be scaled back, so
    // the offset is left as it is.
    if (!(len > 0) || !std::isfinite(len)) return;
    float want = std::fmin(kCameraMaxDistance, std::fmax(kCameraMinDistance, len * k));
    VecScale(off, want / len, off);
  };
  if (g_keyZ) scale_to(1.1f);
  if (g_keyC) scale_to(0.9f);
  // The chase camera aims for a place behind the ship, seen along the ship's forward and up
  // vectors after both are tilted by 30 degrees about its side axis.
  if (g_chaseCamera == 1) {
    CVector side;
    UnitCross(side, g_shipForward, g_shipUp);
    CVector f = g_shipForward, u = g_shipUp;
    RotateAboutAxis(f, side, -30);
    RotateAboutAxis(u, side, -30);
    CVector o = off;
    o.Normalize();
    float a;
    CVector axis;
    follow_step(o, -f, up, a, axis);
    // At most 6 degrees per frame: with a steady ship, a gap of 20 degrees shrinks to 14, 8, 2 and
    // then 0.
    float step = std::fabs(a) <= 6 ? a : 6 * sign_of(a);
    RotateAboutAxis(off, axis, step);
    RotateAboutAxis(up, axis, step);
    // The first turn brings the eye into place but may leave the picture rolled. This second one
    // turns `up` alone toward the tilted ship's up, under the same cap.
    float c = VecDot(u, up);
    CVector p = u - c * up;
    float pl = VecLength(p);
    a = static_cast<float>(std::atan2(pl, c) * 57.29577952383886);
    if (pl > 0.001f) UnitCross(axis, up, p);
    else axis = off;
    step = std::fabs(a) <= 6 ? a : 6 * sign_of(a);
    RotateAboutAxis(up, axis, step);
  }
  if (g_mouseFlight == 1) {
    // Follows the direction of flight. With the ship almost at rest there is no such direction, so
    // the current view direction stands in, the angle comes out as about 0 and the camera holds
    // still.
    CVector d = VecLength(g_shipVelocity) > 0.00001f ? g_shipVelocity : -off;
    CVector v = d;
    v.Normalize();
    CVector o = off;
    o.Normalize();
    float a;
    CVector axis;
    follow_step(o, -v, up, a, axis);
    // One degree per 15 ms, so a 30 ms frame may turn 2 degrees and the swing keeps the same speed
    // at any frame rate.
    float limit = static_cast<float>(g_frameTimeMs) * 0.06666666666666667f;
    float step = limit >= std::fabs(a) ? a : limit * sign_of(a);
    RotateAboutAxis(off, axis, step);
    RotateAboutAxis(up, axis, step);
  }
  CVector E = g_shipPosition + off;
  LookAtMatrix(m_view, E, g_shipPosition, up);
  m_device->SetTransform(D3DTRANSFORMSTATE_VIEW, &m_view);
  // Refreshed last, from the final offset and up vector, so that the drawers see the right axis
  // that belongs to this frame's view.
  UnitCross(g_cameraRight, off, up);
}

void MatrixRotateX(D3DMATRIX& m, float a) {
  // The angle is in radians. With Direct3D's row vectors, a positive angle turns +y toward -z.
  identity(m);
  m._22 = m._33 = std::cos(a);
  m._23 = -std::sin(a);
  m._32 = std::sin(a);
}
void MatrixRotateY(D3DMATRIX& m, float a) {
  // A positive angle turns +x toward +z under the same row-vector rule.
  identity(m);
  m._11 = m._33 = std::cos(a);
  m._13 = std::sin(a);
  m._31 = -std::sin(a);
}
void MatrixRotateZ(D3DMATRIX& m, float a) {
  // A positive angle turns +x toward -y: a quarter turn takes (1,0,0) to (0,-1,0).
  identity(m);
  m._11 = m._22 = std::cos(a);
  m._12 = -std::sin(a);
  m._21 = std::sin(a);
}
void MatrixScale(D3DMATRIX& m, float s) {
  // Starting from identity leaves _44 at 1, so the scale acts on x, y and z and is not cancelled
  // by the division by w.
  identity(m);
  m._11 = m._22 = m._33 = s;
}
