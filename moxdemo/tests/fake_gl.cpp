/*
 * Keeps one global state that the GL entry points change and the tests read back. State calls
 * overwrite the current values, glBegin copies them into a new batch, and glVertex3f adds vertices
 * to that batch with the current colour and texture coordinates. Matrix calls work on the top of
 * the selected stack, and project() runs a point through both tops. Since the state outlives a
 * test, reset() has to run before a test that counts batches or uploads.
 */
#include "fake_gl.h"

#include <cmath>
#include <cstring>

namespace fakegl {

namespace {
Matrix identity() {
  Matrix m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}
// Returns a * b. Element (row, c) sits at index c * 4 + row, so the translation of a matrix is in
// elements 12 to 14.
Matrix mul(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}
State g_state;
std::vector<Matrix>& stack() {
  // Any mode other than GL_PROJECTION selects the modelview stack.
  return g_state.matrix_mode == GL_PROJECTION ? g_state.projection : g_state.modelview;
}
// Multiplies on the right, as OpenGL does, so the transform issued last is applied to a vertex
// first.
void mult(const Matrix& m) { stack().back() = mul(stack().back(), m); }
}  // namespace

State& state() { return g_state; }

void reset() {
  g_state = State{};
  // A fresh State has empty stacks; each needs one matrix because the matrix calls use back()
  // without a check.
  g_state.projection = {identity()};
  g_state.modelview = {identity()};
}

std::array<double, 4> project(double x, double y, double z) {
  Matrix pm = mul(g_state.projection.back(), g_state.modelview.back());
  double in[4] = {x, y, z, 1}, out[4] = {0, 0, 0, 0};
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 4; ++k) out[row] += pm[k * 4 + row] * in[k];
  // Points with w <= 0 come back undivided, as dividing would mirror them or divide by zero.
  if (out[3] <= 0) return {out[0], out[1], out[2], out[3]};
  return {out[0] / out[3], out[1] / out[3], out[2] / out[3], out[3]};
}

// Runs reset() during static initialisation, so the stacks are usable before main. It must stay
// below g_state, which has to be constructed first.
static struct Init {
  Init() { reset(); }
} g_init;

}  // namespace fakegl

using fakegl::g_state;

