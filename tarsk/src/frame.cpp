// The board connection of the ribbon show: the command-buffer ring, the
// display surface, and the commands of one frame.
#include <cstdlib>
#include <cstring>

#include "control.h"
#include "ribbon.h"

V_Handle ribbon_verite = nullptr;
V_CmdBuffer ribbon_cmdbufs[RIBBON_CMDBUFS];
int ribbon_cmdbuf_index = 0;
V_CmdBuffer ribbon_cmdbuffer = nullptr;
VL_Surface ribbon_display = nullptr;
int desktop_width = 0;
int desktop_height = 0;
const char* texture_file_name = "";
VL_SetSpecularEnable_t VL_SetSpecularEnable = nullptr;
VL_SetSpecularColorRGB_t VL_SetSpecularColorRGB = nullptr;
ribbon_vertex* ribbon_strip = nullptr;
background_vertex* background_quad = nullptr;


// Must run before the board is opened and before any ribbon is built, since the surface size and
// the projection both come from these values. A 960 x 720 desktop gives centre (480, 360) and
// scale 2.
void set_desktop_size(int width, int height) {
  desktop_width = width;
  desktop_height = height;
  screen_centre_x = float(desktop_width / 2);
  screen_centre_y = float(desktop_height / 2);
  sheet_scale = float(desktop_width) / 480.0f;
}

// Serves both as the callback of every ring buffer and as a direct call at the end of the
// background. It updates the global current buffer itself, so direct callers may ignore the
// result.
V_CmdBuffer ribbon_issue_commands(V_Handle board, V_CmdBuffer buffer) {
  V_IssueCmdBufferAsync(board, buffer);
  ribbon_cmdbuf_index = (ribbon_cmdbuf_index + 1) % RIBBON_CMDBUFS;
  ribbon_cmdbuffer = ribbon_cmdbufs[ribbon_cmdbuf_index];
  // The issue does not wait for the board, so the next buffer may still hold commands from the
  // last trip round the ring. Recording into it before the board has finished would overwrite
  // them.
  while (V_QueryCmdBuffer(board, ribbon_cmdbuffer) == V_CMDBUF_BUSY) {
  }
  return ribbon_cmdbuffer;
}

void ribbon_clear() {
  VL_FillBuffer(&ribbon_cmdbuffer, ribbon_display, 1, 0, 0, desktop_width, desktop_height, 0);
  VL_FillBuffer(&ribbon_cmdbuffer, ribbon_display, 2, 0, 0, desktop_width, desktop_height, 0);
}

// Each step relies on the ones before it, and set_desktop_size must already have run. After a
// failure the globals show how far it got, which is what ribbon_release_board tests.
int ribbon_open_board(void* window) {
  if (VL_OpenVerite(window, &ribbon_verite) != VL_SUCCESS) {
    // A null handle keeps the release from closing a board that never opened.
    ribbon_verite = nullptr;
    return 0;
  }
  V_SetDisplayType(ribbon_verite, 1);
  for (V_CmdBuffer& b : ribbon_cmdbufs) {
    b = V_CreateCmdBuffer(ribbon_verite, 1024, 4096);
    V_SetCmdBufferCallBack(b, ribbon_issue_commands);
  }
  ribbon_cmdbuf_index = 0;
  ribbon_cmdbuffer = ribbon_cmdbufs[0];

  // The tests run left to right and stop at the first failure, so neither buffer is installed from
  // a surface that was not created.
  if (VL_CreateSurface(ribbon_verite, &ribbon_display, 3, 3, 4, desktop_width, desktop_height) != VL_SUCCESS ||
      VL_InstallDstBuffer(&ribbon_cmdbuffer, ribbon_display) != VL_SUCCESS ||
      VL_InstallZBuffer(&ribbon_cmdbuffer, ribbon_display) != VL_SUCCESS)
    return 0;
  const char* ext = VL_GetExtensions(ribbon_verite);
  // The spaces on both sides make this match the whole word, not part of a longer extension name.
  if (!ext || !std::strstr(ext, " Specular ")) return 0;
  VL_SetSpecularEnable = reinterpret_cast<VL_SetSpecularEnable_t>(VL_GetExtensionFunction("VL_SetSpecularEnable"));
  VL_SetSpecularColorRGB =
      reinterpret_cast<VL_SetSpecularColorRGB_t>(VL_GetExtensionFunction("VL_SetSpecularColorRGB"));
  // Only this entry point is required, because every frame calls it.
  if (!VL_SetSpecularEnable) return 0;
  VL_SetZBufWrMode(&ribbon_cmdbuffer, 1);
  VL_SetZBufMode(&ribbon_cmdbuffer, 4);
  VL_SetSOffset(&ribbon_cmdbuffer, -32768);
  VL_SetTOffset(&ribbon_cmdbuffer, -32768);

  // The display is grabbed only when the picture cannot be loaded. The stars have no such
  // fallback.
  if (!load_picture_texture() && !grab_display_texture()) return 0;
  if (!load_stars_texture()) return 0;
  ribbon_strip = static_cast<ribbon_vertex*>(std::malloc(sizeof(ribbon_vertex) * RIBBON_STRIP_VERTICES));
  background_quad = static_cast<background_vertex*>(std::malloc(sizeof(background_vertex) * 4));
  if (!ribbon_strip || !background_quad) return 0;
  return 1;
}

