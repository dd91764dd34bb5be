// The codec with its precondition checks (the build flexil and Tarsk use).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bmp_fixtures.h"

using namespace bmpfix;

namespace {

// A separate copy of the codec's thresholds, since dith4 is private to bmp.cpp. A change there
// must be repeated here.
const uint8_t kDith4[4][4] = {{0, 12, 3, 15}, {7, 11, 4, 8}, {13, 1, 14, 2}, {10, 6, 9, 5}};

// The assertion texts contain |, ( and ), which a death test would otherwise read as regular
// expression operators.
std::string re_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

// --- dither ------------------------------------------------------------------

struct DitherCase {
  bool green;     // green (6 bits) instead of blue (5 bits)
  uint8_t value;
  uint8_t threshold;
  // The channel value after narrowing: 130 in 5 bits is 16.25, so 16 is expected at threshold 3
  // and 17 at threshold 12.
  unsigned expect;
};

// Has no members of its own; it just carries the table's parameter into the test.
class DitherStep : public ::testing::TestWithParam<DitherCase> {};

// One 4x4 picture of a single channel value read in format 4: every pixel
// position meets one threshold per channel; find the one that meets the
// wanted threshold (pixel k narrows blue at column 3k mod 4, green at
// 3k+1 mod 4, and row y uses threshold row y mod 4).
TEST_P(DitherStep, NarrowsWithTheThresholdOfItsPosition) {
  const DitherCase c = GetParam();
  Layout s;
  s.width = 4;
  s.height = 4;
  // The other two channels are 0 and stay 0 at every threshold, since even 15/16 is less than one
  // step.
  s.pixels = rows24(4, 4, [&](int, int) { return c.green ? Bgr{0, c.value, 0} : Bgr{c.value, 0, 0}; });
  Loaded l;
  load(write_temp("dither.bmp", build(s)), BMP_FMT_565, l);
  ASSERT_EQ(l.result, 0);
  bool found = false;
  for (int y = 0; y < 4 && !found; y++)
    for (int k = 0; k < 4 && !found; k++) {
      // Column used for the tested channel of pixel k. Green at k = 2 gives (6 + 1) % 4 = 3, and
      // the four values of k reach all four columns.
      int col = (3 * k + (c.green ? 1 : 0)) % 4;
      // Each threshold from 0 to 15 stands once in the table, so exactly one pixel of the 4x4
      // picture matches a case.
      if (kDith4[y][col] != c.threshold) continue;
      found = true;
      uint32_t w = l.word(k, y);
      unsigned got = c.green ? (w >> 5) & 63 : w & 31;
      EXPECT_EQ(got, c.expect) << "value " << int(c.value) << " threshold " << int(c.threshold);
    }
  // Without this a threshold missing from the table would let the case pass with nothing compared.
  EXPECT_TRUE(found);
}

// The cases sit on both sides of a carry. Blue 4 is 0.5 in 5 bits, so it rises to 1 from threshold
// 8 on; green 130 is 32.5 in 6 bits and also carries from 8. The 255 cases test the upper limit,
// and the 0 cases that black gets no noise.
INSTANTIATE_TEST_SUITE_P(Table, DitherStep,
                         ::testing::Values(DitherCase{false, 130, 0, 16}, DitherCase{false, 130, 3, 16},
                                           DitherCase{false, 130, 12, 17}, DitherCase{false, 130, 15, 17},
                                           DitherCase{false, 4, 0, 0}, DitherCase{false, 4, 7, 0},
                                           DitherCase{false, 4, 8, 1}, DitherCase{false, 4, 15, 1},
                                           DitherCase{false, 255, 0, 31}, DitherCase{false, 255, 15, 31},
                                           DitherCase{false, 0, 15, 0}, DitherCase{true, 130, 7, 32},
                                           DitherCase{true, 130, 8, 33}, DitherCase{true, 255, 15, 63},
                                           DitherCase{true, 0, 15, 0}));

// Format 5 spends column 0 on alpha: every pixel of a row narrows blue,
// green and red at columns 1, 2 and 3.
TEST(Dither, Format5UsesColumnsOneToThreeForEveryPixel) {
  Layout s;
  // Three pixels are enough to show that the columns do not drift, as they would with three calls
  // per pixel.
  s.width = 3;
  s.height = 4;
  s.pixels = rows24(3, 4, [](int, int) { return Bgr{88, 88, 88}; });  // 5.5 in 4 bits
  Loaded l;
  load(write_temp("dither5.bmp", build(s)), BMP_FMT_4444, l);
  ASSERT_EQ(l.result, 0);
  // Row 0 meets thresholds 12, 3 and 15: blue 5.5 + 0.75 gives 6, green 5.5 + 0.19 gives 5, red
  // 5.5 + 0.94 gives 6, hence 0xF656. Row 2 meets 1, 14 and 2, so only green rises: 0xF565.
  const uint32_t expect[4] = {0xF656, 0xF656, 0xF565, 0xF565};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 3; x++) EXPECT_EQ(l.word(x, y), expect[y]) << x << "," << y;
}

