// Rasterizer golden tests on small surfaces, exact to the bit.
#include <cmath>
#include <functional>
#include <map>

#include "fixture.h"

using namespace boardtest;

namespace {

using Rec = std::vector<uint32_t>;

// The fixture shared by most tests below. A test calls target first, since at and mask take their
// width and height from W and H, then sets state, records primitives and reads the result with
// out. Tests that loop over cases call SetUp by hand for each case, so target, the textures and
// the registers have to be set up again every time.
class Raster : public Board {
 protected:
  void target(int w, int h) {
    dst = surface(0, 1, w, h);
    W = w;
    H = h;
    // The new surface becomes the destination and dithering goes off, so a flat colour lands as
    // plain truncation to 5, 6 and 5 bits, which is what from8 computes. Tests of the dither
    // switch it back on after this call.
    VL_InstallDstBuffer(&cur, dst);
    VL_SetDitherEnable(&cur, 0);
  }
  // Creates a surface and loads its buffer 0 directly, without a recorded command. The vector
  // holds w * h values in row order, and their meaning follows fmt: 565 colours in the default
  // case, palette indices where a test passes 8.
  VL_Surface texture(int w, int h, const std::vector<uint16_t>& px, int fmt = 4) {
    VL_Surface t = surface(0, 1, w, h, fmt);
    EXPECT_TRUE(plat::board::write_buffer(t, 0, px));
    return t;
  }
  // The records go in as bare pointers with no length, so each one must hold as many words as its
  // vertex type needs. A failed ASSERT here leaves only this helper, and the calling test carries
  // on.
  void tri(int type, const Rec& a, const Rec& b, const Rec& c) {
    ASSERT_EQ(VL_Triangle(&cur, type, a.data(), b.data(), c.data()), VL_SUCCESS);
  }
  // Colour registers as 8-bit values.
  void regs(int r, int g, int b) {
    // The registers are in 16.16 fixed point, so 255 becomes 0xFF0000.
    VL_SetR(&cur, r << 16);
    VL_SetG(&cur, g << 16);
    VL_SetB(&cur, b << 16);
  }
  // A type-1 rectangle from two triangles.
  void rect1(double x0, double y0, double x1, double y1) {
    // Both triangles share the diagonal from (x0, y0) to (x1, y1). The fill rule gives a pixel
    // centre on that diagonal to one of them only, so a blended rectangle touches each pixel once.
    tri(1, {fx(x0), fx(y0)}, {fx(x1), fx(y0)}, {fx(x1), fx(y1)});
    tri(1, {fx(x0), fx(y0)}, {fx(x1), fx(y1)}, {fx(x0), fx(y1)});
  }
  // Drawing calls only record commands, so the flush has to come before the read. This reads
  // buffer 0, which suits surfaces made by target; tests with a Z surface read buffer 1
  // themselves.
  std::vector<uint16_t> out() {
    flush();
    return pixels(dst, 0);
  }
  // Valid only for an image as wide as the current target, because the row stride is W.
  uint16_t at(const std::vector<uint16_t>& px, int x, int y) { return px[static_cast<size_t>(y) * W + x]; }
  // '#' where the pixel differs from 0.
  std::string mask(const std::vector<uint16_t>& px) {
    std::string s;
    for (int y = 0; y < H; y++) {
      for (int x = 0; x < W; x++) s += at(px, x, y) ? '#' : '.';
      s += '\n';
    }
    return s;
  }

