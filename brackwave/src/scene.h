// The camera and the scene: sky (sun, clouds), sea floor, arena walls,
// buildings, water surface and start pads.
#pragma once

struct PlayerState;

void SetupCamera(const PlayerState* s);
void SetAspect(float aspect);
float GetAspect();
float CameraHeight();
int IsBelowSurface();
void PushWorldOrigin();
void PopWorldOrigin();
void DrawSky(float dt);
void DrawSun();
void DrawClouds(float dt);
void DrawWorld(float dt);
void DrawSeaFloor();
void TerrainColor(float h, float* r, float* g, float* b);
void DrawSeaSurface(float dt);
void DrawArenaWalls();
void DrawBox(float x, float z, float hx, float hz, float y0, float top, int texture);
void DrawStartPads();
void DrawBuildingsAndWalls();
void SetupFog();
// Back to program start: lists not built, scrolls at 0, camera at the origin.
void ResetScene();
// Time-wrapped scroll values (the drift repeats with the texture).
constexpr float kSeaScrollPeriod = 600.0f;  // seconds
float SeaScrollTime();
void CloudOffset(float* s, float* t);
