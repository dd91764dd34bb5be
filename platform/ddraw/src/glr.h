// The GL rasteriser behind the Direct3D device: an EGL context of its own
// (Mesa's surfaceless platform, else the X display), one framebuffer object
// per render target, textures, and draws of clip-space vertices.
#pragma once

#include <cstdint>
#include <vector>

namespace glr {

struct Target;  // FBO: RGBA8 colour texture + DEPTH_COMPONENT16

// False when no GL context can be made (logged once).
bool available();
// Lets go of the context (before other GL users on this thread, such as a
// dialog's window, run: they call it through plat::release_layer_gl());
// the next call makes it current again.
void release_current();
Target* create_target(int w, int h);
void destroy_target(Target* t);

// Colour rows top first, RGBA8.
void upload_color(Target* t, const uint8_t* rgba);
void read_color(Target* t, std::vector<uint8_t>& rgba);  // rows top first
// The colour as GL keeps it (RGBA8, rows bottom first) into `out`, which is
// sized to fit and kept by the caller from frame to frame.
void read_color_gl_rows(Target* t, std::vector<uint8_t>& out);
void clear(Target* t, int x, int y, int w, int h, bool color, const float rgba[4], bool depth, float z);
// Pixels (RGBA, rows top first) written as they are into the w x h rect at
// (x, y) (row 0 the top), those with alpha 0 left out: an unscaled blit,
// keyed or not. Depth is neither tested nor written.
void put_pixels(Target* t, int x, int y, int w, int h, const uint8_t* rgba);
// Depth of pixel (x, y) (row 0 the top), for tests.
float read_depth(Target* t, int x, int y);

unsigned create_texture();
void delete_texture(unsigned tex);
void upload_texture(unsigned tex, int w, int h, const uint8_t* rgba, bool has_alpha);

struct Vertex {
  float pos[4];  // GL clip coordinates
  float col[4];
  float specular[3];
  float uv[2];
};

struct State {
  int vp_x = 0, vp_y = 0, vp_w = 1, vp_h = 1;  // GL viewport (y from the bottom)
  unsigned texture = 0;                          // 0: untextured
  bool tex_alpha = false;
  bool tex_linear_mag = false, tex_linear_min = false, tex_wrap = true;
  bool modulate_alpha = false;                   // MODULATEALPHA, else MODULATE
  bool blend = false;
  int src_factor = 0, dst_factor = 0;            // GL enums
  bool depth_test = true, depth_write = true;
  int depth_func = 0;                            // GL enum
  int cull = 0;                                  // 0 none, 1 cull D3D-CCW, 2 cull D3D-CW
  bool flat = false;
  bool specular = false;
  bool line_smooth = false;
  bool dither = false;
};

// lines: pairs of vertices; else triangles.
void draw(Target* t, const State& s, bool lines, const std::vector<Vertex>& v);

}  // namespace glr
