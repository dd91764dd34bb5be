/*
 * Places the camera and draws the sky and the world for a frame. SetupCamera must come first: it
 * stores the craft position and the below-surface flag that the drawing functions read. The
 * modelview matrix then holds rotation and height alone; PushWorldOrigin adds the horizontal
 * offset for things fixed in the world, while the sky goes without it and follows the craft. Sea
 * floor and water are compiled into display lists on first use, so the map must be loaded by then.
 */
#include "scene.h"

#include "engine.h"
#include "render.h"
#include "vec.h"
#include "world.h"

#include <cmath>

namespace {

float CameraX = 0, CameraY = 0, CameraZ = 0;
float Aspect = 640.0f / 480.0f;
int BelowSurface = 0;
float SeaScroll = 0;
float CloudS = 0, CloudT = 0;
// The lists keep the terrain heights of the moment they were built; ResetScene clears both flags
// so that the next draw builds them again.
bool SeaFloorCompiled = false;
bool WaterCompiled = false;

Vertex V(float x, float y, float z, float u, float v) {
  Vertex r{};
  SetVertexPosition(&r, x, y, z);
  SetVertexTexCoord(&r, u, v);
  SetVertexColor(&r, 1, 1, 1, 1);
  return r;
}

Vertex Ground(float px, float pz) {
  float h = TerrainHeight(px, pz);
  float r, g, b;
  TerrainColor(h, &r, &g, &b);
  // World x and z double as texture coordinates; the texture matrix scales them by 0.05 for the
  // floor, one repeat in 20 units.
  Vertex v = V(px, h, pz, px, pz);
  SetVertexColor(&v, r, g, b, 1);
  return v;
}

Vertex Water(float px, float pz) {
  Vertex v = V(px, 0, pz, px, pz);
  // Deeper water is less transparent: over a bed at -10 alpha is 0.4 + 0.5 = 0.9, over one at 0 it
  // is 0.4.
  SetVertexColor(&v, 0.4f, 0.7f, 0.6f, 0.4f - TerrainHeight(px, pz) / 20);
  return v;
}

}  // namespace

void ResetScene() {
  CameraX = CameraY = CameraZ = 0;
  Aspect = 640.0f / 480.0f;
  BelowSurface = 0;
  SeaScroll = CloudS = CloudT = 0;
  SeaFloorCompiled = WaterCompiled = false;
}

void SetAspect(float aspect) { Aspect = aspect; }
float GetAspect() { return Aspect; }
float CameraHeight() { return CameraY; }
int IsBelowSurface() { return BelowSurface; }
float SeaScrollTime() { return SeaScroll; }
void CloudOffset(float* s, float* t) {
  *s = CloudS;
  *t = CloudT;
}

void SetupCamera(const PlayerState* s) {
  if (s->y < 0) {
    SetClearColor(0.15f, 0.15f, 0.55f, 1);
    BelowSurface = 1;
  } else {
    SetClearColor(0.5f, 0.9f, 1.0f, 1);
    BelowSurface = 0;
  }
  SetMatrixMode(2);
  LoadIdentity();
  // The far plane is about 707, the diagonal of the 500 x 500 arena.
  SetPerspective(60, Aspect, 0.2f, std::sqrt(500000.0f));
  SetMatrixMode(1);
  LoadIdentity();
  // Undoes the craft's attitude: yaw, called last of the three, acts on the vertices first, then
  // bank, then pitch.
  RotateX(-s->pitchAngle);
  RotateZ(-s->bankAngle);
  RotateY(-s->yawAngle);
  Translate(0, -s->y, 0);
  // Puts the eye 2 units above the craft.
  Translate(0, -2, 0);
  CameraX = s->x;
  CameraY = s->y;
  CameraZ = s->z;
}

void PushWorldOrigin() {
  PushMatrix();
  Translate(-CameraX, 0, -CameraZ);
}

void PopWorldOrigin() { PopMatrix(); }

void DrawSky(float dt) {
  DrawSun();
  DrawClouds(dt);
}

