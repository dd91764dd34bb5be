/*
 * Checks how the render layer turns the game's numeric mode codes and option bits into OpenGL
 * state and primitives. Each test sets codes, perhaps draws something, and then reads the recorder
 * that stands in for OpenGL. Option bit 1 governs transparency, 2 texturing and 4 fog; a code is
 * remembered even while its option holds it back, so switching the option on again brings the
 * effect back.
 */
#include "gl_recorder.h"
#include "render.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

class RenderTest : public ::testing::Test {
 protected:
  GlRecorder r;
  void SetUp() override {
    ResetRenderLayer();
    r.Install();
    // Comes after Install so that the recorder sees the start modes being set.
    ResetRenderModes();
  }
  void TearDown() override { ResetRenderLayer(); }
  bool On(GLenum cap) { return r.On(cap); }
  // Tries to draw one quad and returns how many primitives were begun: 0 while drawing is skipped.
  int DrawOne() {
    Vertex v[4] = {};
    size_t before = r.primitives.size();
    DrawQuads(1, v);
    return static_cast<int>(r.primitives.size() - before);
  }
};

TEST_F(RenderTest, StartModes) {
  EXPECT_FALSE(On(GL_BLEND));
  EXPECT_TRUE(On(GL_DEPTH_TEST));
  EXPECT_TRUE(On(GL_TEXTURE_2D));
  EXPECT_FALSE(On(GL_FOG));
  EXPECT_EQ(r.blendSrc, static_cast<GLenum>(GL_SRC_ALPHA));
  EXPECT_EQ(r.blendDst, static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
  EXPECT_EQ(GetOptionBits(), 7);
  EXPECT_EQ(GetColorCode(), 82);
}

TEST_F(RenderTest, BlendCodesUnderTheTransparencyOption) {
  // With the option off, 33 still blends, 34 is drawn opaque and 35 isn't drawn at all.
  struct Case { int options, code; bool blend, drawn; } cases[] = {
      {7, 32, false, true}, {7, 33, true, true},  {7, 34, true, true},   {7, 35, true, true},
      {6, 32, false, true}, {6, 33, true, true},  {6, 34, false, true},  {6, 35, false, false},
  };
  for (const auto& c : cases) {
    if (c.options & 1) EnableOptions(1); else DisableOptions(1);
    // Clears the blending or skipping left by the row before.
    SetBlendMode(32);
    SetBlendMode(c.code);
    EXPECT_EQ(On(GL_BLEND), c.blend) << c.options << "/" << c.code;
    EXPECT_EQ(DrawOne(), c.drawn ? 1 : 0) << c.options << "/" << c.code;
    EXPECT_EQ(GetBlendCode(), c.code);
  }
  // Skipping ends with the next opaque code.
  DisableOptions(1);
  SetBlendMode(35);
  EXPECT_EQ(DrawOne(), 0);
  SetBlendMode(32);
  EXPECT_EQ(DrawOne(), 1);
  // An unknown code is only recorded.
  SetBlendMode(35);
  // The skip set by 35 stays in force, since 77 changes no state.
  SetBlendMode(77);
  EXPECT_EQ(GetBlendCode(), 77);
  EXPECT_TRUE(PrimitivesSkipped());
}

TEST_F(RenderTest, TextureAndFogCodesUnderTheirOptions) {
  // Code 64 textures whatever the option says, while 66 needs bit 2. Both fog codes need bit 4,
  // but their fog mode is sent even when fog stays off, as the rows with options 3 show.
  struct Case { int options, texCode, fogCode; bool texture, fog; GLint mode; } cases[] = {
      {7, 64, 96, true, false, 0},       {7, 65, 97, false, true, GL_LINEAR},
      {7, 66, 98, true, true, GL_EXP},   {5, 66, 97, false, true, GL_LINEAR},
      {5, 64, 98, true, true, GL_EXP},   {3, 66, 97, true, false, GL_LINEAR},
      {3, 66, 98, true, false, GL_EXP},  {1, 66, 96, false, false, 0},
  };
  for (const auto& c : cases) {
    EnableOptions(7);
    SetTextureMode(64);
    SetFogMode(97);  // both on before: the codes must switch them off themselves
    // Forgets the mode that 97 has just set, so the value checked below comes from this row's
    // code.
    r.fogMode = 0;
    // Switches off what the row leaves out: options 5 gives 7 & ~5 = 2, texturing.
    DisableOptions(7 & ~c.options);
    SetTextureMode(c.texCode);
    SetFogMode(c.fogCode);
    EXPECT_EQ(On(GL_TEXTURE_2D), c.texture) << c.options << "/" << c.texCode;
    EXPECT_EQ(On(GL_FOG), c.fog) << c.options << "/" << c.fogCode;
    if (c.mode) {
      EXPECT_EQ(r.fogMode, c.mode) << c.options << "/" << c.fogCode;
    }
  }
}

TEST_F(RenderTest, TogglingReappliesTheRecordedCodes) {
  SetFogMode(97);
  EXPECT_TRUE(On(GL_FOG));
  ToggleOptions(4);
  EXPECT_EQ(GetOptionBits(), 3);
  EXPECT_FALSE(On(GL_FOG));
  ToggleOptions(4);
  EXPECT_EQ(GetOptionBits(), 7);
  EXPECT_TRUE(On(GL_FOG));
  SetTextureMode(66);
  ToggleOptions(2);
  EXPECT_FALSE(On(GL_TEXTURE_2D));
  ToggleOptions(2);
  EXPECT_TRUE(On(GL_TEXTURE_2D));
  // Code 35 shows both sides of the option: skipped while it is off, blended when it is on.
  SetBlendMode(35);
  ToggleOptions(1);
  EXPECT_TRUE(PrimitivesSkipped());
  ToggleOptions(1);
  EXPECT_FALSE(PrimitivesSkipped());
  EXPECT_TRUE(On(GL_BLEND));
}

TEST_F(RenderTest, PrimitiveVertexCounts) {
  // Enough for the largest draw here, the strip of 20 triangles with its 22 vertices.
  std::vector<Vertex> v(64);
  DrawTriangles(2, v.data());
  DrawTriangleStrip(20, v.data());
  DrawTriangleFan(2, v.data());
  DrawQuads(1, v.data());
  DrawPoints(1, v.data());
  DrawLines(1, v.data());
  std::vector<GLenum> modes;
  std::vector<int> counts;
  for (const auto& p : r.primitives) {
    modes.push_back(p.mode);
    counts.push_back(p.vertices);
  }
  EXPECT_EQ(modes, (std::vector<GLenum>{GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_POINTS,
                                         GL_LINES}));
  EXPECT_EQ(counts, (std::vector<int>{6, 22, 4, 4, 1, 2}));
  EXPECT_EQ(r.open, 0);
}

TEST_F(RenderTest, ColourSources) {
  Vertex v[2] = {};
  SetVertexColor(&v[0], 0.1f, 0.2f, 0.3f, 0.4f);
  SetVertexColor(&v[1], 0.9f, 0.8f, 0.7f, 0.6f);
  SetColorMode(82);
  SetGlobalColor(0.5f, 0.5f, 0.5f, 0.9f);
  DrawLines(1, v);
  SetColorMode(80);
  DrawLines(1, v);
  SetColorMode(81);
  DrawLines(1, v);
  SetColorMode(99);
  DrawLines(1, v);
  using C = std::vector<float>;
  // Code 82 sends the global colour for each vertex and 80 the vertex's own. The draws under 81
  // and 99 add just two whites between them, so eight vertices leave six colours.
  EXPECT_EQ(r.colours, (std::vector<C>{{0.5f, 0.5f, 0.5f, 0.9f}, {0.5f, 0.5f, 0.5f, 0.9f},
                                        {0.1f, 0.2f, 0.3f, 0.4f}, {0.9f, 0.8f, 0.7f, 0.6f},
                                        {1, 1, 1, 1}, {1, 1, 1, 1}}));
}

TEST_F(RenderTest, DepthCullAndBlendFunctionCodes) {
  SetDepthMode(48);
  EXPECT_FALSE(On(GL_DEPTH_TEST));
  // Code 50 leaves the depth test as it was, here off from 48.
  SetDepthMode(50);
  EXPECT_FALSE(On(GL_DEPTH_TEST));
  SetDepthMode(49);
  EXPECT_TRUE(On(GL_DEPTH_TEST));
  SetCullMode(114);
  EXPECT_TRUE(On(GL_CULL_FACE));
  EXPECT_EQ(r.frontFace, static_cast<GLenum>(GL_CW));
  EXPECT_EQ(r.cullFace, static_cast<GLenum>(GL_BACK));
  SetCullMode(113);
  EXPECT_EQ(r.frontFace, static_cast<GLenum>(GL_CCW));
  SetCullMode(112);
  EXPECT_FALSE(On(GL_CULL_FACE));
  // Zero marks the source factor as not set: 41 and 42 leave it so, and 40 writes it.
  r.blendSrc = 0;
  SetBlendFunction(41);
  SetBlendFunction(42);
  EXPECT_EQ(r.blendSrc, 0u);
  SetBlendFunction(40);
  EXPECT_EQ(r.blendSrc, static_cast<GLenum>(GL_SRC_ALPHA));
}

}  // namespace