  VL_Surface dst = nullptr;
  int W = 0, H = 0;
};

// Drops the low bits instead of rounding, so expected values can be written in 8 bits: from8(0x40,
// 0x80, 0x20) is rgb565(8, 32, 4).
uint16_t from8(int r, int g, int b) { return rgb565(r >> 3, g >> 2, b >> 3); }

// ---- coverage: top-left rule, windings, clipping ------------------------------------
TEST_F(Raster, SharedEdgesAreDrawnOnceUnderAdditiveBlending) {
  // Corners are listed in order around the outline, which makes v0 to v2 a diagonal that the two
  // triangles below share.
  struct Quad {
    double x[4], y[4];
  };
  const std::vector<Quad> quads = {
      {{1, 7, 7, 1}, {1, 1, 5, 5}},                      // pixel-aligned
      {{0.5, 7.5, 7.5, 0.5}, {0.5, 0.5, 6.5, 6.5}},      // edges through centres
      {{0.3, 6.9, 7.7, 1.1}, {0.2, 1.4, 7.3, 6.6}},      // arbitrary
      {{4, 8, 4, 0}, {0, 4, 8, 4}},                      // diamond: edges through centres
      {{-3, 11, 9, -1}, {2.5, -2, 5.5, 9}},              // crossing the surface edges
  };
  for (size_t q = 0; q < quads.size(); q++) {
    SetUp();
    target(8, 8);
    VL_SetBlendEnable(&cur, 1);
    VL_SetBlendSrcFunc(&cur, 7);
    VL_SetBlendDstFunc(&cur, 7);
    // 8, 4, 8 is exactly one step in each 565 channel, and factors 7 and 7 add source to
    // destination. A pixel covered once reads rgb565(1, 1, 1), and one covered twice would read
    // rgb565(2, 2, 2).
    regs(8, 4, 8);
    const Quad& Q = quads[q];
    Rec v[4];
    for (int i = 0; i < 4; i++) v[i] = {fx(Q.x[i]), fx(Q.y[i])};
    tri(1, v[0], v[1], v[2]);
    tri(1, v[2], v[3], v[0]);   // the other winding
    // and a fan of four around the centre, over a second target
    std::vector<uint16_t> px = out();
    // This check catches double coverage, but a gap along the diagonal would read 0 and pass. The
    // gap is caught by the count for the first quad, which spans x 1 to 7 and y 1 to 5 and so must
    // fill 6 * 4 = 24 pixels.
    for (uint16_t p : px) EXPECT_TRUE(p == 0 || p == rgb565(1, 1, 1)) << "quad " << q << " pixel " << p;
    if (q == 0) {
      EXPECT_EQ(std::count(px.begin(), px.end(), rgb565(1, 1, 1)), 24);
    }
  }
}

TEST_F(Raster, FanAroundACentreCoversEachPixelOnce) {
  target(8, 8);
  VL_SetBlendEnable(&cur, 1);
  VL_SetBlendDstFunc(&cur, 7);   // source factor stays at its default, 1
  regs(8, 4, 8);
  // One flat list of x, y pairs: the centre, then seven rim points at 60 degree steps. The seventh
  // comes round to the first again and closes the hexagon, which gives the 8 vertices passed to
  // VL_Trifan.
  Rec fan;
  const double cx = 4.25, cy = 3.75;
  fan.insert(fan.end(), {fx(cx), fx(cy)});
  for (int k = 0; k <= 6; k++) {
    double a = k * 2 * M_PI / 6;
    fan.insert(fan.end(), {fx(cx + 5 * std::cos(a)), fx(cy + 5 * std::sin(a))});
  }
  ASSERT_EQ(VL_Trifan(&cur, 1, 8, fan.data()), VL_SUCCESS);
  std::vector<uint16_t> px = out();
  for (uint16_t p : px) EXPECT_TRUE(p == 0 || p == rgb565(1, 1, 1)) << p;
  // The hexagon of radius 5 reaches past the surface and leaves some corner pixels bare, so the
  // count has only a lower bound. It keeps an empty image from passing the loop above.
  EXPECT_GT(std::count(px.begin(), px.end(), rgb565(1, 1, 1)), 40);
}

TEST_F(Raster, TriangleCoversPixelCentresWithTheTopLeftRule) {
  target(8, 8);
  regs(255, 255, 255);
  // The slanted edge is x + y = 8 and a pixel centre adds one half to both coordinates, so pixel
  // (x, y) is inside when x + y < 7. Pixels with x + y = 7 have their centres exactly on that
  // edge, a right and bottom edge, and stay empty: row 0 gets 7 pixels and row 7 none.
  tri(1, {0, 0}, {fx(8), 0}, {0, fx(8)});
  EXPECT_EQ(mask(out()),
            "#######.\n"
            "######..\n"
            "#####...\n"
            "####....\n"
            "###.....\n"
            "##......\n"
            "#.......\n"
            "........\n");
  SetUp();
  target(8, 8);
  regs(255, 255, 255);
  // Edges exactly through pixel centres: left and top edges are in,
  // right and bottom edges out.
  tri(1, {fx(1.5), fx(1.5)}, {fx(5.5), fx(1.5)}, {fx(1.5), fx(5.5)});
  EXPECT_EQ(mask(out()),
            "........\n"
            ".####...\n"
            ".###....\n"
            ".##.....\n"
            ".#......\n"
            "........\n"
            "........\n"
            "........\n");
}

TEST_F(Raster, ZeroAreaTrianglesDrawNothing) {
  target(8, 8);
  regs(255, 255, 255);
  tri(1, {fx(1), fx(1)}, {fx(5), fx(5)}, {fx(3), fx(3)});   // collinear
  tri(1, {fx(1), fx(1)}, {fx(1), fx(1)}, {fx(6), fx(2)});   // two equal corners
  std::vector<uint16_t> px = out();
  EXPECT_EQ(std::count(px.begin(), px.end(), 0), 64);
}

TEST_F(Raster, FarOutsideCoordinatesAreClipped) {
  target(8, 8);
  regs(255, 255, 255);
  // 30000 still fits a signed 16.16 word, but the difference of two such corners, 60000, does not.
  // Edge setup therefore has to work in wider arithmetic, or the triangle would come out wrapped
  // instead of covering all 64 pixels.
  tri(1, {fx(-30000), fx(-30000)}, {fx(30000), fx(-30000)}, {fx(0), fx(30000)});
  std::vector<uint16_t> px = out();
  EXPECT_EQ(std::count(px.begin(), px.end(), 0xFFFF), 64);
  SetUp();
  target(8, 8);
  regs(255, 255, 255);
  // The scissor values are the last column and row drawn, not a size: 3 and 2 leave 4 columns and
  // 3 rows.
  VL_SetScissorX(&cur, 3);
  VL_SetScissorY(&cur, 2);
  tri(1, {fx(-30000), fx(-30000)}, {fx(30000), fx(-30000)}, {fx(0), fx(30000)});
  EXPECT_EQ(mask(out()),
            "####....\n"
            "####....\n"
            "####....\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n");
}

// ---- vertex types and source functions ----------------------------------------------
// Records of every type covering the whole 4x4 target, with colour 0x00408020,
// second colour 0x00102030, z 1.0 and u, v spanning the texture.
Rec full_record(int type, int corner) {
  const double xs[3] = {-1, 12, -1}, ys[3] = {-1, -1, 12};
  const double us[3] = {0, 1, 0}, vs[3] = {0, 0, 1};
  uint32_t x = fx(xs[corner]), y = fx(ys[corner]);
  // 1.0 = the whole texture: texel position = (x + 1) * 0.7
  uint32_t u = fx(us[corner] * 13 * 0.7 / 4), v = fx(vs[corner] * 13 * 0.7 / 4);
  // All three corners get the same q, so the perspective division changes nothing and u and v stay
  // linear over the triangle.
  uint32_t c = 0x00408020, c2 = 0x00102030, z = 0x10000, q = 0x1000;
  switch (type) {
    case 1: return {x, y};
    case 2: return {x, y, u, v};
    case 3: return {x, y, u, v, q};
    case 18: return {c, x, y, z};
    case 20: return {c, c2, x, y, z, u, v, q};
    case 25: return {c, x, y, u, v, q};
    case 28: return {c, x, y};
    case 33: return {c, c2, x, y, u, v, q};
    case 34: return {c, c2, x, y, z, u, v, q};
  }
  // Reached only for a type without a case. The empty record has no words to draw from, so a type
  // added to a test needs its layout added here first.
  return {};
}

TEST_F(Raster, EveryVertexTypeWithEverySourceFunction) {
  // 4x4 texture of distinct texels; records with u, v put texel position
  // (x + 1) * 0.7 at x; the others sample at the pixel centre.
  std::vector<uint16_t> tex(16);
  // The channels stay in range up to i = 15, which gives 30, 60 and 1, and no two texels are
  // equal, so a wrong texel always shows.
  for (int i = 0; i < 16; i++) tex[i] = rgb565(i * 2, i * 4, 31 - i * 2);
  const int types[] = {1, 2, 3, 18, 20, 25, 28, 33, 34};
  for (int sf = 0; sf <= 3; sf++) {
    for (int type : types) {
      SetUp();
      target(4, 4);
      VL_Surface t = texture(4, 4, tex);
      VL_InstallTextureMap(&cur, t);
      VL_SetSrcFunc(&cur, sf);
      regs(255, 0, 128);
      tri(type, full_record(type, 0), full_record(type, 1), full_record(type, 2));
      std::vector<uint16_t> px = out();
      // Types below 18 carry no colour word and take theirs from the registers set by regs.
      const bool colour = type >= 18;
      const bool uv = type == 2 || type == 3 || type == 20 || type == 25 || type == 33 || type == 34;
      for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
          int cr = colour ? 0x40 : 255, cg = colour ? 0x80 : 0, cb = colour ? 0x20 : 128;
          int tx, ty;
          if (uv) {
            // The pixel centre is x + 0.5 and the triangle starts at -1, hence x + 1.5. The four
            // positions are 1.05, 1.75, 2.45 and 3.15, none near a whole number, so rounding in
            // the interpolation cannot change the texel.
            tx = static_cast<int>(std::floor((x + 1.5) * 0.7));
            ty = static_cast<int>(std::floor((y + 1.5) * 0.7));
          } else {
            tx = x;   // the pixel centre in destination pixels
            ty = y;
          }
          uint16_t tp = tex[ty * 4 + tx];
          // Texel channels widen by a plain shift, with the low bits left at zero: 31 becomes 248,
          // not 255.
          int tr = (tp >> 11) << 3, tg = ((tp >> 5) & 63) << 2, tb = (tp & 31) << 3;
          int r, g, b;
          if (sf == 0) {
            r = cr, g = cg, b = cb;
          } else if (sf == 3) {
            // The factor is colour + 1 over 256, so colour 255 leaves the texel unchanged. A texel
            // red of 80 under vertex red 0x40 gives 80 * 65 >> 8 = 20. Function 0 uses the colour
            // alone, and 1 and 2 the texture alone.
            r = tr * (cr + 1) >> 8, g = tg * (cg + 1) >> 8, b = tb * (cb + 1) >> 8;
          } else {
            r = tr, g = tg, b = tb;
          }
          EXPECT_EQ(at(px, x, y), from8(r, g, b)) << "type " << type << " src " << sf << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(Raster, SpecularAddsTheSecondColourOrTheConstant) {
  // Type 20 has a second colour in its record, which must win over the constant. Type 18 has none,
  // so the constant is added.
  for (int type : {20, 18}) {
    SetUp();
    target(4, 4);
    auto set_specular = reinterpret_cast<VL_SetSpecularEnable_t>(VL_GetExtensionFunction("VL_SetSpecularEnable"));
    auto specrgb = reinterpret_cast<VL_SetSpecularColorRGB_t>(VL_GetExtensionFunction("VL_SetSpecularColorRGB"));
    set_specular(&cur, 1);
    // Red is large enough to overflow: 0x40 + 0xF0 is 0x130, which must stop at 255 and not wrap
    // to 0x30. These entry points are fetched by name at run time, so the pointer types in the
    // casts must match the functions.
    specrgb(&cur, 0x00F00101);
    tri(type, full_record(type, 0), full_record(type, 1), full_record(type, 2));
    std::vector<uint16_t> px = out();
    if (type == 20)
      EXPECT_EQ(px[5], from8(0x40 + 0x10, 0x80 + 0x20, 0x20 + 0x30));
    else
      EXPECT_EQ(px[5], from8(255, 0x81, 0x21));   // clamped
  }
}

// ---- blending ----------------------------------------------------------------------
TEST_F(Raster, BlendFactorPairs) {
  // source (200, 100, 48), destination (64, 128, 32), A = 127.5 (a = 0.5)
  struct Case {
    int fs, fd;
    int r, g, b;
  };
  // The rows fix what each factor code does. 0 is zero and 7 is one; 2 is a and 3 is 1 - a. 1 and
  // 6 use the other side's colour and its complement: 1/0 gives red 200 * 64 / 255 = 50, and 7/6
  // gives 200 + 64 * (1 - 200 / 255) = 214. 4 behaves as one and 5 as zero. 7/7 shows the clamp,
  // as 200 + 64 stops at 255.
  const std::vector<Case> cases = {
      {7, 0, 200, 100, 48},    {7, 7, 255, 228, 80},  {2, 3, 132, 114, 40},  {0, 7, 64, 128, 32},
      {2, 2, 132, 114, 40},    {3, 3, 132, 114, 40},  {0, 0, 0, 0, 0},       {1, 0, 50, 50, 6},
      {4, 5, 200, 100, 48},    {6, 0, 150, 50, 42},   {7, 6, 214, 178, 74},  {2, 7, 164, 178, 56},
      {7, 1, 250, 150, 54},    {0, 4, 64, 128, 32},   {5, 7, 64, 128, 32},
  };
  for (const Case& c : cases) {
    SetUp();
    target(2, 2);
    VL_FillBuffer(&cur, dst, 0, 0, 0, 2, 2, from8(64, 128, 32));
    VL_SetBlendEnable(&cur, 1);
    VL_SetBlendSrcFunc(&cur, c.fs);
    VL_SetBlendDstFunc(&cur, c.fd);
    // 127.5 in 16.16, half of 255, so factors 2 and 3 weigh both sides equally: (200 + 64) / 2 =
    // 132.
    VL_SetA(&cur, 0x7F8000);
    regs(200, 100, 48);
    rect1(0, 0, 2, 2);
    EXPECT_EQ(out()[0], from8(c.r, c.g, c.b)) << c.fs << "/" << c.fd;
  }
  // A = 255 with 2/3 draws opaque; the alpha byte of colour words never matters.
  SetUp();
  target(2, 2);
  VL_FillBuffer(&cur, dst, 0, 0, 0, 2, 2, 0xFFFF);
  VL_SetBlendEnable(&cur, 1);
  VL_SetBlendSrcFunc(&cur, 2);
  VL_SetBlendDstFunc(&cur, 3);
  VL_SetA(&cur, 0xFF0000);
  // The top byte of these colour words is 0. If it were taken as alpha, the white background would
  // remain; with A from the register the source replaces it.
  Rec a = {0x00102030, 0, 0}, b = {0x00102030, fx(2), 0}, d = {0x00102030, 0, fx(2)};
  tri(28, a, b, d);
  EXPECT_EQ(out()[0], from8(0x10, 0x20, 0x30));
  // FGColorARGB sets A and the colour registers.
  SetUp();
  target(2, 2);
  VL_SetBlendEnable(&cur, 1);
  VL_SetBlendSrcFunc(&cur, 2);
  VL_SetBlendDstFunc(&cur, 3);
  VL_SetFGColorARGB(&cur, 0x7F808080);   // a = 127/255 over black
  rect1(0, 0, 2, 2);
  EXPECT_EQ(out()[0], from8(64, 64, 64));   // 128*127/255 = 63.75 -> 64
}

TEST_F(Raster, RopsOtherThanCopy) {
  // The operation works on the packed 565 bits. In red, source 0xF0 is 11110 and destination 0xC8
  // is 11001: code 8 ANDs them to 11000 (0xC0), 14 ORs them to 11111 (0xF8), 6 XORs them to 00111
  // (0x38). Code 12 copies the source and 0 clears.
  const std::vector<std::pair<int, uint16_t>> cases = {
      {12, from8(0xF0, 0xF0, 0xF0)}, {8, from8(0xC0, 0xC0, 0xC0)}, {14, from8(0xF8, 0xFC, 0xF8)},
      {6, from8(0x38, 0x3C, 0x38)},  {0, 0},
  };
  for (auto [code, want] : cases) {
    SetUp();
    target(2, 2);
    VL_FillBuffer(&cur, dst, 0, 0, 0, 2, 2, from8(0xC8, 0xCC, 0xC8));
    VL_SetALUMode(&cur, code);
    regs(0xF0, 0xF0, 0xF0);
    rect1(0, 0, 2, 2);
    EXPECT_EQ(out()[0], want) << code;
  }
}

// ---- Z -------------------------------------------------------------------------------
TEST_F(Raster, ZModesWithWritesOnAndOff) {
  // The 16-bit fill value is repeated in both halves of the 32-bit depth. The neighbours one below
  // and one above differ only in the last bit, so a comparison at reduced precision fails here, as
  // does one that treats depths as signed and mixes up their order with small values.
  const uint32_t stored = 0x80008000u;   // a Z fill of 0x8000
  const uint32_t values[3] = {stored - 1, stored, stored + 1};
  // Rows are modes 0 to 7 and columns are a new depth below, equal to and above the stored one.
  // Read that way the modes are always, <=, ==, <, >=, >, != and never.
  const bool pass[8][3] = {
      {true, true, true},   {true, true, false},  {false, true, false}, {true, false, false},
      {false, true, true},  {false, false, true}, {true, false, true},  {false, false, false}};
  for (int mode = 0; mode < 8; mode++) {
    for (int k = 0; k < 3; k++) {
      for (int write = 0; write < 2; write++) {
        SetUp();
        // This kind of surface holds colour and depth together: the tests read colour from buffer
        // 1 and fill depth through buffer 2, so the same handle is installed as destination and as
        // Z buffer.
        VL_Surface d = surface(3, 3, 2, 2);
        VL_InstallDstBuffer(&cur, d);
        VL_InstallZBuffer(&cur, d);
        VL_SetDitherEnable(&cur, 0);
        VL_FillBuffer(&cur, d, 2, 0, 0, 2, 2, 0x8000);
        VL_SetZBufMode(&cur, mode);
        VL_SetZBufWrMode(&cur, write);
        // The same depth at all three corners keeps interpolation out of the test, so the pixel is
        // compared at exactly values[k].
        Rec a = {0x00FFFFFF, 0, 0, values[k]}, b = {0x00FFFFFF, fx(2), 0, values[k]},
            c = {0x00FFFFFF, 0, fx(2), values[k]};
        tri(18, a, b, c);
        flush();
        std::vector<uint32_t> z;
        ASSERT_TRUE(plat::board::read_z(d, z));
        bool drawn = pixels(d, 1)[0] == 0xFFFF;
        EXPECT_EQ(drawn, pass[mode][k]) << "mode " << mode << " value " << k;
        // The stored depth may change only when the comparison passes and writing is on. A failed
        // test with writing on must leave the old value.
        EXPECT_EQ(z[0], pass[mode][k] && write ? values[k] : stored) << "mode " << mode << " value " << k;
      }
    }
  }
}

TEST_F(Raster, ZAppliesOnlyToTypesWithZAndAFillOfZeroStaysZero) {
  VL_Surface d = surface(3, 3, 2, 2);
  VL_InstallDstBuffer(&cur, d);
  VL_InstallZBuffer(&cur, d);
  VL_FillBuffer(&cur, d, 2, 0, 0, 2, 2, 0);
  VL_SetZBufMode(&cur, 1);   // new <= 0 fails for every positive depth
  VL_SetZBufWrMode(&cur, 1);
  // Type 28 has no depth word. The pixel must appear although the mode would reject a positive
  // depth, and with writing on the four stored depths must still be 0.
  Rec a = {0x00FFFFFF, 0, 0}, b = {0x00FFFFFF, fx(2), 0}, c = {0x00FFFFFF, 0, fx(2)};
  VL_Triangle(&cur, 28, a.data(), b.data(), c.data());   // no z: drawn, Z untouched
  flush();
  std::vector<uint32_t> z;
  plat::board::read_z(d, z);
  EXPECT_EQ(z, std::vector<uint32_t>(4, 0));
  EXPECT_EQ(pixels(d, 1)[0], 0xFFFF);
}

TEST_F(Raster, EqualDepthPassRedrawsExactlyThePixelsOfTheFirst) {
  VL_Surface d = surface(3, 3, 16, 16);
  VL_InstallDstBuffer(&cur, d);
  VL_InstallZBuffer(&cur, d);
  VL_SetZBufMode(&cur, 1);
  VL_SetZBufWrMode(&cur, 1);
  // type 20: colour, second colour, x, y, z, s, t, q
  Rec A = {0x00800000, 0, fx(0.5), fx(9.1), fx(3000), 0, 0, 100};
  Rec B = {0x00800000, 0, fx(15.2), fx(1.7), fx(20000), 0x10000, 0, 20};
  Rec C = {0x00800000, 0, fx(3.3), fx(14.9), fx(7), 0, 0x10000, 60};
  tri(20, A, B, C);
  // The second pass draws only where its depth equals the stored one, leaves Z alone and adds its
  // colour. Red 0x80 twice exceeds 255 and clamps to full red, while a pixel whose depth differed
  // would keep 0x80.
  VL_SetZBufMode(&cur, 2);
  VL_SetZBufWrMode(&cur, 0);
  VL_SetBlendEnable(&cur, 1);
  VL_SetBlendDstFunc(&cur, 7);
  tri(20, A, B, C);
  flush();
  std::vector<uint16_t> px = pixels(d, 1);
  int once = 0, twice = 0;
  for (uint16_t p : px) {
    if (p == from8(0x80, 0, 0)) once++;
    if (p == from8(0xFF, 0, 0)) twice++;
  }
  // Any pixel drawn once is a depth mismatch between the passes. The lower bound on twice makes
  // sure the triangle drew something at all.
  EXPECT_EQ(once, 0);
  EXPECT_GT(twice, 40);
}

// ---- dither --------------------------------------------------------------------------
TEST_F(Raster, DitherIsExactOnFiveSixFiveInputAndOrderedOtherwise) {
  target(64, 32);
  VL_SetDitherEnable(&cur, 1);
  std::vector<uint16_t> tex(64 * 32);
  for (int i = 0; i < 64 * 32; i++) tex[i] = static_cast<uint16_t>(i * 37 + (i >> 3) * 11);
  VL_Surface t = texture(64, 32, tex);
  VL_InstallTextureMap(&cur, t);
  VL_SetSrcFunc(&cur, 1);
  // The texture has the size of the target and the coordinates run from 0 to 1.0, so each pixel
  // takes exactly one texel and the output can be compared with the texture itself.
  Rec a = {0, 0, 0, 0}, b = {fx(64), 0, 0x10000, 0}, c = {fx(64), fx(32), 0x10000, 0x10000},
      d = {0, fx(32), 0, 0x10000};
  tri(2, a, b, c);
  tri(2, a, c, d);
  VL_SetBlendEnable(&cur, 1);   // 2/3 at A = 255 stays exact too
  VL_SetBlendSrcFunc(&cur, 2);
  VL_SetBlendDstFunc(&cur, 3);
  tri(2, a, b, c);
  tri(2, a, c, d);
  EXPECT_EQ(out(), tex);

  // Greys 120 to 127 meet every threshold of the dither: grey g steps up
  // where the cell's share (m / 2 of 5 bits, m / 4 of 6 bits) reaches
  // 128 - g, so each cell's share shows at one grey or another, and a matrix
  // turned or mirrored draws other pixels. (Grey 127 alone steps at every
  // cell but the few of shares 0.)
  const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int grey = 120; grey <= 127; grey++) {
    SetUp();
    target(4, 4);
    VL_SetDitherEnable(&cur, 1);
    regs(grey, grey, grey);
    rect1(0, 0, 4, 4);
    std::vector<uint16_t> px = out();
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        // The matrix entry 0 to 15 is scaled to the bits being dropped: 0 to 7 for 5-bit channels
        // and 0 to 3 for green. Grey 124 in a cell of 8 gets 4 and 2, so red is 128 >> 3 = 16 and
        // green 126 >> 2 = 31; in a cell of 0 red stays 15.
        int d5 = bayer[y][x] >> 1, d6 = bayer[y][x] >> 2;
        EXPECT_EQ(at(px, x, y), rgb565((grey + d5) >> 3, (grey + d6) >> 2, (grey + d5) >> 3))
            << "grey " << grey << " at " << x << "," << y;
      }
  }
  SetUp();
  target(4, 4);
  VL_SetDitherEnable(&cur, 1);
  // Without a limit, 255 + 7 = 262 would shift down to 32, which does not fit in 5 bits and would
  // wrap to black.
  regs(255, 255, 255);   // never past the top
  rect1(0, 0, 4, 4);
  EXPECT_EQ(out(), std::vector<uint16_t>(16, 0xFFFF));
}

// ---- texture addressing -----------------------------------------------------------------
class Addressing : public Raster {
 protected:
  // 3x5 texture of distinct texels; the target shows texel coordinates
  // (x + ox, y + oy) at pixel (x, y), sampled at the pixel centre.
  std::vector<uint16_t> draw(int uclamp, int vclamp, double ox, double oy) {
    target(8, 8);
    for (int i = 0; i < 15; i++) tex[i] = static_cast<uint16_t>(0x1000 + i * 0x0841);
    VL_Surface t = texture(3, 5, std::vector<uint16_t>(tex, tex + 15));
    VL_SetSurfaceClamp(t, uclamp, vclamp);
    // With both scales at 0x10000 the record coordinates count texels, not fractions of the
    // texture. A size of 3 or 5 therefore brings in no rounding of its own.
    VL_InstallTextureMap(&cur, t, 0x10000, 0x10000);   // texel coordinates
    VL_SetSrcFunc(&cur, 1);
    Rec a = {0, 0, fx(ox), fx(oy)}, b = {fx(8), 0, fx(ox + 8), fx(oy)},
        c = {fx(8), fx(8), fx(ox + 8), fx(oy + 8)}, d = {0, fx(8), fx(ox), fx(oy + 8)};
    tri(2, a, b, c);
    tri(2, a, c, d);
    return out();
  }
  uint16_t tex[15];
};

TEST_F(Addressing, WrapAndClampAtNonPowerOfTwoSizes) {
  struct Case {
    int uc, vc;
    double ox, oy;
  };
  // The offsets push the 8 pixels beyond both ends of the texture: -7 and -11 begin more than two
  // repeats below zero, and the last two cases clamp one or both axes.
  for (Case k : {Case{0, 0, 0, 0}, Case{0, 0, -7, -11}, Case{1, 1, -2, -1}, Case{0, 1, -4, 1}}) {
    SetUp();
    std::vector<uint16_t> px = draw(k.uc, k.vc, k.ox, k.oy);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        int u = static_cast<int>(std::floor(x + 0.5 + k.ox)), v = static_cast<int>(std::floor(y + 0.5 + k.oy));
        // The remainder in C++ takes the sign of the dividend, so 3 is added before the second
        // remainder: -7 % 3 is -1, which becomes texel 2.
        u = k.uc ? std::clamp(u, 0, 2) : ((u % 3) + 3) % 3;
        v = k.vc ? std::clamp(v, 0, 4) : ((v % 5) + 5) % 5;
        EXPECT_EQ(at(px, x, y), tex[v * 3 + u]) << x << "," << y << " case " << k.ox;
      }
  }
}

TEST_F(Raster, BilinearWithHalfTexelOffsets) {
  // 1:1 with the -0.5 offsets reproduces the texture exactly.
  target(5, 3);
  std::vector<uint16_t> tex(15);
  for (int i = 0; i < 15; i++) tex[i] = static_cast<uint16_t>(i * 4321);
  VL_Surface t = texture(5, 3, tex);
  VL_InstallTextureMap(&cur, t);
  VL_SetSrcFunc(&cur, 1);
  VL_SetSrcFilter(&cur, 1);
  // -32768 is minus half a texel in 16.16. Pixel centre x + 0.5 then lands on x exactly, the
  // weight of the neighbour is zero and filtering returns the texel unchanged. Without the offset
  // each pixel would be an even mix of neighbouring texels.
  VL_SetSOffset(&cur, -32768);
  VL_SetTOffset(&cur, -32768);
  VL_SetDitherEnable(&cur, 1);
  Rec a = {0, 0, 0, 0, 1000}, b = {fx(5), 0, 0x10000, 0, 1000}, c = {fx(5), fx(3), 0x10000, 0x10000, 1000},
      d = {0, fx(3), 0, 0x10000, 1000};
  tri(3, a, b, c);
  tri(3, a, c, d);
  EXPECT_EQ(out(), tex);

  // Magnified 4x: a black and a white texel, clamped.
  SetUp();
  target(8, 1);
  VL_Surface t2 = texture(2, 1, {0x0000, 0xFFFF});
  // Clamping matters at the ends: pixel 0 samples at position -0.375, and with wrapping it would
  // mix in the white texel from the other side.
  VL_SetSurfaceClamp(t2, 1, 1);
  VL_InstallTextureMap(&cur, t2);
  VL_SetSrcFunc(&cur, 1);
  VL_SetSrcFilter(&cur, 1);
  VL_SetSOffset(&cur, -32768);
  VL_SetTOffset(&cur, -32768);
  Rec e = {0, 0, 0, 0}, f = {fx(8), 0, 0x10000, 0}, g = {fx(8), fx(1), 0x10000, 0x10000},
      h = {0, fx(1), 0, 0x10000};
  tri(2, e, f, g);
  tri(2, e, g, h);
  std::vector<uint16_t> px = out();
  for (int x = 0; x < 8; x++) {
    double p = (x + 0.5) / 4 - 0.5;   // texel position
    double w = std::clamp(p, 0.0, 1.0);
    // The weight scales the widened white of 248 and 252, rounded to nearest. Pixel 2 is at
    // position 0.125, giving 31 for red and 32 for green.
    int r = static_cast<int>(std::floor(w * 248 + 0.5)), gg = static_cast<int>(std::floor(w * 252 + 0.5));
    EXPECT_EQ(px[x], from8(r, gg, r)) << x;
  }
}

TEST_F(Raster, PerspectiveCorrectTexturing) {
  target(8, 1);
  std::vector<uint16_t> tex(64);
  for (int i = 0; i < 64; i++) tex[i] = static_cast<uint16_t>(i * 1000 + 7);
  VL_Surface t = texture(64, 1, tex);
  VL_InstallTextureMap(&cur, t);
  VL_SetSrcFunc(&cur, 1);
  // q = 1 at the left, 3 at the right
  Rec a = {0, 0, 0, 0, 10000}, b = {fx(8), 0, 0x10000, 0, 30000}, c = {fx(8), fx(1), 0x10000, 0x10000, 30000},
      d = {0, fx(1), 0, 0x10000, 10000};
  tri(3, a, b, c);
  tri(3, a, c, d);
  std::vector<uint16_t> px = out();
  for (int x = 0; x < 8; x++) {
    double s = (x + 0.5) / 8;
    // u * q and q are linear across the line and u is their quotient. At pixel 0, s is 0.0625 and
    // u is 0.1875 / 1.125 = 0.1667, so texel 10 is expected; plain linear interpolation would give
    // texel 4.
    double u = s * 3 / ((1 - s) * 1 + s * 3);
    EXPECT_EQ(px[x], tex[static_cast<int>(std::floor(u * 64))]) << x;
  }
}

TEST_F(Raster, PaletteTexturesUseThePaletteInForceAtExecution) {
  target(4, 4);
  std::vector<uint16_t> idx(16);
  for (int i = 0; i < 16; i++) idx[i] = static_cast<uint16_t>(15 - i);
  VL_Surface t = texture(4, 4, idx, 8);
  auto setpal = reinterpret_cast<VL_SetSurfaceTexturePalette_t>(
      VL_GetExtensionFunction("VL_SetSurfaceTexturePalette"));
  uint32_t pal[16];
  // Each entry is a 32-bit colour with red rising and blue falling by 16, so a wrong index shows
  // in both. The top byte is set to 0xAA and must not reach the pixel.
  for (int i = 0; i < 16; i++) pal[i] = 0xAA000000u | static_cast<uint32_t>(i * 16) << 16 | 0x0800 | (255 - i * 16);
  ASSERT_EQ(setpal(t, 0, 16, pal), VL_SUCCESS);
  VL_InstallTextureMap(&cur, t);
  VL_SetSrcFunc(&cur, 1);
  Rec a = {0, 0, 0, 0}, b = {fx(4), 0, 0x10000, 0}, c = {fx(4), fx(4), 0x10000, 0x10000},
      d = {0, fx(4), 0, 0x10000};
  tri(2, a, b, c);
  tri(2, a, c, d);
  // Replaces entries 14 and 15 by white and black while the draws are still waiting in the command
  // buffer. Pixels 0 and 1 use indices 15 and 14, so they must come out black and white.
  uint32_t late[2] = {0x00FFFFFF, 0x00000000};
  ASSERT_EQ(setpal(t, 14, 2, late), VL_SUCCESS);   // after recording, before the issue
  std::vector<uint16_t> px = out();
  for (int i = 0; i < 16; i++) {
    int e = 15 - i;
    uint32_t w = e == 14 ? 0xFFFFFF : e == 15 ? 0 : pal[e];
    EXPECT_EQ(px[i], from8((w >> 16) & 255, (w >> 8) & 255, w & 255)) << i;
  }
}

// ---- lines, AA lines and edges, dots, squares --------------------------------------------
TEST_F(Raster, LinesDrawBothEndPoints) {
  target(8, 6);
  regs(255, 255, 255);
  // Seven columns for a rise of three rows. At columns 1, 3 and 5 the line is exactly on a row
  // boundary and the lower row is taken, as the mask shows.
  Rec a = {fx(0.5), fx(0.5)}, b = {fx(6.5), fx(3.5)};
  VL_Line(&cur, 1, a.data(), b.data());
  // A steep line drawn upwards inside column 7, from row 5 to row 0. Direction must not matter,
  // and both end pixels are included.
  Rec c = {fx(7.2), fx(5.9)}, d = {fx(7.9), fx(0.1)};
  VL_Line(&cur, 1, c.data(), d.data());
  Rec p = {fx(2.5), fx(4.5)};
  // Both ends are the same point, so the length is zero, and one pixel must still appear.
  VL_Line(&cur, 1, p.data(), p.data());
  EXPECT_EQ(mask(out()),
            "#......#\n"
            ".##....#\n"
            "...##..#\n"
            ".....###\n"
            "..#....#\n"
            ".......#\n");
}

TEST_F(Raster, LinesAtTheDepthOfTheFacePassWithLessOrEqual) {
  VL_Surface d = surface(3, 3, 8, 8);
  VL_InstallDstBuffer(&cur, d);
  VL_InstallZBuffer(&cur, d);
  VL_FillBuffer(&cur, d, 2, 0, 0, 8, 8, 0xFFFF);
  VL_SetZBufMode(&cur, 1);
  VL_SetZBufWrMode(&cur, 1);
  const uint32_t z = 0xA0001234u;   // above 2^31
  Rec a = {0x00FF0000, 0, 0, z}, b = {0x00FF0000, fx(8), 0, z}, c = {0x00FF0000, 0, fx(8), z},
      e = {0x00FF0000, fx(8), fx(8), z};
  tri(18, a, b, e);
  tri(18, a, e, c);
  // The line lies in the plane of the square drawn before it, at an equal depth. With mode 1 each
  // of its 8 pixels must pass, so line and triangle have to produce the same depth bits.
  Rec l0 = {0x0000FF00, fx(0.5), fx(3.5), z}, l1 = {0x0000FF00, fx(7.5), fx(3.5), z};
  VL_Line(&cur, 18, l0.data(), l1.data());
  // An AA line on the boundary of rows 5 and 6 covers half of each.
  Rec m0 = {0x000000FF, fx(0.5), fx(6), z}, m1 = {0x000000FF, fx(7.5), fx(6), z};
  VL_AALine(&cur, 18, m0.data(), m1.data());
  flush();
  std::vector<uint16_t> px = pixels(d, 1);
  for (int x = 0; x < 8; x++) EXPECT_EQ(px[3 * 8 + x], rgb565(0, 63, 0)) << x;
  for (int y = 5; y <= 6; y++)
    for (int x = 0; x < 7; x++) {
      EXPECT_GT(px[y * 8 + x] & 31, 0) << x << "," << y;
      EXPECT_GT(px[y * 8 + x] >> 11, 0) << x << "," << y;
    }
  EXPECT_EQ(px[0], rgb565(31, 0, 0));
}

TEST_F(Raster, AALineCoverageSumsToOnePerColumn) {
  target(10, 8);
  regs(255, 255, 255);
  Rec a = {fx(1), fx(4.0)}, b = {fx(7), fx(4.0)};
  VL_AALine(&cur, 1, a.data(), b.data());
  std::vector<uint16_t> px = out();
  for (int x = 0; x < 10; x++) {
    // A column is covered when its centre lies between the ends. The line sits on the boundary of
    // rows 3 and 4, so each gets half of 255, rounded to 128.
    bool in = x >= 1 && x < 7;
    EXPECT_EQ(at(px, x, 3), in ? from8(128, 128, 128) : 0) << x;
    EXPECT_EQ(at(px, x, 4), in ? from8(128, 128, 128) : 0) << x;
  }
  SetUp();
  target(10, 8);
  regs(255, 255, 255);
  Rec c = {fx(0.2), fx(1.3)}, d = {fx(9.7), fx(5.1)};
  VL_AALine(&cur, 1, c.data(), d.data());
  px = out();
  for (int x = 0; x < 10; x++) {
    int sum = 0, n = 0;
    for (int y = 0; y < 8; y++) {
      int r = at(px, x, y) >> 11;
      sum += r << 3;
      n += r ? 1 : 0;
    }
    // Reading 5-bit red drops up to 7 from each of the two pixels, so full coverage is accepted
    // from 240 to 256.
    EXPECT_GE(sum, 240) << x;
    EXPECT_LE(sum, 256) << x;
    EXPECT_LE(n, 2) << x;
  }
}

// Long AA lines, each column held to exact rational arithmetic: the
// coverage of its two pixels (to 1/256) and its Z, from the first column to
// the last. A line stepped column by column with too few fraction bits
// drifts away from the ideal line over thousands of columns. Columns where
// the exact value lies within a hair of a rounding tie are not judged.
TEST_F(Raster, LongAALinesKeepTheExactCoverageAndDepthToTheLastColumn) {
  struct Case {
    int w, h;
    double x0, y0, x1, y1;
    uint32_t z0, z1;
  };
  // Each case strains something different: a long run with a large depth range, the same from
  // right to left, the axes swapped with a depth that crosses 2^31 slowly, and a flat line whose
  // coverage must stay the same over 4096 columns.
  const Case cases[] = {
      {4096, 16, 0.3, 2.7, 4095.2, 12.9, 0x10000000u, 0xF0000123u},     // x-major, rising
      {4096, 16, 4090.55, 3.01, 1.125, 13.99, 0xFFFFFF00u, 0x00000100u}, // x-major, leftwards
      {16, 4096, 2.2, 0.6, 13.7, 4095.4, 0x7FFF0000u, 0x80010000u},      // y-major, slowly changing Z
      {4096, 8, 0.0, 4.25, 4096.0, 4.25, 0x40000000u, 0x40000000u},      // horizontal, on a quarter
  };
  for (const Case& k : cases) {
    SetUp();
    VL_Surface d = surface(3, 3, k.w, k.h);
    VL_InstallDstBuffer(&cur, d);
    VL_InstallZBuffer(&cur, d);
    VL_SetDitherEnable(&cur, 0);
    VL_FillBuffer(&cur, d, 1, 0, 0, k.w, k.h, 0);
    // The farthest depth everywhere, so that mode 1 lets every pixel of the line through. The
    // black colour fill makes each result equal to the coverage as a grey.
    VL_FillBuffer(&cur, d, 2, 0, 0, k.w, k.h, 0xFFFFFFFFu);
    VL_SetZBufMode(&cur, 1);
    VL_SetZBufWrMode(&cur, 1);
    const Rec a = {0x00FFFFFF, fx(k.x0), fx(k.y0), k.z0}, b = {0x00FFFFFF, fx(k.x1), fx(k.y1), k.z1};
    VL_AALine(&cur, 18, a.data(), b.data());
    flush();
    const std::vector<uint16_t> px = pixels(d, 1);
    std::vector<uint32_t> zs;
    ASSERT_TRUE(plat::board::read_z(d, zs));
    const bool xmajor = std::fabs(k.x1 - k.x0) >= std::fabs(k.y1 - k.y0);
    // Major and minor coordinates in 16.16, the major difference made positive.
    typedef __int128 I;
    I pa = static_cast<int32_t>(xmajor ? a[1] : a[2]), pb = static_cast<int32_t>(xmajor ? b[1] : b[2]);
    I qa = static_cast<int32_t>(xmajor ? a[2] : a[1]), qb = static_cast<int32_t>(xmajor ? b[2] : b[1]);
    const I dp = pb - pa, dq = qb - qa;
    // Multiplying numerator and denominator by this sign keeps the denominator positive for lines
    // drawn backwards. floor_div and the remainder tests rely on that.
    const I sgn = dp < 0 ? -1 : 1;
    // Integer division in C++ truncates towards zero, so a negative quotient with a remainder is
    // lowered by one: -1 / 256 must be -1 here, not 0. Correct only for a positive divisor.
    auto floor_div = [](I n, I dd) { return n / dd - ((n % dd != 0) && (n < 0) ? 1 : 0); };
    const int majors = xmajor ? k.w : k.h;
    int judged = 0;
    for (int m = 0; m < majors; m++) {
      const I mc = static_cast<I>(m) * 65536 + 32768;
      // Only columns whose centre lies in the half-open span from the lower to the upper end are
      // covered, whatever the direction of the line.
      if (mc < std::min(pa, pb) || mc >= std::max(pa, pb)) continue;
      // 256 * (minor - 1/2) + 1/2 = num / den exactly; its floor is the
      // first pixel (>> 8) and the second's coverage (& 255).
      const I num = sgn * (((qa - 32768) * dp + (mc - pa) * dq) * 256 + 32768 * dp);
      const I den = 65536 * sgn * dp;
      const I wq = floor_div(num, den), rem = num - wq * den;
      // Z: z0 + t (z1 - z0), rounded half up.
      const I zn = sgn * (2 * (static_cast<I>(k.z0) * dp + (mc - pa) * (static_cast<I>(k.z1) - k.z0)) + dp);
      const I zd = 2 * sgn * dp, zq = floor_div(zn, zd), zr = zn - zq * zd;
      // A remainder next to 0 or next to the divisor means the exact value is within 1/10000 of a
      // step from the next integer, where a tiny and acceptable difference flips the rounding.
      // Coverage and depth are both checked for it.
      if (rem < den / 10000 || rem > den - den / 10000 || zr < zd / 10000 || zr > zd - zd / 10000) continue;
      judged++;
      const int n0 = static_cast<int>(floor_div(wq, 256)), cov = static_cast<int>(wq - floor_div(wq, 256) * 256);
      for (int n = 0; n < (xmajor ? k.h : k.w); n++) {
        const int i = xmajor ? m : n, j = xmajor ? n : m;
        const int c = n == n0 ? 256 - cov : n == n0 + 1 ? cov : 0;
        // Coverage of 256 gives 255 and 64 gives 64. A coverage of 0 means the pixel must stay
        // black and its depth is not compared.
        const int v = (255 * c + 128) >> 8;
        const size_t at = static_cast<size_t>(j) * k.w + i;
        ASSERT_EQ(px[at], c ? from8(v, v, v) : 0) << "pixel " << i << "," << j << " of " << k.x0;
        if (c) {
          ASSERT_EQ(zs[at], static_cast<uint32_t>(zq)) << "Z at " << i << "," << j << " of " << k.x0;
        }
      }
    }
    // Guards the test against itself: if the tie filter or the span check skipped most columns,
    // the comparisons above would prove little.
    EXPECT_GT(judged, majors * 9 / 10) << k.x0;
  }
}

TEST_F(Raster, AAEdgeSamplesTheDestinationAcrossTheEdge) {
  target(8, 4);
  VL_FillBuffer(&cur, dst, 0, 0, 0, 4, 4, rgb565(31, 0, 0));
  VL_FillBuffer(&cur, dst, 0, 4, 0, 4, 4, rgb565(0, 0, 31));
  // The destination is its own texture here. With the half-texel offset, a sample at the centre of
  // a pixel mixes it evenly with its left neighbour if it is not moved across the edge.
  VL_InstallTextureMap(&cur, dst);
  VL_SetSrcFunc(&cur, 1);
  VL_SetSrcFilter(&cur, 1);
  VL_SetSOffset(&cur, -32768);
  VL_SetTOffset(&cur, -32768);
  Rec a = {0x00FFFFFF, fx(4), fx(0), 0}, b = {0x00FFFFFF, fx(4), fx(4), 0};
  VL_AAEdge(&cur, 18, a.data(), b.data());
  std::vector<uint16_t> px = out();
  for (int y = 0; y < 4; y++) {
    // pixel 3: half coverage of the half-red, half-blue sample over red
    EXPECT_EQ(at(px, 3, y), from8(186, 0, 62)) << y;
    uint16_t p4 = at(px, 4, y);
    EXPECT_GT(p4 >> 11, 0);
    EXPECT_GT(p4 & 31, 0);
    for (int x : {0, 1, 2}) EXPECT_EQ(at(px, x, y), rgb565(31, 0, 0));
    for (int x : {5, 6, 7}) EXPECT_EQ(at(px, x, y), rgb565(0, 0, 31));
  }
}

TEST_F(Raster, DotsAndSquares) {
  target(12, 10);
  regs(255, 255, 255);
  uint32_t* w = V_AddToCmdList(&cur, 3);
  // A raw command: the low half of the first word is the operation and the high half the vertex
  // type. The pointer gives room for exactly the words requested, so all three must be filled
  // before the next request.
  w[0] = 0x0001000F;
  w[1] = fx(1.99);
  w[2] = fx(0.5);
  w = V_AddToCmdList(&cur, 4);
  w[0] = 0x00010016;
  // A size of 4 centred on (8, 4) covers columns 6 to 9 and rows 2 to 5. The dot above it at x =
  // 1.99 falls in column 1, because positions are cut down and not rounded.
  w[1] = 4 << 16;
  w[2] = fx(8);
  w[3] = fx(4);
  // An odd size puts the sides through pixel centres: 3 around x = 3 runs from 1.5 to 4.5. The
  // left and top sides are in and the others out, so columns 1 to 3 and rows 5 to 7 are set.
  Rec s3 = {fx(3), fx(7)};
  VL_Square(&cur, 1, 3 << 16, s3.data());
  EXPECT_EQ(mask(out()),
            ".#..........\n"
            "............\n"
            "......####..\n"
            "......####..\n"
            "......####..\n"
            ".###..####..\n"
            ".###........\n"
            ".###........\n"
            "............\n"
            "............\n");
}

TEST_F(Raster, TexturedSquareMapsTheWholeTexture) {
  target(8, 8);
  VL_Surface t = texture(2, 2, {1, 2, 3, 4});
  VL_InstallTextureMap(&cur, t);
  VL_SetSrcFunc(&cur, 1);
  Rec r = {fx(4), fx(4), 0x12345, 0x54321, 77};   // u, v and q are ignored
  VL_Square(&cur, 3, 6 << 16, r.data());
  std::vector<uint16_t> px = out();
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      uint16_t want = 0;
      // The square of 6 around (4, 4) covers pixels 1 to 6, and each of the four texels fills a
      // 3x3 block. Both splits fall at 4.
      if (x >= 1 && x < 7 && y >= 1 && y < 7) want = static_cast<uint16_t>(1 + (x >= 4) + 2 * (y >= 4));
      EXPECT_EQ(at(px, x, y), want) << x << "," << y;
    }
}

