// What the shell (application, frame window, frame loop) calls of the battle
// world, defined by the world in brumly/world/ (seam.cpp), grouped as the
// shell calls them.
#pragma once

#include <d3d.h>

#include "world/vector.h"

// --- set-up (InitScene) -----------------------------------------------------------
// The lists come first, before the light and the textures: everything made
// later goes into them. g_entityList, g_modelList, g_depthList, g_boltList,
// g_particleList, in this order, all empty.
void CreateWorldLists();
// After the textures it draws with are loaded: g_starSky = a new CStarSky (no
// centre, half-size 0.5, the device).
void CreateStarSky(LPDIRECT3DDEVICE2 device);
// CreateWorld (in the shell) makes the models, then the ships built of them,
// then places the first camera behind the controlled ship by its forward and
// up vectors.
void CreateModels(LPDIRECT3DDEVICE2 device);
void CreateShips(LPDIRECT3DDEVICE2 device);
void GetControlledShipFrame(CVector& forward, CVector& up);
// The asteroids after the ships (the field draws from the random sequence
// CreateWorld seeds), the dust last: g_dustField = a new CDustField on the
// device.
void CreateAsteroidField();
void CreateDustField(LPDIRECT3DDEVICE2 device);

// --- the frame (RenderFrame) -------------------------------------------------------
// Before the scene begins, the world moves and is sorted for this frame's
// camera: the frame's lists emptied (nothing deleted), the entities updated
// (they fire the bolts and shed the particles), the bolts' vertices built,
// the particles moved, then the dust and the asteroids culled to the view.
void EmptyFrameLists();
void WorldUpdateEntities();
void WorldBuildBolts();
void WorldUpdateParticles();
void WorldCullDust();        // CDustField::CullVisible
void WorldCullAsteroids();   // CAsteroidField::CullVisible
// In the scene, back to front by kind: the sky without Z; the asteroids
// (g_instanceList) and entities with Z and Gouraud shading; the bolts and
// particles without culling; last the depth list (dust and flares, farthest
// first), blended over all the rest.
void WorldDrawSky();
void WorldDrawAsteroids(LPDIRECT3DDEVICE2 device);
void WorldDrawEntities();
void WorldDrawBolts(LPDIRECT3DDEVICE2 device);
void WorldDrawParticles(LPDIRECT3DDEVICE2 device);
void WorldDrawDepthList();

// --- teardown -------------------------------------------------------------------
// ReleaseAll's world part, after the camera vectors are freed, in this order:
// g_entityList, g_modelList, g_particleList, g_starSky, g_dustField,
// g_depthList, g_boltList (emptied first), g_asteroidField. Each pointer is
// forgotten, so a second call does nothing.
void ReleaseWorld();
