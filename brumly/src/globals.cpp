/*
 * Defines the storage behind globals.h with the values that hold before start-up fills them in;
 * the ints without an initializer begin at zero because they have static storage. The camera
 * pointers stay null until CreateWorld allocates them, and ReleaseAll deletes them and puts them
 * back to null.
 */
#include "globals.h"

int g_fullScreen = 0;
int g_screenWidth = 0;
int g_screenHeight = 0;

int g_keyUp, g_keyDown, g_keyLeft, g_keyRight, g_keyDelete, g_keyPageDown, g_keyPageUp, g_keyInsert, g_keyHome,
    g_keyEnd, g_keyZ, g_keyC, g_thrust, g_fire0, g_fire1, g_fire2;
int g_nextEnemyRequest, g_nextNeutralRequest, g_nextWingmanRequest, g_nextLeaderRequest;
int g_trackTarget, g_autopilot, g_mouseFlight, g_chaseCamera;
int g_quitRequest, g_endState, g_restartRequest;
int g_mouseX, g_mouseY;

CVector* g_cameraOffset = nullptr;
CVector* g_cameraUp = nullptr;
CVector g_cameraRight{0, 0, 0};
CVector g_shipPosition{0, 0, 0}, g_shipForward{0, 0, 1}, g_shipUp{0, 1, 0}, g_shipVelocity{0, 0, 0};
DWORD g_frameTimeMs = 0;

float g_fps = 0;
D3DTEXTUREHANDLE g_lastTextureHandle = 0;
D3DMATERIALHANDLE g_lastMaterialHandle = 0;
int g_needAdditiveBlend = 0;
int g_depthEnabled = 0;

D3DTEXTUREHANDLE g_textureHandle = 0;
D3DTEXTUREHANDLE g_asterHandle = 0;
D3DTexture* g_alphaTexture = nullptr;
LPDIRECT3DMATERIAL2 g_meshMaterial = nullptr;
D3DMATERIALHANDLE g_meshMaterialHandle = 0;

LPDIRECTDRAWCLIPPER g_clipper = nullptr;
