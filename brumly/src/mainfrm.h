// The program's one window: owner of DirectDraw, Direct3D and the scene; the
// frame, the overlay, the input handlers and the camera.
#pragma once

#include <afxwin.h>
#include <d3d.h>

#include "world/vector.h"

class CLight {
 public:
  static CLight* Create(LPD3DLIGHT record, LPDIRECT3DVIEWPORT2 viewport, LPDIRECT3D2 d3d);
  void Release();
  LPDIRECT3DVIEWPORT2 m_viewport = nullptr;
  LPDIRECT3DLIGHT m_light = nullptr;
};
extern CLight* g_light;

class CMainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)
 public:
  CMainFrame();
  ~CMainFrame() override;
  BOOL DestroyWindow() override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  virtual BOOL Create(LPCSTR className, LPCSTR title);

  BOOL InitDirectDraw();
  BOOL InitDirect3D(BOOL hardware);
  void InitScene();
  void ReleaseAll();
  void ReleasePrimary();
  void RenderFrame();
  BOOL CreateTextOverlay();
  BOOL DrawFps(float fps);
  void DrawCenteredText(const char* text, int y);
  void UpdateCamera();
  LPDIRECTDRAWSURFACE LoadBitmapTexture(const char* name);
  void LoadTextures();
  // The pieces of RenderFrame on their own (nothing calls them).
  BOOL BlitOverlay();
  void CountFrame();
  void ClearViewport();
  void DrawEndTexts();

  // The result of the set-up (the application ends the program when false).
  BOOL m_created = FALSE;

  int m_frameCount = 0;
  DWORD m_fpsSampleTime = 0;
  DWORD m_lastFrameTime = 0;
  D3DMATRIX m_world{}, m_view{}, m_projection{};
  LPDIRECT3DVIEWPORT2 m_viewport = nullptr;
  LPDIRECT3DDEVICE2 m_device = nullptr;
  LPDIRECT3D2 m_d3d = nullptr;
  LPDIRECTDRAWSURFACE m_asterSurface = nullptr;
  LPDIRECTDRAWSURFACE m_textureSurface = nullptr;
  LPDIRECTDRAWSURFACE m_renderTarget = nullptr;
  LPDIRECTDRAWSURFACE m_primary = nullptr;
  LPDIRECTDRAWSURFACE m_zBuffer = nullptr;
  LPDIRECTDRAW m_ddraw = nullptr;
  LPDIRECTDRAWSURFACE m_overlay = nullptr;
  HFONT m_overlayFont = nullptr;
  SIZE m_overlaySize{0, 0};
  LPDIRECT3DMATERIAL2 m_background = nullptr;

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// The look-at matrix: F = normalize(target - eye), R = normalize(up x F),
// U = normalize(F x R).
void LookAtMatrix(D3DMATRIX& m, const CVector& eye, const CVector& target, const CVector& up);
// The present's rectangles: src = (0, 0, w, h) of the render target, dst =
// the window's rectangle on the screen; the wider (taller) one is cut to the
// other's width (height).
void TrimPresentRects(int w, int h, RECT& src, RECT& dst);
// CreateWorld: models, ships, the first camera, the random seed.
void CreateWorld(LPDIRECT3DDEVICE2 device);
// Matrix builders nobody calls.
void MatrixRotateX(D3DMATRIX& m, float a);
void MatrixRotateY(D3DMATRIX& m, float a);
void MatrixRotateZ(D3DMATRIX& m, float a);
void MatrixScale(D3DMATRIX& m, float s);

// The camera offset's length is kept within these bounds (Z and C keys).
constexpr float kCameraMinDistance = 2.0f;
constexpr float kCameraMaxDistance = 250.0f;
