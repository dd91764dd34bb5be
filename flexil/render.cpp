// Drawing: the edit view (both panes with their pictures and the mesh
// overlay) and the animation view (pane 0's picture morphed or warped toward
// pane 1's). Screen values are 16.16 fixed point; the editor writes its
// triangles, lines, dots and squares into the command buffer itself.
#include <climits>

#include "flexil_board.h"

// Turns the model's picture positions into screen positions and appends them, with the drawing
// state they need, to one shared command buffer. display_pictures and display_animation are the
// entry points for the edit and animation modes; each ignores calls in the other's modes and ends
// with a page flip. Colour, texture and blending are set before the primitives they apply to, so
// the order of calls decides the result. Screen positions go through screen_coord, which saturates
// rather than wraps.
static int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Rounds a vertex size up to whole 32-bit words. The writers below store at fixed indexes and so
// rely on 2 words for XY and 4 for XYUV.
static int vsize(int type) { return (VL_VertexSize(type) + 3) >> 2; }

// Scales by zoom / 2, then adds the offset in whole pixels: pixel 10 at zoom 3 with offset 8 lands
// at 15 + 8 = 23, in 16.16.
int32_t screen_coord(int32_t p, int offset) {
  // The product may pass 32 bits for large pictures or far-off positions.
  return clamp32(static_cast<int64_t>(zoom) * p / 2 + static_cast<int64_t>(offset) * 65536);
}

static void set_colour(int r, int g, int b) {
  VL_SetR(&cmdbuffer, r << 16);
  VL_SetG(&cmdbuffer, g << 16);
  VL_SetB(&cmdbuffer, b << 16);
}

void render_mesh_line(const line& ml, const v_xy* p, int xoffset, int yoffset) {
  // One leading word and two x,y pairs. If no room is given the line is simply not drawn, as with
  // the other primitives.
  uint32_t* w = V_AddToCmdList(&cmdbuffer, 2 * vsize(VL_VTX_XY) + 1);
  if (!w) return;
  w[0] = 0x00010010;
  w[1] = static_cast<uint32_t>(screen_coord(p[ml.v[0]].x, xoffset));
  w[2] = static_cast<uint32_t>(screen_coord(p[ml.v[0]].y, yoffset));
  w[3] = static_cast<uint32_t>(screen_coord(p[ml.v[1]].x, xoffset));
  w[4] = static_cast<uint32_t>(screen_coord(p[ml.v[1]].y, yoffset));
}

void render_small_point(v_xy p, int xoffset, int yoffset) {
  uint32_t* w = V_AddToCmdList(&cmdbuffer, vsize(VL_VTX_XY) + 1);
  if (!w) return;
  w[0] = 0x0001000F;
  w[1] = static_cast<uint32_t>(screen_coord(p.x, xoffset));
  w[2] = static_cast<uint32_t>(screen_coord(p.y, yoffset));
}

void render_big_point(v_xy p, int size, int xoffset, int yoffset) {
  uint32_t* w = V_AddToCmdList(&cmdbuffer, vsize(VL_VTX_XY) + 2);
  if (!w) return;
  w[0] = 0x00010016;
  // The size is not multiplied by zoom, so markers look the same at every scale.
  w[1] = static_cast<uint32_t>(size) << 16;
  w[2] = static_cast<uint32_t>(screen_coord(p.x, xoffset));
  w[3] = static_cast<uint32_t>(screen_coord(p.y, yoffset));
}

// One textured triangle on the points `p` of its own picture.
static void render_flat_triangle(const triangle& t, const v_xy* p, int xoffset, int yoffset) {
  uint32_t* w = V_AddToCmdList(&cmdbuffer, 3 * vsize(VL_VTX_XYUV) + 1);
  if (!w) return;
  w[0] = 0x00020018;
  for (int k = 0; k < 3; ++k) {
    const v_xy& q = p[t.v[k]];
    w[1 + 4 * k] = static_cast<uint32_t>(screen_coord(q.x, xoffset));
    w[2 + 4 * k] = static_cast<uint32_t>(screen_coord(q.y, yoffset));
    // Texture coordinates are the unscaled picture position, so zoom and offset move the triangle
    // on screen without shifting the image inside it.
    w[3 + 4 * k] = static_cast<uint32_t>(q.x);
    w[4 + 4 * k] = static_cast<uint32_t>(q.y);
  }
}

