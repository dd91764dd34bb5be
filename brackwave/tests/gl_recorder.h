// A stand-in for OpenGL behind the render layer: it keeps the state the
// game asks for and what it draws, and needs no window.
#pragma once

#include "render.h"

#include <map>
#include <vector>

// The installed calls capture nothing and find their recorder through Current(), so one recorder
// is active at a time: the last one installed. It has to outlive its use by the render layer,
// because nothing here clears the pointer.
struct GlRecorder {
  // The texture matrix as far as the game uses it (scales and translations
  // in s and t): s' = ss * s + st, t' = ts * t + tt.
  struct TexMatrix {
    float ss = 1, st = 0, ts = 1, tt = 0;
  };
  // A snapshot of the state at Begin. Later state changes don't touch it; only the vertex count
  // still grows.
  struct Primitive {
    GLenum mode;
    int vertices = 0;
    bool blend, texture, fog, cull, depth;
    GLuint texture2d;
    bool compiling;
    TexMatrix tex = {};
  };
  std::map<GLenum, bool> enabled;
  GLint fogMode = 0;
  GLenum blendSrc = 0, blendDst = 0, frontFace = 0, cullFace = 0, matrixMode = GL_MODELVIEW;
  std::vector<Primitive> primitives;
  std::vector<std::vector<float>> colours;
  std::vector<GLuint> listsCompiled, listsCalled;
  std::vector<Primitive> callStates;  // the state at each list call (mode = list id)
  std::vector<double> perspective;
  float clearColour[4] = {};
  GLuint bound = 0;
  bool compiling = false;
  // Begin adds one and End takes one away, so 0 after drawing means that they were paired.
  int open = 0;
  int depth[4] = {};  // matrix stack depth per mode: modelview, projection, texture
  int TexImages = 0;
  // Holds at least one matrix at all times, which is what makes back() valid in the calls below.
  std::vector<TexMatrix> texStack{TexMatrix{}};

  // Returns a reference so that Install can assign to it. It is null until the first Install.
  static GlRecorder*& Current() {
    static GlRecorder* r = nullptr;
    return r;
  }
  // Looks up without inserting; a capability that was never enabled or disabled reads as off.
  bool On(GLenum cap) const {
    auto it = enabled.find(cap);
    return it != enabled.end() && it->second;
  }
  // Any mode other than modelview and projection counts as texture.
  int& Stack() { return depth[matrixMode == GL_MODELVIEW ? 0 : matrixMode == GL_PROJECTION ? 1 : 2]; }
  long Count(GLenum mode) const {
    long n = 0;
    for (const auto& p : primitives) n += p.mode == mode;
    return n;
  }

