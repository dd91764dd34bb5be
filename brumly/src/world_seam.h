// What the shell (application, frame window, frame loop) calls of the battle
// world, in the order it calls them. The world in brumly/world/ defines these
// functions; until it does, world_standin.cpp supplies weak definitions (a
// still ship and a few asteroids under a simple sky), each of which a strong
// definition in brumly/world/ replaces on its own.
#pragma once

#include <d3d.h>

#include "world/vector.h"

// --- set-up, in InitScene's order --------------------------------------------
// Step 2: the empty lists g_entityList, g_modelList, g_depthList, g_boltList,
// g_particleList (in this order).
void CreateWorldLists();
// Step 6: g_starSky = a new CStarSky (no centre, half-size 0.5, the device).
void CreateStarSky(LPDIRECT3DDEVICE2 device);
// Step 7 (CreateWorld, in the shell): the models, then the ships.
void CreateModels(LPDIRECT3DDEVICE2 device);
void CreateShips(LPDIRECT3DDEVICE2 device);
// The controlled ship's forward and up vectors, for the first camera.
void GetControlledShipFrame(CVector& forward, CVector& up);
// Step 8.
void CreateAsteroidField();
// Step 10: g_dustField = a new CDustField on the device.
void CreateDustField(LPDIRECT3DDEVICE2 device);

// --- the frame, in RenderFrame's order ----------------------------------------
void EmptyFrameLists();      // 1: g_depthList and g_boltList emptied, nothing deleted
void WorldUpdateEntities();  // 2: UpdateEntities on g_entityList
void WorldBuildBolts();      // 3: CBoltList::BuildVertices on g_boltList
void WorldUpdateParticles(); // 4: UpdateParticles on g_particleList
void WorldCullDust();        // 5: CDustField::CullVisible
void WorldCullAsteroids();   // 6: CAsteroidField::CullVisible
void WorldDrawSky();         // 11: CStarSky::Draw
void WorldDrawAsteroids(LPDIRECT3DDEVICE2 device);  // 13: CInstanceList::Draw on g_instanceList
void WorldDrawEntities();    // 14: DrawEntities on g_entityList
void WorldDrawBolts(LPDIRECT3DDEVICE2 device);      // 16: CBoltList::Draw
void WorldDrawParticles(LPDIRECT3DDEVICE2 device);  // 17: DrawParticles
void WorldDrawDepthList();   // 19: CDepthList::Draw (dust and flares, farthest first)

// --- teardown -------------------------------------------------------------------
// ReleaseAll's world part, after the camera vectors are freed, in this order:
// g_entityList, g_modelList, g_particleList, g_starSky, g_dustField,
// g_depthList, g_boltList (emptied first), g_asteroidField. Each pointer is
// forgotten, so a second call does nothing.
void ReleaseWorld();