extern "C" {

void glEnable(GLenum cap) { g_state.enabled.insert(cap); }
void glDisable(GLenum cap) { g_state.enabled.erase(cap); }
void glBlendFunc(GLenum s, GLenum d) { g_state.blend_src = s; g_state.blend_dst = d; }
void glTexEnvi(GLenum target, GLenum pname, GLint v) {
  if (target == GL_TEXTURE_ENV && pname == GL_TEXTURE_ENV_MODE) g_state.env_mode = v;
}
void glDepthFunc(GLenum f) { g_state.depth_func = f; }
void glBindTexture(GLenum, GLuint t) { g_state.bound = t; }
void glGenTextures(GLsizei n, GLuint* names) {
  g_state.gen_calls.push_back(n);
  // Names count up from 1: requests for three and then two give 1 to 3 and 4 to 5.
  for (GLsizei i = 0; i < n; ++i) names[i] = g_state.next_name++;
}
void glTexParameteri(GLenum, GLenum pname, GLint v) {
  // Parameters belong to the bound texture; the first access creates an entry with the OpenGL
  // defaults.
  auto& p = g_state.params[g_state.bound];
  if (pname == GL_TEXTURE_WRAP_S) p.wrap_s = v;
  if (pname == GL_TEXTURE_WRAP_T) p.wrap_t = v;
  if (pname == GL_TEXTURE_MAG_FILTER) p.mag = v;
  if (pname == GL_TEXTURE_MIN_FILTER) p.min = v;
}
void glPixelStorei(GLenum pname, GLint v) {
  if (pname == GL_UNPACK_ALIGNMENT) g_state.unpack_alignment = v;
}
void glTexImage2D(GLenum, GLint level, GLint internal, GLsizei w, GLsizei h, GLint, GLenum format,
                  GLenum type, const void* pixels) {
  fakegl::Upload u;
  u.texture = g_state.bound;
  u.level = level;
  u.internal = internal;
  u.width = w;
  u.height = h;
  u.format = format;
  u.type = type;
  u.has_pixels = pixels != nullptr;
  if (pixels && w > 0 && h > 0) {
    const auto* b = static_cast<const uint8_t*>(pixels);
    // Takes the smaller of the RGB size and 6: a 1 x 1 picture gives 3 bytes, a 2 x 1 picture 6.
    size_t n = static_cast<size_t>(w) * h * 3 < 6 ? static_cast<size_t>(w) * h * 3 : 6;
    u.first_bytes.assign(b, b + n);
  }
  // A copy made at upload time, so parameters set later do not show in this record.
  u.params = g_state.params[g_state.bound];
  u.unpack_alignment = g_state.unpack_alignment;
  g_state.uploads.push_back(u);
}
void glBegin(GLenum mode) {
  // A nested glBegin is counted but still opens a new batch.
  if (g_state.in_begin) ++g_state.misuse;
  g_state.in_begin = true;
  fakegl::Batch b;
  b.mode = mode;
  b.blend = g_state.enabled_now(GL_BLEND);
  b.blend_src = g_state.blend_src;
  b.blend_dst = g_state.blend_dst;
  b.env_mode = g_state.env_mode;
  b.texture_2d = g_state.enabled_now(GL_TEXTURE_2D);
  b.texture = g_state.bound;
  b.depth_func = g_state.depth_func;
  g_state.batches.push_back(b);
}
void glEnd(void) {
  if (!g_state.in_begin) ++g_state.misuse;
  g_state.in_begin = false;
}
void glTexCoord2f(GLfloat s, GLfloat t) { g_state.tex = {s, t}; }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { g_state.color = {r, g, b, a}; }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
  // A vertex outside glBegin and glEnd is counted and dropped.
  if (!g_state.in_begin || g_state.batches.empty()) {
    ++g_state.misuse;
    return;
  }
  g_state.batches.back().vertices.push_back({{x, y, z}, g_state.tex, g_state.color});
}
void glMatrixMode(GLenum m) { g_state.matrix_mode = m; }
void glLoadIdentity(void) { fakegl::stack().back() = fakegl::identity(); }
void glPushMatrix(void) { fakegl::stack().push_back(fakegl::stack().back()); }
void glPopMatrix(void) {
  // The last matrix is never popped, which keeps back() valid.
  if (fakegl::stack().size() <= 1) {
    ++g_state.misuse;
    return;
  }
  fakegl::stack().pop_back();
}
void glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  fakegl::Matrix m{};
  // For a half width of 4 and a near distance of 4 this is 8 / 8 = 1.
  m[0] = 2 * n / (r - l);
  m[5] = 2 * n / (t - b);
  m[8] = (r + l) / (r - l);
  m[9] = (t + b) / (t - b);
  m[10] = -(f + n) / (f - n);
  m[11] = -1;
  m[14] = -2 * f * n / (f - n);
  fakegl::mult(m);
}
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  // A zero axis has no direction, so the matrix is left alone.
  if (len == 0) return;
  double ux = x / len, uy = y / len, uz = z / len;
  double a = angle * M_PI / 180.0, c = std::cos(a), s = std::sin(a), k = 1 - c;
  fakegl::Matrix m = fakegl::identity();
  // Axis-angle rotation about the unit axis. For 180 degrees about (0, 1, 1), c is -1 and k is 2,
  // so x turns into -x while y and z change places.
  m[0] = ux * ux * k + c;      m[4] = ux * uy * k - uz * s; m[8] = ux * uz * k + uy * s;
  m[1] = uy * ux * k + uz * s; m[5] = uy * uy * k + c;      m[9] = uy * uz * k - ux * s;
  m[2] = ux * uz * k - uy * s; m[6] = uy * uz * k + ux * s; m[10] = uz * uz * k + c;
  fakegl::mult(m);
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  fakegl::Matrix m = fakegl::identity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  fakegl::mult(m);
}
void glScalef(GLfloat x, GLfloat y, GLfloat z) {
  fakegl::Matrix m = fakegl::identity();
  m[0] = x;
  m[5] = y;
  m[10] = z;
  fakegl::mult(m);
}
void glShadeModel(GLenum m) { g_state.shade_model = m; }
void glHint(GLenum target, GLenum mode) {
  if (target == GL_PERSPECTIVE_CORRECTION_HINT) g_state.perspective_hint = mode;
}
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) { g_state.clear_color = {r, g, b, a}; }
void glFrontFace(GLenum m) { g_state.front_face = m; }
void glCullFace(GLenum m) { g_state.cull_face = m; }

}  // extern "C"