// ---- fills, copies, render to texture --------------------------------------------------
TEST_F(Raster, FillsAreRawAndClipped) {
  VL_Surface d = surface(3, 3, 4, 3);
  VL_SetScissorX(&cur, 0);   // fills ignore the scissor
  // Only the low 16 bits are kept, so 0x12345 is stored as 0x2345. The rectangle starts at x = -2
  // with width 4, which leaves columns 0 and 1, and its height is cut at the bottom row.
  VL_FillBuffer(&cur, d, 1, -2, 1, 4, 10, 0x12345);
  VL_FillBuffer(&cur, d, 2, 3, 0, 9, 9, 0x1234);
  VL_FillBuffer(&cur, d, 0, 0, 0, 0, 3, 0x7777);   // empty
  flush();
  EXPECT_EQ(pixels(d, 1), (std::vector<uint16_t>{0, 0, 0, 0, 0x2345, 0x2345, 0, 0, 0x2345, 0x2345, 0, 0}));
  std::vector<uint32_t> z;
  plat::board::read_z(d, z);
  // A depth fill repeats its 16-bit value in both halves. Column 2 lies outside the rectangle and
  // still reads all ones, the depth this surface had before the fill.
  EXPECT_EQ(z[3], 0x12341234u);
  EXPECT_EQ(z[2], 0xFFFFFFFFu);
}

