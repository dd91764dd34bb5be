// What the frame window and its frame loop call of the battle world.
#include "../src/world_seam.h"

#include "world.h"

// Gives the frame loop plain functions to create, update, cull, draw and release the battle world,
// all working on shared globals. CreateWorldLists comes first: CreateShips adds to g_entityList
// without a check, and models made before g_modelList exists would belong to no list. ReleaseWorld
// takes the world down again.
void CreateWorldLists() {
  g_entityList = new CEntityList;
  g_modelList = new CNodeList<CModel>;
  g_depthList = new CDepthList;
  g_boltList = new CBoltList;
  g_particleList = new CParticleList;
}

void CreateStarSky(LPDIRECT3DDEVICE2 device) { g_starSky = new CStarSky(nullptr, 0.5f, device); }

void CreateShips(LPDIRECT3DDEVICE2) { CreateShips(); }

void GetControlledShipFrame(CVector& forward, CVector& up) {
  if (g_currentShip) {
    forward = g_currentShip->m_forward;
    up = g_currentShip->m_up;
  } else {
    forward.Set(0, 0, 1);
    up.Set(0, 1, 0);
  }
}

void CreateDustField(LPDIRECT3DDEVICE2 device) { g_dustField = new CDustField(device); }

void EmptyFrameLists() {
  if (g_depthList) g_depthList->Empty();
  if (g_boltList) g_boltList->Empty();
}

void WorldUpdateEntities() { UpdateEntities(g_entityList); }
void WorldBuildBolts() {
  if (g_boltList) g_boltList->BuildVertices();
}
void WorldUpdateParticles() { UpdateParticles(); }
void WorldCullDust() {
  if (g_dustField) g_dustField->CullVisible();
}
// Without a field the count is still cleared, so WorldDrawAsteroids has no old slots to draw.
void WorldCullAsteroids() {
  if (g_asteroidField) g_asteroidField->CullVisible();
  else g_instanceList.m_count = 0;
}
void WorldDrawSky() {
  if (g_starSky) g_starSky->Draw();
}
void WorldDrawAsteroids(LPDIRECT3DDEVICE2 device) { g_instanceList.Draw(device); }
void WorldDrawEntities() { DrawEntities(g_entityList); }
void WorldDrawBolts(LPDIRECT3DDEVICE2 device) {
  if (g_boltList) g_boltList->Draw(device);
}
void WorldDrawParticles(LPDIRECT3DDEVICE2 device) { DrawParticles(device); }
void WorldDrawDepthList() {
  if (g_depthList) g_depthList->Draw();
}

// Pointers that borrow from a list are cleared along with it: the current ship and target with the
// entities, the model globals with g_modelList, which owns the models. Entities go before the
// models they were built with. The instance count is zeroed before the field is deleted, because
// the slots point at its asteroids.
void ReleaseWorld() {
  delete g_entityList;
  g_entityList = nullptr;
  g_currentShip = nullptr;
  g_currentTarget = nullptr;
  delete g_modelList;
  g_modelList = nullptr;
  for (CModel*& m : g_asteroidModels) m = nullptr;
  g_playerSideModel = g_enemyModel = nullptr;
  delete g_particleList;
  g_particleList = nullptr;
  if (g_starSky) {
    g_starSky->Release();
    delete g_starSky;
    g_starSky = nullptr;
  }
  delete g_dustField;
  g_dustField = nullptr;
  delete g_depthList;  // forgets its items, deletes none
  g_depthList = nullptr;
  if (g_boltList) {
    g_boltList->Empty();
    delete g_boltList;
    g_boltList = nullptr;
  }
  g_instanceList.m_count = 0;
  delete g_asteroidField;
  g_asteroidField = nullptr;
}