// --- exact pixel words ------------------------------------------------------

struct WordsCase {
  int32_t pixfmt;
  uint32_t words[4];  // red, green (top row), blue, grey (bottom row)
  uint16_t linebytes;
};

// Expected words for the pictures of four_colours. Grey is blue 192, green 128, red 64: in 5:6:5
// that is 24, 32 and 8, packed as 0x4418, and with BMP_BGR the outer two change places, giving
// 0xC408. Two pixels take 2, 4 or 8 bytes, so only the 32-bit format exceeds the 4-byte minimum
// stride.
const WordsCase kWords[] = {
    {1, {0xE0, 0x1C, 0x03, 0x53}, 4},
    {1 | BMP_BGR, {0x07, 0x38, 0xC0, 0xE2}, 4},
    {2, {255, 0, 0, 64}, 4},
    {2 | BMP_BGR, {0, 0, 255, 192}, 4},
    {4, {0xF800, 0x07E0, 0x001F, 0x4418}, 4},
    {4 | BMP_BGR, {0x001F, 0x07E0, 0xF800, 0xC408}, 4},
    {5, {0xFF00, 0xF0F0, 0xF00F, 0xF48C}, 4},
    {5 | BMP_BGR, {0xF00F, 0xF0F0, 0xFF00, 0xFC84}, 4},
    {6, {0xFC00, 0x83E0, 0x801F, 0xA218}, 4},
    {6 | BMP_BGR, {0x801F, 0x83E0, 0xFC00, 0xE208}, 4},
    {12, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF4080C0}, 8},
    {12 | BMP_BGR, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFC08040}, 8},
};

// The four colours narrow exactly (no dither carries), so the words are
// the formats' own packing; `alfa` changes nothing in converted pictures.
TEST(PixelWords, EveryFormatFrom24And8BitFiles) {
  for (int bits : {24, 8}) {
    std::string path = write_temp("words.bmp", four_colours(bits));
    for (const WordsCase& c : kWords)
      for (int32_t alfa : {0, int32_t(BMP_ALFA)}) {
        int32_t fmt = c.pixfmt | alfa;
        Loaded l;
        load(path, fmt, l);
        // Code 2 is converted from 24-bit files only, so the 8-bit file is expected to fail and
        // has no words to compare.
        if (bits == 8 && (c.pixfmt & 15) == 2) {
          EXPECT_EQ(l.result, -100);
          continue;
        }
        ASSERT_EQ(l.result, 0) << bits << " bits, format " << fmt;
        EXPECT_EQ(l.info.linebytes, c.linebytes);
        EXPECT_EQ(l.info.size, 2u * c.linebytes);
        EXPECT_EQ(l.info.biWidth, 2);
        EXPECT_EQ(l.info.biHeight, 2);
        EXPECT_EQ(l.info.biBitCount, bits);
        // The request must come back unchanged, flags included, because bmp_store reads the same
        // field.
        EXPECT_EQ(l.info.pixfmt, fmt);
        // Pixel i of the table is column i % 2, row i / 2, top row first.
        for (int i = 0; i < 4; i++)
          EXPECT_EQ(l.word(i % 2, i / 2), c.words[i]) << bits << " bits, format " << fmt << ", pixel " << i;
      }
  }
}

// Strides are the pixel bytes rounded up to 4: three 16-bit pixels take 6 and get 8, five 8-bit
// ones take 5 and get 8, while three 32-bit ones need exactly 12.
TEST(PixelWords, RowStrides) {
  struct { int width; int32_t fmt; uint16_t linebytes; } cases[] = {
      {3, 4, 8}, {4, 4, 8}, {3, 12, 12}, {5, 1, 8}, {1, 6, 4},
  };
  for (auto c : cases) {
    Layout s;
    s.width = c.width;
    // Three rows, so that size shows the padding being counted for each row.
    s.height = 3;
    s.pixels = rows24(c.width, 3, [](int x, int y) { return Bgr{uint8_t(x), uint8_t(y), 0}; });
    Loaded l;
    load(write_temp("stride.bmp", build(s)), c.fmt, l);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.info.linebytes, c.linebytes) << c.width << " wide, format " << c.fmt;
    EXPECT_EQ(l.info.size, 3u * c.linebytes);
  }
}