// Also works after a partial opening, as the handles are tested before use. The order matters:
// buffers finish first, then the surface and textures they refer to go, and the board closes last
// because the earlier calls need its handle.
void ribbon_release_board() {
  std::free(ribbon_strip);
  std::free(background_quad);
  ribbon_strip = nullptr;
  background_quad = nullptr;
  if (ribbon_cmdbuffer) {
    // The board may still be carrying out issued buffers.
    for (V_CmdBuffer b : ribbon_cmdbufs)
      while (b && V_QueryCmdBuffer(ribbon_verite, b) != V_CMDBUF_DONE) {
      }
    for (V_CmdBuffer& b : ribbon_cmdbufs) {
      if (b) V_DestroyCmdBuffer(ribbon_verite, b);
      b = nullptr;
    }
    ribbon_cmdbuffer = nullptr;
  }
  if (ribbon_display) VL_DestroySurface(ribbon_verite, ribbon_display);
  ribbon_display = nullptr;
  release_textures();
  if (ribbon_verite) VL_CloseVerite(ribbon_verite);
  ribbon_verite = nullptr;
}

// One fading copy of ribbon i, `offset` behind it.
static void ribbon_ghost(int i, float offset, uint32_t colour) {
  // All of this state is set again for each copy because draw_ribbon ends with blending off, Z
  // writing on and the source pointing at the display.
  VL_SetFGColorARGB(&ribbon_cmdbuffer, colour);
  VL_InstallTextureMap(&ribbon_cmdbuffer, ribbon_texture);
  VL_SetBlendEnable(&ribbon_cmdbuffer, 1);
  VL_SetBlendSrcFunc(&ribbon_cmdbuffer, 2);
  VL_SetBlendDstFunc(&ribbon_cmdbuffer, 3);
  VL_SetZBufWrMode(&ribbon_cmdbuffer, 0);
  VL_SetSrcFunc(&ribbon_cmdbuffer, 3);
  draw_ribbon(ribbon_phase(ribbon_angle - offset, i));
}

// Layers the picture from back to front: background without depth, then solid ribbons with depth,
// then the blended trail over them. Only the background is issued explicitly here; the later
// commands stay in the current buffer until the callback or the caller issues them.
void ribbon_draw_frame(long now) {
  const float dt = advance_frame(now);

  VL_InstallTextureMap(&ribbon_cmdbuffer, stars_texture);
  VL_SetSrcFunc(&ribbon_cmdbuffer, 3);
  VL_SetSpecularEnable(&ribbon_cmdbuffer, 1);
  VL_SetZBufWrMode(&ribbon_cmdbuffer, 0);
  VL_SetZBufMode(&ribbon_cmdbuffer, 0);
  draw_background(dt);
  ribbon_issue_commands(ribbon_verite, ribbon_cmdbuffer);

  VL_SetZBufWrMode(&ribbon_cmdbuffer, 1);
  VL_SetZBufMode(&ribbon_cmdbuffer, 4);
  VL_SetSrcFunc(&ribbon_cmdbuffer, 3);
  VL_InstallTextureMap(&ribbon_cmdbuffer, ribbon_texture);
  VL_SetSpecularEnable(&ribbon_cmdbuffer, 1);

  // The Z buffer is cleared each frame so that ribbons are compared only with each other and not
  // with the previous frame.
  VL_FillBuffer(&ribbon_cmdbuffer, ribbon_display, 2, 0, 0, desktop_width, desktop_height, 0);
  for (int i = 0; i < ribbon_count; i++) {
    // The outline of the ribbon before has redirected the source to the display, so both settings
    // are needed on every pass.
    VL_SetSrcFunc(&ribbon_cmdbuffer, 3);
    VL_InstallTextureMap(&ribbon_cmdbuffer, ribbon_texture);
    draw_ribbon(ribbon_phase(ribbon_angle, i));
  }
  if (trail_enabled) {
    // The copy further behind is fainter: alpha 0x7F at 0.1 radians, 0x4F at 0.15.
    for (int i = 0; i < ribbon_count; i++) {
      ribbon_ghost(i, 0.1f, 0x7FFFFFFF);
      ribbon_ghost(i, 0.15f, 0x4FFFFFFF);
    }
    VL_SetBlendEnable(&ribbon_cmdbuffer, 0);
    VL_SetZBufWrMode(&ribbon_cmdbuffer, 1);
  }
}