void render_one_picture(const triangle* tp, const v_xy* p, int ntriangles, VL_Surface txt, const line* ml,
                        const v_xy* mp, int nummlines, int npoints, const int* sel, int hl, int xoffset,
                        int yoffset) {
  // Without a texture, as may happen for a pane with no picture, the mesh overlay is still drawn.
  if (txt) {
    VL_SetBlendEnable(&cmdbuffer, 1);
    VL_SetSrcFunc(&cmdbuffer, 1);
    VL_SetBlendSrcFunc(&cmdbuffer, 7);
    VL_SetBlendDstFunc(&cmdbuffer, 7);
    VL_InstallTextureMap(&cmdbuffer, txt, 0x10000, 0x10000);
    for (int t = 0; t < ntriangles; ++t) render_flat_triangle(tp[t], p, xoffset, yoffset);
    VL_SetBlendSrcFunc(&cmdbuffer, 7);
    VL_SetBlendDstFunc(&cmdbuffer, 7);
  }
  // Texturing is switched off before the overlay, which comes after the picture so that it lies on
  // top.
  VL_SetBlendEnable(&cmdbuffer, 0);
  VL_SetSrcFunc(&cmdbuffer, 0);

  set_colour(255, 0, 255);
  for (int n = 0; n < npoints; ++n) render_small_point(mp[n], xoffset, yoffset);
  for (int k = 0; k < 3; ++k)
    if (sel[k] >= 0 && sel[k] < npoints) render_big_point(mp[sel[k]], 10, xoffset, yoffset);
  set_colour(0, 100, 0);
  for (int l = 0; l < nummlines; ++l) render_mesh_line(ml[l], mp, xoffset, yoffset);
  // Drawn last and smaller than the selection marker, so a point that is both selected and
  // highlighted shows both colours.
  if (hl >= 0 && hl < npoints) {
    set_colour(0, 255, 0);
    render_big_point(mp[hl], 5, xoffset, yoffset);
  }
}

void display_both_pictures(const triangle* tp, const v_xy* p0, const v_xy* p1, int ntriangles, const line* ml,
                           const v_xy* mp0, const v_xy* mp1, int nummlines, int nummpoints, const int* sel,
                           int hl) {
  render_one_picture(tp, p0, ntriangles, texture[0], ml, mp0, nummlines, nummpoints, sel, hl, 8, 8);
  render_one_picture(tp, p1, ntriangles, texture[1], ml, mp1, nummlines, nummpoints, sel, hl,
                     zoom * bmp[disp[0]].biWidth / 2 + 16, 8);
}

void display_pictures() {
  // Editing calls end here whatever the state, so a call before start-up, without a board or
  // during animation does nothing.
  if (!bIsStarted || !verite || !is_edit_mode(mode)) return;
  // Triangle editing textures just the mesh triangles, leaving uncovered areas without picture;
  // the other edit modes use the two corner triangles to show the whole picture. The overlay is
  // the same in both.
  if (mode == MODE_EDIT_TRIANGLES)
    display_both_pictures(tr, pt[disp[0]], pt[disp[1]], numtriangles, ln, pt[disp[0]], pt[disp[1]], numlines,
                          numpoints, tripts, hilite);
  else
    display_both_pictures(c_tr, c_pt[disp[0]], c_pt[disp[1]], 2, ln, pt[disp[0]], pt[disp[1]], numlines, numpoints,
                          tripts, hilite);
  redline_PageFlip();
}

// --- animation -----------------------------------------------------------------------------

void set_solid(VL_Surface txt) {
  VL_SetSrcFunc(&cmdbuffer, 1);
  VL_SetBlendEnable(&cmdbuffer, 0);
  VL_InstallTextureMap(&cmdbuffer, txt, 0x10000, 0x10000);
}