// An 8-bit file's indices beyond its palette are black, and a palette count
// of 0 means 256 entries.
TEST(PixelWords, EightBitPalettes) {
  Layout s;
  s.width = 2;
  s.height = 1;
  s.bits = 8;
  s.clr_used = 2;
  s.palette = {{255, 255, 255}, {0, 0, 255}};
  // Pixel 0 uses the last entry in the file; pixel 1 uses index 200, far beyond the two entries.
  s.pixels = rows8(2, 1, [](int x, int) { return uint8_t(x ? 200 : 1); });
  Loaded l;
  load(write_temp("pal.bmp", build(s)), BMP_FMT_565, l);
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.word(0, 0), 0xF800u);
  EXPECT_EQ(l.word(1, 0), 0u);

  Layout full;
  full.width = 2;
  full.height = 1;
  full.bits = 8;
  // Only entry 255 is red, so the second pixel comes out red only if the palette was read to its
  // very end.
  for (int i = 0; i < 256; i++) full.palette.push_back(Bgr{0, 0, uint8_t(i == 255 ? 255 : 0)});
  full.pixels = rows8(2, 1, [](int x, int) { return uint8_t(x ? 255 : 0); });
  Loaded f;
  load(write_temp("pal256.bmp", build(full)), BMP_FMT_565, f);
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(f.word(0, 0), 0u);
  EXPECT_EQ(f.word(1, 0), 0xF800u);
}

// Widths whose rows do not fit 16 bits in the input row (3 x 40000 bytes).
TEST(PixelWords, WideRowsAreComputedInThirtyTwoBits) {
  // In 3:3:2 the output row is 40000 bytes and fits linebytes. In a 16-bit format it would be
  // 80000 and the file would be refused, so the format matters here.
  const int w = 40000;
  Layout s;
  s.width = w;
  s.height = 1;
  // Only the last pixel is red. If the row length were cut to 16 bits, that pixel would not be
  // read from its proper place.
  s.pixels = rows24(w, 1, [](int x, int) { return x == w - 1 ? Bgr{0, 0, 255} : Bgr{0, 0, 0}; });
  Loaded l;
  load(write_temp("wide.bmp", build(s)), BMP_FMT_332, l);
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.info.linebytes, 40000);
  EXPECT_EQ(l.word(w - 1, 0), 0xE0u);
  EXPECT_EQ(l.word(w - 2, 0), 0u);
}

// --- 4-bit pictures --------------------------------------------------------

struct ClrTabCase {
  int32_t pixfmt;
  // An entry the file lacks is black, so beyond shows just the alpha: 0xF000 or 0x8000 when it is
  // fixed, 0 when it is taken from the palette.
  uint16_t entry1, entry2, beyond;  // colours of palette entries 1, 2 and 5
};

TEST(FourBit, IndicesKeptAndColoursInBiClrTab) {
  // Entry 1 is red 0x9D, green 0x5A, blue 0x37. In format 5 these give 9, 5 and 3, so 0xF953; with
  // BMP_ALFA the top digit becomes 0x9D & 15 = 13, so 0xD953. The exchanged forms keep the same
  // alpha, as it still comes from red. In format 6 entry 1 has an odd red, so its alpha bit is 1
  // either way and entry 2 shows the difference.
  const ClrTabCase cases[] = {
      {4, 0x9AC6, 0x47E2, 0x0000},
      {4 | BMP_BGR, 0x32D3, 0x17E8, 0x0000},
      {5, 0xF953, 0xF4F1, 0xF000},
      {5 | BMP_ALFA, 0xD953, 0x24F1, 0x0000},
      {5 | BMP_BGR, 0xF359, 0xF1F4, 0xF000},
      {5 | BMP_BGR | BMP_ALFA, 0xD359, 0x21F4, 0x0000},
      {6, 0xCD66, 0xA3E2, 0x8000},
      {6 | BMP_ALFA, 0xCD66, 0x23E2, 0x0000},
      {6 | BMP_BGR, 0x9973, 0x8BE8, 0x8000},
      {6 | BMP_BGR | BMP_ALFA, 0x9973, 0x0BE8, 0x0000},
  };
  Layout s;
  s.width = 5;
  s.height = 2;
  s.bits = 4;
  s.clr_used = 3;  // entries 3 to 15 are not in the file
  s.palette = {{0, 0, 0}, {0x37, 0x5A, 0x9D}, {0x10, 0xFF, 0x42}};
  // The indices run 0 to 4 in the top row and 5 to 9 in the bottom row, so a swapped row or nibble
  // would show.
  s.pixels = rows4(5, 2, [](int x, int y) { return uint8_t(y * 5 + x); });
  std::string path = write_temp("four.bmp", build(s));
  for (const ClrTabCase& c : cases) {
    Loaded l;
    load(path, c.pixfmt, l);
    ASSERT_EQ(l.result, 0) << c.pixfmt;
    EXPECT_EQ(l.info.biBitCount, 4);
    // Describes the colour table's format; the pixel memory itself still holds 4-bit indices.
    EXPECT_EQ(l.info.depth, 16);
    EXPECT_EQ(l.info.linebytes, 4);
    EXPECT_EQ(l.info.size, 8u);
    EXPECT_EQ(l.info.biClrTab[1], c.entry1) << c.pixfmt;
    EXPECT_EQ(l.info.biClrTab[2], c.entry2) << c.pixfmt;
    for (int i = 3; i < 16; i++) EXPECT_EQ(l.info.biClrTab[i], c.beyond) << c.pixfmt << " entry " << i;
    const uint8_t* m = reinterpret_cast<const uint8_t*>(l.info.addr);
    // Two pixels a byte, the left one in the high nibble. The fifth pixel leaves half a byte
    // unused, and one more byte pads the row to 4.
    const uint8_t expect[8] = {0x01, 0x23, 0x40, 0, 0x56, 0x78, 0x90, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(m[i], expect[i]) << "byte " << i;
  }
}

TEST(FourBit, PaletteCountZeroReadsSixteenEntries) {
  Layout s;
  s.width = 2;
  s.height = 1;
  s.bits = 4;
  for (int i = 0; i < 16; i++) s.palette.push_back(Bgr{0, 0, uint8_t(i * 16)});
  // Indices 1 and 15 pack into the single byte 0x1F checked below.
  s.pixels = rows4(2, 1, [](int x, int) { return uint8_t(x ? 15 : 1); });
  Loaded l;
  load(write_temp("four16.bmp", build(s)), BMP_FMT_565, l);
  ASSERT_EQ(l.result, 0);
  // Entry 15 has red 240, which is 30 in 5 bits. It would be 0 if fewer than 16 entries had been
  // read.
  EXPECT_EQ(l.info.biClrTab[15], (240 >> 3) << 11);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(l.info.addr)[0], 0x1F);
}