void DrawSun() {
  SetTextureMode(kTextureOptional);
  // Without the blend option the sun is not drawn at all; the skip ends at the kBlendOpaque below.
  SetBlendMode(kBlendOrSkip);
  SetBlendFunction(kBlendFuncAlpha);
  BindTexture(3);
  SetGlobalColor(1, 1, 0.7f, 1);
  static const float kCorners[4][5] = {
      {-25, -25, -85, 0, 1}, {25, -25, -85, 1, 1}, {25, 25, -85, 1, 0}, {-25, 25, -85, 0, 0}};
  Vertex quad[4];
  for (int i = 0; i < 4; ++i) {
    Vec3 p{kCorners[i][0], kCorners[i][1], kCorners[i][2]};
    VecRotateX(&p, &p, 0.65449846f);
    VecRotateY(&p, &p, 0.5235988f);
    quad[i] = V(p.x, p.y, p.z, kCorners[i][3], kCorners[i][4]);
  }
  DrawQuads(1, quad);
  SetBlendMode(kBlendOpaque);
  SetTextureMode(kTextureOff);
}

void DrawClouds(float dt) {
  // The cloud plane reaches 900 units out, past the fog end of 500, and its far parts would vanish
  // in fog. The linear mode set at the end stays for the world.
  SetFogMode(kFogOff);
  // The texture matrix only translates, by whole texture widths per unit,
  // and the texture repeats every unit: the drift is kept within one period.
  CloudS = std::fmod(CloudS + dt * 0.0008f * 30, 1.0f);
  CloudT = std::fmod(CloudT + dt * 0.0012f * 30, 1.0f);
  SetMatrixMode(3);
  PushMatrix();
  Translate(CloudS, CloudT, 0);
  SetTextureMode(kTextureOptional);
  SetBlendMode(kBlendOrSkip);
  SetBlendFunction(42);
  SetGlobalColor(1, 1, 1, 1);
  BindTexture(4);
  // With depth testing off the plane writes no depth either, so the world drawn later covers it.
  SetDepthMode(kDepthOff);
  // This is 18 units above the eye, and the quad is wound to be seen from below.
  float h = CameraHeight() + 20;
  Vertex quad[4] = {V(-900, h, -900, 0, 0), V(900, h, -900, 6, 0), V(900, h, 900, 6, 6), V(-900, h, 900, 0, 6)};
  DrawQuads(1, quad);
  SetTextureMode(kTextureOff);
  SetBlendMode(kBlendOpaque);
  SetDepthMode(kDepthOn);
  SetMatrixMode(3);
  PopMatrix();
  SetMatrixMode(1);
  SetFogMode(kFogLinear);
}

void TerrainColor(float h, float* r, float* g, float* b) {
  struct Band { float start, r, g, b, dr, dg, db; };
  static const Band kBands[4] = {
      {0.0f, 0.75f, 0.5f, 0.25f, 0.25f, 0.375f, 0.375f},
      {1.5f, 1.0f, 0.875f, 0.625f, -0.875f, 0, -0.375f},
      {3.0f, 0.125f, 0.875f, 0.25f, 0, -0.375f, -0.25f},
      {4.5f, 0.125f, 0.5f, 0.0f, 0.775f, 0.4f, 0.9f},
  };
  if (h <= 0) {
    *r = 0.75f;
    *g = 0.5f;
    *b = 0.25f;
    return;
  }
  // The bands join: each starts in the colour where the one below ends. At h = 2.25 band 1 applies
  // with f = 0.5, so r = 1 - 0.4375 = 0.5625, g = 0.875 and b = 0.4375. Above 6 the last band runs
  // on past f = 1.
  int i = h < 1.5f ? 0 : h < 3 ? 1 : h < 4.5f ? 2 : 3;
  const Band& k = kBands[i];
  float f = (h - k.start) / 1.5f;
  *r = k.r + k.dr * f;
  *g = k.g + k.dg * f;
  *b = k.b + k.db * f;
}

