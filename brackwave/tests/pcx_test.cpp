/*
 * Builds small PCX files in memory, writes them out and checks what the readers make of them. Pcx
 * turns a Header and a coded body into the bytes of a file, which then goes through ReadPcxMono,
 * ReadPcxRgb or the texture loader. Output buffers start with a marker value, so the tests can
 * tell decoded pixels from ones left alone. The readers return 1 for an accepted header, -1 for a
 * refused one and 0 for a missing file, and report separately whether all the pixels were there.
 */
#include "fixture.h"
#include "gl_recorder.h"

#include "pcx.h"
#include "textures.h"

#include <functional>
#include <vector>

namespace {

// The header fields the reader looks at.
struct Header {
  int maker = 10, encoding = 1, bits = 8, planes = 1;
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  int lineBytes = 0;
};

// The header of an unpadded picture at the origin. The end coordinates are inclusive, so a width
// of 64 gives xmax 63.
Header For(int width, int height, int planes) {
  Header h;
  h.planes = planes;
  h.xmax = width - 1;
  h.ymax = height - 1;
  h.lineBytes = width;
  return h;
}

class PcxTest : public GameTest {
 protected:
  // The header takes 128 bytes and the coded pixels follow directly. Bytes that aren't set here
  // stay zero.
  static std::string Pcx(const Header& h, const std::vector<uint8_t>& body) {
    std::string s(128, '\0');
    // Stores 16 bits, low byte first; higher bits are dropped.
    auto u16 = [&](int at, int v) {
      s[at] = static_cast<char>(v & 255);
      s[at + 1] = static_cast<char>((v >> 8) & 255);
    };
    s[0] = static_cast<char>(h.maker);
    s[1] = 5;
    s[2] = static_cast<char>(h.encoding);
    s[3] = static_cast<char>(h.bits);
    u16(4, h.xmin);
    u16(6, h.ymin);
    u16(8, h.xmax);
    u16(10, h.ymax);
    s[65] = static_cast<char>(h.planes);
    u16(66, h.lineBytes);
    s.append(body.begin(), body.end());
    return s;
  }
  static std::string Pcx(int width, int height, int planes, const std::vector<uint8_t>& body) {
    return Pcx(For(width, height, planes), body);
  }
};

// A byte with both top bits set is a run code whose low six bits count the repeats of the next
// byte: 0xC3 0x80 gives 0x80 three times. Pixel values from 0xC0 up therefore need a run of one. A
// run ends with its line: 0xC5 9 in a line of two writes two nines, drops the other three, and 4
// starts the next line.
TEST_F(PcxTest, MonoCodes) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<uint8_t> body;
    std::vector<uint8_t> want;  // 0xEE = untouched
    bool complete;
  } cases[] = {
      {"literals", 3, 1, {1, 2, 3}, {1, 2, 3}, true},
      {"run of three", 3, 1, {0xC3, 0x80}, {0x80, 0x80, 0x80}, true},
      {"run of zero moves nothing", 2, 1, {0xC0, 0x55, 7, 8}, {7, 8}, true},
      {"high value as a run of one", 2, 1, {0xC1, 0xFF, 0xC1, 0xC0}, {0xFF, 0xC0}, true},
      {"run cut at the line end", 2, 2, {0xC5, 9, 4, 5}, {9, 9, 4, 5}, true},
      {"end of file in the code", 3, 1, {1}, {1, 0xEE, 0xEE}, false},
      {"end of file after a run code", 3, 1, {2, 0xC2}, {2, 0xEE, 0xEE}, false},
      {"0xFF values are bytes, not the end", 2, 1, {0xC2, 0xFF}, {0xFF, 0xFF}, true},
      {"no pixels at all", 2, 1, {}, {0xEE, 0xEE}, false},
  };
  for (const auto& c : cases) {
    std::string path = WriteFile("mono.pcx", Pcx(c.width, c.height, 1, c.body));
    std::vector<uint8_t> out(c.want.size(), 0xEE);
    // Starts as the opposite of the expected answer, so a reader that never sets it fails.
    bool complete = !c.complete;
    EXPECT_EQ(ReadPcxMono(path.c_str(), c.width, c.height, out.data(), &complete), 1) << c.name;
    EXPECT_EQ(out, c.want) << c.name;
    EXPECT_EQ(complete, c.complete) << c.name;
  }
}

