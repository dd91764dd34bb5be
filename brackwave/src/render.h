// The small drawing layer over OpenGL 1.1 and GLU: vertices and primitives
// in immediate mode, render state by numeric mode codes, a global colour
// and three option bits (transparency, texturing, fog).
#pragma once

#include <GL/gl.h>

// One corner as Emit reads it. The colour is used in kColorVertex mode and ignored in the other
// two.
struct Vertex {
  float x, y, z;
  float u, v;
  float r, g, b, a;
};

// Mode codes.
enum : int {
  // The groups do not overlap, so a code handed to the wrong setter matches no case there:
  // SetDepthMode(32) does nothing.
  kBlendOpaque = 32, kBlendOn = 33, kBlendOptional = 34, kBlendOrSkip = 35,
  kBlendFuncAlpha = 40,
  kDepthOff = 48, kDepthOn = 49,
  kTextureOn = 64, kTextureOff = 65, kTextureOptional = 66,
  kColorVertex = 80, kColorWhite = 81, kColorGlobal = 82,
  kFogOff = 96, kFogLinear = 97, kFogExp = 98,
  kCullOff = 112, kCullCcw = 113, kCullCw = 114,
};
// Bits to be combined: the layer starts with 7, all three on, and clearing fog leaves 3.
enum : int { kOptionBlend = 1, kOptionTexture = 2, kOptionFog = 4 };

void DrawTriangles(int n, const Vertex* v);
void DrawTriangleStrip(int n, const Vertex* v);
void DrawTriangleFan(int n, const Vertex* v);
void DrawQuads(int n, const Vertex* v);
void DrawPoints(int n, const Vertex* v);
void DrawLines(int n, const Vertex* v);

// Writes into the caller's vertex and returns the same pointer, so calls can be nested.
Vertex* SetVertexPosition(Vertex* v, float x, float y, float z);
Vertex* SetVertexTexCoord(Vertex* v, float u, float t);
Vertex* SetVertexColor(Vertex* v, float r, float g, float b, float a);

// With the blend option off, kBlendOptional draws solid and kBlendOrSkip draws nothing.
void SetBlendMode(int code);
void SetDepthMode(int code);
void SetTextureMode(int code);
void SetColorMode(int code);
void SetCullMode(int code);
void SetFogMode(int code);
void SetBlendFunction(int code);

// Takes effect at the next primitive drawn in kColorGlobal mode; no GL call is made here.
void SetGlobalColor(float r, float g, float b, float a);
void ToggleOptions(int bits);
void EnableOptions(int bits);
void DisableOptions(int bits);
void InitRenderer();
void ResetRenderModes();

int GetOptionBits();
// The codes are the last ones asked for, not what GL has enabled: kFogLinear stays recorded while
// the fog option is off.
int GetBlendCode();
int GetTextureCode();
int GetFogCode();
int GetColorCode();
bool PrimitivesSkipped();

void ClearScreen();
void SetClearColor(float r, float g, float b, float a);
void SetViewport(int x, int y, int width, int height);
void FinishFrame();
void SetMatrixMode(int m);
void LoadIdentity();
void PushMatrix();
void PopMatrix();
// Multiplies the current matrix, so select projection and load the identity first, as SetupCamera
// does.
void SetPerspective(float fovy, float aspect, float zNear, float zFar);
void RotateX(float degrees);
void RotateY(float degrees);
void RotateZ(float degrees);
void Translate(float x, float y, float z);
void Scale(float x, float y, float z);
// Ids 1 and 2 are taken by the sea floor and the water in scene.cpp.
void BeginList(unsigned id);
void EndList();
void CallList(unsigned id);
void BindTexture(unsigned id);
void SetPointSize(float size);
void SetLineWidth(float width);
void SetFogColor(float r, float g, float b, float a);
void SetFogStart(float d);
void SetFogEnd(float d);
void SetFogDensity(float d);

// Every OpenGL and GLU entry point the game calls goes through this table,
// so tests can point them at a recorder and run without a window.
struct RenderGl {
  // A replacement table must fill each entry the code under test reaches, as the calls are made
  // without a null check.
  void (*Enable)(GLenum);
  void (*Disable)(GLenum);
  void (*BlendFunc)(GLenum, GLenum);
  void (*Fogi)(GLenum, GLint);
  void (*Fogf)(GLenum, GLfloat);
  void (*Fogfv)(GLenum, const GLfloat*);
  void (*CullFace)(GLenum);
  void (*FrontFace)(GLenum);
  void (*Begin)(GLenum);
  void (*End)();
  void (*Color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*TexCoord2f)(GLfloat, GLfloat);
  void (*Vertex3f)(GLfloat, GLfloat, GLfloat);
  void (*Clear)(GLbitfield);
  void (*ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
  void (*Finish)();
  void (*MatrixMode)(GLenum);
  void (*LoadIdentity)();
  void (*PushMatrix)();
  void (*PopMatrix)();
  // Takes the arguments of gluPerspective: vertical field of view in degrees, width over height,
  // then near and far distance, both above zero.
  void (*Perspective)(GLdouble, GLdouble, GLdouble, GLdouble);
  void (*Rotatef)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*Translatef)(GLfloat, GLfloat, GLfloat);
  void (*Scalef)(GLfloat, GLfloat, GLfloat);
  void (*NewList)(GLuint, GLenum);
  void (*EndList)();
  void (*CallList)(GLuint);
  void (*BindTexture)(GLenum, GLuint);
  void (*PointSize)(GLfloat);
  void (*LineWidth)(GLfloat);
  void (*PixelStorei)(GLenum, GLint);
  void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*TexParameteri)(GLenum, GLenum, GLint);
};
// Returns the live table, so an assignment through the reference affects the next call.
RenderGl& RenderCalls();
// Back to the real OpenGL calls and the start values of the layer.
void ResetRenderLayer();