TEST_F(Raster, OverlappingCopiesReadTheSourceWholeFirst) {
  VL_Surface t = surface(0, 1, 256, 256);
  std::vector<uint16_t> ref(256 * 256);
  for (int i = 0; i < 256 * 256; i++) ref[i] = static_cast<uint16_t>(i * 7 + (i >> 8));
  ASSERT_TRUE(plat::board::write_buffer(t, 0, ref));
  struct Copy {
    int dx, dy, w, h, sx, sy;
  };
  // The copies stay within one surface. The first three shift right or down over their own source,
  // where a simple forward loop would read pixels it had already written. The third is larger than
  // the surface, and the last has a negative destination, so clipping must move the source start
  // along with it.
  for (Copy c : {Copy{127, 126, 129, 130, 0, 0}, Copy{0, 127, 128, 128, 127, 0}, Copy{3, 2, 300, 300, 0, 0},
                 Copy{-5, 0, 20, 20, 10, 10}}) {
    VL_CopyBuffer(&cur, t, 0, 12, c.dx, c.dy, c.w, c.h, c.sx, c.sy);
    flush();
    std::vector<uint16_t> want = ref;
    for (int j = 0; j < c.h; j++)
      for (int i = 0; i < c.w; i++) {
        int sx = c.sx + i, sy = c.sy + j, dx = c.dx + i, dy = c.dy + j;
        // The expected image takes every pixel from the untouched ref, and drops a pixel if either
        // its source or its destination is outside the surface.
        if (sx < 0 || sy < 0 || dx < 0 || dy < 0 || sx > 255 || sy > 255 || dx > 255 || dy > 255) continue;
        want[dy * 256 + dx] = ref[sy * 256 + sx];
      }
    std::vector<uint16_t> got = pixels(t, 0);
    EXPECT_EQ(got, want) << c.dx << "," << c.dy;
    // The surface is not reloaded between copies, so the next case starts from this result.
    ref = got;
  }
}

