// The codec without precondition checks (the build the scene show uses):
// broken preconditions run on as the reader's steps lead.
#include <gtest/gtest.h>

#include "bmp_fixtures.h"

using namespace bmpfix;

namespace {

TEST(ResultCodesNoAssert, FileDepthByFormatCode) {
  for (int bits : {24, 8, 4}) {
    std::string path = write_temp("codes.bmp", four_colours(bits));
    const char* row = result_row(bits);
    for (int code = 0; code < 16; code++) {
      char want = row[code];
      Loaded l;
      load(path, code, l);
      SCOPED_TRACE(testing::Message() << bits << " bits, code " << code);
      ASSERT_NE(l.info.addr, nullptr);
      switch (want) {
        case '0':
          EXPECT_EQ(l.result, 0);
          break;
        case 'F':
          EXPECT_EQ(l.result, -100);
          break;
        case 'A':  // a depth-4 code for an 8- or 24-bit file
          EXPECT_EQ(l.result, -100);
          EXPECT_EQ(l.info.depth, 4);
          EXPECT_EQ(l.info.linebytes, 4);
          break;
        case 'Z':  // a 4-bit file in a code without a colour table
          EXPECT_EQ(l.result, 0);
          for (int i = 0; i < 16; i++) EXPECT_EQ(l.info.biClrTab[i], 0);
          EXPECT_EQ(reinterpret_cast<const uint8_t*>(l.info.addr)[0], 0x01);
          EXPECT_EQ(reinterpret_cast<const uint8_t*>(l.info.addr)[4], 0x23);
          break;
      }
    }
  }
}

TEST(ResultCodesNoAssert, ConvertsAsTheCheckedBuild) {
  Loaded l;
  load(write_temp("w.bmp", four_colours(24)), BMP_FMT_565, l);
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.word(0, 0), 0xF800u);
  EXPECT_EQ(l.word(1, 1), 0x4418u);
}

// Without the checks a null name or null pixel memory is refused, not
// followed.
TEST(ResultCodesNoAssert, NullNameAndPixelsAreRefused) {
  bmp_info info{};
  info.pixfmt = BMP_FMT_565;
  EXPECT_EQ(bmp_load(nullptr, &info), -202);
  EXPECT_EQ(info.addr, nullptr);
  const std::string path = write_temp("none.bmp", {'o', 'l', 'd'});
  info.biWidth = info.biHeight = 1;
  EXPECT_EQ(bmp_store(&info, path.c_str()), -201);
  EXPECT_EQ(read_all(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
