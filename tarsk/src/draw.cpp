// Drawing one ribbon and the star background into the current buffer.
#include "ribbon.h"

// Draws the body with whatever texture, blending and Z state the caller has set, then the outline
// with its own. The source registers are left pointing at the display, so the caller must
// reinstall its texture and source function before each call.
void draw_ribbon(float p) {
  build_ribbon_strip(p, ribbon_strip);
  VL_Tristrip(&ribbon_cmdbuffer, RIBBON_VERTEX_TYPE, 20, ribbon_strip);

  // The outline samples the display's colour buffer: bilinear reads across
  // each edge blend both sides, which smooths it.
  V_BufGroup group = ribbon_display->group;
  VL_SetSrcBase(&ribbon_cmdbuffer, V_GetBufferAddress(group, 1));
  VL_SetSrcStride(&ribbon_cmdbuffer, V_GetBufferStride(group, 1));
  VL_SetUMask(&ribbon_cmdbuffer, desktop_width - 1);
  VL_SetVMask(&ribbon_cmdbuffer, desktop_height - 1);
  VL_SetUClamp(&ribbon_cmdbuffer, 1);
  VL_SetVClamp(&ribbon_cmdbuffer, 1);
  VL_SetSrcFunc(&ribbon_cmdbuffer, 1);
  VL_SetSrcFilter(&ribbon_cmdbuffer, 1);
  VL_SetSrcColorNoPad(&ribbon_cmdbuffer, 1);
  VL_SetChromaKey(&ribbon_cmdbuffer, 0);
  VL_SetALUMode(&ribbon_cmdbuffer, 12);
  VL_SetYUV2RGB(&ribbon_cmdbuffer, 0);
  VL_SetBlendEnable(&ribbon_cmdbuffer, 0);
  VL_SetTranspReject(&ribbon_cmdbuffer, 0);
  VL_SetFogEnable(&ribbon_cmdbuffer, 0);
  VL_SetPatEnable(&ribbon_cmdbuffer, 0);
  // The outline leaves no depth of its own; the Z buffer keeps only what the body wrote.
  VL_SetZBufWrMode(&ribbon_cmdbuffer, 0);
  VL_SetSpecularEnable(&ribbon_cmdbuffer, 0);

  edge_vertex edges[RIBBON_EDGES][2];
  build_ribbon_edges(ribbon_strip, edges);
  for (auto& e : edges) VL_AAEdge(&ribbon_cmdbuffer, EDGE_VERTEX_TYPE, &e[0], &e[1]);

  // Z writing and specular come back on here even if the caller had them off, while blending stays
  // off.
  VL_SetZBufWrMode(&ribbon_cmdbuffer, 1);
  VL_SetSpecularEnable(&ribbon_cmdbuffer, 1);
}

void draw_background(float dt) {
  build_background(dt, desktop_width, desktop_height, background_quad);
  VL_Tristrip(&ribbon_cmdbuffer, BACKGROUND_VERTEX_TYPE, 2, background_quad);
}