TEST_F(Raster, RenderToTextureChain) {
  VL_Surface a = surface(0, 1, 8, 8);
  VL_Surface b = surface(0, 1, 8, 8);
  VL_SetDitherEnable(&cur, 0);
  VL_InstallDstBuffer(&cur, a);
  regs(255, 0, 0);
  tri(1, {0, 0}, {fx(8), 0}, {0, fx(8)});
  // Nothing is flushed between drawing into a and sampling it, so both passes sit in one command
  // buffer. The second must see the finished pixels of the first.
  VL_InstallDstBuffer(&cur, b);
  VL_InstallTextureMap(&cur, a);
  VL_SetSrcFunc(&cur, 1);
  Rec p = {0, 0, 0, 0}, q = {fx(8), 0, 0x10000, 0}, r = {fx(8), fx(8), 0x10000, 0x10000}, s = {0, fx(8), 0, 0x10000};
  tri(2, p, q, r);
  tri(2, p, r, s);
  flush();
  EXPECT_EQ(pixels(b, 0), pixels(a, 0));
  // Without this, two empty surfaces would also compare equal.
  EXPECT_EQ(pixels(a, 0)[0], rgb565(31, 0, 0));
}

}  // namespace

namespace {

// Large perspective, filtered, blended, Z-tested triangles: the same bits
// with one thread and with several.
std::vector<uint16_t> big_scene(int threads, std::vector<uint32_t>& z) {
  plat::board::reset_for_tests();
  plat::board::Settings s;
  s.headless = true;
  s.pacing = false;
  s.threads = threads;
  plat::board::set_settings(s);
  V_Handle board = nullptr;
  VL_OpenVerite(fake_window(), &board);
  V_CmdBuffer cur = V_CreateCmdBuffer(board, 0, 0);
  VL_Surface d = nullptr, t = nullptr;
  VL_CreateSurface(board, &d, 3, 3, 4, 300, 200);
  VL_CreateSurface(board, &t, 0, 1, 4, 37, 23);
  std::vector<uint16_t> tex(37 * 23);
  for (size_t i = 0; i < tex.size(); i++) tex[i] = static_cast<uint16_t>(i * 2654435761u >> 13);
  plat::board::write_buffer(t, 0, tex);
  VL_InstallDstBuffer(&cur, d);
  VL_InstallZBuffer(&cur, d);
  VL_InstallTextureMap(&cur, t);
  VL_SetSrcFunc(&cur, 3);
  VL_SetSrcFilter(&cur, 1);
  VL_SetSOffset(&cur, -32768);
  VL_SetZBufMode(&cur, 1);
  VL_SetZBufWrMode(&cur, 1);
  for (int k = 0; k < 6; k++) {
    // Odd triangles are blended and even ones opaque. Results then depend on the order of
    // triangles at each pixel, so threads that broke that order would change the bits.
    VL_SetBlendEnable(&cur, k & 1);
    VL_SetBlendSrcFunc(&cur, 2);
    VL_SetBlendDstFunc(&cur, 3);
    VL_SetA(&cur, (60 + 30 * k) << 16);
    // The corners lie outside the 300x200 surface, so each triangle is clipped and covers a large
    // part of it. Depth, q, u and v all vary across it.
    uint32_t r[3][8] = {
        {0x00FF8040u + k, 0, fx(-20 + k * 7), fx(-10), static_cast<uint32_t>(0x50000000 + k * 999), 0, 0, 16000000},
        {0x0040FF80, 0, fx(330 - k * 11), fx(30 + k * 3), 0x30000000, fx(2.5), fx(0.3), 4000000},
        {0x008040FF, 0, fx(90 + k * 13), fx(215), 0x20000000, fx(0.4), fx(3.1), 9000000}};
    VL_Triangle(&cur, 20, r[0], r[1], r[2]);
  }
  V_IssueCmdBuffer(board, cur);
  std::vector<uint16_t> px;
  plat::board::read_buffer(d, 1, px);
  plat::board::read_z(d, z);
  plat::board::reset_for_tests();
  return px;
}

TEST(RasterThreads, SeveralThreadsGiveTheSameBitsAsOne) {
  std::vector<uint32_t> z1, z4;
  std::vector<uint16_t> one = big_scene(1, z1), four = big_scene(4, z4);
  EXPECT_EQ(one, four);
  EXPECT_EQ(z1, z4);
  // Two empty images would be equal too, so a third of the 60000 pixels must have been drawn.
  EXPECT_GT(std::count_if(one.begin(), one.end(), [](uint16_t p) { return p != 0; }), 20000);
}

}  // namespace