// --- result codes and preconditions -------------------------------------------

TEST(ResultCodes, FileDepthByFormatCode) {
  for (int bits : {24, 8, 4}) {
    std::string path = write_temp("codes.bmp", four_colours(bits));
    const char* row = result_row(bits);
    for (int code = 0; code < 16; code++)
      for (int32_t flags : {0, int32_t(BMP_BGR)}) {
        char want = row[code];
        // These codes would abort the whole test program in the checked build.
        if (want == 'A' || want == 'Z') continue;  // see the precondition test
        Loaded l;
        load(path, code | flags, l);
        EXPECT_EQ(l.result, want == '0' ? 0 : -100) << bits << " bits, code " << code;
        // A code is refused in the row loop, after the allocation, so memory is present on failure
        // as well.
        EXPECT_NE(l.info.addr, nullptr);
      }
  }
}

TEST(ResultCodesDeathTest, PreconditionsStopWithTheirReports) {
  // In this style the child process starts the test program afresh and runs this test again,
  // rather than continuing from a fork of a process that may hold threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string depth_re =
      re_escape("Assertion failed: (pfmt>>2 != 2) || ((pfmt>>2)==2) && bmp->biBitCount == 4");
  // The comma ends the condition in the report, so a longer condition beginning with 0 would not
  // match.
  const std::string zero_re = re_escape("Assertion failed: 0,");
  for (int bits : {24, 8, 4}) {
    std::string path = write_temp("pre.bmp", four_colours(bits));
    const char* row = result_row(bits);
    for (int code = 0; code < 16; code++) {
      if (row[code] != 'A' && row[code] != 'Z') continue;
      bmp_info info{};
      info.pixfmt = code;
      // For an 'A' code the depth check stops the load; for a 'Z' code the colour table's default
      // case does, with the condition 0.
      EXPECT_DEATH(bmp_load(path.c_str(), &info), row[code] == 'A' ? depth_re : zero_re)
          << bits << " bits, code " << code;
    }
  }
  bmp_info info{};
  info.pixfmt = 4;
  EXPECT_DEATH(bmp_load(nullptr, &info), re_escape("Assertion failed: fname,"));
  // info never received pixel memory in this process, so the store stops at its first check and
  // x.bmp is not created.
  EXPECT_DEATH(bmp_store(&info, "x.bmp"), re_escape("Assertion failed: fname && bmp->addr"));
}

// --- failures -------------------------------------------------------------------

struct FailCase {
  const char* name;
  std::function<std::vector<uint8_t>()> file;
  int32_t pixfmt;
  int32_t result;
  // False for files refused before bmp_load copies these fields, which it does after accepting the
  // header size.
  bool header_fields;  // biWidth, biHeight, biBitCount set
  // True once the stride has been accepted, even if the file then proves too short.
  bool size_fields;    // depth, linebytes, size set
  // True only for the two refused format codes; the other cases fail before the allocation.
  bool addr;           // pixel memory allocated
};

// The default 2 x 2 picture has 6-byte rows padded to 8, so 16 bytes of pixels in all. The
// short-row cases cut it to 4 and to 10 bytes.
Layout base24(int w = 2, int h = 2) {
  Layout s;
  s.width = w;
  s.height = h;
  s.pixels = rows24(w, h, [](int, int) { return Bgr{1, 2, 3}; });
  return s;
}

// Changes the layout after the pixels have been made, so the header can promise something the
// pixel bytes do not hold.
std::vector<uint8_t> with(std::function<void(Layout&)> f) {
  Layout s = base24();
  f(s);
  return build(s);
}

