/*
 * Turns mode codes and vertex arrays into OpenGL calls, made through the replaceable table Gl. The
 * setters translate a code into GL state; blend, texture and fog codes are also recorded so that a
 * change of the option bits can replay them at once. The Draw functions end in Emit, which picks
 * the vertex colour by the current colour mode and draws nothing while the skip flag is set.
 * InitRenderer must run with a current GL context before drawing, since it brings GL in line with
 * the start values held here.
 */
#include "render.h"

#include <GL/glu.h>

namespace {

void RealPerspective(GLdouble f, GLdouble a, GLdouble n, GLdouble z) { gluPerspective(f, a, n, z); }

// Filled by position, so the entries must keep the field order of RenderGl; several share a
// signature, and swapping those would still compile.
const RenderGl kRealGl = {
    glEnable,      glDisable,    glBlendFunc,  glFogi,        glFogf,       glFogfv,       glCullFace,
    glFrontFace,   glBegin,      glEnd,        glColor4f,     glTexCoord2f, glVertex3f,    glClear,
    glClearColor,  glViewport,   glFinish,     glMatrixMode,  glLoadIdentity, glPushMatrix, glPopMatrix,
    RealPerspective, glRotatef,  glTranslatef, glScalef,      glNewList,    glEndList,     glCallList,
    glBindTexture, glPointSize,  glLineWidth,  glPixelStorei, glTexImage2D, glTexParameteri,
};
// A copy, so a test can replace entries and ResetRenderLayer can still restore the real ones.
RenderGl Gl = kRealGl;

int BlendCode = 32;
int TextureCode = 64;
int FogCode = 96;
int ColorCode = 82;
float GlobalColor[4] = {1, 1, 1, 1};
int OptionBits = 7;
bool SkipPrimitives = false;

void Emit(GLenum mode, int count, const Vertex* v) {
  if (SkipPrimitives || count <= 0 || !v) return;
  Gl.Begin(mode);
  for (int i = 0; i < count; ++i) {
    const Vertex& p = v[i];
    // Colour and texture coordinates must come before Vertex3f, which takes the current values of
    // both. An unknown colour code sends no colour, leaving the last one in force.
    if (ColorCode == kColorVertex) Gl.Color4f(p.r, p.g, p.b, p.a);
    else if (ColorCode == kColorWhite) Gl.Color4f(1, 1, 1, 1);
    else if (ColorCode == kColorGlobal) Gl.Color4f(GlobalColor[0], GlobalColor[1], GlobalColor[2], GlobalColor[3]);
    Gl.TexCoord2f(p.u, p.v);
    Gl.Vertex3f(p.x, p.y, p.z);
  }
  Gl.End();
}

void BlendOn() {
  Gl.Enable(GL_BLEND);
  Gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

RenderGl& RenderCalls() { return Gl; }

void ResetRenderLayer() {
  Gl = kRealGl;
  BlendCode = 32;
  TextureCode = 64;
  FogCode = 96;
  ColorCode = 82;
  GlobalColor[0] = GlobalColor[1] = GlobalColor[2] = GlobalColor[3] = 1;
  OptionBits = 7;
  SkipPrimitives = false;
}

void DrawTriangles(int n, const Vertex* v) { Emit(GL_TRIANGLES, 3 * n, v); }
// With n = 0 a strip or fan still sends two vertices, too few for a triangle; the other kinds stop
// in Emit before Begin.
void DrawTriangleStrip(int n, const Vertex* v) { Emit(GL_TRIANGLE_STRIP, n + 2, v); }
void DrawTriangleFan(int n, const Vertex* v) { Emit(GL_TRIANGLE_FAN, n + 2, v); }
void DrawQuads(int n, const Vertex* v) { Emit(GL_QUADS, 4 * n, v); }
void DrawPoints(int n, const Vertex* v) { Emit(GL_POINTS, n, v); }
void DrawLines(int n, const Vertex* v) { Emit(GL_LINES, 2 * n, v); }

Vertex* SetVertexPosition(Vertex* v, float x, float y, float z) {
  v->x = x;
  v->y = y;
  v->z = z;
  return v;
}

Vertex* SetVertexTexCoord(Vertex* v, float u, float t) {
  v->u = u;
  v->v = t;
  return v;
}

Vertex* SetVertexColor(Vertex* v, float r, float g, float b, float a) {
  v->r = r;
  v->g = g;
  v->b = b;
  v->a = a;
  return v;
}

void SetBlendMode(int code) {
  // Recorded even when the code is unknown; such a code changes neither GL nor the skip flag.
  BlendCode = code;
  const bool option = OptionBits & kOptionBlend;
  switch (code) {
    case kBlendOpaque:
      Gl.Disable(GL_BLEND);
      SkipPrimitives = false;
      break;
    case kBlendOn:
      BlendOn();
      SkipPrimitives = false;
      break;
    case kBlendOptional:
      if (option) BlendOn(); else Gl.Disable(GL_BLEND);
      SkipPrimitives = false;
      break;
    case kBlendOrSkip:
      if (option) {
        BlendOn();
        SkipPrimitives = false;
      } else {
        Gl.Disable(GL_BLEND);
        // Holds back later primitives until a mode clears it, so a caller must choose another mode
        // when done, as DrawSun does with kBlendOpaque.
        SkipPrimitives = true;
      }
      break;
    default:
      break;
  }
}

void SetDepthMode(int code) {
  if (code == kDepthOff) Gl.Disable(GL_DEPTH_TEST);
  else if (code == kDepthOn) Gl.Enable(GL_DEPTH_TEST);
}

void SetTextureMode(int code) {
  TextureCode = code;
  if (code == kTextureOn) {
    Gl.Enable(GL_TEXTURE_2D);
  } else if (code == kTextureOff) {
    Gl.Disable(GL_TEXTURE_2D);
  } else if (code == kTextureOptional) {
    // With texturing switched off by the player nothing is textured.
    if (OptionBits & kOptionTexture) Gl.Enable(GL_TEXTURE_2D); else Gl.Disable(GL_TEXTURE_2D);
  }
}

void SetColorMode(int code) { ColorCode = code; }

// The code names the front winding; back faces are dropped. Cull codes are not recorded, so option
// changes do not touch them.
void SetCullMode(int code) {
  if (code == kCullOff) {
    Gl.Disable(GL_CULL_FACE);
  } else if (code == kCullCcw || code == kCullCw) {
    Gl.Enable(GL_CULL_FACE);
    Gl.CullFace(GL_BACK);
    Gl.FrontFace(code == kCullCcw ? GL_CCW : GL_CW);
  }
}

void SetFogMode(int code) {
  FogCode = code;
  if (code == kFogOff) {
    Gl.Disable(GL_FOG);
  } else if (code == kFogLinear || code == kFogExp) {
    // With fog switched off by the player there is no fog at all.
    if (OptionBits & kOptionFog) Gl.Enable(GL_FOG); else Gl.Disable(GL_FOG);
    Gl.Fogi(GL_FOG_MODE, code == kFogLinear ? GL_LINEAR : GL_EXP);
  }
}

void SetBlendFunction(int code) {
  if (code == kBlendFuncAlpha) Gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void SetGlobalColor(float r, float g, float b, float a) {
  GlobalColor[0] = r;
  GlobalColor[1] = g;
  GlobalColor[2] = b;
  GlobalColor[3] = a;
}

// Runs the three setters again with their last codes, so new option bits act at once: with
// kBlendOptional in force, clearing kOptionBlend turns GL blending off here.
static void ApplyRecordedCodes() {
  SetBlendMode(BlendCode);
  SetTextureMode(TextureCode);
  SetFogMode(FogCode);
}

void EnableOptions(int bits) {
  OptionBits |= bits;
  ApplyRecordedCodes();
}

void DisableOptions(int bits) {
  OptionBits &= ~bits;
  ApplyRecordedCodes();
}

void ToggleOptions(int bits) {
  // With several bits, one set bit is enough to clear them all: option bits 5 and an argument of 3
  // give 4.
  if (OptionBits & bits) DisableOptions(bits); else EnableOptions(bits);
}

// Leaves option bits and culling alone; InitRenderer sets culling itself.
void ResetRenderModes() {
  SetBlendMode(kBlendOpaque);
  Gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  Gl.Enable(GL_DEPTH_TEST);
  SetTextureMode(kTextureOn);
  SetColorMode(kColorGlobal);
  SetFogMode(kFogOff);
  SetGlobalColor(1, 1, 1, 1);
}

void InitRenderer() {
  ResetRenderModes();
  Gl.MatrixMode(GL_MODELVIEW);
  Gl.LoadIdentity();
  Gl.Enable(GL_DEPTH_TEST);
  Gl.Enable(GL_LINE_SMOOTH);
  Gl.Enable(GL_POINT_SMOOTH);
  Gl.Enable(GL_CULL_FACE);
  Gl.CullFace(GL_BACK);
  Gl.FrontFace(GL_CCW);
}

int GetOptionBits() { return OptionBits; }
int GetBlendCode() { return BlendCode; }
int GetTextureCode() { return TextureCode; }
int GetFogCode() { return FogCode; }
int GetColorCode() { return ColorCode; }
bool PrimitivesSkipped() { return SkipPrimitives; }

void ClearScreen() { Gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
void SetClearColor(float r, float g, float b, float a) { Gl.ClearColor(r, g, b, a); }
void SetViewport(int x, int y, int width, int height) { Gl.Viewport(x, y, width, height); }
void FinishFrame() { Gl.Finish(); }

// 1 is modelview, 2 projection, 3 texture; other numbers change nothing. Push, pop, load, rotate,
// translate and scale act on the stack chosen last, so code that leaves 1 should return to it.
void SetMatrixMode(int m) {
  if (m == 1) Gl.MatrixMode(GL_MODELVIEW);
  else if (m == 2) Gl.MatrixMode(GL_PROJECTION);
  else if (m == 3) Gl.MatrixMode(GL_TEXTURE);
}

void LoadIdentity() { Gl.LoadIdentity(); }
void PushMatrix() { Gl.PushMatrix(); }
void PopMatrix() { Gl.PopMatrix(); }
void SetPerspective(float fovy, float aspect, float zNear, float zFar) { Gl.Perspective(fovy, aspect, zNear, zFar); }
// Transforms multiply from the right, so the one called last acts on the vertices first.
void RotateX(float degrees) { Gl.Rotatef(degrees, 1, 0, 0); }
void RotateY(float degrees) { Gl.Rotatef(degrees, 0, 1, 0); }
void RotateZ(float degrees) { Gl.Rotatef(degrees, 0, 0, 1); }
void Translate(float x, float y, float z) { Gl.Translatef(x, y, z); }
void Scale(float x, float y, float z) { Gl.Scalef(x, y, z); }
// Records without drawing; CallList has to follow EndList for anything to appear. Layer variables
// such as the colour code are not part of the list and change at once.
void BeginList(unsigned id) { Gl.NewList(id, GL_COMPILE); }
void EndList() { Gl.EndList(); }
void CallList(unsigned id) { Gl.CallList(id); }
void BindTexture(unsigned id) { Gl.BindTexture(GL_TEXTURE_2D, id); }
void SetPointSize(float size) { Gl.PointSize(size); }
void SetLineWidth(float width) { Gl.LineWidth(width); }

void SetFogColor(float r, float g, float b, float a) {
  GLfloat c[4] = {r, g, b, a};
  Gl.Fogfv(GL_FOG_COLOR, c);
}

void SetFogStart(float d) { Gl.Fogf(GL_FOG_START, d); }
void SetFogEnd(float d) { Gl.Fogf(GL_FOG_END, d); }
void SetFogDensity(float d) { Gl.Fogf(GL_FOG_DENSITY, d); }