void set_blend(VL_Surface txt, int32_t alpha) {
  VL_SetSrcFunc(&cmdbuffer, 2);
  VL_SetA(&cmdbuffer, alpha);
  VL_SetBlendEnable(&cmdbuffer, 1);
  VL_SetBlendSrcFunc(&cmdbuffer, 2);
  VL_SetBlendDstFunc(&cmdbuffer, 3);
  VL_InstallTextureMap(&cmdbuffer, txt, 0x10000, 0x10000);
}

int32_t morph_alpha(int frame, int nframes) {
  if (nframes <= 0) return 0;
  // Runs from 0 to 255 in 16.16: frame 5 of 10 gives 32768 * 255 = 8355840, which is 127.5.
  return static_cast<int32_t>((static_cast<int64_t>(frame) << 16) / nframes * 255);
}

static int32_t interpolate(int32_t a, int32_t b, int frame, int nframes) {
  // The step is truncated before it is multiplied, so the last frame can stop just short of b:
  // from 0 to 100 in 30 frames the step is 3 and the end is 90, in units of 1/65536 pixel.
  int64_t step = (static_cast<int64_t>(b) - a) / nframes;
  return clamp32(a + step * frame);
}

void render_triangle(const triangle* tp, const v_xy* p0, const v_xy* p1, int tri, int frame, int nframes,
                     int xoffset, int yoffset) {
  // Checked before any words are reserved, since interpolate divides by nframes and a later return
  // would leave reserved words unfilled.
  if (nframes <= 0) return;
  uint32_t* w = V_AddToCmdList(&cmdbuffer, 3 * vsize(VL_VTX_XYUV) + 1);
  if (!w) return;
  w[0] = 0x00020018;
  for (int k = 0; k < 3; ++k) {
    int n = tp[tri].v[k];
    int32_t x = interpolate(p0[n].x, p1[n].x, frame, nframes);
    int32_t y = interpolate(p0[n].y, p1[n].y, frame, nframes);
    w[1 + 4 * k] = static_cast<uint32_t>(screen_coord(x, xoffset));
    w[2 + 4 * k] = static_cast<uint32_t>(screen_coord(y, yoffset));
    // The texture position stays at the starting point while x and y travel, and this is what
    // stretches the image.
    w[3 + 4 * k] = static_cast<uint32_t>(p0[n].x);
    w[4 + 4 * k] = static_cast<uint32_t>(p0[n].y);
  }
}

void render_warping(const triangle* tp, const v_xy* p0, const v_xy* p1, int ntriangles, int frame, int nframes,
                    int xoffset, int yoffset) {
  if (!texture[0]) return;
  set_solid(texture[0]);
  for (int t = 0; t < ntriangles; ++t) render_triangle(tp, p0, p1, t, frame, nframes, xoffset, yoffset);
}

void render_morphing(const triangle* tp, const v_xy* p0, const v_xy* p1, int ntriangles, int frame, int nframes,
                     int xoffset, int yoffset) {
  // Both textures are needed; with one missing nothing is drawn, not even a plain warp.
  if (!texture[0] || !texture[1]) return;
  set_solid(texture[0]);
  for (int t = 0; t < ntriangles; ++t) render_triangle(tp, p0, p1, t, frame, nframes, xoffset, yoffset);
  set_blend(texture[1], morph_alpha(frame, nframes));
  // The second picture runs backwards so that both passes cover nearly the same shape: at frame 3
  // of 10 the first has gone 3/10 from p0 to p1, and this one 7/10 from p1 to p0. Its texture
  // positions come from p1, its own picture's points.
  for (int t = 0; t < ntriangles; ++t) render_triangle(tp, p1, p0, t, nframes - frame, nframes, xoffset, yoffset);
}

void display_animation(int frame) {
  if (!bIsStarted || !verite || is_edit_mode(mode)) return;
  // Every mode that is neither an edit mode nor MODE_WARP is drawn as a morph.
  if (mode == MODE_WARP)
    render_warping(tr, pt[disp[0]], pt[disp[1]], numtriangles, frame, frames, 8, 8);
  else
    render_morphing(tr, pt[disp[0]], pt[disp[1]], numtriangles, frame, frames, 8, 8);
  redline_PageFlip();
}