TEST(Failures, ResultAndTheFieldsLeftSet) {
  // Each case breaks one thing, apart from the pair that shows the order of the checks: a short
  // file asked for in code 3 answers -202, not -100, because the length is checked before any
  // pixel is converted. The 32766-wide case has a 65532-byte stride, the largest that passes the
  // 16-bit limit, so only the length check can stop it.
  const FailCase cases[] = {
      {"not BM", [] { auto v = build(base24()); v[0] = 'X'; return v; }, 4, -202, false, false, false},
      {"short file header", [] { return std::vector<uint8_t>{'B', 'M', 0, 0}; }, 4, -202, false, false, false},
      {"short info header", [] { return with([](Layout& s) { s.truncate_header = true; }); }, 4, -202, false, false, false},
      {"12-byte info header", [] { return with([](Layout& s) { s.header_size = 12; }); }, 4, -202, false, false, false},
      {"39-byte info header", [] { return with([](Layout& s) { s.header_size = 39; }); }, 4, -202, false, false, false},
      {"16-bit file", [] { return with([](Layout& s) { s.bits = 16; }); }, 4, -202, true, false, false},
      {"32-bit file", [] { return with([](Layout& s) { s.bits = 32; }); }, 4, -202, true, false, false},
      {"compressed", [] { return with([](Layout& s) { s.compression = 1; }); }, 4, -202, true, false, false},
      {"width 0", [] { return with([](Layout& s) { s.width = 0; }); }, 4, -202, true, false, false},
      {"height 0", [] { return with([](Layout& s) { s.height = 0; }); }, 4, -202, true, false, false},
      {"top-down", [] { return with([](Layout& s) { s.height = -2; }); }, 4, -202, true, false, false},
      {"width 65536", [] { return with([](Layout& s) { s.width = 65536; }); }, 4, -202, true, false, false},
      {"height 65536", [] { return with([](Layout& s) { s.height = 65536; }); }, 4, -202, true, false, false},
      {"row of 80000 bytes", [] { return with([](Layout& s) { s.width = 20000; }); }, 12, -202, true, false, false},
      {"palette count -1", [] { return with([](Layout& s) { s.clr_used = -1; }); }, 4, -202, true, false, false},
      {"palette count 257", [] { return with([](Layout& s) { s.bits = 8; s.clr_used = 257; }); }, 4, -202, true, false, false},
      {"short palette", [] {
         Layout s = base24();
         s.bits = 8;
         s.clr_used = 256;
         // The header claims 256 entries but the file has 10, so reading the palette runs into the
         // end of the file.
         s.palette.resize(10);
         s.pixels.clear();
         return build(s);
       }, 4, -202, true, false, false},
      // A file shorter than its rows is refused before its pixel memory is taken.
      {"too short for one row", [] { return with([](Layout& s) { s.pixels.resize(4); }); }, 4, -202, true, true, false},
      {"too short for one row, bad code", [] { return with([](Layout& s) { s.pixels.resize(4); }); }, 3, -202, true, true, false},
      {"last row short", [] { return with([](Layout& s) { s.pixels.resize(10); }); }, 4, -202, true, true, false},
      {"54 bytes promising 32766 x 65535", [] { return with([](Layout& s) { s.width = 32766; s.height = 65535; s.pixels.clear(); }); },
       4, -202, true, true, false},
      {"4-bit rows promised past the end", [] {
         Layout s = base24(7, 3000);
         s.bits = 4;
         s.palette.resize(16);
         // One row fewer than the header says: each row is 4 bytes, so 11996 are there and 12000
         // are needed.
         s.pixels = rows4(7, 2999, [](int, int) { return uint8_t(1); });
         return build(s);
       }, 4, -202, true, true, false},
      {"8-bit file in code 2", [] { return four_colours(8); }, 2, -100, true, true, true},
      {"24-bit file in code 7", [] { return four_colours(24); }, 7, -100, true, true, true},
  };
  for (const FailCase& c : cases) {
    std::vector<uint8_t> bytes = c.file();
    Loaded l;
    load(write_temp("fail.bmp", bytes), c.pixfmt, l);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(l.result, c.result);
    if (c.header_fields) {
      // Compared with the low 16 bits in the file itself, because the fields are filled before the
      // range checks: a height of -2 is reported as 65534.
      EXPECT_EQ(l.info.biWidth, bytes[18] | bytes[19] << 8);
      EXPECT_EQ(l.info.biHeight, bytes[22] | bytes[23] << 8);
      EXPECT_EQ(l.info.biBitCount, bytes[28]);
    } else {
      EXPECT_EQ(l.info.biWidth, 0);
      EXPECT_EQ(l.info.biBitCount, 0);
    }
    if (c.size_fields) {
      EXPECT_NE(l.info.depth, 0);
      EXPECT_NE(l.info.linebytes, 0);
      EXPECT_EQ(l.info.size, uint32_t(l.info.linebytes) * l.info.biHeight);
    } else {
      // depth is not checked here: the 80000-byte row is refused after depth is set but before
      // linebytes and size are.
      EXPECT_EQ(l.info.linebytes, 0);
      EXPECT_EQ(l.info.size, 0u);
    }
    EXPECT_EQ(l.info.addr != nullptr, c.addr);
    // A failure must not alter the request either.
    EXPECT_EQ(l.info.pixfmt, c.pixfmt);
  }
  Loaded missing;
  // The open itself fails, so nothing in the record is filled.
  load("/nonexistent/dir/none.bmp", 4, missing);
  EXPECT_EQ(missing.result, -202);
  EXPECT_EQ(missing.info.addr, nullptr);
}