void DrawSeaFloor() {
  SetMatrixMode(3);
  PushMatrix();
  Scale(0.05f, 0.05f, 1);
  SetMatrixMode(1);
  PushWorldOrigin();
  if (!SeaFloorCompiled) {
    SeaFloorCompiled = true;
    BeginList(1);
    // The mode itself is not recorded; it makes Emit send the vertex colours, which are. CallList
    // therefore shows them whatever colour mode is set later.
    SetColorMode(kColorVertex);
    // Ten cells each way cover -250 to 250; both triangles of a cell face up.
    for (int z = -250; z <= 200; z += 50)
      for (int x = -250; x <= 200; x += 50) {
        float fx = static_cast<float>(x), fz = static_cast<float>(z);
        Vertex cell[6] = {Ground(fx, fz),           Ground(fx, fz + 50), Ground(fx + 50, fz),
                          Ground(fx + 50, fz + 50), Ground(fx + 50, fz), Ground(fx, fz + 50)};
        DrawTriangles(2, cell);
      }
    SetColorMode(kColorGlobal);
    EndList();
  }
  CallList(1);
  SetMatrixMode(3);
  PopMatrix();
  SetMatrixMode(1);
  PopWorldOrigin();
}

void DrawSeaSurface(float dt) {
  // The translation comes after the scale, so the water texture moves by
  // 0.1 x (t / 20, t / 30) = (t / 200, t / 300) of its width a second: the
  // picture repeats after 600 seconds, whole periods on both axes.
  SeaScroll = std::fmod(SeaScroll + dt, kSeaScrollPeriod);
  SetMatrixMode(3);
  PushMatrix();
  Scale(0.1f, 0.1f, 1);
  Translate(SeaScroll / 20, SeaScroll / 30, 0);
  SetMatrixMode(1);
  PushWorldOrigin();
  if (!WaterCompiled) {
    WaterCompiled = true;
    // Compiled under kBlendOptional, which never skips primitives; in a skipping mode the list
    // would be recorded empty.
    BeginList(2);
    SetColorMode(kColorVertex);
    for (int z = -250; z <= 250; z += 50)
      for (int x = -250; x <= 250; x += 50) {
        float fx = static_cast<float>(x), fz = static_cast<float>(z);
        Vertex fan[4] = {Water(fx, fz), Water(fx, fz + 50), Water(fx + 50, fz + 50), Water(fx + 50, fz)};
        DrawTriangleFan(2, fan);
      }
    SetColorMode(kColorGlobal);
    EndList();
  }
  CallList(2);
  PopWorldOrigin();
  SetMatrixMode(3);
  PopMatrix();
  SetMatrixMode(1);
}

void DrawArenaWalls() {
  BindTexture(7);
  for (int w = 0; w < 4; ++w) {
    Vertex strip[22];
    for (int i = 0; i <= 10; ++i) {
      // i = 0 gives -250 and i = 10 gives 250: eleven vertex pairs, 22 vertices, 20 triangles.
      float a = 50.0f * (i - 5);
      float x, z;
      // The signs run each wall left to right as seen from inside, so the four strips face inward
      // and culling hides their outer sides.
      switch (w) {
        case 0: x = a; z = -250; break;
        case 1: x = -a; z = 250; break;
        case 2: x = 250; z = a; break;
        default: x = -250; z = -a; break;
      }
      strip[2 * i] = V(x, 20, z, 4.0f * i, 0.5f);
      strip[2 * i + 1] = V(x, -18, z, 4.0f * i, -0.5f);
    }
    DrawTriangleStrip(20, strip);
  }
}

