// State shared by the shell and the battle world: the mode chosen at
// start-up, input flags, the camera, the controlled ship's copies, the frame
// time and the render-state caches.
#pragma once

#include <d3d.h>

#include "world/vector.h"

// Mode (set by the application's start-up).
extern int g_fullScreen;
extern int g_screenWidth;
extern int g_screenHeight;

// Held keys.
extern int g_keyUp, g_keyDown, g_keyLeft, g_keyRight, g_keyDelete, g_keyPageDown, g_keyPageUp, g_keyInsert,
    g_keyHome, g_keyEnd, g_keyZ, g_keyC, g_thrust, g_fire0, g_fire1, g_fire2;
// One-shot requests, cleared by their reader.
extern int g_nextEnemyRequest, g_nextNeutralRequest, g_nextWingmanRequest, g_nextLeaderRequest;
// Modes.
extern int g_trackTarget, g_autopilot, g_mouseFlight, g_chaseCamera;
// The end.
extern int g_quitRequest, g_endState, g_restartRequest;
// Last cursor position in client pixels.
extern int g_mouseX, g_mouseY;

// Camera: offset from the controlled ship to the eye, up, right.
extern CVector* g_cameraOffset;
extern CVector* g_cameraUp;
extern CVector g_cameraRight;
// The controlled ship's state, written by the entity update.
extern CVector g_shipPosition, g_shipForward, g_shipUp, g_shipVelocity;
// Milliseconds between the last two frames.
extern DWORD g_frameTimeMs;

// Frame rate of the last sample (0 until the first).
extern float g_fps;
// Render-state caches shared by the drawers.
extern D3DTEXTUREHANDLE g_lastTextureHandle;
extern D3DMATERIALHANDLE g_lastMaterialHandle;
extern int g_needAdditiveBlend;
extern int g_depthEnabled;

// Textures and the mesh material.
class D3DTexture;
extern D3DTEXTUREHANDLE g_textureHandle;
extern D3DTEXTUREHANDLE g_asterHandle;
extern D3DTexture* g_alphaTexture;
extern LPDIRECT3DMATERIAL2 g_meshMaterial;
extern D3DMATERIALHANDLE g_meshMaterialHandle;

// The window's clipper (window mode only).
extern LPDIRECTDRAWCLIPPER g_clipper;