TEST_F(PcxTest, RgbPlanesAndAlpha) {
  // Two pixels a line, two lines: R plane, G plane, B plane per line.
  std::string path = WriteFile("rgb.pcx", Pcx(2, 2, 3, {10, 11, 20, 21, 30, 31, 0xC2, 1, 0xC2, 2, 0xC2, 3}));
  std::vector<uint8_t> out(16, 0);
  EXPECT_EQ(ReadPcxRgb(path.c_str(), 2, 2, out.data()), 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{10, 20, 30, 255, 11, 21, 31, 255, 1, 2, 3, 255, 1, 2, 3, 255}));
  // A file that ends in the middle keeps the older pixels beyond.
  path = WriteFile("rgbshort.pcx", Pcx(2, 2, 3, {10, 11, 20}));
  // Three bytes cover the red of both pixels and the green of the first. The first becomes 10, 20,
  // 7, 7 and the second 11, 7, 7, 7: blue and alpha keep their old values, yet the result is still
  // 1 because the header was good.
  std::vector<uint8_t> old(16, 7);
  bool complete = true;
  EXPECT_EQ(ReadPcxRgb(path.c_str(), 2, 2, old.data(), &complete), 1);
  EXPECT_FALSE(complete);
  EXPECT_EQ(old, (std::vector<uint8_t>{10, 20, 7, 7, 11, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
}

TEST_F(PcxTest, MissingOrHeaderOnlyFiles) {
  // Eight bytes fit both shapes used below, 1 x 2 in RGBA and 4 x 2 in mono.
  std::vector<uint8_t> out(8, 0xEE);
  bool complete = true;
  EXPECT_EQ(ReadPcxRgb(TempPath("nothere.pcx").c_str(), 1, 2, out.data(), &complete), 0);
  EXPECT_FALSE(complete);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
  // Too short for a header: refused like any other header.
  std::string path = WriteFile("tiny.pcx", "abc");
  EXPECT_EQ(ReadPcxMono(path.c_str(), 4, 2, out.data(), &complete), -1);
  EXPECT_FALSE(complete);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
  // A whole header and no pixels: read, nothing decoded.
  path = WriteFile("headeronly.pcx", Pcx(4, 2, 1, {}));
  EXPECT_EQ(ReadPcxMono(path.c_str(), 4, 2, out.data(), &complete), 1);
  EXPECT_FALSE(complete);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
}

// Only a header that describes the picture the decoder reads is decoded;
// any other file leaves the pixels as they were.
TEST_F(PcxTest, HeaderMustDescribeThePicture) {
  struct Case {
    const char* name;
    int planes;  // 3: read as RGB, 1: as mono
    // Spoils one aspect of a valid 64 x 64 header. Moving the origin is fine as long as the size
    // stays: 5 to 68 is still 64 wide.
    std::function<void(Header&)> edit;
    int result;
  } cases[] = {
      {"RGB as written", 3, [](Header&) {}, 1},
      {"mono as written", 1, [](Header&) {}, 1},
      {"picture placed off the origin", 1, [](Header& h) { h.xmin += 5; h.xmax += 5; h.ymin += 9; h.ymax += 9; }, 1},
      {"another maker", 3, [](Header& h) { h.maker = 0; }, -1},
      {"uncompressed", 3, [](Header& h) { h.encoding = 0; }, -1},
      {"4 bits", 1, [](Header& h) { h.bits = 4; }, -1},
      {"four planes", 3, [](Header& h) { h.planes = 4; }, -1},
      {"greyscale in three planes read as mono", 1, [](Header& h) { h.planes = 3; }, -1},
      {"one plane read as RGB", 3, [](Header& h) { h.planes = 1; }, -1},
      {"width 65", 3, [](Header& h) { h.xmax = 64; h.lineBytes = 66; }, -1},
      {"oversized", 1, [](Header& h) { h.xmax = h.ymax = 127; h.lineBytes = 128; }, -1},
      {"padded lines", 1, [](Header& h) { h.lineBytes = 66; }, -1},
      {"end before start", 1, [](Header& h) { h.xmin = 65535; }, -1},
  };
  for (const auto& c : cases) {
    Header h = For(64, 64, c.planes);
    c.edit(h);
    const size_t bytes = size_t(64) * 64 * (c.planes == 3 ? 4 : 1);
    // The body has the full number of pixels for the reader in use, and 7 is a plain literal, so a
    // refusal can come only from the header.
    std::string path = WriteFile("header.pcx", Pcx(h, std::vector<uint8_t>(64 * 64 * c.planes, 7)));
    std::vector<uint8_t> out(bytes, 0xEE);
    bool complete = false;
    int got = c.planes == 3 ? ReadPcxRgb(path.c_str(), 64, 64, out.data(), &complete)
                            : ReadPcxMono(path.c_str(), 64, 64, out.data(), &complete);
    EXPECT_EQ(got, c.result) << c.name;
    EXPECT_EQ(complete, c.result == 1) << c.name;
    EXPECT_EQ(out[0], c.result == 1 ? 7 : 0xEE) << c.name;
    // The last byte is alpha in an RGB picture, hence 255, and a pixel value in a mono one.
    EXPECT_EQ(out[bytes - 1], c.result == 1 ? (c.planes == 3 ? 255 : 7) : 0xEE) << c.name;
  }
}

// A refused picture is the texture of an unreadable file: the buffer goes up
// as it was, after one warning that names the file.
std::vector<uint8_t> uploaded;

TEST_F(PcxTest, RefusedTextureGoesUpAsTheBufferWasWithOneWarning) {
  GlRecorder r;
  r.Install();
  // Has to come after Install, which would overwrite it. It copies one byte per pixel, enough for
  // the mono textures loaded here.
  RenderCalls().TexImage2D = [](GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    uploaded.assign(b, b + size_t(w) * h);
  };
  std::string good = WriteFile("good.pcx", Pcx(64, 64, 1, std::vector<uint8_t>(64 * 64, 9)));
  Header grey = For(64, 64, 3);  // a greyscale picture as ImageMagick writes it
  std::string bad = WriteFile("grey.pcx", Pcx(grey, std::vector<uint8_t>(64 * 64 * 3, 200)));
  // Fills the loader's buffer with nines, which the refused file must then leave in place.
  LoadTextureMono(3, good.c_str(), 64, 64, kFormatAlpha);
  ASSERT_EQ(uploaded, std::vector<uint8_t>(64 * 64, 9));
  // Capture starts after the good load, so the text compared below belongs to the bad file alone.
  testing::internal::CaptureStderr();
  LoadTextureMono(3, bad.c_str(), 64, 64, kFormatAlpha);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(uploaded, std::vector<uint8_t>(64 * 64, 9));
  EXPECT_EQ(err, "Brackwave: texture " + bad + " is not a run-length coded 8-bit PCX picture of 64 x 64 with 1 plane\n");
  // The installed calls lead to the local recorder, so the layer is reset before that goes away.
  ResetRenderLayer();
}

}  // namespace