  // Points the render layer at this recorder.
  void Install() {
    Current() = this;
    RenderGl& gl = RenderCalls();
    gl.Enable = [](GLenum c) { R().enabled[c] = true; };
    gl.Disable = [](GLenum c) { R().enabled[c] = false; };
    gl.BlendFunc = [](GLenum s, GLenum d) { R().blendSrc = s; R().blendDst = d; };
    gl.Fogi = [](GLenum p, GLint v) { if (p == GL_FOG_MODE) R().fogMode = v; };
    gl.Fogf = [](GLenum, GLfloat) {};
    gl.Fogfv = [](GLenum, const GLfloat*) {};
    gl.CullFace = [](GLenum m) { R().cullFace = m; };
    gl.FrontFace = [](GLenum m) { R().frontFace = m; };
    gl.Begin = [](GLenum m) {
      GlRecorder& r = R();
      // The values follow the order of Primitive's fields, so a field added or moved there must be
      // changed here and in CallList too.
      r.primitives.push_back({m, 0, r.On(GL_BLEND), r.On(GL_TEXTURE_2D), r.On(GL_FOG), r.On(GL_CULL_FACE),
                              r.On(GL_DEPTH_TEST), r.bound, r.compiling, r.texStack.back()});
      r.open++;
    };
    gl.End = [] { R().open--; };
    gl.Color4f = [](GLfloat a, GLfloat b, GLfloat c, GLfloat d) { R().colours.push_back({a, b, c, d}); };
    gl.TexCoord2f = [](GLfloat, GLfloat) {};
    // Counts towards the latest primitive, so a Begin must have come before.
    gl.Vertex3f = [](GLfloat, GLfloat, GLfloat) { R().primitives.back().vertices++; };
    gl.Clear = [](GLbitfield) {};
    gl.ClearColor = [](GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
      GlRecorder& r = R();
      r.clearColour[0] = a; r.clearColour[1] = b; r.clearColour[2] = c; r.clearColour[3] = d;
    };
    gl.Viewport = [](GLint, GLint, GLsizei, GLsizei) {};
    gl.Finish = [] {};
    gl.MatrixMode = [](GLenum m) { R().matrixMode = m; };
    gl.LoadIdentity = [] {
      // Only the texture matrix has its values tracked; for the other modes just the stack depth
      // is kept.
      if (R().matrixMode == GL_TEXTURE) R().texStack.back() = TexMatrix{};
    };
    gl.PushMatrix = [] {
      GlRecorder& r = R();
      r.Stack()++;
      if (r.matrixMode == GL_TEXTURE) r.texStack.push_back(r.texStack.back());
    };
    gl.PopMatrix = [] {
      GlRecorder& r = R();
      r.Stack()--;
      // The last matrix stays even on a pop too many. The depth counter still goes down, so the
      // imbalance shows there as a negative number.
      if (r.matrixMode == GL_TEXTURE && r.texStack.size() > 1) r.texStack.pop_back();
    };
    gl.Perspective = [](GLdouble f, GLdouble a, GLdouble n, GLdouble z) { R().perspective = {f, a, n, z}; };
    gl.Rotatef = [](GLfloat, GLfloat, GLfloat, GLfloat) {};
    gl.Translatef = [](GLfloat x, GLfloat y, GLfloat) {
      if (R().matrixMode != GL_TEXTURE) return;
      TexMatrix& m = R().texStack.back();
      // The translation applies before the scale already in the matrix, as in OpenGL: after a
      // scale of 0.1, moving by 2 adds 0.2 to st. For the same reason Scalef leaves st and tt
      // alone.
      m.st += m.ss * x;
      m.tt += m.ts * y;
    };
    gl.Scalef = [](GLfloat x, GLfloat y, GLfloat) {
      if (R().matrixMode != GL_TEXTURE) return;
      TexMatrix& m = R().texStack.back();
      m.ss *= x;
      m.ts *= y;
    };
    // Drawing inside a list is recorded once, with compiling set. CallList doesn't repeat those
    // primitives; it notes the id and the state at the call.
    gl.NewList = [](GLuint id, GLenum) { R().listsCompiled.push_back(id); R().compiling = true; };
    gl.EndList = [] { R().compiling = false; };
    gl.CallList = [](GLuint id) {
      GlRecorder& r = R();
      r.listsCalled.push_back(id);
      r.callStates.push_back({id, 0, r.On(GL_BLEND), r.On(GL_TEXTURE_2D), r.On(GL_FOG), r.On(GL_CULL_FACE),
                              r.On(GL_DEPTH_TEST), r.bound, r.compiling, r.texStack.back()});
    };
    gl.BindTexture = [](GLenum, GLuint id) { R().bound = id; };
    gl.PointSize = [](GLfloat) {};
    gl.LineWidth = [](GLfloat) {};
    gl.PixelStorei = [](GLenum, GLint) {};
    gl.TexImage2D = [](GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) { R().TexImages++; };
    gl.TexParameteri = [](GLenum, GLenum, GLint) {};
  }

 private:
  static GlRecorder& R() { return *Current(); }
};