void DrawBox(float x, float z, float hx, float hz, float y0, float top, int texture) {
  PushMatrix();
  Translate(x, y0, z);
  // The box is built from 0 up in local space. A building from -18 to 6 has H = 24 and gets no
  // mast; one reaching 7 has 25 and does.
  const float H = top - y0;
  BindTexture(static_cast<unsigned>(texture));
  Vertex sides[16] = {
      V(-hx, H, -hz, 0, 0), V(-hx, 0, -hz, 0, H), V(-hx, 0, hz, hz, H), V(-hx, H, hz, hz, 0),
      V(hx, H, hz, 0, 0),   V(hx, 0, hz, 0, H),   V(hx, 0, -hz, hz, H), V(hx, H, -hz, hz, 0),
      V(-hx, 0, -hz, 0, 0), V(-hx, H, -hz, 0, H), V(hx, H, -hz, hx, H), V(hx, 0, -hz, hx, 0),
      V(-hx, H, hz, 0, 0),  V(-hx, 0, hz, 0, H),  V(hx, 0, hz, hx, H),  V(hx, H, hz, hx, 0),
  };
  DrawQuads(4, sides);
  BindTexture(5);
  Vertex caps[8] = {
      V(-hx, 0, hz, 0, 0),  V(-hx, 0, -hz, hz, 0), V(hx, 0, -hz, hz, H), V(hx, 0, hz, 0, H),
      V(-hx, H, -hz, 0, 0), V(-hx, H, hz, hz, 0),  V(hx, H, hz, hz, H),  V(hx, H, -hz, 0, H),
  };
  DrawQuads(2, caps);
  if (H > 24) {
    SetPointSize(5);
    SetLineWidth(0.5f);
    SetTextureMode(kTextureOff);
    SetColorMode(kColorVertex);
    SetBlendMode(kBlendOn);
    SetBlendFunction(kBlendFuncAlpha);
    Vertex mast[2] = {V(0, H, 0, 0, 0), V(0, H + 8, 0, 0, 0)};
    SetVertexColor(&mast[0], 0, 0, 0, 0.4f);
    SetVertexColor(&mast[1], 0, 0, 0, 0.4f);
    DrawLines(1, mast);
    Vertex light = V(0, H + 8, 0, 0, 0);
    SetVertexColor(&light, 1, 0.5f, 0.5f, 0.5f);
    DrawPoints(1, &light);
    // Back to the modes the buildings are drawn in; the next box relies on them.
    SetColorMode(kColorGlobal);
    SetBlendMode(kBlendOpaque);
    SetTextureMode(kTextureOptional);
  }
  PopMatrix();
}

void DrawBuildingsAndWalls() {
  SetGlobalColor(0.5f, 0.5f, 0.5f, 0.9f);
  DrawArenaWalls();
  for (int i = 0; i < GetBuildingCount(); ++i) {
    Building* b = nullptr;
    GetBuilding(i, &b);
    SetGlobalColor(b->red, b->green, b->blue, 1);
    DrawBox(static_cast<float>(b->x), static_cast<float>(b->z), static_cast<float>(b->hx),
            static_cast<float>(b->hz), -18, static_cast<float>(b->height), b->texture);
  }
}

void DrawStartPads() {
  for (int i = 0; i < StartPadCount(); ++i) {
    StartPad* pad = nullptr;
    GetStartPad(i, &pad);
    DrawBox(static_cast<float>(pad->x), static_cast<float>(pad->z), 2, 2, 0, 2, 10);
  }
}

void DrawWorld(float dt) {
  SetTextureMode(kTextureOptional);
  BindTexture(2);
  // Solid geometry goes before the water, which blends with the colours already drawn.
  DrawSeaFloor();
  PushWorldOrigin();
  DrawBuildingsAndWalls();
  PopWorldOrigin();
  SetBlendMode(kBlendOptional);
  SetBlendFunction(kBlendFuncAlpha);
  // The water faces up, so from below culling would remove it.
  if (BelowSurface) SetCullMode(kCullOff);
  BindTexture(1);
  SetColorMode(kColorVertex);
  DrawSeaSurface(dt);
  SetColorMode(kColorGlobal);
  if (BelowSurface) SetCullMode(kCullCcw);
  SetBlendMode(kBlendOpaque);
  PushWorldOrigin();
  SetBlendMode(kBlendOn);
  SetBlendFunction(41);
  SetGlobalColor(1, 1, 1, 0.5f);
  SetMatrixMode(3);
  PushMatrix();
  Scale(0.5f, 0.5f, 1);
  SetMatrixMode(1);
  DrawStartPads();
  SetMatrixMode(3);
  PopMatrix();
  SetMatrixMode(1);
  SetBlendMode(kBlendOpaque);
  PopWorldOrigin();
  SetTextureMode(kTextureOff);
}

void SetupFog() {
  SetFogMode(kFogLinear);
  // Matches the above-water clear colour in SetupCamera, so distant things fade into the
  // background.
  SetFogColor(0.5f, 0.9f, 1.0f, 0);
  SetFogStart(0);
  SetFogEnd(500);
}
