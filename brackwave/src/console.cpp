/*
 * Refreshes the gauges, uploads the resulting console image to texture 8, then blends it over the
 * scene as one quad.
 */
#include "console.h"

#include "gauges.h"
#include "render.h"
#include "textures.h"

void DrawConsole(float frameTime) {
  UpdateConsoleGauges(frameTime);
  UploadTextureRGBA(8, ConsoleImage(), kConsoleWidth, kConsoleHeight, kFormatRgba);
  SetMatrixMode(2);
  LoadIdentity();
  SetMatrixMode(1);
  LoadIdentity();
  SetDepthMode(kDepthOff);
  SetTextureMode(kTextureOn);
  SetBlendMode(kBlendOptional);
  SetBlendFunction(kBlendFuncAlpha);
  BindTexture(8);
  SetGlobalColor(1, 1, 1, 0.75f);
  Vertex quad[4] = {};
  // With identity matrices the corners are screen fractions from -1 to 1, and texture row 0 lies
  // on the upper edge.
  SetVertexTexCoord(SetVertexPosition(&quad[0], -1, -0.5f, 1), 0, 0);
  SetVertexTexCoord(SetVertexPosition(&quad[1], -1, -1, 1), 0, 1);
  SetVertexTexCoord(SetVertexPosition(&quad[2], 1, -1, 1), 1, 1);
  SetVertexTexCoord(SetVertexPosition(&quad[3], 1, -0.5f, 1), 1, 0);
  DrawQuads(1, quad);
}