namespace {

// Random raw commands, some well formed and some not, with wild values:
// the interpreter refuses or clips them and never touches memory outside
// its buffers (run under the sanitizers).
uint32_t g_reported = 0;
// A plain function, since it is registered as a bare callback; the count therefore lives in a
// global.
void count_handler(V_Handle, int, int, uint32_t) { g_reported++; }

TEST(RawCommands, RandomWordsNeverReachOutsideTheBuffers) {
  plat::board::reset_for_tests();
  V_Handle board = nullptr;
  ASSERT_EQ(VL_OpenVerite(fake_window(), &board), VL_SUCCESS);
  V_RegisterErrorHandler(count_handler);
  V_CmdBuffer cur = V_CreateCmdBuffer(board, 0, 0);
  VL_Surface d = nullptr, t = nullptr, p = nullptr;
  VL_CreateSurface(board, &d, 3, 3, 4, 37, 29);
  VL_CreateSurface(board, &t, 0, 1, 4, 13, 7);
  VL_CreateSurface(board, &p, 0, 1, 8, 5, 3);
  VL_InstallDstBuffer(&cur, d);
  VL_InstallZBuffer(&cur, d);
  V_IssueCmdBuffer(board, cur);
  uint64_t seed = 12345;
  auto rnd = [&]() {
    // A 64-bit linear congruential generator that relies on unsigned wraparound. The high half is
    // used because the low bits repeat after short periods. The fixed seed lets a failure be
    // repeated with the same build.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(seed >> 32);
  };
  const uint32_t ops[] = {0x0F, 0x10, 0x11, 0x12, 0x16, 0x18, 0x19, 0x1A, 0x01, 0x05, 0x07};
  const int types[] = {1, 2, 3, 18, 20, 25, 28, 33, 34, 7};
  // Mixes four kinds of word: any bits, a coordinate from 0 to just under 60 around the 37x29
  // target, a negative whole number down to -29999, and values at the very top of the positive
  // 16.16 range. Purely random bits would seldom come near the surface.
  auto wild = [&]() -> uint32_t {
    switch (rnd() % 4) {
      case 0: return rnd();
      case 1: return (rnd() % 60) << 16 | (rnd() & 0xFFFF);
      case 2: return static_cast<uint32_t>(-static_cast<int32_t>((rnd() % 30000) << 16));
      default: return 0x7FFF0000u + (rnd() & 0xFFFF);
    }
  };
  for (int round = 0; round < 400; round++) {
    // state that changes how the pixels are reached
    VL_SetSrcFunc(&cur, static_cast<int>(rnd() % 4));
    VL_SetSrcFilter(&cur, static_cast<int>(rnd() % 2));
    VL_SetZBufMode(&cur, static_cast<int>(rnd() % 8));
    VL_SetZBufWrMode(&cur, static_cast<int>(rnd() % 2));
    VL_SetBlendEnable(&cur, static_cast<int>(rnd() % 2));
    VL_SetSOffset(&cur, static_cast<int32_t>(rnd()));
    VL_SetUMask(&cur, static_cast<int32_t>(rnd() % 100));
    VL_SetUClamp(&cur, static_cast<int32_t>(rnd() % 2));
    VL_SetScissorX(&cur, static_cast<int32_t>(rnd() % 80) - 10);
    if (rnd() % 3 == 0) VL_InstallTextureMap(&cur, rnd() % 2 ? t : p, rnd(), rnd());
    // Points the source at one of the destination's own buffers, and the next line sets a stride
    // unrelated to any surface. Reads must then be kept in bounds by the actual memory, not by the
    // size of the installed texture.
    if (rnd() % 5 == 0) VL_SetSrcBase(&cur, V_GetBufferAddress(d->group, static_cast<int>(rnd() % 2)));
    if (rnd() % 7 == 0) VL_SetSrcStride(&cur, 1 + rnd() % 200);
    uint32_t op = ops[rnd() % (sizeof ops / sizeof ops[0])];
    int type = types[rnd() % (sizeof types / sizeof types[0])];
    // The length is chosen without regard to the operation, so many commands are too short for
    // their type and others have words left over.
    uint32_t n = 1 + rnd() % 90;
    uint32_t* w = V_AddToCmdList(&cur, static_cast<int>(n));
    ASSERT_NE(w, nullptr);
    w[0] = (op == 0x01 ? (230 + rnd() % 34) : static_cast<uint32_t>(type)) << 16 | op;
    for (uint32_t i = 1; i < n; i++) w[i] = wild();
    // A small second word for these two operations, where a wild value would nearly always be out
    // of proportion to a command of at most 90 words.
    if ((op == 0x19 || op == 0x1A) && n > 1) w[1] = 1 + rnd() % 12;
    if ((op == 0x05 || op == 0x07) && n > 2) {
      // A real surface id gets the command past any lookup of the id, so that the random rectangle
      // words after it are put to use.
      w[1] = rnd() % 2 ? d->id : t->id;
      w[2] = rnd() % 3;
      if (op == 0x07 && n > 3) w[3] = rnd() % 16;
    }
    // Issued every round, so that each command runs under the state set just before it and a
    // failure points at a single command.
    V_IssueCmdBuffer(board, cur);
  }
  // Some of the malformed commands must have been reported. A count of zero would mean that the
  // handler was never reached.
  EXPECT_GT(g_reported, 0u);
  plat::board::reset_for_tests();
}

}  // namespace
