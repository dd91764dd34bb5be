// A recording stand-in for the OpenGL calls the engine makes: the tests link
// it instead of libGL and look at the batches, the state each batch was
// drawn with, the texture uploads and the matrices.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace fakegl {

struct Vertex {
  std::array<float, 3> pos;
  std::array<float, 2> tex;
  std::array<float, 4> color;
};

struct Batch {
  GLenum mode = 0;
  bool blend = false;
  GLenum blend_src = 0, blend_dst = 0;
  GLint env_mode = 0;
  bool texture_2d = false;
  GLuint texture = 0;
  GLenum depth_func = 0;
  std::vector<Vertex> vertices;
};

struct TexParams {
  GLint wrap_s = GL_REPEAT, wrap_t = GL_REPEAT;
  GLint mag = GL_LINEAR, min = GL_NEAREST_MIPMAP_LINEAR;
};

struct Upload {
  GLuint texture = 0;
  GLint level = 0, internal = 0;
  GLsizei width = 0, height = 0;
  GLenum format = 0, type = 0;
  bool has_pixels = false;
  std::vector<uint8_t> first_bytes;  // up to 6 bytes of the pixels
  TexParams params;
  GLint unpack_alignment = 4;
};

using Matrix = std::array<double, 16>;  // column-major, as OpenGL keeps it

struct State {
  std::set<GLenum> enabled;
  GLenum blend_src = GL_ONE, blend_dst = GL_ZERO;
  GLint env_mode = GL_MODULATE;
  GLuint bound = 0;
  GLenum depth_func = GL_LESS;
  std::array<float, 4> color{1, 1, 1, 1};
  std::array<float, 2> tex{0, 0};
  GLenum matrix_mode = GL_MODELVIEW;
  std::vector<Matrix> projection, modelview;  // the stacks, top last
  std::vector<Batch> batches;
  bool in_begin = false;
  std::vector<Upload> uploads;
  std::vector<GLsizei> gen_calls;  // the count of every glGenTextures call
  GLuint next_name = 1;
  std::map<GLuint, TexParams> params;
  GLint unpack_alignment = 4;
  GLenum front_face = GL_CCW, cull_face = GL_BACK, shade_model = GL_SMOOTH;
  GLenum perspective_hint = GL_DONT_CARE;
  std::array<float, 4> clear_color{0, 0, 0, 0};
  int misuse = 0;  // calls that are errors in OpenGL (nesting, stack underflow)
  bool enabled_now(GLenum cap) const { return enabled.count(cap) != 0; }
};

State& state();
void reset();
// Normalised device coordinates of a point through the current projection
// and modelview matrices; w <= 0 (behind the eye) gives w in the result.
std::array<double, 4> project(double x, double y, double z);

}  // namespace fakegl