// --- files written by common image tools ------------------------------------

TEST(ToolFiles, LargerHeadersAndPixelOffsets) {
  // The same words whatever the header size or row position, as all the cases hold the same four
  // colours.
  const uint32_t expect[4] = {0xF800, 0x07E0, 0x001F, 0x4418};
  // Sizes above 40 make the reader skip the rest of the header before the palette or the rows.
  auto four = [](int bits, uint32_t header) {
    Layout s = four_colours_layout(bits);
    s.header_size = header;
    return s;
  };
  // The gap cases put filler before the rows, which would show up as wrong colours if it were read
  // as pixels. In the last two the offset is not past what has been read: with four colours the
  // palette ends at 70, so an offset of 54 is ignored and the rows are taken from where the
  // palette stops.
  struct { const char* name; Layout layout; } cases[] = {
      {"24-bit, 124-byte header", four(24, 124)},
      {"24-bit, 108-byte header", four(24, 108)},
      {"8-bit, 124-byte header, 4 colours", four(8, 124)},
      {"8-bit, 40-byte header, rows after a gap", [&] { Layout s = four(8, 40); s.gap = {0xAA, 0xBB}; return s; }()},
      {"24-bit, 124-byte header, rows after a gap", [&] { Layout s = four(24, 124); s.gap.assign(6, 0xCC); return s; }()},
      {"24-bit, 40-byte header, pixel offset 0", [&] { Layout s = four(24, 40); s.pixel_offset = 0; return s; }()},
      {"8-bit, 40-byte header, pixel offset inside the palette",
       [&] { Layout s = four(8, 40); s.pixel_offset = 54; return s; }()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l;
    load(write_temp("tool.bmp", build(c.layout)), BMP_FMT_565, l);
    ASSERT_EQ(l.result, 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(l.word(i % 2, i / 2), expect[i]) << "pixel " << i;
  }
}

// --- writer -------------------------------------------------------------------

struct Picture {
  bmp_info info{};
  // Builds a record like one bmp_load would return, without a file. biBitCount stays 0, which the
  // writer does not take for an index picture; a test that wants one sets it to 4.
  Picture(int w, int h, int32_t fmt, int depth) {
    info.pixfmt = fmt;
    info.biWidth = uint16_t(w);
    info.biHeight = uint16_t(h);
    info.depth = uint8_t(depth);
    // Same rounding as the reader: 3 pixels of 16 bits are 6 bytes, stored as 8.
    info.linebytes = uint16_t(((w * depth + 7) / 8 + 3) & ~3);
    info.size = uint32_t(info.linebytes) * h;
    // Zeroed, so pixels a test does not set are black.
    info.addr = static_cast<uint32_t*>(std::calloc(info.size, 1));
  }
  ~Picture() { std::free(info.addr); }
  uint8_t* row(int y) { return reinterpret_cast<uint8_t*>(info.addr) + y * info.linebytes; }
};

// The top byte is made unsigned before the shift, which could otherwise reach the sign bit of int.
uint32_t rd32(const std::vector<uint8_t>& v, size_t off) {
  return v[off] | v[off + 1] << 8 | v[off + 2] << 16 | uint32_t(v[off + 3]) << 24;
}

TEST(Writer, HeaderBytes) {
  // One pixel per row needs 3 bytes and gets 4, so the expected size of 66 includes padding.
  Picture p(1, 3, 4, 16);
  std::string path = write_temp("w.bmp", {});
  ASSERT_EQ(bmp_store(&p.info, path.c_str()), 0);
  std::vector<uint8_t> f = read_all(path);
  ASSERT_EQ(f.size(), 54u + 4 * 3);
  // The entries cover all 54 header bytes without a gap, the zero fields included.
  struct { size_t off; int size; uint32_t value; } fields[] = {
      {0, 1, 'B'}, {1, 1, 'M'}, {2, 4, 66}, {6, 2, 0}, {8, 2, 0}, {10, 4, 54}, {14, 4, 40},
      {18, 4, 1}, {22, 4, 3}, {26, 2, 1}, {28, 2, 24}, {30, 4, 0}, {34, 4, 0}, {38, 4, 3937},
      {42, 4, 3937}, {46, 4, 0}, {50, 4, 0},
  };
  for (auto fl : fields) {
    uint32_t v = fl.size == 1 ? f[fl.off] : fl.size == 2 ? uint32_t(f[fl.off] | f[fl.off + 1] << 8) : rd32(f, fl.off);
    EXPECT_EQ(v, fl.value) << "offset " << fl.off;
  }
}

TEST(Writer, WideningPerCode) {
  // px holds the pixel as it lies in memory, low byte first: {0x23, 0xF1} is the word 0xF123, so
  // red 1, green 2, blue 3, widened to 16, 32 and 48. The alpha digit is dropped. Full channels
  // end at 248, 252 or 224 because the low bits are filled with zeros.
  struct { int32_t fmt; int depth; std::vector<uint8_t> px; uint8_t b, g, r; } cases[] = {
      {4, 16, {0xFF, 0xFF}, 248, 252, 248},
      {4, 16, {0x00, 0xF8}, 0, 0, 248},
      {4 | BMP_BGR, 16, {0x00, 0xF8}, 248, 0, 0},
      {4, 16, {0xE0, 0x07}, 0, 252, 0},
      {5, 16, {0x23, 0xF1}, 48, 32, 16},
      {5 | BMP_BGR, 16, {0x23, 0xF1}, 16, 32, 48},
      {6, 16, {0xFF, 0xFF}, 248, 248, 248},
      {6, 16, {0x00, 0x7C}, 0, 0, 248},
      {6 | BMP_BGR, 16, {0x00, 0x7C}, 248, 0, 0},
      {1, 8, {0xE0}, 0, 0, 224},
      {1, 8, {0x03}, 192, 0, 0},
      {1, 8, {0x1C}, 0, 224, 0},
      {1 | BMP_BGR, 8, {0xC0}, 192, 0, 0},
      {1 | BMP_BGR, 8, {0x07}, 0, 0, 224},
      {12, 32, {0x10, 0x20, 0x30, 0x40}, 0x10, 0x20, 0x30},
      {12 | BMP_BGR, 32, {0x10, 0x20, 0x30, 0x40}, 0x30, 0x20, 0x10},
  };
  for (auto& c : cases) {
    Picture p(2, 1, c.fmt, c.depth);
    // Only the first pixel is set; the second stays black.
    std::memcpy(p.row(0), c.px.data(), c.px.size());
    std::string path = write_temp("w.bmp", {});
    ASSERT_EQ(bmp_store(&p.info, path.c_str()), 0);
    std::vector<uint8_t> f = read_all(path);
    ASSERT_EQ(f.size(), 54u + 8);
    EXPECT_EQ(f[54], c.b) << "format " << c.fmt;
    EXPECT_EQ(f[55], c.g) << "format " << c.fmt;
    EXPECT_EQ(f[56], c.r) << "format " << c.fmt;
    // Three bytes of the black pixel, then two that pad the 6-byte row to 8.
    for (int i = 57; i < 62; i++) EXPECT_EQ(f[i], 0) << "zero pixel and pad, byte " << i;
  }
}

TEST(Writer, RefusalsLeaveTheOldFileWhole) {
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  // The last case has a format code the writer knows, and is refused only because biBitCount says
  // that the memory holds indices.
  struct { const char* name; int32_t fmt; int depth; uint8_t bits; } cases[] = {
      {"code 2", 2, 8, 24}, {"code 0", 0, 8, 24}, {"code 7", 7, 16, 24},
      {"code 8", 8, 4, 4}, {"4-bit index picture in code 4", 4, 16, 4},
  };
  for (auto& c : cases) {
    Picture p(3, 2, c.fmt, c.depth);
    p.info.biBitCount = c.bits;
    std::string path = write_temp("keep.bmp", old);
    EXPECT_EQ(bmp_store(&p.info, path.c_str()), -100) << c.name;
    // The refusal comes after the header has been written, so this shows that those bytes went to
    // the temporary file and not to the target.
    EXPECT_EQ(read_all(path), old) << c.name;
  }
  Picture p(1, 1, 4, 16);
  // The folder does not exist, so no temporary file can be made beside the target.
  EXPECT_EQ(bmp_store(&p.info, "/nonexistent/dir/x.bmp"), -201);
}

// Storing over a name keeps what it stands for: a link stays a link and
// its target gets the picture, a file keeps its mode, a named pipe is
// written directly.
TEST(Writer, KeepsLinksModesAndPipes) {
  namespace fs = std::filesystem;
  Picture p(3, 2, 4, 16);
  // The anchor file only serves to find the test area's folder.
  std::string dir = fs::path(write_temp("anchor", {})).parent_path().string() + "/keep_" + std::to_string(getpid());
  fs::remove_all(dir);
  fs::create_directories(dir + "/pics");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  // The mode is set by chmod because the one given at creation would be narrowed by the process's
  // umask.
  auto put = [&](const std::string& f, mode_t mode) {
    std::FILE* o = std::fopen(f.c_str(), "wb");
    std::fwrite(old.data(), 1, old.size(), o);
    std::fclose(o);
    chmod(f.c_str(), mode);
  };
  auto mode_of = [](const std::string& f) {
    struct stat st;
    return stat(f.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  // A link to a picture in another folder.
  put(dir + "/pics/real.bmp", 0640);
  // The link text is relative to the link's own folder, so the writer has to resolve it from there
  // and not from the working directory.
  fs::create_symlink("pics/real.bmp", dir + "/link.bmp");
  ASSERT_EQ(bmp_store(&p.info, (dir + "/link.bmp").c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(dir + "/link.bmp"));
  // Three pixels take 9 bytes, padded to 12, in two rows. Finding that size at the target shows
  // that the picture went through the link.
  EXPECT_EQ(read_all(dir + "/pics/real.bmp").size(), 54u + 2 * 12);
  EXPECT_EQ(mode_of(dir + "/pics/real.bmp"), 0640u);
  // A private file stays private.
  put(dir + "/private.bmp", 0600);
  ASSERT_EQ(bmp_store(&p.info, (dir + "/private.bmp").c_str()), 0);
  EXPECT_EQ(mode_of(dir + "/private.bmp"), 0600u);
  // A named pipe gets the bytes and stays a pipe.
  const std::string pipe = dir + "/pipe.bmp";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::vector<uint8_t> got;
  // Opening a pipe for writing waits until someone opens it for reading, so the reader needs its
  // own thread or the store would never return.
  std::thread reader([&] {
    std::FILE* in = std::fopen(pipe.c_str(), "rb");
    int c;
    while (in && (c = std::fgetc(in)) != EOF) got.push_back(static_cast<uint8_t>(c));
    if (in) std::fclose(in);
  });
  EXPECT_EQ(bmp_store(&p.info, pipe.c_str()), 0);
  // got is filled by the thread and may be looked at only after the join.
  reader.join();
  EXPECT_EQ(got.size(), 54u + 2 * 12);
  struct stat st;
  // lstat looks at the name itself, so a link or a regular file put in the pipe's place would be
  // noticed.
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // Nothing is left beside them.
  for (const auto& dir_name : {dir, dir + "/pics"})
    for (const auto& e : fs::directory_iterator(dir_name))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  fs::remove_all(dir);
}

// Rows are stepped by linebytes, as the reader lays them out, and the
// widened channels narrow back to themselves at every threshold.
TEST(Writer, RoundTripOfAll565Words) {
  // 256 x 256 pixels give each 16-bit word exactly one place, so no channel value is left out. The
  // positions also spread the values over the dither table.
  Picture p(256, 256, 4, 16);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      uint16_t v = uint16_t(y * 256 + x);
      // Low byte first, the order in which the codec writes and reads words.
      p.row(y)[2 * x] = uint8_t(v);
      p.row(y)[2 * x + 1] = uint8_t(v >> 8);
    }
  std::string path = write_temp("rt.bmp", {});
  ASSERT_EQ(bmp_store(&p.info, path.c_str()), 0);
  Loaded l;
  load(path, 4, l);
  ASSERT_EQ(l.result, 0);
  // Mismatches are counted so that a broken codec gives one failure instead of up to 65536.
  int bad = 0;
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++)
      if (l.word(x, y) != uint32_t(y * 256 + x)) bad++;
  EXPECT_EQ(bad, 0);
}

TEST(Writer, OddWidthsRoundTripThroughTheReadersLayout) {
  // These widths need 1, 3 and 1 padding bytes in the file, and 2 in each 16-bit memory row, so
  // the two strides differ and cannot be confused unnoticed.
  for (int w : {1, 3, 5}) {
    Layout s;
    s.width = w;
    s.height = 3;
    s.pixels = rows24(w, 3, [](int x, int y) { return Bgr{uint8_t(x * 40), uint8_t(y * 80), 128}; });
    Loaded a;
    // The first load dithers the colours; what follows must keep that result bit for bit.
    load(write_temp("odd.bmp", build(s)), 4, a);
    ASSERT_EQ(a.result, 0);
    std::string out = write_temp("odd_out.bmp", {});
    ASSERT_EQ(bmp_store(&a.info, out.c_str()), 0);
    std::vector<uint8_t> f = read_all(out);
    const size_t rowsize = (3 * w + 3) & ~3;
    ASSERT_EQ(f.size(), 54 + 3 * rowsize);
    // Looks at the first row in the file, which is the bottom row of the picture.
    for (size_t i = 3 * w; i < rowsize; i++) EXPECT_EQ(f[54 + i], 0) << "pad byte";
    Loaded b;
    // The stored channels have zeros in their low bits, so this second narrowing cannot carry and
    // must give the same words.
    load(out, 4, b);
    ASSERT_EQ(b.result, 0);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < w; x++) EXPECT_EQ(b.word(x, y), a.word(x, y)) << w << " wide at " << x << "," << y;
  }
}

}  // namespace
